/*
 * Receives pictures from the player on its thread, keeps a deep copy under a mutex and paints it,
 * centred on black, on the GUI thread. Each resize copies the panel's size into atomics, so the
 * player can read it from any thread through ClientSize.
 */
#include "PreviewPanel.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>

namespace vidora {

TPreviewPanel::TPreviewPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("pnl_Preview");
  setAccessibleName(QStringLiteral("预览"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Seeds the atomics so that ClientSize gives a size before the first resize event arrives.
  width_.store(width());
  height_.store(height());
}

void TPreviewPanel::ClientSize(int& width, int& height) const {
  width = width_.load();
  height = height_.load();
}

void TPreviewPanel::Present(const TPlayerImage& image) {
  const QImage::Format format =
      image.BitsPerPixel == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32;
  // The bits are the player's until Present returns: keep a copy.
  QImage copy = QImage(image.Bits, image.Width, image.Height, image.Stride, format).copy();
  {
    std::lock_guard lock(pictureMutex_);
    picture_ = std::move(copy);
  }
  // Queued, so that update() runs on the GUI thread and not on the player's thread.
  QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

QImage TPreviewPanel::Picture() const {
  std::lock_guard lock(pictureMutex_);
  return picture_;
}

void TPreviewPanel::Clear() {
  {
    std::lock_guard lock(pictureMutex_);
    picture_ = QImage();
  }
  update();
}

void TPreviewPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const QImage picture = Picture();
  // Only black shows before the first picture or after Clear. A picture wider than the panel gets
  // a negative offset and is cropped evenly on both sides: 660 pixels in a 640-pixel panel start
  // at x = -10.
  if (picture.isNull()) return;
  // A picture drawn for the previous size waits, centred, for the next one.
  painter.drawImage((width() - picture.width()) / 2, (height() - picture.height()) / 2, picture);
}

void TPreviewPanel::resizeEvent(QResizeEvent* event) {
  width_.store(event->size().width());
  height_.store(event->size().height());
  if (OnResized) OnResized(event->size().width(), event->size().height());
  QWidget::resizeEvent(event);
}

}  // namespace vidora
