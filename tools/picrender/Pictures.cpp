/*
 * Renders SVG files into transparent premultiplied ARGB pictures, paints badge labels over a 32 x
 * 32 tile, and writes pictures as PNG or 24-bit BMP. RenderBadge starts from RenderSvg's tile and
 * paints on top of it, and SavePicture is where every picture is written. Each failure is raised
 * as std::runtime_error through Failure.
 */
#include "Pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

#include <stdexcept>

namespace vidora::pictures {
namespace {

// Both sides of the badge in pixels, passed to RenderSvg as its width and height.
constexpr int kBadgeSize = 32;
// The label's box inside a badge: the tile's lower part, clear of its glyph.
constexpr QRectF kLabelBox(3, 13, 26, 15);

std::runtime_error Failure(const QString& text) { return std::runtime_error(text.toStdString()); }

}  // namespace

void RequireTextFont() {
  if (!QFontDatabase::families().contains(TextFamily))
    throw Failure(QString("the font \"%1\" is not installed (fonts-noto-cjk)").arg(TextFamily));
}

QImage RenderSvg(const QString& svgPath, int width, int height) {
  QSvgRenderer renderer(svgPath);
  if (!renderer.isValid()) throw Failure("cannot read the SVG picture " + svgPath);
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage's pixels are not initialised, so without this fill the areas the SVG leaves empty
  // would hold leftover memory instead of transparency.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, width, height));
  return image;
}

QImage RenderBadge(const QString& tileSvg, const QString& label) {
  QImage image = RenderSvg(tileSvg, kBadgeSize, kBadgeSize);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font(TextFamily);
  font.setWeight(QFont::Black);
  font.setHintingPreference(QFont::PreferFullHinting);
  // Steps down from 11 px and stops at the first size whose advance fits the box's 26 px width. If
  // no size fits, the loop ends with 7 px set and the label is drawn at 7 px anyway.
  for (int pixels = 11; pixels >= 7; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetricsF(font).horizontalAdvance(label) <= kLabelBox.width()) break;
  }
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(kLabelBox, Qt::AlignHCenter | Qt::AlignVCenter, label);
  return image;
}

void SavePicture(const QImage& image, const QString& path) {
  // The mkpath result is not checked here, so a folder that could not be made shows up as the save
  // failure below.
  QDir().mkpath(QFileInfo(path).absolutePath());
  const bool bitmap = path.endsWith(".bmp", Qt::CaseInsensitive);
  // RGB888 has no alpha channel, so a BMP keeps only colour, with 24 bits a pixel.
  const QImage stored = bitmap ? image.convertToFormat(QImage::Format_RGB888) : image;
  if (!stored.save(path, bitmap ? "BMP" : "PNG")) throw Failure("cannot write " + path);
}

}  // namespace vidora::pictures
