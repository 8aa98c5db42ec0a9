/*
 * Implements the timing and geometry rules. TPtsGuesser keeps the last timestamps and fault counts
 * across calls until Reset. NextPictureTarget advances the TFrameTiming it is given. The other
 * functions depend only on their arguments.
 */
#include "PlayerSync.h"

#include <algorithm>
#include <cmath>

namespace vidora {

int64_t TPtsGuesser::Guess(int64_t carriedPts, int64_t dts) {
  if (dts != NoTimestamp) {
    // Faults are counted in every mode, so PtsFaults and DtsFaults stay current whichever mode is
    // set.
    dtsFaults_ += dts <= lastDts_;
    lastDts_ = dts;
  }
  if (carriedPts != NoTimestamp) {
    ptsFaults_ += carriedPts <= lastPts_;
    lastPts_ = carriedPts;
  }
  switch (mode_) {
    case rmPts:
      return carriedPts;
    case rmDts:
      return dts;
    case rmAuto:
      break;
  }
  // Ties go to the presentation time. Example: 0 dts faults and 3 pts faults pick dts, provided
  // dts has a value.
  if (dtsFaults_ < ptsFaults_ && dts != NoTimestamp) return dts;
  return carriedPts != NoTimestamp ? carriedPts : dts;
}

void TPtsGuesser::Reset() {
  lastPts_ = lastDts_ = NoTimestamp;
  ptsFaults_ = dtsFaults_ = 0;
}

double NextPictureTarget(TFrameTiming& timing, double pts, double videoClock, double masterClock) {
  double delay = pts - timing.lastPts;  // NaN for the first picture
  // The negated test also catches a NaN delay. For the first picture, lastPts is NaN, so the delay
  // falls back to lastDelay (initially 0.04).
  if (!(delay > 0 && delay < 10.0)) delay = timing.lastDelay;
  timing.lastDelay = delay;
  timing.lastPts = pts;
  if (!std::isnan(masterClock) && !std::isnan(videoClock)) {
    const double diff = videoClock - masterClock;
    // Example: a 0.04 s delay gives 0.02; a 0.5 s delay gives 0.1.
    const double threshold = std::clamp(delay / 2, 0.01, 0.1);
    if (std::fabs(diff) < 10.0) {
      // Example with delay 0.04: diff -0.05 gives max(0, -0.01) = 0; diff 0.03 gives 0.07; diff
      // 0.2 is capped at 0.08.
      if (diff <= -threshold)
        delay = std::max(0.0, delay + diff);
      else if (diff >= threshold)
        delay += std::min(diff, delay);
    }
  }
  timing.frameTimer += delay;
  return timing.frameTimer;
}

double DisplayAspect(float aspectRatio, int width, int height, int sarNum, int sarDen) {
  if (aspectRatio > 0) return aspectRatio;
  if (aspectRatio < 0) return -1;
  if (width <= 0 || height <= 0) return 0;
  double sar = (sarNum > 0 && sarDen > 0) ? double(sarNum) / sarDen : 1.0;
  return width * sar / height;
}

TRect FitPicture(int surfaceWidth, int surfaceHeight, double aspect) {
  if (surfaceWidth <= 0 || surfaceHeight <= 0) return TRect{};
  if (!(aspect > 0)) return TRect{0, 0, surfaceWidth, surfaceHeight};
  // Clearing the low bit rounds down to even, with a floor of 1: 641.4 becomes 640, and 1 becomes
  // 0 and then 1.
  auto even = [](double v) { return std::max(1, int(std::lrint(v)) & ~1); };
  int height = surfaceHeight;
  int width = even(height * aspect);
  if (width > surfaceWidth) {
    width = surfaceWidth;
    // min keeps the rounded height within the surface.
    height = std::min(surfaceHeight, even(width / aspect));
  }
  // With an odd leftover, integer halving puts the extra pixel on the right or bottom.
  return TRect{(surfaceWidth - width) / 2, (surfaceHeight - height) / 2, width, height};
}

int64_t PositionOf(double clock, int64_t startTime, int64_t duration) {
  // Example: clock 12.5 s with start time 500000 gives 12000000 µs.
  int64_t position = std::llround(clock * 1000000.0) - startTime;
  if (duration >= 0) position = std::min(position, duration);
  return position;
}

int FramesStillBuffered(int bufferFrames, double elapsed, int rate) {
  if (bufferFrames <= 0) return 0;
  // In floating point: a time long past would overflow an int of frames.
  const double played = std::max(elapsed, 0.0) * double(std::max(rate, 0));
  // The negated test also sends a NaN product to 0.
  if (!(played < double(bufferFrames))) return 0;
  // Example: 1024 frames, 0.01 s elapsed at 48000 Hz gives 480 played and 544 left.
  return bufferFrames - int(played);
}

int WaveformStart(const int16_t* ring, int ringSamples, int writeIndex, int channels,
                  int framesBack) {
  auto wrap = [ringSamples](int64_t index) {
    // The double modulo maps negative indices into the ring: -3 in a 100-sample ring becomes 97.
    return int(((index % ringSamples) + ringSamples) % ringSamples);
  };
  const int start = wrap(int64_t(writeIndex) - int64_t(framesBack) * channels);
  int best = start;
  int bestSwing = 0;
  // Stepping back a whole frame at a time keeps the channel offset of start.
  for (int i = 0; i < 1000; i += channels) {
    const int at = wrap(int64_t(start) - i);
    const int before = ring[at];
    const int after = ring[wrap(int64_t(at) + channels)];
    if (before >= 0 && after < 0) {
      // Compares the sample four frames before the crossing with the one five frames after, so a
      // steeper fall scores higher.
      const int swing = ring[wrap(int64_t(at) - 4 * channels)] - ring[wrap(int64_t(at) + 5 * channels)];
      // The strict comparison keeps the crossing nearest start among equal swings. Without any
      // positive swing, start itself is returned.
      if (swing > bestSwing) {
        bestSwing = swing;
        best = at;
      }
    }
  }
  return best;
}

}  // namespace vidora
