// The video thread (decoding, picture times, the filter graph, the video hook,
// the picture queue) and the subtitle thread.
#include <cmath>

#include "Playback.h"

namespace vidora {

// ---- TVideoFilterGraph ----

int TVideoFilterGraph::Configure(const AVFrame* frame, AVRational timeBase, AVRational frameRate,
                                 const std::string& text, std::string& error) {
  // Each call builds a new single-threaded graph. The buffer source is described from the frame,
  // and a zero aspect denominator becomes 1, so an unknown 0/0 ratio is passed as 0/1.
  sink_ = source_ = nullptr;
  graph_.reset(ff::avfilter_graph_alloc());
  if (!graph_) return AVERROR(ENOMEM);
  graph_->nb_threads = 1;
  const AVRational sar = frame->sample_aspect_ratio;
  std::string args = PlayerText("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                                frame->width, frame->height, frame->format, timeBase.num,
                                timeBase.den, sar.num, std::max(sar.den, 1));
  if (frameRate.num > 0 && frameRate.den > 0)
    args += PlayerText(":frame_rate=%d/%d", frameRate.num, frameRate.den);
  int rc = ff::avfilter_graph_create_filter(&source_, ff::avfilter_get_by_name("buffer"),
                                            "ffplay_input", args.c_str(), nullptr, graph_.get());
  if (rc >= 0)
    rc = ff::avfilter_graph_create_filter(&sink_, ff::avfilter_get_by_name("buffersink"), "ffsink",
                                          nullptr, nullptr, graph_.get());
  // Without filter text the source feeds the sink directly.
  if (rc >= 0 && text.empty()) rc = ff::avfilter_link(source_, 0, sink_, 0);
  if (rc >= 0 && !text.empty()) {
    AVFilterInOut* outputs = ff::avfilter_inout_alloc();
    AVFilterInOut* inputs = ff::avfilter_inout_alloc();
    // The source's output is labelled "in" and the sink's input "out", so filter text can name
    // them; the freeing below releases whatever parsing leaves.
    if (outputs && inputs) {
      outputs->name = ff::av_strdup("in");
      outputs->filter_ctx = source_;
      inputs->name = ff::av_strdup("out");
      inputs->filter_ctx = sink_;
      rc = ff::avfilter_graph_parse_ptr(graph_.get(), text.c_str(), &inputs, &outputs, nullptr);
    } else {
      rc = AVERROR(ENOMEM);
    }
    ff::avfilter_inout_free(&inputs);
    ff::avfilter_inout_free(&outputs);
    // The error text is set only when parsing fails; the caller uses it to decide on falling back.
    if (rc < 0) error = "Invalid video filter: " + text;
  }
  if (rc >= 0) rc = ff::avfilter_graph_config(graph_.get(), nullptr);
  // A failed graph is dropped so the next Push builds it again.
  if (rc < 0) {
    graph_.reset();
    sink_ = source_ = nullptr;
    return rc;
  }
  width_ = frame->width;
  height_ = frame->height;
  format_ = frame->format;
  return 0;
}

int TVideoFilterGraph::Push(AVFrame* frame, AVRational timeBase, AVRational frameRate,
                            const std::string& text, std::string& error) {
  // Rebuilt lazily on the first frame and whenever size or pixel format change mid-stream.
  if (!graph_ || frame->width != width_ || frame->height != height_ || frame->format != format_) {
    const int rc = Configure(frame, timeBase, frameRate, text, error);
    if (rc < 0) return rc;
  }
  return ff::av_buffersrc_add_frame_flags(source_, frame, 0);
}

int TVideoFilterGraph::Pull(AVFrame* out) {
  if (!sink_) return AVERROR(EAGAIN);
  return ff::av_buffersink_get_frame_flags(sink_, out, 0);
}

AVRational TVideoFilterGraph::OutputTimeBase() const {
  // Microseconds before any graph exists.
  return sink_ ? ff::av_buffersink_get_time_base(sink_) : AVRational{1, AV_TIME_BASE};
}

// ---- the video thread ----

bool TPlayback::MayDecodeVideo() {
  // Blocks while paused with no pictures allowed; false only on abort.
  std::unique_lock lock(pauseMutex_);
  pauseChanged_.wait(lock, [&] {
    return abort_.load() || !paused_.load() || pausedPicturesAllowed_ > 0;
  });
  return !abort_.load();
}

void TPlayback::VideoThreadMain() {
  try {
    TFramePtr frame(ff::av_frame_alloc());
    TFramePtr filtered(ff::av_frame_alloc());
    if (!frame || !filtered) return;
    int serial = videoQueue_.Serial();
    while (MayDecodeVideo()) {
      TQueueEntry entry;
      // A negative result means the queue was aborted.
      if (videoQueue_.Get(entry, true) < 0) break;
      if (entry.flush) {
        serial = entry.serial;
        VideoFlushed();
        continue;
      }
      DecodeVideoPacket(entry, frame.get(), filtered.get(), serial);
    }
  } catch (const std::exception& e) {
    core_.Log(llFatal, std::string("VideoThread Exception: ") + e.what());
  }
}

// The empty graph is rebuilt by the next Push. WaitEmpty blocks until the display thread has
// removed the pictures of the old place.
void TPlayback::VideoFlushed() {
  ff::avcodec_flush_buffers(videoCodec_.get());
  ptsGuesser_.Reset();
  picturesAtPlace_ = 0;
  videoFilter_ = TVideoFilterGraph();
  videoDrained_.store(false);
  // Stale pictures leave the queue through the display thread (it skips
  // them even while paused); the frame timer restarts from here.
  pictureQueue_.WaitEmpty();
  restartFrameTimer_.store(true);
}

void TPlayback::DecodeVideoPacket(TQueueEntry& entry, AVFrame* frame, AVFrame* filtered,
                                  int& serial) {
  AVPacket* packet = entry.packet.get();
  // PutDrain entries carry no data and size 0; sending null starts draining.
  const bool drain = !packet->data && packet->size == 0;
  ff::avcodec_send_packet(videoCodec_.get(), drain ? nullptr : packet);
  const AVStream* stream = input_->streams[videoStream_];
  for (;;) {
    const int rc = ff::avcodec_receive_frame(videoCodec_.get(), frame);
    if (rc == AVERROR_EOF) {
      // Every picture of the file has been queued: a waiting seek or pause
      // must not wait for another one.
      videoDrained_.store(true);
      pictureQueued_.Set();
      // The exchange makes the paused report happen at most once, here or in QueuePicture.
      if (pauseReportAt_.exchange(0) > 0 && paused_.load()) core_.ReportState(psPause);
      return;
    }
    if (rc < 0) return;  // needs input (or a decoding error the library logged)
    frame->pts = ptsGuesser_.Guess(frame->pts, frame->pkt_dts);
    std::string error;
    int pushed = videoFilter_.Push(frame, stream->time_base, stream->avg_frame_rate,
                                   settings_.videoFilter, error);
    // A bad filter is logged once, then the frame goes through an unfiltered graph; since the
    // failed graph was dropped, Push rebuilds it with empty text.
    if (pushed < 0 && !settings_.videoFilter.empty() && !error.empty()) {
      if (!filterErrorLogged_) core_.Log(llError, error);
      filterErrorLogged_ = true;
      pushed = videoFilter_.Push(frame, stream->time_base, stream->avg_frame_rate, "", error);
    }
    ff::av_frame_unref(frame);
    if (pushed < 0) continue;
    while (videoFilter_.Pull(filtered) >= 0) {
      // A picture without a time takes the running clock.  (A time of 0 is
      // a real time: the first picture after a seek back to the start has it.)
      const AVRational timeBase = videoFilter_.OutputTimeBase();
      const double pts = filtered->pts == AV_NOPTS_VALUE ? decodeClock_
                                                         : filtered->pts * av_q2d(timeBase);
      // For example, pts 10.0, frame duration 0.04 and repeat_pict 1 give a next clock of 10.0 +
      // 0.04 × 1.5 = 10.06.
      decodeClock_ = pts + videoFrameDuration_ * (1 + filtered->repeat_pict * 0.5);
      const bool queued = QueuePicture(filtered, pts, filtered->pkt_pos, serial);
      ff::av_frame_unref(filtered);
      // A refused push (queue aborted) ends this packet's decoding.
      if (!queued) return;
    }
  }
}

// The frame is made writable first, because the handler's result is written back into its planes.
// The handler gets microseconds from the start, e.g. pts 12.5 with startTime_ 1000000 gives
// 11500000, and may clear update to keep the picture unchanged.
void TPlayback::HookPicture(AVFrame* frame, double pts) {
  std::unique_lock lock(core_.handlerMutex);
  auto handler = core_.owner.OnVideoHook;
  lock.unlock();
  if (!handler || ff::av_frame_make_writable(frame) < 0) return;
  TPicture picture;
  for (int i = 0; i < 4; ++i) {
    picture.data[i] = frame->data[i];
    picture.linesize[i] = frame->linesize[i];
  }
  const AVPixelFormat format = AVPixelFormat(frame->format);
  if (!hookConverter_.ToRGB(picture, format, true, frame->height, frame->width)) return;
  bool update = true;
  try {
    handler(core_.owner, hookConverter_.Bitmap(), std::llround(pts * 1000000.0) - startTime_,
            update);
  } catch (const std::exception& e) {
    core_.Log(llError, std::string("Error occurs OnVideoHook: ") + e.what());
    update = false;
  }
  if (!update) return;
  hookConverter_.BitmapToPicture();
  // A picture used in place already holds the bitmap's pixels.
  if (hookConverter_.CurrentPicture()->data[0] != frame->data[0])
    hookConverter_.FromRGB(picture, format, frame->height, frame->width);
}

// The frame's reference moves into the queue entry.
bool TPlayback::QueuePicture(AVFrame* frame, double pts, int64_t position, int serial) {
  if (core_.videoHook.load()) HookPicture(frame, pts);
  TQueuedPicture picture;
  picture.frame.reset(ff::av_frame_alloc());
  if (!picture.frame) return false;
  ff::av_frame_move_ref(picture.frame.get(), frame);
  picture.pts = pts;
  picture.position = position;
  picture.serial = serial;
  if (!pictureQueue_.Push(std::move(picture))) return false;
  picturesQueued_.fetch_add(1);
  // readySerial_ is set when exactly PicturesBeforePlaying pictures have been queued since the
  // last flush.
  if (++picturesAtPlace_ == PicturesBeforePlaying) readySerial_.store(serial);
  // Pictures of an old serial do not release seek waiters.
  if (serial == videoQueue_.Serial()) pictureQueued_.Set();
  {
    std::lock_guard lock(pauseMutex_);
    if (paused_.load() && pausedPicturesAllowed_ > 0) --pausedPicturesAllowed_;
  }
  const int queued = ++picturesQueuedAfterOpen_;
  const int reportAt = pauseReportAt_.load();
  // With pauseReportAt_ 2 from a paused open, the second queued picture reports psPause; the
  // exchange keeps it to one report.
  if (reportAt > 0 && queued >= reportAt && pauseReportAt_.exchange(0) > 0 && paused_.load())
    core_.ReportState(psPause);
  return true;
}

// ---- the subtitle thread ----

void TPlayback::SubtitleThreadMain() {
  // The flush clears decoder state and pending subtitles. Decoding waits while 4 subtitles are
  // pending. The start time uses the subtitle pts, else the packet pts: pts 10.0 with
  // start_display_time 500 gives 10.5. An open end uses the packet duration, or 5 s when there is
  // none, so it would be 15.5 then.
  try {
    const AVRational timeBase = input_->streams[subtitleStream_]->time_base;
    int serial = subtitleQueue_.Serial();
    for (;;) {
      TQueueEntry entry;
      if (subtitleQueue_.Get(entry, true) < 0) break;
      if (entry.flush) {
        ff::avcodec_flush_buffers(subtitleCodec_.get());
        serial = entry.serial;
        std::lock_guard lock(subtitleMutex_);
        subtitles_.clear();
        continue;
      }
      {
        std::unique_lock lock(subtitleMutex_);
        subtitleRoom_.wait(lock, [&] { return abort_.load() || subtitles_.size() < 4; });
        if (abort_.load()) break;
      }
      auto queued = std::make_unique<TQueuedSubtitle>();
      int got = 0;
      AVPacket* packet = entry.packet.get();
      if (ff::avcodec_decode_subtitle2(subtitleCodec_.get(), &queued->subtitle, &got, packet) < 0 ||
          !got)
        continue;
      const AVSubtitle& subtitle = queued->subtitle;
      double pts = 0;
      if (subtitle.pts != AV_NOPTS_VALUE)
        pts = subtitle.pts / double(AV_TIME_BASE);
      else if (packet->pts != AV_NOPTS_VALUE)
        pts = packet->pts * av_q2d(timeBase);
      queued->start = pts + subtitle.start_display_time / 1000.0;
      const bool openEnded = subtitle.end_display_time == 0 || subtitle.end_display_time == UINT32_MAX;
      queued->end = openEnded ? queued->start + (packet->duration > 0
                                                     ? packet->duration * av_q2d(timeBase)
                                                     : 5.0)
                              : pts + subtitle.end_display_time / 1000.0;
      queued->serial = serial;
      std::lock_guard lock(subtitleMutex_);
      subtitles_.push_back(std::move(queued));
    }
  } catch (const std::exception& e) {
    core_.Log(llFatal, std::string("SubtitleThread Exception: ") + e.what());
  }
}

}  // namespace vidora
