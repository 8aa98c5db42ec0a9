/*
 * Paints a task's picture and text watermarks onto a frame. The hook overload checks the same
 * conditions as HasWatermarks before asking for the hook's pixels. It then wraps those pixels with
 * WrapBitmapView and reuses the QImage overload, which sets the frame to 96 dots per inch and
 * draws the picture, then the text.
 */
#include "WatermarkPainter.h"

#include <QPainter>

#include "GuiHelpers.h"

namespace vidora {
namespace {

bool DrawsPicture(const TTaskRecord& task, const QImage* picture) {
  // Only the value 1 switches a watermark on.
  return task.PictureMarkEnabled == 1 && picture && !picture->isNull();
}

bool DrawsText(const TTaskRecord& task) {
  return task.TextMarkEnabled == 1 && !GetText(task.TextMarkText).empty();
}

}  // namespace

bool HasWatermarks(const TTaskRecord& task, const QImage* picture) {
  return DrawsPicture(task, picture) || DrawsText(task);
}

QImage WrapBitmapView(const TBitmapView& view) {
  QImage::Format format = QImage::Format_Invalid;
  switch (view.BitsPerPixel) {
    case 24: format = QImage::Format_BGR888; break;
    case 32: format = QImage::Format_RGB32; break;
    case 8: format = QImage::Format_Grayscale8; break;
    default: return {};
  }
  if (!view.Bits || view.Width <= 0 || view.Height <= 0) return {};
  // RowBytes is passed as the stride, so rows padded by the hook are read at their own spacing.
  return QImage(view.Bits, view.Width, view.Height, view.RowBytes, format);
}

bool DrawWatermarks(const TTaskRecord& task, const QImage* picture, QImage& frame) {
  const bool drawPicture = DrawsPicture(task, picture);
  const bool drawText = DrawsText(task);
  if (frame.isNull() || (!drawPicture && !drawText)) return false;
  // Set before the painter opens, so font point sizes turn into pixels at 96 dpi.
  frame.setDotsPerMeterX(WatermarkDotsPerMeter);
  frame.setDotsPerMeterY(WatermarkDotsPerMeter);
  QPainter painter(&frame);
  if (drawPicture) painter.drawImage(QPoint(task.PictureMarkX, task.PictureMarkY), *picture);
  if (drawText) {
    TRecordFont font;
    RecordToFont(task.TextMarkFont, font);
    painter.setFont(font.font);
    painter.setPen(font.color);
    // The box starts at the text position and is as large as the frame; TextDontClip keeps text
    // that runs past its edge from being cut.
    const QRect area(task.TextMarkX, task.TextMarkY, frame.width(), frame.height());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                     QString::fromStdString(GetText(task.TextMarkText)));
  }
  return true;
}

bool DrawWatermarks(const TTaskRecord& task, const QImage* picture, THookInfo& info,
                    THookPicture& frame) {
  // Cleared first so every early return reports no update.
  info.Update = false;
  if (!DrawsPicture(task, picture) && !DrawsText(task)) return false;
  TBitmapView* view = frame.Edit();
  QImage image = view ? WrapBitmapView(*view) : QImage();
  info.Update = DrawWatermarks(task, picture, image);
  return info.Update;
}

}  // namespace vidora
