#include "Deinterlacer.h"

#include <cstdio>

#include "FFApi.h"

namespace vidora {

namespace {

// Every picture is deinterlaced, flagged interlaced or not (the user asked
// for it), one output picture per input picture.
constexpr const char* kYadifArgs = "mode=send_frame:parity=auto:deint=all";

}  // namespace

TDeinterlacer::TDeinterlacer() = default;
TDeinterlacer::~TDeinterlacer() = default;

void TDeinterlacer::Reset() {
  graph_.reset();
  source_ = nullptr;
  sink_ = nullptr;
  width_ = 0;
  height_ = 0;
  format_ = AV_PIX_FMT_NONE;
}

bool TDeinterlacer::Build(const AVFrame& picture) {
  Reset();
  if (!input_) input_.reset(ff::av_frame_alloc());
  if (!spare_) spare_.reset(ff::av_frame_alloc());
  std::string graphError;  // Run's caller gets false alone, as for any graph failure
  graph_ = NewFilterGraph(graphError);
  if (!graph_ || !input_ || !spare_) return false;

  AVRational aspect = picture.sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  char args[192];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d",
                picture.width, picture.height, picture.format, AV_TIME_BASE, aspect.num,
                aspect.den);
  AVFilterContext* yadif = nullptr;
  bool ok = ff::avfilter_graph_create_filter(&source_, ff::avfilter_get_by_name("buffer"), "src",
                                             args, nullptr, graph_.get()) >= 0 &&
            ff::avfilter_graph_create_filter(&yadif, ff::avfilter_get_by_name("yadif"),
                                             "deinterlace", kYadifArgs, nullptr, graph_.get()) >= 0;
  // The sink takes only the picture's own format: the graph converts around
  // yadif for formats it cannot filter itself (packed RGB, for instance).
  if (ok) {
    sink_ = ff::avfilter_graph_alloc_filter(graph_.get(), ff::avfilter_get_by_name("buffersink"),
                                            "out");
    const AVPixelFormat formats[] = {AVPixelFormat(picture.format)};
    ok = sink_ &&
         ff::av_opt_set_bin(sink_, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                            sizeof formats, AV_OPT_SEARCH_CHILDREN) >= 0 &&
         ff::avfilter_init_str(sink_, nullptr) >= 0;
  }
  ok = ok && ff::avfilter_link(source_, 0, yadif, 0) >= 0 &&
       ff::avfilter_link(yadif, 0, sink_, 0) >= 0 &&
       ff::avfilter_graph_config(graph_.get(), nullptr) >= 0;
  if (!ok) {
    Reset();
    return false;
  }
  width_ = picture.width;
  height_ = picture.height;
  format_ = AVPixelFormat(picture.format);
  return true;
}

bool TDeinterlacer::Push(AVFrame& picture) {
  return ff::av_buffersrc_add_frame_flags(source_, &picture, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

bool TDeinterlacer::TakeLast(AVFrame& output) {
  bool taken = false;
  while (ff::av_buffersink_get_frame(sink_, spare_.get()) >= 0) {
    ff::av_frame_unref(&output);
    ff::av_frame_move_ref(&output, spare_.get());
    taken = true;
  }
  return taken;
}

bool TDeinterlacer::Run(const AVFrame& picture, AVFrame& output) {
  ff::av_frame_unref(&output);
  const bool sameGeometry =
      graph_ && picture.width == width_ && picture.height == height_ && picture.format == format_;
  if (!sameGeometry && !Build(picture)) return false;
  if (ff::av_frame_ref(input_.get(), &picture) < 0) return false;

  // First push: out comes the previous picture (nothing on a new graph).
  bool ok = Push(*input_);
  if (ok) {
    TakeLast(output);
    ff::av_frame_unref(&output);
  }
  // Second push: out comes this picture.
  ok = ok && Push(*input_) && TakeLast(output) && ff::av_frame_make_writable(&output) >= 0;
  ff::av_frame_unref(input_.get());
  if (!ok) {
    ff::av_frame_unref(&output);
    Reset();  // the graph's state is unknown now
    return false;
  }
  // yadif times its output in its own (halved) time base.
  output.pts = picture.pts;
  output.pkt_dts = picture.pkt_dts;
  output.best_effort_timestamp = picture.best_effort_timestamp;
  output.interlaced_frame = 0;
  return true;
}

}  // namespace vidora
