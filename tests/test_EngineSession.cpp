// The engine session behind the flat interface: life without a session,
// InitFFMPEG twice and with a library that cannot load, probing with its
// failures in the session's error text, the two builds' keep-saved probing,
// garbage records, join lists, main-thread calls through SyncUIShow, and DVD
// titles through the plug-in.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/version_major.h>
}

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommonHelpers.h"
#include "DvdFixtures.h"
#include "EngineSession.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::TempDir;

// Copies the record's raw bytes, padding included, so a test can compare a record before and after
// a call byte for byte and show that a failing call wrote nothing into it.
std::vector<uint8_t> Bytes(const TTaskRecord& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(bytes, bytes + sizeof record);
}

// Set up once for the whole suite: the encoder libraries are loaded through the shared loader, and
// one AVI fixture is made in a temporary folder. Both are held in static members so every test
// uses the same clip, and the folder is removed after the last test.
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

// No InitFFMPEG is called, so there is no session. Each call must return its failure value (false,
// -1, 0 or null), the void calls must do nothing harmful, and the record must keep every byte it
// had.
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
  session.StopTask();
  EXPECT_EQ(Bytes(record), before);
  EXPECT_EQ(session.LastError(), nullptr) << "no session keeps no error text";

  // Naming needs no session.
  SetText(record.OutputFileName, "clip.avi");
  SetText(record.FormatKey, "mkv");
  SetText(record.OutputFolder, dir_->Path());
  // Naming only swaps the extension of OutputFileName for FormatKey: "clip.avi" with "mkv" gives
  // "clip.mkv".
  session.GenerateDefaultOutputFileName(record);
  EXPECT_EQ(GetText(record.OutputFileName), "clip.mkv");
}

// A second InitFFMPEG keeps the same encoder object but puts back its defaults: Preview and
// PreviewBitmap false, ProgressInterval 500, TriggerEventInMainThread true. Once a session exists,
// LastError is an empty string rather than null.
TEST_F(EngineSessionTest, InitTwiceLoadsOnceAndResetsTheEncoderSettings) {
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));
  TSessionEncoder* encoder = session.Encoder();
  ASSERT_NE(encoder, nullptr);
  encoder->Preview = true;
  encoder->PreviewBitmap = true;
  encoder->ProgressInterval = 100;
  encoder->TriggerEventInMainThread = false;

  // Loaded already: the folder is not even looked at.
  EXPECT_TRUE(session.InitFFMPEG("/no/such/folder"));
  EXPECT_EQ(session.Encoder(), encoder);
  EXPECT_FALSE(encoder->Preview);
  EXPECT_FALSE(encoder->PreviewBitmap);
  EXPECT_EQ(encoder->ProgressInterval, 500);
  EXPECT_TRUE(encoder->TriggerEventInMainThread);
  ASSERT_NE(session.LastError(), nullptr);
  EXPECT_STREQ(session.LastError(), "");

  // Finalising ends the session, so LastError goes back to null, and a later InitFFMPEG must be
  // able to start afresh.
  session.FinalizeFFMPEG();
  EXPECT_FALSE(session.HasSession());
  EXPECT_EQ(session.LastError(), nullptr);
  EXPECT_TRUE(session.InitFFMPEG("")) << "a new session after finalising";
}

// With libswscale unloaded and its expected major version set to 99, the loader looks for
// libswscale.so.99 and fails. The real version is put back right after the call so later loads can
// succeed. The session still exists and carries the loader's error text.
TEST_F(EngineSessionTest, ALibraryThatCannotLoadLeavesASessionWithTheLoadersText) {
  FFLoader().UnloadLibraries(LibraryBit(libSWScale));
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
  // This test unloaded libswscale from the shared loader, so the encoder set is loaded again for
  // the tests that follow.
  ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
}

// Three inputs are probed: a missing file, a garbage file and an empty path. Each must return
// false and leave the record untouched ("keep.me" stays). Each must set a non-empty error text
// that names the path, if there is one, and leave no file open (GetCurrentPTS is 0).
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
    EXPECT_EQ(Bytes(record), before) << c.what;
    ASSERT_NE(session.LastError(), nullptr);
    EXPECT_NE(std::string(session.LastError()), "") << c.what;
    // An empty path has no name that could be searched for in the error text.
    if (!c.path.empty()) {
      EXPECT_NE(std::string(session.LastError()).find(c.path), std::string::npos)
          << c.what << ": " << session.LastError();
    }
    EXPECT_EQ(session.GetCurrentPTS(), 0) << "no file stays open";
  }
  EXPECT_FALSE(session.OpenVideoFile(dir_->File("missing.avi")));
  EXPECT_NE(std::string(session.LastError()).find("missing.avi"), std::string::npos);
}

// A file is opened for frame access and one frame is read, which starts with 'B'. Probing must
// then close that file: the PTS drops to 0 and the next GetSiblingFrame fails. The probed record
// gets stream counts, the source path and an information text. FreeRunTimeBlocks then releases
// what probing attached to the record.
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
  // Unary plus promotes the count to int, so a failure message shows it as a number.
  EXPECT_EQ(+record.VideoStreamCount, 1);
  EXPECT_EQ(+record.AudioStreamCount, 1);
  EXPECT_EQ(GetText(record.SourceFile), avi_);
  EXPECT_NE(GetInfoText(record), "");
  EXPECT_EQ(session.GetCurrentPTS(), 0);
  EXPECT_FALSE(session.IsLastFrame());
  EXPECT_FALSE(session.GetSiblingFrame(picture, NextFrameDirection));
  FreeRunTimeBlocks(record);
}

// With keep-saved probing, both builds name the output after OriginalSource ("/videos/real.rmvb"
// gives "real.rmvb"). The Gui build keeps the saved information text. The Core build replaces it
// with the probed file's text, which names its mpeg4 stream.
TEST_F(EngineSessionTest, KeepSavedProbingRefreshesTheInfoTextOnlyInTheCoreBuild) {
  for (TEngineBuild build : {TEngineBuild::Gui, TEngineBuild::Core}) {
    TEngineSession session(build);
    ASSERT_TRUE(session.InitFFMPEG(""));
    TTaskRecord record{};
    ASSERT_TRUE(SetInfoText(record, "the real input"));
    SetText(record.OriginalSource, "/videos/real.rmvb");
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

// Filling the record with 'A' leaves every text field unterminated, and only the run-time slots
// are cleared. Naming must then read each text only within its own field.
TEST_F(EngineSessionTest, RecordsWithUnterminatedTextsAreReadWithinTheirFields) {
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));
  TTaskRecord record;
  std::memset(&record, 'A', sizeof record);
  ClearRunTimeSlots(record);
  SetText(record.OutputFolder, dir_->Path());

  session.GenerateDefaultOutputFileName(record);
  const std::string name = GetText(record.OutputFileName);
  EXPECT_LE(name.size(), sizeof record.OutputFileName - 1);
  // The name ends with a dot and FormatKey's full 16 bytes, 17 characters in all, and must still
  // fit OutputFileName with its terminator.
  EXPECT_EQ(name.substr(name.size() - 17), std::string(16, 'A').insert(0, "."))
      << "the unterminated FormatKey is read as its 16 bytes";
  EXPECT_FALSE(session.PreAnalysizeFile(dir_->File("none.avi"), record, false));
  EXPECT_EQ(session.AddTask(record), -1);
}

// With a session, AddTask fails with the text "AddTask: not available yet". MoveForward gives 0,
// MoveBackward gives false, and a join list with no bar gives -1.
TEST_F(EngineSessionTest, PendingTaskFunctionsSayWhyTheyFail) {
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));
  TTaskRecord record{};
  EXPECT_EQ(session.AddTask(record), -1);
  EXPECT_STREQ(session.LastError(), "AddTask: not available yet");
  EXPECT_EQ(session.MoveForward(0), 0);
  EXPECT_FALSE(session.MoveBackward(0));
  EXPECT_EQ(session.AddJoinTask(record, "no bar"), -1);
}

// Each path ends at a bar, and text after the last bar is dropped: "a.avi|b.avi" gives only
// "a.avi". "|" gives one empty path, "||" gives an empty path between two bars, and multibyte
// UTF-8 names pass through unchanged.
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

// InitFFMPEG makes the calling thread the main thread. The worker queues a call and blocks until
// it has run. SyncUIShow runs queued calls and returns true only when it ran one, so the loop
// spins until the worker's call arrives. After that the queue is empty again.
TEST_F(EngineSessionTest, SyncUIShowRunsWhatAWorkerQueued) {
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));  // this thread becomes the main thread
  EXPECT_FALSE(session.SyncUIShow());
  std::thread::id ranOn;
  std::thread worker([&] { RunInMainThread([&] { ranOn = std::this_thread::get_id(); }); });
  // The worker waits until the call has run here.
  while (!session.SyncUIShow()) std::this_thread::yield();
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(session.SyncUIShow());
}

// The plug-in is unloaded first so the state left by earlier tests does not matter. Without it,
// EnumDVDTitles gives -1 with its message and GetDVDTitle fails. A folder with no plug-in fails
// with error text, while the built plug-in loads. The fixture disc has two titles: the first has 3
// chapters and first audio id 0xC0, and index 7 lies past both.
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
  const int32_t chapters = info.ChapterCount;
  EXPECT_EQ(chapters, 3);
  const int32_t firstAudio = info.Audio[0].Id;
  EXPECT_EQ(firstAudio, 0xC0);
  EXPECT_FALSE(session.GetDVDTitle(7, info));
  UnloadDVDPlugin();
}

}  // namespace
}  // namespace vidora
