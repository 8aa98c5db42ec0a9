// The player's timing and geometry rules as plain functions: which time a
// decoded picture gets, when a picture is due, how a picture fits the
// surface, which position is reported, where the audio waveform starts.
// No state beyond the arguments, no library calls: tested directly.
#pragma once

#include <cstdint>
#include <limits>

#include "MediaTime.h"

namespace vidora {

constexpr double NoClock = std::numeric_limits<double>::quiet_NaN();

// Chooses a picture's time from the presentation time carried through the
// decoder's reordering and the decoding time of its packet.
class TPtsGuesser {
 public:
  enum TMode : int { rmDts = 0, rmPts = 1, rmAuto = -1 };
  explicit TPtsGuesser(TMode mode = rmAuto) : mode_(mode) {}

  // Automatic mode counts, for either kind, how often a value was not greater
  // than the one before, and takes the decoding time when it has fewer such
  // faults and a value, else the presentation time when there is one, else
  // the decoding time.  NoTimestamp when neither has a value.
  int64_t Guess(int64_t carriedPts, int64_t dts);
  void Reset();
  int PtsFaults() const { return ptsFaults_; }
  int DtsFaults() const { return dtsFaults_; }

 private:
  TMode mode_;
  int64_t lastPts_ = NoTimestamp;
  int64_t lastDts_ = NoTimestamp;
  int ptsFaults_ = 0;
  int dtsFaults_ = 0;
};

// The frame timer of the display: wall time (seconds) at which the last
// picture was due, with the previous picture's time and delay.
struct TFrameTiming {
  double frameTimer = 0;
  double lastPts = NoClock;
  double lastDelay = 0.04;
};

// Target time of the next picture (pts seconds).  The delay is its distance
// to the previous picture (the previous delay when that is not above 0 or at
// least 10 s).  With a master clock (masterClock not NaN) the video clock is
// held to it: once they are half a delay apart (10 to 100 ms), a video clock
// behind shortens the delay by the difference (down to 0: at once), one ahead
// lengthens it by the difference, at most to twice the delay.  (A threshold
// of a whole delay would let pictures drift a whole picture from the sound.)
// Differences of 10 s or more are not corrected.  Advances timing.frameTimer
// by the delay and returns it.
double NextPictureTarget(TFrameTiming& timing, double pts, double videoClock, double masterClock);

struct TRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TRect&) const = default;
};

// Display aspect of a picture: aspectRatio when above 0, -1 (stretch) when
// below 0, else width x sample aspect / height (sample aspect 1 when absent).
double DisplayAspect(float aspectRatio, int width, int height, int sarNum, int sarDen);

// The picture's place on the surface: as high as the surface with the width
// from the aspect (made even); when that is too wide, as wide as the surface
// with the height from the aspect (made even); centred.  aspect <= 0 covers
// the whole surface.
TRect FitPicture(int surfaceWidth, int surfaceHeight, double aspect);

// Position to report for a clock (seconds): microseconds from the file's
// start time, limited to the duration when it is known (>= 0).
int64_t PositionOf(double clock, int64_t startTime, int64_t duration);

// A new position is reported when none was yet or it moved by more than this.
constexpr int64_t PositionStep = 10000;

// Sample frames of the last device buffer (bufferFrames long, handed over
// `elapsed` seconds ago) not yet played at `rate` frames per second: from
// bufferFrames just after the hand-over down to 0 once it has all played,
// also before the first buffer (a huge elapsed time) or for a clock that went
// back.
int FramesStillBuffered(int bufferFrames, double elapsed, int rate);

// Ring index of the first sample frame of the waveform.  ring holds
// ringSamples interleaved 16-bit samples of `channels` channels; writeIndex is
// where the next sample goes; framesBack says how many frames before
// writeIndex to start.  From there the start moves back, within the last 1000
// samples, to the falling zero crossing of the first channel with the largest
// swing, so that a steady tone stands still on screen.
int WaveformStart(const int16_t* ring, int ringSamples, int writeIndex, int channels,
                  int framesBack);

}  // namespace vidora
