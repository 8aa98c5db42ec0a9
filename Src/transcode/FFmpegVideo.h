// The video path of a conversion (the TTranscode members defined in
// FFmpegVideo.cpp: scaler, filter graph, WriteVideoFrame, encoding, video
// statistics) and its frame-rate synchronisation rule.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace vidora {

struct TInputStream;

// The pixel aspect of an input stream's pictures: the container's, else the
// codec's, else square.
AVRational PictureAspect(const TInputStream& ist);

struct TVideoSync {
  int Count;         // how many times the frame is written (0 = dropped)
  int64_t SyncOpts;  // the sync counter before the frames are written
};

// The video sync rule.  ipts: the frame's position in encoder ticks;
// syncOpts: frames sent so far; method: 0 passthrough (counter follows the
// frame), 1 constant rate (drop and repeat), 2 variable rate, -1 automatic
// (variable when the output format has a variable frame rate, else constant);
// duration: how long the picture lasts, in encoder ticks (0: unknown).
TVideoSync DecideVideoSync(double ipts, int64_t syncOpts, int method, bool variableFrameRate,
                           double duration = 1.0);

}  // namespace vidora
