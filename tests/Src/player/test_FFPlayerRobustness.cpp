// The player on bad inputs, missing devices and stalled sources: it fails
// with the message the window shows, or plays what it can; the caller's
// thread never hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "FFLoad.h"
#include "MediaFixtures.h"
#include "PlayerTestSupport.h"
#include "TempDir.h"

namespace vidora {
namespace {

using namespace std::chrono_literals;
using test::EventLog;
using test::LogRecorder;
using test::RecordingOutput;
using test::TempDir;
using test::WaitUntil;

class PlayerRobustnessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    dir = std::make_unique<TempDir>();
    mp4 = test::Mp4H264Aac(dir->Path());
    mp3 = test::Mp3Audio(dir->Path());
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    ASSERT_TRUE(player.LoadAVLib("", true)) << player.LastErrMsg();
    events.Attach(player);
  }
  void TearDown() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }

  static inline std::unique_ptr<TempDir> dir;
  static inline std::string mp4, mp3;
  RecordingOutput output{320, 240};  // outlives the player
  TFFPlayer player;
  EventLog events;
};

TEST_F(PlayerRobustnessTest, FilesThatCannotPlayFailWithTheirMessage) {
  test::MediaSpec subtitlesOnly;
  subtitlesOnly.format = "matroska";
  subtitlesOnly.subtitle = test::SubtitleSpec{"subrip", {{0.2, 0.9, "Hello"}}, ""};
  const std::string noStreams = test::MakeMedia(dir->File("subtitles.mkv"), subtitlesOnly);
  const std::string empty = dir->File("empty.mp4");
  test::WriteFileBytes(empty, "");
  const std::string garbage = test::Garbage(dir->Path());

  struct Case {
    std::string file;
    std::string message;  // LastErrMsg begins with it
  };
  for (const Case& c : {Case{noStreams, noStreams + ": could not open codecs, no stream to play."},
                        Case{empty, empty + ": "}, Case{garbage, garbage + ": "},
                        Case{dir->File("missing.mp4"), dir->File("missing.mp4") + ": "}}) {
    SCOPED_TRACE(c.file);
    EXPECT_FALSE(player.Open(c.file, &output, true));
    EXPECT_EQ(player.LastErrMsg().rfind(c.message, 0), 0u) << player.LastErrMsg();
    EXPECT_TRUE(player.IsPausedOrClosed());
    EXPECT_EQ(player.FileName(), "");
  }
  EXPECT_EQ(output.Count(), 0);
  // The player still plays a good file afterwards.
  ASSERT_TRUE(player.Open(mp4, &output, true)) << player.LastErrMsg();
  EXPECT_TRUE(WaitUntil([&] { return output.Count() >= 1; }));
}

TEST_F(PlayerRobustnessTest, CutAndDamagedFilesPlayWhatTheyCanAndEnd) {
  const std::string truncated = test::Truncated(dir->Path(), 0.5);
  // An MPEG-TS with a stretch of noise in the middle.
  test::MediaSpec mediaShape = test::TsTwoProgramsSpec();
  mediaShape.programs = 0;
  const std::string damaged = test::MakeMedia(dir->File("damaged.ts"), mediaShape);
  std::string bytes = test::ReadFileBytes(damaged);
  std::mt19937 random(7);
  for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 20000 && i < bytes.size(); ++i)
    bytes[i] = char(random());
  test::WriteFileBytes(damaged, bytes);

  int ends = 0;
  for (const std::string& file : {truncated, damaged}) {
    SCOPED_TRACE(file);
    LogRecorder log;
    ASSERT_TRUE(player.Open(file, &output, false)) << player.LastErrMsg();
    ASSERT_TRUE(WaitUntil([&] { return events.Count(psEnd) > ends; }));
    ++ends;
    EXPECT_GT(player.Statistics().PicturesShown, 5);
    // The demuxers resync over the damage; the end is logged once.
    EXPECT_EQ(log.Count("reach end of file: " + file), 1);
  }
}

TEST_F(PlayerRobustnessTest, AStreamBrokenOffPlaysWhatCameAndEnds) {
  test::MediaSpec mediaShape = test::TsTwoProgramsSpec();
  mediaShape.programs = 0;
  const std::string bytes = test::ReadFileBytes(test::MakeMedia(dir->File("whole.ts"), mediaShape));
  test::BreakingServer server(bytes, bytes.size() / 2);
  const std::string url = server.Url("/broken.ts");
  LogRecorder log;
  ASSERT_TRUE(player.Open(url, &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return events.Has(psEnd); }));
  const int64_t shown = player.Statistics().PicturesShown;
  EXPECT_GT(shown, 5);
  EXPECT_LT(shown, 50);
  // The I/O layer marks the break as its end: the end is logged once, as a
  // file's end, and no read error.
  EXPECT_EQ(log.Count("reach end of file: " + url), 1);
  EXPECT_EQ(log.Count("while reading file: " + url), 0);
  player.Stop(true);
  EXPECT_TRUE(WaitUntil([&] { return events.Has(psStop); }));
}

TEST_F(PlayerRobustnessTest, WithoutAnAudioDeviceVideoStillPlays) {
  LogRecorder log;
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  ASSERT_TRUE(player.Open(mp4, &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return events.Has(psEnd); }));
  EXPECT_EQ(player.Statistics().PicturesShown, 50);
  EXPECT_EQ(log.Count("Could not initialize SDL audio"), 1);
  // An audio-only file has nothing left to play.
  EXPECT_FALSE(player.Open(mp3, &output, false));
  EXPECT_EQ(player.LastErrMsg(), mp3 + ": could not open codecs, no stream to play.");
  player.Stop(true);
}

TEST_F(PlayerRobustnessTest, StopAbandonsAStalledOpenAtOnce) {
  LogRecorder log;
  test::SilentServer server;
  std::atomic<bool> opened{true};
  std::atomic<bool> finished{false};
  std::thread opener([&] {
    opened.store(player.Open(server.Url("/stalled.mp4"), &output, true));
    finished.store(true);
    NotifyMainThreadWaiters();
  });
  ASSERT_TRUE(WaitUntil([&] { return server.Accepted() >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  player.Stop(true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  // The read thread notices within the library's polling interval.
  EXPECT_TRUE(WaitUntil([&] { return finished.load(); }, 5s));
  opener.join();
  EXPECT_FALSE(opened.load());
  EXPECT_FALSE(player.LastErrMsg().empty());
  EXPECT_EQ(log.Count("connecting/reading canceled"), 1);
  EXPECT_EQ(output.Count(), 0);
}

TEST_F(PlayerRobustnessTest, AnOpenThatGetsNoAnswerTimesOut) {
  LogRecorder log;
  test::SilentServer server;
  player.SetOpenTimeout(300);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(player.Open(server.Url("/silent.mp4"), &output, true));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(log.Count("connecting/reading timeout"), 1);
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_TRUE(player.IsPausedOrClosed());
}

TEST_F(PlayerRobustnessTest, TheHostPumpsItsWindowEventsWhileAnOpenWaits) {
  test::SilentServer server;
  int pumps = 0;
  player.OnPumpMessages = [&](TFFPlayer&) {
    EXPECT_TRUE(IsMainThread());
    ++pumps;
  };
  player.SetOpenTimeout(300);
  EXPECT_FALSE(player.Open(server.Url("/silent.mp4"), &output, true));
  // The waiting main thread looks at its window events every 20 ms or so.
  EXPECT_GE(pumps, 5);

  // A window event served meanwhile (the user pressing stop) abandons the
  // open at once, well before its time-out.
  LogRecorder log;
  player.SetOpenTimeout(DefaultOpenTimeout);
  player.OnPumpMessages = [&](TFFPlayer& sender) {
    if (server.Accepted() >= 2) sender.Stop(true);
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(player.Open(server.Url("/stalled.mp4"), &output, true));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(log.Count("connecting/reading canceled"), 1);
  EXPECT_TRUE(player.IsPausedOrClosed());
  EXPECT_EQ(output.Count(), 0);
  // The player opens the next file as usual.
  player.OnPumpMessages = nullptr;
  ASSERT_TRUE(player.Open(mp4, &output, true)) << player.LastErrMsg();
  EXPECT_TRUE(WaitUntil([&] { return output.Count() >= 1; }));
}

TEST_F(PlayerRobustnessTest, OpenNeedsItsLibraries) {
  TFFPlayer withoutSdl;
  ASSERT_TRUE(withoutSdl.LoadAVLib("", false));
  EXPECT_FALSE(withoutSdl.SDLLoaded());
  EXPECT_FALSE(withoutSdl.Open(mp4, &output, true));
  EXPECT_EQ(withoutSdl.LastErrMsg(), "sdl not loaded.");
}

TEST_F(PlayerRobustnessTest, HandlersMayCallBackIntoThePlayer) {
  // As the main window does at the end: pause and go back to the start.
  player.OnState = [&](TFFPlayer& sender, TPlayState state) {
    events.states.push_back(state);
    if (state != psEnd) return;
    sender.Pause();
    sender.Seek(SeekFrame, true, 0);
  };
  ASSERT_TRUE(player.Open(mp4, &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return events.Has(psEnd) && events.Has(psPause); }));
  ASSERT_TRUE(WaitUntil([&] { return output.Last().time == 0 && output.Count() > 50; }));
  EXPECT_TRUE(player.IsPausedOrClosed());
}

TEST_F(PlayerRobustnessTest, DestroyingAPlayingPlayerStopsIt) {
  // A loader holds its SDL path until it goes: this player takes SDL from
  // another folder (where it is not, so from the system).
  const std::string folder = dir->Path();
  {
    TFFPlayer playing;
    ASSERT_TRUE(playing.LoadAVLib(folder, true)) << playing.LastErrMsg();
    TFFPlayer second;
    EXPECT_FALSE(second.LoadAVLib(folder, true));
    EXPECT_EQ(second.LastErrMsg(), folder + "/libSDL2-2.0.so.0 alreay loaded in another instance.");
    ASSERT_TRUE(playing.Open(mp4, &output, false)) << playing.LastErrMsg();
    ASSERT_TRUE(WaitUntil([&] { return output.Count() >= 5; }));
  }
  // Gone with everything it held: its SDL path is free again.
  TFFPlayer next;
  EXPECT_TRUE(next.LoadAVLib(folder, true)) << next.LastErrMsg();
}

}  // namespace
}  // namespace vidora
