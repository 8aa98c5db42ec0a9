// The player's timing and geometry rules: picture times through reordering,
// the frame timer against the master clock, fitting pictures to the surface,
// reported positions and the waveform's start.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PlayerSync.h"

namespace vidora {
namespace {

constexpr int64_t N = NoTimestamp;

TEST(PtsGuesserTest, AutomaticModeTakesTheKindWithFewerFaults) {
  struct Step {
    int64_t pts, dts, expected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"both clean: presentation time", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
      {"repeated decoding times", {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}},
      // The carried times repeat (a codec that does not reorder them): after
      // the first fault the decoding times win.
      {"faulty presentation times", {{5, 0, 5}, {5, 1, 1}, {5, 2, 2}}},
      {"no decoding times", {{0, N, 0}, {40, N, 40}}},
      {"no presentation times", {{N, 0, 0}, {N, 1, 1}}},
      {"nothing at all", {{N, N, N}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPtsGuesser guesser;
    for (const Step& step : c.steps) EXPECT_EQ(guesser.Guess(step.pts, step.dts), step.expected);
  }
}

TEST(PtsGuesserTest, FixedModesAndReset) {
  TPtsGuesser presentation(TPtsGuesser::rmPts), decoding(TPtsGuesser::rmDts);
  EXPECT_EQ(presentation.Guess(7, 3), 7);
  EXPECT_EQ(decoding.Guess(7, 3), 3);
  TPtsGuesser guesser;
  guesser.Guess(5, 0);
  guesser.Guess(5, 1);
  EXPECT_EQ(guesser.PtsFaults(), 1);
  guesser.Reset();
  EXPECT_EQ(guesser.PtsFaults(), 0);
  EXPECT_EQ(guesser.Guess(2, 9), 2);
}

TEST(FrameTimingTest, DelaysFollowThePicturesAndTheMasterClock) {
  struct Case {
    const char* name;
    double pts, videoClock, masterClock;
    double expectedDelay;
  };
  // The previous picture was at 1.00 s, 40 ms before: the threshold is 20 ms.
  const std::vector<Case> cases = {
      {"no master clock", 1.04, 1.0, NoClock, 0.04},
      {"in sync", 1.04, 1.0, 1.0, 0.04},
      {"just inside the threshold", 1.04, 1.0, 1.0 + 0.019, 0.04},
      {"video behind: shorter by the difference", 1.04, 1.0, 1.03, 0.01},
      {"video far behind: at once", 1.04, 1.0, 1.5, 0.0},
      {"video ahead: longer by the difference", 1.04, 1.03, 1.0, 0.07},
      {"video far ahead: twice the delay", 1.04, 1.5, 1.0, 0.08},
      {"ten seconds apart: not corrected", 1.04, 1.0, 12.0, 0.04},
      {"time going back: the previous delay", 0.5, 1.0, 1.0, 0.03},
      {"a gap of ten seconds: the previous delay", 11.0, 1.0, 1.0, 0.03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFrameTiming timing{10.0, 1.0, 0.03};
    const double target = NextPictureTarget(timing, c.pts, c.videoClock, c.masterClock);
    EXPECT_NEAR(target - 10.0, c.expectedDelay, 1e-9);
    EXPECT_EQ(timing.frameTimer, target);
    EXPECT_EQ(timing.lastPts, c.pts);
  }
}

TEST(FrameTimingTest, TheThresholdIsHalfADelayWithinLimits) {
  // 5 ms pictures: the threshold is 10 ms; 8 ms behind is inside it.
  TFrameTiming timing{0.0, 1.0, 0.005};
  EXPECT_NEAR(NextPictureTarget(timing, 1.005, 1.0, 1.008), 0.005, 1e-9);
  EXPECT_NEAR(NextPictureTarget(timing, 1.010, 1.0, 1.012), 0.005, 1e-9);  // 12 ms: at once
  // Half-second pictures: the threshold is 100 ms, not 250.
  TFrameTiming slow{0.0, 1.0, 0.5};
  EXPECT_NEAR(NextPictureTarget(slow, 1.5, 1.0, 1.1), 0.4, 1e-9);
}

TEST(FrameTimingTest, TheFirstPictureTakesTheInitialDelay) {
  TFrameTiming timing;
  EXPECT_NEAR(NextPictureTarget(timing, 3.0, NoClock, NoClock), 0.04, 1e-9);
}

TEST(DisplayGeometryTest, AspectOfThePicture) {
  EXPECT_DOUBLE_EQ(DisplayAspect(1.5f, 320, 240, 1, 1), 1.5);
  EXPECT_DOUBLE_EQ(DisplayAspect(-1.0f, 320, 240, 1, 1), -1);
  EXPECT_DOUBLE_EQ(DisplayAspect(0, 320, 240, 0, 1), 320.0 / 240);
  EXPECT_DOUBLE_EQ(DisplayAspect(0, 720, 576, 16, 15), 720.0 * 16 / 15 / 576);
  EXPECT_DOUBLE_EQ(DisplayAspect(0, 0, 0, 1, 1), 0);
}

TEST(DisplayGeometryTest, PicturesAreFittedAndCentred) {
  struct Case {
    int width, height;
    double aspect;
    TRect expected;
  };
  const std::vector<Case> cases = {
      {320, 240, 4.0 / 3, {0, 0, 320, 240}},
      {400, 300, 16.0 / 9, {0, 38, 400, 224}},   // 225 rows made even
      {600, 240, 16.0 / 9, {87, 0, 426, 240}},   // 426.7 columns made even
      {600, 240, 1.0, {180, 0, 240, 240}},
      {301, 301, 1.0, {0, 0, 300, 301}},        // the width is made even, the full height not
      {600, 240, -1, {0, 0, 600, 240}},           // stretched
      {600, 240, 0, {0, 0, 600, 240}},
      {0, 240, 1.0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " aspect " +
                 std::to_string(c.aspect));
    const TRect place = FitPicture(c.width, c.height, c.aspect);
    EXPECT_EQ(place.x, c.expected.x);
    EXPECT_EQ(place.y, c.expected.y);
    EXPECT_EQ(place.width, c.expected.width);
    EXPECT_EQ(place.height, c.expected.height);
  }
}

TEST(PositionTest, FromTheFileStartLimitedToTheDuration) {
  EXPECT_EQ(PositionOf(1.5, 0, 2000000), 1500000);
  EXPECT_EQ(PositionOf(1.5, 1000000, 2000000), 500000);
  EXPECT_EQ(PositionOf(9.0, 0, 2000000), 2000000);
  EXPECT_EQ(PositionOf(9.0, 0, -1), 9000000);  // unknown duration
  EXPECT_EQ(PositionOf(0.0000004, 0, -1), 0);
}

TEST(WaveformTest, FramesStillBufferedFallFromTheBufferToZero) {
  const struct {
    double elapsed;
    int expected;
  } cases[] = {
      {0.0, 1024},      // just handed over
      {0.01, 583},      // 441 frames played at 44.1 kHz
      {0.5, 0},         // played long ago
      {-0.01, 1024},    // a clock that went back
      {1.0e9, 0},       // no buffer handed over yet: far more frames than an int holds
      {HUGE_VAL, 0},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FramesStillBuffered(1024, c.elapsed, 44100), c.expected) << c.elapsed;
  EXPECT_EQ(FramesStillBuffered(0, 0.0, 44100), 0);
}

TEST(WaveformTest, StartsAtAFallingZeroCrossingBeforeTheSampleHeard) {
  // A mono square-ish tone of period 100: +1000 for 50 samples, -1000 for 50.
  constexpr int Size = 4096;
  std::vector<int16_t> ring(Size);
  for (int i = 0; i < Size; ++i) ring[size_t(i)] = (i % 100) < 50 ? 1000 : -1000;
  const int write = 3000;
  for (int back : {300, 310, 333, 399}) {
    const int start = WaveformStart(ring.data(), Size, write, 1, back);
    // The last sample before a falling crossing, at or before the sample heard.
    EXPECT_EQ(start % 100, 49) << back;
    EXPECT_LE(start, write - back);
    EXPECT_GT(start, write - back - 1000);
  }
  // Silence has no crossing: the start stays at the sample heard.
  std::vector<int16_t> silence(Size, 0);
  EXPECT_EQ(WaveformStart(silence.data(), Size, 100, 2, 20), 60);
  // Wrapping around the ring.
  EXPECT_EQ(WaveformStart(silence.data(), Size, 10, 1, 20), Size - 10);
}

}  // namespace
}  // namespace vidora
