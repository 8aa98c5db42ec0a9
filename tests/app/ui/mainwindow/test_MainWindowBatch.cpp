// Batches run from the main window, started as the program starts it, with
// real conversions through the engine:
//   - three clips with two threads run to the end: the bars move, the
//     elapsed and size cells fill, the title carries the batch, the output
//     folder opens and "所有任务已转换完成。" is told (screenshot during the
//     conversion with the live preview);
//   - stop (pressed twice) then the end: no message and no action; the next
//     batch ends normally and its shut-down reaches a stand-in logind on a
//     private D-Bus daemon;
//   - files added during a batch start as a new batch at its end;
//   - pause then resume turns the batch's tasks into Converting again;
//   - a task failing in the middle of three (the output outgrows the file
//     size limit, as on a full disk): "转换任务结束，但发生错误：" with the
//     library's text, the batch goes on with the next task;
//   - the output folder deleted while the second of three converts: the
//     third fails, the end message tells the error and the next batch
//     converts again;
//   - both watermarks (a picture whose file is gone since it was loaded, a
//     text in a font that is not installed) are on the decoded output's
//     pixels;
//   - the remaining time after a 5 s pause (on the window's clock) is within
//     20% of the time the task really still took.
#include <QAction>
#include <QPushButton>
#include <QTest>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "AfterBatchActions.h"
#include "DBusTestSupport.h"
#include "EngineSession.h"
#include "FFDecode.h"
#include "MainWindowFixture.h"
#include "MainWindowTestSupport.h"
#include "MediaFixtures.h"
#include "MediaProbe.h"
#include "ResourcePaths.h"
#include "TaskListView.h"
#include "TaskManager.h"
#include "TaskPicture.h"

namespace vidora {
namespace {

using test::AnswerMessage;

class MainWindowBatchTest : public test::TMainWindowFixture {
 protected:
  static void SetUpTestSuite() {
    clips_ = std::make_unique<test::TempDir>();
    for (const char* name : {"a.avi", "b.avi", "c.avi", "d.avi"}) test::MakeMedia(clips_->File(name), test::AviMpeg4Mp3Spec());
    test::MediaSpec longer = test::AviMpeg4Mp3Spec();
    longer.seconds = 12;
    longer.video->width = 640;
    longer.video->height = 480;
    test::MakeMedia(clips_->File("long.avi"), longer);
  }
  static void TearDownTestSuite() { clips_.reset(); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartProgram(home_.Setup(probe_)));
    window_->Profile().SetThreadCountChoice(1);  // two threads
    window_->Profile().SetPreviewOnConvert(true);
    window_->SetBatchTicks([this] { return SystemTicks()() + clockOffset_.load(); });
  }

  static std::string Clip(const char* name) { return clips_->File(name); }
  QAction* Action(const char* name) const { return window_->findChild<QAction*>(QString::fromUtf8(name)); }
  void Add(std::initializer_list<const char*> names) {
    QStringList paths;
    for (const char* name : names) paths << QString::fromStdString(Clip(name));
    window_->AddFileList(paths);
  }
  TTaskRecord& Task(size_t i) { return window_->Tasks().Task(i); }
  std::string Output(size_t i) { return JoinPath(GetText(Task(i).OutputFolder), GetText(Task(i).OutputFileName)); }
  std::string Cell(int row, TTaskColumn column) { return window_->TaskList().CellText(row, column); }
  // Starts and waits for the end message; its text.
  QString RunToEndMessage() {
    QString text;
    auto answer = AnswerMessage(text, QMessageBox::Ok);
    // The command itself: with a finished task selected its action may be
    // disabled.
    window_->act_StartJobExecute();
    EXPECT_FALSE(window_->Tasks().IsIdle());
    [&] { QTRY_VERIFY_WITH_TIMEOUT(answer->Done(), 180000); }();
    return text;
  }

  static std::unique_ptr<test::TempDir> clips_;
  std::atomic<int64_t> clockOffset_{0};
};

std::unique_ptr<test::TempDir> MainWindowBatchTest::clips_;

TEST_F(MainWindowBatchTest, ThreeClipsWithTwoThreadsRunToTheEnd) {
  Add({"a.avi", "b.avi", "long.avi"});
  ASSERT_EQ(window_->Tasks().Count(), 3u);
  window_->TaskList().selectRow(2);
  window_->lsv_TaskListClick();
  // What the window shows while the batch runs, sampled from its event loop.
  bool barMoved = false, cellsFilled = false, titled = false, previewed = false, shot = false;
  // After a task's end the rest of the batch can still be stopped.
  bool endSeen = false, stopOffAfterAnEnd = false;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (Task(2).Status == TaskStatus::Converting &&
        (Task(0).Status == TaskStatus::Finished || Task(1).Status == TaskStatus::Finished)) {
      endSeen = true;
      if (!Action("act_StopJob")->isEnabled() || !Action("act_PauseJob")->isEnabled()) stopOffAfterAnEnd = true;
    }
    for (size_t i = 0; i < window_->Tasks().Count(); ++i) {
      const float progress = Task(i).Progress;
      if (progress > 0 && progress < 1 && Task(i).Status == TaskStatus::Converting) barMoved = true;
    }
    if (!Cell(2, TTaskColumn::Elapsed).empty() && Cell(2, TTaskColumn::OutputSize).find('K') != std::string::npos)
      cellsFilled = true;
    if (window_->windowTitle().contains(QStringLiteral("/3 - "))) titled = true;
    const QImage preview = window_->PreviewPicture();
    if (!window_->Tasks().IsIdle() && preview != window_->IdleFrame() && !preview.isNull()) {
      previewed = true;
      if (!shot && Task(2).Progress > 0.2f) {
        shot = true;
        QDir().mkpath(QStringLiteral("/tmp/shots"));
        window_->grab().save(QStringLiteral("/tmp/shots/main-window-converting.png"));
        test::SaveScreenshot(*window_, QStringLiteral("main-window-converting"));
      }
    }
  });
  sampler.start(10);
  EXPECT_EQ(RunToEndMessage(), QStringLiteral("所有任务已转换完成。"));
  sampler.stop();
  EXPECT_TRUE(barMoved);
  EXPECT_TRUE(cellsFilled);
  EXPECT_TRUE(titled);
  EXPECT_TRUE(previewed) << "the live preview of the selected task";
  EXPECT_TRUE(endSeen);
  EXPECT_FALSE(stopOffAfterAnEnd) << "停止 and 暂停 stay available while the batch runs";
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Task(i).Status, TaskStatus::Finished) << i;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Output(i)))) << Output(i);
  }
  EXPECT_EQ(window_->windowTitle(), QString::fromUtf8(window_->Series().Caption.data(),
                                                      qsizetype(window_->Series().Caption.size())));
  ASSERT_FALSE(probe_.OpenedUrls.empty()) << "the after-batch action opens the output folder";
  EXPECT_EQ(QDir(probe_.OpenedUrls.back().toLocalFile()).absolutePath(),
            QDir(QString::fromStdString(window_->Profile().OutputFolder())).absolutePath());
}

TEST_F(MainWindowBatchTest, AStoppedBatchEndsSilentlyAndTheNextOneNormally) {
  test::TPrivateBus bus;
  ASSERT_FALSE(bus.Address().isEmpty());
  test::TStandInService logind(bus.Connect(QStringLiteral("logind")), QStringLiteral("org.freedesktop.login1"),
                               QStringLiteral("/org/freedesktop/login1"));
  window_->SetPowerActions(
      std::make_unique<TPowerActions>(bus.Connect(QStringLiteral("system")), bus.Connect(QStringLiteral("session"))));
  window_->SetAfterBatchAction(AfterBatchShutDown);

  Add({"long.avi"});
  Action("act_StartJob")->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(Task(0).Status == TaskStatus::Converting, 60000);
  for (int press = 0; press < 2; ++press) {
    QString text;
    auto answer = AnswerMessage(text, QMessageBox::Yes);
    window_->act_StopJobExecute();
    EXPECT_TRUE(answer->Done()) << press;
    EXPECT_EQ(text, QStringLiteral("将终止所有正在转换的任务，是否继续？"));
  }
  EXPECT_EQ(Task(0).Status, TaskStatus::Failed);
  EXPECT_EQ(Task(0).StopMark, 1);
  QTRY_VERIFY_WITH_TIMEOUT(window_->Tasks().IsIdle(), 60000);
  // The end runs without a message (none is answered) and without the action.
  QTRY_COMPARE_WITH_TIMEOUT(Task(0).StopMark, 0, 10000);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(logind.Calls().isEmpty());

  Add({"a.avi"});
  ASSERT_EQ(window_->Tasks().Count(), 2u);
  EXPECT_EQ(RunToEndMessage(), QStringLiteral("所有任务已转换完成。"));
  EXPECT_EQ(Task(1).Status, TaskStatus::Finished);
  QTRY_COMPARE_WITH_TIMEOUT(logind.Calls(), QStringList{QStringLiteral("org.freedesktop.login1.Manager.PowerOff(false)")},
                            10000);
}

TEST_F(MainWindowBatchTest, FilesAddedDuringABatchStartAsANewBatch) {
  Add({"long.avi"});
  QString text;
  auto answer = AnswerMessage(text, QMessageBox::Ok);
  Action("act_StartJob")->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(Task(0).Status == TaskStatus::Converting, 60000);
  Add({"a.avi", "b.avi"});
  ASSERT_EQ(window_->Tasks().Count(), 3u);
  window_->act_StartJobExecute();  // they wait for this batch
  EXPECT_EQ(Task(1).Status, TaskStatus::Waiting);
  EXPECT_EQ(Task(2).Status, TaskStatus::Waiting);
  QTRY_VERIFY_WITH_TIMEOUT(Task(0).Status == TaskStatus::Finished, 120000);
  // The end of the first batch started the next one instead of its action.
  QTRY_VERIFY_WITH_TIMEOUT(Task(1).Status != TaskStatus::Waiting, 30000);
  EXPECT_TRUE(probe_.OpenedUrls.empty());
  QTRY_VERIFY_WITH_TIMEOUT(answer->Done(), 120000);
  EXPECT_EQ(text, QStringLiteral("所有任务已转换完成。"));
  EXPECT_EQ(Task(1).Status, TaskStatus::Finished);
  EXPECT_EQ(Task(2).Status, TaskStatus::Finished);
  EXPECT_EQ(probe_.OpenedUrls.size(), 1u);
}

TEST_F(MainWindowBatchTest, PauseThenResumeTurnsTheTasksIntoConverting) {
  Add({"long.avi", "a.avi", "b.avi"});
  window_->Profile().SetThreadCountChoice(0);  // one thread: the others stay Started
  QString text;
  auto answer = AnswerMessage(text, QMessageBox::Ok);
  Action("act_StartJob")->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(Task(0).Status == TaskStatus::Converting, 60000);
  EXPECT_EQ(Task(1).Status, TaskStatus::Started);
  auto* pause = window_->findChild<QPushButton*>(QStringLiteral("btn_PauseResume"));
  ASSERT_NE(pause, nullptr);
  Action("act_PauseJob")->trigger();
  EXPECT_EQ(pause->text(), QStringLiteral("继续"));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Task(i).Status, TaskStatus::Paused) << i;
  Action("act_PauseJob")->trigger();
  EXPECT_EQ(pause->text(), QStringLiteral("暂停"));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Task(i).Status, TaskStatus::Converting) << i;
  QTRY_VERIFY_WITH_TIMEOUT(answer->Done(), 180000);
  EXPECT_EQ(text, QStringLiteral("所有任务已转换完成。"));
  // Pause pressed after the last end: the window stays usable.
  Action("act_PauseJob")->trigger();
  window_->act_PauseJobExecute();
  Add({"c.avi"});
  EXPECT_EQ(RunToEndMessage(), QStringLiteral("所有任务已转换完成。"));
  EXPECT_EQ(Task(3).Status, TaskStatus::Finished);
}

// The process may write files of at most `bytes` while it lives; a write
// beyond fails (EFBIG) as on a full disk instead of raising SIGXFSZ.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit old_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(MainWindowBatchTest, ATaskFailingInTheMiddleIsToldAndTheBatchGoesOn) {
  window_->Profile().SetThreadCountChoice(0);  // one after the other
  Add({"a.avi", "long.avi", "b.avi"});
  ASSERT_EQ(window_->Tasks().Count(), 3u);
  QString text;
  {
    // The short clips' outputs stay far below, the long one's far above.
    const TFileSizeLimit limit(500 * 1024);
    text = RunToEndMessage();
  }
  EXPECT_TRUE(text.startsWith(QStringLiteral("转换任务结束，但发生错误："))) << text.toStdString();
  EXPECT_GT(text.size(), QStringLiteral("转换任务结束，但发生错误：").size()) << "the library's text follows";
  EXPECT_EQ(Task(0).Status, TaskStatus::Finished);
  EXPECT_EQ(Task(1).Status, TaskStatus::Failed);
  EXPECT_EQ(Task(2).Status, TaskStatus::Finished);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Output(2))));
}

// A stopped task is not a result: nothing carries its final name; 开始
// converts it again, selected or not, into a whole file with its sound.
TEST_F(MainWindowBatchTest, AStoppedTaskIsConvertedAgainWithStart) {
  Add({"long.avi", "a.avi"});
  ASSERT_EQ(window_->Tasks().Count(), 2u);
  Action("act_StartJob")->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(Task(0).Status == TaskStatus::Converting && Task(0).Progress > 0.1f, 60000);
  {
    QString text;
    auto answer = AnswerMessage(text, QMessageBox::Yes);
    window_->act_StopJobExecute();
  }
  QTRY_VERIFY_WITH_TIMEOUT(window_->Tasks().IsIdle(), 60000);
  QTRY_COMPARE_WITH_TIMEOUT(Task(0).StopMark, 0, 10000);
  EXPECT_EQ(Task(0).Status, TaskStatus::Failed);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Output(0)))) << "a part under the final name";

  // A finished or no row selected: 开始 still converts the stopped task.
  window_->TaskList().clearSelection();
  window_->lsv_TaskListClick();
  ASSERT_TRUE(Action("act_StartJob")->isEnabled());
  window_->TaskList().selectRow(0);
  window_->lsv_TaskListClick();
  EXPECT_TRUE(Action("act_EditVideo")->isEnabled()) << "a stopped task can be edited";
  EXPECT_EQ(RunToEndMessage(), QStringLiteral("所有任务已转换完成。"));
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(Task(i).Status, TaskStatus::Finished) << i;
  EXPECT_NEAR(test::ProbeDurationSeconds(Output(0)), 12.0, 0.2);
  const std::vector<float> sound = test::DecodeAudioMono(Output(0));
  double energy = 0;
  for (const float sample : sound) energy += double(sample) * sample;
  EXPECT_GT(energy / double(std::max<size_t>(sound.size(), 1)), 1e-4) << "the sound is kept";
}

// The task list is saved as it changes: a run that never closed its window
// (killed, crashed) leaves its tasks for the next start, the converting one
// waiting; closing the window leaves none.
TEST_F(MainWindowBatchTest, TasksOfARunThatDidNotCloseComeBackWaiting) {
  window_->Profile().SetThreadCountChoice(0);  // a.avi waits its turn
  Add({"long.avi", "a.avi"});
  Action("act_StartJob")->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(Task(0).Status == TaskStatus::Converting, 60000);
  const std::string firstOutput = GetText(Task(0).OutputFileName);
  program_->Finish();  // as a kill would: no close, no question
  program_.reset();
  window_ = nullptr;

  ASSERT_NO_FATAL_FAILURE(StartProgram(home_.Setup(probe_)));
  ASSERT_EQ(window_->Tasks().Count(), 2u);
  EXPECT_EQ(window_->TaskList().RowCount(), 2);
  EXPECT_FALSE(window_->IntroShown());
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(Task(i).Status, TaskStatus::Waiting) << i;
  EXPECT_EQ(GetText(Task(0).OutputFileName), firstOutput) << "the same name, not a numbered one";
  EXPECT_EQ(RunToEndMessage(), QStringLiteral("所有任务已转换完成。"));
  EXPECT_NEAR(test::ProbeDurationSeconds(Output(0)), 12.0, 0.2);

  window_->close();
  program_->Finish();
  program_.reset();
  window_ = nullptr;
  ASSERT_NO_FATAL_FAILURE(StartProgram(home_.Setup(probe_)));
  EXPECT_EQ(window_->Tasks().Count(), 0u);
  EXPECT_TRUE(window_->IntroShown());
}

TEST_F(MainWindowBatchTest, AnOutputFolderDeletedDuringTheBatchFailsTheTasksStillToCome) {
  window_->Profile().SetThreadCountChoice(0);  // one after the other
  Add({"a.avi", "long.avi", "b.avi"});
  ASSERT_EQ(window_->Tasks().Count(), 3u);
  const QString folder = QString::fromStdString(window_->Profile().OutputFolder());
  bool deleted = false;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (!deleted && Task(1).Status == TaskStatus::Converting) deleted = QDir(folder).removeRecursively();
  });
  sampler.start(10);
  const QString text = RunToEndMessage();
  sampler.stop();
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(text.startsWith(QStringLiteral("转换任务结束，但发生错误："))) << text.toStdString();
  EXPECT_EQ(Task(0).Status, TaskStatus::Finished);
  EXPECT_EQ(Task(2).Status, TaskStatus::Failed) << "its output cannot be created";
  // The window stays usable: idle, and a new clip converts once the folder
  // is back (the start command makes it again).
  EXPECT_TRUE(window_->Tasks().IsIdle());
  Add({"c.avi"});
  ASSERT_EQ(window_->Tasks().Count(), 4u);
  EXPECT_EQ(RunToEndMessage(), QStringLiteral("所有任务已转换完成。"));
  EXPECT_EQ(Task(3).Status, TaskStatus::Finished);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Output(3))));
}

struct Rgb {
  int r, g, b;
};

Rgb At(TBitmap& bitmap, int x, int y) {
  const uint8_t* pixel = bitmap.Scanline(y) + x * 3;
  return {pixel[2], pixel[1], pixel[0]};
}

TEST_F(MainWindowBatchTest, BothWatermarksAreOnTheDecodedOutput) {
  Add({"a.avi"});
  TTaskRecord& task = Task(0);
  // The picture was loaded when the task was edited; its file is gone now.
  QImage mark(40, 30, QImage::Format_ARGB32);
  mark.fill(QColor(255, 0, 0));
  const std::string markFile = home_.Home.File("mark.png");
  ASSERT_TRUE(mark.save(QString::fromStdString(markFile)));
  window_->Tasks().EntryOf(task)->SetPicture(LoadTaskWatermark([&] {
    TTaskRecord probe{};
    SetText(probe.PictureMarkFile, markFile);
    probe.PictureMarkKeyColor = 0x00FF00FF;
    probe.PictureMarkAlpha = 255;
    return probe;
  }()));
  std::remove(markFile.c_str());
  SetText(task.PictureMarkFile, markFile);
  task.PictureMarkEnabled = 1;
  task.PictureMarkX = 20;
  task.PictureMarkY = 30;
  task.TextMarkEnabled = 1;
  SetText(task.TextMarkText, "██");
  SetText(task.TextMarkFont.Name, "No Such Font Vidora");
  task.TextMarkFont.Color = 0x0000FFFF;  // yellow (0x00BBGGRR)
  task.TextMarkFont.Size = 30;
  task.TextMarkX = 180;
  task.TextMarkY = 150;

  EXPECT_EQ(RunToEndMessage(), QStringLiteral("所有任务已转换完成。"));
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(Output(0))) << decoder.LastErrMsg();
  int frames = 0;
  while (decoder.DecodeFrame()) {
    TBitmap frame;
    ASSERT_TRUE(decoder.CopyToBitmap(frame));
    // The hook draws on the 320 x 240 input; the format may scale it.
    const double sx = frame.Width() / 320.0, sy = frame.Height() / 240.0;
    const Rgb picture = At(frame, int(40 * sx), int(45 * sy));
    EXPECT_GT(picture.r, 180);
    EXPECT_LT(picture.g, 80);
    EXPECT_LT(picture.b, 80);
    int yellow = 0;
    for (int y = int(150 * sy); y < int(190 * sy) && y < frame.Height(); ++y)
      for (int x = int(180 * sx); x < int(260 * sx) && x < frame.Width(); ++x) {
        const Rgb p = At(frame, x, y);
        if (p.r > 180 && p.g > 180 && p.b < 90) ++yellow;
      }
    EXPECT_GT(yellow, int(100 * sx * sy)) << "text watermark in frame " << frames;
    if (++frames >= 5) break;
  }
  EXPECT_EQ(frames, 5);
}

int64_t Milliseconds(const std::string& text) {
  const QStringList parts = QString::fromStdString(text).split(QLatin1Char(':'));
  if (parts.size() != 3) return -1;
  return (parts[0].toLongLong() * 3600 + parts[1].toLongLong() * 60 + parts[2].toLongLong()) * 1000;
}

TEST_F(MainWindowBatchTest, TheRemainingTimeAfterAFiveSecondPauseStaysTrue) {
  Add({"long.avi"});
  QString text;
  auto answer = AnswerMessage(text, QMessageBox::Ok);
  Action("act_StartJob")->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(Task(0).Progress > 0.1f, 60000);
  Action("act_PauseJob")->trigger();
  clockOffset_ += 5000;  // five seconds pass on the window's clock
  Action("act_PauseJob")->trigger();
  // A report well after the pause: the estimate, and when it was shown.
  int64_t estimate = -1, shownAt = 0, endedAt = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const int64_t now = SystemTicks()() + clockOffset_;
    // Late enough that the time before the first report (which the
    // elapsed time does not see) weighs little.
    if (estimate < 0 && Task(0).Progress > 0.5f && Task(0).Status == TaskStatus::Converting) {
      estimate = Milliseconds(Cell(0, TTaskColumn::Remaining));
      shownAt = now;
    }
    if (endedAt == 0 && Task(0).Status == TaskStatus::Finished) endedAt = now;
  });
  sampler.start(5);
  QTRY_VERIFY_WITH_TIMEOUT(answer->Done(), 180000);
  sampler.stop();
  ASSERT_GE(estimate, 0);
  ASSERT_GT(endedAt, shownAt);
  const int64_t truth = endedAt - shownAt;
  // The cell shows whole seconds.
  EXPECT_NEAR(double(estimate) + 500, double(truth), 0.2 * double(truth) + 500)
      << "estimate " << estimate << " ms, took " << truth << " ms";
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
