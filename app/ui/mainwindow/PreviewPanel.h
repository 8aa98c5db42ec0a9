// The preview panel: a widget that shows what the player hands to its view.
// The player fits every picture to the panel's size on its own thread
// (IPlayerView, MediaPlayer.h); the panel keeps a copy and paints it on the
// GUI thread.  Stop the player before the panel goes.
#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>

#include "MediaPlayer.h"

namespace vidora {

class TPreviewPanel : public QWidget, public IPlayerView {
 public:
  explicit TPreviewPanel(QWidget* parent = nullptr);

  // IPlayerView: any thread.
  int BitsPerPixel() const override { return 32; }
  void ClientSize(int& width, int& height) const override;
  void Present(const TPlayerImage& image) override;

  // The picture shown (null before the first); GUI thread.
  QImage Picture() const;
  // Forgets the picture: the panel is black again.
  void Clear();
  // Called on the GUI thread after the panel changed size; the host passes
  // the size to the player (TMediaPlayer::Resize).
  std::function<void(int width, int height)> OnResized;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  mutable std::mutex pictureMutex_;  // guards picture_ (written by the player's thread)
  QImage picture_;
};

}  // namespace vidora
