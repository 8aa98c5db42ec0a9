// The encoder component as a batch engine: properties, threaded and
// in-caller batches, the working rule, stop, faulty tasks, pause and resume,
// progress records, hooks, previews and destruction during a batch.  Outputs
// are checked by decoding them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "EncoderTestSupport.h"

namespace vidora::test {
namespace {

namespace fs = std::filesystem;

constexpr int SourceFrames = 25;  // 1 s at 25 fps

// Every frame of `path` shows the source pattern frame of its time.
void ExpectSourceFrames(const std::string& path, int frames = SourceFrames) {
  std::vector<FrameInfo> decoded = DecodeVideoFrames(path);
  ASSERT_EQ(int(decoded.size()), frames) << path;
  for (int i = 0; i < frames; ++i) EXPECT_EQ(decoded[size_t(i)].patternIndex, i) << path;
}

class FFEncoderTest : public EncoderTest {};

// ---- Properties ----

TEST_F(FFEncoderTest, PropertiesAndFixedSettings) {
  TFFEncoder encoder;
  EXPECT_STREQ(encoder.Version(), "3.9");
  EXPECT_EQ(encoder.ProgressInterval(), 500);
  EXPECT_FALSE(encoder.Preview());
  EXPECT_FALSE(encoder.PreviewBitmap());
  EXPECT_TRUE(encoder.TriggerEventInMainThread());
  EXPECT_EQ(encoder.ThreadPriority(), tpNormal);
  EXPECT_EQ(encoder.MaxFiles(), 20);
  EXPECT_TRUE(encoder.RaiseOnOptionError());
  EXPECT_EQ(encoder.IoTimeout(), 10000);
  EXPECT_EQ(encoder.Verbosity(), 1);
  EXPECT_TRUE(encoder.AVLibLoaded());

  const struct {
    int set, read;
  } intervals[] = {{50, 100}, {100, 100}, {101, 101}, {150, 150}, {-7, 100}, {2000, 2000}};
  for (const auto& interval : intervals) {
    encoder.SetProgressInterval(interval.set);
    EXPECT_EQ(encoder.ProgressInterval(), interval.read) << "set " << interval.set;
  }

  // A new task takes the settings; the preview switches reach existing tasks.
  encoder.SetPreviewBitmap(true);
  int index = encoder.AddTask(Source());
  ASSERT_EQ(index, 0) << encoder.LastErrorText();
  TFFmpeg& task = encoder.Task(index);
  EXPECT_EQ(&task.Encoder(), &encoder);
  EXPECT_EQ(task.MaxFiles(), 20);
  EXPECT_EQ(task.IoTimeout, 10000);
  EXPECT_EQ(task.Settings.Verbose, 1);
  EXPECT_TRUE(task.Settings.RaiseOnOptionError);
  EXPECT_EQ(task.Hooks.PreviewFlags(), PreviewBitmapFlag);
  encoder.SetPreview(true);
  EXPECT_EQ(task.Hooks.PreviewFlags(), PreviewBitmapFlag | PreviewWindowFlag);
  encoder.SetPreviewBitmap(false);
  EXPECT_EQ(task.Hooks.PreviewFlags(), PreviewWindowFlag);
  EXPECT_THROW(encoder.Task(1), EEncoderError);
}

// ---- Threaded batch ----

TEST_F(FFEncoderTest, CountTwoStartsTwoTasksAndEachEndStartsTheNext) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  TOutputOptions options = AviOutput();
  options.VideoInputHook = true;
  std::vector<std::string> outputs;
  for (int i = 0; i < 5; ++i) {
    outputs.push_back(dir.File("out" + std::to_string(i) + ".avi"));
    ASSERT_EQ(AddConversion(encoder, Source(), outputs.back(), options), i);
  }
  // The first picture of the batch waits at the gate: no task can end before
  // the test has looked at which ones were started.
  Gate gate;
  std::atomic<bool> gated{false};
  std::atomic<int> mostRunning{0};
  encoder.OnVideoInputHook = [&](TCustomEncoder&, THookInfo*, THookPicture&) {
    int running = 0;
    for (int i = 0; i < encoder.TaskCount(); ++i) running += encoder.Task(i).Running();
    mostRunning = std::max(mostRunning.load(), running);
    if (!gated.exchange(true)) gate.Arrive();
  };
  encoder.StartTask(2);
  ASSERT_TRUE(gate.WaitArrived(1));
  for (int i = 0; i < 5; ++i) {
    bool started = encoder.Task(i).Running() || encoder.Task(i).Finished();
    EXPECT_EQ(started, i < 2) << "task " << i;
  }
  EXPECT_TRUE(encoder.Working());
  EXPECT_TRUE(encoder.Threaded());
  EXPECT_FALSE(encoder.AllDone());
  gate.Open();
  ASSERT_TRUE(log.WaitFinal());
  EXPECT_TRUE(encoder.AllDone());
  EXPECT_LE(mostRunning.load(), 2);

  encoder.ClearTasks();  // joins the delivery threads: a late extra event would show now
  std::vector<TerminateRecord> records = log.Records();
  ExpectOneEventPerTaskThenFinal(records, 5);
  for (const TerminateRecord& record : records) {
    EXPECT_NE(record.thread, std::this_thread::get_id()) << "task " << record.index;
    if (record.index >= 0) {
      EXPECT_TRUE(record.finished);
      EXPECT_FALSE(record.exception) << record.message;
    }
  }
  for (const std::string& output : outputs) ExpectSourceFrames(output);
}

// The final event goes to its own thread; its handler already finds the batch
// done, so it may clear the tasks or start the next batch at once.
TEST_F(FFEncoderTest, TheFinalEventFindsTheBatchDone) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  std::atomic<int> doneAtFinal{-1};
  encoder.OnTerminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
    if (info.TaskIndex == -1) doneAtFinal = encoder.AllDone();
    log.Add(info);
  };
  AddConversion(encoder, Source(), dir.File("a.avi"));
  AddConversion(encoder, Source(), dir.File("b.avi"));
  encoder.StartTask(2);
  ASSERT_TRUE(log.WaitFinal());
  EXPECT_EQ(doneAtFinal.load(), 1);
}

// ---- In-caller batch ----

TEST_F(FFEncoderTest, CountZeroRunsEveryTaskInTheCaller) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  std::vector<std::thread::id> progressThreads;
  encoder.OnProgress = [&](TCustomEncoder&, const TProgressInfo*) {
    progressThreads.push_back(std::this_thread::get_id());
  };
  std::vector<std::string> outputs;
  for (int i = 0; i < 3; ++i) {
    outputs.push_back(dir.File("caller" + std::to_string(i) + ".avi"));
    AddConversion(encoder, Source(), outputs.back());
  }
  encoder.StartTask(0);

  // Everything happened inside the call, on this thread, in task order.
  EXPECT_TRUE(encoder.AllDone());
  EXPECT_FALSE(encoder.Threaded());
  std::vector<TerminateRecord> records = log.Records();
  ExpectOneEventPerTaskThenFinal(records, 3);
  EXPECT_EQ(log.Order(), (std::vector<int>{0, 1, 2, -1}));
  for (const TerminateRecord& record : records)
    EXPECT_EQ(record.thread, std::this_thread::get_id());
  EXPECT_GE(progressThreads.size(), 3u);  // at least each task's final report
  for (std::thread::id thread : progressThreads) EXPECT_EQ(thread, std::this_thread::get_id());
  for (const std::string& output : outputs) ExpectSourceFrames(output);
}

// ---- The working rule ----

TEST_F(FFEncoderTest, TasksCannotChangeFromStartUntilClearTasks) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  AddConversion(encoder, Source(), dir.File("a.avi"));
  AddConversion(encoder, Source(), dir.File("b.avi"));
  encoder.StartTask(0);
  ASSERT_TRUE(encoder.AllDone());

  const TOutputOptions options = AviOutput();
  const struct {
    const char* name;
    std::function<void()> call;
  } refused[] = {
      {"AddTask", [&] { encoder.AddTask(Source()); }},
      {"AddInputFile", [&] { encoder.AddInputFile(0, Source()); }},
      {"SetOutputFile", [&] { encoder.SetOutputFile(0, dir.File("c.avi"), &options); }},
      {"RemoveTask", [&] { encoder.RemoveTask(0); }},
      {"Exchange", [&] { encoder.Exchange(0, 1); }},
      {"StartTask", [&] { encoder.StartTask(1); }},
  };
  for (const auto& operation : refused) {
    try {
      operation.call();
      ADD_FAILURE() << operation.name << " was accepted after the batch";
    } catch (const EEncoderError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Cannot ") + operation.name + " while working.");
    }
  }
  EXPECT_EQ(encoder.TaskCount(), 2);

  encoder.ClearTasks();
  EXPECT_FALSE(encoder.Working());
  EXPECT_EQ(encoder.TaskCount(), 0);
  EXPECT_EQ(encoder.AddTask(Source()), 0) << encoder.LastErrorText();
}

TEST_F(FFEncoderTest, ClearTasksIsRefusedUntilTheFinalEvent) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  TOutputOptions options = AviOutput();
  options.VideoInputHook = true;
  AddConversion(encoder, Source(), dir.File("held.avi"), options);
  Gate gate;
  std::atomic<bool> gated{false};
  encoder.OnVideoInputHook = [&](TCustomEncoder&, THookInfo*, THookPicture&) {
    if (!gated.exchange(true)) gate.Arrive();
  };
  encoder.StartTask(1);
  ASSERT_TRUE(gate.WaitArrived(1));
  try {
    encoder.ClearTasks();
    ADD_FAILURE() << "ClearTasks was accepted while converting";
  } catch (const EEncoderError& error) {
    EXPECT_STREQ(error.what(), "Cannot ClearTasks while working.");
  }
  gate.Open();
  ASSERT_TRUE(log.WaitFinal());
  EXPECT_NO_THROW(encoder.ClearTasks());
}

// ---- Stop ----

TEST_F(FFEncoderTest, StopWithWaitEndsTasksThatNeverStartedOneEventEach) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  for (int i = 0; i < 3; ++i) AddConversion(encoder, Source(), dir.File("s" + std::to_string(i) + ".avi"));
  // In the caller the first report comes from task 0: tasks 1 and 2 have not
  // started, so the stop ends them from other threads while it waits.
  bool stopped = false;
  encoder.OnProgress = [&](TCustomEncoder& sender, const TProgressInfo*) {
    if (std::exchange(stopped, true)) return;
    static_cast<TFFEncoder&>(sender).Stop(true);
    EXPECT_EQ(log.Order(), (std::vector<int>{1, 2}));  // delivered before Stop returned
  };
  encoder.StartTask(0);
  ASSERT_TRUE(stopped);
  std::vector<TerminateRecord> records = log.Records();
  ExpectOneEventPerTaskThenFinal(records, 3);
  EXPECT_EQ(log.Order(), (std::vector<int>{1, 2, 0, -1}));
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(records[size_t(i)].finished);
    EXPECT_FALSE(records[size_t(i)].exception);
    EXPECT_EQ(records[size_t(i)].message, "");
  }
}

TEST_F(FFEncoderTest, StopDuringThreadedBatch) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  TOutputOptions options = AviOutput();
  options.VideoInputHook = true;
  for (int i = 0; i < 3; ++i)
    AddConversion(encoder, Source(), dir.File("t" + std::to_string(i) + ".avi"), options);
  Gate gate;
  std::atomic<bool> gated{false};
  encoder.OnVideoInputHook = [&](TCustomEncoder&, THookInfo*, THookPicture&) {
    if (!gated.exchange(true)) gate.Arrive();
  };
  encoder.StartTask(1);
  ASSERT_TRUE(gate.WaitArrived(1));  // task 0 holds at its first picture
  encoder.Stop(false);               // returns at once; tasks 1 and 2 never start
  gate.Open();
  encoder.Stop(true);
  EXPECT_FALSE(encoder.Task(0).Running());
  ASSERT_TRUE(log.WaitFinal());
  encoder.ClearTasks();
  std::vector<TerminateRecord> records = log.Records();
  ExpectOneEventPerTaskThenFinal(records, 3);
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    EXPECT_FALSE(records[i].finished) << "task " << records[i].index;
    EXPECT_FALSE(records[i].exception) << records[i].message;
  }
}

// ---- Faulty tasks ----

class FaultyBatchTest : public EncoderTest, public ::testing::WithParamInterface<int> {};

// Task 0 has no output (it cannot start), task 2's input is emptied and
// deleted after it was opened, task 3 fails midway (its progress handler
// throws at its first periodic report, which ends the conversion with that
// error); tasks 1 and 4 are good.
TEST_P(FaultyBatchTest, BatchGoesOnAndEveryTaskEndsOnce) {
  const int threads = GetParam();
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  encoder.SetProgressInterval(100);
  ASSERT_EQ(encoder.AddTask(Source()), 0);
  AddConversion(encoder, Source(), dir.File("good1.avi"));
  std::string doomed = dir.File("doomed.avi");
  fs::copy_file(Source(), doomed);
  AddConversion(encoder, doomed, dir.File("vanished.avi"));
  TInputOptions realTime;
  realTime.OptionText = "re";  // about 1 s: periodic reports come
  AddConversion(encoder, Source(), dir.File("failing.avi"), AviOutput(), &realTime);
  AddConversion(encoder, Source(), dir.File("good4.avi"));
  fs::resize_file(doomed, 0);
  fs::remove(doomed);
  encoder.OnProgress = [](TCustomEncoder&, const TProgressInfo* info) {
    if (info->TaskIndex == 3 && info->CurrentInput >= 0) throw std::runtime_error("report refused");
  };

  encoder.StartTask(threads);
  ASSERT_TRUE(log.WaitFinal());
  encoder.ClearTasks();
  std::vector<TerminateRecord> records = log.Records();
  ExpectOneEventPerTaskThenFinal(records, 5);
  if (threads <= 0) {
    EXPECT_EQ(log.Order(), (std::vector<int>{0, 1, 2, 3, 4, -1}));
  }
  for (const TerminateRecord& record : records) {
    SCOPED_TRACE("task " + std::to_string(record.index));
    switch (record.index) {
      case 0:
        EXPECT_FALSE(record.finished);
        EXPECT_TRUE(record.exception);
        EXPECT_EQ(record.message, "At least one output file must be specified");
        break;
      case 1:
      case 4:
        EXPECT_TRUE(record.finished);
        EXPECT_FALSE(record.exception) << record.message;
        break;
      case 3:
        EXPECT_FALSE(record.finished);
        EXPECT_TRUE(record.exception);
        EXPECT_EQ(record.message, "report refused");
        break;
      default:
        break;
    }
  }
  ExpectSourceFrames(dir.File("good1.avi"));
  ExpectSourceFrames(dir.File("good4.avi"));
  // The failing task took away the file it had begun: no unreadable leftover
  // under the final name.
  EXPECT_FALSE(fs::exists(dir.File("failing.avi")));
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, FaultyBatchTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "Threads" + std::to_string(info.param); });

// ---- Pause and resume ----

TEST_F(FFEncoderTest, PauseHaltsTheConversionAndResumeFinishesIt) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  encoder.SetProgressInterval(50);
  TInputOptions realTime;
  realTime.OptionText = "re";  // reads at the source's pace: about 1 s
  TOutputOptions options = AviOutput();
  options.VideoInputHook = true;
  std::string output = dir.File("paused.avi");
  AddConversion(encoder, Source(), output, options, &realTime);

  std::atomic<int> pictures{0};
  encoder.OnVideoInputHook = [&](TCustomEncoder&, THookInfo*, THookPicture&) { ++pictures; };
  // Progress runs on this thread while the conversion waits, so pausing in
  // the handler halts the conversion before it reads another packet.
  int reports = 0, reportsAtPause = -1, picturesAtPause = -1;
  encoder.OnProgress = [&](TCustomEncoder&, const TProgressInfo* info) {
    ++reports;
    if (reportsAtPause < 0 && info->CurrentInput >= 0) {
      encoder.Pause();
      reportsAtPause = reports;
      picturesAtPause = pictures;
    }
  };
  encoder.StartTask(1);
  ASSERT_TRUE(WaitServing([&] { return reportsAtPause >= 0; }));
  EXPECT_TRUE(encoder.Paused());
  EXPECT_FALSE(WaitServing(
      [&] { return reports > reportsAtPause || pictures > picturesAtPause || log.FinalCount() > 0; },
      400ms))
      << "the conversion went on while paused";
  EXPECT_LT(picturesAtPause, SourceFrames);

  encoder.Resume();
  EXPECT_FALSE(encoder.Paused());
  ASSERT_TRUE(log.WaitFinal());
  EXPECT_GT(reports, reportsAtPause);
  EXPECT_EQ(pictures.load(), SourceFrames);
  std::vector<TerminateRecord> records = log.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].finished);
  ExpectSourceFrames(output);
}

TEST_F(FFEncoderTest, TaskStartedWhilePausedStartsHalted) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  TOutputOptions options = AviOutput();
  options.VideoInputHook = true;
  std::string second = dir.File("second.avi");
  AddConversion(encoder, Source(), dir.File("first.avi"), options);
  AddConversion(encoder, Source(), second, options);
  std::atomic<int> secondPictures{0};
  encoder.OnVideoInputHook = [&](TCustomEncoder&, THookInfo* info, THookPicture&) {
    if (info->TaskIndex == 1) ++secondPictures;
  };
  // Task 0's final report comes after its packet loop: the pause cannot halt
  // it any more, so it ends and starts task 1 while the batch is paused.
  bool paused = false;
  encoder.OnProgress = [&](TCustomEncoder&, const TProgressInfo* info) {
    if (info->TaskIndex == 0 && info->CurrentInput == -1) {
      encoder.Pause();
      paused = true;
    }
  };
  encoder.StartTask(1);
  // Task 0's terminate event goes to a delivery thread before task 1 starts,
  // so the handler may have run while task 1 is still about to start.
  ASSERT_TRUE(WaitServing([&] { return paused && !log.Records().empty() && encoder.Task(1).Running(); }))
      << "task 1 did not start";
  EXPECT_EQ(log.Order(), std::vector<int>{0});
  EXPECT_FALSE(WaitServing([&] { return secondPictures > 0 || log.FinalCount() > 0; }, 300ms))
      << "task 1 converted while the batch was paused";
  encoder.Resume();
  ASSERT_TRUE(log.WaitFinal());
  EXPECT_EQ(secondPictures.load(), SourceFrames);
  ExpectSourceFrames(second);
}

// ---- Progress records ----

struct ProgressCase {
  const char* name;
  int64_t recordingTime;  // NoTimestamp: the whole source
  int64_t totalDuration;  // 0: the source's duration
  int frames;
};

class ProgressTest : public EncoderTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, RecordsCarryTheReportOnTheMainThread) {
  const ProgressCase& c = GetParam();
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  encoder.SetProgressInterval(100);
  TInputOptions realTime;
  realTime.OptionText = "re";
  TOutputOptions options = AviOutput();
  options.RecordingTime = c.recordingTime;
  std::string output = dir.File("progress.avi");
  AddConversion(encoder, Source(), dir.File("other.avi"));  // task 0
  AddConversion(encoder, Source(), output, options, &realTime);
  encoder.Exchange(0, 1);  // the measured task is task 0

  struct Report {
    TProgressInfo info;
    std::chrono::steady_clock::time_point at;
    bool mainThread;
  };
  std::vector<Report> reports;
  encoder.OnProgress = [&](TCustomEncoder&, const TProgressInfo* info) {
    reports.push_back({*info, std::chrono::steady_clock::now(), IsMainThread()});
  };
  encoder.StartTask(1);
  ASSERT_TRUE(log.WaitFinal());

  const int64_t expectedTotal =
      c.totalDuration ? c.totalDuration : std::llround(ProbeDurationSeconds(Source()) * 1e6);
  std::vector<Report> mine;
  for (const Report& report : reports) {
    EXPECT_TRUE(report.mainThread);
    if (report.info.TaskIndex == 0) mine.push_back(report);
  }
  ASSERT_GE(mine.size(), 3u);
  for (size_t i = 0; i < mine.size(); ++i) {
    const TProgressInfo& info = mine[i].info;
    SCOPED_TRACE("report " + std::to_string(i));
    EXPECT_EQ(info.TotalDuration, expectedTotal);
    EXPECT_EQ(info.CurrentInput, i + 1 == mine.size() ? -1 : 0);
    EXPECT_GE(info.FPS, 0);
    EXPECT_GT(info.Quality, 0.0f);  // encoded, not copied
    if (i > 0) {
      EXPECT_GE(info.FrameNumber, mine[i - 1].info.FrameNumber);
      EXPECT_GE(info.OutputSize, mine[i - 1].info.OutputSize);
      EXPECT_GE(info.CurrentTime, mine[i - 1].info.CurrentTime);
    }
    if (i > 0 && i + 1 < mine.size()) {  // periodic reports keep the interval
      EXPECT_GE(mine[i].at - mine[i - 1].at, 90ms);
    }
  }
  const TProgressInfo& last = mine.back().info;
  EXPECT_EQ(last.FrameNumber, c.frames);
  EXPECT_EQ(last.OutputSize, int64_t(fs::file_size(output)));
  EXPECT_NEAR(double(last.CurrentTime), c.frames * 40000.0, 60000.0);
  EXPECT_GT(last.BitRate, 0.0f);
  ExpectSourceFrames(output, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Durations, ProgressTest,
    ::testing::Values(ProgressCase{"Whole", NoTimestamp, 0, SourceFrames},
                      ProgressCase{"RecordingTime", 600000, 600000, 15}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vidora::test
