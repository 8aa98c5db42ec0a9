// The player component: plays one media file into a host's video output and
// the audio device, and reports its position and play states.
//
// Demuxing and decoding use the media libraries loaded at run time (FFLoad.h);
// the audio device is SDL2's, loaded at run time by the player's own loader
// (LoadAVLib with withSDL).  Pictures go to a TVideoOutput the host implements
// (VideoOutput.h).  The player owns a decoder component that adopts the
// playing file's demuxer, so the host can read file and stream information of
// what plays (Decoder()).
//
// Threads: the host (owner) thread calls every method; one file plays with a
// read thread (demuxing), a video thread and a subtitle thread (decoding), a
// refresh thread (the display clock), SDL's audio thread (audio decoding and
// output), a display thread (timing and drawing, serialised with Stop, pause
// and seek by the player mutex) and an event thread that fires OnPosition and
// OnState, on the main thread when TriggerEventInMainThread.  Methods that
// wait (Open, Stop, Seek with waiting) keep serving the main thread's queue of
// calls while they wait (MainThreadQueue.h), so handlers can run meanwhile,
// and let the host pump its window events (OnPumpMessages).
// Assign the event handlers while no file is open.
//
// App-facing: no media-library type and no media-library header appears here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Bitmap.h"
#include "FFLoad.h"
#include "VideoOutput.h"

namespace vidora {

class TFFDecoder;
class TPlayerCore;

enum TPlayState : uint8_t { psPlay = 0, psPause = 1, psResume = 2, psStep = 3, psStop = 4, psEnd = 5 };

// Audio device drivers.  adDefault leaves SDL's own choice (and the
// SDL_AUDIODRIVER environment variable) in charge; the others ask for the
// sound server ("pulseaudio") or the plain device layer ("alsa").
enum TAudioDriver : uint8_t { adDefault = 0, adDirectSound = 1, adWaveOut = 2 };
// Kept for the published property set; video never goes through SDL here.
enum TVideoDriver : uint8_t { vdDefault = 0, vdDirectDraw = 1, vdGDI = 2 };

constexpr int MaxAudioVolume = 128;  // TAudioVolume is 0..128
constexpr int DefaultOpenTimeout = 10000;  // milliseconds

// Seek flags (the library's values).
constexpr uint8_t SeekBackward = 1;
constexpr uint8_t SeekByBytes = 2;
constexpr uint8_t SeekAny = 4;
constexpr uint8_t SeekFrame = 8;

// Counters of the file playing (or last played), for benchmarks and tests.
struct TPlayerStatistics {
  int64_t PicturesQueued = 0;   // decoded pictures put into the picture queue
  int64_t PicturesShown = 0;    // pictures handed to the video output
  int64_t PicturesSkipped = 0;  // queued before a seek and never shown
  // Largest |video clock - audio clock| in seconds, sampled whenever a picture
  // was shown while playing a file with audio and video; SyncSamples counts
  // the samples.
  double MaxSyncError = 0;
  int64_t SyncSamples = 0;
  int64_t SyncMisses = 0;  // samples further apart than 40 ms
  int64_t Refreshes = 0;        // display refreshes served (one every 5 ms while open)
  double AudioClock = 0;  // seconds; NaN while unknown
  double VideoClock = 0;  // seconds; NaN while unknown
};

class TFFPlayer : public TFFBaseComponent {
 public:
  static constexpr const char* PlayerVersion = "3.0";

  TFFPlayer();
  // Clears the events, stops with waiting and ends the event thread.
  ~TFFPlayer() override;
  TFFPlayer(const TFFPlayer&) = delete;
  TFFPlayer& operator=(const TFFPlayer&) = delete;

  // Loads the player's media libraries from path and, with withSDL, SDL2
  // ("libSDL2-2.0.so.0") from the same folder or the system search path.
  // Either failure leaves its text in LastErrMsg().
  bool LoadAVLib(const std::string& path, bool withSDL = false);
  bool SDLLoaded() const;

  // Opens fileName (UTF-8) and starts playing it into output (may be null:
  // nothing is shown), paused on its first picture with paused.  Stops any
  // previous file first.  False with LastErrMsg() set when the file cannot be
  // played; a source that does not answer gives up after OpenTimeout().
  bool Open(const std::string& fileName, TVideoOutput* output, bool paused);
  // Resume when paused (psResume), pause otherwise (psPause).
  void TogglePause();
  // Pause when playing (psPause).
  void Pause();
  // Paused: show the next picture and stay paused (psStep).  Playing: pause.
  void StepFrame();
  // Stops playing.  With wait, returns when the file is closed; without, the
  // file closes in the background.  While a file is being opened (on another
  // thread, or by a handler served during Open's wait) the open is abandoned
  // and Stop returns at once.
  void Stop(bool wait);
  // Seeks to position (microseconds from the file start; bytes with
  // SeekByBytes).  Ignored while a seek is pending.  With wait, returns when
  // the seek is done and the picture at the new place is queued, so a paused
  // player shows it.
  void Seek(uint8_t flags, bool wait, int64_t position);
  // The picture on screen as a 24-bit bitmap of the video size (black before
  // the first picture, empty without video); time = its time in microseconds
  // from the file start, -1 without video.
  TBitmap CurrentFrameBitmap(int64_t& time);
  bool IsPausedOrClosed() const;
  // The host's panel changed size: the screen size follows and the picture is
  // drawn again at the new size.
  void Resize(int width, int height);

  // Properties.  Mute, AudioVolume and AspectRatio act at once; the others
  // are read by Open.
  float AspectRatio() const;  // > 0 display aspect, < 0 stretch, 0 from the picture
  void SetAspectRatio(float aspect);
  TAudioDriver AudioDriver() const;
  void SetAudioDriver(TAudioDriver driver);
  TVideoDriver VideoDriver() const;
  void SetVideoDriver(TVideoDriver driver);
  int AudioVolume() const;
  void SetAudioVolume(int volume);  // clamped to 0..128
  bool Mute() const;
  void SetMute(bool mute);
  bool DisableAudio() const;
  void SetDisableAudio(bool disable);
  bool DisableVideo() const;
  void SetDisableVideo(bool disable);
  bool DisableDisplay() const;
  void SetDisableDisplay(bool disable);
  int FrameWidth() const;  // frame size handed to inputs that need one
  int FrameHeight() const;
  void SetFrameSize(int width, int height);
  int ScreenWidth() const;  // size of the video surface; 0 = the panel's size
  int ScreenHeight() const;
  void SetScreenSize(int width, int height);
  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool value);
  bool VideoHook() const;
  void SetVideoHook(bool value);
  bool AudioHook() const;  // off by default; nothing in the program switches it on
  void SetAudioHook(bool value);
  int OpenTimeout() const;  // milliseconds, 10000 by default
  void SetOpenTimeout(int milliseconds);
  const std::string& VideoFilter() const;  // filter-graph text for the pictures; empty = none
  void SetVideoFilter(const std::string& text);

  std::string LastErrMsg() const;
  std::string FileName() const;
  TPlayState PlayState() const;  // the last state reported
  TPlayerStatistics Statistics() const;
  // The decoder that adopted the playing file's demuxer (no file: none).
  TFFDecoder& Decoder();

  // Events.  Sender first.
  // After a file opened, before it plays: duration in microseconds (-1 when
  // unknown, 0 for a still image), the video size (-1 without video) and the
  // screen size, which the handler may change (0 = the panel's size).
  std::function<void(TFFPlayer& sender, int64_t duration, int frameWidth, int frameHeight,
                     int& screenWidth, int& screenHeight)>
      OnFileOpen;
  // The position moved (microseconds from the file start).
  std::function<void(TFFPlayer& sender, int64_t pts)> OnPosition;
  std::function<void(TFFPlayer& sender, TPlayState state)> OnState;
  // Each picture when VideoHook is set, on the video thread: the picture as a
  // 24-bit bitmap and its time; leave update true to put the bitmap back.
  std::function<void(TFFPlayer& sender, TBitmap& bitmap, int64_t pts, bool& update)> OnVideoHook;
  // Each decoded audio chunk when AudioHook is set, on the audio thread:
  // signed 16-bit interleaved samples.
  std::function<void(TFFPlayer& sender, int64_t pts, const uint8_t* samples, int size,
                     int sampleRate, int channels)>
      OnAudioHook;
  // Runs on the main thread about every 20 ms while Open, Stop or a waiting
  // Seek wait there, so the host keeps its windows alive (the GUI processes
  // its pending window events).  What it runs may call back into the player:
  // a Stop abandons the open in progress.
  std::function<void(TFFPlayer& sender)> OnPumpMessages;
  // After the input opened, before its streams are probed, on the read thread.
  // formatContext is the library's demuxer context (AVFormatContext*).
  std::function<void(TFFPlayer& sender, void* formatContext)> OnBeforeFindStreamInfo;

 private:
  std::unique_ptr<TPlayerCore> core_;
};

}  // namespace vidora
