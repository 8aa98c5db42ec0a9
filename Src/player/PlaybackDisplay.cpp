// The display thread's work, always under the player mutex: which picture is
// due, the clocks, the position and end reports, and drawing (pictures fitted
// to the surface with black bars, bitmap subtitles, the audio waveform) into
// the surface handed to the host's video output.
#include <algorithm>
#include <cstring>

#include "Playback.h"

namespace vidora {

namespace {

// The frame timer is pulled up to the wall clock when it lags by more.
constexpr double MaxFrameTimerLag = 0.1;
// Used when neither the screen size nor any picture size is known.
constexpr int DefaultSurfaceWidth = 640;
constexpr int DefaultSurfaceHeight = 480;
constexpr int SurfaceRowAlignment = 64;
// Pictures shown further than this from the audio clock count as misses.
constexpr double SyncTolerance = 0.04;

}  // namespace

// Before any picture has been shown, this is the start time in seconds. While paused it is the
// shown pts. Otherwise it is the wall clock plus the drift set in ShowPicture, so it runs on in
// real time from the last picture.
double TPlayback::VideoClock() const {
  if (std::isnan(videoPts_)) return startTime_ / 1000000.0;
  if (paused_.load()) return videoPts_;
  return WallClock() + videoDrift_;
}

// NaN without an audio stream, so NextPictureTarget gets no audio clock to follow.
double TPlayback::MasterClock() const { return audioStream_ >= 0 ? AudioClock() : NoClock; }

// Called on the display thread for each rqRefresh. A new video serial (a seek) re-arms the end
// report for the new place.
void TPlayback::Refresh() {
  const int serial = videoQueue_.Serial();
  if (serial != displaySerial_) {
    displaySerial_ = serial;
    endReported_ = false;
  }
  if (videoStream_ >= 0) {
    RefreshVideo(WallClock());
  } else if (audioStream_ >= 0 && !paused_.load()) {
    DrawWaveform();
  }
  ReportPositionAndEnd();
  refreshes_.fetch_add(1);
}

void TPlayback::RefreshVideo(double now) {
  // The exchange clears the flag, so the timer is restarted only once per request.
  if (restartFrameTimer_.exchange(false)) timing_.frameTimer = now;
  // Pictures decoded before the last seek are dropped unseen, paused or not.
  const int serial = videoQueue_.Serial();
  // Front pictures are popped until one matches the current serial or the queue is empty; each
  // popped picture is counted as skipped.
  for (TQueuedPicture* stale = pictureQueue_.Front(); stale && stale->serial != serial;
       stale = pictureQueue_.Front()) {
    pictureQueue_.Pop();
    picturesSkipped_.fetch_add(1);
  }
  TQueuedPicture* picture = pictureQueue_.Front();
  if (!picture) return;
  if (paused_.load()) {
    // Paused: only a picture asked for (open, seek, step) is shown.
    if (forceShow_.load() <= 0) return;
    forceShow_.fetch_sub(1);
    ShowPicture(*picture, now);
    pictureQueue_.Pop();
    if (stepPending_) {
      stepPending_ = false;
      // psStep is reported only after the stepped picture is on screen.
      core_.ReportState(psStep);
    }
    return;
  }
  if (!WaitedForPlace(displayWaitSince_)) {
    // While waiting, the timer is kept at now, so the first picture's delay counts from when the
    // wait ends.
    timing_.frameTimer = now;  // the first picture's delay counts from the start
    return;
  }
  // A negative target means it is not yet computed, so it is set once per picture. A timer more
  // than 0.1 s behind is pulled up first, so late pictures are not shown in a rush.
  if (picture->target < 0) {
    if (now - timing_.frameTimer > MaxFrameTimerLag) timing_.frameTimer = now;
    picture->target = NextPictureTarget(timing_, picture->pts, VideoClock(), MasterClock());
  }
  // Not due yet; a later refresh checks again.
  if (now < picture->target) return;
  ShowPicture(*picture, now);
  pictureQueue_.Pop();
}

// Moves the video clock's base to this picture, records the sync error against the audio clock,
// makes the frame the shown one and draws it. The caller pops the queue entry, which is left
// without its frame.
void TPlayback::ShowPicture(TQueuedPicture& picture, double now) {
  videoPts_ = picture.pts;
  videoDrift_ = picture.pts - now;
  lastVideoClock_.store(picture.pts);
  if (audioStream_ >= 0 && !paused_.load()) {
    const double audio = AudioClock();
    if (!std::isnan(audio)) {
      // For example, pts 10.00 against audio 10.05 gives an error of 0.05, above 0.04, so it
      // counts as a miss.
      const double error = std::fabs(picture.pts - audio);
      if (error > maxSyncError_.load()) maxSyncError_.store(error);
      if (error > SyncTolerance) syncMisses_.fetch_add(1);
      syncSamples_.fetch_add(1);
    }
  }
  {
    std::lock_guard lock(shownMutex_);
    shown_ = std::move(picture.frame);
    shownPts_ = picture.pts;
  }
  picturesShown_.fetch_add(1);
  Draw();
}

void TPlayback::ReportPositionAndEnd() {
  const bool video = videoStream_ >= 0;
  // Files with video use the video clock only once a picture has been shown; audio-only files use
  // the audio clock.
  const double clock = video ? (std::isnan(videoPts_) ? NoClock : VideoClock()) : AudioClock();
  if (!std::isnan(clock)) {
    const int64_t position = PositionOf(clock, startTime_, duration_);
    // The position is reported the first time, then only when it has moved by more than
    // PositionStep in either direction, so seeks back are reported too.
    if (!positionReported_ || std::llabs(position - lastPosition_) > PositionStep) {
      core_.ReportPosition(position);
      lastPosition_ = position;
      positionReported_ = true;
    }
  }
  // The end is never reported before all data has been played, and never for a capture.
  if (!allDataPlayed_.load() || isCapture_) return;
  if (!video) {
    // Every refresh once the last decoded sound went to the device; the
    // event ring folds the repeats.
    if (audioStarved_.load()) core_.ReportState(psEnd);
  } else if (!endReported_ && videoDrained_.load() && pictureQueue_.Size() == 0) {
    // Reported once per serial; Refresh clears the flag when a seek changes the serial.
    endReported_ = true;
    core_.ReportState(psEnd);
  }
}

// ---- drawing ----

bool TPlayback::PrepareSurface(int& width, int& height) {
  // The size comes from the screen, else the shown picture, else the video, else 640x480. Returns
  // true only when the surface was reallocated (zeroed); when the size is unchanged, its contents
  // are kept.
  width = core_.screenWidth.load();
  height = core_.screenHeight.load();
  if (width <= 0 || height <= 0) {
    std::lock_guard lock(shownMutex_);
    width = shown_ ? shown_->width : VideoWidth();
    height = shown_ ? shown_->height : VideoHeight();
  }
  if (width <= 0 || height <= 0) {
    width = DefaultSurfaceWidth;
    height = DefaultSurfaceHeight;
  }
  if (width == surfaceWidth_ && height == surfaceHeight_) return false;
  const int bytesPerPixel = settings_.bitsPerPixel / 8;
  // Rows are rounded up to a multiple of 64 bytes; for example, 641 pixels * 4 bytes = 2564 bytes
  // becomes 2624.
  surfaceStride_ = (width * bytesPerPixel + SurfaceRowAlignment - 1) / SurfaceRowAlignment *
                   SurfaceRowAlignment;
  surface_.assign(size_t(surfaceStride_) * size_t(height), 0);
  surfaceWidth_ = width;
  surfaceHeight_ = height;
  return true;
}

// Black, with an opaque fourth byte on 32-bit surfaces.
static void FillBlack(std::vector<uint8_t>& surface, int bitsPerPixel) {
  if (bitsPerPixel == 24) {
    std::fill(surface.begin(), surface.end(), uint8_t(0));
    return;
  }
  // Moves in 4-byte steps; the i + 3 bound keeps each step inside the buffer.
  for (size_t i = 0; i + 3 < surface.size(); i += 4) {
    surface[i] = surface[i + 1] = surface[i + 2] = 0;
    surface[i + 3] = 255;
  }
}

// Time is in microseconds from the file's start; the waveform passes -1.
void TPlayback::Present(int64_t time) {
  TVideoImage image;
  image.Width = surfaceWidth_;
  image.Height = surfaceHeight_;
  image.BitsPerPixel = settings_.bitsPerPixel;
  image.Stride = surfaceStride_;
  image.Bits = surface_.data();
  image.Time = time;
  settings_.output->Present(image);
}

void TPlayback::Draw() {
  if (!settings_.output || settings_.disableDisplay) return;
  if (videoStream_ < 0) {
    DrawWaveform();
    return;
  }
  // Only this thread replaces shown_, so it may use it without the lock.
  if (shown_) DrawPicture(shown_.get(), std::llround(shownPts_ * 1000000.0) - startTime_);
}

void TPlayback::DrawPicture(const AVFrame* frame, int64_t time) {
  int width = 0, height = 0;
  const bool resized = PrepareSurface(width, height);
  const double aspect = DisplayAspect(core_.aspectRatio.load(), frame->width, frame->height,
                                      frame->sample_aspect_ratio.num,
                                      frame->sample_aspect_ratio.den);
  const TRect place = FitPicture(width, height, aspect);
  // The black bars are repainted only when the surface is new or the picture's rectangle moved;
  // otherwise the scaled picture overwrites the same area.
  if (resized || !(place == lastPlace_)) {
    FillBlack(surface_, settings_.bitsPerPixel);
    lastPlace_ = place;
  }
  // An empty rectangle means nothing is scaled or presented.
  if (place.width <= 0 || place.height <= 0) return;
  const AVPixelFormat target = settings_.bitsPerPixel == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
  // The cached context is reused while nothing changed, else freed and remade.
  scaler_.reset(ff::sws_getCachedContext(scaler_.release(), frame->width, frame->height,
                                         AVPixelFormat(frame->format), place.width, place.height,
                                         target, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler_) return;
  const int bytesPerPixel = settings_.bitsPerPixel / 8;
  // One packed plane starts at the rectangle's top-left corner, with the whole surface's stride,
  // so sws_scale writes only inside the rectangle.
  uint8_t* planes[4] = {surface_.data() + size_t(place.y) * size_t(surfaceStride_) +
                            size_t(place.x) * size_t(bytesPerPixel),
                        nullptr, nullptr, nullptr};
  int strides[4] = {surfaceStride_, 0, 0, 0};
  ff::sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
  DrawSubtitles(place, frame->width, frame->height, shownPts_);
  Present(time);
}

// Drops subtitles from an old serial or ones already ended, and wakes the producer waiting on
// subtitleRoom_ when any were dropped. It then blends every bitmap rect that has started into the
// picture's rectangle, scaling from the subtitle codec's frame size, or the picture's own size
// when the codec gives none.
void TPlayback::DrawSubtitles(const TRect& place, int pictureWidth, int pictureHeight, double pts) {
  if (subtitleStream_ < 0) return;
  const int serial = subtitleQueue_.Serial();
  std::lock_guard lock(subtitleMutex_);
  const size_t before = subtitles_.size();
  std::erase_if(subtitles_, [&](const std::unique_ptr<TQueuedSubtitle>& queued) {
    return queued->serial != serial || queued->end < pts;
  });
  if (subtitles_.size() != before) subtitleRoom_.notify_all();
  const int referenceWidth = subtitleCodec_->width > 0 ? subtitleCodec_->width : pictureWidth;
  const int referenceHeight = subtitleCodec_->height > 0 ? subtitleCodec_->height : pictureHeight;
  // For example, a 720-wide subtitle frame drawn into a 1440-wide rectangle gives a scale of 2.0.
  const double scaleX = double(place.width) / referenceWidth;
  const double scaleY = double(place.height) / referenceHeight;
  const int bytesPerPixel = settings_.bitsPerPixel / 8;
  for (const auto& queued : subtitles_) {
    // A subtitle not yet started is skipped but kept for later refreshes.
    if (queued->start > pts) continue;
    for (unsigned r = 0; r < queued->subtitle.num_rects; ++r) {
      const AVSubtitleRect* rect = queued->subtitle.rects[r];
      if (rect->type != SUBTITLE_BITMAP || !rect->data[0] || !rect->data[1]) continue;
      const auto* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
      const int left = place.x + int(rect->x * scaleX);
      const int top = place.y + int(rect->y * scaleY);
      // Right and bottom are clipped to the picture's rectangle; left and top are clipped to 0 by
      // the loops.
      const int right = std::min(place.x + place.width, place.x + int((rect->x + rect->w) * scaleX));
      const int bottom =
          std::min(place.y + place.height, place.y + int((rect->y + rect->h) * scaleY));
      for (int y = std::max(top, 0); y < bottom; ++y) {
        // Nearest source pixel, clamped to the bitmap's last row and column.
        const int sourceY = std::min(rect->h - 1, int((y - top) / scaleY));
        uint8_t* row = surface_.data() + size_t(y) * size_t(surfaceStride_);
        for (int x = std::max(left, 0); x < right; ++x) {
          const int sourceX = std::min(rect->w - 1, int((x - left) / scaleX));
          const uint32_t argb = palette[rect->data[0][sourceY * rect->linesize[0] + sourceX]];
          const unsigned alpha = argb >> 24;
          uint8_t* pixel = row + size_t(x) * size_t(bytesPerPixel);
          // The palette's low byte goes to pixel[0], in the B, G, R byte order of the BGR24/BGRA
          // surface; each channel is alpha-blended over the picture.
          const uint8_t colour[3] = {uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16)};
          for (int c = 0; c < 3; ++c)
            pixel[c] = uint8_t((colour[c] * alpha + pixel[c] * (255 - alpha)) / 255);
        }
      }
    }
  }
}

void TPlayback::DrawWaveform() {
  if (!settings_.output || settings_.disableDisplay || deviceChannels_ <= 0) return;
  int width = 0, height = 0;
  PrepareSurface(width, height);
  FillBlack(surface_, settings_.bitsPerPixel);
  const int channels = deviceChannels_;
  if (!paused_.load()) {
    // The sample being heard: the device buffer filled by the last callback
    // started playing then.
    double elapsed;
    {
      std::lock_guard lock(audioClockMutex_);
      elapsed = WallClock() - callbackTime_;
    }
    // heardBack is the number of frames of the last device buffer still to be played after elapsed
    // seconds. The window starts at least a surface width of frames back, so every column has a
    // sample.
    const int heardBack =
        FramesStillBuffered(deviceBufferBytes_ / (2 * channels), elapsed, deviceRate_);
    std::lock_guard lock(waveMutex_);
    waveStart_ = WaveformStart(wave_.data(), WaveSamples, waveIndex_, channels,
                               std::max(heardBack, width));
  }
  // A negative start draws only black. While paused, the previous start is kept, so the waveform
  // stays still.
  if (waveStart_ >= 0) {
    const int bytesPerPixel = settings_.bitsPerPixel / 8;
    auto white = [&](int x, int y) {
      uint8_t* pixel = surface_.data() + size_t(y) * size_t(surfaceStride_) +
                       size_t(x) * size_t(bytesPerPixel);
      pixel[0] = pixel[1] = pixel[2] = 255;
    };
    // Each channel gets a horizontal band; for example, 480 pixels high in stereo gives 240-pixel
    // bands centred at 120 and 360.
    const int band = height / channels;
    std::lock_guard lock(waveMutex_);
    for (int channel = 0; channel < channels; ++channel) {
      const int centre = channel * band + band / 2;
      for (int x = 0; x < width; ++x) {
        const int sample = wave_[size_t((waveStart_ + x * channels + channel) % WaveSamples)];
        // The peak reaches 45% of the band; for example, 32767 in a 240-pixel band gives 107
        // pixels.
        const int offset = sample * band * 9 / 20 / 32768;
        // A vertical line from the centre to the sample, in whichever direction, clamped to the
        // surface.
        const int from = std::clamp(centre - std::max(offset, 0), 0, height - 1);
        const int to = std::clamp(centre - std::min(offset, 0), 0, height - 1);
        for (int y = from; y <= to; ++y) white(x, y);
      }
      // A white line separates each band from the one above it.
      if (channel > 0)
        for (int x = 0; x < width; ++x) white(x, channel * band);
    }
  }
  Present(-1);
}

}  // namespace vidora
