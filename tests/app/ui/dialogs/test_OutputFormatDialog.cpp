// "输出格式设置" as a window over the shipped catalogue in a program's
// Profiles folder: OK with "设置为默认输出格式" makes the format the one
// preselected at the next start (a new profile opened from the same folder),
// OK without it keeps the default, Cancel changes nothing, a catalogue that
// cannot be saved is reported and left as it was, selecting a task's format,
// and the window's texts, size and screenshot.
#include "OutputFormatDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <memory>
#include <string>

#include "ResPackage.h"
#include "SettingsTestSupport.h"
#include "UiTestSupport.h"

namespace vidora {
namespace {

using test::AnswerNextModal;

// The format the tests pick; SetUp requires it not to be the catalogue's default, so a default set
// by the dialog can be told apart from the starting state.
constexpr const char* kFormat = "MKV (H.264/AAC)";

// Each test gets a fresh settings home and a run built on it, the resource package, and a dialog
// shown over that run's catalogue.
class OutputFormatDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The package must be open before the panel loads the catalogue's icons from it, and the icons
    // are loaded before Initialise fills the dialog from the catalogue.
    ASSERT_TRUE(package_.Open(std::string(VIDORA_DATA_DIR) + "/res.pkg"));
    dialog_ = std::make_unique<Tfrm_option>();
    dialog_->Panel().LoadCatalogueIcons(run_.catalogue, package_);
    dialog_->Initialise(run_.catalogue);
    ASSERT_NE(run_.catalogue.DefaultFormat()->Name(), kFormat) << "the test needs another default";
    dialog_->show();
    // Clicks and widget widths are only meaningful once the window is on screen, so SetUp waits
    // until it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  }

  template <typename Widget>
  Widget& Child(const char* name) {
    // Searches the whole dialog tree by object name; a miss is reported with the name that was
    // sought.
    auto* widget = dialog_->findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
  }
  // Picks an entry as the user would (the combo reports the change).
  void Pick(const char* combo, const std::string& entry) {
    QComboBox& box = Child<QComboBox>(combo);
    // findText gives -1 when no entry has that text, and the assertion then ends this helper with
    // the combo and entry named.
    const int index = box.findText(QString::fromStdString(entry));
    ASSERT_GE(index, 0) << combo << ": " << entry;
    box.setCurrentIndex(index);
  }
  void PickFormat(const std::string& name) {
    // The row's class is looked up and picked before the format, so the format entry is sought in
    // the format combo only after the class has changed.
    const TFormatRow* row = run_.catalogue.FindRow(name);
    ASSERT_NE(row, nullptr) << name;
    Pick("cmb_FormatClass", run_.catalogue.FindClass(row->Record.ClassId)->Name());
    Pick("cmb_FormatInfo", name);
  }
  void SetMakeDefault(bool on) { Child<QCheckBox>("chk_SetDefaultOutputFormat").setChecked(on); }
  void Click(const char* button) {
    QTest::mouseClick(&Child<QPushButton>(button), Qt::LeftButton);
  }

  // Members are built in declaration order: home_ must exist before run_ is built from it, and
  // dialog_, declared last, is destroyed first, before the catalogue it was initialised with.
  test::TSettingsHome home_;
  test::TSettingsRun run_{home_};
  TCompressRes package_;
  std::unique_ptr<Tfrm_option> dialog_;
};

TEST_F(OutputFormatDialogTest, OkWithSetAsDefaultPreselectsTheFormatAtTheNextStart) {
  EXPECT_FALSE(Child<QCheckBox>("chk_SetDefaultOutputFormat").isChecked()) << "unticked at first";
  PickFormat(kFormat);
  Pick("cmb_VideoFrameSize", "640*360");
  Pick("cmb_AudioBitrate", "320");
  SetMakeDefault(true);
  Click("btn_OK");
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_EQ(run_.catalogue.DefaultFormat()->Name(), kFormat);

  // The next start: the profile loads the saved catalogue.
  test::TSettingsRun next(home_);
  // A second run on the same home reads the saved catalogue as a new start would; the entry
  // "640*360" must come back as Width 640 and Height 360.
  const TFormatRow* format = next.catalogue.DefaultFormat();
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Name(), kFormat);
  EXPECT_EQ(int32_t(format->Record.Parameters.Width), 640);
  EXPECT_EQ(int32_t(format->Record.Parameters.Height), 360);
  EXPECT_EQ(float(format->Record.Parameters.AudioBitRate), 320.0f);
  // The main window's combos then stand on it.
  TComboItems classes, formats;
  // The remembered indices index the item lists just filled, so each must be non-negative and land
  // on the default's class and on the default row itself.
  next.catalogue.FillClassItems(classes, 0);
  ASSERT_GE(next.catalogue.RememberedClassIndex(), 0);
  EXPECT_EQ(classes.Items[size_t(next.catalogue.RememberedClassIndex())].Row->Record.ClassId,
            format->Record.ClassId);
  next.catalogue.FillFormatItems(format->Record.ClassId, formats, 0);
  ASSERT_GE(next.catalogue.RememberedFormatIndex(), 0);
  EXPECT_EQ(formats.Items[size_t(next.catalogue.RememberedFormatIndex())].Row, format);
}

// Without the tick, OK still saves the edited parameters (a video bitrate of 500) but leaves the
// previous default in place.
TEST_F(OutputFormatDialogTest, OkWithoutSetAsDefaultKeepsTheDefault) {
  const std::string previousDefault = run_.catalogue.DefaultFormat()->Name();
  PickFormat(kFormat);
  Pick("cmb_VideoBitrate", "500");
  Click("btn_OK");
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);

  test::TSettingsRun next(home_);
  EXPECT_EQ(next.catalogue.DefaultFormat()->Name(), previousDefault);
  EXPECT_EQ(int32_t(next.catalogue.FindRow(kFormat)->Record.Parameters.VideoBitRate), 500);
}

TEST_F(OutputFormatDialogTest, CancelChangesNothing) {
  // The catalogue file's bytes are read before any change, so after Cancel the file on disk can be
  // compared byte for byte.
  const std::string catalogueFile = test::ReadFileBytes(run_.catalogue.CataloguePath());
  const TFormatRow* previousDefault = run_.catalogue.DefaultFormat();
  PickFormat(kFormat);
  // The parameter block is copied after the format is picked but before the frame size changes, so
  // memcmp later shows whether Cancel left every byte of it untouched.
  const TFormatParameters block = run_.catalogue.FindRow(kFormat)->Record.Parameters;
  Pick("cmb_VideoFrameSize", "640*360");
  SetMakeDefault(true);
  Click("btn_Cancel");
  EXPECT_EQ(dialog_->result(), QDialog::Rejected);
  EXPECT_EQ(run_.catalogue.DefaultFormat(), previousDefault);
  EXPECT_EQ(std::memcmp(&run_.catalogue.FindRow(kFormat)->Record.Parameters, &block, sizeof block), 0);
  EXPECT_EQ(test::ReadFileBytes(run_.catalogue.CataloguePath()), catalogueFile);
  // The controls keep the user's choices for the next showing.
  EXPECT_TRUE(Child<QCheckBox>("chk_SetDefaultOutputFormat").isChecked());
  EXPECT_EQ(Child<QComboBox>("cmb_FormatInfo").currentText().toStdString(), kFormat);
}

TEST_F(OutputFormatDialogTest, ACatalogueThatCannotBeSavedIsReportedAndLeftAsItWas) {
  PickFormat(kFormat);
  const TFormatParameters block = run_.catalogue.FindRow(kFormat)->Record.Parameters;
  const TFormatRow* previousDefault = run_.catalogue.DefaultFormat();
  Pick("cmb_VideoFrameSize", "640*360");
  SetMakeDefault(true);
  // A plain file named "plain" stands where a folder is needed, so a Profiles folder under it
  // cannot be created and saving fails.
  test::WriteFileBytes(home_.File("plain"), "x");  // no folder can be made under a file
  run_.catalogue.SetProfilesFolder(home_.File("plain") + "/Profiles");

  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // The answer is registered before the click because the box is modal and would block the click
  // until it closes; the lambda records the box's title, text and icon and closes it with Ok.
  const auto error = AnswerNextModal<QMessageBox>([&](QMessageBox& box) {
    title = box.windowTitle();
    text = box.text();
    icon = box.icon();
    EXPECT_EQ(test::UndrawableCharacters(box, test::VisibleTexts(box)), QStringList());
    test::SaveScreenshot(box, QStringLiteral("msg_SaveFormatsFailed"));
    QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
  });
  Click("btn_OK");
  // Done shows the box really appeared and was answered.
  ASSERT_TRUE(error->Done());
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(title, QStringLiteral("输出格式设置"));
  EXPECT_TRUE(text.contains(QStringLiteral("无法保存"))) << text.toStdString();
  // After the failed save the dialog stays open, and the default and the parameter block are as
  // they were before OK.
  EXPECT_TRUE(dialog_->isVisible()) << "the user may try again or cancel";
  EXPECT_EQ(run_.catalogue.DefaultFormat(), previousDefault);
  EXPECT_EQ(std::memcmp(&run_.catalogue.FindRow(kFormat)->Record.Parameters, &block, sizeof block), 0);
}

TEST_F(OutputFormatDialogTest, SelectingATaskFormatMovesThePanel) {
  const TFormatRow* row = run_.catalogue.FindRow("WMV (WMV8/WMA)");
  ASSERT_NE(row, nullptr);
  // SelectTaskFormat takes the class id and the format name, and must move both the format combo
  // and the panel's selected row.
  dialog_->SelectTaskFormat(row->Record.ClassId, "WMV (WMV8/WMA)");
  EXPECT_EQ(Child<QComboBox>("cmb_FormatInfo").currentText(), QStringLiteral("WMV (WMV8/WMA)"));
  EXPECT_EQ(dialog_->Panel().SelectedFormat(), row);
}

TEST_F(OutputFormatDialogTest, EveryTextFitsAndIsDrawable) {
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("输出格式设置"));
  // The width must be at least the design width and at most a quarter more, e.g. a width of 400
  // allows up to 500.
  EXPECT_GE(dialog_->width(), OutputFormatDialogWidth);
  EXPECT_GE(dialog_->height(), OutputFormatDialogHeight);
  EXPECT_LE(dialog_->width(), OutputFormatDialogWidth * 5 / 4) << "no more than the texts need";
  const QStringList texts = test::VisibleTexts(*dialog_);
  for (const char* text : {"设置为默认输出格式", "确定(O)", "取消(C)", "视频设置", "音频设置"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  EXPECT_EQ(test::UndrawableCharacters(*dialog_, texts), QStringList());
  // A label is cut when its width is less than the horizontal advance of its text in its own font.
  for (const QLabel* label : dialog_->findChildren<QLabel*>())
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
        << label->text().toStdString() << " is cut";
  for (const QAbstractButton* button : dialog_->findChildren<QAbstractButton*>()) {
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    // Every button and combo needs an accessible name; the message names the control by its object
    // name.
    EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
  }
  for (const QComboBox* combo : dialog_->findChildren<QComboBox*>())
    EXPECT_FALSE(combo->accessibleName().isEmpty()) << combo->objectName().toStdString();
  PickFormat(kFormat);
  test::SaveScreenshot(*dialog_, QStringLiteral("Tfrm_option"));
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
