/*
 * Applies a parsed script to decoded pictures with a libavfilter graph. The graph runs from a
 * buffer source through an optional crop, then either the libass subtitles filter or an overlay
 * fed by a second buffer source with VobSub canvases, and ends in a buffersink held to the input's
 * pixel format. LoadScriptSource prepares the TScriptSource, which the filter keeps only by
 * reference, so that source must outlive the filter. The constructor wires and configures the
 * graph once. Each Filter call then pushes one picture (and, for VobSub, its canvas) in and pulls
 * one out, and Canvas reuses the canvas while pictures stay within one subtitle event.
 */
#include "ScriptPictureFilter.h"

#include <stdexcept>

#include "FFApi.h"
#include "FFUtils.h"
#include "SubtitleCharset.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace vidora {

namespace {

// The buffer sources use this time base because Filter sets pts to the microsecond time of the
// real input.
constexpr AVRational Microseconds{1, AV_TIME_BASE};

// The name the subtitles filter opens: a relative path must not be taken for
// a protocol ("http:x.srt"), so it is read through "file:".
std::string SubtitleUrl(const std::string& path) {
  // Absolute paths pass as they are; any other path gets the prefix, so "sub:x.srt" becomes
  // "file:sub:x.srt" and is opened as a file.
  return !path.empty() && path[0] == '/' ? path : "file:" + path;
}

void Check(int rc, const std::string& step) {
  if (rc < 0) throw std::runtime_error(ErrorText(step, rc));
}

AVFilterContext* NewFilter(AVFilterGraph* graph, const char* filter, const char* name) {
  const AVFilter* definition = ff::avfilter_get_by_name(filter);
  if (!definition)
    throw std::runtime_error(std::string("the media library has no \"") + filter + "\" filter");
  AVFilterContext* context = ff::avfilter_graph_alloc_filter(graph, definition, name);
  if (!context) throw std::runtime_error(std::string("cannot create the \"") + filter + "\" filter");
  return context;
}

// AV_OPT_SEARCH_CHILDREN lets the key reach the filter's own private options, such as crop's w and
// h, and not only the generic context options.
void SetOption(AVFilterContext* filter, const char* key, const std::string& value) {
  Check(ff::av_opt_set(filter, key, value.c_str(), AV_OPT_SEARCH_CHILDREN),
        std::string(filter->filter->name) + " " + key);
}

void SetOptionInt(AVFilterContext* filter, const char* key, int64_t value) {
  Check(ff::av_opt_set_int(filter, key, value, AV_OPT_SEARCH_CHILDREN),
        std::string(filter->filter->name) + " " + key);
}

AVFilterContext* VideoSource(AVFilterGraph* graph, const char* name, int width, int height,
                             int format, AVRational sampleAspect) {
  AVFilterContext* source = NewFilter(graph, "buffer", name);
  SetOptionInt(source, "width", width);
  SetOptionInt(source, "height", height);
  SetOptionInt(source, "pix_fmt", format);
  Check(ff::av_opt_set_q(source, "time_base", Microseconds, AV_OPT_SEARCH_CHILDREN), "buffer");
  // A zero numerator means the sample aspect is unknown, and 1:1 is passed instead.
  Check(ff::av_opt_set_q(source, "pixel_aspect", sampleAspect.num ? sampleAspect : AVRational{1, 1},
                         AV_OPT_SEARCH_CHILDREN),
        "buffer");
  Check(ff::avfilter_init_str(source, nullptr), "buffer");
  return source;
}

// The overlay's working format nearest the picture's, so that the parts
// without subtitle pass unchanged.
const char* OverlayFormat(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = ff::av_pix_fmt_desc_get(format);
  if (!descriptor) return "auto";
  if (descriptor->flags & AV_PIX_FMT_FLAG_RGB) return "rgb";
  // 4:2:0 and 4:2:2 both halve the width, and the height shift tells them apart; other
  // subsamplings get "auto".
  if (descriptor->log2_chroma_w == 1) return descriptor->log2_chroma_h == 1 ? "yuv420" : "yuv422";
  if (descriptor->log2_chroma_w == 0 && descriptor->log2_chroma_h == 0) return "yuv444";
  return "auto";
}

void Link(AVFilterContext* from, AVFilterContext* to, unsigned pad = 0) {
  Check(ff::avfilter_link(from, 0, to, pad), "avfilter_link");
}

}  // namespace

bool LoadScriptSource(const std::string& scriptFile, TScriptSource& source, std::string& errorText) {
  // The reset comes first, so a failed load keeps no fields from an earlier script.
  source = TScriptSource{};
  source.ScriptFile = scriptFile;
  if (!ReadScriptFile(scriptFile, source.Request, errorText)) return false;
  const TScriptRequest& request = source.Request;
  if (!CheckScriptSubtitle(request, errorText)) return false;
  if (request.Subtitle == TScriptSubtitle::Text) source.Charset = SubtitleCharsetOfFile(request.SubtitlePath);
  if (request.Subtitle == TScriptSubtitle::VobSub) {
    auto track = std::make_shared<TVobSubTrack>();
    // CheckScriptSubtitle has already found the index, so this lookup names an existing file.
    if (!track->Load(VobSubIndexFile(request.SubtitlePath), errorText)) return false;
    source.VobSub = std::move(track);
  }
  return true;
}

bool IsCroppedFormat(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = ff::av_pix_fmt_desc_get(format);
  // Only 8-bit YUV 4:2:0 with at least three components qualifies; RGB, palette, grey, 10-bit and
  // 4:2:2 pictures are not cropped.
  return descriptor && !(descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
         descriptor->nb_components >= 3 && descriptor->log2_chroma_w == 1 &&
         descriptor->log2_chroma_h == 1 && descriptor->comp[0].depth == 8;
}

int ScriptPictureWidth(const TScriptRequest& request, int width, AVPixelFormat format) {
  if (!request.CropToMultipleOf4 || !IsCroppedFormat(format) || width < 4) return width;
  // Rounds down to a multiple of 4: 1366 gives 1364, 1920 stays. Widths under 4 are left alone, so
  // the result is never zero.
  return width - width % 4;
}

bool ScriptFiltersPictures(const TScriptRequest& request) {
  return request.Subtitle != TScriptSubtitle::None || request.CropToMultipleOf4;
}


TScriptPictureFilter::TScriptPictureFilter(const TScriptSource& source, int width, int height,
                                           AVPixelFormat format, AVRational sampleAspect)
    : source_(source), width_(width), height_(height), format_(format) {
  std::string graphError;
  graph_ = NewFilterGraph(graphError);
  if (!graph_) throw std::runtime_error(graphError);
  result_.reset(ff::av_frame_alloc());
  if (!result_) throw std::runtime_error("out of memory for the script filters");
  // One thread: the filters run on the conversion thread beside the codecs'.
  graph_->nb_threads = 1;
  input_ = VideoSource(graph_.get(), "script_in", width, height, format, sampleAspect);
  AVFilterContext* last = input_;
  const int deliveredWidth = ScriptPictureWidth(source.Request, width, format);
  // The crop filter is added only when the width changes, so a 1920-wide picture goes straight on.
  if (deliveredWidth != width) {
    AVFilterContext* crop = NewFilter(graph_.get(), "crop", "script_crop");
    SetOption(crop, "x", "0");
    SetOption(crop, "y", "0");
    SetOption(crop, "w", std::to_string(deliveredWidth));
    SetOption(crop, "h", std::to_string(height));
    Check(ff::avfilter_init_str(crop, nullptr), "crop");
    Link(last, crop);
    last = crop;
  }
  if (source.Request.Subtitle == TScriptSubtitle::Text) last = AddSubtitles(last);
  // Without loaded VobSub pictures no overlay is built, and canvasInput_ stays null, so Filter
  // feeds no canvas.
  if (source.Request.Subtitle == TScriptSubtitle::VobSub && source.VobSub)
    last = AddVobSubOverlay(last, deliveredWidth, height);

  // The script hands on pictures in the format they came in.
  output_ = NewFilter(graph_.get(), "buffersink", "script_out");
  // Limiting the sink to the input's format makes the graph convert back after the subtitle or
  // overlay filters, so callers get pictures in the format they sent.
  const AVPixelFormat formats[] = {format};
  Check(ff::av_opt_set_bin(output_, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                           sizeof formats, AV_OPT_SEARCH_CHILDREN),
        "buffersink");
  Check(ff::avfilter_init_str(output_, nullptr), "buffersink");
  Link(last, output_);
  // The subtitles filter can also fail while the graph is configured, so that error is labelled
  // with the subtitle path.
  Check(ff::avfilter_graph_config(graph_.get(), nullptr), source.Request.SubtitlePath);
}

TScriptPictureFilter::~TScriptPictureFilter() = default;

AVFilterContext* TScriptPictureFilter::AddSubtitles(AVFilterContext* last) {
  AVFilterContext* subtitles = NewFilter(graph_.get(), "subtitles", "script_subtitles");
  SetOption(subtitles, "filename", SubtitleUrl(source_.Request.SubtitlePath));
  if (!source_.Charset.empty()) SetOption(subtitles, "charenc", source_.Charset);
  int rc = ff::avfilter_init_str(subtitles, nullptr);
  if (rc < 0)
    throw std::runtime_error(ErrorText(source_.Request.SubtitlePath + ": cannot read the subtitle", rc));
  Link(last, subtitles);
  return subtitles;
}

AVFilterContext* TScriptPictureFilter::AddVobSubOverlay(AVFilterContext* last, int width, int height) {
  canvasWidth_ = width;
  canvasHeight_ = height;
  // The canvas is RGB32 at the delivered, possibly cropped, size, so it lines up with the main
  // picture without scaling.
  canvasInput_ = VideoSource(graph_.get(), "script_vobsub", width, height, AV_PIX_FMT_RGB32, {1, 1});
  AVFilterContext* overlay = NewFilter(graph_.get(), "overlay", "script_overlay");
  SetOption(overlay, "format", OverlayFormat(AVPixelFormat(format_)));
  Check(ff::avfilter_init_str(overlay, nullptr), "overlay");
  // Pad 0 is the main picture and pad 1 is drawn over it; swapped, the video would cover the
  // subtitle.
  Link(last, overlay, 0);
  Link(canvasInput_, overlay, 1);
  return overlay;
}

const AVFrame* TScriptPictureFilter::Canvas(int event) {
  // Canvases are cached by event number, with -1 for the empty one. The starting -2 matches no
  // event, so the first call always draws.
  if (event == canvasEvent_ && canvas_) return canvas_.get();
  TFrame canvas(ff::av_frame_alloc());
  if (!canvas) throw std::runtime_error("out of memory for the VobSub picture");
  canvas->width = canvasWidth_;
  canvas->height = canvasHeight_;
  canvas->format = AV_PIX_FMT_RGB32;
  Check(ff::av_frame_get_buffer(canvas.get(), 0), "VobSub picture");
  // A zero word is fully transparent black in RGB32, so where no subtitle pixel lands the overlay
  // leaves the video unchanged.
  for (int y = 0; y < canvasHeight_; ++y)
    std::fill_n(reinterpret_cast<uint32_t*>(canvas->data[0] + size_t(y) * size_t(canvas->linesize[0])),
                canvasWidth_, 0u);
  if (event >= 0) {
    // Pictures are placed on the subtitle's own canvas; scale them onto the
    // video's (nearest neighbour: subtitle pictures have few colours).
    const TVobSubTrack& track = *source_.VobSub;
    // sx and sy map a video pixel back to the subtitle canvas. With a 720x576 track on 1920x1080
    // video, sx is 0.375, so video column 1000 reads track column 375 before the picture's X is
    // subtracted.
    const double sx = double(track.CanvasWidth()) / canvasWidth_;
    const double sy = double(track.CanvasHeight()) / canvasHeight_;
    for (const TSubPicture& picture : track.Events()[size_t(event)].Pictures)
      for (int y = 0; y < canvasHeight_; ++y) {
        const int py = int(y * sy) - picture.Y;
        if (py < 0 || py >= picture.Height) continue;
        auto* row = reinterpret_cast<uint32_t*>(canvas->data[0] + size_t(y) * size_t(canvas->linesize[0]));
        for (int x = 0; x < canvasWidth_; ++x) {
          const int px = int(x * sx) - picture.X;
          if (px >= 0 && px < picture.Width)
            row[x] = picture.Pixels[size_t(py) * size_t(picture.Width) + size_t(px)];
        }
      }
  }
  // Filter sends the buffer source its own clone of the canvas, so replacing the cached frame here
  // does not take the buffer from frames already queued.
  canvas_ = std::move(canvas);
  canvasEvent_ = event;
  return canvas_.get();
}

AVFrame* TScriptPictureFilter::Filter(const AVFrame* picture, int64_t time) {
  TFrame in(ff::av_frame_clone(picture));
  if (!in) throw std::runtime_error("out of memory for the script filters");
  // The overlay pairs its two inputs by timestamp, so the picture and its canvas get the same pts.
  in->pts = time;
  if (canvasInput_) {
    // The overlay pairs pictures by time: each picture gets the subtitle
    // canvas of its own time, so the filter answers every picture at once.
    TFrame canvas(ff::av_frame_clone(Canvas(source_.VobSub->EventAt(time))));
    if (!canvas) throw std::runtime_error("out of memory for the VobSub picture");
    canvas->pts = time;
    Check(ff::av_buffersrc_add_frame_flags(canvasInput_, canvas.get(), 0), "VobSub overlay");
  }
  Check(ff::av_buffersrc_add_frame_flags(input_, in.get(), 0), "script filters");
  // The previous result is released here, which ends the life of the pointer returned by the last
  // call.
  ff::av_frame_unref(result_.get());
  Check(ff::av_buffersink_get_frame(output_, result_.get()), "script filters");
  // The rest of the conversion sees the decoder's timing and properties.
  Check(ff::av_frame_copy_props(result_.get(), picture), "script filters");
  return result_.get();
}

}  // namespace vidora
