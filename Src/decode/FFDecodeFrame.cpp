// TFFDecoder: frame decoding, seeking, stepping back and bitmap copies.
#include <cinttypes>

#include "CodecLock.h"
#include "FFApi.h"
#include "FFDecode.h"
#include "FormatConverter.h"

namespace vidora {

namespace {

constexpr AVRational Microseconds{1, AV_TIME_BASE};
constexpr int64_t DefaultFrameDuration = 40000;  // 25 frames per second
constexpr const char* ReadOnlyMessage = "file cannot be seeked, handle is readonly.";
constexpr const char* PreviousKeyFrameFailure = "Could not seek to the previous key-frame. ";

static_assert(NoTimestamp == AV_NOPTS_VALUE);

bool HasValue(int64_t time) { return time != AV_NOPTS_VALUE; }

}  // namespace

TFFDecoder::TFFDecoder() : converter_(std::make_unique<TFormatConverter>()) {
  UpdateFileInfo();
}

TFFDecoder::~TFFDecoder() { CloseFile(); }

void TFFDecoder::UpdateFileInfo() {
  TCustomDecoder::UpdateFileInfo();
  const AVFormatContext* context = FormatContext();
  if (!context) return;
  defaultStream_ = FirstVideoStream() >= 0 ? FirstVideoStream() : FirstAudioStream();
  const int64_t start =
      defaultStream_ >= 0 ? context->streams[defaultStream_]->start_time : context->start_time;
  defaultStartTime_ = HasValue(start) ? start : 0;
}

void TFFDecoder::CloseFile() {
  defaultStream_ = -1;
  defaultStartTime_ = -1;
  currentVideoStream_ = -1;
  endOfStream_ = false;
  ResetFrameInfo();
  previousPTS_ = AV_NOPTS_VALUE;
  previousPosition_ = -1;
  spare_.clear();  // a closed decoder holds no picture memory
  spareBytes_ = 0;
  CloseVideoCodec();
  TCustomDecoder::CloseFile();
}

void TFFDecoder::ResetFrameInfo() {
  TakeFrameInfo(TFrameInfo{});
  pictureReady_ = false;
  // Whatever is decoded next does not follow the pictures kept so far.
  DropKeptPictures();
}

void TFFDecoder::TakeFrameInfo(const TFrameInfo& info) {
  if (HasValue(current_.framePTS)) previousPTS_ = current_.framePTS;
  if (current_.framePosition != -1) previousPosition_ = current_.framePosition;
  current_ = info;
}

int64_t TFFDecoder::IoPosition() const {
  const AVFormatContext* context = FormatContext();
  // avio_tell() is an inline wrapper of this call.
  return context && context->pb ? ff::avio_seek(context->pb, 0, SEEK_CUR) : -1;
}

bool TFFDecoder::IoAtEnd() const {
  const AVFormatContext* context = FormatContext();
  return context && context->pb && ff::avio_feof(context->pb);
}

bool TFFDecoder::CheckOperable(bool seeking) {
  if (!FormatContext()) {
    Report(llWarning, "file not loaded.");
    return false;
  }
  if (!OwnsContext()) {
    Report(llWarning, ReadOnlyMessage);
    throw EDecoderError(ReadOnlyMessage);
  }
  if (seeking && IsImage2()) {
    Report(llInfo, "\"image2\" format cannot to be seeked.");
    return false;
  }
  return true;
}

bool TFFDecoder::SelectVideoStream(int streamIndex, int& stream) {
  if (!CheckOperable(false)) return false;
  int index = streamIndex;
  if (index < 0) index = currentVideoStream_ >= 0 ? currentVideoStream_ : FirstVideoStream();
  if (index < 0) {
    Report(llError, "no video stream.");
    return false;
  }
  if (!CheckStreamIndex(index, AVMEDIA_TYPE_VIDEO, "video")) return false;
  if (index != currentVideoStream_) {
    ResetFrameInfo();  // drops the pictures kept of the other stream
    currentVideoStream_ = index;
  }
  stream = index;
  return true;
}

int64_t TFFDecoder::FrameDuration(int stream) const {
  const AVStream* st = FormatContext()->streams[stream];
  for (AVRational rate : {st->avg_frame_rate, st->r_frame_rate})
    if (rate.num != 0 && rate.den != 0) return ff::av_rescale(AV_TIME_BASE, rate.den, rate.num);
  return DefaultFrameDuration;
}

bool TFFDecoder::Seek(uint8_t flags, int64_t position) {
  if (!CheckOperable(true)) return false;
  AVFormatContext* context = FormatContext();
  if (context->pb) ReportFmt(llDebug, "current position %" PRId64 " bytes", IoPosition());
  flags &= AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE | AVSEEK_FLAG_ANY | AVSEEK_FLAG_FRAME;
  int64_t target = position < 0 ? 0 : position;
  if (!(flags & AVSEEK_FLAG_BYTE)) {
    if (defaultStream_ >= 0)
      target = ff::av_rescale_q(target, Microseconds, context->streams[defaultStream_]->time_base);
    if (defaultStartTime_ > 0) target += defaultStartTime_;
  }
  if (videoCodec_) ff::avcodec_flush_buffers(videoCodec_.get());
  DropPendingPacket();
  draining_ = false;
  endOfStream_ = false;
  ResetFrameInfo();

  int rc;
  if (position > 0) {
    rc = ff::av_seek_frame(context, defaultStream_, target, flags);
  } else {
    rc = ff::av_seek_frame(context, defaultStream_, 0, flags | AVSEEK_FLAG_BACKWARD);
    if (rc < 0)
      rc = ff::av_seek_frame(context, defaultStream_, position, flags & ~AVSEEK_FLAG_BACKWARD);
  }
  const bool sought = rc >= 0;
  if (!sought) {
    if (flags & AVSEEK_FLAG_BYTE)
      ReportFmt(llError, "could not seek to position %" PRId64 " bytes", position);
    else
      ReportFmt(llError, "could not seek to position %0.3f seconds", double(position) / AV_TIME_BASE);
  }
  if (context->pb) {
    ReportFmt(llDebug, "seek to position %" PRId64 " bytes", IoPosition());
    if (IoAtEnd()) {
      if (sought) Report(llInfo, "stream eof reached.");
      endOfStream_ = true;
      return false;
    }
  }
  return sought;
}

bool TFFDecoder::OpenVideoCodec(int stream) {
  if (videoCodec_ && codecStream_ == stream) return true;
  CloseVideoCodec();
  const AVStream* st = FormatContext()->streams[stream];
  const AVCodecParameters* parameters = st->codecpar;
  if (parameters->width == 0 || parameters->height == 0) {
    Report(llError, "frame size of codec is invalid.");
    return false;
  }
  const AVCodec* codec = ff::avcodec_find_decoder(parameters->codec_id);
  if (!codec) {
    ReportFmt(llError, "Unsupported codec (id=%d) for input file stream #%d",
              int(parameters->codec_id), stream);
    return false;
  }
  TCodecContextPtr context(ff::avcodec_alloc_context3(codec));
  bool opened = context && ff::avcodec_parameters_to_context(context.get(), parameters) >= 0;
  if (opened) {
    context->pkt_timebase = st->time_base;
    // Slice threads add no output delay, so stepping stays cheap.
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 0;
    opened = OpenCodecLocked(context.get(), codec, nullptr) >= 0;
  }
  if (opened && !packet_) packet_.reset(ff::av_packet_alloc());
  if (opened && !frame_) frame_.reset(ff::av_frame_alloc());
  if (!opened || !packet_ || !frame_) {
    ReportFmt(llError, "Error while opening codec for input file stream #%d", stream);
    return false;
  }
  videoCodec_ = std::move(context);
  codecStream_ = stream;
  draining_ = false;
  return true;
}

void TFFDecoder::DropPendingPacket() {
  if (packetPending_) ff::av_packet_unref(packet_.get());
  packetPending_ = false;
}

void TFFDecoder::CloseVideoCodec() {
  DropPendingPacket();
  videoCodec_.reset();
  codecStream_ = -1;
  draining_ = false;
  // A closed decoder keeps no library objects.
  packet_.reset();
  frame_.reset();
}

bool TFFDecoder::DecodeFrame(int streamIndex) {
  int stream = -1;
  if (!SelectVideoStream(streamIndex, stream)) return false;
  if (IsImage2() && pictureReady_) return true;
  if (!kept_.empty() && shown_ + 1 < kept_.size()) return StepToKept(shown_ + 1);
  if (endOfStream_) {
    Report(llInfo, "stream eof reached.");
    return false;
  }
  if (!OpenVideoCodec(stream)) return false;
  return ReceiveFrame(stream, IoPosition());
}

bool TFFDecoder::ReachEndOfStream() {
  Report(llInfo, "stream eof reached.");
  endOfStream_ = true;
  return false;
}

// Feeds packets of `stream` to the codec until it gives a picture.  Pictures
// the codec still holds are taken first; at the end of the input the codec is
// drained, so the last pictures of a stream with delay are not lost.
bool TFFDecoder::ReceiveFrame(int stream, int64_t readPosition) {
  AVFormatContext* context = FormatContext();
  AVCodecContext* codec = videoCodec_.get();
  for (;;) {
    const int received = ff::avcodec_receive_frame(codec, frame_.get());
    if (received >= 0) {
      ReportFmt(llDebug, "pkt.st_idx=%d, dts=%" PRId64 ", pts=%" PRId64 ", flags=%d, pict_type=%d",
                stream, frame_->pkt_dts, sentPTS_, sentFlags_, int(frame_->pict_type));
      StoreFrame(context->streams[stream], readPosition);
      ff::av_frame_unref(frame_.get());
      return true;
    }
    // Once drained, or when a drained codec fails, there is nothing more.
    if (received == AVERROR_EOF || draining_) return ReachEndOfStream();
    // Any other decoding error is the library's to log; more input may recover.

    if (!packetPending_) {
      const int read = ff::av_read_frame(context, packet_.get());
      if (read < 0) {
        if (read == AVERROR(EAGAIN)) {
          Report(llInfo, "no data, please try again.");
          return false;
        }
        if (read != AVERROR_EOF && !IoAtEnd()) {
          ReportFmt(llInfo, "unknown error #%d.", read);
          return false;
        }
        ff::avcodec_send_packet(codec, nullptr);
        draining_ = true;
        sentPTS_ = AV_NOPTS_VALUE;
        sentFlags_ = 0;
        continue;
      }
      if (packet_->stream_index != stream) {
        ff::av_packet_unref(packet_.get());
        continue;
      }
    }
    const int sent = ff::avcodec_send_packet(codec, packet_.get());
    // "Try again" means a picture must be taken first: keep the packet, unless
    // the codec just said it has none, which would loop for ever.
    packetPending_ = sent == AVERROR(EAGAIN) && received != AVERROR(EAGAIN);
    if (packetPending_) continue;
    sentPTS_ = packet_->pts;
    sentFlags_ = packet_->flags;
    // A packet the codec rejects is skipped; the codec has logged why.
    ff::av_packet_unref(packet_.get());
  }
}

void TFFDecoder::StoreFrame(const AVStream* stream, int64_t readPosition) {
  const AVFrame* frame = frame_.get();
  const auto format = AVPixelFormat(frame->format);
  TFrameInfo info;
  info.pixelFormat = frame->format;
  info.width = frame->width;
  info.height = frame->height;
  info.keyFrame = frame->key_frame != 0;
  info.pictureType =
      frame->pict_type >= 0 && frame->pict_type <= 7 ? uint8_t(frame->pict_type) : 0;

  // The decoding time of the packet that completed the picture comes first
  // (pictures then follow in display order), then the library's best guess
  // of the presentation time, then the last packet's presentation time.
  int64_t time = frame->pkt_dts;
  if (!HasValue(time)) time = frame->best_effort_timestamp;
  if (!HasValue(time)) time = sentPTS_;
  if (HasValue(time)) {
    if (HasValue(stream->start_time)) time -= stream->start_time;
    info.framePTS = ff::av_rescale_q(time, stream->time_base, Microseconds);
    ReportFmt(llDebug, "decode PTS: %0.3f", double(info.framePTS) / AV_TIME_BASE);
  }
  info.packetDTS = frame->pkt_dts;
  info.packetPTS = sentPTS_;
  info.packetStreamIndex = stream->index;
  info.framePosition = readPosition;

  // Keeping starts at a key frame: a picture decoded after a seek but before
  // one may lack its references, and must not be shown again.
  if (keptBudget_ > 0 && (info.keyFrame || !kept_.empty()) && KeepReceivedFrame(info)) return;
  // Copied: the picture stands alone, and nothing kept follows from it.
  DropKeptPictures();
  TakeFrameInfo(info);
  picture_ = TPicture{};
  const int size = ff::av_image_get_buffer_size(format, info.width, info.height, PictureRowAlignment);
  pictureReady_ = size > 0 && pictureBuffer_.Reserve(size_t(size));
  if (!pictureReady_) return;
  ff::av_image_fill_arrays(picture_.data, picture_.linesize, pictureBuffer_.Data(), format,
                           info.width, info.height, PictureRowAlignment);
  ff::av_image_copy(picture_.data, picture_.linesize, const_cast<const uint8_t**>(frame->data),
                    frame->linesize, format, info.width, info.height);
}

// ---- Kept pictures ----

void TFFDecoder::SetKeptPictureBudget(size_t bytes) {
  keptBudget_ = bytes;
  // The shown picture stays whatever the budget.
  while (kept_.size() > 1 && shown_ > 0 && keptBytes_ > keptBudget_) {
    DropOldestKept();
    --shown_;
  }
  while (!spare_.empty() && (keptBudget_ == 0 || keptBytes_ + spareBytes_ > keptBudget_)) {
    spareBytes_ -= spare_.back().Size();
    spare_.pop_back();
  }
}

bool TFFDecoder::KeepReceivedFrame(const TFrameInfo& info) {
  // Appended only after the last kept picture: the decoder decodes anew only
  // when that one is shown.
  if (!kept_.empty() && shown_ + 1 != kept_.size()) return false;
  const AVFrame* frame = frame_.get();
  const auto format = AVPixelFormat(frame->format);
  const int size =
      ff::av_image_get_buffer_size(format, info.width, info.height, PictureRowAlignment);
  if (size <= 0) return false;
  TKeptPicture kept;
  if (!spare_.empty()) {
    kept.buffer = std::move(spare_.back());
    spare_.pop_back();
    spareBytes_ -= kept.buffer.Size();
  }
  if (!kept.buffer.Reserve(size_t(size))) return false;
  ff::av_image_fill_arrays(kept.picture.data, kept.picture.linesize, kept.buffer.Data(), format,
                           info.width, info.height, PictureRowAlignment);
  ff::av_image_copy(kept.picture.data, kept.picture.linesize,
                    const_cast<const uint8_t**>(frame->data), frame->linesize, format, info.width,
                    info.height);
  kept.info = info;
  keptBytes_ += kept.buffer.Size();
  kept_.push_back(std::move(kept));
  while (kept_.size() > 1 && keptBytes_ > keptBudget_) DropOldestKept();
  return ShowKept(kept_.size() - 1);
}

void TFFDecoder::DropOldestKept() {
  keptBytes_ -= kept_.front().buffer.Size();
  KeepSpare(std::move(kept_.front().buffer));
  kept_.pop_front();
}

void TFFDecoder::KeepSpare(TPictureBuffer buffer) {
  // One spare is always kept (while keeping at all): a full budget lets one
  // picture go for every one it keeps, and the next takes its buffer.
  const bool fits = spare_.empty() || keptBytes_ + spareBytes_ + buffer.Size() <= keptBudget_;
  if (keptBudget_ == 0 || buffer.Size() == 0 || !fits) return;
  spareBytes_ += buffer.Size();
  spare_.push_back(std::move(buffer));
}

bool TFFDecoder::ShowKept(size_t index) {
  const TKeptPicture& kept = kept_[index];
  shown_ = index;
  TakeFrameInfo(kept.info);
  picture_ = kept.picture;
  pictureReady_ = true;
  // A kept picture is never past the end: decoding goes on after the last
  // one (and finds the end again when it was reached).
  endOfStream_ = false;
  return true;
}

bool TFFDecoder::StepToKept(size_t index) {
  ShowKept(index);
  ReportFmt(llDebug, "kept PTS: %0.3f", double(current_.framePTS) / AV_TIME_BASE);
  return true;
}

void TFFDecoder::DropKeptPictures() {
  if (kept_.empty()) return;
  // The current picture may lie in a kept frame.
  if (pictureReady_) {
    pictureReady_ = false;
    picture_ = TPicture{};
  }
  while (!kept_.empty()) DropOldestKept();
  shown_ = 0;
  keptBytes_ = 0;
}

bool TFFDecoder::DecodeToKeyFrame(int stream, int64_t before) {
  for (;;) {
    if (!DecodeFrame(stream)) return false;
    if (current_.keyFrame || !HasValue(current_.framePTS) || current_.framePTS >= before)
      return true;
  }
}

bool TFFDecoder::SeekToPreviousKeyFrame(int streamIndex) {
  int stream = -1;
  if (!SelectVideoStream(streamIndex, stream)) return false;
  const int64_t duration = FrameDuration(stream);
  const int64_t containerDuration = FormatContext()->duration;
  int64_t reference = 0;
  if (HasValue(current_.framePTS))
    reference = current_.framePTS;
  else if (HasValue(previousPTS_))
    reference = previousPTS_;
  else if (HasValue(containerDuration) && containerDuration > 0)
    reference = containerDuration;

  // Each probe seeks back to the key frame before reference - offset and
  // decodes it.  Index-based seeks land on that key frame at once; a seek
  // that lands too late (a container without an index) moves the next probe
  // twice as far back, so a long group of pictures costs a few probes, not
  // one per frame.  The start of the stream is the last place probed.
  bool probedStart = false;
  for (int64_t offset = duration; !probedStart; offset *= 2) {
    int64_t target = reference - offset;
    if (target < -(duration / 2)) {
      if (offset == duration) break;  // the picture shown is the first one
      target = 0;
    }
    probedStart = target <= 0;
    const bool decoded =
        Seek(AVSEEK_FLAG_BACKWARD, target) && DecodeToKeyFrame(stream, reference);
    if (decoded) {
      const int64_t landed = current_.framePTS;
      if (!HasValue(landed) || landed < reference || landed <= 0) return true;
    } else if (reference < offset) {
      break;
    }
  }
  SetLastErrMsg(PreviousKeyFrameFailure + LastErrMsg());
  return false;
}

bool TFFDecoder::DecodePreviousFrame(int streamIndex) {
  int stream = -1;
  if (!SelectVideoStream(streamIndex, stream)) return false;
  if (!kept_.empty() && shown_ > 0) return StepToKept(shown_ - 1);
  // Otherwise the pictures decoded from the previous key frame up to the
  // wanted one are kept (within the budget), so the next steps back are
  // served from them.
  const int64_t duration = FrameDuration(stream);
  int64_t shown = 0;
  if (HasValue(current_.framePTS))
    shown = current_.framePTS;
  else if (HasValue(previousPTS_))
    shown = previousPTS_;
  const int64_t target = shown - 2 * duration;
  if (!SeekToPreviousKeyFrame(stream)) return false;
  while (current_.framePTS <= target)
    if (!DecodeFrame(stream)) return false;
  return true;
}

bool TFFDecoder::CopyToBitmap(TBitmap& bitmap) {
  if (!pictureReady_) {
    Report(llError, "picture not ready, please decode first");
    return false;
  }
  converter_->SetBitsPixel(24);
  if (converter_->ToRGB(picture_, AVPixelFormat(current_.pixelFormat), false, current_.height,
                         current_.width)) {
    converter_->PictureToBitmap(bitmap);
    return true;
  }
  bitmap.SetFormat(bf24Bit);
  bitmap.SetSize(current_.width, current_.height);
  bitmap.Fill(0);
  Report(llError, converter_->LastErrMsg());
  return false;
}

}  // namespace vidora
