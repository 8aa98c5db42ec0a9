/*
 * Loads a task's watermark picture and makes it transparent. Pixels of the task's key colour get
 * alpha 0, and every other pixel gets the task's alpha. The result is wrapped as a TTaskWatermark.
 */
#include "TaskPicture.h"

#include <QString>

#include <algorithm>

#include "CommonHelpers.h"

namespace vidora {

void MakeTransparent(QImage& image, int32_t keyColour, int32_t alpha) {
  // Converting to ARGB32 first is what lets each scan line be read as an array of QRgb below.
  image = image.convertToFormat(QImage::Format_ARGB32);
  const uint32_t bgr = uint32_t(keyColour);
  // The BGR number is reordered into RGB and its top byte dropped, so 0x000000FF becomes
  // 0x00FF0000.
  const QRgb key = qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)) & 0xFFFFFF;
  const uint32_t opaque = uint32_t(std::clamp(alpha, 0, 255)) << 24;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb colour = line[x] & 0xFFFFFF;
      // A key pixel keeps only its colour bits, which leaves its alpha at 0.
      line[x] = colour == key ? colour : colour | opaque;
    }
  }
}

std::unique_ptr<TTaskPicture> LoadTaskWatermark(const TTaskRecord& task) {
  QImage image(QString::fromStdString(GetText(task.PictureMarkFile)));
  if (image.isNull()) return nullptr;
  MakeTransparent(image, task.PictureMarkKeyColor, task.PictureMarkAlpha);
  return std::make_unique<TTaskWatermark>(std::move(image));
}

}  // namespace vidora
