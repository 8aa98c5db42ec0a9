// The engine session behind the flat interface: life without a session,
// InitFFMPEG twice and with a library that cannot load, probing with its
// failures in the session's error text, the two builds' keep-saved probing,
// garbage records, join lists, main-thread calls through SyncUIShow, DVD
// titles through the plug-in, and the task functions: what AddTask builds,
// failed adds, moving, joins, batches in the caller and on workers woken
// through the host, stopping by clearing and finalising, and DVD tasks.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/version_major.h>
}

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommonHelpers.h"
#include "DvdFixtures.h"
#include "EncoderTestSupport.h"
#include "EngineSession.h"
#include "FFEncoder.h"
#include "MediaFixtures.h"
#include "TaskRecordTestSupport.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::Bytes;
using test::Gate;
using test::TempDir;

// The libraries, the temporary folder and the AVI fixture are made once for the whole suite and
// shared by every test in it.
class EngineSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)) << FFLoader().LastErrorText();
    avi_ = test::AviMpeg4Mp3(dir_->Path());
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::unique_ptr<TempDir> dir_;
  static std::string avi_;
};

std::unique_ptr<TempDir> EngineSessionTest::dir_;
std::string EngineSessionTest::avi_;

// Before InitFFMPEG, every call returns its failure value. The record's bytes stay untouched, and
// neither the start callback nor the terminate handler runs.
TEST_F(EngineSessionTest, WithoutASessionEveryFunctionGivesItsFailureValue) {
  TEngineSession session(TEngineBuild::Core);
  TTaskRecord record{};
  const std::vector<uint8_t> before = Bytes(record);

  EXPECT_FALSE(session.HasSession());
  EXPECT_EQ(session.LastError(), nullptr);
  EXPECT_FALSE(session.PreAnalysizeFile(avi_, record, false));
  EXPECT_EQ(session.AddTask(record), -1);
  EXPECT_EQ(session.AddJoinTask(record, avi_ + "|"), -1);
  EXPECT_EQ(session.AddDVDRipperTask(record, {"opendvd:/x|Title=1"}), -1);
  EXPECT_EQ(session.MoveForward(1), 0);
  EXPECT_FALSE(session.MoveBackward(0));
  EXPECT_FALSE(session.LoadDVDPlugin("", ""));
  EXPECT_EQ(session.EnumDVDTitles("/nowhere"), -1);
  EXPECT_FALSE(session.SyncUIShow());
  session.RemoveTask(0);
  session.ClearTaskList();
  bool called = false;
  TSessionHandlers handlers;
  handlers.Terminate = [&](TCustomEncoder&, const TTerminateInfo&) { called = true; };
  session.StartTask(tpNormal, 0, [&] { called = true; }, handlers);
  session.PauseTask();
  session.ResumeTask();
  session.StopTask();
  EXPECT_FALSE(called) << "no batch without a session";
  EXPECT_EQ(Bytes(record), before);
  // Without a session, LastError is null rather than an empty string.
  EXPECT_EQ(session.LastError(), nullptr) << "no session keeps no error text";

  // Naming needs no session.
  SetText(record.OutputFileName, "clip.avi");
  SetText(record.FormatKey, "mkv");
  SetText(record.OutputFolder, dir_->Path());
  // The name's extension is replaced by FormatKey, so "clip.avi" with "mkv" becomes "clip.mkv".
  session.GenerateDefaultOutputFileName(record);
  EXPECT_EQ(GetText(record.OutputFileName), "clip.mkv");
}

TEST_F(EngineSessionTest, InitTwiceLoadsOnceAndResetsTheEncoderSettings) {
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));
  TFFEncoder* encoder = session.Encoder();
  ASSERT_NE(encoder, nullptr);
  EXPECT_TRUE(encoder->AVLibLoaded());
  encoder->SetPreview(true);
  encoder->SetPreviewBitmap(true);
  encoder->SetProgressInterval(150);
  encoder->SetTriggerEventInMainThread(false);

  // Loaded already: the folder is not even looked at.
  EXPECT_TRUE(session.InitFFMPEG("/no/such/folder"));
  EXPECT_EQ(session.Encoder(), encoder);
  EXPECT_FALSE(encoder->Preview());
  EXPECT_FALSE(encoder->PreviewBitmap());
  EXPECT_EQ(encoder->ProgressInterval(), 500);
  EXPECT_TRUE(encoder->TriggerEventInMainThread());
  ASSERT_NE(session.LastError(), nullptr);
  // Once a session exists, a call without error leaves an empty text rather than null.
  EXPECT_STREQ(session.LastError(), "");

  session.FinalizeFFMPEG();
  EXPECT_FALSE(session.HasSession());
  EXPECT_EQ(session.LastError(), nullptr);
  EXPECT_TRUE(session.InitFFMPEG("")) << "a new session after finalising";
}

TEST_F(EngineSessionTest, ALibraryThatCannotLoadLeavesASessionWithTheLoadersText) {
  FFLoader().UnloadLibraries(LibraryBit(libSWScale));
  // Pretending the major version is 99 makes the loader look for a file that does not exist. The
  // version is restored before any check, so a failing check cannot leave it changed for later
  // tests.
  FFLoader().SetLibraryVersionForTest(libSWScale, 99);
  TEngineSession session(TEngineBuild::Core);
  const bool loaded = session.InitFFMPEG(dir_->Path());
  FFLoader().SetLibraryVersionForTest(libSWScale, LIBSWSCALE_VERSION_MAJOR);

  EXPECT_FALSE(loaded);
  EXPECT_TRUE(session.HasSession());
  ASSERT_NE(session.LastError(), nullptr);
  EXPECT_NE(std::string(session.LastError()).find("libswscale.so.99"), std::string::npos)
      << session.LastError();
  // The next call loads the set for real.
  EXPECT_TRUE(session.InitFFMPEG(""));
  // Reloads the suite's library set so the tests after this one find it loaded.
  ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
}

TEST_F(EngineSessionTest, ProbingFailuresLeaveTheRecordAndNameTheFile) {
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));
  struct Case {
    const char* what;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"missing", dir_->File("missing.avi")},
      {"garbage", test::Garbage(dir_->Path())},
      {"empty path", ""},
  };
  for (const Case& c : cases) {
    TTaskRecord record{};
    SetText(record.OutputFileName, "keep.me");
    const std::vector<uint8_t> before = Bytes(record);
    EXPECT_FALSE(session.PreAnalysizeFile(c.path, record, false)) << c.what;
    // A failed probe must leave every byte of the record as it was, including the name set just
    // before.
    EXPECT_EQ(Bytes(record), before) << c.what;
    ASSERT_NE(session.LastError(), nullptr);
    EXPECT_NE(std::string(session.LastError()), "") << c.what;
    if (!c.path.empty()) {
      EXPECT_NE(std::string(session.LastError()).find(c.path), std::string::npos)
          << c.what << ": " << session.LastError();
    }
    // A current PTS of 0 shows the failed probe left no file open for frame access.
    EXPECT_EQ(session.GetCurrentPTS(), 0) << "no file stays open";
  }
  EXPECT_FALSE(session.OpenVideoFile(dir_->File("missing.avi")));
  EXPECT_NE(std::string(session.LastError()).find("missing.avi"), std::string::npos);
}

// OpenVideoFile opens a file for frame access. A probe afterwards closes it, so the next frame can
// no longer be read.
TEST_F(EngineSessionTest, ProbingClosesTheFrameAccessFile) {
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));
  ASSERT_TRUE(session.OpenVideoFile(avi_));
  TMemoryByteWriter picture;
  ASSERT_TRUE(session.GetSiblingFrame(picture, NextFrameDirection));
  ASSERT_GE(picture.Bytes().size(), 2u);
  EXPECT_EQ(picture.Bytes()[0], 'B');

  TTaskRecord record{};
  ASSERT_TRUE(session.PreAnalysizeFile(avi_, record, false));
  // The unary plus turns the field into a plain value before EXPECT_EQ takes it by reference.
  EXPECT_EQ(+record.VideoStreamCount, 1);
  EXPECT_EQ(+record.AudioStreamCount, 1);
  EXPECT_EQ(GetText(record.SourceFile), avi_);
  EXPECT_NE(GetInfoText(record), "");
  EXPECT_EQ(session.GetCurrentPTS(), 0);
  EXPECT_FALSE(session.IsLastFrame());
  EXPECT_FALSE(session.GetSiblingFrame(picture, NextFrameDirection));
  FreeRunTimeBlocks(record);
}

TEST_F(EngineSessionTest, KeepSavedProbingRefreshesTheInfoTextOnlyInTheCoreBuild) {
  for (TEngineBuild build : {TEngineBuild::Gui, TEngineBuild::Core}) {
    TEngineSession session(build);
    ASSERT_TRUE(session.InitFFMPEG(""));
    TTaskRecord record{};
    ASSERT_TRUE(SetInfoText(record, "the real input"));
    SetText(record.OriginalSource, "/videos/real.rmvb");
    // A true third argument keeps the saved fields. The Gui build then keeps the saved info text,
    // while the Core build rewrites it from the probed file. Both builds name the output after
    // OriginalSource, not after the probed AVI.
    ASSERT_TRUE(session.PreAnalysizeFile(avi_, record, true));
    const std::string text = GetInfoText(record);
    if (build == TEngineBuild::Gui) {
      EXPECT_EQ(text, "the real input");
    } else {
      EXPECT_NE(text.find("mpeg4"), std::string::npos) << text;
    }
    EXPECT_EQ(GetText(record.OutputFileName), "real.rmvb");
    FreeRunTimeBlocks(record);
  }
}

TEST_F(EngineSessionTest, RecordsWithUnterminatedTextsAreReadWithinTheirFields) {
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));
  TTaskRecord record;
  // Filling the record with 'A' leaves no text field with a terminator, so every read must stop at
  // its field's end.
  std::memset(&record, 'A', sizeof record);
  ClearRunTimeSlots(record);
  SetText(record.OutputFolder, dir_->Path());

  session.GenerateDefaultOutputFileName(record);
  const std::string name = GetText(record.OutputFileName);
  EXPECT_LE(name.size(), sizeof record.OutputFileName - 1);
  // 17 characters: a dot plus the 16 bytes of FormatKey.
  EXPECT_EQ(name.substr(name.size() - 17), std::string(16, 'A').insert(0, "."))
      << "the unterminated FormatKey is read as its 16 bytes";
  EXPECT_FALSE(session.PreAnalysizeFile(dir_->File("none.avi"), record, false));
  EXPECT_EQ(session.AddTask(record), -1);
  EXPECT_EQ(session.AddJoinTask(record, avi_ + "|"), -1);
  EXPECT_EQ(session.AddDVDRipperTask(record, {"opendvd:/nowhere|Title=1"}), -1);
  // None of the four calls may add a task from the garbage record.
  EXPECT_EQ(session.Encoder()->TaskCount(), 0);
}

// Only pieces followed by a "|" count, and trailing text without one is dropped. Two bars in a row
// give an empty path.
TEST(JoinMemberPaths, EachPathEndsWithABar) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  const std::vector<Case> cases = {
      {"a.avi|b.avi|", {"a.avi", "b.avi"}},
      {"a.avi|b.avi", {"a.avi"}},
      {"no bar at all", {}},
      {"", {}},
      {"|", {""}},
      {"/v/a b.avi||c.mkv|tail", {"/v/a b.avi", "", "c.mkv"}},
      {"/视频/甲.avi|", {"/视频/甲.avi"}},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinMemberPaths(c.list), c.paths) << c.list;
}

TEST_F(EngineSessionTest, SyncUIShowRunsWhatAWorkerQueued) {
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));  // this thread becomes the main thread
  // SyncUIShow returns true only when it ran something queued, so an empty queue gives false.
  EXPECT_FALSE(session.SyncUIShow());
  std::thread::id ranOn;
  // RunInMainThread blocks the worker until this thread runs the call, so the loop below spins
  // until SyncUIShow reports it ran.
  std::thread worker([&] { RunInMainThread([&] { ranOn = std::this_thread::get_id(); }); });
  // The worker waits until the call has run here.
  while (!session.SyncUIShow()) std::this_thread::yield();
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(session.SyncUIShow());
}

// With no plug-in, EnumDVDTitles returns -1 with a fixed text. A folder without a loadable library
// fails with a non-empty text. The two-title image lists 2 titles, which GetDVDTitle reads by
// 0-based index, so index 7 fails.
TEST_F(EngineSessionTest, DvdTitlesThroughThePlugin) {
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));
  UnloadDVDPlugin();
  EXPECT_EQ(session.EnumDVDTitles("/nowhere"), -1);
  EXPECT_STREQ(session.LastError(), "DVD plug-in library is not loaded.");
  TDVDTitleInfo info{};
  EXPECT_FALSE(session.GetDVDTitle(0, info));

  EXPECT_FALSE(session.LoadDVDPlugin(dir_->Path() + "/nothing", "Bogus"));
  EXPECT_NE(std::string(session.LastError()), "");
  ASSERT_TRUE(session.LoadDVDPlugin(VIDORA_DVDDEC_DIR, "LogLevel=0")) << session.LastError();

  TempDir discDir;
  const test::DvdFixture disc = test::MakeTwoTitleDvd(discDir.Path());
  EXPECT_LE(session.EnumDVDTitles(discDir.Path() + "/empty"), 0);
  EXPECT_NE(std::string(session.LastError()).find("No DVD title"), std::string::npos);
  ASSERT_EQ(session.EnumDVDTitles(disc.iso), 2);
  ASSERT_TRUE(session.GetDVDTitle(0, info));
  // Copied into locals so EXPECT_EQ takes plain values rather than references into the record.
  const int32_t chapters = info.ChapterCount;
  EXPECT_EQ(chapters, 3);
  const int32_t firstAudio = info.Audio[0].Id;
  EXPECT_EQ(firstAudio, 0xC0);
  EXPECT_FALSE(session.GetDVDTitle(7, info));
  // Unloads again so later tests start without the plug-in.
  UnloadDVDPlugin();
}


// ---------------------------------------------------------------------------
// Tasks

// A probed record that owns its engine blocks, ready to convert into
// `folder` as FormatKey with the given codec texts.
class TaskRecordFor {
 public:
  // An empty input leaves the media fields zero.
  TaskRecordFor(TEngineSession& session, const std::string& input, const std::string& folder,
                const char* formatKey = "avi", const char* videoCodec = "mpeg4",
                const char* audioCodec = "mp3") {
    // Only a non-empty input is probed. The texts, a volume of 256 and the generated output name
    // are set either way.
    if (!input.empty()) {
      EXPECT_TRUE(session.PreAnalysizeFile(input, record_, false)) << session.LastError();
    }
    SetText(record_.FormatKey, formatKey);
    SetText(record_.VideoCodec, videoCodec);
    SetText(record_.AudioCodec, audioCodec);
    SetText(record_.OutputFolder, folder);
    record_.Volume = 256;
    session.GenerateDefaultOutputFileName(record_);
  }
  // Frees the engine blocks the probe attached. Copying is deleted so that they are freed exactly
  // once.
  ~TaskRecordFor() { FreeRunTimeBlocks(record_); }
  TaskRecordFor(const TaskRecordFor&) = delete;
  TaskRecordFor& operator=(const TaskRecordFor&) = delete;

  TTaskRecord& operator*() { return record_; }
  TTaskRecord* operator->() { return &record_; }
  std::string OutputPath() const {
    return GetText(record_.OutputFolder) + "/" + GetText(record_.OutputFileName);
  }

 private:
  TTaskRecord record_{};
};

// Terminate events as they arrive (any thread), and a wait for the final one
// that keeps serving the main-thread queue.
class TerminateEvents {
 public:
  TTerminateEvent Handler() {
    // The handler may run on any thread. It appends under the lock, then wakes any
    // WaitServingMainThreadCalls so that it rechecks its condition.
    return [this](TCustomEncoder&, const TTerminateInfo& info) {
      {
        std::lock_guard lock(mutex_);
        // A null message is stored as "<null>", because constructing a std::string from a null
        // pointer is undefined.
        events_.push_back({info.TaskIndex, info.Finished, info.Exception,
                           info.ExceptionMsg ? info.ExceptionMsg : "<null>"});
      }
      NotifyMainThreadWaiters();
    };
  }
  // Task index -1 marks the batch's final event. While waiting up to 120 s, main-thread calls keep
  // being served, so handlers queued by workers can run. The result is false on timeout.
  bool WaitFinal() {
    return WaitServingMainThreadCalls(
        [this] {
          std::lock_guard lock(mutex_);
          return !events_.empty() && events_.back().index == -1;
        },
        std::chrono::seconds(120));
  }
  struct Event {
    int index;
    bool finished;
    bool failed;
    std::string message;
  };
  std::vector<Event> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

class EngineSessionTaskTest : public EngineSessionTest {
 protected:
  // Each test gets its own session and output folder. Tasks are added through session_, and the
  // encoder pointer is read only to inspect them.
  void SetUp() override {
    ASSERT_TRUE(session_.InitFFMPEG(""));
    encoder_ = session_.Encoder();
  }

  // Adds a task converting `input` (default: the fixture) into a folder of
  // its own; its index.
  int AddFixtureTask(const std::string& name, const std::string& input = avi_) {
    const std::string folder = out_.File(name);
    // Every name must be new within a test, since the folder has to be created fresh.
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    TaskRecordFor record(session_, input, folder);
    // The record is freed when this function returns, so AddTask must take what it needs from it
    // during the call.
    const int index = session_.AddTask(*record);
    EXPECT_GE(index, 0) << session_.LastError();
    return index;
  }
  // Task addresses identify the tasks across moves, so orders can be compared without looking at
  // their contents.
  std::vector<const TFFmpeg*> Order() const {
    std::vector<const TFFmpeg*> order;
    for (int i = 0; i < encoder_->TaskCount(); ++i) order.push_back(&encoder_->Task(i));
    return order;
  }

  TEngineSession session_{TEngineBuild::Core};
  TFFEncoder* encoder_ = nullptr;
  TempDir out_;
};

TEST_F(EngineSessionTaskTest, AddTaskBuildsTheInputFromTheRecordPerBuild) {
  struct Case {
    TEngineBuild build;
    const char* videoCodec;
    int32_t x264Threads;
    int32_t volumeBefore;       // "not set": -1, or 0 of a zero-filled record
    int32_t volumeAfter;
    const char* threadsLine;    // in the input's option text; null: none
  };
  // The Gui build turns an unset volume (-1 or 0) into 256, while the Core build leaves it. A
  // threads line is added only for h264: the Gui build writes the record's X264Threads, and the
  // Core build writes what the record holds, here 0.
  const Case cases[] = {
      {TEngineBuild::Gui, "h264", 3, -1, 256, "threads=3"},
      {TEngineBuild::Gui, "mpeg4", 3, 0, 256, nullptr},
      {TEngineBuild::Core, "h264", 0, -1, -1, "threads=0"},
      {TEngineBuild::Core, "mpeg4", 3, 0, 0, nullptr},
  };
  int number = 0;
  for (const Case& c : cases) {
    TEngineSession session(c.build);
    ASSERT_TRUE(session.InitFFMPEG(""));
    const std::string folder = out_.File("build" + std::to_string(number++));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    TaskRecordFor record(session, avi_, folder, "mkv", c.videoCodec, "aac");
    record->Volume = c.volumeBefore;
    record->X264Threads = c.x264Threads;
    record->TrimEnabled = 1;
    record->TrimStart = 500000;
    record->TrimLength = 1000000;

    ASSERT_EQ(session.AddTask(*record), 0) << session.LastError();
    const TFFmpeg& task = session.Encoder()->Task(0);
    EXPECT_EQ(task.InputCount(), 1);
    EXPECT_EQ(task.OutputCount(), 1);
    const TInputOptions& input = task.InputOptions.at(0);
    EXPECT_EQ(input.FileName, avi_);
    // The trim start becomes the input's start time. The transcoder never gets a volume, and
    // subtitles are always switched off.
    EXPECT_EQ(input.StartTime, 500000);
    if (c.threadsLine) {
      EXPECT_EQ(input.OptionText, c.threadsLine) << c.videoCodec;
    } else {
      EXPECT_EQ(input.OptionText.find("threads="), std::string::npos) << input.OptionText;
    }
    EXPECT_EQ(+record->Volume, c.volumeAfter);
    EXPECT_EQ(task.OutputOptions.at(0).Volume, -1) << "no volume reaches the transcoder";
    EXPECT_TRUE(task.OutputOptions.at(0).SubtitlesOff);
  }
}

TEST_F(EngineSessionTaskTest, AFailedAddLeavesTheTaskCountUnchanged) {
  ASSERT_EQ(AddFixtureTask("first"), 0);
  struct Case {
    const char* what;
    std::function<void(TTaskRecord&)> spoil;
  };
  const Case cases[] = {
      {"output folder missing",
       [&](TTaskRecord& r) { SetText(r.OutputFolder, out_.File("no/such/folder")); }},
      {"input missing", [&](TTaskRecord& r) { SetText(r.SourceFile, out_.File("none.avi")); }},
      {"bad timestamp expression",
       [](TTaskRecord& r) {
         r.SetPtsEnabled = 1;
         SetText(r.SetPtsExpr, "PTS*(");
       }},
  };
  for (const Case& c : cases) {
    TaskRecordFor record(session_, avi_, out_.Path());
    c.spoil(*record);
    // Each spoiled record must fail to add. The one task added first stays, and an error text is
    // left.
    EXPECT_LT(session_.AddTask(*record), 0) << c.what;
    EXPECT_EQ(encoder_->TaskCount(), 1) << c.what;
    EXPECT_STRNE(session_.LastError(), "") << c.what;
  }
}

TEST_F(EngineSessionTaskTest, MovingAndRemovingTasks) {
  for (const char* name : {"a", "b", "c"}) ASSERT_GE(AddFixtureTask(name), 0);
  const std::vector<const TFFmpeg*> start = Order();
  const TFFmpeg* a = start[0];
  const TFFmpeg* b = start[1];
  const TFFmpeg* c = start[2];

  // MoveForward moves a task one place toward the front and returns its new index, so the first
  // task stays at 0. MoveBackward moves a task one place toward the end. For example,
  // MoveForward(2) turns a,b,c into a,c,b, and MoveBackward(0) then turns it into c,a,b.
  EXPECT_EQ(session_.MoveForward(0), 0);
  EXPECT_FALSE(session_.MoveBackward(2)) << "the last task cannot move back";
  EXPECT_EQ(Order(), start);
  EXPECT_EQ(session_.MoveForward(2), 1);
  EXPECT_EQ(Order(), (std::vector<const TFFmpeg*>{a, c, b}));
  EXPECT_TRUE(session_.MoveBackward(0));
  EXPECT_EQ(Order(), (std::vector<const TFFmpeg*>{c, a, b}));
  EXPECT_THROW(session_.MoveForward(5), EEncoderIndexError) << "no task 5";

  // Removing index 1 takes out a, leaving c,b.
  session_.RemoveTask(1);
  EXPECT_EQ(Order(), (std::vector<const TFFmpeg*>{c, b}));
  session_.ClearTaskList();
  EXPECT_EQ(encoder_->TaskCount(), 0);
  session_.RemoveTask(0);  // nothing to remove: nothing happens
}

TEST_F(EngineSessionTaskTest, JoinTasksTakeEveryMemberOfTheList) {
  const std::string second = test::Mp4H264Aac(out_.Path());
  TaskRecordFor record(session_, avi_, out_.Path(), "mkv", "mpeg4", "mp3");
  SetText(record->OutputFileName, "joined.mkv");

  // Without any "|" nothing is added, and the error text mentions the bar.
  EXPECT_EQ(session_.AddJoinTask(*record, avi_ + " " + second), -1);
  EXPECT_EQ(encoder_->TaskCount(), 0) << "a list without \"|\" adds nothing";
  EXPECT_NE(std::string(session_.LastError()).find('|'), std::string::npos);

  // The text after the last bar is ignored, so the join has two inputs and its output is marked
  // Join.
  ASSERT_EQ(session_.AddJoinTask(*record, avi_ + "|" + second + "|ignored"), 0)
      << session_.LastError();
  const TFFmpeg& join = encoder_->Task(0);
  EXPECT_EQ(join.InputCount(), 2);
  EXPECT_EQ(join.InputOptions.at(1).FileName, second);
  ASSERT_GE(join.OutputCount(), 1);
  EXPECT_TRUE(join.OutputOptions.at(0).Join);

  // A member that cannot be probed ends the walk; the task made for the
  // members before it stays, without an output.
  session_.ClearTaskList();
  const std::string missing = out_.File("missing.avi");
  EXPECT_EQ(session_.AddJoinTask(*record, avi_ + "|" + missing + "|"), -1);
  EXPECT_NE(std::string(session_.LastError()).find(missing), std::string::npos);
  ASSERT_EQ(encoder_->TaskCount(), 1);
  EXPECT_EQ(encoder_->Task(0).InputCount(), 1);
  EXPECT_EQ(encoder_->Task(0).OutputCount(), 0);
}

// The batch runs inside StartTask, so every progress report and both terminate events arrive on
// this thread before it returns. Those events are the task's own, then the batch's final one with
// index -1.
TEST_F(EngineSessionTaskTest, AnInCallerBatchDeliversItsEventsOnTheCallingThread) {
  TaskRecordFor record(session_, avi_, out_.Path(), "mkv", "h264", "aac");
  ASSERT_EQ(session_.AddTask(*record), 0) << session_.LastError();
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<TProgressInfo> reports;
  bool progressOnCaller = true;
  TerminateEvents ends;
  TSessionHandlers handlers;
  handlers.Progress = [&](TCustomEncoder&, const TProgressInfo* info) {
    reports.push_back(*info);
    progressOnCaller = progressOnCaller && std::this_thread::get_id() == caller;
  };
  handlers.Terminate = ends.Handler();

  session_.StartTask(tpNormal, 0, nullptr, handlers);
  const auto events = ends.Events();
  ASSERT_EQ(events.size(), 2u) << "the batch ran inside StartTask";
  EXPECT_EQ(events[0].index, 0);
  EXPECT_TRUE(events[0].finished) << events[0].message;
  EXPECT_EQ(events[1].index, -1);
  EXPECT_TRUE(progressOnCaller);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().CurrentInput, -1) << "the task's final report";
  EXPECT_GT(reports.back().OutputSize, 0);
  EXPECT_NEAR(test::ProbeDurationSeconds(record.OutputPath()), 2.0, 0.2);
  EXPECT_GE(test::DecodeVideoFrames(record.OutputPath()).size(), 48u);

  // Finished but not cleared: the list stays closed until ClearTaskList.
  EXPECT_THROW(session_.AddTask(*record), EEncoderBusy);
  session_.ClearTaskList();
  EXPECT_FALSE(encoder_->Working());
}

TEST_F(EngineSessionTaskTest, WorkersWakeTheHostAndProgressRunsInSyncUIShow) {
  std::vector<std::unique_ptr<TaskRecordFor>> records;
  for (int i = 0; i < 3; ++i) {
    records.push_back(std::make_unique<TaskRecordFor>(session_, avi_, out_.Path()));
    SetText((*records.back())->OutputFileName, "parallel" + std::to_string(i) + ".avi");
    ASSERT_EQ(session_.AddTask(**records.back()), i) << session_.LastError();
  }
  std::mutex mutex;
  std::condition_variable woken;
  bool wakeUp = false;
  std::set<int> reported;
  bool progressOnMain = true;
  TerminateEvents ends;
  TSessionHandlers handlers;
  handlers.Progress = [&](TCustomEncoder&, const TProgressInfo* info) {
    reported.insert(info->TaskIndex);
    progressOnMain = progressOnMain && IsMainThread();
  };
  // Besides recording the event, the handler sets the wake flag, so the loop below rechecks the
  // events after each terminate.
  handlers.Terminate = [&, forward = ends.Handler()](TCustomEncoder& s, const TTerminateInfo& i) {
    forward(s, i);
    std::lock_guard lock(mutex);
    wakeUp = true;
    woken.notify_all();
  };
  // Workers call this wake callback when they queue work for the main thread. The host then runs
  // that work with SyncUIShow, which is why every progress call must happen on the main thread.
  session_.StartTask(tpLower, 2, [&] {
    std::lock_guard lock(mutex);
    wakeUp = true;
    woken.notify_all();
  }, handlers);
  // The host's loop: sleep until woken, then run what the workers queued.
  for (;;) {
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(woken.wait_for(lock, std::chrono::seconds(120), [&] { return wakeUp; }));
      wakeUp = false;
    }
    session_.SyncUIShow();
    const auto events = ends.Events();
    if (!events.empty() && events.back().index == -1) break;
  }
  const auto events = ends.Events();
  // Four events: one per task plus the batch's final -1.
  ASSERT_EQ(events.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(events[i].finished) << events[i].message;
  EXPECT_EQ(reported, (std::set<int>{0, 1, 2}));
  EXPECT_TRUE(progressOnMain);
  for (const auto& record : records)
    EXPECT_NEAR(test::ProbeDurationSeconds(record->OutputPath()), 2.0, 0.2);
  session_.ClearTaskList();
}

TEST_F(EngineSessionTaskTest, ClearingOrFinalisingAWorkingBatchStopsIt) {
  // Long enough that no conversion ends on its own during the test.
  test::MediaSpec clipSpec = test::AviMpeg4Mp3Spec();
  // At 30 s, no conversion can end before the test clears or finalises it.
  clipSpec.seconds = 30;
  clipSpec.video->width = 160;
  clipSpec.video->height = 120;
  const std::string longInput = test::MakeMedia(out_.File("long.avi"), clipSpec);
  for (const char* name : {"x", "y"}) ASSERT_GE(AddFixtureTask(name, longInput), 0);
  std::atomic<int> hooks{0};
  TerminateEvents ends;
  TSessionHandlers handlers;
  // The hook counts frames reaching the input and wakes the waiter, so the test acts only once a
  // conversion is under way.
  handlers.VideoInputHook = [&](TCustomEncoder&, THookInfo* info, THookPicture&) {
    info->Update = false;
    ++hooks;
    NotifyMainThreadWaiters();
  };
  handlers.Terminate = ends.Handler();

  session_.StartTask(tpNormal, 1, nullptr, handlers);
  ASSERT_TRUE(WaitServingMainThreadCalls([&] { return hooks > 0; }, std::chrono::seconds(60)));
  // Clearing stops the working batch. The list is empty, the encoder idle, the running task
  // reports unfinished, and the final -1 event still arrives.
  session_.ClearTaskList();
  EXPECT_EQ(encoder_->TaskCount(), 0);
  EXPECT_FALSE(encoder_->Working());
  const auto events = ends.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_FALSE(events.front().finished) << "the running task was stopped";
  EXPECT_EQ(events.back().index, -1);

  // Finalising drops the handlers first: the stopped tasks report nothing.
  ASSERT_GE(AddFixtureTask("z", longInput), 0);
  const size_t before = ends.Events().size();
  hooks = 0;
  session_.StartTask(tpNormal, 1, nullptr, handlers);
  ASSERT_TRUE(WaitServingMainThreadCalls([&] { return hooks > 0; }, std::chrono::seconds(60)));
  // Finalising drops the handlers before stopping, so no terminate event or hook call follows it.
  session_.FinalizeFFMPEG();
  const int hooksAtEnd = hooks;
  EXPECT_EQ(ends.Events().size(), before);
  EXPECT_EQ(hooks, hooksAtEnd);
  EXPECT_FALSE(session_.HasSession());
}

class EngineSessionDvdTest : public EngineSessionTaskTest {
 protected:
  // The disc image is built once for the suite on top of the base suite's setup. The plug-in is
  // loaded again in each SetUp.
  static void SetUpTestSuite() {
    EngineSessionTest::SetUpTestSuite();
    discDir_ = std::make_unique<TempDir>();
    disc_ = test::MakeTwoTitleDvd(discDir_->Path());
  }
  static void TearDownTestSuite() {
    discDir_.reset();
    EngineSessionTest::TearDownTestSuite();
  }
  void SetUp() override {
    EngineSessionTaskTest::SetUp();
    ASSERT_TRUE(session_.LoadDVDPlugin(VIDORA_DVDDEC_DIR, "LogLevel=0")) << session_.LastError();
  }

  // Builds the source string for one title, its last chapter and its audio stream id, using the
  // suite's disc folder.
  static std::string Title(int title, int toChapter, int audioId) {
    TDVDSource source;
    source.path = disc_.folder;
    source.selection.Title = title;
    source.selection.ToChapter = toChapter;
    source.selection.AudioID = audioId;
    return FormatDVDSource(source);
  }
  // A DVD task record converting into `name`.
  std::unique_ptr<TaskRecordFor> DvdRecord(const char* name) {
    // An empty input skips probing, so the record's media fields stay zero and only the DVD kind,
    // a label and the name are set.
    auto record = std::make_unique<TaskRecordFor>(session_, "", out_.Path(), "mp4", "h264", "aac");
    SetText((*record)->SourceFile, "[DVD源]");
    SetText((*record)->OutputFileName, name);
    (*record)->TaskKind = TaskKind::Dvd;
    return record;
  }

  static std::unique_ptr<TempDir> discDir_;
  static test::DvdFixture disc_;
};

std::unique_ptr<TempDir> EngineSessionDvdTest::discDir_;
test::DvdFixture EngineSessionDvdTest::disc_;

TEST_F(EngineSessionDvdTest, ARipperTaskReplacesTheListButNotARunningBatch) {
  ASSERT_GE(AddFixtureTask("plain"), 0);
  Gate gate;
  TerminateEvents ends;
  TSessionHandlers handlers;
  // StopHook together with the gate keeps the batch working while the ripper add is tried.
  handlers.VideoInputHook = [&](TCustomEncoder&, THookInfo* info, THookPicture&) {
    info->StopHook = true;
    gate.Arrive();
  };
  handlers.Terminate = ends.Handler();
  session_.StartTask(tpNormal, 1, nullptr, handlers);
  ASSERT_TRUE(gate.WaitArrived());

  const auto record = DvdRecord("refused.mp4");
  // Refused while the batch works. The busy flag tells the host it can retry, and the list and the
  // batch stay as they were.
  EXPECT_EQ(session_.AddDVDRipperTask(**record, {Title(1, 3, 0xC0)}), -1);
  EXPECT_NE(std::string(session_.LastError()).find("while working"), std::string::npos);
  EXPECT_TRUE(session_.LastErrorBusy()) << "a refusal the host can retry after the batch";
  EXPECT_TRUE(encoder_->Working());
  EXPECT_EQ(encoder_->TaskCount(), 1);
  gate.Open();
  ASSERT_TRUE(ends.WaitFinal());
  EXPECT_TRUE(ends.Events().front().finished) << "the batch went on untouched";

  // Idle (finished, not cleared): the list is emptied first.
  ASSERT_GE(session_.AddDVDRipperTask(**record, {Title(1, 3, 0xC0), Title(2, 1, 0x80)}), 0)
      << session_.LastError();
  ASSERT_EQ(encoder_->TaskCount(), 1);
  EXPECT_EQ(encoder_->Task(0).InputCount(), 2);
  EXPECT_TRUE(encoder_->Task(0).OutputOptions.at(0).Join);
  EXPECT_FALSE(encoder_->Task(0).OutputOptions.at(0).SubtitlesOff);

  EXPECT_EQ(session_.AddDVDRipperTask(**record, {"opendvd:/nowhere|Title=1"}), -1);
  // A source that cannot be opened also returns -1, but without the busy flag.
  EXPECT_FALSE(session_.LastErrorBusy()) << "a source that cannot be opened is no refusal";
}

TEST_F(EngineSessionDvdTest, TwoTitlesJoinIntoOneOutput) {
  const auto record = DvdRecord("two_titles.mp4");
  ASSERT_EQ(session_.AddDVDRipperTask(**record, {Title(1, 3, 0xC1), Title(2, 1, 0x80)}), 0)
      << session_.LastError();
  TerminateEvents ends;
  TSessionHandlers handlers;
  handlers.Terminate = ends.Handler();
  session_.StartTask(tpNormal, 0, nullptr, handlers);
  const auto events = ends.Events();
  ASSERT_EQ(events.size(), 2u);
  ASSERT_TRUE(events[0].finished) << events[0].message;

  const std::string output = record->OutputPath();
  const auto& titles = test::TwoTitleDvdTitles();
  // Joined output lasts for the two titles' lengths added together.
  EXPECT_NEAR(test::ProbeDurationSeconds(output), titles[0].seconds + titles[1].seconds, 0.5);
  int rate = 0;
  const std::vector<float> samples = test::DecodeAudioMono(output, -1, &rate);
  // The first title's second track for its 6 s, then title 2's one track.
  const auto tone = [&](double from, double to) {
    const auto at = [&](double seconds) {
      // Positions are clamped to the sample count, so a window past the end is cut short instead
      // of overrunning.
      return samples.begin() + ptrdiff_t(std::min(samples.size(), size_t(seconds * rate)));
    };
    return test::DominantFrequency(std::vector<float>(at(from), at(to)), rate);
  };
  // Audio id 0xC1 picks title 1's second track, so its tone must fill the first title's span.
  EXPECT_NEAR(tone(0.5, 5.5), titles[0].audioTones[1], 5.0);
  EXPECT_NEAR(tone(6.5, 8.8), titles[1].audioTones[0], 5.0);
  session_.ClearTaskList();
}

}  // namespace
}  // namespace vidora
