// The video path of a conversion (the TTranscode members defined in
// FFmpegVideo.cpp: scaler, filter graph, WriteVideoFrame, encoding, video
// statistics) and its frame-rate synchronisation rule.
#pragma once

#include <cstdint>

namespace vidora {

struct TVideoSync {
  int Count;         // how many times the frame is written (0 = dropped)
  int64_t SyncOpts;  // the sync counter before the frames are written
};

// The video sync rule.  ipts: the frame's position in encoder ticks;
// syncOpts: frames sent so far; method: 0 passthrough (counter follows the
// frame), 1 constant rate (drop and repeat), 2 variable rate, -1 automatic
// (variable when the output format has a variable frame rate, else constant).
TVideoSync DecideVideoSync(double ipts, int64_t syncOpts, int method, bool variableFrameRate);

}  // namespace vidora
