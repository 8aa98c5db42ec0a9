// The contact sheet: every picture of a resource package on one PNG.
#include <QFont>
#include <QMap>
#include <QPainter>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "Pictures.h"
#include "ResPackage.h"

namespace vidora::pictures {
namespace {

// Lays out every picture of a resource package on one image, grouped by folder. PaintContactSheet
// extracts and decodes each file and groups it under the path before its last backslash. LayOut
// runs twice: once without a painter to measure the sheet's height, then again to paint on a sheet
// of exactly that height. CellSize and PaintCell must agree on the same 8 px padding, light and
// dark copies, 3x view and caption strip. Otherwise the cells painted would not fit the space that
// was measured.
constexpr int kSheetWidth = 1400;
constexpr int kMargin = 16;
constexpr int kCaptionHeight = 16;
constexpr int kHeadingHeight = 30;
constexpr int kSmallLimit = 64;  // pictures up to this size get the 3x view
constexpr int kMagnify = 3;

const QColor kDarkGround(0x1B, 0x2A, 0x3F);

struct TSheetPicture {
  QString name;
  QImage image;
};

QFont SheetFont(int pixels, bool bold = false) {
  QFont font(TextFamily);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// The cell of one picture: light ground, dark ground, and for small pictures
// the light view magnified (pixels kept sharp), with the name below.
QSize CellSize(const QImage& image) {
  const int w = image.width(), h = image.height();
  // Large picture: two copies and three 8 px gaps wide, and the picture plus 16 px padding plus
  // the caption tall, so 100x50 gives 224x82.
  if (w > kSmallLimit || h > kSmallLimit) return {2 * w + 3 * 8, h + 16 + kCaptionHeight};
  // Small picture: the 3x view and a fourth gap are added, with at least 150 px for the caption;
  // 32x32 gives 192x128, and 16x16 gives 112, widened to 150x80.
  const int width = std::max(2 * w + kMagnify * w + 4 * 8, 150);
  return {width, kMagnify * h + 16 + kCaptionHeight};
}

void PaintCell(QPainter& painter, const QRect& cell, const TSheetPicture& picture) {
  const QImage& image = picture.image;
  const int w = image.width(), h = image.height();
  const bool small = w <= kSmallLimit && h <= kSmallLimit;
  int x = cell.x() + 8;
  const int y = cell.y() + 8;
  // The white square reaches 2 px past the picture on every side.
  painter.fillRect(QRect(x - 2, y - 2, w + 4, h + 4), Qt::white);
  painter.drawImage(QPoint(x, y), image);
  x += w + 8;
  painter.fillRect(QRect(x - 2, y - 2, w + 4, h + 4), kDarkGround);
  painter.drawImage(QPoint(x, y), image);
  x += w + 8;
  if (small) {
    painter.fillRect(QRect(x, y, kMagnify * w, kMagnify * h), Qt::white);
    // Drawing into a rectangle three times larger scales the image, and with no smooth-transform
    // hint set the pixels stay blocky.
    painter.drawImage(QRect(x, y, kMagnify * w, kMagnify * h), image);
  }
  painter.setPen(QColor(0x33, 0x44, 0x55));
  painter.setFont(SheetFont(11));
  // QRect::bottom() is the last row inside the cell, so the caption sits in the cell's lowest
  // kCaptionHeight pixels.
  painter.drawText(QRect(cell.x() + 4, cell.bottom() - kCaptionHeight, cell.width() - 8,
                         kCaptionHeight),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QString("%1  %2x%3").arg(picture.name).arg(w).arg(h));
}

// Places the folders' cells in rows; returns the height used.  Paints only
// when a painter is given (the first pass measures).
int LayOut(const QMap<QString, std::vector<TSheetPicture>>& folders, QPainter* painter) {
  int y = kMargin;
  for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder) {
    if (painter) {
      painter->setPen(QColor(0x12, 0x40, 0x8A));
      painter->setFont(SheetFont(15, true));
      painter->drawText(QRect(kMargin, y, kSheetWidth - 2 * kMargin, kHeadingHeight),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        QString("%1  (%2)").arg(folder.key()).arg(folder.value().size()));
    }
    y += kHeadingHeight;
    int x = kMargin, rowHeight = 0;
    for (const TSheetPicture& picture : folder.value()) {
      const QSize size = CellSize(picture.image);
      // A cell wraps only if it would cross the right margin and is not already first in its row;
      // a cell wider than the sheet gets a row of its own instead of wrapping forever.
      if (x + size.width() > kSheetWidth - kMargin && x > kMargin) {
        x = kMargin;
        y += rowHeight + 6;
        rowHeight = 0;
      }
      if (painter) PaintCell(*painter, QRect(QPoint(x, y), size), picture);
      x += size.width() + 6;
      rowHeight = std::max(rowHeight, size.height());
    }
    // Each folder holds at least one picture, so rowHeight is never 0 here; 12 px separates
    // folders.
    y += rowHeight + 12;
  }
  return y + kMargin;
}

}  // namespace

QImage PaintContactSheet(const QString& packagePath) {
  TCompressRes package;
  std::string error;
  if (!package.Open(packagePath.toStdString(), &error)) throw std::runtime_error(error);
  QMap<QString, std::vector<TSheetPicture>> folders;
  for (const TResListing& file : package.Files()) {
    std::vector<uint8_t> bytes;
    QImage image;
    // One unextractable or undecodable file aborts the whole sheet.
    if (!package.Extract(file.Header, bytes) ||
        !image.loadFromData(bytes.data(), int(bytes.size())))
      throw std::runtime_error("unreadable picture in the package: " + file.Path);
    const QString path = QString::fromStdString(file.Path);
    const int slash = int(path.lastIndexOf('\\'));
    // "icons\\tool\\add.png" goes under folder "icons\\tool" with the name "add.png"; QMap keeps
    // the folders sorted by path.
    folders[path.left(slash)].push_back({path.mid(slash + 1), image});
  }
  // The first pass only measures, and the sheet has no alpha and is filled grey before painting.
  QImage sheet(kSheetWidth, LayOut(folders, nullptr), QImage::Format_RGB32);
  sheet.fill(QColor(0xEC, 0xEF, 0xF3));
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // The same folders map is used, so the painted rows land exactly where the measuring pass
  // counted them.
  LayOut(folders, &painter);
  return sheet;
}

}  // namespace vidora::pictures
