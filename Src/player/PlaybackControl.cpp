// The owner thread's controls of a playing file (pause, step, resize, quit,
// snapshots) and the display thread's request loop with its refresh clock.
#include "Playback.h"

namespace vidora {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds RefreshInterval(5);
constexpr milliseconds WaveformRefreshInterval(20);
constexpr milliseconds PauseWait(250);

}  // namespace

void TPlayback::Post(unsigned request) {
  {
    std::lock_guard lock(requestMutex_);
    requests_ |= request;
  }
  requestChanged_.notify_all();
}

void TPlayback::RequestQuit() { Post(rqQuit); }

void TPlayback::Redraw() { Post(rqRedraw); }

void TPlayback::TogglePause(bool onlyPause) {
  if (!seekDone_.Wait(PauseWait)) seekDone_.Set();
  if (paused_.load()) {
    if (onlyPause) return;
    std::lock_guard lock(core_.playerMutex);
    const double now = WallClock();
    timing_.frameTimer += now - pausedAt_;
    // The video clock runs on from the picture on screen.
    if (!std::isnan(videoPts_)) videoDrift_ = videoPts_ - now;
    FreezeAudioClock(false);
    {
      std::lock_guard pauseLock(pauseMutex_);
      paused_.store(false);
      pausedPicturesAllowed_ = 0;
    }
    pauseReportAt_.store(0);
    pauseChanged_.notify_all();
    readWake_.notify_all();
    core_.ReportState(psResume);
    return;
  }
  // A picture being decoded for a seek or an open is let through first.
  if (HasVideo()) pictureQueued_.Wait(PauseWait);
  std::lock_guard lock(core_.playerMutex);
  FreezeAudioClock(true);
  {
    std::lock_guard pauseLock(pauseMutex_);
    paused_.store(true);
    pausedPicturesAllowed_ = 0;
  }
  pauseReportAt_.store(0);
  pausedAt_ = WallClock();
  readWake_.notify_all();
  core_.ReportState(psPause);
}

void TPlayback::Step() {
  if (!paused_.load()) {
    TogglePause(true);
    return;
  }
  std::lock_guard lock(core_.playerMutex);
  {
    std::lock_guard pauseLock(pauseMutex_);
    ++pausedPicturesAllowed_;
  }
  pauseChanged_.notify_all();
  forceShow_.fetch_add(1);
  stepPending_ = true;
}

TBitmap TPlayback::Snapshot(TFormatConverter& converter, int64_t& time) {
  time = -1;
  if (videoStream_ < 0) return TBitmap();
  TFramePtr picture;
  double pts = NoClock;
  {
    std::lock_guard lock(shownMutex_);
    if (shown_) picture.reset(ff::av_frame_clone(shown_.get()));
    pts = shownPts_;
  }
  if (!picture) return TBitmap(VideoWidth(), VideoHeight());
  TBitmap bitmap(picture->width, picture->height);
  TPicture source;
  for (int i = 0; i < 4; ++i) {
    source.data[i] = picture->data[i];
    source.linesize[i] = picture->linesize[i];
  }
  if (converter.ToRGB(source, AVPixelFormat(picture->format), true, picture->height,
                      picture->width))
    bitmap = converter.Bitmap();
  time = std::llround(pts * 1000000.0) - startTime_;
  return bitmap;
}

TPlayerStatistics TPlayback::Statistics() const {
  TPlayerStatistics statistics;
  statistics.PicturesQueued = picturesQueued_.load();
  statistics.PicturesShown = picturesShown_.load();
  statistics.PicturesSkipped = picturesSkipped_.load();
  statistics.Refreshes = refreshes_.load();
  statistics.MaxSyncError = maxSyncError_.load();
  statistics.SyncSamples = syncSamples_.load();
  statistics.SyncMisses = syncMisses_.load();
  statistics.AudioClock = audioStream_ >= 0 && !closed_.load() ? AudioClock() : NoClock;
  statistics.VideoClock = lastVideoClock_.load();
  return statistics;
}

// ---- the display thread ----

void TPlayback::PlayThreadMain() {
  core_.ReportState(psPlay);
  // The ring folds a state into an unread one: psPlay is let out before the
  // video thread can report psPause (bounded: a busy event thread only
  // costs this wait).
  core_.events.WaitEmpty(milliseconds(100));
  {
    std::lock_guard lock(core_.playerMutex);
    timing_.frameTimer = WallClock();
    // Pictures may be queued only now: psPlay comes before anything the
    // video thread reports.
    pictureQueue_.Open();
    if (paused_.load() && videoStream_ < 0) {
      pauseReportAt_.store(0);
      core_.ReportState(psPause);
    }
  }
  try {
    for (;;) {
      unsigned requests;
      {
        std::unique_lock lock(requestMutex_);
        requestChanged_.wait(lock, [&] { return requests_ != 0 || abort_.load(); });
        requests = requests_;
        requests_ = 0;  // a served refresh lets the refresh thread ask again
      }
      if ((requests & rqQuit) || abort_.load()) break;
      std::lock_guard lock(core_.playerMutex);
      HandleRequests(requests);
    }
  } catch (const std::exception& e) {
    core_.Log(llFatal, std::string("PlayThread Exception: ") + e.what());
  }
  Close();
  core_.ReportState(psStop);
  playThreadFinished_.Set();
}

void TPlayback::HandleRequests(unsigned requests) {
  if (requests & rqRedraw) Draw();
  if (requests & rqRefresh) Refresh();
}

void TPlayback::RefreshThreadMain() {
  const milliseconds interval = videoStream_ < 0 ? WaveformRefreshInterval : RefreshInterval;
  std::unique_lock lock(requestMutex_);
  while (!abort_.load()) {
    if (!(requests_ & rqRefresh)) {
      requests_ |= rqRefresh;
      requestChanged_.notify_all();
    }
    requestChanged_.wait_for(lock, interval, [&] { return abort_.load(); });
  }
}

}  // namespace vidora
