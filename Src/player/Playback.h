// One playing file: the playback record of the player component, with the
// threads that play it.  Internal to the player (uses library types).
//
// Threads and what they own:
//   read thread     opens the input and the stream decoders, then demuxes
//                   into the packet queues and carries out seeks
//                   (PlaybackRead.cpp);
//   video thread    decodes pictures into the picture queue; subtitle thread
//                   decodes subtitles into the subtitle queue (PlaybackVideo.cpp);
//   SDL audio thread  decodes audio in the device callback (PlaybackAudio.cpp);
//   refresh thread  asks the display thread for a refresh every 5 ms (20 ms
//                   for the waveform) once the previous one was served;
//   display thread  ("play thread") handles quit, refresh, redraw, resize and
//                   aspect requests under the player mutex: picks due pictures,
//                   draws and reports the position (PlaybackDisplay.cpp);
//   owner thread    opens, pauses, seeks and stops (FFPlayer.cpp).
// The demuxer context is closed when the record is destroyed, on the owner
// thread, after the owner's decoder has let go of it.
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FFApi.h"
#include "FFDecode.h"
#include "FFOwners.h"
#include "FFPlayer.h"
#include "FormatConverter.h"
#include "PlayerQueues.h"
#include "PlayerSync.h"
#include "SDLLoader.h"
#include "UrlOpener.h"

namespace vidora {

class TPlayback;

// Playing waits for this many pictures of a new place, at most
// MaxWaitForPlace seconds.
constexpr int PicturesBeforePlaying = 2;
constexpr double MaxWaitForPlace = 2.0;

// What Open hands to a playback: the properties as they were at Open.
struct TOpenSettings {
  std::string fileName;
  bool paused = false;
  bool disableAudio = false;
  bool disableVideo = false;
  bool disableDisplay = false;
  bool audioAvailable = true;  // SDL's audio subsystem started
  int frameWidth = 0;
  int frameHeight = 0;
  int openTimeout = DefaultOpenTimeout;
  int bitsPerPixel = 32;
  std::string videoFilter;
  TVideoOutput* output = nullptr;
};

// The component side a playback reports to (implemented in FFPlayer.cpp).
class TPlayerCore {
 public:
  explicit TPlayerCore(TFFPlayer& owner);
  ~TPlayerCore();

  TFFPlayer& owner;
  TSDLLoader sdl;

  // Properties: written by the owner thread, read by the playback threads.
  std::atomic<float> aspectRatio{0};
  std::atomic<int> audioVolume{MaxAudioVolume};
  std::atomic<bool> mute{false};
  std::atomic<bool> disableAudio{false};
  std::atomic<bool> disableVideo{false};
  std::atomic<bool> disableDisplay{false};
  std::atomic<int> frameWidth{0};
  std::atomic<int> frameHeight{0};
  std::atomic<int> screenWidth{0};
  std::atomic<int> screenHeight{0};
  std::atomic<bool> triggerEventInMainThread{true};
  std::atomic<bool> videoHook{false};
  std::atomic<bool> audioHook{false};
  std::atomic<int> openTimeout{DefaultOpenTimeout};
  std::atomic<TAudioDriver> audioDriver{adDefault};
  std::atomic<TVideoDriver> videoDriver{vdDefault};
  std::string videoFilter;  // owner thread only

  // Serialises the display thread's request handling (refresh, redraw: the
  // clocks, the shown picture, drawing and Present) with pausing and stepping
  // on the owner thread.  Stop and seeks reach the threads by their own
  // requests and flags.
  std::mutex playerMutex;

  // Any thread.
  void Log(TLogLevel level, const std::string& text);
  void SetLastError(const std::string& text);
  std::string LastError() const;
  // Copies of the host's handlers, taken under the handler lock (the event
  // thread and the destructor meet there).
  bool HasStateHandler() const;
  // Runs call on the main thread when TriggerEventInMainThread, else here;
  // exceptions are logged, never passed on.
  void Fire(const char* what, const std::function<void()>& call);
  mutable std::mutex handlerMutex;  // guards the owner's On* handlers against clearing

  // Runs the host's OnPumpMessages (main thread, while the player waits);
  // exceptions are logged, never passed on.
  void PumpHostMessages();

  // Queues a state for the event thread (only when OnState is assigned;
  // psStop always queues a quit entry) and remembers it as PlayState.
  void ReportState(TPlayState state);
  void ReportPosition(int64_t position);
  TPlayState PlayState() const { return playState_.load(); }

  TPlayerEventRing events;

  // Owner-thread state of the component (FFPlayer.cpp).
  mutable std::mutex stateMutex;          // guards playback, opening, fileName
  std::shared_ptr<TPlayback> playback;    // the open file
  std::shared_ptr<TPlayback> opening;     // the file being opened
  std::string fileName;
  std::thread eventThread;                // fires the events of the open file
  std::atomic<bool> eventThreadRunning{false};
  TFFDecoder decoder;                     // adopts the open file's demuxer
  TFormatConverter snapshotConverter;     // owner thread only
  TPlayerStatistics lastStatistics;       // of the file closed last
  bool audioStarted = false;              // SDL's audio subsystem is ours to shut down

 private:
  mutable std::mutex errorMutex_;
  std::string lastError_;  // guarded by errorMutex_
  std::atomic<TPlayState> playState_{psStop};
};

// Wall time in seconds (monotonic).
double WallClock();
// printf into a string (messages are short; longer ones are cut at 1 KiB).
std::string PlayerText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The video filter graph: source "ffplay_input", the host's filter text when
// set, sink "ffsink".  Rebuilt whenever the pictures' size or format changes.
class TVideoFilterGraph {
 public:
  // Pushes a decoded frame (configuring the graph first when needed).
  int Push(AVFrame* frame, AVRational timeBase, AVRational frameRate, const std::string& text,
           std::string& error);
  // 0: a picture in out; AVERROR(EAGAIN) or AVERROR_EOF: none.
  int Pull(AVFrame* out);
  AVRational OutputTimeBase() const;

 private:
  int Configure(const AVFrame* frame, AVRational timeBase, AVRational frameRate,
                const std::string& text, std::string& error);
  TFilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int width_ = 0, height_ = 0, format_ = -1;
};

class TPlayback {
 public:
  TPlayback(TPlayerCore& core, TOpenSettings settings);
  // Closes what still runs and then the demuxer.  Owner thread.
  ~TPlayback();
  TPlayback(const TPlayback&) = delete;
  TPlayback& operator=(const TPlayback&) = delete;

  // ---- opening (owner thread) ----
  void StartReadThread();
  // 1 opened, -1 failed, 0 still opening after timeout.
  int WaitOpenResult(std::chrono::milliseconds timeout);
  int OpenResult() const;
  // Abandons the open: the interrupt callback answers at once.
  void CancelOpen();
  bool OpenCancelled() const { return openStartTime_.load() == 0; }
  // After the owner adopted the demuxer: starts the display and refresh
  // threads and lets the read loop begin.
  void Start();
  void JoinReadThread();
  std::string ErrorText() const;

  AVFormatContext* FormatContext() const { return input_.get(); }
  bool HasVideo() const { return videoStream_ >= 0; }
  bool HasAudio() const { return audioStream_ >= 0; }
  bool IsImage() const { return isImage_; }
  int64_t Duration() const { return duration_; }
  int64_t StartTime() const { return startTime_; }
  int VideoWidth() const;
  int VideoHeight() const;

  // ---- control (owner thread) ----
  bool Paused() const { return paused_.load(); }
  bool Closed() const { return closed_.load(); }
  // Resume when paused, pause otherwise; onlyPause: pause when playing.
  void TogglePause(bool onlyPause);
  void Step();
  // False when a seek is pending already.
  bool RequestSeek(int64_t target, int64_t relative, int flags);
  // With wait in Seek: true when done (and, with video, the picture queued).
  bool WaitSeekDone(std::chrono::milliseconds timeout) const;
  bool WaitPictureQueued(std::chrono::milliseconds timeout) const;
  // Draws the picture on screen again (new screen size or aspect).
  void Redraw();
  void RequestQuit();
  const TManualEvent& PlayThreadFinished() const { return playThreadFinished_; }
  void JoinPlayThread();
  // The picture on screen at its own size, and its time (-1 without video).
  TBitmap Snapshot(TFormatConverter& converter, int64_t& time);
  TPlayerStatistics Statistics() const;

  // ---- shutdown (display thread, or the destructor) ----
  void Close();

 private:
  // Display-thread requests (bits of requests_).
  enum : unsigned { rqQuit = 1, rqRefresh = 2, rqRedraw = 4 };
  void Post(unsigned request);

  // PlaybackRead.cpp
  void ReadThreadMain();
  bool OpenInputAndStreams();
  bool OpenStreamComponent(int stream);
  bool OpenAudioDevice(AVCodecContext* codec);
  void ReadLoop();
  void DoSeek();
  bool QueuesFull() const;
  void HandleEndOfFile();
  void HandleReadError(int code);
  void WaitReadLoop(std::chrono::milliseconds timeout);
  void SetError(const std::string& text, TLogLevel level);
  static bool OpenInterrupt(void* playback);
  static bool AbortInterrupt(void* playback);

  // PlaybackVideo.cpp
  void VideoThreadMain();
  bool MayDecodeVideo();
  void DecodeVideoPacket(TQueueEntry& entry, AVFrame* frame, AVFrame* filtered, int& serial);
  bool QueuePicture(AVFrame* frame, double pts, int64_t position, int serial);
  void HookPicture(AVFrame* frame, double pts);
  void VideoFlushed();
  void SubtitleThreadMain();

  // PlaybackAudio.cpp
  static void SDLCALL AudioCallback(void* playback, Uint8* stream, int length);
  void FillAudio(uint8_t* stream, int length);
  bool PlaceReady() const;
  // PlaceReady, or the caller waited MaxWaitForPlace since waitSince.
  bool WaitedForPlace(double& waitSince) const;
  int DecodeAudioChunk();
  int ConvertAudio(AVFrame* frame);  // bytes in audioBuffer_, or -1
  double AudioClock() const;
  void FreezeAudioClock(bool paused);
  void CloseAudio();

  // PlaybackDisplay.cpp
  void PlayThreadMain();
  void HandleRequests(unsigned requests);
  void RefreshThreadMain();
  void Refresh();
  void RefreshVideo(double now);
  void ShowPicture(TQueuedPicture& picture, double now);
  void ReportPositionAndEnd();
  double VideoClock() const;
  double MasterClock() const;
  void Draw();
  void DrawPicture(const AVFrame* frame, int64_t time);
  void DrawSubtitles(const TRect& place, int pictureWidth, int pictureHeight, double pts);
  void DrawWaveform();
  bool PrepareSurface(int& width, int& height);
  void Present(int64_t time);

  TPlayerCore& core_;
  const TOpenSettings settings_;

  // Open handshake: openResult_ and errorText_ guarded by openMutex_.
  mutable std::mutex openMutex_;
  std::condition_variable openChanged_;
  int openResult_ = 0;
  bool started_ = false;   // the read loop may begin
  std::string errorText_;
  std::atomic<int64_t> openStartTime_{0};  // microseconds of the open step; 0 = cancelled
  std::atomic<bool> abort_{false};
  std::atomic<bool> interruptLogged_{false};

  // Demuxer and streams: written by the read thread before the open result.
  TInputContextPtr input_;
  int audioStream_ = -1;
  int videoStream_ = -1;
  int subtitleStream_ = -1;
  int64_t startTime_ = 0;
  int64_t duration_ = -1;
  bool isImage_ = false;
  bool isCapture_ = false;
  bool seekByBytes_ = false;

  TPacketQueue audioQueue_;
  TPacketQueue videoQueue_;
  TPacketQueue subtitleQueue_;
  TPictureQueue pictureQueue_{2};

  // Read thread state.
  std::mutex readMutex_;                 // with readWake_: room in the queues, seek requests
  std::condition_variable readWake_;
  bool endOfFile_ = false;
  std::atomic<bool> readerAtEnd_{false};  // endOfFile_, for the audio clock
  bool drainQueued_ = false;  // the drain packet of this end of file is queued
  std::atomic<bool> allDataPlayed_{false};
  std::set<int> loggedReadErrors_;
  int errorsWithoutProgress_ = 0;
  int64_t lastErrorPosition_ = -1;
  bool endLogged_ = false;
  bool readPaused_ = false;

  // Seek request: guarded by seekMutex_.
  mutable std::mutex seekMutex_;
  bool seekPending_ = false;
  std::atomic<bool> seekRequested_{false};  // seekPending_, readable without the lock
  int64_t seekTarget_ = 0;
  int64_t seekRelative_ = 0;
  int seekFlags_ = 0;
  bool seekWhilePaused_ = false;
  TManualEvent seekDone_;
  TManualEvent pictureQueued_;

  // Pause and stepping: paused_ written under the player mutex; pauseChanged_
  // (with pauseMutex_) wakes the video thread.
  std::atomic<bool> paused_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseChanged_;
  int pausedPicturesAllowed_ = 0;   // pictures the video thread may decode while paused
  std::atomic<int> pauseReportAt_{0};  // report psPause when this many pictures were queued (0: never)
  double pausedAt_ = 0;

  // Video decoding (video thread).
  TCodecContextPtr videoCodec_;
  TVideoFilterGraph videoFilter_;
  TPtsGuesser ptsGuesser_;
  double videoFrameDuration_ = 0.04;
  double decodeClock_ = 0;  // running clock for pictures without a time
  std::atomic<bool> videoDrained_{false};
  std::atomic<bool> restartFrameTimer_{false};
  std::atomic<int> picturesQueuedAfterOpen_{0};
  bool filterErrorLogged_ = false;
  TFormatConverter hookConverter_;
  std::thread videoThread_;

  // Subtitles: subtitleMutex_ guards subtitles_.
  // Held by unique_ptr, so contents may point at subtitle.
  struct TQueuedSubtitle {
    AVSubtitle subtitle{};
    TSubtitleContents contents{&subtitle};  // frees what the decoder put into subtitle
    double start = 0;
    double end = 0;
    int serial = 0;
  };
  TCodecContextPtr subtitleCodec_;
  std::mutex subtitleMutex_;
  std::condition_variable subtitleRoom_;
  std::vector<std::unique_ptr<TQueuedSubtitle>> subtitles_;
  std::thread subtitleThread_;

  // Audio path (SDL audio thread, after the device started).
  TCodecContextPtr audioCodec_;
  SDL_AudioDeviceID audioDevice_ = 0;
  int deviceRate_ = 0;
  int deviceChannels_ = 0;
  int deviceBufferBytes_ = 0;
  TSwrPtr resampler_;
  int resamplerFormat_ = -1;
  int resamplerRate_ = 0;
  AVChannelLayout resamplerLayout_{};
  TFramePtr audioFrame_;
  std::vector<uint8_t> audioBuffer_;
  int audioBufferSize_ = 0;
  int audioBufferIndex_ = 0;
  bool bufferIsSilence_ = true;  // audioBuffer_ holds silence, not decoded audio
  double audioClock_ = NoClock;  // end of the last decoded chunk
  std::atomic<bool> audioStarved_{false};  // the last chunk asked for found nothing to decode
  // Sound and pictures start together once a place (the file's start, a
  // seek's target) is ready: PicturesBeforePlaying of its pictures are
  // queued, or no more will come.  readySerial_: the serial of the ready
  // place; picturesAtPlace_: pictures queued at the current place (video
  // thread); waitForPicture_: there are pictures to wait for (not a cover
  // picture); since when the sound and the display wait.
  std::atomic<int> readySerial_{-1};
  int picturesAtPlace_ = 0;
  std::atomic<bool> waitForPicture_{false};
  double soundWaitSince_ = -1;    // audio thread
  double displayWaitSince_ = -1;  // display thread
  std::set<int> loggedAudioErrors_;
  // Shared with the display thread: guarded by audioClockMutex_.
  mutable std::mutex audioClockMutex_;
  double clockAtCallback_ = NoClock;
  double callbackTime_ = 0;
  bool clockFrozen_ = false;
  // Waveform ring: guarded by waveMutex_.
  static constexpr int WaveSamples = 131072;
  mutable std::mutex waveMutex_;
  std::vector<int16_t> wave_;
  int waveIndex_ = 0;
  int waveStart_ = -1;  // display thread: start of the last drawn waveform

  // Display (display thread, under the player mutex).
  TFrameTiming timing_;
  double videoPts_ = NoClock;     // time of the picture shown
  double videoDrift_ = 0;         // videoPts_ - wall time when it was shown
  std::atomic<int> forceShow_{0};  // paused: pictures to show anyway
  bool stepPending_ = false;       // report psStep with the next picture shown
  bool positionReported_ = false;
  int64_t lastPosition_ = 0;
  bool endReported_ = false;
  int displaySerial_ = 0;
  std::mutex shownMutex_;         // guards shown_ and shownPts_ (read by Snapshot)
  TFramePtr shown_;
  double shownPts_ = NoClock;
  std::vector<uint8_t> surface_;
  int surfaceWidth_ = 0;
  int surfaceHeight_ = 0;
  int surfaceStride_ = 0;
  TRect lastPlace_;
  TSwsPtr scaler_;

  // Display-thread requests: guarded by requestMutex_.
  std::mutex requestMutex_;
  std::condition_variable requestChanged_;
  unsigned requests_ = 0;

  std::thread readThread_;
  std::thread refreshThread_;
  std::thread playThread_;
  TManualEvent playThreadFinished_;
  std::atomic<bool> closed_{false};
  std::once_flag closeOnce_;

  // Statistics (atomics: read by the owner thread).
  std::atomic<int64_t> picturesQueued_{0};
  std::atomic<int64_t> picturesShown_{0};
  std::atomic<int64_t> picturesSkipped_{0};
  std::atomic<int64_t> refreshes_{0};
  std::atomic<double> maxSyncError_{0};
  std::atomic<int64_t> syncSamples_{0};
  std::atomic<int64_t> syncMisses_{0};
  std::atomic<double> lastVideoClock_{NoClock};
};

}  // namespace vidora
