// The playback record's life and its read thread: opening the input and the
// stream decoders, demuxing into the packet queues, end of file, read errors
// and seeking.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

#include "CodecLock.h"
#include "FFUtils.h"
#include "InterruptCB.h"
#include "MainThreadQueue.h"
#include "Playback.h"
#include "UnicodeProtocol.h"

namespace vidora {

namespace {

using std::chrono::milliseconds;

// All queues together may hold this much before reading waits.
constexpr int64_t MaxQueuedBytes = 0xF00000;
// Reading waits while audio holds this much and video and subtitles hold
// more than MinQueuedPackets packets (each kind counts only when it plays).
constexpr int64_t MinAudioQueueBytes = 0x50000;
constexpr int MinQueuedPackets = 5;
// Read errors without progress of the input position before the file counts
// as ended.
constexpr int MaxErrorsWithoutProgress = 10;

// Monotonic steady_clock microseconds; only differences matter, as in the open time-out and
// WallClock.
int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Matches the demuxer name against two capture demuxers; the result is kept in isCapture_.
bool IsCaptureFormat(const char* name) {
  return std::strcmp(name, "video4linux2,v4l2") == 0 || std::strcmp(name, "x11grab") == 0;
}

}  // namespace

// Seconds as a double, e.g. 2500000 µs gives 2.5.
double WallClock() { return NowMicros() / 1000000.0; }

// Output longer than 1023 characters is cut by vsnprintf, which still ends the buffer with a
// terminator.
std::string PlayerText(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}


// Paused opens pre-arm the counters that QueuePicture and MayDecodeVideo read. Every queue take
// wakes the read thread, so a reader that waits because QueuesFull resumes as soon as a decoder
// makes room instead of sleeping out its 10 ms.
TPlayback::TPlayback(TPlayerCore& core, TOpenSettings settings)
    : core_(core), settings_(std::move(settings)), wave_(WaveSamples, 0) {
  if (settings_.paused) {
    paused_.store(true);
    pausedAt_ = WallClock();
    // An open in paused mode decodes two pictures, shows the first and
    // reports psPause with the second.
    pausedPicturesAllowed_ = 2;
    pauseReportAt_.store(2);
    forceShow_.store(1);
  }
  // Starts set, so WaitSeekDone returns at once before any seek has been requested.
  seekDone_.Set();
  auto roomMade = [this] { readWake_.notify_all(); };
  audioQueue_.SetOnTaken(roomMade);
  videoQueue_.SetOnTaken(roomMade);
  subtitleQueue_.SetOnTaken(roomMade);
}

// CancelOpen first makes OpenInterrupt stop a blocking open, Close then joins the refresh, read
// and decoder threads, and the input is released last because those threads read input_->streams.
TPlayback::~TPlayback() {
  CancelOpen();
  Close();
  JoinPlayThread();
  ff::av_channel_layout_uninit(&resamplerLayout_);
  input_.reset();
}

void TPlayback::StartReadThread() {
  // Stamped before the thread exists, so OpenInterrupt measures the open time-out from here; a
  // value of 0 means cancelled.
  openStartTime_.store(NowMicros());
  readThread_ = std::thread(&TPlayback::ReadThreadMain, this);
}

// 0 while opening, 1 when opened, -1 when failed.
int TPlayback::OpenResult() const {
  std::lock_guard lock(openMutex_);
  return openResult_;
}

// Returns 0 if the time-out passes before the read thread publishes a result.
int TPlayback::WaitOpenResult(milliseconds timeout) {
  std::unique_lock lock(openMutex_);
  openChanged_.wait_for(lock, timeout, [&] { return openResult_ != 0; });
  return openResult_;
}

void TPlayback::CancelOpen() {
  openStartTime_.store(0);
  abort_.store(true);
  readWake_.notify_all();
}

// Releases the read thread, which waits for started_ after a successful open, then starts the play
// and refresh threads.
void TPlayback::Start() {
  {
    std::lock_guard lock(openMutex_);
    started_ = true;
  }
  openChanged_.notify_all();
  playThread_ = std::thread(&TPlayback::PlayThreadMain, this);
  refreshThread_ = std::thread(&TPlayback::RefreshThreadMain, this);
}

void TPlayback::JoinReadThread() {
  if (readThread_.joinable()) readThread_.join();
}

void TPlayback::JoinPlayThread() {
  // Joining from the play thread itself would throw, so that case is skipped.
  if (playThread_.joinable() && playThread_.get_id() != std::this_thread::get_id())
    playThread_.join();
}

std::string TPlayback::ErrorText() const {
  std::lock_guard lock(openMutex_);
  return errorText_;
}

int TPlayback::VideoWidth() const {
  // Reads the stream's codec parameters, not the decoded frame size; -1 without video.
  return videoStream_ >= 0 ? input_->streams[videoStream_]->codecpar->width : -1;
}

int TPlayback::VideoHeight() const {
  return videoStream_ >= 0 ? input_->streams[videoStream_]->codecpar->height : -1;
}

// The text is kept under openMutex_ for ErrorText and also logged.
void TPlayback::SetError(const std::string& text, TLogLevel level) {
  {
    std::lock_guard lock(openMutex_);
    errorText_ = text;
  }
  core_.Log(level, text);
}

void TPlayback::Close() {
  // call_once lets the destructor and earlier callers both call Close safely in sequence. Each
  // empty lock before a notify makes sure a waiter that tested its predicate before abort_ was set
  // is already waiting, so the wake-up is not lost.
  std::call_once(closeOnce_, [this] {
    abort_.store(true);
    audioQueue_.Abort();
    videoQueue_.Abort();
    subtitleQueue_.Abort();
    pictureQueue_.Abort();
    {
      std::lock_guard lock(openMutex_);
      started_ = true;  // a read thread waiting for Start ends now
    }
    openChanged_.notify_all();
    { std::lock_guard lock(pauseMutex_); }
    pauseChanged_.notify_all();
    { std::lock_guard lock(subtitleMutex_); }
    subtitleRoom_.notify_all();
    { std::lock_guard lock(readMutex_); }
    readWake_.notify_all();
    { std::lock_guard lock(requestMutex_); }
    requestChanged_.notify_all();
    // The video and subtitle threads are joined after the read thread, since the read thread
    // creates them in OpenStreamComponent.
    if (refreshThread_.joinable()) refreshThread_.join();
    JoinReadThread();  // the decoding threads exist once it has ended
    CloseAudio();
    if (videoThread_.joinable()) videoThread_.join();
    if (subtitleThread_.joinable()) subtitleThread_.join();
    videoCodec_.reset();
    subtitleCodec_.reset();
    closed_.store(true);
    NotifyMainThreadWaiters();
  });
}

// ---- interrupt callbacks (any thread blocked in the library for this one) ----

bool TPlayback::OpenInterrupt(void* sender) {
  // Three causes stop a blocking call: start 0 (CancelOpen), elapsed time over openTimeout
  // milliseconds (e.g. 5000 gives 5000000 µs), or abort_. The exchange logs the reason only once.
  auto* self = static_cast<TPlayback*>(sender);
  const int64_t start = self->openStartTime_.load();
  const char* reason = nullptr;
  if (start == 0)
    reason = "connecting/reading canceled";
  else if (NowMicros() - start > int64_t(self->settings_.openTimeout) * 1000)
    reason = "connecting/reading timeout";
  else if (self->abort_.load())
    reason = "connecting/reading canceled";
  if (!reason) return false;
  if (!self->interruptLogged_.exchange(true)) self->core_.Log(llInfo, reason);
  return true;
}

bool TPlayback::AbortInterrupt(void* sender) {
  // After the open only abort_ stops blocking library calls; there is no time-out.
  return static_cast<TPlayback*>(sender)->abort_.load();
}

// ---- the read thread ----

void TPlayback::ReadThreadMain() {
  try {
    // The open runs under OpenInterrupt; the scope is reset before AbortInterrupt is installed so
    // only one scope is active at a time. The thread then waits for Start or Close before reading.
    std::optional<TInterruptScope> interrupt(std::in_place, this, &TPlayback::OpenInterrupt);
    const bool opened = OpenInputAndStreams();
    interrupt.reset();
    interrupt.emplace(this, &TPlayback::AbortInterrupt);
    {
      std::lock_guard lock(openMutex_);
      openResult_ = opened ? 1 : -1;
    }
    openChanged_.notify_all();
    NotifyMainThreadWaiters();
    if (!opened) return;
    {
      std::unique_lock lock(openMutex_);
      openChanged_.wait(lock, [&] { return started_; });
    }
    ReadLoop();
  } catch (const std::exception& e) {
    core_.Log(llFatal, std::string("ReadThread Exception: ") + e.what());
    std::lock_guard lock(openMutex_);
    // An exception after a successful open keeps the result 1; only an unfinished open becomes -1.
    if (openResult_ == 0) openResult_ = -1;
  }
  // A final wake so anything waiting on the open sees the thread has ended.
  openChanged_.notify_all();
  NotifyMainThreadWaiters();
}

bool TPlayback::OpenInputAndStreams() {
  const std::string& fileName = settings_.fileName;
  AVDictionary* options = nullptr;
  // Only when both sizes are positive, e.g. 640 and 480 give "640x480".
  if (settings_.frameWidth > 0 && settings_.frameHeight > 0) {
    const std::string size =
        std::to_string(settings_.frameWidth) + "x" + std::to_string(settings_.frameHeight);
    ff::av_dict_set(&options, "video_size", size.c_str(), 0);
  }
  AVFormatContext* context = nullptr;
  int rc = OpenInput(&context, ToLibraryName(fileName), nullptr, &options);
  ff::av_dict_free(&options);
  if (rc < 0) {
    SetError(vidora::ErrorText(fileName, rc), llError);
    return false;
  }
  input_.reset(context);
  {
    // The handler is copied under the lock and called after unlocking, so the lock is not held
    // while it runs.
    std::unique_lock lock(core_.handlerMutex);
    auto handler = core_.owner.OnBeforeFindStreamInfo;
    lock.unlock();
    if (handler) handler(core_.owner, context);
  }
  // Probing gets a time-out of its own; a cancelled open stays cancelled.
  int64_t start = openStartTime_.load();
  // compare_exchange_weak reloads start on failure; if CancelOpen stored 0 meanwhile, the loop
  // sees 0 and stops without restarting the clock.
  while (start != 0 && !openStartTime_.compare_exchange_weak(start, NowMicros())) {
  }
  if (ff::avformat_find_stream_info(context, nullptr) < 0) {
    SetError(fileName + ": could not find codec parameters", llError);
    return false;
  }
  // Probing may leave end or error flags set, which ReadLoop would otherwise read as an immediate
  // end.
  if (context->pb) {
    context->pb->eof_reached = 0;
    context->pb->error = 0;
  }
  const AVInputFormat* format = context->iformat;
  // Byte seeking is chosen for timestamp-discontinuous formats that allow it; DoSeek uses it only
  // when the duration is unknown.
  seekByBytes_ = (format->flags & AVFMT_TS_DISCONT) && !(format->flags & AVFMT_NO_BYTE_SEEK);
  isImage_ = std::strcmp(format->name, "image2") == 0 ||
             (std::strstr(format->name, "_pipe") && context->nb_streams == 1 &&
              context->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
              context->duration == AV_NOPTS_VALUE);
  isCapture_ = IsCaptureFormat(format->name);
  startTime_ = context->start_time != AV_NOPTS_VALUE ? context->start_time : 0;
  duration_ = context->duration != AV_NOPTS_VALUE ? context->duration : -1;

  // Every stream is discarded first; OpenStreamComponent re-enables only the streams it opens, so
  // the demuxer skips the rest.
  for (unsigned i = 0; i < context->nb_streams; ++i) context->streams[i]->discard = AVDISCARD_ALL;
  int video = -1, audio = -1, subtitle = -1;
  if (!settings_.disableVideo)
    video = ff::av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (!settings_.disableAudio && settings_.audioAvailable)
    audio = ff::av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
  // Subtitles are searched only when video is enabled, related to the chosen audio stream or else
  // the video one.
  if (!settings_.disableVideo)
    subtitle = ff::av_find_best_stream(context, AVMEDIA_TYPE_SUBTITLE, -1,
                                       audio >= 0 ? audio : video, nullptr, 0);
  if (audio >= 0) OpenStreamComponent(audio);
  if (video >= 0) OpenStreamComponent(video);
  if (subtitle >= 0) OpenStreamComponent(subtitle);
  // Failing components are ignored one by one; the open fails only when neither audio nor video
  // opened, since subtitles alone cannot play.
  if (audioStream_ < 0 && videoStream_ < 0) {
    SetError(fileName + ": could not open codecs, no stream to play.", llError);
    return false;
  }
  // A cover picture comes once: sound does not wait for it after a seek.
  waitForPicture_ = videoStream_ >= 0 &&
                    !(context->streams[videoStream_]->disposition & AV_DISPOSITION_ATTACHED_PIC);
  return true;
}

// On any failure the stream stays discarded and false is returned.
bool TPlayback::OpenStreamComponent(int stream) {
  AVStream* st = input_->streams[stream];
  const AVCodec* codec = ff::avcodec_find_decoder(st->codecpar->codec_id);
  TCodecContextPtr context(codec ? ff::avcodec_alloc_context3(codec) : nullptr);
  if (!context || ff::avcodec_parameters_to_context(context.get(), st->codecpar) < 0) {
    core_.Log(llError, "avcodec_open() failed.");
    return false;
  }
  context->pkt_timebase = st->time_base;
  // Pictures decode on as many threads as the machine has (frame threads),
  // so large pictures keep up; sound and subtitles need one.
  context->thread_count = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
  if (OpenCodecLocked(context.get(), codec, nullptr) < 0) {
    core_.Log(llError, "avcodec_open() failed.");
    return false;
  }
  st->discard = AVDISCARD_DEFAULT;
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      audioCodec_ = std::move(context);
      audioStream_ = stream;
      // A device that will not open undoes the audio component so the file may still play as video
      // only.
      if (!OpenAudioDevice(audioCodec_.get())) {
        audioStream_ = -1;
        audioCodec_.reset();
        st->discard = AVDISCARD_ALL;
        return false;
      }
      // Passing 0 unpauses the SDL device so its callback starts pulling sound.
      core_.sdl.SDL_PauseAudioDevice(audioDevice_, 0);
      return true;
    case AVMEDIA_TYPE_VIDEO: {
      videoCodec_ = std::move(context);
      videoStream_ = stream;
      const AVRational base = st->r_frame_rate;
      const AVRational average = st->avg_frame_rate;
      // The average rate is preferred, but when both rates are valid and differ (and the input is
      // not an image) r_frame_rate wins. For example, 24000/1001 against 24/1 gives 24/1, so
      // videoFrameDuration_ becomes 1/24 ≈ 0.0417 s.
      AVRational rate = average.num > 0 && average.den > 0 ? average : base;
      if (base.num > 0 && base.den > 0 && average.num > 0 && average.den > 0 &&
          av_cmp_q(base, average) != 0 && !isImage_) {
        core_.Log(llInfo, PlayerText("Seems stream %d codec frame rate differs from container "
                                     "frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
                                     stream, av_q2d(average), average.num, average.den,
                                     av_q2d(base), base.num, base.den));
        rate = base;
      }
      if (rate.num > 0 && rate.den > 0) videoFrameDuration_ = double(rate.den) / rate.num;
      // Seeds the clock used for pictures without a timestamp.
      decodeClock_ = startTime_ / 1000000.0;
      videoThread_ = std::thread(&TPlayback::VideoThreadMain, this);
      return true;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      subtitleCodec_ = std::move(context);
      subtitleStream_ = stream;
      subtitleThread_ = std::thread(&TPlayback::SubtitleThreadMain, this);
      return true;
    default:
      st->discard = AVDISCARD_ALL;
      return false;
  }
}

// Returns on abort, on a seek request, on any readWake_ notify (queue take, seek, cancel), or
// after the time-out.
void TPlayback::WaitReadLoop(milliseconds timeout) {
  std::unique_lock lock(readMutex_);
  readWake_.wait_for(lock, timeout, [&] { return abort_.load() || seekRequested_.load(); });
}

bool TPlayback::QueuesFull() const {
  // Past the byte cap the queues are full at once; otherwise every played stream must be over its
  // minimum. For example, audio over MinAudioQueueBytes, 6 video packets and no subtitle stream
  // count as full.
  const int64_t total = audioQueue_.Bytes() + videoQueue_.Bytes() + subtitleQueue_.Bytes();
  if (total > MaxQueuedBytes) return true;
  return (audioStream_ < 0 || audioQueue_.Bytes() > MinAudioQueueBytes) &&
         (videoStream_ < 0 || videoQueue_.Count() > MinQueuedPackets) &&
         (subtitleStream_ < 0 || subtitleQueue_.Count() > MinQueuedPackets);
}

void TPlayback::ReadLoop() {
  AVFormatContext* context = input_.get();
  TPacketPtr packet(ff::av_packet_alloc());
  if (!packet) return;
  while (!abort_.load()) {
    // Network inputs stop sending while paused; files refuse (ENOSYS), which
    // changes nothing here: resuming restarts the video clock either way.
    if (paused_.load() != readPaused_) {
      readPaused_ = paused_.load();
      if (readPaused_)
        ff::av_read_pause(context);
      else
        ff::av_read_play(context);
    }
    // The seek runs before the full check: DoSeek flushes the queues, so full queues never delay
    // it.
    if (seekRequested_.load()) DoSeek();
    if (QueuesFull()) {
      WaitReadLoop(milliseconds(10));
      continue;
    }
    // No more reads until DoSeek clears endOfFile_.
    if (endOfFile_) {
      HandleEndOfFile();
      continue;
    }
    const int rc = ff::av_read_frame(context, packet.get());
    if (rc < 0) {
      HandleReadError(rc);
      continue;
    }
    errorsWithoutProgress_ = 0;
    const int stream = packet->stream_index;
    if (stream == audioStream_)
      audioQueue_.Put(packet.get());
    else if (stream == videoStream_)
      videoQueue_.Put(packet.get());
    else if (stream == subtitleStream_)
      subtitleQueue_.Put(packet.get());
    // Packets of streams that are not played are simply dropped here.
    ff::av_packet_unref(packet.get());
  }
}

void TPlayback::HandleEndOfFile() {
  // A single drain entry makes the video decoder return its buffered pictures and then end.
  if (videoStream_ >= 0 && !drainQueued_) {
    videoQueue_.PutDrain();
    drainQueued_ = true;
  }
  WaitReadLoop(milliseconds(10));
  // Stays true until a seek clears it.
  if (audioQueue_.Count() == 0 && videoQueue_.Count() == 0 && subtitleQueue_.Count() == 0)
    allDataPlayed_.store(true);
}

void TPlayback::HandleReadError(int code) {
  AVIOContext* io = input_->pb;
  // EAGAIN is not an error: flags are cleared and the read retried after 10 ms.
  if (code == AVERROR(EAGAIN)) {
    if (io) {
      io->eof_reached = 0;
      io->error = 0;
    }
    WaitReadLoop(milliseconds(10));
    return;
  }
  if (code == AVERROR_EOF || (io && ff::avio_feof(io))) {
    endOfFile_ = true;
    readerAtEnd_.store(true);
    if (!endLogged_ && !isImage_) core_.Log(llInfo, "reach end of file: " + settings_.fileName);
    endLogged_ = true;
    return;
  }
  // Each distinct code is logged and reported once per playback.
  if (loggedReadErrors_.insert(code).second) {
    const std::string text =
        PlayerText("error #%d while reading file: %s", code, settings_.fileName.c_str());
    core_.Log(llError, text);
    core_.SetLastError(text);
  }
  const int64_t position = io ? io->pos : -1;
  // A new input position restarts the count, so for example 10 errors at the same position end the
  // file, while errors at moving positions do not.
  if (position != lastErrorPosition_) {
    lastErrorPosition_ = position;
    errorsWithoutProgress_ = 0;
  }
  // An I/O error, or errors that make no progress, end the file.
  if ((io && io->error) || ++errorsWithoutProgress_ >= MaxErrorsWithoutProgress) {
    endOfFile_ = true;
    readerAtEnd_.store(true);
    endLogged_ = true;
    return;
  }
  WaitReadLoop(milliseconds(100));
}

void TPlayback::DoSeek() {
  int64_t target, relative;
  int flags;
  bool whilePaused;
  {
    // The request is copied under seekMutex_ so RequestSeek cannot change it midway.
    std::lock_guard lock(seekMutex_);
    target = seekTarget_;
    relative = seekRelative_;
    flags = seekFlags_;
    whilePaused = seekWhilePaused_;
  }
  // Targets are microseconds (or bytes), never frame numbers.
  flags &= ~AVSEEK_FLAG_FRAME;
  if (seekByBytes_ && !(flags & AVSEEK_FLAG_BYTE) && duration_ <= 0) flags |= AVSEEK_FLAG_BYTE;
  // The window keeps a relative seek moving the way it was asked. For target 10000000 and relative
  // 5000000 the lowest allowed is 5000002; for target 5000000 and relative -5000000 the highest is
  // 9999998.
  const int64_t lowest = relative > 0 ? target - relative + 2 : INT64_MIN;
  const int64_t highest = relative < 0 ? target - relative - 2 : INT64_MAX;
  AVFormatContext* context = input_.get();
  int rc = ff::avformat_seek_file(context, -1, lowest, target, highest, flags);
  // Fallbacks: the older seek call, then the same with the direction flag flipped.
  if (rc < 0) rc = ff::av_seek_frame(context, -1, target, flags);
  if (rc < 0) rc = ff::av_seek_frame(context, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
  if (rc < 0) {
    core_.Log(llError, settings_.fileName + ": error while seeking");
    // A failed seek releases WaitPictureQueued so its caller does not block.
    if (videoStream_ >= 0) pictureQueued_.Set();
  } else {
    for (auto [queue, stream] : {std::pair{&audioQueue_, audioStream_},
                                 {&videoQueue_, videoStream_},
                                 {&subtitleQueue_, subtitleStream_}}) {
      // Played streams get a flush entry and a new serial for their decoder; others are just
      // emptied.
      if (stream >= 0)
        queue->FlushAndMark();
      else
        queue->Clear();
    }
    {
      // The sound of the old place is gone; its clock is unknown until the
      // new place sounds.
      std::lock_guard lock(audioClockMutex_);
      clockAtCallback_ = NoClock;
    }
    if (videoStream_ >= 0) {
      // Waiters now wait for the first picture of the new place, which QueuePicture signals only
      // for the current serial.
      pictureQueued_.Reset();
      // A seek made while paused lets at least one picture decode and forces it to show.
      if (whilePaused) {
        std::lock_guard lock(pauseMutex_);
        pausedPicturesAllowed_ = std::max(pausedPicturesAllowed_, 1);
        forceShow_.store(1);
      }
      pauseChanged_.notify_all();
    }
  }
  // End state is cleared whether or not the seek worked, so reading resumes.
  endOfFile_ = false;
  readerAtEnd_.store(false);
  drainQueued_ = false;
  endLogged_ = false;
  videoDrained_.store(false);
  allDataPlayed_.store(false);
  {
    // Both flags are cleared together under the mutex, so RequestSeek accepts a new seek only
    // after this one is finished.
    std::lock_guard lock(seekMutex_);
    seekPending_ = false;
    seekRequested_.store(false);
  }
  seekDone_.Set();
}

bool TPlayback::RequestSeek(int64_t target, int64_t relative, int flags) {
  {
    std::lock_guard lock(seekMutex_);
    // A second request while one is pending is refused, not queued.
    if (seekPending_) return false;
    seekPending_ = true;
    seekTarget_ = target;
    seekRelative_ = relative;
    seekFlags_ = flags;
    seekWhilePaused_ = paused_.load();
    seekDone_.Reset();
    seekRequested_.store(true);
  }
  readWake_.notify_all();
  return true;
}

bool TPlayback::WaitSeekDone(milliseconds timeout) const { return seekDone_.Wait(timeout); }

bool TPlayback::WaitPictureQueued(milliseconds timeout) const {
  // Set by QueuePicture for the current serial, by the video drain and by a failed seek.
  return pictureQueued_.Wait(timeout);
}

}  // namespace vidora
