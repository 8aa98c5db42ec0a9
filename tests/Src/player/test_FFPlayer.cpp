// The player component end to end: opening paused, playing to the end,
// positions, seeking and stepping while paused, pausing, the fitted pictures
// handed to the video output, snapshots and the video hook.  Audio goes to
// SDL's dummy driver (its callback runs in real time); pictures go to a
// recording output.  Bad inputs, devices and the stalled network open are in
// test_FFPlayerRobustness.cpp, the audio samples in test_FFPlayerAudio.cpp.
//
// Pictures are identified by what they show: the fixtures' test pattern
// spells the frame number in a strip along the bottom.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <memory>

#include "FFDecode.h"
#include "FFLoad.h"
#include "MediaFixtures.h"
#include "PlayerTestSupport.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::EventLog;
using test::PatternIndex;
using test::PatternIndexIn;
using test::RecordingOutput;
using test::ShownImage;
using test::TempDir;
using test::WaitUntil;

// Times are in microseconds: 1,000,000 / 25 = 40,000 per picture.
constexpr int64_t FrameDuration = 40000;  // 25 fps

// Wraps a 24-bit bitmap as a ShownImage so PatternIndex can read it; the stride is RowBytes, so
// row padding is skipped.
int PatternIndexOf(const TBitmap& bitmap) {
  ShownImage image;
  image.width = bitmap.Width();
  image.height = bitmap.Height();
  image.bitsPerPixel = 24;
  image.stride = bitmap.RowBytes();
  // Copies ByteSize bytes, which is RowBytes times the height.
  image.pixels.assign(bitmap.Bits(), bitmap.Bits() + bitmap.ByteSize());
  return PatternIndex(image);
}

class PlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The dummy driver must be set before any player opens SDL audio; the 1 overwrites any value
    // already in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The media are made once per suite in a shared temporary directory and reused by every test.
    dir = std::make_unique<TempDir>();
    mp4 = test::Mp4H264Aac(dir->Path());  // 320x240 25 fps, key frame every 12, AAC, 2 s
    mp3 = test::Mp3Audio(dir->Path());
    png = test::PngStill(dir->Path());
    // The same H.264 spec at 16:9 (320x180), one second long and with no audio track.
    test::MediaSpec wide = test::Mp4H264AacSpec();
    wide.video->width = 320;
    wide.video->height = 180;
    wide.audio.clear();
    wide.seconds = 1;
    wide16x9 = test::MakeMedia(dir->File("wide.mp4"), wide);
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    // Each test loads the libraries into its own player and stops at once with the player's
    // message on failure.
    ASSERT_TRUE(player.LoadAVLib("", true)) << player.LastErrMsg();
    // Attached before any Open so the first psPlay is recorded.
    events.Attach(player);
  }

  // An output that outlives the player (the player presents until stopped).
  RecordingOutput& Output(int width, int height, int bitsPerPixel = 32) {
    // Stored behind unique_ptr, so the returned reference stays valid when the vector grows.
    outputs.push_back(std::make_unique<RecordingOutput>(width, height, bitsPerPixel));
    return *outputs.back();
  }

  bool WaitForState(TPlayState state, int count = 1) {
    // WaitUntil serves the main-thread queue, which is what delivers the player's events while the
    // test waits; counts are cumulative over the test.
    return WaitUntil([&] { return events.Count(state) >= count; });
  }
  bool WaitForPictures(const RecordingOutput& output, int count) {
    return WaitUntil([&] { return output.Count() >= count; });
  }

  static inline std::unique_ptr<TempDir> dir;
  static inline std::string mp4, mp3, png, wide16x9;
  // Declared before the player, so it is destroyed after it, while the player may still present.
  std::vector<std::unique_ptr<RecordingOutput>> outputs;  // destroyed after the player
  TFFPlayer player;
  EventLog events;
};

TEST_F(PlayerTest, DefaultsOfThePublishedProperties) {
  EXPECT_EQ(player.AudioVolume(), 128);
  EXPECT_FALSE(player.Mute());
  EXPECT_EQ(player.AspectRatio(), 0.0f);
  EXPECT_EQ(player.AudioDriver(), adDefault);
  EXPECT_EQ(player.VideoDriver(), vdDefault);
  EXPECT_FALSE(player.DisableAudio() || player.DisableVideo() || player.DisableDisplay());
  EXPECT_EQ(player.ScreenWidth(), 0);
  EXPECT_EQ(player.FrameWidth(), 0);
  EXPECT_TRUE(player.TriggerEventInMainThread());
  EXPECT_FALSE(player.VideoHook());
  EXPECT_FALSE(player.AudioHook());
  EXPECT_EQ(player.OpenTimeout(), 10000);
  EXPECT_EQ(player.PlayState(), psStop);
  EXPECT_TRUE(player.IsPausedOrClosed());
  // The volume is clamped to 0..128 in both directions.
  player.SetAudioVolume(500);
  EXPECT_EQ(player.AudioVolume(), 128);
  player.SetAudioVolume(-3);
  EXPECT_EQ(player.AudioVolume(), 0);
}

TEST_F(PlayerTest, OpeningPausedReportsPlayThenPauseAndShowsTheFirstPicture) {
  RecordingOutput& output = Output(320, 240);
  int64_t duration = -2;
  int frameWidth = 0, frameHeight = 0, screenWidth = -1;
  // The callback receives the duration, the frame size and the screen size by reference; the
  // screen width here is 0, and the player later takes 320x240 from the output's client size.
  player.OnFileOpen = [&](TFFPlayer&, int64_t d, int w, int h, int& sw, int&) {
    duration = d;
    frameWidth = w;
    frameHeight = h;
    screenWidth = sw;
  };
  ASSERT_TRUE(player.Open(mp4, &output, true)) << player.LastErrMsg();
  // About 2 seconds in microseconds, with 0.1 s of tolerance.
  EXPECT_NEAR(double(duration), 2000000, 100000);
  EXPECT_EQ(frameWidth, 320);
  EXPECT_EQ(frameHeight, 240);
  EXPECT_EQ(screenWidth, 0);
  EXPECT_EQ(player.ScreenWidth(), 320);  // the panel's client size
  EXPECT_EQ(player.ScreenHeight(), 240);
  EXPECT_EQ(player.FileName(), mp4);
  EXPECT_EQ(player.Decoder().VideoStreamCount(), 1);
  EXPECT_EQ(player.Decoder().AudioStreamCount(), 1);

  // Opening paused still first reports psPlay, then psPause once the first picture is up.
  ASSERT_TRUE(WaitUntil([&] { return events.Has(psPause) && output.Count() >= 1; }));
  ASSERT_GE(events.states.size(), 2u);
  EXPECT_EQ(events.states[0], psPlay);
  EXPECT_EQ(events.states[1], psPause);
  EXPECT_EQ(player.PlayState(), psPause);
  EXPECT_TRUE(player.IsPausedOrClosed());
  const ShownImage shown = output.Last();
  EXPECT_EQ(shown.time, 0);
  EXPECT_EQ(shown.width, 320);
  EXPECT_EQ(shown.height, 240);
  EXPECT_EQ(PatternIndex(shown), 0);

  int64_t time = -2;
  // The snapshot returns the time of the picture it copies.
  const TBitmap snapshot = player.CurrentFrameBitmap(time);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(snapshot.Width(), 320);
  EXPECT_EQ(snapshot.Height(), 240);
  EXPECT_EQ(PatternIndexOf(snapshot), 0);

  player.Stop(true);
  EXPECT_TRUE(WaitForState(psStop));
  EXPECT_EQ(player.FileName(), "");
  // After the stop the decoder reports -1 streams.
  EXPECT_EQ(player.Decoder().VideoStreamCount(), -1);  // let go of the closed demuxer
}

TEST_F(PlayerTest, PlayingShowsEveryPictureReportsPositionsAndEndsOnce) {
  RecordingOutput& output = Output(320, 240);
  int64_t duration = -1;
  player.OnFileOpen = [&](TFFPlayer&, int64_t d, int, int, int&, int&) { duration = d; };
  ASSERT_TRUE(player.Open(mp4, &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitForState(psEnd));
  // The end is checked on every refresh: twenty more must not report again.
  const int64_t refreshes = player.Statistics().Refreshes;
  ASSERT_TRUE(WaitUntil([&] { return player.Statistics().Refreshes >= refreshes + 20; }));
  EXPECT_EQ(events.Count(psEnd), 1);
  EXPECT_EQ(events.states.front(), psPlay);
  EXPECT_FALSE(events.Has(psPause));

  const TPlayerStatistics statistics = player.Statistics();
  // 2 s at 25 fps is 50 pictures, all queued and shown with none skipped.
  EXPECT_EQ(statistics.PicturesQueued, 50);
  EXPECT_EQ(statistics.PicturesShown, 50);
  EXPECT_EQ(statistics.PicturesSkipped, 0);
  const std::vector<int64_t> times = output.Times();
  ASSERT_EQ(times.size(), 50u);
  // Picture i is shown at exactly i * 40,000, the last at 1,960,000.
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], int64_t(i) * FrameDuration);
  EXPECT_EQ(PatternIndex(output.Last()), 49);  // the last picture stays

  ASSERT_GE(events.positions.size(), 10u);
  // Consecutive positions differ by more than 10 ms, so no position is reported twice.
  for (size_t i = 1; i < events.positions.size(); ++i)
    EXPECT_GT(std::llabs(events.positions[i] - events.positions[i - 1]), 10000)
        << "position " << i;
  // The last position is past 1.9 s, and none exceeds the duration.
  EXPECT_GT(events.positions.back(), 1900000);
  for (int64_t position : events.positions) EXPECT_LE(position, duration);

  player.Stop(true);
  EXPECT_TRUE(WaitForState(psStop));
  EXPECT_TRUE(player.IsPausedOrClosed());
}

TEST_F(PlayerTest, SeekWhilePausedShowsThePictureAtTheNewPlace) {
  RecordingOutput& output = Output(320, 240);
  ASSERT_TRUE(player.Open(mp4, &output, true)) << player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return events.Has(psPause) && output.Count() >= 1; }));

  // Key frames every 12 pictures: one second lands on picture 24 (0.96 s).
  player.Seek(SeekFrame, true, 1000000);
  // Waits for exactly one more picture, the one at the seek target.
  ASSERT_TRUE(WaitForPictures(output, 2));
  EXPECT_EQ(output.Times(), (std::vector<int64_t>{0, 24 * FrameDuration}));
  EXPECT_EQ(PatternIndex(output.Last()), 24);
  EXPECT_TRUE(player.IsPausedOrClosed());
  int64_t time = -1;
  EXPECT_EQ(PatternIndexOf(player.CurrentFrameBitmap(time)), 24);
  EXPECT_EQ(time, 24 * FrameDuration);

  // Back to the start, as the window's stop button does.
  player.Seek(SeekFrame, true, 0);
  ASSERT_TRUE(WaitForPictures(output, 3));
  EXPECT_EQ(output.Last().time, 0);
  EXPECT_EQ(PatternIndex(output.Last()), 0);
  // Three pictures in all: the paused seeks present only their target pictures.
  EXPECT_EQ(player.Statistics().PicturesShown, 3);
  // Seeking while paused fires no extra play or pause events.
  EXPECT_EQ(events.Count(psPlay), 1);
  EXPECT_EQ(events.Count(psPause), 1);
}

TEST_F(PlayerTest, SeekWhilePlayingGoesOnFromTheNewPlace) {
  RecordingOutput& output = Output(320, 240);
  ASSERT_TRUE(player.Open(mp4, &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitForPictures(output, 3));
  player.Seek(SeekFrame, true, 1000000);
  ASSERT_TRUE(WaitForState(psEnd));
  // After the pictures before the seek, the key frame at 0.96 s and every
  // picture from there on, in order.
  const std::vector<int64_t> times = output.Times();
  // The first picture at 0.96 s marks where the seek took effect.
  const auto jump = std::find(times.begin(), times.end(), 24 * FrameDuration);
  ASSERT_NE(jump, times.end());
  for (auto it = jump; it != times.end(); ++it)
    EXPECT_EQ(*it, (24 + (it - jump)) * FrameDuration);
  EXPECT_EQ(times.back(), 49 * FrameDuration);
  // Nothing shown before the jump lies past the seek target.
  for (auto it = times.begin(); it != jump; ++it) EXPECT_LT(*it, 24 * FrameDuration);
  EXPECT_EQ(events.Count(psEnd), 1);
}

TEST_F(PlayerTest, StepWhilePlayingPauses) {
  RecordingOutput& output = Output(320, 240);
  ASSERT_TRUE(player.Open(mp4, &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitForPictures(output, 2));
  // Stepping a playing player pauses it instead of stepping.
  player.StepFrame();
  EXPECT_TRUE(WaitForState(psPause));
  EXPECT_TRUE(player.IsPausedOrClosed());
  EXPECT_FALSE(events.Has(psStep));
}

TEST_F(PlayerTest, StepShowsTheNextPictureAndStaysPaused) {
  RecordingOutput& output = Output(320, 240);
  ASSERT_TRUE(player.Open(mp4, &output, true)) << player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return events.Has(psPause) && output.Count() >= 1; }));
  for (int step = 1; step <= 3; ++step) {
    player.StepFrame();
    // psStep counts add up, so the step-th event means this step has arrived.
    ASSERT_TRUE(WaitForState(psStep, step));
    ASSERT_TRUE(WaitForPictures(output, step + 1));
    // Step k shows the pattern k at time k * 40,000.
    EXPECT_EQ(PatternIndex(output.Last()), step);
    EXPECT_EQ(output.Last().time, step * FrameDuration);
    EXPECT_TRUE(player.IsPausedOrClosed());
  }
}

TEST_F(PlayerTest, PauseAndResumeKeepEveryPicture) {
  RecordingOutput& output = Output(320, 240);
  ASSERT_TRUE(player.Open(mp4, &output, false)) << player.LastErrMsg();
  // Lets playback pass 0.5 s before pausing.
  ASSERT_TRUE(WaitUntil([&] { return !events.positions.empty() && events.positions.back() > 500000; }));
  player.TogglePause();
  EXPECT_TRUE(WaitForState(psPause));
  EXPECT_TRUE(player.IsPausedOrClosed());
  // Paused, the position stands: refreshes go on, positions do not.
  const size_t positions = events.positions.size();
  const int shown = output.Count();
  const int64_t refreshes = player.Statistics().Refreshes;
  ASSERT_TRUE(WaitUntil([&] { return player.Statistics().Refreshes >= refreshes + 20; }));
  EXPECT_LE(events.positions.size(), positions + 1);  // one may have been on its way
  EXPECT_EQ(output.Count(), shown);

  player.Pause();  // already paused: nothing
  EXPECT_EQ(events.Count(psPause), 1);
  player.TogglePause();
  EXPECT_TRUE(WaitForState(psResume));
  ASSERT_TRUE(WaitForState(psEnd));
  // All 50 pictures are shown after the resume, so the pause dropped none.
  EXPECT_EQ(player.Statistics().PicturesShown, 50);
  EXPECT_EQ(PatternIndex(output.Last()), 49);
}

TEST_F(PlayerTest, PicturesAreFittedToThePanelWithBlackBars) {
  // 16:9 pictures in a 4:3 panel: bars above and below.
  RecordingOutput& output = Output(400, 300);
  ASSERT_TRUE(player.Open(wide16x9, &output, true)) << player.LastErrMsg();
  ASSERT_TRUE(WaitForPictures(output, 1));
  ShownImage shown = output.Last();
  ASSERT_EQ(shown.width, 400);
  // The image always has the panel's size; bars fill what the picture does not.
  ASSERT_EQ(shown.height, 300);
  // 400 / (16 / 9) = 225, made even: 224 rows from row 38.
  EXPECT_EQ(shown.Level(200, 10), 0);
  EXPECT_EQ(shown.Level(200, 37), 0);
  EXPECT_EQ(shown.Level(200, 38 + 224), 0);
  // Byte 3 of a 32-bit pixel is alpha.
  EXPECT_EQ(shown.Pixel(200, 10)[3], 255);  // opaque black
  EXPECT_EQ(PatternIndexIn(shown, 0, 38, 400, 224), 0);

  // A panel too wide: bars left and right (240 rows, 426 -> 426 columns).
  player.Resize(600, 240);
  ASSERT_TRUE(WaitForPictures(output, 2));
  shown = output.Last();
  ASSERT_EQ(shown.width, 600);
  EXPECT_EQ(shown.Level(10, 120), 0);
  EXPECT_EQ(shown.Level(590, 120), 0);
  // 240 * 16 / 9 is 426.7, cut to 426 columns, leaving (600 - 426) / 2 = 87 columns each side, so
  // columns 10 and 590 fall in the bars.
  EXPECT_EQ(PatternIndexIn(shown, 87, 0, 426, 240), 0);
  EXPECT_EQ(player.ScreenWidth(), 600);

  // A negative aspect stretches over the whole surface.
  player.SetAspectRatio(-1);
  ASSERT_TRUE(WaitForPictures(output, 3));
  shown = output.Last();
  // Stretched, the pattern spans the whole 600x240 image.
  EXPECT_EQ(PatternIndexIn(shown, 0, 0, 600, 240), 0);

  // A given aspect of 1: a square in the middle.
  player.SetAspectRatio(1);
  ASSERT_TRUE(WaitForPictures(output, 4));
  shown = output.Last();
  // A 240x240 picture starts at (600 - 240) / 2 = 180, so column 170 is in the left bar.
  EXPECT_EQ(shown.Level(170, 120), 0);
  EXPECT_EQ(PatternIndexIn(shown, 180, 0, 240, 240), 0);
}

TEST_F(PlayerTest, TwentyFourBitOutputsGetBgrRows) {
  RecordingOutput& output = Output(320, 240, 24);
  ASSERT_TRUE(player.Open(mp4, &output, true)) << player.LastErrMsg();
  ASSERT_TRUE(WaitForPictures(output, 1));
  const ShownImage shown = output.Last();
  EXPECT_EQ(shown.bitsPerPixel, 24);
  // 24-bit rows may be padded beyond 320 * 3 bytes.
  EXPECT_GE(shown.stride, 320 * 3);
  EXPECT_EQ(PatternIndex(shown), 0);
}

TEST_F(PlayerTest, VideoHookChangesThePicturesShown) {
  RecordingOutput& output = Output(320, 240);
  int hooked = 0;
  int64_t firstTime = -1;
  player.SetVideoHook(true);
  player.OnVideoHook = [&](TFFPlayer&, TBitmap& bitmap, int64_t pts, bool& update) {
    // Records the time of the first picture the hook sees.
    if (hooked++ == 0) firstTime = pts;
    for (int y = 0; y < bitmap.Height() / 2; ++y)  // the top half turns red
      for (int x = 0; x < bitmap.Width(); ++x) {
        uint8_t* pixel = bitmap.Scanline(y) + x * 3;
        // The hook writes 3 bytes per pixel in B, G, R order, so red is byte 2.
        pixel[0] = 0, pixel[1] = 0, pixel[2] = 255;
      }
    EXPECT_TRUE(update);
  };
  ASSERT_TRUE(player.Open(mp4, &output, true)) << player.LastErrMsg();
  ASSERT_TRUE(WaitForPictures(output, 1));
  const ShownImage shown = output.Last();
  const uint8_t* top = shown.Pixel(160, 40);
  // The output is 32-bit BGRA, and the margins allow for conversion rounding.
  EXPECT_LT(top[0], 40);
  EXPECT_GT(top[2], 200);
  // Only the top half was painted, so the pattern strip at the bottom still reads 0.
  EXPECT_EQ(PatternIndex(shown), 0);  // the bottom half is untouched
  // The player is stopped before the hook's counters are read.
  player.Stop(true);
  EXPECT_GE(hooked, 1);
  EXPECT_EQ(firstTime, 0);
}

TEST_F(PlayerTest, AudioOnlyFilesShowTheWaveform) {
  RecordingOutput& output = Output(320, 200);
  ASSERT_TRUE(player.Open(mp3, &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return output.Count() >= 5; }));
  const ShownImage shown = output.Last();
  // Waveform images carry time -1 rather than a picture time.
  EXPECT_EQ(shown.time, -1);
  int white = 0, black = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) (shown.Level(x, y) == 255 ? white : black) += 1;
  EXPECT_GT(white, shown.width);          // a trace per channel and the separator
  EXPECT_GT(black, white);
  // Row 100, the middle of 200 rows, is the all-white line between the two channel bands.
  for (int x = 0; x < shown.width; ++x) EXPECT_EQ(shown.Level(x, 100), 255);  // band separator
  ASSERT_TRUE(WaitForState(psEnd));
  EXPECT_GT(events.positions.back(), 1800000);
  int64_t time = 0;
  // With no video there is no picture to copy: the snapshot is empty and the time is -1.
  EXPECT_TRUE(player.CurrentFrameBitmap(time).Empty());
  EXPECT_EQ(time, -1);
}

TEST_F(PlayerTest, StillPicturesOpenWithoutDuration) {
  RecordingOutput& output = Output(320, 240);
  int64_t duration = -2;
  player.OnFileOpen = [&](TFFPlayer&, int64_t d, int, int, int&, int&) { duration = d; };
  ASSERT_TRUE(player.Open(png, &output, true)) << player.LastErrMsg();
  // A still image reports a duration of 0.
  EXPECT_EQ(duration, 0);
  ASSERT_TRUE(WaitUntil([&] { return output.Count() >= 1 && events.Has(psPause); }));
  EXPECT_EQ(PatternIndex(output.Last()), 0);
}

TEST_F(PlayerTest, DisablingAStreamPlaysTheOther) {
  RecordingOutput& output = Output(320, 240);
  player.SetDisableAudio(true);
  ASSERT_TRUE(player.Open(mp4, &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitForState(psEnd));
  EXPECT_EQ(player.Statistics().PicturesShown, 50);
  // The second open shows no pictures, so these statistics belong to the current file.
  EXPECT_EQ(player.Statistics().SyncSamples, 0);  // no audio clock to follow

  player.SetDisableAudio(false);
  player.SetDisableVideo(true);
  ASSERT_TRUE(player.Open(mp4, &output, false)) << player.LastErrMsg();
  // The second psEnd in the test's log is this file's end.
  ASSERT_TRUE(WaitForState(psEnd, 2));
  EXPECT_EQ(player.Statistics().PicturesShown, 0);
  EXPECT_EQ(output.Last().time, -1);  // the waveform
}

TEST_F(PlayerTest, OpeningAgainStopsTheFirstFile) {
  RecordingOutput& output = Output(320, 240);
  ASSERT_TRUE(player.Open(mp4, &output, false)) << player.LastErrMsg();
  ASSERT_TRUE(WaitForPictures(output, 3));
  // The second Open below follows at once, without waiting for the psStop.
  player.Stop(false);  // closes in the background
  ASSERT_TRUE(player.Open(wide16x9, &output, true)) << player.LastErrMsg();
  // Time 0 can only come from the new file, since the first file had already shown later pictures.
  ASSERT_TRUE(WaitUntil([&] { return output.Last().time == 0 && events.Count(psPause) >= 1; }));
  EXPECT_GE(events.Count(psStop), 1);
  EXPECT_EQ(player.FileName(), wide16x9);
}

TEST_F(PlayerTest, EventsCanBeFiredOnThePlayersOwnThreads) {
  std::mutex gate;
  std::condition_variable arrived;
  std::vector<TPlayState> states;  // guarded by gate
  player.OnState = [&](TFFPlayer&, TPlayState state) {
    EXPECT_FALSE(IsMainThread());
    {
      std::lock_guard lock(gate);
      states.push_back(state);
    }
    arrived.notify_all();
  };
  // Positions are switched off so the EventLog's lists are not touched from the player's threads.
  player.OnPosition = nullptr;
  // Events now fire on the player's own threads, so the condition variable is what waits for them.
  player.SetTriggerEventInMainThread(false);
  RecordingOutput& output = Output(320, 240);
  ASSERT_TRUE(player.Open(mp4, &output, true)) << player.LastErrMsg();
  // Nobody serves the main thread here: the events still arrive.
  std::unique_lock lock(gate);
  // Waits for the play and pause events of the paused open.
  ASSERT_TRUE(arrived.wait_for(lock, test::Patience, [&] { return states.size() >= 2; }));
  EXPECT_EQ(states[0], psPlay);
  EXPECT_EQ(states[1], psPause);
}

}  // namespace
}  // namespace vidora
