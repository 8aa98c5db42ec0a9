/*
 * Implements the player component on top of a TPlayback record and a shared TPlayerCore. Open
 * copies the core's properties into TOpenSettings, starts SDL audio and the playback's read
 * thread, and waits while serving main-thread calls until the open succeeds, fails or is
 * cancelled. On success the decoder adopts the demuxer, OnFileOpen fires, and the event thread and
 * playback start. Playback threads push states and positions into core.events, which the event
 * thread turns into OnState and OnPosition calls. Stop asks for quit, waits for the play thread,
 * then releases the decoder's file, the record and the audio subsystem in that order.
 */
#include "FFPlayer.h"

#include <chrono>

#include "FFDecode.h"
#include "FFLog.h"
#include "MainThreadQueue.h"
#include "Playback.h"

namespace vidora {

namespace {

using std::chrono::milliseconds;

// Waits until done(); on the main thread queued calls keep being served
// meanwhile and the host's OnPumpMessages runs between checks (about every
// 20 ms), elsewhere block(timeout) waits on the underlying event.
template <typename Done, typename Block>
bool WaitServing(TPlayerCore& core, Done done, Block block, milliseconds timeout) {
  // Off the main thread there are no queued calls to serve, so a single blocking wait is enough.
  // done() is checked again in case the wait timed out just as the condition became true; callers
  // repeat the call while it returns false.
  if (!IsMainThread()) return block(timeout) || done();
  // Calling done() before and after the pump lets a handler run by the pump end the wait in the
  // same round.
  return WaitServingMainThreadCalls(
      [&] {
        if (done()) return true;
        core.PumpHostMessages();
        return done();
      },
      timeout);
}

// Returns nullptr for adDefault and for any value outside the listed cases, so StartAudio resets
// the hint instead of setting it.
const char* AudioDriverName(TAudioDriver driver) {
  switch (driver) {
    case adDirectSound:
      return "pulseaudio";
    case adWaveOut:
      return "alsa";
    case adDefault:
      break;
  }
  return nullptr;
}

}  // namespace

// ---- TPlayerCore ----

TPlayerCore::TPlayerCore(TFFPlayer& player) : owner(player) {}
TPlayerCore::~TPlayerCore() = default;

void TPlayerCore::Log(TLogLevel level, const std::string& text) {
  DefaultLogger().Log(&owner, level, text);
}

void TPlayerCore::SetLastError(const std::string& text) {
  std::lock_guard lock(errorMutex_);
  lastError_ = text;
}

std::string TPlayerCore::LastError() const {
  std::lock_guard lock(errorMutex_);
  return lastError_;
}

// The handler is copied under handlerMutex and run after unlocking, so the destructor clearing
// handlers never waits on a running handler.
void TPlayerCore::PumpHostMessages() {
  std::unique_lock lock(handlerMutex);
  auto handler = owner.OnPumpMessages;
  lock.unlock();
  if (!handler) return;
  try {
    handler(owner);
  } catch (const std::exception& e) {
    Log(llError, std::string("OnPumpMessages handler failed: ") + e.what());
  } catch (...) {
    Log(llError, "OnPumpMessages handler failed.");
  }
}

bool TPlayerCore::HasStateHandler() const {
  std::lock_guard lock(handlerMutex);
  return bool(owner.OnState);
}

void TPlayerCore::Fire(const char* what, const std::function<void()>& call) {
  try {
    if (triggerEventInMainThread.load())
      RunInMainThread(call);
    else
      call();
  } catch (const std::exception& e) {
    Log(llError, std::string(what) + " handler failed: " + e.what());
  } catch (...) {
    Log(llError, std::string(what) + " handler failed.");
  }
}

void TPlayerCore::ReportState(TPlayState state) {
  // The state is stored before it is queued, so PlayState() already returns it when the OnState
  // handler runs later on the event thread.
  playState_.store(state);
  if (HasStateHandler()) events.Put(TPlayerEventRing::evState, state, 0);
  // With OnState assigned, psStop queues both entries. The event thread breaks on the state entry,
  // so the quit entry stays in the ring until StartEventThread clears it.
  if (state == psStop) events.Put(TPlayerEventRing::evQuit, 0, 0);
}

void TPlayerCore::ReportPosition(int64_t position) {
  events.Put(TPlayerEventRing::evPosition, 0, position);
}

// ---- TFFPlayer: the component's own threads and helpers ----

namespace {

// The event thread: fires OnPosition and OnState for the ring's entries until
// a psStop state or a quit entry.
void EventThreadMain(TPlayerCore& core) {
  TFFPlayer& player = core.owner;
  for (;;) {
    // A 100 ms timeout only repeats the loop; the thread ends only through a psStop state or a
    // quit entry.
    if (!core.events.WaitNotEmpty(milliseconds(100))) continue;
    const TPlayerEventRing::TEntry entry = core.events.Take();
    if (entry.kind == TPlayerEventRing::evPosition) {
      core.Fire("OnPosition", [&] {
        std::unique_lock lock(core.handlerMutex);
        auto handler = player.OnPosition;
        lock.unlock();
        if (handler) handler(player, entry.value64);
      });
    } else if (entry.kind == TPlayerEventRing::evState) {
      core.Fire("OnState", [&] {
        std::unique_lock lock(core.handlerMutex);
        auto handler = player.OnState;
        lock.unlock();
        if (handler) handler(player, TPlayState(entry.value));
      });
      if (entry.value == psStop) break;
    } else if (entry.kind == TPlayerEventRing::evQuit) {
      break;
    }
  }
  // The flag is cleared before waiters are notified, so JoinEventThread's predicate reads false
  // when it wakes.
  core.eventThreadRunning.store(false);
  NotifyMainThreadWaiters();
}

// Joins the event thread; on the main thread its pending calls are served
// meanwhile (it may be waiting for the main thread to run a handler).
void JoinEventThread(TPlayerCore& core) {
  if (!core.eventThread.joinable()) return;
  // On the main thread the join is deferred until eventThreadRunning is false, checked in 100 ms
  // rounds; other threads join directly.
  if (IsMainThread())
    while (!WaitServingMainThreadCalls([&] { return !core.eventThreadRunning.load(); },
                                       milliseconds(100))) {
    }
  core.eventThread.join();
}

void StartEventThread(TPlayerCore& core) {
  // Joining first means the assignment below never replaces a joinable std::thread, which would
  // call std::terminate.
  JoinEventThread(core);
  // Drops entries left from the previous file, such as the quit entry queued after psStop.
  core.events.Clear();
  core.eventThreadRunning.store(true);
  core.eventThread = std::thread(EventThreadMain, std::ref(core));
}

}  // namespace

TFFPlayer::TFFPlayer()
    : TFFBaseComponent(PlayerLibraries), core_(std::make_unique<TPlayerCore>(*this)) {}

TFFPlayer::~TFFPlayer() {
  {
    // Handlers are cleared before stopping, so the event thread and calls served during Stop's
    // wait find them empty.
    std::lock_guard lock(core_->handlerMutex);
    OnFileOpen = nullptr;
    OnPosition = nullptr;
    OnState = nullptr;
    OnVideoHook = nullptr;
    OnAudioHook = nullptr;
    OnBeforeFindStreamInfo = nullptr;
    OnPumpMessages = nullptr;
  }
  Stop(true);
  if (core_->eventThread.joinable()) {
    // Makes the event thread leave even if no psStop state reached it; if the thread already
    // ended, the entry just stays in the ring.
    core_->events.Put(TPlayerEventRing::evQuit, 0, 0);
    JoinEventThread(*core_);
  }
}

bool TFFPlayer::LoadAVLib(const std::string& path, bool withSDL) {
  if (!TFFBaseComponent::LoadAVLib(path)) {
    // LastErrMsg() reads the core's copy, so the base component's message is copied there too.
    core_->SetLastError(TFFBaseComponent::LastErrMsg());
    return false;
  }
  // SDL is loaded only once; later calls with withSDL skip loading.
  if (withSDL && !core_->sdl.Loaded()) {
    std::string error;
    if (!core_->sdl.Load(path, error)) {
      SetLastErrMsg(error);
      core_->SetLastError(error);
      core_->Log(llError, error);
      return false;
    }
  }
  return true;
}

bool TFFPlayer::SDLLoaded() const { return core_->sdl.Loaded(); }

// Starts SDL's audio subsystem with the chosen driver.  A failure is logged
// and leaves the file to play without sound.
static bool StartAudio(TPlayerCore& core) {
  TSDLLoader& sdl = core.sdl;
  std::lock_guard lock(SDLLock());
  // SDL would otherwise take SIGINT and SIGTERM for its own quit event, which
  // nothing here reads: the host could no longer be ended by them.
  sdl.SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  // adDefault resets the hint, so a driver chosen for an earlier Open does not carry over.
  if (const char* driver = AudioDriverName(core.audioDriver.load()))
    sdl.SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
  else
    sdl.SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  if (sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    core.Log(llError, std::string("Could not initialize SDL audio: ") + sdl.SDL_GetError());
    return false;
  }
  const char* name = sdl.SDL_GetCurrentAudioDriver();
  core.Log(llDebug, std::string("using audio driver: ") + (name ? name : "") + "\n");
  // Only a successful start sets audioStarted, so ShutdownAudio does nothing when audio was
  // disabled or failed to start.
  core.audioStarted = true;
  return true;
}

static void ShutdownAudio(TPlayerCore& core) {
  if (!core.audioStarted) return;
  std::lock_guard lock(SDLLock());
  core.sdl.SDL_QuitSubSystem(SDL_INIT_AUDIO);
  core.audioStarted = false;
}

bool TFFPlayer::Open(const std::string& fileName, TVideoOutput* output, bool paused) {
  TPlayerCore& core = *core_;
  auto fail = [&](const std::string& text) {
    core.Log(llError, text);
    core.SetLastError(text);
    SetLastErrMsg(text);
    return false;
  };
  if (!AVLibLoaded()) return fail("libav not loaded.");
  if (!core.sdl.Loaded()) return fail("sdl not loaded.");
  // Closes any previous file before the properties are read for this one.
  Stop(true);

  TOpenSettings settings;
  settings.fileName = fileName;
  settings.paused = paused;
  // disableDisplay forces disableVideo and writes it back, so DisableVideo() also returns true
  // from then on.
  if (core.disableDisplay.load()) core.disableVideo.store(true);
  settings.disableDisplay = core.disableDisplay.load();
  settings.disableAudio = core.disableAudio.load();
  settings.disableVideo = core.disableVideo.load();
  settings.frameWidth = core.frameWidth.load();
  settings.frameHeight = core.frameHeight.load();
  settings.openTimeout = core.openTimeout.load();
  settings.videoFilter = core.videoFilter;
  settings.output = output;
  // Only an output reporting 24 bits gets 24; a null output or any other depth gets 32.
  settings.bitsPerPixel = output && output->BitsPerPixel() == 24 ? 24 : 32;
  // Short-circuits, so with audio disabled StartAudio is never called and audioStarted stays
  // false.
  settings.audioAvailable = !settings.disableAudio && StartAudio(core);

  auto playback = std::make_shared<TPlayback>(core, settings);
  {
    std::lock_guard lock(core.stateMutex);
    // Publishing the record as opening lets a Stop during the wait below cancel it.
    core.opening = playback;
  }
  playback->StartReadThread();
  // Repeats 100 ms rounds until OpenResult is 1 or -1; this loop has no time limit of its own.
  while (!WaitServing(core, [&] { return playback->OpenResult() != 0; },
                      [&](milliseconds timeout) { return playback->WaitOpenResult(timeout) != 0; },
                      milliseconds(100))) {
  }
  {
    std::lock_guard lock(core.stateMutex);
    core.opening.reset();
  }
  // A Stop during the wait (another thread, or a handler served meanwhile)
  // abandons the file even when it opened just before.
  if (playback->OpenResult() < 0 || playback->OpenCancelled()) {
    const std::string error =
        playback->OpenResult() < 0 ? playback->ErrorText() : "connecting/reading canceled";
    playback->Close();  // ends the read thread and whatever it started
    playback.reset();
    // Shuts down the audio subsystem this Open started.
    ShutdownAudio(core);
    core.SetLastError(error);
    SetLastErrMsg(error);
    return false;
  }

  // A decoder that cannot adopt the demuxer only logs a warning; playback goes on.
  try {
    core.decoder.SetFormatContext(playback->FormatContext());
  } catch (const std::exception& e) {
    core.Log(llWarning, e.what());
  }
  {
    std::lock_guard lock(core.stateMutex);
    // Published only after the decoder adopted the demuxer, so Stop never finds a playback the
    // decoder does not know.
    core.playback = playback;
    core.fileName = fileName;
  }
  // For example, a still image reports duration 0, and a file without video reports -1 for both
  // sizes.
  const int64_t duration = playback->IsImage() ? 0 : playback->Duration();
  const int frameWidth = playback->HasVideo() ? playback->VideoWidth() : -1;
  const int frameHeight = playback->HasVideo() ? playback->VideoHeight() : -1;
  int screenWidth = core.screenWidth.load();
  int screenHeight = core.screenHeight.load();
  // The handler receives screenWidth and screenHeight by reference through the captured locals,
  // and may change them.
  core.Fire("OnFileOpen", [&] {
    std::unique_lock lock(core.handlerMutex);
    auto handler = OnFileOpen;
    lock.unlock();
    if (handler) handler(*this, duration, frameWidth, frameHeight, screenWidth, screenHeight);
  });
  // Sizes still 0 after the handler take the output's client size; for example, 0×0 on a 640×360
  // panel becomes 640×360.
  if ((screenWidth == 0 || screenHeight == 0) && output) output->ClientSize(screenWidth, screenHeight);
  core.screenWidth.store(screenWidth);
  core.screenHeight.store(screenHeight);

  // The event thread clears the ring, so it must start before playback->Start; otherwise reports
  // from the starting threads could be wiped.
  StartEventThread(core);
  playback->Start();
  return true;
}

void TFFPlayer::TogglePause() {
  std::shared_ptr<TPlayback> playback;
  {
    std::lock_guard lock(core_->stateMutex);
    // The shared_ptr is copied under the lock and used outside it, so a concurrent Stop cannot
    // destroy the record mid-call.
    playback = core_->playback;
  }
  if (playback && !playback->Closed()) playback->TogglePause(false);
}

void TFFPlayer::Pause() {
  std::shared_ptr<TPlayback> playback;
  {
    std::lock_guard lock(core_->stateMutex);
    playback = core_->playback;
  }
  if (playback && !playback->Closed()) playback->TogglePause(true);
}

void TFFPlayer::StepFrame() {
  std::shared_ptr<TPlayback> playback;
  {
    std::lock_guard lock(core_->stateMutex);
    playback = core_->playback;
  }
  if (playback && !playback->Closed()) playback->Step();
}

void TFFPlayer::Stop(bool wait) {
  TPlayerCore& core = *core_;
  std::shared_ptr<TPlayback> playback;
  {
    std::lock_guard lock(core.stateMutex);
    playback = core.playback;
    // With no open file, the only thing to stop is an open in progress; Open then sees
    // OpenCancelled and fails.
    if (!playback) {
      if (core.opening) core.opening->CancelOpen();
      return;
    }
  }
  playback->RequestQuit();
  // Without waiting, core.playback keeps the record until a later waiting Stop (Open runs one)
  // releases it.
  if (!wait) return;

  const TManualEvent& finished = playback->PlayThreadFinished();
  // Each round waits 100 ms, so round 20 is about 2 s. The loop ends only when the play thread has
  // finished.
  for (int round = 1; !WaitServing(core, [&] { return finished.IsSet(); },
                                   [&](milliseconds timeout) { return finished.Wait(timeout); },
                                   milliseconds(100));
       ++round) {
    // The display thread closes every part of the file: reads and decoders
    // end through the abort flag and the interrupt callback, so this only
    // waits longer on a library call that ignores both.
    if (round == 20) core.Log(llWarning, "player did not stop within 2 seconds; still waiting");
  }
  playback->JoinPlayThread();
  {
    std::lock_guard lock(core.stateMutex);
    // A Stop or Open run by a handler served during the wait has closed this
    // file already (and may have opened the next one).
    if (core.playback != playback) return;
    core.playback.reset();
    core.fileName.clear();
  }
  // Kept so Statistics() still answers after the file is closed.
  core.lastStatistics = playback->Statistics();
  // The decoder must let go of the demuxer before the record's destruction closes it.
  core.decoder.CloseFile();
  playback.reset();  // closes the demuxer
  ShutdownAudio(core);
}

void TFFPlayer::Seek(uint8_t flags, bool wait, int64_t position) {
  std::shared_ptr<TPlayback> playback;
  {
    std::lock_guard lock(core_->stateMutex);
    playback = core_->playback;
  }
  if (!playback || playback->Closed()) return;
  int64_t target = position;
  // Time seeks are clamped to a known duration and shifted by StartTime. For example, 90 s into a
  // 60 s file starting at 1 s targets 61 s, in microseconds. Byte seeks pass position unchanged.
  if (!(flags & SeekByBytes)) {
    if (playback->Duration() >= 0) target = std::min(target, playback->Duration());
    target += playback->StartTime();
  }
  // relative is 1 for a position of 0 or below, and 0 otherwise.
  const int64_t relative = position <= 0 ? 1 : 0;
  // A seek already pending rejects this one, and nothing is awaited.
  if (!playback->RequestSeek(target, relative, flags)) return;
  if (!wait) return;
  // Generous limits: a seek the read thread cannot finish (a stalled network
  // source) must not hang the caller.
  const milliseconds limit(15000);
  TPlayerCore& core = *core_;
  // A closed playback also ends the wait, so a Stop served meanwhile does not keep it running to
  // the limit.
  WaitServing(
      core, [&] { return playback->WaitSeekDone(milliseconds(0)) || playback->Closed(); },
      [&](milliseconds timeout) { return playback->WaitSeekDone(timeout); }, limit);
  if (playback->HasVideo())
    WaitServing(
        core, [&] { return playback->WaitPictureQueued(milliseconds(0)) || playback->Closed(); },
        [&](milliseconds timeout) { return playback->WaitPictureQueued(timeout); }, limit);
}

TBitmap TFFPlayer::CurrentFrameBitmap(int64_t& time) {
  std::shared_ptr<TPlayback> playback;
  {
    std::lock_guard lock(core_->stateMutex);
    playback = core_->playback;
  }
  // time is set before any check, so without a file the caller gets -1 and an empty bitmap.
  time = -1;
  if (!playback) return TBitmap();
  return playback->Snapshot(core_->snapshotConverter, time);
}

bool TFFPlayer::IsPausedOrClosed() const {
  std::lock_guard lock(core_->stateMutex);
  // No file counts as paused or closed.
  return !core_->playback || core_->playback->Closed() || core_->playback->Paused();
}

void TFFPlayer::Resize(int width, int height) {
  core_->screenWidth.store(width);
  core_->screenHeight.store(height);
  // The lock keeps the record from being released during Redraw.
  std::lock_guard lock(core_->stateMutex);
  if (core_->playback) core_->playback->Redraw();
}

float TFFPlayer::AspectRatio() const { return core_->aspectRatio.load(); }
void TFFPlayer::SetAspectRatio(float aspect) {
  core_->aspectRatio.store(aspect);
  std::lock_guard lock(core_->stateMutex);
  if (core_->playback) core_->playback->Redraw();
}
TAudioDriver TFFPlayer::AudioDriver() const { return core_->audioDriver.load(); }
void TFFPlayer::SetAudioDriver(TAudioDriver driver) { core_->audioDriver.store(driver); }
TVideoDriver TFFPlayer::VideoDriver() const { return core_->videoDriver.load(); }
void TFFPlayer::SetVideoDriver(TVideoDriver driver) { core_->videoDriver.store(driver); }
int TFFPlayer::AudioVolume() const { return core_->audioVolume.load(); }
void TFFPlayer::SetAudioVolume(int volume) {
  // For example, 200 becomes 128 and -5 becomes 0.
  core_->audioVolume.store(std::clamp(volume, 0, MaxAudioVolume));
}
bool TFFPlayer::Mute() const { return core_->mute.load(); }
void TFFPlayer::SetMute(bool mute) { core_->mute.store(mute); }
bool TFFPlayer::DisableAudio() const { return core_->disableAudio.load(); }
void TFFPlayer::SetDisableAudio(bool disable) { core_->disableAudio.store(disable); }
bool TFFPlayer::DisableVideo() const { return core_->disableVideo.load(); }
void TFFPlayer::SetDisableVideo(bool disable) { core_->disableVideo.store(disable); }
bool TFFPlayer::DisableDisplay() const { return core_->disableDisplay.load(); }
void TFFPlayer::SetDisableDisplay(bool disable) { core_->disableDisplay.store(disable); }
int TFFPlayer::FrameWidth() const { return core_->frameWidth.load(); }
int TFFPlayer::FrameHeight() const { return core_->frameHeight.load(); }
void TFFPlayer::SetFrameSize(int width, int height) {
  core_->frameWidth.store(width);
  core_->frameHeight.store(height);
}
int TFFPlayer::ScreenWidth() const { return core_->screenWidth.load(); }
int TFFPlayer::ScreenHeight() const { return core_->screenHeight.load(); }
void TFFPlayer::SetScreenSize(int width, int height) {
  core_->screenWidth.store(width);
  core_->screenHeight.store(height);
}
bool TFFPlayer::TriggerEventInMainThread() const { return core_->triggerEventInMainThread.load(); }
void TFFPlayer::SetTriggerEventInMainThread(bool value) {
  core_->triggerEventInMainThread.store(value);
}
bool TFFPlayer::VideoHook() const { return core_->videoHook.load(); }
void TFFPlayer::SetVideoHook(bool value) { core_->videoHook.store(value); }
bool TFFPlayer::AudioHook() const { return core_->audioHook.load(); }
void TFFPlayer::SetAudioHook(bool value) { core_->audioHook.store(value); }
int TFFPlayer::OpenTimeout() const { return core_->openTimeout.load(); }
void TFFPlayer::SetOpenTimeout(int milliseconds) { core_->openTimeout.store(milliseconds); }
const std::string& TFFPlayer::VideoFilter() const { return core_->videoFilter; }
void TFFPlayer::SetVideoFilter(const std::string& text) { core_->videoFilter = text; }

std::string TFFPlayer::LastErrMsg() const { return core_->LastError(); }

std::string TFFPlayer::FileName() const {
  std::lock_guard lock(core_->stateMutex);
  return core_->fileName;
}

TPlayState TFFPlayer::PlayState() const { return core_->PlayState(); }

TPlayerStatistics TFFPlayer::Statistics() const {
  std::lock_guard lock(core_->stateMutex);
  // While a file is open, its live counters are returned; otherwise, those saved by the last
  // waiting Stop.
  return core_->playback ? core_->playback->Statistics() : core_->lastStatistics;
}

TFFDecoder& TFFPlayer::Decoder() { return core_->decoder; }

}  // namespace vidora
