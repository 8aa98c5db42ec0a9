// What a converted file gives its user, checked with the media library:
// the streams it holds, how long it plays, the picture's size and the shape
// it is shown in, how loud it is against its source, and the picture inside
// black bars.  Each fault is described as the user would find it ("mean
// volume -91.0 dB, source -21.0 dB"), so a failing test says what the user
// got.  Test code only (links FFmpeg directly).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "MediaProbe.h"

namespace vidora::test {

struct OutputExpectation {
  bool video = true;   // a video stream, or none at all when false
  bool audio = true;   // an audio stream, or none at all when false
  double seconds = 0;  // how long it plays (the container and each stream)
  double secondsTolerance = 0.1;
  int width = 0;  // the coded picture; 0: not checked
  int height = 0;
  double displayAspect = 0;                  // width:height as shown; 0: not checked
  std::optional<double> sourceMeanVolumeDb;  // the mean volume within 1 dB of it
  std::string container;                     // a name the demuxer gives ("mp3", "mp4"...); empty: not checked
};

// The faults of the file against the expectation; empty when it holds.
std::vector<std::string> OutputFaults(const std::string& path, const OutputExpectation& expected);

// Every file below `folder`, hidden ones too, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder);

// The part of a picture inside black bars: the rows and columns whose
// brightest pixel is not black, from the outside in.
struct PictureContent {
  int left = 0;
  int top = 0;
  int right = 0;   // one past the last column of the picture
  int bottom = 0;  // one past the last row
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};
PictureContent ContentInsideBars(const GreyPicture& picture);

// The picture shown at `seconds` (the last one starting at or before it);
// null for an empty list.
const GreyPicture* PictureAt(const std::vector<GreyPicture>& pictures, double seconds);

// "%.<decimals>f" of the value.
std::string Fixed(double value, int decimals = 1);

}  // namespace vidora::test
