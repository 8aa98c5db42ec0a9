// The player as the GUI's preview uses it: one media file played into a
// view the host implements and to the audio device, with its position and
// play states.  A door header (engine/door): the player component
// (Src/player/FFPlayer.h) and its video output (VideoOutput.h) stay behind
// it; TMediaPlayer forwards to one TFFPlayer.
//
// Threads: the owner (main) thread calls every member.  OnPosition and
// OnState arrive on the main thread; OnPumpMessages runs there while Open,
// Stop or a waiting Seek wait, so the host keeps its windows alive.  The
// view's Present runs on the player's display thread (IPlayerView).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vidora {

// One picture fitted to the view, valid only during the Present call.
struct TPlayerImage {
  int Width = 0;
  int Height = 0;
  // 24: bytes B, G, R per pixel.  32: bytes B, G, R, 255 per pixel (a
  // QImage::Format_RGB32 row on little-endian machines).
  int BitsPerPixel = 32;
  int Stride = 0;  // bytes from one row to the next, top row first
  const uint8_t* Bits = nullptr;
  // Microseconds from the file start of the picture shown; -1 for the audio
  // waveform of a file without video.
  int64_t Time = -1;
};

// What a host implements to show the player's pictures.  The player
// converts each due picture on its display thread to the view's size and
// pixel format, with black bars where the picture's aspect leaves room, and
// hands it to Present.
class IPlayerView {
 public:
  virtual ~IPlayerView() = default;

  // The pixel format the host paints fastest: 24 or 32.  Asked once by Open.
  virtual int BitsPerPixel() const { return 32; }
  // The view's client size in pixels, asked by Open; later size changes
  // reach the player through TMediaPlayer::Resize.
  virtual void ClientSize(int& width, int& height) const = 0;
  // A picture to show, on the player's display thread, one call at a time,
  // under the player's lock (which the owner thread takes to pause): it must
  // not wait for the owner thread.  image.Bits is valid until it returns.
  virtual void Present(const TPlayerImage& image) = 0;
};

// The play states the player reports (OnState).
enum class TPlayerState : uint8_t { Play, Pause, Resume, Step, Stop, End };

// The picture on screen: 24-bit rows of bytes B, G, R, top row first.
struct TPlayerPicture {
  int Width = 0;
  int Height = 0;
  int RowBytes = 0;
  std::vector<uint8_t> Bits;  // Height x RowBytes; empty without a picture
  int64_t Time = -1;          // microseconds from the file start; -1 without video
};

class TMediaPlayer {
 public:
  TMediaPlayer();
  // Drops the handlers, then stops with waiting.
  ~TMediaPlayer();
  TMediaPlayer(const TMediaPlayer&) = delete;
  TMediaPlayer& operator=(const TMediaPlayer&) = delete;

  // Loads the media libraries and SDL2 (the audio device) from `folder`, or
  // the system search path; false with the reason in LastErrMsg.
  bool LoadLibraries(const std::string& folder);
  // Opens `fileName` (UTF-8) into `view` (null: nothing is shown), paused on
  // its first picture with `paused`; stops any previous file first.  False
  // with LastErrMsg set when the file cannot be played.
  bool Open(const std::string& fileName, IPlayerView* view, bool paused);
  // Resume when paused, pause otherwise.
  void TogglePause();
  void Pause();
  // With `wait`, returns when the file is closed.
  void Stop(bool wait);
  // Seeks to `position` (microseconds from the file start); flags are the
  // player's seek flags (8: to a frame).  With `wait`, returns when the
  // picture at the new place is queued, so a paused player shows it.
  void Seek(uint8_t flags, bool wait, int64_t position);
  bool IsPausedOrClosed() const;
  // The last state reported (Stop while no file plays).
  TPlayerState State() const;
  std::string FileName() const;
  std::string LastErrMsg() const;
  void SetMute(bool mute);
  void SetAudioVolume(int volume);  // clamped to 0..128
  // The view changed size: the picture is drawn again at the new size.
  void Resize(int width, int height);
  // The picture on screen at the video's size (no bits before the first
  // picture or without video).
  TPlayerPicture CurrentPicture();

  // Events, on the main thread: the position moved (microseconds from the
  // file start); the play state changed; the player waits and the host's
  // window events should run.  Assign them while no file is open.
  std::function<void(int64_t position)> OnPosition;
  std::function<void(TPlayerState state)> OnState;
  std::function<void()> OnPumpMessages;

 private:
  struct TCore;
  std::unique_ptr<TCore> core_;
};

}  // namespace vidora
