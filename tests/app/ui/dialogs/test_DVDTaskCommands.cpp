// The DVD menu entries and the three DVD commands: where the controller
// inserts its entries (with and without drives) and what they call; bad
// sources (a folder without titles, damaged or unreadable DVD files, an ISO
// that is no DVD, a drive without a disc) give the specified message and no
// task; the whole road from the title window through the output name
// (refused names asked again) to a task the engine converts with sound; the
// engine refusing a name already taken; cancelling at each step; the folder
// and ISO entry points' dialogs.  Screenshots of the menu and the dialogs.
#include "DVDTaskCommands.h"

#include <sys/stat.h>

#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "AddDVDRipper.h"
#include "CatalogueTestSupport.h"
#include "DVDPluginController.h"
#include "DvdFixtures.h"
#include "FFEncoder.h"
#include "MediaProbe.h"
#include "TempDir.h"
#include "UiTestSupport.h"

namespace vidora {
namespace {

using test::AnswerNextModal;

// ---------------------------------------------------------------------------
// Menu entries

QStringList Captions(const QMenu& menu) {
  // Separators are shown as "-", so a comparison also checks where the separators stand.
  QStringList captions;
  for (const QAction* action : menu.actions())
    captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return captions;
}

TEST(DVDPluginController, EntriesGoInAtTheGivenPositionWithOneEntryPerDrive) {
  QStringList calls;
  // The controller takes a callable that lists drive paths. Here it returns two fixed paths.
  TDVDPluginController controller([] { return std::vector<std::string>{"/dev/sr0", "/dev/sr1"}; });
  QMenu menu(QStringLiteral("文件(&F)"));
  menu.addAction(QStringLiteral("添加文件(&A)..."));
  menu.addAction(QStringLiteral("添加目录(不含子目录)(&F)..."));
  menu.addSeparator();
  menu.addAction(QStringLiteral("退出(&X)"));
  // The callbacks are given in the order ISO, folder, drive. The controller inserts a separator,
  // its entries and another separator starting at the given position. With position 2, the new
  // separator takes index 2, the entries take indexes 3 to 5, and the menu's own separator moves
  // to index 7.
  const TDVDMenuEntries entries = controller.AddDVDMenuItems(
      menu, 2, [&] { calls << QStringLiteral("iso"); }, [&] { calls << QStringLiteral("folder"); },
      [&](const QString& root) { calls << root; });
  EXPECT_EQ(Captions(menu),
            (QStringList{"添加文件(&A)...", "添加目录(不含子目录)(&F)...", "-", "选择DVD光驱",
                         "选择DVD目录", "选择ISO镜像文件", "-", "-", "退出(&X)"}));
  ASSERT_NE(entries.DriveMenu, nullptr);
  ASSERT_NE(entries.DriveMenu->menu(), nullptr);
  // The drive entry holds a submenu with one action per listed path, captioned with that path.
  EXPECT_EQ(Captions(*entries.DriveMenu->menu()), (QStringList{"/dev/sr0", "/dev/sr1"}));
  EXPECT_EQ(menu.actions().indexOf(entries.Folder), 4);
  EXPECT_EQ(menu.actions().indexOf(entries.ImageFile), 5);

  // A drive action passes its own path to the drive callback.
  entries.Drives[1]->trigger();
  entries.Folder->trigger();
  entries.ImageFile->trigger();
  // The calls arrive in trigger order, and the drive's path is passed on.
  EXPECT_EQ(calls, (QStringList{"/dev/sr1", "folder", "iso"}));

  EXPECT_EQ(test::UndrawableCharacters(menu, test::VisibleTexts(menu) + Captions(menu)),
            QStringList());
  // adjustSize gives the menu its size without popping it up, so the screenshot shows all entries.
  menu.adjustSize();
  test::SaveScreenshot(menu, QStringLiteral("DVDMenuEntries"));
}

TEST(DVDPluginController, WithoutADriveThereIsNoDriveMenu) {
  TDVDPluginController controller([] { return std::vector<std::string>{}; });
  QMenu menu;
  menu.addAction(QStringLiteral("A"));
  // With no drives the drive entry is left out entirely. The block is then just a separator,
  // folder, ISO and a separator, and the empty callbacks are allowed.
  const TDVDMenuEntries entries = controller.AddDVDMenuItems(menu, 7, {}, {}, {});
  EXPECT_EQ(Captions(menu), (QStringList{"A", "-", "选择DVD目录", "选择ISO镜像文件", "-"}))
      << "a position past the end appends";
  EXPECT_EQ(entries.DriveMenu, nullptr);
  entries.Folder->trigger();  // no command given: nothing happens
}

TEST(DVDPluginController, TheSystemsDrivesComeFromTheDriveList) {
  std::vector<std::string> listed;
  // ListDVDDrives fills the list and returns its count. The default controller must agree with it,
  // so the test holds on machines with drives and on machines without any.
  const int count = ListDVDDrives(&listed);
  EXPECT_EQ(SystemDVDDrives(), listed);
  TDVDPluginController controller;
  QMenu menu;
  const TDVDMenuEntries entries = controller.AddDVDMenuItems(menu, 0, {}, {}, {});
  EXPECT_EQ(entries.Drives.size(), count);
  // A drive menu exists only when at least one drive is listed.
  EXPECT_EQ(entries.DriveMenu != nullptr, count > 0);
}

// ---------------------------------------------------------------------------
// Commands

// The main window's part: one selected format, the profile's folders, the
// tasks it was given.
class FakeHost final : public IDVDTaskHost {
 public:
  const TFormatRow* SelectedFormat() const override { return format; }
  std::string OutputFolder() const override { return outputFolder; }
  std::string LastUsedFolder() const override { return lastUsedFolder; }
  // AutoOptimise is false for every test here.
  bool AutoOptimise() const override { return false; }
  // The host takes ownership of each task it is given. The tests then read the tasks from the
  // tasks vector.
  void AddDVDTask(std::unique_ptr<TTaskRecord> task) override { tasks.push_back(std::move(task)); }

  const TFormatRow* format = nullptr;
  std::string outputFolder;
  std::string lastUsedFolder;
  std::vector<std::unique_ptr<TTaskRecord>> tasks;
};

// What a message box showed: its title, its text and its icon.
struct Message {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box with OK and keeps what it said in *message.
std::unique_ptr<test::TModalAnswer> ReadNextMessage(Message* message,
                                                    const QString& screenshot = {}) {
  // Done() on the returned answer reports whether a message box was answered.
  return AnswerNextModal<QMessageBox>([message, screenshot](QMessageBox& box) {
    *message = {box.windowTitle(), box.text(), box.icon()};
    // The box's texts must be drawable in its font before it is closed.
    EXPECT_EQ(test::UndrawableCharacters(box, test::VisibleTexts(box)), QStringList());
    if (!screenshot.isEmpty()) test::SaveScreenshot(box, screenshot);
    // Clicking OK closes the box and hands control back to the command that opened it.
    QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
  });
}

// Answers the next output-name prompt with text (Cancel when null); the
// text it was prefilled with goes to *prefilled.
std::unique_ptr<test::TModalAnswer> AnswerName(const char* text, QString* prefilled = nullptr,
                                               const QString& screenshot = {}) {
  // The capture is by value. text is a pointer, so the string it points to must outlive the
  // prompt, as literals do.
  return AnswerNextModal<QInputDialog>([=](QInputDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), QStringLiteral("sid_Rename"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("输出文件名"));
    EXPECT_EQ(dialog.labelText(), QStringLiteral("请输入DVD转换后输出的文件名（不包含扩展名）"));
    if (prefilled) *prefilled = dialog.textValue();
    // When a screenshot is wanted, the text is typed first so the picture shows it. A null text
    // shows as empty.
    if (!screenshot.isEmpty()) {
      dialog.setTextValue(QString::fromUtf8(text ? text : ""));
      test::SaveScreenshot(dialog, screenshot);
    }
    // A null text cancels the prompt by rejecting it.
    if (!text) {
      dialog.reject();
      return;
    }
    dialog.setTextValue(QString::fromUtf8(text));
    dialog.accept();
  });
}

// Closes the next title window with Cancel.
std::unique_ptr<test::TModalAnswer> CancelTitleWindow() {
  // Clicking btn_Cancel closes the title window without confirming it.
  return AnswerNextModal<Tfrm_AddDVDRipper>([](Tfrm_AddDVDRipper& window) {
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btn_Cancel")),
                      Qt::LeftButton);
  });
}

// The DVD fixture and the engine session are built once and shared by every test. Each test gets
// its own output folder, format, host, title source, title window and commands. TearDown frees the
// commands before the title window they refer to. It also clears the session's task list, so each
// test starts with no tasks in the engine.
class DVDTaskCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    discDir_ = std::make_unique<test::TempDir>();
    disc_ = test::MakeTwoTitleDvd(discDir_->Path());
    session_ = std::make_unique<TEngineSession>(TEngineBuild::Gui);
    ASSERT_TRUE(session_->InitFFMPEG("")) << session_->LastError();
  }
  static void TearDownTestSuite() {
    session_->FinalizeFFMPEG();
    session_.reset();
    discDir_.reset();
  }
  void SetUp() override {
    // FormatRow gives the name "AVI", the class id 5 and the key "avi". The task built later
    // copies these, as AConfirmedTitleBecomesATaskThatConvertsWithSound checks.
    format_ = test::FormatRow("AVI", 5, "avi");
    SetFieldText(format_.Record.Parameters.VideoCodec, "mpeg4");
    SetFieldText(format_.Record.Parameters.AudioCodec, "mp2");
    host_.format = &format_;
    // New tasks are written to this test's output folder. Folder dialogs start at the folder that
    // holds the DVD fixture.
    host_.outputFolder = out_.Path();
    host_.lastUsedFolder = discDir_->Path();
    source_ = std::make_unique<TSessionDVDTitleSource>(*session_);
    titleWindow_ = std::make_unique<Tfrm_AddDVDRipper>(*source_);
    // The title window can only read DVDs after its plugin loads from VIDORA_DVDDEC_DIR.
    ASSERT_TRUE(titleWindow_->InitDVDPlugin(VIDORA_DVDDEC_DIR));
    commands_ = std::make_unique<TDVDTaskCommands>(*titleWindow_, host_, nullptr);
  }
  void TearDown() override {
    commands_.reset();
    titleWindow_.reset();
    session_->ClearTaskList();
  }

  // Ticks the first title (unless told otherwise), keeps chapters 1 and 2
  // and confirms the window.
  static std::unique_ptr<test::TModalAnswer> ConfirmFirstTitle(bool tick = true) {
    // The tick goes into the dcTitle column of the first row.
    return AnswerNextModal<Tfrm_AddDVDRipper>([tick](Tfrm_AddDVDRipper& window) {
      auto* list = window.findChild<QTreeWidget*>(QStringLiteral("lsv_DVDTitles"));
      if (tick) list->topLevelItem(0)->setCheckState(dcTitle, Qt::Checked);
      // With chapters 1 and 2 kept, the output ends where chapter 3 starts, at chapterStarts[2].
      // The duration check relies on this.
      window.findChild<QSpinBox*>(QStringLiteral("spe_ToChapter"))->setValue(2);
      QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btn_OK")), Qt::LeftButton);
    });
  }

  // These are shared by all tests of the suite and are defined right after the class.
  static std::unique_ptr<test::TempDir> discDir_;
  static test::DvdFixture disc_;
  static std::unique_ptr<TEngineSession> session_;
  test::TempDir out_;
  TFormatRow format_;
  FakeHost host_;
  std::unique_ptr<TSessionDVDTitleSource> source_;
  std::unique_ptr<Tfrm_AddDVDRipper> titleWindow_;
  std::unique_ptr<TDVDTaskCommands> commands_;
};

std::unique_ptr<test::TempDir> DVDTaskCommandsTest::discDir_;
test::DvdFixture DVDTaskCommandsTest::disc_;
std::unique_ptr<TEngineSession> DVDTaskCommandsTest::session_;

TEST_F(DVDTaskCommandsTest, BadSourcesGiveTheMessageAndNoTask) {
  test::TempDir bad;
  const std::string empty = bad.File("empty");
  // A folder with no VIDEO_TS inside it.
  mkdir(empty.c_str(), 0755);
  const std::string damaged = bad.File("damaged");
  mkdir(damaged.c_str(), 0755);
  mkdir((damaged + "/VIDEO_TS").c_str(), 0755);
  // VIDEO_TS.IFO exists, but it holds 4096 'x' bytes instead of a DVD's data.
  test::WriteFileBytes(damaged + "/VIDEO_TS/VIDEO_TS.IFO", std::string(4096, 'x'));
  // Files that cannot be read as files, whoever the user is.
  const std::string unreadable = bad.File("unreadable");
  mkdir(unreadable.c_str(), 0755);
  mkdir((unreadable + "/VIDEO_TS").c_str(), 0755);
  // The DVD files are made as directories, so opening them as files fails. Removing read
  // permission would not do this for a root user, whom permission bits do not stop.
  mkdir((unreadable + "/VIDEO_TS/VIDEO_TS.IFO").c_str(), 0755);
  mkdir((unreadable + "/VIDEO_TS/VIDEO_TS.BUP").c_str(), 0755);
  const std::string notDvd = bad.File("holiday.iso");
  // 64 sectors of 2048 bytes filled with one repeated byte: a file named like an image that holds
  // no DVD.
  test::WriteFileBytes(notDvd, std::string(64 * 2048, '\x5a'));

  // "/dev/null" reads like a drive without a disc; "/dev/sr97" is a drive
  // that is gone.
  const std::vector<std::string> sources = {empty,       damaged,     unreadable,
                                            notDvd,      "/dev/null", "/dev/sr97",
                                            bad.File("missing")};
  // Every source must lead to the same error message. The title window must not open, and no task
  // may be added.
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& path = sources[i];
    SCOPED_TRACE(path);
    Message message;
    // Only the first case saves a picture of the message.
    const auto answer = ReadNextMessage(&message, i == 0 ? QStringLiteral("msg_NoDVDTitles") : "");
    // rfind(prefix, 0) == 0 is a prefix test. Paths under /dev/ go through the drive command, and
    // the others go through AddDVDSource.
    if (path.rfind("/dev/", 0) == 0)
      commands_->act_AddDVDDiscExecute(QString::fromStdString(path));
    else
      commands_->AddDVDSource(QString::fromStdString(path));
    ASSERT_TRUE(answer->Done());
    EXPECT_EQ(message.text, QString::fromUtf8(NoDVDTitlesMessage));
    EXPECT_EQ(message.title, QStringLiteral("错误"));
    EXPECT_EQ(message.icon, QMessageBox::Critical);
    // The title window holds no titles and stays hidden, and the host received no task.
    EXPECT_EQ(titleWindow_->Titles().Count(), 0u);
    EXPECT_FALSE(titleWindow_->isVisible());
    EXPECT_TRUE(host_.tasks.empty());
  }
}

TEST_F(DVDTaskCommandsTest, AConfirmedTitleBecomesATaskThatConvertsWithSound) {
  const auto confirmed = ConfirmFirstTitle();
  // A name with "/" is refused with a warning and asked again, prefilled
  // with what was typed.
  Message warning;
  QString prefilled;
  std::unique_ptr<test::TModalAnswer> warningAnswer, secondName;
  // The warning and second-prompt answers are armed inside the first prompt's handler. They
  // therefore answer the modals that follow its accept(), not the first prompt itself.
  const auto firstName = AnswerNextModal<QInputDialog>([&](QInputDialog& dialog) {
    warningAnswer = ReadNextMessage(&warning, QStringLiteral("msg_InvalidOutputName"));
    secondName = AnswerName("dvd_out", &prefilled);
    dialog.setTextValue(QStringLiteral("bad/name"));
    test::SaveScreenshot(dialog, QStringLiteral("sid_Rename"));
    dialog.accept();
  });
  // This call returns only after the window, both prompts and the warning have been answered.
  commands_->AddDVDSource(QString::fromStdString(disc_.folder));
  ASSERT_TRUE(confirmed->Done());
  ASSERT_TRUE(firstName->Done());
  // secondName is set only if the first prompt's handler ran, hence the null check before Done().
  ASSERT_TRUE(secondName && secondName->Done());
  EXPECT_EQ(warning.text, QString::fromUtf8(InvalidDVDOutputNameMessage));
  EXPECT_EQ(warning.title, QStringLiteral("输出文件名"));
  EXPECT_EQ(warning.icon, QMessageBox::Warning);
  // The second prompt starts with the refused name, so the user can correct it.
  EXPECT_EQ(prefilled, QStringLiteral("bad/name"));

  // Exactly one task reaches the host. Its name is the typed "dvd_out" plus ".avi". Its folder
  // comes from the host, and its format name, class id, key and video codec come from the selected
  // format row.
  ASSERT_EQ(host_.tasks.size(), 1u);
  const TTaskRecord& task = *host_.tasks[0];
  EXPECT_EQ(int32_t(task.EngineIndex), 0);
  EXPECT_EQ(task.Status, TaskStatus::New);
  EXPECT_EQ(int32_t(task.DisplayFlags), DisplayFlagsCreated);
  EXPECT_EQ(GetText(task.SourceFile), "[DVD源]");
  EXPECT_EQ(task.TaskKind, TaskKind::Dvd);
  EXPECT_EQ(GetText(task.OutputFileName), "dvd_out.avi");
  EXPECT_EQ(GetText(task.OutputFolder), out_.Path());
  EXPECT_EQ(GetText(task.FormatName), "AVI");
  EXPECT_EQ(int32_t(task.FormatClassId), 5);
  EXPECT_EQ(GetText(task.FormatKey), "avi");
  EXPECT_EQ(GetText(task.VideoCodec), "mpeg4");
  EXPECT_EQ(int32_t(task.Volume), 256);

  std::vector<bool> finished;
  std::string failure;
  TSessionHandlers handlers;
  // Only task-level ends are recorded (TaskIndex >= 0). An exception's message is kept so that a
  // failed run can be explained in the assertion.
  handlers.Terminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
    if (info.TaskIndex >= 0) finished.push_back(info.Finished);
    if (info.Exception) failure = info.ExceptionMsg;
  };
  // StartTask returns only after the task has ended, as the check right after it relies on.
  session_->StartTask(3, 0, nullptr, handlers);
  ASSERT_EQ(finished, std::vector<bool>{true}) << failure;
  const std::string output = out_.File("dvd_out.avi");
  const auto& title = test::TwoTitleDvdTitles()[0];
  // The output lasts as long as chapters 1 and 2 together, within half a second.
  EXPECT_NEAR(test::ProbeDurationSeconds(output), title.chapterStarts[2], 0.5);
  int rate = 0;
  const std::vector<float> samples = test::DecodeAudioMono(output, -1, &rate);
  // An RMS above 0.05 means the decoded mono track is audible.
  EXPECT_GT(test::Rms(samples), 0.05) << "the title's sound, not silence";
  // The strongest frequency must be within 5 Hz of the tone recorded in the title's first audio
  // track.
  EXPECT_NEAR(test::DominantFrequency(samples, rate), title.audioTones[0], 5.0);
}

TEST_F(DVDTaskCommandsTest, ANameAlreadyTakenIsRefusedByTheEngine) {
  // An output file with the name the prompt will give is already present.
  test::WriteFileBytes(out_.File("taken.avi"), "keep me");
  const auto confirmed = ConfirmFirstTitle();
  const auto named = AnswerName("taken");
  Message error;
  const auto answer = ReadNextMessage(&error, QStringLiteral("msg_AddTaskError"));
  // Here the fixture's ISO image is the source.
  commands_->AddDVDSource(QString::fromStdString(disc_.iso));
  ASSERT_TRUE(answer->Done());
  // The message starts with the task's full output name and goes on with the engine's own reason.
  EXPECT_TRUE(error.text.startsWith(QStringLiteral("在添加任务 taken.avi 时\n发生错误：")))
      << error.text.toStdString();
  EXPECT_GT(error.text.size(), QStringLiteral("在添加任务 taken.avi 时\n发生错误：").size())
      << "the engine's reason follows";
  EXPECT_EQ(error.title, QStringLiteral("添加任务错误"));
  EXPECT_EQ(error.icon, QMessageBox::Critical);
  // No task reaches the host, and the file already there keeps its bytes.
  EXPECT_TRUE(host_.tasks.empty());
  EXPECT_EQ(test::ReadFileBytes(out_.File("taken.avi")), "keep me");
}

TEST_F(DVDTaskCommandsTest, CancellingOrMissingChoicesAddNothing) {
  // Each case says whether the title window is confirmed, whether a title is ticked and whether a
  // format is selected. It also says whether the name prompt should open as a result. The prompt
  // opens only when all three hold, and it is then cancelled.
  const struct {
    const char* name;
    bool confirm, tick, format;
    bool nameAsked;
  } cases[] = {
      {"title window cancelled", false, true, true, false},
      {"no title ticked", true, false, true, false},
      {"no format selected", true, true, false, false},
      {"name prompt cancelled", true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "no format selected" case gives the host a null format.
    host_.format = c.format ? &format_ : nullptr;
    // Fresh answers are armed for each case. The name prompt is always answered with Cancel if it
    // opens.
    const auto window = c.confirm ? ConfirmFirstTitle(c.tick) : CancelTitleWindow();
    const auto name = AnswerName(nullptr);
    commands_->AddDVDSource(QString::fromStdString(disc_.iso));
    EXPECT_TRUE(window->Done());
    // The name answer is used only when the prompt opened.
    EXPECT_EQ(name->Done(), c.nameAsked);
    EXPECT_TRUE(host_.tasks.empty());
    // No case may leave a task in the engine's encoder either.
    EXPECT_EQ(session_->Encoder()->TaskCount(), 0) << "nothing reached the engine";
  }
}

TEST_F(DVDTaskCommandsTest, TheFolderAndImageCommandsAskForTheirSource) {
  // Folder: the folder dialog starts at the last-used folder.
  const auto folder = AnswerNextModal<QFileDialog>([this](QFileDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), QStringLiteral("sdd_AddNewFiles"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择目录（视频）"));
    // The folder dialog starts at the host's last-used folder, which here is the fixture's parent
    // folder.
    EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(discDir_->Path()));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    dialog.setDirectory(QString::fromStdString(disc_.folder));
    static_cast<QDialog&>(dialog).accept();  // QFileDialog's own accept, as OK runs it
  });
  auto window = CancelTitleWindow();
  commands_->act_AddDVDFolderExecute();
  ASSERT_TRUE(folder->Done());
  ASSERT_TRUE(window->Done());
  // The chosen folder is opened in the title window. Cancelling that window leaves its source path
  // set.
  EXPECT_EQ(titleWindow_->Titles().SourcePath(), disc_.folder);

  // Image: the file dialog offers ISO images.
  const auto image = AnswerNextModal<QFileDialog>([this](QFileDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), QStringLiteral("opd_AddNewFiles"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("新建任务"));
    // One of the name filters offers DVD image files.
    EXPECT_TRUE(dialog.nameFilters().join(' ').contains(QStringLiteral("DVD镜像文件")));
    test::SaveScreenshot(dialog, QStringLiteral("opd_AddNewFiles_iso"));
    // selectFile with the full path picks the fixture's ISO.
    dialog.selectFile(QString::fromStdString(disc_.iso));
    static_cast<QDialog&>(dialog).accept();
  });
  window = CancelTitleWindow();
  commands_->act_AddDVDFileExecute();
  ASSERT_TRUE(image->Done());
  ASSERT_TRUE(window->Done());
  EXPECT_EQ(titleWindow_->Titles().SourcePath(), disc_.iso);

  // Cancelled dialogs open nothing.
  const auto cancelled = AnswerNextModal<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
  window = CancelTitleWindow();
  commands_->act_AddDVDFolderExecute();
  EXPECT_TRUE(cancelled->Done());
  EXPECT_FALSE(window->Done());
  EXPECT_TRUE(host_.tasks.empty());
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
