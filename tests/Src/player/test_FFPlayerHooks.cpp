// What a host plugs into the player besides the video output: the video
// filter text, the audio hook, the hook before the streams are probed, and
// bitmap subtitles of the file drawn over its pictures.  The message pump
// during waits is in test_FFPlayerRobustness.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "FFLoad.h"
#include "MediaFixtures.h"
#include "PlayerTestSupport.h"
#include "RemuxFixtures.h"
#include "SubtitleFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::EventLog;
using test::LogRecorder;
using test::PatternIndex;
using test::RecordingOutput;
using test::TempDir;
using test::WaitUntil;
namespace av = test::av;

constexpr int AllBits = (1 << av::kPatternBits) - 1;

class PlayerHooksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    dir = std::make_unique<TempDir>();
    mp4 = test::Mp4H264Aac(dir->Path());  // 320x240 25 fps, AAC 44.1 kHz stereo, 2 s
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    ASSERT_TRUE(player.LoadAVLib("", true)) << player.LastErrMsg();
    events.Attach(player);
  }

  static inline std::unique_ptr<TempDir> dir;
  static inline std::string mp4;
  RecordingOutput output{320, 240};  // outlives the player
  TFFPlayer player;
  EventLog events;
};

TEST_F(PlayerHooksTest, TheVideoFilterTextActsOnThePictures) {
  struct Case {
    std::string filter;
    int pattern;        // the frame number the first picture then spells
    int filterErrors;   // "Invalid video filter" lines logged
  };
  for (const Case& c : {Case{"", 0, 0}, Case{"negate", AllBits, 0},
                        Case{"no_such_filter", 0, 1}}) {
    SCOPED_TRACE(c.filter);
    LogRecorder log;
    const int shown = output.Count();
    player.SetVideoFilter(c.filter);
    ASSERT_TRUE(player.Open(mp4, &output, true)) << player.LastErrMsg();
    ASSERT_TRUE(WaitUntil([&] { return output.Count() > shown; }));
    EXPECT_EQ(PatternIndex(output.Last()), c.pattern);
    // Stepping on decodes more pictures through the same graph.
    player.StepFrame();
    ASSERT_TRUE(WaitUntil([&] { return output.Count() > shown + 1; }));
    EXPECT_EQ(PatternIndex(output.Last()), c.pattern == 0 ? 1 : AllBits - 1);
    player.Stop(true);
    EXPECT_EQ(log.Count("Invalid video filter: " + c.filter), c.filterErrors);
  }
}

TEST_F(PlayerHooksTest, TheAudioHookGetsTheSoundWhenSwitchedOn) {
  struct Heard {
    std::mutex mutex;
    int calls = 0;
    int64_t bytes = 0;
    int64_t firstPts = -2;
    std::vector<std::pair<int, int>> formats;  // sample rate, channels
  } heard;
  player.OnAudioHook = [&](TFFPlayer&, int64_t pts, const uint8_t* samples, int size, int rate,
                           int channels) {
    std::lock_guard lock(heard.mutex);
    if (heard.calls++ == 0) heard.firstPts = pts;
    heard.bytes += samples ? size : 0;
    if (heard.formats.empty() || heard.formats.back() != std::pair{rate, channels})
      heard.formats.emplace_back(rate, channels);
  };
  // Off by default: the handler alone does nothing.
  ASSERT_TRUE(player.Open(mp4, &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return events.Has(psEnd); }));
  player.Stop(true);
  {
    std::lock_guard lock(heard.mutex);
    EXPECT_EQ(heard.calls, 0);
  }

  player.SetAudioHook(true);
  ASSERT_TRUE(player.Open(mp4, &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return events.Count(psEnd) >= 2; }));
  player.Stop(true);
  std::lock_guard lock(heard.mutex);
  EXPECT_GT(heard.calls, 10);
  EXPECT_EQ(heard.firstPts, 0);
  EXPECT_EQ(heard.formats, (std::vector<std::pair<int, int>>{{44100, 2}}));
  // Two seconds of signed 16-bit stereo, give or take the codec's padding.
  EXPECT_NEAR(double(heard.bytes), 2 * 44100 * 2 * 2, 0.05 * 2 * 44100 * 2 * 2);
}

TEST_F(PlayerHooksTest, TheHostSeesTheInputBeforeItsStreamsAreProbed) {
  std::atomic<int> calls{0};
  std::atomic<bool> onMainThread{true};
  std::atomic<int> streams{0};
  std::string formatName;  // written by the read thread before Open returns
  bool openedBefore = false;
  player.OnBeforeFindStreamInfo = [&](TFFPlayer&, void* context) {
    const auto* input = static_cast<const AVFormatContext*>(context);
    calls.fetch_add(1);
    onMainThread.store(IsMainThread());
    formatName = input->iformat->name;
    streams.store(int(input->nb_streams));  // from the container's header
  };
  player.OnFileOpen = [&](TFFPlayer&, int64_t, int, int, int&, int&) {
    openedBefore = calls.load() == 1;
  };
  ASSERT_TRUE(player.Open(mp4, &output, true)) << player.LastErrMsg();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(onMainThread.load());
  EXPECT_EQ(streams.load(), 2);
  EXPECT_NE(formatName.find("mp4"), std::string::npos) << formatName;
  EXPECT_TRUE(openedBefore);
}

// Keeps, for every picture shown, its time and the level at one point.
class PointOutput : public TVideoOutput {
 public:
  PointOutput(int x, int y) : x_(x), y_(y) {}
  void ClientSize(int& width, int& height) const override {
    width = 320;
    height = 240;
  }
  void Present(const TVideoImage& image) override {
    const uint8_t* pixel = image.Bits + size_t(y_) * size_t(image.Stride) + size_t(x_) * 4;
    std::lock_guard lock(mutex_);
    shown_.emplace_back(image.Time, (pixel[0] + pixel[1] + pixel[2]) / 3);
  }
  std::vector<std::pair<int64_t, int>> Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  const int x_, y_;
  mutable std::mutex mutex_;
  std::vector<std::pair<int64_t, int>> shown_;
};

TEST_F(PlayerHooksTest, BitmapSubtitlesAreDrawnWhileTheirCueLasts) {
  // A white box from 0.4 s to 1.2 s over the gradient (and away from the
  // pattern's moving box) on a canvas of the picture's size.
  test::MediaSpec videoOnly = test::Mp4H264AacSpec();
  videoOnly.audio.clear();
  const std::string video = test::MakeMedia(dir->File("video.mp4"), videoOnly);
  test::MakeVobSub(dir->File("cues"), {{0.4, 1.2, 200, 140, 100, 40}}, 320, 240);
  const std::string subtitled = dir->File("subtitled.mkv");
  test::MuxFirstStreams({video, dir->File("cues.idx")}, subtitled, "matroska");

  PointOutput point(260, 160);  // outlives the player's use of it
  ASSERT_TRUE(player.Open(subtitled, &point, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return events.Has(psEnd); }));
  player.Stop(true);
  // The pattern's own white box passes the point now and then: the fixture
  // puts it at (7i mod 260, 3i mod 180), 60 pixels square, in picture i.
  auto patternBoxAtPoint = [](int64_t time) {
    const int i = int(time / 40000), x = i * 7 % 260, y = i * 3 % 180;
    return x <= 260 && 260 < x + 60 && y <= 160 && 160 < y + 60;
  };
  int during = 0, outside = 0;
  for (const auto& [time, level] : point.Shown()) {
    SCOPED_TRACE(time);
    if (patternBoxAtPoint(time)) continue;
    if (time >= 400000 && time < 1200000) {
      EXPECT_GT(level, 240);
      ++during;
    } else if (time < 360000 || time >= 1240000) {
      EXPECT_LT(level, 200);  // the gradient there
      ++outside;
    }
  }
  EXPECT_GE(during, 15);
  EXPECT_GE(outside, 20);
}

}  // namespace
}  // namespace vidora
