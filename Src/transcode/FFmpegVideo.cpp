/*
 * The video path of a conversion. A decoded picture enters ServeVideo, and GeometryChanged first
 * rebuilds the scaler or filter graph if the picture's size or format differs from the last one.
 * The picture then goes through the filter graph and PullFiltered, or straight on, possibly
 * through the scaler, to WriteVideoFrame. There DecideVideoSync chooses how many output frames the
 * picture fills, and each one is encoded by EncodePictureSlot through the output hook into
 * EncodeVideo, which writes every packet the encoder returns. ost.SyncOpts and ost.FrameNumber
 * advance once per encoded frame, and the last picture is kept so RepeatLastPicture can extend the
 * video.
 */
#include "FFmpegVideo.h"

#include <algorithm>
#include <cmath>

#include "FFApi.h"
#include "FFLog.h"
#include "FFUtils.h"
#include "FFmpegTranscode.h"

namespace vidora {

namespace {

// Every library call here returns a negative code on failure; `step` names the call in the
// exception's text.
void Check(int rc, const char* step) {
  if (rc < 0) throw FFmpegException(ErrorText(step, rc));
}

// Empty args pass null, so the filter keeps its defaults; `name` is the instance name inside the
// graph.
AVFilterContext* CreateFilter(AVFilterGraph* graph, const char* filter, const char* name,
                              const std::string& args) {
  AVFilterContext* context = nullptr;
  Check(ff::avfilter_graph_create_filter(&context, ff::avfilter_get_by_name(filter), name,
                                         args.empty() ? nullptr : args.c_str(), nullptr, graph),
        filter);
  return context;
}

// A one-element in/out list on pad 0 of `filter`; the name is copied with av_strdup so the list
// owns it.
TFilterInOutPtr InOut(const char* name, AVFilterContext* filter) {
  TFilterInOutPtr inout(ff::avfilter_inout_alloc());
  if (!inout) throw FFmpegException("avfilter_inout_alloc failed");
  inout->name = ff::av_strdup(name);
  inout->filter_ctx = filter;
  inout->pad_idx = 0;
  inout->next = nullptr;
  return inout;
}

}  // namespace

// The stream's pixel aspect comes first, then the decoder's; a zero or negative part means
// unknown, and unknown gives square pixels.
AVRational PictureAspect(const TInputStream& ist) {
  AVRational sar = ist.Stream->sample_aspect_ratio;
  if (sar.num > 0 && sar.den > 0) return sar;
  sar = ist.Decoder()->sample_aspect_ratio;
  return sar.num > 0 && sar.den > 0 ? sar : AVRational{1, 1};
}

// ipts and syncOpts are in encoder ticks from the output start; the result is the frame count and
// the tick the first frame goes at. Method 0 passes every picture through once at its own rounded
// time.
TVideoSync DecideVideoSync(double ipts, int64_t syncOpts, int method, bool variableFrameRate,
                           double duration) {
  if (method == 0) return {1, std::llround(ipts)};
  double vdelta = ipts - double(syncOpts);
  // A picture that ends more than a tenth of a tick before the next output
  // frame is dropped: with a frame's duration (or more) that is the usual
  // 1.1 ticks; a shorter picture (an output rate below the input's) leaves
  // the frame to a later picture, so frames never run ahead of the pictures
  // and the video ends with the input, not up to two output frames later.
  double span = duration > 0 && duration < 1 ? duration : 1.0;
  // Example: ipts 1.0, syncOpts 3, duration 1: vdelta -2 < -1.1, so the picture is dropped and the
  // clock stays at 3.
  if (vdelta < -(span + 0.1)) return {0, syncOpts};
  // Variable rate: no duplicates; a picture more than 0.6 tick late jumps the clock to its own
  // rounded time instead.
  if (method == 2 || (method == -1 && variableFrameRate)) {
    if (vdelta <= -0.6) return {0, syncOpts};
    if (vdelta > 0.6) return {1, std::llround(ipts)};
    return {1, syncOpts};
  }
  // Constant rate: ipts 5.0, syncOpts 3 gives vdelta 2, so the picture fills two frames, ticks 3
  // and 4, closing the gap.
  if (vdelta > 1.1) return {int(std::lrint(vdelta)), syncOpts};
  return {1, syncOpts};
}

// ---- Scaler and filter graph ----

static std::string ScalerFlagNames(const TCustomFFmpeg& job, int flags) {
  // A sws_flags text in the generic scaler options wins. Otherwise bicubic goes by its filter name
  // and other flags as a hex number; the string from av_opt_get is freed by TAvMemoryPtr.
  if (TGenericOptions* options = job.GenericOptions()) {
    uint8_t* raw = nullptr;
    if (ff::av_opt_get(options->ScalerOptions(), "sws_flags", 0, &raw) >= 0 && raw) {
      TAvMemoryPtr<uint8_t> text(raw);
      std::string names(reinterpret_cast<char*>(text.get()));
      if (!names.empty()) return names;
    }
  }
  return flags == SWS_BICUBIC ? "bicubic" : FormatText("0x%X", flags);
}

// Converts the decoded geometry noted in ost.Input* straight to the encoder's size and pixel
// format; used only where there is no filter graph.
void TTranscode::SetupScaler(TOutputStream& ost) {
  AVCodecContext* enc = ost.Encoder();
  int flags = job_.GenericOptions() ? job_.GenericOptions()->ScalerFlags() : settings_.SwsFlags;
  ost.Scaler.reset(ff::sws_getContext(ost.InputWidth, ost.InputHeight, ost.InputFormat, enc->width,
                                      enc->height, enc->pix_fmt, flags, nullptr, nullptr, nullptr));
  if (!ost.Scaler) throw FFmpegException("Cannot get resampling context");
}

// Builds buffer source, then fit or scale, then the muxer's video filters, then the size end, then
// a sink fixed to the encoder's pixel format. keepEncoderSize is false on the first build and true
// on a rebuild after a geometry change.
void TTranscode::ConfigureFilters(TOutputStream& ost, bool keepEncoderSize) {
  AVCodecContext* enc = ost.Encoder();
  TInputStream& ist = *inputStreams_[size_t(ost.SourceIndex)];
  int flags = job_.GenericOptions() ? job_.GenericOptions()->ScalerFlags() : settings_.SwsFlags;
  std::string flagNames = ScalerFlagNames(job_, flags);
  std::string graphError;
  TFilterGraphPtr graph = NewFilterGraph(graphError);
  if (!graph) throw FFmpegException(graphError);
  ost.GraphSource = ost.GraphSink = nullptr;

  // The buffer source takes 0/1 for an unknown pixel aspect.
  AVRational sar = ist.Decoder()->sample_aspect_ratio;
  if (!sar.num) sar = {0, 1};
  // Its time base is microseconds because ServeVideo stamps each picture with ist.Pts.
  AVFilterContext* source = CreateFilter(
      graph.get(), "buffer", "src",
      FormatText("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", ost.InputWidth,
                 ost.InputHeight, int(ost.InputFormat), AV_TIME_BASE, sar.num, sar.den));

  // The sink takes exactly the encoder's pixel format.
  AVFilterContext* sink =
      ff::avfilter_graph_alloc_filter(graph.get(), ff::avfilter_get_by_name("buffersink"), "out");
  if (!sink) throw FFmpegException("buffersink failed");
  // The sink's pix_fmts option is a binary array, here of the one encoder format, set before the
  // filter is initialised.
  AVPixelFormat formats[] = {enc->pix_fmt};
  Check(ff::av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                           sizeof formats, AV_OPT_SEARCH_CHILDREN),
        "buffersink");
  Check(ff::avfilter_init_str(sink, nullptr), "buffersink");

  AVFilterContext* last = source;
  // Only one branch applies: a fitted frame wins over a join segment's reference fit, and a plain
  // scale is added only when the sizes differ. Otherwise the source links on directly.
  if (ost.Mux->Fit) {
    last = FitIntoFrame(graph.get(), last, ost, PictureAspect(ist), flagNames);
  } else if (ost.FitToReference) {
    last = FitIntoReference(graph.get(), last, ost, PictureAspect(ist), flagNames);
  } else if (enc->width != ost.InputWidth || enc->height != ost.InputHeight) {
    AVFilterContext* scale = CreateFilter(
        graph.get(), "scale", "scale",
        FormatText("w=%d:h=%d:flags=%s", enc->width, enc->height, flagNames.c_str()));
    Check(ff::avfilter_link(last, 0, scale, 0), "scale");
    last = scale;
  }
  // Scalers the graph inserts itself, such as for format conversion, use the same flags.
  graph->scale_sws_opts = ff::av_strdup(("flags=" + flagNames).c_str());

  // Later geometries must still give the size the encoder was opened with;
  // the first one may give any size its chroma planes can halve (the graph's
  // own filters may produce an odd one, which a 4:2:0 encoder refuses).
  AVFilterContext* end = sink;
  if (keepEncoderSize) {
    end = CreateFilter(graph.get(), "scale", "outscale",
                       FormatText("w=%d:h=%d:flags=%s", enc->width, enc->height, flagNames.c_str()));
    Check(ff::avfilter_link(end, 0, sink, 0), "scale");
  } else if (const AVPixFmtDescriptor* descriptor = ff::av_pix_fmt_desc_get(enc->pix_fmt);
             descriptor && (descriptor->log2_chroma_w || descriptor->log2_chroma_h)) {
    // Example: yuv420p has log2 chroma 1 and 1, so step 2; a 721x481 result becomes 720x480.
    int stepX = 1 << descriptor->log2_chroma_w, stepY = 1 << descriptor->log2_chroma_h;
    end = CreateFilter(graph.get(), "scale", "chromafit",
                       FormatText("w=trunc(iw/%d)*%d:h=trunc(ih/%d)*%d:flags=%s", stepX, stepX,
                                  stepY, stepY, flagNames.c_str()));
    Check(ff::avfilter_link(end, 0, sink, 0), "scale");
  }
  // The muxer's filter text is parsed between the open output labelled "in" (the last fit or
  // scale) and the open input labelled "out" (the size end or the sink).
  const std::string& text = ost.Muxer->VideoFilters;
  if (!text.empty()) {
    TFilterInOutPtr outputs = InOut("in", last);
    TFilterInOutPtr inputs = InOut("out", end);
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    int rc = ff::avfilter_graph_parse_ptr(graph.get(), text.c_str(), &in, &out, nullptr);
    // The parser consumes what it links and hands back the rest, which the smart pointers free
    // again.
    inputs.reset(in);  // what the parser left unlinked
    outputs.reset(out);
    Check(rc, "avfilter_graph_parse");
  } else {
    Check(ff::avfilter_link(last, 0, end, 0), "avfilter_link");
  }
  Check(ff::avfilter_graph_config(graph.get(), nullptr), "avfilter_graph_config");
  // On the first build the encoder adopts whatever size the graph gives; on rebuilds outscale has
  // already forced the old size.
  if (!keepEncoderSize) {
    enc->width = ff::av_buffersink_get_w(sink);
    enc->height = ff::av_buffersink_get_h(sink);
  }
  // Assigning replaces any earlier graph, freeing it together with the filters its old source and
  // sink pointers pointed to.
  ost.Graph = std::move(graph);
  ost.GraphSource = source;
  ost.GraphSink = sink;
}

// ReferenceAspect is the pixel aspect that keeps the input's display aspect at the encoder's size:
// sar·encH·inW / (encW·inH), reduced to terms within 65535. Example: 1920x1080 square pixels to
// 640x480 gives 4/3, and 640·4/3/480 = 16/9.
void TTranscode::NoteReferenceGeometry(TOutputStream& ost, AVRational inputAspect) {
  const AVCodecContext* enc = ost.Encoder();
  TMuxStream& mux = *ost.Mux;
  // The pictures enter the user's filters at the encoder's size as opened
  // (the size option's), scaled from the input's keeping its display aspect.
  mux.ReferenceWidth = enc->width;
  mux.ReferenceHeight = enc->height;
  AVRational sar = inputAspect.num > 0 && inputAspect.den > 0 ? inputAspect : AVRational{1, 1};
  ff::av_reduce(&mux.ReferenceAspect.num, &mux.ReferenceAspect.den,
                int64_t(sar.num) * enc->height * ost.InputWidth,
                int64_t(sar.den) * enc->width * ost.InputHeight, 65535);
}

// Example: a 1920x1080 square-pixel picture into a 720x576 box of 16/15 pixels. The picture's
// aspect 1.778 exceeds the box's 1.333, so the height shrinks to lround(768/1.778) = 432, and the
// pad puts it at y 72.
AVFilterContext* TTranscode::FitIntoBox(AVFilterGraph* graph, AVFilterContext* last, int width,
                                        int height, AVRational pictureAspect, int boxWidth,
                                        int boxHeight, AVRational boxAspect,
                                        const std::string& flagNames) {
  double sar = boxAspect.num > 0 && boxAspect.den > 0 ? av_q2d(boxAspect) : 1.0;
  double inputSar = pictureAspect.num > 0 && pictureAspect.den > 0 ? av_q2d(pictureAspect) : 1.0;
  double aspect = double(std::max(width, 1)) * inputSar / std::max(height, 1);
  // The largest picture of the input's display aspect inside the box, in
  // whole chroma steps, centred on black.
  int fitWidth = boxWidth, fitHeight = boxHeight;
  if (aspect > boxWidth * sar / boxHeight)
    fitHeight = int(std::lround(boxWidth * sar / aspect));
  else
    fitWidth = int(std::lround(boxHeight * aspect / sar));
  // Sizes are made even and kept between 2 and the box; the pad offsets are even too, so chroma
  // planes stay aligned.
  fitWidth = std::clamp(fitWidth & ~1, 2, boxWidth);
  fitHeight = std::clamp(fitHeight & ~1, 2, boxHeight);
  AVFilterContext* scale =
      CreateFilter(graph, "scale", "fitscale",
                   FormatText("w=%d:h=%d:flags=%s", fitWidth, fitHeight, flagNames.c_str()));
  Check(ff::avfilter_link(last, 0, scale, 0), "scale");
  AVFilterContext* pad = CreateFilter(
      graph, "pad", "fitpad",
      FormatText("width=%d:height=%d:x=%d:y=%d:color=black", boxWidth, boxHeight,
                 ((boxWidth - fitWidth) / 2) & ~1, ((boxHeight - fitHeight) / 2) & ~1));
  Check(ff::avfilter_link(scale, 0, pad, 0), "pad");
  // The pad's output is in the box's pixels, so the box's pixel aspect is stamped on the pictures.
  AVRational boxSar = boxAspect.num > 0 && boxAspect.den > 0 ? boxAspect : AVRational{1, 1};
  AVFilterContext* aspectFilter = CreateFilter(
      graph, "setsar", "fitsar", FormatText("r=%d/%d:max=65535", boxSar.num, boxSar.den));
  Check(ff::avfilter_link(pad, 0, aspectFilter, 0), "setsar");
  return aspectFilter;
}

AVFilterContext* TTranscode::FitIntoReference(AVFilterGraph* graph, AVFilterContext* last,
                                              const TOutputStream& ost, AVRational inputAspect,
                                              const std::string& flagNames) {
  const TMuxStream& mux = *ost.Mux;
  return FitIntoBox(graph, last, ost.InputWidth, ost.InputHeight, inputAspect,
                    mux.ReferenceWidth, mux.ReferenceHeight, mux.ReferenceAspect, flagNames);
}

// The fit's box is FitWidth x FitHeight of square pixels; the aspect is computed from the cropped
// size, so the crop's margins do not stretch the picture.
AVFilterContext* TTranscode::FitIntoFrame(AVFilterGraph* graph, AVFilterContext* last,
                                          const TOutputStream& ost, AVRational inputAspect,
                                          const std::string& flagNames) {
  const TMuxStream& mux = *ost.Mux;
  const TCropMargins& crop = mux.FitCrop;
  int width = ost.InputWidth, height = ost.InputHeight;
  if (crop.Any()) {
    // Margins the picture cannot give make the crop, and so the set-up, fail
    // with the library's message.
    width -= crop.Left + crop.Right;
    height -= crop.Top + crop.Bottom;
    AVFilterContext* cut = CreateFilter(
        graph, "crop", "fitcrop",
        FormatText("w=iw-%d:h=ih-%d:x=%d:y=%d", crop.Left + crop.Right, crop.Top + crop.Bottom,
                   crop.Left, crop.Top));
    Check(ff::avfilter_link(last, 0, cut, 0), "crop");
    last = cut;
  }
  return FitIntoBox(graph, last, width, height, inputAspect, mux.FitWidth, mux.FitHeight,
                    AVRational{1, 1}, flagNames);
}

// Compares with the geometry the converters were last built for; an equal picture changes nothing.
// Otherwise it notes the new geometry and rebuilds.
bool TTranscode::GeometryChanged(TOutputStream& ost, TInputStream& ist, const AVFrame* picture) {
  if (picture->width == ost.InputWidth && picture->height == ost.InputHeight &&
      picture->format == ost.InputFormat)
    return false;
  const char* formatName = ff::av_get_pix_fmt_name(AVPixelFormat(picture->format));
  DefaultLogger().LogFmt(&job_, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s",
                         ist.FileIndex, ist.StreamIndex, picture->width, picture->height,
                         formatName ? formatName : "none");
  ost.InputWidth = picture->width;
  ost.InputHeight = picture->height;
  ost.InputFormat = AVPixelFormat(picture->format);
  // Rebuild what converts to the encoder's geometry for the new one.
  AVCodecContext* enc = ost.Encoder();
  // A graph is rebuilt keeping the size the encoder was opened with; without one, a scaler exists
  // only while size or format differs from the encoder's.
  if (ost.Graph) {
    ConfigureFilters(ost, true);
  } else {
    ost.VideoResample = enc->width != ost.InputWidth || enc->height != ost.InputHeight ||
                        enc->pix_fmt != ost.InputFormat;
    if (ost.VideoResample)
      SetupScaler(ost);
    else
      ost.Scaler.reset();
  }
  return true;
}

// A picture whose geometry caused a rebuild goes no further here.
void TTranscode::ServeVideo(TOutputStream& ost, TInputStream& ist, AVFrame* picture) {
  if (GeometryChanged(ost, ist, picture)) return;
  if (ost.Graph) {
    picture->pts = ist.Pts;
    // KEEP_REF makes the graph take its own reference, leaving the caller's frame untouched.
    int rc = ff::av_buffersrc_add_frame_flags(ost.GraphSource, picture, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc < 0) throw FFmpegException(ErrorText("Error while feeding the filtergraph", rc));
    PullFiltered(ost, ist);
    return;
  }
  // Without a graph the window is checked on the decoded time; with one, PullFiltered checks it on
  // each filtered picture's time.
  if (!InOutputWindow(ist, true)) return;
  int size = WriteVideoFrame(ost, ist, picture);
  if (!settings_.VStatsFileName.empty() && size > 0) WriteVideoStats(ost, size);
}

// Takes every frame the sink has ready; a filtered time, rescaled to microseconds, replaces
// ist.Pts before the window check and the sync. Each frame is released before the next read.
void TTranscode::PullFiltered(TOutputStream& ost, TInputStream& ist) {
  AVFrame* frame = filtered_.get();
  AVRational tb = ff::av_buffersink_get_time_base(ost.GraphSink);
  while (ff::av_buffersink_get_frame(ost.GraphSink, frame) >= 0) {
    if (frame->pts != AV_NOPTS_VALUE) ist.Pts = ff::av_rescale_q(frame->pts, tb, AV_TIME_BASE_Q);
    if (InOutputWindow(ist, true)) {
      int size = WriteVideoFrame(ost, ist, frame);
      if (!settings_.VStatsFileName.empty() && size > 0) WriteVideoStats(ost, size);
    }
    ff::av_frame_unref(frame);
  }
}

// ---- Writing ----

// After a seek to the key frame before the start, the pictures decoded up to
// the start arrive here; the frame-rate rule would keep the last of them (one
// frame early is within its tolerance), so the video would start a frame
// before the audio. A picture that ends by the start is not shown; a tenth of
// a picture is left for a start rounded off a frame's time.
bool TTranscode::EndsBeforeTheStart(const TInputStream& picture) const {
  // Example: Pts 960000, duration 40000, start 1000000: 960000 + 40000 - 4000 = 996000 ≤ 1000000,
  // so the picture is skipped. An unknown duration (0) never skips.
  const int64_t duration = picture.PictureDuration;
  return duration > 0 && picture.Pts + duration - duration / 10 <= startTime_;
}

int TTranscode::WriteVideoFrame(TOutputStream& ost, TInputStream& ist, AVFrame* picture) {
  AVCodecContext* enc = ost.Encoder();
  // Timing comes from the output's sync stream, which may differ from the stream that supplied the
  // picture.
  const TInputStream& sync = *inputStreams_[size_t(ost.SyncIndex)];
  if (EndsBeforeTheStart(sync)) return 0;
  // Example: Pts 2000000 us, start 0, encoder time base 1/25: ipts 50.0; a 40000 us picture lasts
  // 1.0 tick.
  double ipts = (double(sync.Pts - startTime_) / AV_TIME_BASE) / av_q2d(enc->time_base);
  double duration = (double(sync.PictureDuration) / AV_TIME_BASE) / av_q2d(enc->time_base);
  bool variable = ost.Muxer->Context->oformat->flags & AVFMT_VARIABLE_FPS;
  TVideoSync decision =
      DecideVideoSync(ipts, ost.SyncOpts, settings_.VideoSyncMethod, variable, duration);
  ost.SyncOpts = decision.SyncOpts;
  int count = decision.Count;
  // The drop and duplicate counters for the report are kept only when a sync method is in use.
  if (settings_.VideoSyncMethod != 0) {
    if (count == 0) {
      ++dropFrames_;
      dupDropChanged_ = true;
      if (settings_.Verbose > 2) DefaultLogger().Log(&job_, llVerbose, "*** drop!");
    } else if (count > 1) {
      dupFrames_ += count - 1;
      dupDropChanged_ = true;
      if (settings_.Verbose > 2) DefaultLogger().LogFmt(&job_, llVerbose, "*** %d dup!", count - 1);
    }
  }
  // The frame limit caps the count; once reached nothing more is encoded.
  count = int(std::min<int64_t>(count, settings_.MaxVideoFrames - ost.FrameNumber));
  if (count <= 0) return 0;

  AVFrame* frame = picture;
  // The scaler writes into a pool frame of the encoder's geometry, keeping the picture's pixel
  // aspect.
  if (!ost.Graph && ost.VideoResample) {
    frame = ost.Pictures.Video(enc->width, enc->height, enc->pix_fmt);
    ff::sws_scale(ost.Scaler.get(), picture->data, picture->linesize, 0, picture->height,
                  frame->data, frame->linesize);
    frame->sample_aspect_ratio = picture->sample_aspect_ratio;
  }
  frame->interlaced_frame = picture->interlaced_frame;
  // A top-field-first setting of -1 follows the source picture; it is applied only when the
  // encoder codes interlaced.
  if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
    frame->top_field_first =
        settings_.TopFieldFirst == -1 ? picture->top_field_first : settings_.TopFieldFirst;
  int quality = settings_.SameQuality ? ist.Quality : enc->global_quality;
  int total = 0;
  // A stop request ends the repeats, but the picture is still kept as the last one.
  for (int i = 0; i < count && !job_.stopRequested_; ++i)
    total += EncodePictureSlot(ost, frame, quality);
  KeepLastPicture(ost, frame, quality);
  return total;
}

// Each slot stamps the frame with the next output tick, then advances SyncOpts and FrameNumber
// once, so repeats of one frame get consecutive times.
int TTranscode::EncodePictureSlot(TOutputStream& ost, AVFrame* frame, int quality) {
  AVCodecContext* enc = ost.Encoder();
  frame->pts = ost.SyncOpts;
  frame->quality = quality;
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  TMuxStream& mux = *ost.Mux;
  // At most one forced key frame is consumed per slot, the first due at or before this tick.
  if (mux.NextForcedKeyFrame < mux.ForcedKeyFrames.size() &&
      frame->pts >= mux.ForcedKeyFrames[mux.NextForcedKeyFrame]) {
    frame->pict_type = AV_PICTURE_TYPE_I;
    ++mux.NextForcedKeyFrame;
  }
  // The hook gets the time in microseconds and a frame number counted from 1; what it returns is
  // what gets encoded.
  AVFrame* send = job_.Hooks.EncodePicture(
      frame, ff::av_rescale_q(frame->pts, enc->time_base, AV_TIME_BASE_Q), int(ost.FrameNumber) + 1);
  int size = EncodeVideo(ost, send);
  ++ost.SyncOpts;
  ++ost.FrameNumber;
  return size;
}

// A failed reference leaves LastPicture empty (no buf[0]), which RepeatLastPicture treats as no
// picture.
void TTranscode::KeepLastPicture(TOutputStream& ost, const AVFrame* frame, int quality) {
  if (!ost.LastPicture) ost.LastPicture = NewFrame();
  ff::av_frame_unref(ost.LastPicture.get());
  // Without a reference the repeats fall back to black.
  if (ff::av_frame_ref(ost.LastPicture.get(), frame) < 0) return;
  ost.LastPictureQuality = quality;
}

// Built once per output at the encoder's size, format and colour range.
AVFrame* TTranscode::BlackPicture(TOutputStream& ost) {
  if (ost.BlackPicture) return ost.BlackPicture.get();
  AVCodecContext* enc = ost.Encoder();
  TFramePtr black = NewFrame();
  black->width = enc->width;
  black->height = enc->height;
  black->format = enc->pix_fmt;
  if (ff::av_frame_get_buffer(black.get(), 0) < 0)
    throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  ptrdiff_t linesizes[4];
  for (int i = 0; i < 4; ++i) linesizes[i] = black->linesize[i];
  if (ff::av_image_fill_black(black->data, linesizes, enc->pix_fmt, enc->color_range, enc->width,
                              enc->height) < 0)
    throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  black->sample_aspect_ratio = enc->sample_aspect_ratio;
  // Never written again: the encoder may keep references to it.
  ost.BlackPicture = std::move(black);
  return ost.BlackPicture.get();
}

// Also capped by the frame limit. Only real repeats count as duplicates; black fill does not.
void TTranscode::RepeatLastPicture(TOutputStream& ost, int64_t slots) {
  slots = std::min<int64_t>(slots, settings_.MaxVideoFrames - ost.FrameNumber);
  AVFrame* frame = ost.LastPicture ? ost.LastPicture.get() : nullptr;
  bool repeat = frame && frame->buf[0];
  int quality = repeat ? ost.LastPictureQuality : ost.Encoder()->global_quality;
  if (!repeat) frame = BlackPicture(ost);
  for (int64_t i = 0; i < slots && !job_.stopRequested_; ++i) {
    EncodePictureSlot(ost, frame, quality);
    if (repeat) {
      ++dupFrames_;
      dupDropChanged_ = true;
    }
  }
}

// Quality stats side data: bytes 0–3 little-endian lambda, byte 4 picture type, byte 5 error count
// (at most 3 used), then 8-byte little-endian error sums from byte 8; a sum is read only if the
// data holds all its bytes.
void TTranscode::NoteVideoPacket(TOutputStream& ost, const AVPacket* packet) {
  size_t size = 0;
  const uint8_t* stats = ff::av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
  if (!stats || size < 6) return;
  ost.LastQuality = int(stats[0] | stats[1] << 8 | stats[2] << 16 | uint32_t(stats[3]) << 24);
  ost.LastPictType = ff::av_get_picture_type_char(AVPictureType(stats[4]));
  int errors = std::min<int>(stats[5], 3);
  for (int i = 0; i < errors && size >= size_t(8 + 8 * (i + 1)); ++i) {
    uint64_t value = 0;
    for (int b = 7; b >= 0; --b) value = value << 8 | stats[8 + 8 * i + b];
    ost.LastError[i] = int64_t(value);
    ost.TotalError[i] += int64_t(value);
  }
}

// A null frame tells the encoder its input has ended. An EOF from sending is accepted, and every
// packet ready is received, counted in the sizes, logged to the pass file, rescaled to the
// stream's time base and written. Returns the bytes produced.
int TTranscode::EncodeVideo(TOutputStream& ost, AVFrame* frame) {
  AVCodecContext* enc = ost.Encoder();
  int rc = ff::avcodec_send_frame(enc, frame);
  if (rc < 0 && rc != AVERROR_EOF) throw FFmpegException("Video encoding failed");
  AVPacket* packet = encoded_.get();
  int total = 0;
  for (;;) {
    rc = ff::avcodec_receive_packet(enc, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) throw FFmpegException("Video encoding failed");
    NoteVideoPacket(ost, packet);
    total += packet->size;
    videoSize_ += packet->size;
    if (ost.Mux->PassLogFile && enc->stats_out) std::fputs(enc->stats_out, ost.Mux->PassLogFile.get());
    packet->stream_index = ost.Stream->index;
    ff::av_packet_rescale_ts(packet, enc->time_base, ost.Stream->time_base);
    WritePacket(ost, packet);
  }
  return total;
}

void TTranscode::DrainVideo(TOutputStream& ost) { EncodeVideo(ost, nullptr); }

// The stats file opens and truncates on the first call, and each later call appends one line for
// the picture just encoded.
void TTranscode::WriteVideoStats(TOutputStream& ost, int frameSize) {
  if (!vstatsFile_) {
    vstatsFile_.reset(std::fopen(settings_.VStatsFileName.c_str(), "w"));
    if (!vstatsFile_) throw FFmpegException("fopen fail: " + settings_.VStatsFileName);
  }
  FILE* file = vstatsFile_.get();
  AVCodecContext* enc = ost.Encoder();
  std::fprintf(file, "frame= %5d q= %2.1f ", int(ost.FrameNumber),
               double(ost.LastQuality) / FF_QP2LAMBDA);
  // The PSNR uses the first error sum over width·height·255², the mean squared error of an 8-bit
  // plane.
  if (enc->flags & AV_CODEC_FLAG_PSNR)
    std::fprintf(file, "PSNR= %6.2f ",
                 -10.0 * std::log10(double(ost.LastError[0]) /
                                    (double(enc->width) * enc->height * 255.0 * 255.0)));
  std::fprintf(file, "f_size= %6d ", frameSize);
  // The time is the ticks sent in seconds, at least 0.01 so the average never divides by zero.
  double time = std::max(double(ost.SyncOpts) * av_q2d(enc->time_base), 0.01);
  // The frame's bits over one tick's length give its rate in kbit/s.
  double bitrate = double(frameSize) * 8 / av_q2d(enc->time_base) / 1000.0;
  double average = double(videoSize_) * 8 / time / 1000.0;
  std::fprintf(file, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               double(videoSize_) / 1024, time, bitrate, average);
  std::fprintf(file, "type= %c\n", ost.LastPictType);
}

}  // namespace vidora
