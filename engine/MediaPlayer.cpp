/*
 * Puts a playback front over the player: a pimpl core owns the player and a view output that
 * forwards frames to the host's view, and the player's events are relayed to the public handlers.
 * Open must name the view before the player opens, so frames of the new file go to it. State
 * values are translated to the public enumeration, and the current picture is copied out as owned
 * bytes.
 */
#include "MediaPlayer.h"

#include <atomic>
#include <cstring>

#include "FFPlayer.h"
#include "VideoOutput.h"

namespace vidora {
namespace {

// The player's video output over the host's view.  The view is swapped
// atomically because the display thread of a file being stopped may still
// present while Open names the next view.
class TViewOutput final : public TVideoOutput {
 public:
  void SetView(IPlayerView* view) { view_.store(view); }
  bool HasView() const { return view_.load() != nullptr; }

  // Without a view the output reports 32 bits per pixel and a 0 by 0 client area.
  int BitsPerPixel() const override {
    IPlayerView* view = view_.load();
    return view ? view->BitsPerPixel() : 32;
  }
  void ClientSize(int& width, int& height) const override {
    width = height = 0;
    if (IPlayerView* view = view_.load()) view->ClientSize(width, height);
  }
  // A frame that arrives while no view is set is dropped.
  void Present(const TVideoImage& image) override {
    IPlayerView* view = view_.load();
    if (!view) return;
    view->Present(TPlayerImage{.Width = image.Width,
                               .Height = image.Height,
                               .BitsPerPixel = image.BitsPerPixel,
                               .Stride = image.Stride,
                               .Bits = image.Bits,
                               .Time = image.Time});
  }

 private:
  std::atomic<IPlayerView*> view_{nullptr};
};

// psStop, and any value not listed, map to Stop.
TPlayerState StateOf(TPlayState state) {
  switch (state) {
    case psPlay: return TPlayerState::Play;
    case psPause: return TPlayerState::Pause;
    case psResume: return TPlayerState::Resume;
    case psStep: return TPlayerState::Step;
    case psEnd: return TPlayerState::End;
    case psStop: break;
  }
  return TPlayerState::Stop;
}

}  // namespace

struct TMediaPlayer::TCore {
  TFFPlayer player;
  TViewOutput output;
};

TMediaPlayer::TMediaPlayer() : core_(std::make_unique<TCore>()) {
  // The player's events come on the main thread (its default), where the
  // owner also assigns these members, so reading them there needs no lock.
  TFFPlayer& player = core_->player;
  // Each relay checks its public handler, so an unset handler simply ignores the event.
  player.OnPosition = [this](TFFPlayer&, int64_t position) {
    if (OnPosition) OnPosition(position);
  };
  player.OnState = [this](TFFPlayer&, TPlayState state) {
    if (OnState) OnState(StateOf(state));
  };
  player.OnPumpMessages = [this](TFFPlayer&) {
    if (OnPumpMessages) OnPumpMessages();
  };
}

TMediaPlayer::~TMediaPlayer() {
  // No handler may reach into this object once it goes.
  TFFPlayer& player = core_->player;
  // Cleared before Stop, so events raised while stopping find no handler.
  player.OnPosition = nullptr;
  player.OnState = nullptr;
  player.OnPumpMessages = nullptr;
  player.Stop(true);
}

bool TMediaPlayer::LoadLibraries(const std::string& folder) {
  return core_->player.LoadAVLib(folder, true);
}

bool TMediaPlayer::Open(const std::string& fileName, IPlayerView* view, bool paused) {
  // Passing null also clears the previous view; the player then gets no output at all.
  core_->output.SetView(view);
  return core_->player.Open(fileName, view ? &core_->output : nullptr, paused);
}

void TMediaPlayer::TogglePause() { core_->player.TogglePause(); }
void TMediaPlayer::Pause() { core_->player.Pause(); }
void TMediaPlayer::Stop(bool wait) { core_->player.Stop(wait); }
void TMediaPlayer::Seek(uint8_t flags, bool wait, int64_t position) {
  core_->player.Seek(flags, wait, position);
}
bool TMediaPlayer::IsPausedOrClosed() const { return core_->player.IsPausedOrClosed(); }
TPlayerState TMediaPlayer::State() const { return StateOf(core_->player.PlayState()); }
std::string TMediaPlayer::FileName() const { return core_->player.FileName(); }
std::string TMediaPlayer::LastErrMsg() const { return core_->player.LastErrMsg(); }
void TMediaPlayer::SetMute(bool mute) { core_->player.SetMute(mute); }
void TMediaPlayer::SetAudioVolume(int volume) { core_->player.SetAudioVolume(volume); }
void TMediaPlayer::Resize(int width, int height) { core_->player.Resize(width, height); }

TPlayerPicture TMediaPlayer::CurrentPicture() {
  TPlayerPicture picture;
  const TBitmap bitmap = core_->player.CurrentFrameBitmap(picture.Time);
  // Time is filled even when the picture stays empty; only 24-bit pictures are copied.
  if (bitmap.Empty() || bitmap.BitsPerPixel() != 24) return picture;
  picture.Width = bitmap.Width();
  picture.Height = bitmap.Height();
  picture.RowBytes = bitmap.RowBytes();
  // The picture owns a copy of ByteSize bytes, independent of the player's bitmap.
  picture.Bits.assign(bitmap.Bits(), bitmap.Bits() + bitmap.ByteSize());
  return picture;
}

}  // namespace vidora
