// Picture-by-picture deinterlacing of decoded video.
//
// TDeinterlacer runs each picture through a small filter graph (buffer source,
// yadif, buffer sink) and hands back the deinterlaced picture of the same
// size and pixel format at once, so the caller can treat deinterlacing as a
// step on one picture.  yadif holds one picture back (it wants the next one
// for its temporal check); to get every picture out in step, each picture is
// pushed twice: the first push returns the previous picture again (dropped),
// the second returns this one, interpolated with the previous picture and
// itself.  The graph is rebuilt when the size or pixel format changes.
//
// One deinterlacer is used by one thread at a time (the conversion thread).
// Needs libavutil bound; libavfilter is loaded with the first graph
// (NewFilterGraph, FFOwners.h).
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
struct AVFilterContext;
struct AVFrame;
}

#include "FFOwners.h"

namespace vidora {

class TDeinterlacer {
 public:
  TDeinterlacer();
  ~TDeinterlacer();
  TDeinterlacer(const TDeinterlacer&) = delete;
  TDeinterlacer& operator=(const TDeinterlacer&) = delete;

  // Deinterlaces `picture` into `output`, which receives a writable picture
  // of the same size and format with the timing of `picture` (its former
  // contents are dropped).  False when the graph cannot be built or runs dry;
  // `output` is then empty.
  bool Run(const AVFrame& picture, AVFrame& output);

  // Frees the graph; the next Run builds a new one.
  void Reset();

 private:
  bool Build(const AVFrame& picture);
  bool Push(AVFrame& picture);
  // Moves the last picture the sink has into output; false when none.
  bool TakeLast(AVFrame& output);

  TFilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;    // owned by graph_
  int width_ = 0;
  int height_ = 0;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  TFramePtr input_;  // a reference to the picture being pushed
  TFramePtr spare_;  // receives pictures from the sink
};

}  // namespace vidora
