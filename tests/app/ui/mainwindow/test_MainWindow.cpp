// The program's main window, started as the program starts it (splash, both
// steps, a fresh base folder), driven through its real widgets:
//   - the scripted session: the introduction picture, two generated clips
//     added, the list, a selection opening the preview paused (mask 249),
//     play and stop, another format, the edit window and both settings
//     dialogs, closing;
//   - "休眠" chosen in the settings dialog ticks "休眠(&S)";
//   - closing during a conversion and answering No keeps the batch running;
//   - the engine's wake-up reaches SyncUIShow through a queued call;
//   - scrubbing the preview seeks by the click's place;
//   - help without and with a web server, about, the update check without a
//     server, files of the command line.
// Screenshots (VIDORA_SCREENSHOT_DIR): the window empty, with tasks and
// previewing; every caption and menu text is checked drawable.
#include <QAction>
#include <QAbstractItemView>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>

#include <atomic>
#include <thread>

#include "EngineSession.h"
#include "MainThreadQueue.h"
#include "MainWindowFixture.h"
#include "MainWindowTestSupport.h"
#include "MediaFixtures.h"
#include "MiniHelp.h"
#include "PreviewPanel.h"
#include "SplashWindow.h"
#include "TaskListView.h"
#include "TaskManager.h"
#include "VideoEditWindow.h"

namespace vidora {
namespace {

using test::AnswerMessage;
using test::AnswerNextModal;

// The base fixture supplies window_, probe_ and home_. probe_ records what the window asks of the
// program parts it is given.
class MainWindowTest : public test::TMainWindowFixture {
 protected:
  // The clips are made once for all tests. One has a Chinese file name and lasts 2 s, one is an
  // MP4, and one is 8 s at 640x480.
  static void SetUpTestSuite() {
    clips_ = std::make_unique<test::TempDir>();
    test::MediaSpec first = test::AviMpeg4Mp3Spec();
    first.seconds = 2;
    test::MakeMedia(clips_->File("第一段.avi"), first);
    test::MakeMedia(clips_->File("second.mp4"), test::Mp4H264AacSpec());
    // Long enough to still convert while the close question is asked.
    test::MediaSpec longer = test::AviMpeg4Mp3Spec();
    longer.seconds = 8;
    longer.video->width = 640;
    longer.video->height = 480;
    test::MakeMedia(clips_->File("long.avi"), longer);
  }
  static void TearDownTestSuite() { clips_.reset(); }

  void SetUp() override {
    // Starts the program the way it normally starts, on a fresh base folder wired to the probe.
    ASSERT_NO_FATAL_FAILURE(StartProgram(home_.Setup(probe_)));
  }

  static std::string Clip(const char* name) { return clips_->File(name); }
  template <typename T>
  T* Child(const char* name) const {
    T* child = window_->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QAction* Action(const char* name) const { return Child<QAction>(name); }

  // Clicks the centre of the row's column 1 cell. Processing events afterwards lets the selection
  // handlers run before the test checks anything.
  void ClickRow(int row) {
    TTaskListView& list = window_->TaskList();
    const QRect cell = list.visualRect(list.model()->index(row, 1));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
    QCoreApplication::processEvents();
  }
  // Every text the window and its menus show is drawable by the font in use.
  void ExpectAllTextsDrawable() {
    QStringList texts = test::VisibleTexts(*window_);
    for (QMenu* menu : window_->findChildren<QMenu*>()) {
      texts << menu->title();
      for (QAction* action : menu->actions()) texts << action->text().remove(QLatin1Char('&'));
    }
    for (QAction* action : window_->menuBar()->actions()) texts << action->text().remove(QLatin1Char('&'));
    EXPECT_EQ(test::UndrawableCharacters(*window_, texts), QStringList());
  }

  // Every control of the window (those it names; Qt's own scroll bars and
  // headers speak for themselves) has a name for assistive tools: its
  // caption or an accessible name.
  void ExpectAllControlsNamed() {
    // Unnamed widgets, Qt's own "qt_" children and children of combo boxes are skipped. A button
    // counts as named by its caption. Any other control needs an accessible name.
    for (QWidget* widget : window_->centralWidget()->findChildren<QWidget*>()) {
      if (widget->objectName().isEmpty() || widget->objectName().startsWith(QStringLiteral("qt_"))) continue;
      const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                           qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                           qobject_cast<QAbstractItemView*>(widget);
      if (!control || widget->parentWidget()->inherits("QComboBox")) continue;
      const auto* button = qobject_cast<QAbstractButton*>(widget);
      const bool named = !widget->accessibleName().isEmpty() || (button && !button->text().isEmpty());
      EXPECT_TRUE(named) << widget->objectName().toStdString() << " " << widget->metaObject()->className();
    }
  }

  static std::unique_ptr<test::TempDir> clips_;
};

// The static member needs this definition outside the class because it is not declared inline.
std::unique_ptr<test::TempDir> MainWindowTest::clips_;

TEST_F(MainWindowTest, AScriptedSessionFromTheIntroductionToClosing) {
  // Start: the introduction picture, the empty-list masks, the window at its
  // starting size with the menus of the program.
  EXPECT_TRUE(window_->IntroShown());
  // The introduction picture is loaded, and the masks are the empty-list and idle values.
  EXPECT_FALSE(Child<QLabel>("Img_Intro")->pixmap().isNull());
  EXPECT_EQ(window_->ActionMask(), EmptyListMask);
  EXPECT_EQ(window_->PreviewMask(), PreviewMaskIdle);
  EXPECT_EQ(window_->centralWidget()->width(), MainWindowWidth);
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Vidora 视频转换器"));
  EXPECT_EQ(window_->AfterBatchAction(), AfterBatchOpenOutputFolder);
  EXPECT_TRUE(Action("act_SetOpenFolder")->isChecked());
  EXPECT_FALSE(Action("act_RemoveAllJobs")->isEnabled());
  EXPECT_TRUE(Action("act_AddFiles")->isEnabled());
  QStringList menus;
  for (QAction* menu : window_->menuBar()->actions()) menus << menu->text();
  EXPECT_EQ(menus, (QStringList{"文件(&F)", "编辑(&E)", "操作(&A)", "帮助(&H)"}));
  // The output edit shows the profile's output folder.
  EXPECT_EQ(Child<QLineEdit>("edt_OutputPath")->text().toStdString(), window_->Profile().OutputFolder());
  EXPECT_GT(Child<QComboBox>("cmb_FormatClass")->count(), 0);
  EXPECT_GT(Child<QComboBox>("cmb_FormatInfo")->count(), 0);
  ExpectAllTextsDrawable();
  ExpectAllControlsNamed();
  test::SaveScreenshot(*window_, QStringLiteral("MainWindowEmpty"));

  // Two generated clips: the list replaces the picture; the last row is
  // selected and previewed.
  window_->AddFileList({QString::fromStdString(Clip("第一段.avi")), QString::fromStdString(Clip("second.mp4"))});
  ASSERT_EQ(window_->Tasks().Count(), 2u);
  EXPECT_FALSE(window_->IntroShown());
  EXPECT_EQ(window_->TaskList().RowCount(), 2);
  EXPECT_EQ(window_->TaskList().CellText(0, TTaskColumn::InputFile), "第一段.avi");

  // Selecting the first row opens its preview paused; mask 249.
  ClickRow(0);
  ASSERT_NE(window_->CurrentTask(), nullptr);
  EXPECT_EQ(GetText(window_->CurrentTask()->SourceFile), Clip("第一段.avi"));
  EXPECT_EQ(probe_.PlayerFile, Clip("第一段.avi"));
  EXPECT_TRUE(probe_.PlayerPaused);
  EXPECT_EQ(window_->PreviewMask(), PreviewMaskOpened);
  // The action mask is the selection mask plus one bit for each action a single selected task
  // allows.
  EXPECT_EQ(window_->ActionMask(),
            SelectionMask | ActionBit(abRename) | ActionBit(abEditVideo) | ActionBit(abMoveUp) |
                ActionBit(abMoveDown) | ActionBit(abStartJob));
  EXPECT_TRUE(Child<QLabel>("lbl_PreviewCaption")->text().startsWith(QStringLiteral("    预览：")));
  test::SaveScreenshot(*window_, QStringLiteral("MainWindowPreview"));

  // Play, then stop.
  Action("act_PlayPreview")->trigger();
  EXPECT_EQ(window_->PreviewMask(), PreviewMaskPlaying);
  EXPECT_FALSE(probe_.PlayerPaused);
  EXPECT_EQ(Child<QPushButton>("btn_PlayPreview")->property(SkinElementProperty).toByteArray(), SkinPause);
  EXPECT_TRUE(Action("act_StopPreview")->isEnabled());
  // Clearing the call log makes the comparison cover only what stop asks of the player: a pause,
  // then a seek whose last field is time 0.
  probe_.PlayerCalls.clear();
  QTest::mouseClick(Child<QPushButton>("btn_StopPreview"), Qt::LeftButton);
  EXPECT_EQ(window_->PreviewMask(), PreviewMaskOpened);
  EXPECT_TRUE(probe_.PlayerPaused);
  EXPECT_EQ(probe_.PlayerCalls, (std::vector<std::string>{"pause", "seek 8 wait 0"}));
  EXPECT_EQ(Child<QPushButton>("btn_PlayPreview")->property(SkinElementProperty).toByteArray(), SkinPlay);

  // Another format for the selected task (应用到所有 unticked: only for it).
  Child<QCheckBox>("cbx_ApplyToAll")->setChecked(false);
  QComboBox* formats = Child<QComboBox>("cmb_FormatInfo");
  const std::string before = GetText(window_->CurrentTask()->FormatName);
  int other = -1;
  for (int i = 0; i < formats->count() && other < 0; ++i)
    if (formats->itemText(i).toStdString() != before) other = i;
  ASSERT_GE(other, 0);
  formats->setCurrentIndex(other);
  // setCurrentIndex does not emit activated, because Qt emits that only for user choices, so the
  // signal is emitted by hand.
  emit formats->activated(other);
  EXPECT_EQ(GetText(window_->Tasks().Task(0).FormatName), formats->itemText(other).toStdString());
  EXPECT_EQ(GetText(window_->Tasks().Task(1).FormatName), before);  // not selected

  // The edit window and both settings dialogs.
  Action("act_EditVideo")->trigger();
  // Edit asks the edit part about the current task's id.
  EXPECT_EQ(probe_.EditedTasks, std::vector<int32_t>{window_->Tasks().Task(0).TaskId});
  Action("act_Config")->trigger();
  EXPECT_EQ(probe_.SettingsShown, 1);
  // The probe's options dialog is made to answer with the earlier format. The dialog is still
  // shown the new format, and the combo and task then return to the earlier one.
  probe_.OptionClassId = window_->Tasks().Task(0).FormatClassId;
  probe_.OptionFormatName = before;
  Action("act_Options")->trigger();
  ASSERT_EQ(probe_.OptionShown.size(), 1u);
  EXPECT_EQ(probe_.OptionShown[0].second, formats->itemText(other).toStdString());
  EXPECT_EQ(formats->currentText().toStdString(), before);  // the dialog's choice
  EXPECT_EQ(GetText(window_->Tasks().Task(0).FormatName), before);

  // Both rows: the join box and start.
  window_->TaskList().selectAll();
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->CurrentTask(), nullptr);
  EXPECT_TRUE(Child<QCheckBox>("chk_CombineVideo")->isEnabled());
  EXPECT_EQ(window_->PreviewMask(), PreviewMaskIdle);
  EXPECT_EQ(window_->PreviewPicture().size(), QSize(PreviewPictureWidth, PreviewPictureHeight));
  ExpectAllTextsDrawable();
  test::SaveScreenshot(*window_, QStringLiteral("MainWindowTasks"));

  // Closing: nothing converts, so no question; the list is emptied.
  EXPECT_TRUE(window_->close());
  EXPECT_EQ(window_->Tasks().Count(), 0u);
}

TEST_F(MainWindowTest, HibernateChosenInTheSettingsDialogTicksItsMenuEntry) {
  // The probe's settings dialog answers with choice 4. The menu entry for it is ticked, and the
  // one for opening the output folder is not.
  probe_.AfterBatchChoice = 4;  // "休眠"
  Action("act_Config")->trigger();
  EXPECT_EQ(window_->AfterBatchAction(), AfterBatchHibernate);
  QAction* sleep = Action("act_SetSleep");
  EXPECT_EQ(sleep->text(), QStringLiteral("休眠(&S)"));
  EXPECT_TRUE(sleep->isChecked());
  EXPECT_FALSE(Action("act_SetOpenFolder")->isChecked());

  // Cancel changes nothing; the menu entries set the action themselves.
  probe_.AfterBatchChoice = 0;
  // A cancelled settings dialog keeps hibernate. A menu entry sets the after-batch action by
  // itself.
  probe_.SettingsAnswer = false;
  Action("act_Config")->trigger();
  EXPECT_EQ(window_->AfterBatchAction(), AfterBatchHibernate);
  Action("act_SetNoneAction")->trigger();
  EXPECT_EQ(window_->AfterBatchAction(), AfterBatchNone);
  EXPECT_TRUE(Action("act_SetNoneAction")->isChecked());
}

TEST_F(MainWindowTest, ClosingDuringAConversionAndAnsweringNoKeepsTheBatchRunning) {
  // The 8 s, 640x480 clip is still converting when close is tried.
  window_->AddFileList({QString::fromStdString(Clip("long.avi"))});
  ASSERT_EQ(window_->Tasks().Count(), 1u);
  Action("act_StartJob")->trigger();
  ASSERT_FALSE(window_->Tasks().IsIdle());
  // Removing all tasks is disabled while the batch runs.
  EXPECT_FALSE(Action("act_RemoveAllJobs")->isEnabled());

  QString text;
  QString title;
  // Answers the close question with No and records its text and title.
  auto answer = AnswerMessage(text, QMessageBox::No, &title);
  EXPECT_FALSE(window_->close());
  EXPECT_TRUE(answer->Done());
  EXPECT_EQ(text, QString::fromUtf8(CloseQuestion));
  EXPECT_EQ(title, QString::fromUtf8(CloseQuestionTitle));
  EXPECT_TRUE(window_->isVisible());
  const TTaskRecord& task = window_->Tasks().Task(0);
  // No stop is marked on the task and it has not failed.
  EXPECT_EQ(task.StopMark, 0);
  EXPECT_NE(task.Status, TaskStatus::Failed);

  // The batch runs on to its end, which is told.
  QString endText;
  auto endAnswer = AnswerMessage(endText, QMessageBox::Ok);
  // Waits up to 120 s for the batch to finish. The end message is answered with OK, and the
  // converted file must exist in the task's output folder.
  QTRY_VERIFY_WITH_TIMEOUT(window_->Tasks().IsIdle(), 120000);
  QTRY_VERIFY_WITH_TIMEOUT(endAnswer->Done(), 10000);
  EXPECT_EQ(endText, QStringLiteral("所有任务已转换完成。"));
  EXPECT_EQ(window_->Tasks().Task(0).Status, TaskStatus::Finished);
  const std::string output = JoinPath(GetText(task.OutputFolder), GetText(task.OutputFileName));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(output))) << output;
}

TEST_F(MainWindowTest, TheEnginesWakeUpRunsQueuedCallsThroughSyncUIShow) {
  // The worker asks for a call on the main thread and waits for it. QTRY processes events while it
  // polls, and that lets the queued call run. The worker is joined only after done is set.
  std::atomic<bool> ranOnMainThread{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    RunInMainThread([&] { ranOnMainThread = IsMainThread(); });
    done = true;
  });
  QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
  worker.join();
  EXPECT_TRUE(ranOnMainThread);
}

// The press point sits a quarter of the way along the usable track: the thumb's half width, plus
// 2, plus a quarter of the track width without both thumb halves.
TEST_F(MainWindowTest, ScrubbingSeeksToTheClickedPlace) {
  window_->AddFileList({QString::fromStdString(Clip("second.mp4"))});
  ASSERT_EQ(window_->PreviewMask(), PreviewMaskOpened);
  auto* track = Child<TPreviewTrackBar>("stb_PreviewDuration");
  ASSERT_TRUE(track->isEnabled());
  const int x = track->ThumbHalfWidth() + 2 + (track->TrackWidth() - 2 * track->ThumbHalfWidth()) / 4;
  probe_.PlayerCalls.clear();
  QTest::mousePress(track, Qt::LeftButton, {}, QPoint(x, track->height() / 2));
  const int value = track->value();
  // The press sets the slider by ScrubValue from the click position, about 25.
  EXPECT_EQ(value, ScrubValue(x, track->ThumbHalfWidth(), track->TrackWidth(), 0, 100));
  EXPECT_NEAR(value, 25, 1);
  // Release makes exactly one player call, a seek whose last field is duration × value / 100.
  QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(x, track->height() / 2));
  const int64_t duration = window_->Tasks().Task(0).Duration;
  ASSERT_EQ(probe_.PlayerCalls.size(), 1u);
  EXPECT_EQ(probe_.PlayerCalls[0], "seek 8 wait " + std::to_string(duration * value / 100));

  // Mute and volume reach the player.
  Action("act_togglemute")->trigger();
  EXPECT_TRUE(probe_.PlayerMuted);
  Action("act_togglemute")->trigger();
  EXPECT_FALSE(probe_.PlayerMuted);
  Child<QSlider>("bsSkinTrackBar1")->setValue(100);
  EXPECT_EQ(probe_.PlayerVolume, 100);

  // A snapshot goes into the profile's snapshot folder.
  Action("act_TakeVideoShot")->trigger();
  const QDir snapshots(QString::fromStdString(window_->Profile().SnapshotFolder()));
  EXPECT_EQ(snapshots.entryList(QDir::Files).size(), 1);
}

TEST_F(MainWindowTest, HelpShowsTheShippedPageWithoutAServer) {
  // Without a server, each of the three help actions opens the mini help modal. The handler reads
  // its page, saves a screenshot, checks the text is drawable and accepts it. Each page must name
  // the program's main topics, and no URL is opened.
  for (const char* name : {"act_Help", "act_MiniHelp", "act_HomePage"}) {
    SCOPED_TRACE(name);
    QString page;
    auto answer = AnswerNextModal<Tfrm_MiniHelp>([&page](Tfrm_MiniHelp& help) {
      page = help.Browser().toPlainText();
      EXPECT_EQ(help.windowTitle(), QStringLiteral("帮助"));
      test::SaveScreenshot(help, QStringLiteral("MiniHelp"));
      EXPECT_EQ(test::UndrawableCharacters(help, {page}), QStringList());
      help.accept();
    });
    Action(name)->trigger();
    EXPECT_TRUE(answer->Done());
    for (const char* topic : {"添加文件", "输出格式", "编辑", "合并", "DVD", "批量转换", "转换完成后"})
      EXPECT_TRUE(page.contains(QString::fromUtf8(topic))) << topic;
  }
  EXPECT_TRUE(probe_.OpenedUrls.empty());
  EXPECT_EQ(Action("act_Help")->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(MainWindowTest, AboutShowsTheSplashUntilClicked) {
  bool shown = false;
  // The splash shows the fixed size and the version label, and a click anywhere closes it.
  auto answer = AnswerNextModal<Tfrm_Splasher>([&shown](Tfrm_Splasher& splash) {
    shown = true;
    EXPECT_EQ(splash.size(), QSize(SplashWidth, SplashHeight));
    EXPECT_EQ(splash.findChild<QLabel*>(QStringLiteral("lbl_Version"))->text(), QStringLiteral("version 2.1.519"));
    test::SaveScreenshot(splash, QStringLiteral("Splash"));
    QTest::mouseClick(&splash, Qt::LeftButton, {}, QPoint(100, 100));
  });
  Action("act_About")->trigger();
  EXPECT_TRUE(shown);
}

TEST_F(MainWindowTest, TheUserUpdateCheckSaysThereIsNoServer) {
  QString text;
  // With no server the update check ends in a message, answered OK. The check finishes
  // asynchronously, so the test waits up to 5 s.
  auto answer = AnswerMessage(text, QMessageBox::Ok);
  Action("act_CheckUpdate")->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(answer->Done(), 5000);
  EXPECT_EQ(text, QString::fromUtf8(UpdateNoServerText));
}

TEST_F(MainWindowTest, OpeningTheOutputFolderAsksTheDesktop) {
  // The output folder is opened as a local URL, and it must resolve to the profile's output
  // folder.
  Action("act_OpenOutputFolder")->trigger();
  ASSERT_EQ(probe_.OpenedUrls.size(), 1u);
  EXPECT_TRUE(probe_.OpenedUrls[0].isLocalFile());
  EXPECT_EQ(QDir(probe_.OpenedUrls[0].toLocalFile()).absolutePath(),
            QDir(QString::fromStdString(window_->Profile().OutputFolder())).absolutePath());
}

TEST_F(MainWindowTest, TheDvdEntriesJoinBothMenusWithThePlugIn) {
  QStringList file;
  // The File menu and the Add Files drop-down both list the DVD entries, and Exit stays last in
  // File.
  for (QAction* action : Child<QMenu>("mnu_File")->actions()) file << action->text();
  EXPECT_TRUE(file.contains(QStringLiteral("选择DVD目录")));
  EXPECT_TRUE(file.contains(QStringLiteral("选择ISO镜像文件")));
  QStringList dropDown;
  for (QAction* action : Child<QMenu>("pom_AddFiles")->actions()) dropDown << action->text();
  EXPECT_TRUE(dropDown.contains(QStringLiteral("选择DVD目录")));
  EXPECT_EQ(file.last(), QStringLiteral("退出(&X)"));
}

// The program's own player: the preview opens paused on the first picture,
// plays and stops; the screenshot shows the real picture.
TEST(MainWindowPlayer, TheRealPlayerOpensPausedPlaysAndStops) {
  // SDL's dummy audio driver lets playback run without a sound device.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  test::TempDir clips;
  const std::string clip = test::Mp4H264Aac(clips.Path());
  test::TPartsProbe probe;
  test::TFreshHome home;
  // The program's real parts replace the probe, so the real player decodes the clip.
  TMainWindowSetup setup = home.Setup(probe, false);
  setup.Parts = ProgramParts();
  TVidoraProgram program(std::move(setup));
  ASSERT_TRUE(program.Start());
  program.ShowMainWindow({});
  Tfrm_main& window = *program.MainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  IPreviewPlayer* player = window.Player();
  ASSERT_NE(player, nullptr);

  window.AddFileList({QString::fromStdString(clip)});
  ASSERT_EQ(window.TaskList().RowCount(), 1);
  EXPECT_EQ(player->FileName(), clip);
  EXPECT_TRUE(player->IsPausedOrClosed());
  EXPECT_EQ(window.PreviewMask(), PreviewMaskOpened);
  auto* view = window.findChild<TPreviewPanel*>(QStringLiteral("pnl_PlayerView"));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  // The first picture arrives asynchronously, so the test waits up to 10 s for it.
  QTRY_VERIFY_WITH_TIMEOUT(!view->Picture().isNull(), 10000);
  test::SaveScreenshot(window, QStringLiteral("MainWindowPreviewPlayer"));

  window.findChild<QAction*>(QStringLiteral("act_PlayPreview"))->trigger();
  EXPECT_EQ(window.PreviewMask(), PreviewMaskPlaying);
  // The player leaves pause asynchronously. Stop pauses it again and puts the bar back at 0.
  QTRY_VERIFY_WITH_TIMEOUT(!player->IsPausedOrClosed(), 5000);
  window.findChild<QAction*>(QStringLiteral("act_StopPreview"))->trigger();
  EXPECT_EQ(window.PreviewMask(), PreviewMaskOpened);
  EXPECT_TRUE(player->IsPausedOrClosed());
  EXPECT_EQ(window.findChild<QSlider*>(QStringLiteral("stb_PreviewDuration"))->value(), 0);

  // A snapshot of the picture on screen.
  window.findChild<QAction*>(QStringLiteral("act_TakeVideoShot"))->trigger();
  const QDir snapshots(QString::fromStdString(window.Profile().SnapshotFolder()));
  const QStringList shots = snapshots.entryList(QDir::Files);
  ASSERT_EQ(shots.size(), 1);
  // The snapshot is saved at 320x240.
  EXPECT_EQ(QImage(snapshots.filePath(shots[0])).size(), QSize(320, 240));
  program.Finish();
}

// The program's own edit window: it opens on the selected task with "设置"
// available; OK applies its controls to the task, Cancel leaves it alone.
TEST(MainWindowEditing, TheRealEditWindowAppliesOnOkOnly) {
  test::TempDir clips;
  const std::string clip = test::Mp4H264Aac(clips.Path());
  test::TPartsProbe probe;
  test::TFreshHome home;
  TMainWindowSetup setup = home.Setup(probe, false);
  const TMainWindowParts programParts = ProgramParts();
  // Only the real edit part is used; every other part stays the probe's.
  setup.Parts.EditTask = programParts.EditTask;
  TVidoraProgram program(std::move(setup));
  ASSERT_TRUE(program.Start());
  program.ShowMainWindow({});
  Tfrm_main& window = *program.MainWindow();
  window.AddFileList({QString::fromStdString(clip)});
  ASSERT_EQ(window.TaskList().RowCount(), 1);
  const std::optional<int32_t> taskId = window.TaskList().RowTask(0);
  ASSERT_TRUE(taskId);

  // Cancel runs first, then OK. The modal ticks Negate both times, so the task's Negate must be 0
  // after Cancel and 1 after OK. "设置" must be enabled, because the real program supplies the
  // format dialog.
  for (const bool ok : {false, true}) {
    bool settingsEnabled = false;
    auto answer = test::AnswerNextModal<Tfrm_VideoEdit>([&](Tfrm_VideoEdit& edit) {
      settingsEnabled = edit.findChild<QPushButton*>(QStringLiteral("bsSkinButton17"))->isEnabled();
      edit.findChild<QCheckBox*>(QStringLiteral("chk_Negate"))->setChecked(true);
      if (!ok) test::SaveScreenshot(edit, QStringLiteral("MainWindowEditWindow"));
      edit.findChild<QPushButton*>(QString::fromLatin1(ok ? "btn_OK" : "btn_Cancel"))->click();
    });
    window.findChild<QAction*>(QStringLiteral("act_EditVideo"))->trigger();
    ASSERT_TRUE(answer->Done());
    EXPECT_TRUE(settingsEnabled);
    EXPECT_EQ(window.Tasks().FindTask(*taskId)->Negate, ok ? 1 : 0) << (ok ? "OK" : "Cancel");
  }
  program.Finish();
}

// Started again with a web server configured: help opens its addresses.
TEST(MainWindowServer, HelpOpensTheServersAddresses) {
  test::TPartsProbe probe;
  test::TFreshHome home;
  TMainWindowSetup setup = home.Setup(probe, false);
  // With a server base URL, each help action opens an address built on that base, and the probe
  // records it instead of opening it.
  setup.ServerBaseUrl = QStringLiteral("http://127.0.0.1:9/site/");
  TVidoraProgram program(std::move(setup));
  ASSERT_TRUE(program.Start());
  program.ShowMainWindow({});
  Tfrm_main& window = *program.MainWindow();
  for (const char* name : {"act_Help", "act_MiniHelp", "act_HomePage"})
    window.findChild<QAction*>(QString::fromUtf8(name))->trigger();
  // Each action opens exactly one address, in the order triggered.
  ASSERT_EQ(probe.OpenedUrls.size(), 3u);
  EXPECT_EQ(probe.OpenedUrls[0].toString(),
            QStringLiteral("http://127.0.0.1:9/site/go/?id=VD-2101&op=help&ver=20120519&refer=client"));
  EXPECT_EQ(probe.OpenedUrls[1].toString(), QStringLiteral("http://127.0.0.1:9/site/help/mini/?id=VD-2101&ver=20120519"));
  EXPECT_EQ(probe.OpenedUrls[2].toString(), QStringLiteral("http://127.0.0.1:9/site/"));
  program.Finish();
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
