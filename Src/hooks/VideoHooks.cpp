/*
 * Gives hook handlers and plug-ins each picture or audio block of a conversion and hands on what
 * they change. Decoded pictures pass through PreprocessDecodedPicture: they are deinterlaced into
 * decodedBuffer_, then go to CallVideoHook or to RunFrameHookChain. Pictures to encode pass
 * through EncodePicture, which calls OutputHook and then Preview; DeliverPreview is called only
 * from Preview. CallVideoHook wraps the picture in a THookBitmap, which calls the converter's
 * ToRGB only on Read or Edit, and WriteBack turns an edited bitmap back into a picture. The
 * preview fields are shared with the owner's thread under VideoPreviewLock, and the two
 * THookBuffers keep their frames from picture to picture until Release.
 */
#include "VideoHooks.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "FFApi.h"
#include "FFLog.h"

namespace vidora {

namespace {

// Logged whenever a hook buffer cannot be allocated or prepared.
const char* const kBufferError = "hook buf malloc error.";

// Only the plane pointers and strides are taken, not ownership, so the picture is valid only while
// the frame is.
TPicture PictureOf(const AVFrame& frame) {
  TPicture picture;
  for (int i = 0; i < 4; ++i) {
    picture.data[i] = frame.data[i];
    picture.linesize[i] = frame.linesize[i];
  }
  return picture;
}

void LogError(void* sender, const std::string& text) { DefaultLogger().Log(sender, llError, text); }

// Must run inside a catch handler, because the bare throw rethrows the exception being handled.
std::string ExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Copies the bitmap's rows into a picture of the bitmap's own pixel format.
void CopyBitmapRows(const TBitmap& bitmap, AVFrame& target) {
  // Clamped to both sizes; a 640-pixel-wide bitmap with BytesPerPixel 3 copies 1920 bytes per row
  // into the target's stride-spaced rows.
  const int rows = std::min(bitmap.Height(), target.height);
  const size_t bytes = size_t(std::min(bitmap.Width(), target.width)) * bitmap.BytesPerPixel();
  for (int y = 0; y < rows; ++y)
    std::memcpy(target.data[0] + ptrdiff_t(y) * target.linesize[0], bitmap.Scanline(y), bytes);
}

// Writes the handler's bitmap back into a writable picture; returns that
// picture, or nullptr after logging why it could not be done.
AVFrame* WriteBack(void* sender, TFormatConverter& converter, AVFrame* picture, THookBuffer& buffer,
                   bool& stop) {
  const TBitmap& bitmap = converter.Bitmap();
  if (bitmap.Format() != converter.BitmapFormat() || bitmap.Width() != picture->width ||
      bitmap.Height() != picture->height) {
    // Rows of another length would overrun the picture.
    LogError(sender, "Error occurs VideoHook event: the bitmap's size or format was changed");
    return nullptr;
  }
  AVFrame* target = picture;
  // The picture is written in place only when it is already the buffer's own frame; otherwise the
  // buffer takes its format, size and properties, so a frame the caller was given is never
  // overwritten.
  if (!buffer.Holds(picture)) {
    if (!buffer.Prepare(*picture)) {
      LogError(sender, kBufferError);
      return nullptr;
    }
    target = buffer.Frame();
  }
  const TPicture* current = converter.CurrentPicture();
  // The buffer was prepared in the picture's format, which here is the bitmap's, so copying rows
  // replaces a colour conversion.
  if (current && current->data[0] == picture->data[0]) {
    // The converter used the picture in place (it is in the bitmap's format).
    if (target == picture)
      converter.BitmapToPicture();
    else
      CopyBitmapRows(bitmap, *target);
    return target;
  }
  // Otherwise FromRGB converts the bitmap into the target's planes and format.
  converter.BitmapToPicture();
  if (!converter.FromRGB(PictureOf(*target), AVPixelFormat(target->format), target->height,
                         target->width)) {
    LogError(sender, converter.LastErrMsg());
    // The hook is then removed for the rest of the conversion, as after a failed ToRGB.
    stop = true;
    return nullptr;
  }
  return target;
}

}  // namespace

// ---- THookBitmap ----

THookBitmap::THookBitmap(TFormatConverter& converter, const AVFrame& picture,
                         THookCounters* counters)
    : converter_(converter), picture_(picture), counters_(counters) {}

int THookBitmap::Width() const { return picture_.width; }
int THookBitmap::Height() const { return picture_.height; }

void THookBitmap::Convert() {
  // A handler that caught the first error gets the same error again on later calls, not a second
  // attempt.
  if (failed_) throw THookBitmapError(converter_.LastErrMsg());
  // Read followed by Edit costs one ToRGB and one counter step.
  if (converted_) return;
  if (counters_) ++counters_->ToBitmap;
  if (!converter_.ToRGB(PictureOf(picture_), AVPixelFormat(picture_.format), true, picture_.height,
                        picture_.width)) {
    failed_ = true;
    throw THookBitmapError(converter_.LastErrMsg());
  }
  converted_ = true;
}

const TBitmap& THookBitmap::Read() {
  Convert();
  return converter_.Bitmap();
}

TBitmap& THookBitmap::Edit() {
  Convert();
  // Set even when the handler only reads through Edit: write-back follows any Edit while update
  // stays set.
  edited_ = true;
  return converter_.Bitmap();
}

// ---- THookBuffer ----

AVFrame* THookBuffer::Frame() {
  // A failed allocation leaves the frame empty, so the next call tries again.
  if (!frame_) frame_.reset(ff::av_frame_alloc());
  return frame_.get();
}

bool THookBuffer::Prepare(const AVFrame& like) {
  AVFrame* frame = Frame();
  if (!frame) return false;
  // Keep the pixel memory across pictures of one geometry, but nothing else:
  // properties and side data are the new picture's.
  const bool keepPixels = frame->buf[0] && frame->format == like.format &&
                          frame->width == like.width && frame->height == like.height;
  AVBufferRef* buffers[AV_NUM_DATA_POINTERS] = {};
  uint8_t* data[AV_NUM_DATA_POINTERS] = {};
  int linesize[AV_NUM_DATA_POINTERS] = {};
  if (keepPixels) {
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
      // The references are detached so av_frame_unref keeps the pixels; they are put back below.
      buffers[i] = std::exchange(frame->buf[i], nullptr);
      data[i] = frame->data[i];
      linesize[i] = frame->linesize[i];
    }
  }
  // Unref also resets format and size, which is why they are set again afterwards.
  ff::av_frame_unref(frame);
  frame->format = like.format;
  frame->width = like.width;
  frame->height = like.height;
  if (keepPixels) {
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
      frame->buf[i] = buffers[i];
      frame->data[i] = data[i];
      frame->linesize[i] = linesize[i];
    }
    // Unref reset extended_data, so it must point at the restored planes again.
    frame->extended_data = frame->data;
  } else if (ff::av_frame_get_buffer(frame, 0) < 0) {
    return false;
  }
  // Still shared (the encoder may hold the last picture): make our own copy.
  return ff::av_frame_make_writable(frame) >= 0 && ff::av_frame_copy_props(frame, &like) >= 0;
}

bool THookBuffer::CopyFrom(const AVFrame& like) {
  // av_frame_copy needs equal format and size, which Prepare has just given the frame.
  return Prepare(like) && ff::av_frame_copy(frame_.get(), &like) >= 0;
}

// ---- CallVideoHook ----

AVFrame* CallVideoHook(TVideoHookProc& callback, void* sender, TFormatConverter& converter,
                       bool& bitmapCurrent, int64_t pts, int frameNumber, AVFrame* picture,
                       THookBuffer& buffer, THookCounters* counters) {
  bitmapCurrent = false;
  // Nothing to do: the picture goes on unchanged and no bitmap is made.
  if (!callback || !picture) return picture;
  THookBitmap bitmap(converter, *picture, counters);
  bool stop = false;
  bool update = true;
  try {
    callback(sender, bitmap, stop, update, pts, frameNumber);
  } catch (...) {
    // A failed conversion is reported below, whether the handler let the
    // error pass or not.
    if (!bitmap.Failed()) LogError(sender, "Error occurs VideoHook event: " + ExceptionText());
    // Drawing is discarded after an exception, even when Edit was called.
    update = false;
  }
  AVFrame* result = picture;
  // A failed conversion outranks the handler's choices; it is logged once here because the catch
  // above skipped it.
  if (bitmap.Failed()) {
    LogError(sender, converter.LastErrMsg());
    stop = true;
    update = false;
  } else if (update && bitmap.Edited()) {
    AVFrame* written = WriteBack(sender, converter, picture, buffer, stop);
    if (written) {
      result = written;
      if (counters) ++counters->FromBitmap;
    } else {
      update = false;
    }
  }
  // A bitmap that was read but not edited, or edited and written back, shows the picture handed
  // on; after Edit with update cleared it does not.
  bitmapCurrent = bitmap.Converted() && update;
  // The proc is taken by reference, so clearing it removes the owner's hook member itself.
  if (stop) callback = nullptr;
  return result;
}

// ---- Previews ----

std::mutex& VideoPreviewLock() {
  // One mutex for every THookState, created on first call.
  static std::mutex lock;
  return lock;
}

// ---- THookState ----

THookState::THookState(void* sender) : Sender(sender) {}

THookState::~THookState() = default;

void THookState::SetBitsPixel(int bits) {
  hookConverter_.SetBitsPixel(bits);
  previewConverter_.SetBitsPixel(bits);
}

int THookState::AddFrameHook(const std::string& value) {
  return vidora::AddFrameHook(frameHooks_, value);
}

void THookState::SetPreviewFlags(uint8_t flags) {
  std::lock_guard lock(VideoPreviewLock());
  previewFlags_ = flags;
  // Makes the next preview convert afresh instead of reusing the output hook's bitmap.
  previewFlagsChanged_ = true;
}

uint8_t THookState::PreviewFlags() const {
  std::lock_guard lock(VideoPreviewLock());
  return previewFlags_;
}

int64_t THookState::Now() const { return Clock ? Clock() : ff::av_gettime_relative(); }

AVFrame* THookState::PreprocessDecodedPicture(AVFrame* picture, int64_t pts, int frameNumber) {
  // With no deinterlacing, input hook or plug-ins, the picture passes untouched.
  if (!picture || !(Deinterlace || VideoInputHookProc || HasFrameHooks())) return picture;
  AVFrame* current = picture;
  if (Deinterlace) {
    AVFrame* target = decodedBuffer_.Frame();
    if (!target) {
      LogError(Sender, kBufferError);
      return picture;
    }
    // A failed deinterlace is logged and the original picture carries on.
    if (deinterlacer_.Run(*picture, *target))
      current = target;
    else
      LogError(Sender, "Deinterlacing failed.");
  }
  // The input hook takes precedence: with both set, the plug-ins never run.
  if (VideoInputHookProc) {
    bool bitmapCurrent = false;
    return CallVideoHook(VideoInputHookProc, Sender, hookConverter_, bitmapCurrent, pts,
                         frameNumber, current, decodedBuffer_, &counters_);
  }
  if (HasFrameHooks()) return RunFrameHookChain(current, pts);
  return current;
}

AVFrame* THookState::RunFrameHookChain(AVFrame* picture, int64_t pts) {
  // Plug-ins draw in place, so a picture not already in decodedBuffer_ is copied there first.
  if (!decodedBuffer_.Holds(picture)) {
    if (!decodedBuffer_.CopyFrom(*picture)) {
      LogError(Sender, kBufferError);
      return picture;
    }
    picture = decodedBuffer_.Frame();
  }
  FrameHookPicture planes;
  for (int i = 0; i < 4; ++i) {
    planes.data[i] = picture->data[i];
    planes.linesize[i] = picture->linesize[i];
  }
  RunFrameHooks(frameHooks_, planes, AVPixelFormat(picture->format), picture->width,
                picture->height, pts);
  return picture;
}

AVFrame* THookState::OutputHook(AVFrame* picture, int64_t pts, int frameNumber,
                                bool& bitmapCurrent) {
  bitmapCurrent = false;
  // Without an output hook no conversion is done; Preview converts for itself.
  if (!VideoOutputHookProc) return picture;
  return CallVideoHook(VideoOutputHookProc, Sender, previewConverter_, bitmapCurrent, pts,
                       frameNumber, picture, outputBuffer_, &counters_);
}

void THookState::Preview(const AVFrame& picture, int64_t pts, int frameNumber, bool bitmapCurrent) {
  bool windowNotice = false;
  bool deliver = false;
  bool reuseBitmap = false;
  {
    std::lock_guard lock(VideoPreviewLock());
    // Flags 0 return before the clock is read.
    if (previewFlags_ == 0) return;
    // There is no preview window in this engine: the window flag is turned
    // off at its first use, with one notice per object.
    if (previewFlags_ & PreviewWindowFlag) {
      previewFlags_ &= uint8_t(~PreviewWindowFlag);
      windowNotice = !std::exchange(windowNoticeGiven_, true);
    }
    if ((previewFlags_ & PreviewBitmapFlag) && PreviewBitmapProc) {
      const int64_t now = Now();
      // With PreviewInterval 100000 and the last preview at 1000000, a picture at 1050000 is
      // skipped and one at 1100001 is delivered; the first picture after Release is always
      // delivered.
      if (!previewed_ || now - lastPreview_ > PreviewInterval) {
        deliver = true;
        // Reuse needs the output hook to have left the preview converter's bitmap showing this
        // picture, with the flags unchanged since the last delivery.
        reuseBitmap = bitmapCurrent && !previewFlagsChanged_;
        previewed_ = true;
        lastPreview_ = now;
        previewFlagsChanged_ = false;
      }
    }
  }
  // Logging and the callback run outside the lock: both may wait for the
  // main thread, which may itself be waiting for the lock in SetPreviewFlags.
  if (windowNotice)
    DefaultLogger().Log(Sender, llWarning,
                        "The preview window is not available; use preview bitmaps instead.");
  if (deliver) DeliverPreview(picture, pts, frameNumber, reuseBitmap);
}

void THookState::DeliverPreview(const AVFrame& picture, int64_t pts, int frameNumber,
                                bool reuseBitmap) {
  if (!reuseBitmap) {
    // Counts the preview's own conversion.
    ++counters_.ToBitmap;
    if (!previewConverter_.ToRGB(PictureOf(picture), AVPixelFormat(picture.format), true,
                                 picture.height, picture.width)) {
      LogError(Sender, previewConverter_.LastErrMsg());
      std::lock_guard lock(VideoPreviewLock());
      // Bitmap previews stay off until the owner sets the flags again.
      previewFlags_ &= uint8_t(~PreviewBitmapFlag);
      return;
    }
  }
  // Counted even when the callback throws.
  ++counters_.Previews;
  try {
    PreviewBitmapProc(Sender, previewConverter_.Bitmap(), pts, frameNumber);
  } catch (...) {
    LogError(Sender, "Error occurs PreviewBitmap event: " + ExceptionText());
  }
}

AVFrame* THookState::EncodePicture(AVFrame* picture, int64_t pts, int frameNumber) {
  bool bitmapCurrent = false;
  AVFrame* result = OutputHook(picture, pts, frameNumber, bitmapCurrent);
  // A null result skips the preview.
  if (result) Preview(*result, pts, frameNumber, bitmapCurrent);
  return result;
}

void THookState::AudioHook(AVFrame& samples, int64_t pts) {
  // No handler or an empty block: nothing is touched.
  if (!AudioHookProc || samples.nb_samples <= 0) return;
  // Made writable so the handler's changes cannot reach a buffer shared elsewhere.
  if (ff::av_frame_make_writable(&samples) < 0) {
    LogError(Sender, "Error occurs AudioHook event: out of memory");
    return;
  }
  const auto format = AVSampleFormat(samples.format);
  const int channels = samples.ch_layout.nb_channels;
  const int bytesPerSample = ff::av_get_bytes_per_sample(format);
  // For example 1024 samples of 2 channels at 2 bytes give 4096 bytes.
  const int size = samples.nb_samples * channels * bytesPerSample;
  // Planar audio with one channel is already one contiguous block and is handed over in place.
  const bool planar = ff::av_sample_fmt_is_planar(format) && channels > 1;
  uint8_t* block = samples.extended_data[0];
  if (planar) {
    // The handler sees the block interleaved, as the decoder of old gave it.
    audioScratch_.resize(size_t(size));
    // Sample i of channel ch lands at (i * channels + ch) * bytesPerSample; with 2 channels and 2
    // bytes, sample 3 of channel 1 is at byte 14.
    for (int i = 0; i < samples.nb_samples; ++i)
      for (int ch = 0; ch < channels; ++ch)
        std::memcpy(&audioScratch_[(size_t(i) * channels + ch) * bytesPerSample],
                    samples.extended_data[ch] + ptrdiff_t(i) * bytesPerSample, bytesPerSample);
    block = audioScratch_.data();
  }
  try {
    // The packed counterpart of the format describes the interleaved block.
    AudioHookProc(Sender, block, ff::av_get_packed_sample_fmt(format), channels,
                  samples.sample_rate, size, pts);
  } catch (...) {
    LogError(Sender, "Error occurs AudioHook event: " + ExceptionText());
  }
  // Copied back even when the handler threw, so changes made before the throw are kept.
  if (planar) {
    for (int i = 0; i < samples.nb_samples; ++i)
      for (int ch = 0; ch < channels; ++ch)
        std::memcpy(samples.extended_data[ch] + ptrdiff_t(i) * bytesPerSample,
                    &audioScratch_[(size_t(i) * channels + ch) * bytesPerSample], bytesPerSample);
  }
}

void THookState::Release() {
  // Plug-in instances are released before the buffers they ran on are freed.
  ReleaseFrameHooks(frameHooks_);
  deinterlacer_.Reset();
  decodedBuffer_.Free();
  outputBuffer_.Free();
  audioScratch_.clear();
  // clear keeps capacity; shrink_to_fit gives the memory back.
  audioScratch_.shrink_to_fit();
  std::lock_guard lock(VideoPreviewLock());
  // The next conversion's first picture gets a preview at once.
  previewed_ = false;
}

// ---- Set-up checks ----

std::string CheckCopyCompatibility(const THookState& hooks, AVMediaType type) {
  // The first matching reason is returned; other media types always give "".
  if (type == AVMEDIA_TYPE_AUDIO) {
    if (hooks.HasAudioHook())
      return "-acodec copy and AudioHook are incompatible (frames are not decoded)";
  } else if (type == AVMEDIA_TYPE_VIDEO) {
    if (hooks.HasVideoHooks())
      return "-vcodec copy and VideoHook are incompatible (frames are not decoded)";
    if (hooks.HasFrameHooks())
      return "-vcodec copy and -vhook are incompatible (frames are not decoded)";
    if (hooks.PreviewOn())
      return "-vcodec copy and PostHooks are incompatible (frames are not decoded)";
  }
  return std::string();
}

}  // namespace vidora
