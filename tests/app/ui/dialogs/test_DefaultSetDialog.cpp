// "系统选项" as a window over a real profile: every control's value reaches
// the profile on OK ("16个" is thread-count choice 15), reset then Cancel,
// controls that keep their values between showings, both browse buttons
// (the folder dialog answered, a folder too long for the profile refused),
// an OK refused as a whole, captions that are not cut and that the font
// draws, accessible names, and screenshots of both pages and the messages.
#include "DefaultSetDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <string>

#include "SettingsTestSupport.h"
#include "UiTestSupport.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;
using test::AnswerNextModal;

// What a message box showed: its title, its text and its icon.
struct Message {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box with OK and keeps what it said in *message;
// checks that its texts are drawable and saves its picture.
std::unique_ptr<test::TModalAnswer> ReadNextMessage(Message* message, const QString& screenshot) {
  return AnswerNextModal<QMessageBox>([message, screenshot](QMessageBox& box) {
    *message = {box.windowTitle(), box.text(), box.icon()};
    EXPECT_EQ(test::UndrawableCharacters(box, test::VisibleTexts(box)), QStringList());
    test::SaveScreenshot(box, screenshot);
    QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
  });
}

// Answers the next folder dialog: checks it, then chooses `folder` (Cancel
// when empty).  The folder it started at goes to *startedAt.
std::unique_ptr<test::TModalAnswer> ChooseFolder(std::string folder, QString* startedAt) {
  // folder is captured by value, so the lambda holds its own copy.
  return AnswerNextModal<QFileDialog>([folder, startedAt](QFileDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), QStringLiteral("odg_BrowserOutputPath"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择音视频文件存储路径"));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    *startedAt = dialog.directory().absolutePath();
    // An empty folder means Cancel, and the edit must then stay unchanged.
    if (folder.empty()) return dialog.reject();
    dialog.setDirectory(QString::fromStdString(folder));
    static_cast<QDialog&>(dialog).accept();  // QFileDialog's own accept, as OK runs it
  });
}

// The members are built in declaration order. home_ makes the settings home, run_ loads a profile
// from it, and profile_ refers to run_'s profile, so the order of these three must not change.
// SetUp gives the dialog that profile and shows it.
class DefaultSetDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_ = std::make_unique<Tfrm_DefaultSet>();
    dialog_->Initialise(profile_);
    Show();
  }
  // Shows the same dialog again. Tests call it to make a new showing after OK or Cancel hides the
  // dialog.
  void Show() {
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }

  template <typename Widget>
  Widget& Child(const char* name) {
    auto* widget = dialog_->findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
  }
  // Picks an entry as the user would (the combo reports the change).
  void Pick(const char* combo, const char* entry) {
    QComboBox& box = Child<QComboBox>(combo);
    const int index = box.findText(QString::fromUtf8(entry));
    ASSERT_GE(index, 0) << combo << ": " << entry;
    box.setCurrentIndex(index);
  }
  // Clicks a button as the user would, on the page that holds it.
  void Click(const char* name) {
    // The tab page that holds the button is made current so that the button is visible, as the
    // assert then requires.
    QAbstractButton& button = Child<QAbstractButton>(name);
    QTabWidget& tabs = Child<QTabWidget>("tab_DefaultSet");
    for (int page = 0; page < tabs.count(); ++page)
      if (tabs.widget(page)->isAncestorOf(&button)) tabs.setCurrentIndex(page);
    ASSERT_TRUE(button.isVisible()) << name;
    // A check box or radio button reacts on its indicator and caption, not
    // on the empty rest of its row: click the indicator.
    const bool indicator = qobject_cast<QCheckBox*>(&button) || qobject_cast<QRadioButton*>(&button);
    // A point half the button's height in from its top-left lies on the indicator. A 20-pixel-high
    // check box, for example, is clicked at (10, 10). Other buttons are clicked at their centre.
    const QPoint at = indicator ? QPoint(button.height() / 2, button.height() / 2) : button.rect().center();
    QTest::mouseClick(&button, Qt::LeftButton, {}, at);
  }
  void ShowPage(int page) { Child<QTabWidget>("tab_DefaultSet").setCurrentIndex(page); }
  QString EditText(const char* edit) { return Child<QLineEdit>(edit).text(); }

  test::TSettingsHome home_;
  test::TSettingsRun run_{home_};
  TUserProfile& profile_ = run_.profile;
  std::unique_ptr<Tfrm_DefaultSet> dialog_;
};

TEST_F(DefaultSetDialogTest, ItStartsWithTheProfilesValues) {
  EXPECT_EQ(EditText("edt_AVOutputPath").toStdString(), profile_.OutputFolder());
  EXPECT_EQ(EditText("edt_PicOutputPath").toStdString(), profile_.SnapshotFolder());
  EXPECT_TRUE(Child<QLineEdit>("edt_AVOutputPath").isReadOnly());
  EXPECT_TRUE(Child<QLineEdit>("edt_PicOutputPath").isReadOnly());
  EXPECT_TRUE(Child<QRadioButton>("rdb_PicOutputFormatJPEG").isChecked());
  // An AfterBatchChoice of 1 is what "打开输出目录" stands for.
  EXPECT_EQ(Child<QComboBox>("cmb_ActionAfterConvert").currentText(), QStringLiteral("打开输出目录"));
  EXPECT_EQ(dialog_->AfterBatchChoice(), 1);
  EXPECT_EQ(Child<QComboBox>("cmb_ThreadPriority").currentText(), QStringLiteral("正常优先级运行"));
  EXPECT_EQ(Child<QComboBox>("cmb_WorkThreadCount").currentText(), QStringLiteral("2个（推荐）"));
  // The thread-count combo has 16 entries, "1个" to "16个". Each entry's choice is its count minus
  // one, so "9个" is choice 8.
  EXPECT_EQ(Child<QComboBox>("cmb_WorkThreadCount").count(), 16);
  for (const char* check : {"chk_PreviewOnConvert", "chk_MinimizeToTray", "chk_AutoOptimizeOptions"})
    EXPECT_TRUE(Child<QCheckBox>(check).isChecked()) << check;
}

TEST_F(DefaultSetDialogTest, OkWritesEveryControlIntoTheProfile) {
  // Each case gives a picked text with the value the profile must then hold: thread count,
  // priority, the radio button with its SnapshotKind, and the after-batch action with its choice.
  // One state is used for all three check boxes.
  const struct {
    const char* count;
    int32_t countChoice;
    const char* priority;
    int32_t priorityChoice;
    const char* kind;
    uint8_t kindValue;
    const char* action;
    int choice;
    bool checks;
  } cases[] = {
      {"16个", 15, "独占优先级运行", 6, "rdb_PicOutputFormatPNG", 4, "待机", 5, false},
      {"1个", 0, "系统空闲时运行", 0, "rdb_PicOutputFormatBMP", 0, "无动作", 0, true},
      {"9个", 8, "较低优先级运行", 2, "rdb_PicOutputFormatTIFF", 3, "关机", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // The dialog is shown again at the start of each case, because OK hides it.
    Show();
    Pick("cmb_WorkThreadCount", c.count);
    Pick("cmb_ThreadPriority", c.priority);
    Pick("cmb_ActionAfterConvert", c.action);
    Click(c.kind);
    for (const char* check : {"chk_PreviewOnConvert", "chk_MinimizeToTray", "chk_AutoOptimizeOptions"})
      if (Child<QCheckBox>(check).isChecked() != c.checks) Click(check);
    Click("btn_OK");
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(profile_.ThreadCountChoice(), c.countChoice);
    EXPECT_EQ(profile_.ThreadPriority(), c.priorityChoice);
    EXPECT_EQ(profile_.SnapshotKind(), c.kindValue);
    EXPECT_EQ(profile_.PreviewOnConvert(), c.checks);
    EXPECT_EQ(profile_.MinimizeToTray(), c.checks);
    EXPECT_EQ(profile_.AutoOptimize(), c.checks);
    EXPECT_EQ(dialog_->AfterBatchChoice(), c.choice);
    // For these cases, choice 0 ("无动作") maps to action -1, and the other choices map to
    // themselves.
    EXPECT_EQ(AfterBatchActionOfChoice(dialog_->AfterBatchChoice()), c.choice == 0 ? -1 : c.choice);
  }
  // "16个" again, saved as the main window saves after OK: the next start
  // reads choice 15.
  Show();
  Pick("cmb_WorkThreadCount", "16个");
  Click("btn_OK");
  // Save writes the profile to the home. A new run over the same home must read choice 15 back.
  ASSERT_TRUE(profile_.Save()) << profile_.LastError();
  test::TSettingsRun next(home_);
  EXPECT_EQ(next.profile.ThreadCountChoice(), 15);
}

TEST_F(DefaultSetDialogTest, ResetThenCancelKeepsTheResetAndNothingElse) {
  ShowPage(1);
  Pick("cmb_WorkThreadCount", "16个");
  Pick("cmb_ThreadPriority", "最高优先级运行");
  Pick("cmb_ActionAfterConvert", "关机");
  Click("rdb_PicOutputFormatGIF");
  Click("chk_MinimizeToTray");
  // The profile is changed behind the dialog's back. The reset must overwrite this too.
  profile_.SetThreadCountChoice(9);  // changed elsewhere: the reset replaces it
  // These are the file's bytes before the reset, used to show that nothing is saved to disk.
  const std::string onDisk = home_.UserFileBytes();

  Message message;
  const auto answer = ReadNextMessage(&message, QStringLiteral("msg_ResetDone"));
  // The reset asks nothing. It sets the defaults and then reports with a Question-icon box.
  Click("btn_ResetDefault");
  ASSERT_TRUE(answer->Done());
  EXPECT_EQ(message.title, QStringLiteral("恢复程序默认配置"));
  EXPECT_EQ(message.text, QStringLiteral("恢复完成，需要重启程序才能生效。"));
  EXPECT_EQ(message.icon, QMessageBox::Question);
  // The controls show the defaults.
  EXPECT_EQ(Child<QComboBox>("cmb_WorkThreadCount").currentIndex(), 1);
  EXPECT_EQ(Child<QComboBox>("cmb_ThreadPriority").currentIndex(), 3);
  EXPECT_EQ(dialog_->AfterBatchChoice(), 1);
  EXPECT_TRUE(Child<QRadioButton>("rdb_PicOutputFormatJPEG").isChecked());
  EXPECT_TRUE(Child<QCheckBox>("chk_MinimizeToTray").isChecked());

  // A change after the reset, then Cancel: the change is not written.
  Pick("cmb_WorkThreadCount", "8个");
  Click("btn_Cancel");
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  // The profile in memory holds the defaults that the reset wrote. The "8个" picked after the reset
  // is not written, because Cancel followed.
  EXPECT_EQ(profile_.ThreadCountChoice(), 1);
  EXPECT_EQ(profile_.ThreadPriority(), 3);
  EXPECT_EQ(profile_.SnapshotKind(), 1);
  EXPECT_TRUE(profile_.MinimizeToTray());
  // The default output folder lies under the home's documents folder and ends with a slash.
  EXPECT_EQ(profile_.OutputFolder(), home_.Documents() + "/视频转换文件/");
  EXPECT_EQ(Child<QComboBox>("cmb_ActionAfterConvert").currentText(), QStringLiteral("打开输出目录"));
  EXPECT_EQ(home_.UserFileBytes(), onDisk) << "neither reset nor Cancel saves";
}

TEST_F(DefaultSetDialogTest, ASecondShowingShowsWhatTheFirstLeft) {
  Pick("cmb_WorkThreadCount", "5个");
  Click("chk_PreviewOnConvert");
  Click("btn_Cancel");
  // Cancel wrote nothing, so the profile still holds the default choice 1.
  EXPECT_EQ(profile_.ThreadCountChoice(), 1) << "Cancel writes nothing";
  profile_.SetThreadCountChoice(11);
  // The profile is changed behind the dialog's back, between the two showings.
  profile_.SetPreviewOnConvert(true);

  Show();
  // The second showing keeps the controls as the first left them, even after Cancel. It does not
  // read the changed profile again.
  EXPECT_EQ(Child<QComboBox>("cmb_WorkThreadCount").currentText(), QStringLiteral("5个"));
  EXPECT_FALSE(Child<QCheckBox>("chk_PreviewOnConvert").isChecked());
  Click("btn_OK");
  // "5个" is choice 4, and OK writes it over the 11 set behind the dialog's back.
  EXPECT_EQ(profile_.ThreadCountChoice(), 4);
  EXPECT_FALSE(profile_.PreviewOnConvert());
}

TEST_F(DefaultSetDialogTest, TheBrowseButtonsPutTheChosenFolderIntoTheirEdits) {
  const struct {
    const char* button;
    const char* edit;
  } browsers[] = {{"btn_BrowseAVOutputPath", "edt_AVOutputPath"},
                  {"btn_BrowsePicOutputPath", "edt_PicOutputPath"}};
  int n = 0;
  for (const auto& b : browsers) {
    SCOPED_TRACE(b.button);
    // The counter gives the folders chosen0 and chosen1, which the profile checks after OK rely
    // on.
    const std::string chosen = home_.File("chosen" + std::to_string(n++));
    fs::create_directories(chosen);
    const QString before = EditText(b.edit);

    QString startedAt;
    // The first round cancels, to check the start folder and that Cancel leaves the edit
    // unchanged.
    auto answer = ChooseFolder("", &startedAt);  // Cancel
    Click(b.button);
    ASSERT_TRUE(answer->Done());
    // QDir's absolutePath drops a trailing slash, such as the one the default folder ends with, so
    // the compared paths have the same form.
    EXPECT_EQ(startedAt, QDir(before).absolutePath()) << "starts at the edit's folder";
    EXPECT_EQ(EditText(b.edit), before);

    answer = ChooseFolder(chosen, &startedAt);
    Click(b.button);
    ASSERT_TRUE(answer->Done());
    // After OK in the folder dialog, the edit shows the chosen folder as it is, without a trailing
    // slash.
    EXPECT_EQ(EditText(b.edit).toStdString(), chosen);
  }
  Click("btn_OK");
  EXPECT_EQ(profile_.OutputFolder(), home_.File("chosen0"));
  EXPECT_EQ(profile_.SnapshotFolder(), home_.File("chosen1"));
}

TEST_F(DefaultSetDialogTest, AFolderTooLongForTheProfileIsRefused) {
  // Three levels of 100 characters: a path of more than 300 bytes.
  std::string deep = home_.File("");
  // Each level adds 101 bytes. pop_back removes the last slash, so the path is the home path plus
  // 302 bytes.
  for (char c : {'a', 'b', 'c'}) deep += std::string(100, c) + "/";
  deep.pop_back();
  fs::create_directories(deep);
  // The test is only meaningful if the path is longer than the profile can store.
  ASSERT_GT(deep.size(), SettingsFolderCapacity);
  const QString before = EditText("edt_AVOutputPath");

  QString startedAt;
  Message message;
  const auto folder = ChooseFolder(deep, &startedAt);
  const auto warning = ReadNextMessage(&message, QStringLiteral("msg_SettingsWarning_folder"));
  Click("btn_BrowseAVOutputPath");
  ASSERT_TRUE(folder->Done());
  ASSERT_TRUE(warning->Done());
  EXPECT_EQ(message.icon, QMessageBox::Warning);
  EXPECT_EQ(message.title, QStringLiteral("系统选项"));
  EXPECT_TRUE(message.text.startsWith(QStringLiteral("音视频文件存储路径太长"))) << message.text.toStdString();
  // The refused folder never reaches the edit.
  EXPECT_EQ(EditText("edt_AVOutputPath"), before);
}

TEST_F(DefaultSetDialogTest, AnOkWithAValueOutOfRangeWritesNothing) {
  TDefaultSetValues values = dialog_->CurrentValues();
  values.ThreadCountChoice = 15;
  values.MinimizeToTray = false;
  // The snapshot folder is "/" plus SettingsFolderCapacity characters, one byte more than fits.
  // ShowValues puts it into the controls directly, without the browse button's check.
  values.SnapshotFolder = "/" + std::string(SettingsFolderCapacity, 's');
  dialog_->ShowValues(values);
  // The profile's bytes before OK. The valid thread count and tray values must not be written
  // either, since OK is refused as a whole.
  const std::string before = test::SettingsBytes(profile_);

  Message message;
  const auto warning = ReadNextMessage(&message, QStringLiteral("msg_SettingsWarning_ok"));
  Click("btn_OK");
  ASSERT_TRUE(warning->Done());
  EXPECT_EQ(message.icon, QMessageBox::Warning);
  EXPECT_TRUE(message.text.startsWith(QStringLiteral("截图存储路径太长"))) << message.text.toStdString();
  EXPECT_TRUE(dialog_->isVisible()) << "the dialog stays open with the user's values";
  EXPECT_EQ(test::SettingsBytes(profile_), before);
  // The controls keep the user's values, such as thread-count index 15.
  EXPECT_EQ(Child<QComboBox>("cmb_WorkThreadCount").currentIndex(), 15);
}

TEST_F(DefaultSetDialogTest, EveryTextFitsAndIsDrawable) {
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("系统选项"));
  EXPECT_GE(dialog_->width(), DefaultSetDialogWidth);
  EXPECT_GE(dialog_->height(), DefaultSetDialogHeight);
  // The width may grow beyond the design width, but by at most a quarter.
  EXPECT_LE(dialog_->width(), DefaultSetDialogWidth * 5 / 4) << "no more than the texts need";
  QTabWidget& tabs = Child<QTabWidget>("tab_DefaultSet");
  ASSERT_EQ(tabs.count(), 2);
  EXPECT_EQ(tabs.tabText(0), QStringLiteral("常规配置"));
  EXPECT_EQ(tabs.tabText(1), QStringLiteral("综合设置"));

  QStringList texts = test::VisibleTexts(*dialog_);
  // "16个", "独占优先级运行" and "待机" are combo entries that are not current. VisibleTexts must therefore
  // cover every entry of each combo, not only the shown one.
  for (const char* text : {"音视频文件存储路径：", "截图存储路径：", "默认输出快照图片格式",
                           "任务完成后执行：", "后台转换优先级：", "同时转换任务数：",
                           "建议：最多设置成当前计算机CPU的内核数目", "恢复程序所有默认配置：",
                           "重新设置", "确定(O)", "取消(C)", "16个", "独占优先级运行", "待机"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  // The read-only edits show profile paths, which are added so their characters are checked too.
  texts << EditText("edt_AVOutputPath") << EditText("edt_PicOutputPath");
  EXPECT_EQ(test::UndrawableCharacters(*dialog_, texts), QStringList());

  const QStringList pages = {QStringLiteral("Tfrm_DefaultSet_general"),
                             QStringLiteral("Tfrm_DefaultSet_overall")};
  for (int page = 0; page < tabs.count(); ++page) {
    ShowPage(page);
    QTest::qWait(1);  // lets the page lay itself out
    for (const QLabel* label : tabs.widget(page)->findChildren<QLabel*>())
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
          << label->text().toStdString() << " is cut";
    for (const QAbstractButton* button : tabs.widget(page)->findChildren<QAbstractButton*>())
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    for (const QComboBox* combo : tabs.widget(page)->findChildren<QComboBox*>())
      EXPECT_GE(combo->width(), combo->sizeHint().width()) << combo->objectName().toStdString();
    // One picture is saved per page, after that page is laid out.
    test::SaveScreenshot(*dialog_, pages[page]);
  }
  // Every control can be named by assistive technology.
  for (const QWidget* widget : dialog_->findChildren<QWidget*>()) {
    // Only buttons, combos and line edits are checked for accessible names.
    if (!qobject_cast<const QAbstractButton*>(widget) && !qobject_cast<const QComboBox*>(widget) &&
        !qobject_cast<const QLineEdit*>(widget))
      continue;
    if (qobject_cast<const QTabBar*>(widget->parentWidget())) continue;  // the bar's own scrollers
    EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
  }
  // The browse button carries a name of its own, since it shows no caption to read.
  EXPECT_EQ(Child<QToolButton>("btn_BrowseAVOutputPath").accessibleName(),
            QStringLiteral("选择音视频文件存储路径"));
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
