/*
 * Converts between the stored font and colour records and Qt's fonts and colours, and prepares
 * watermark pictures. FontToRecord and RecordToFont go through PointSize, StyleBits and the two
 * colour functions. LoadWatermarkPicture reads a file, bounded by MaxWatermarkSide, and passes the
 * result to MakeTransparent, which rewrites every pixel's alpha in place.
 */
#include "GuiHelpers.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace vidora {
namespace {

// A font sized in pixels, in points at the resolution the record's origin
// assumed.
constexpr double PixelsPerInch = 96.0;
constexpr double PointsPerInch = 72.0;

int32_t StyleBits(const QFont& font) {
  int32_t bits = 0;
  if (font.bold()) bits |= fsBold;
  if (font.italic()) bits |= fsItalic;
  if (font.underline()) bits |= fsUnderline;
  if (font.strikeOut()) bits |= fsStrikeOut;
  return bits;
}

// Prefers the point size. A pixel-sized font converts at 72/96, so 16 pixels give 12 points; a
// font with neither size gives 0.
int32_t PointSize(const QFont& font) {
  if (font.pointSizeF() > 0) return int32_t(std::lround(font.pointSizeF()));
  if (font.pixelSize() > 0) return int32_t(std::lround(font.pixelSize() * PointsPerInch / PixelsPerInch));
  return 0;
}

}  // namespace

QColor ColorFromRecord(int32_t value) {
  const auto bits = uint32_t(value);
  // Bits above the low 24 are ignored: 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF.
  return QColor(int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF));
}

int32_t ColorToRecord(const QColor& color) {
  // Going through toRgb first lets a colour held as HSV or CMYK still give its red, green and blue
  // parts.
  const QColor rgb = color.toRgb();
  return int32_t(uint32_t(rgb.red()) | uint32_t(rgb.green()) << 8 | uint32_t(rgb.blue()) << 16);
}

void FontToRecord(const TRecordFont& font, TFontRecord& record) {
  SetText(record.Name, font.font.family().toStdString());
  record.Color = ColorToRecord(font.color);
  record.Size = PointSize(font.font);
  record.Charset = font.charset;
  record.Style = StyleBits(font.font);
}

void RecordToFont(const TFontRecord& record, TRecordFont& font) {
  const std::string name = GetText(record.Name);
  if (!name.empty()) font.font.setFamily(QString::fromStdString(name));
  const int32_t size = record.Size;
  if (size > 0) font.font.setPointSize(size);
  font.color = ColorFromRecord(record.Color);
  font.charset = record.Charset;
  const int32_t style = record.Style;
  // Clearing all four first stops styles the font already had from surviving when the record's
  // bits are off.
  font.font.setBold(false);
  font.font.setItalic(false);
  font.font.setUnderline(false);
  font.font.setStrikeOut(false);
  if (style & fsBold) font.font.setBold(true);
  if (style & fsItalic) font.font.setItalic(true);
  if (style & fsUnderline) font.font.setUnderline(true);
  if (style & fsStrikeOut) font.font.setStrikeOut(true);
}

void MakeTransparent(QImage& picture, int32_t keyColor, int alpha) {
  if (picture.isNull()) return;
  if (picture.format() != QImage::Format_ARGB32)
    picture = picture.convertToFormat(QImage::Format_ARGB32);
  if (picture.isNull()) return;  // no memory for the conversion
  // Format_ARGB32 is not premultiplied, so a pixel's low 24 bits are its plain colour and can be
  // compared with the masked key directly.
  const QRgb key = ColorFromRecord(keyColor).rgb() & RGB_MASK;
  const auto given = uint32_t(std::clamp(alpha, 0, 255));
  for (int y = 0; y < picture.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb colour = row[x] & RGB_MASK;
      const uint32_t own = qAlpha(row[x]);
      // Rounded scaling: alpha 128 on an opaque pixel gives (128 x 255 + 127) / 255 = 128, and
      // alpha 255 keeps 255. A key-coloured pixel gets 0 whatever its own alpha.
      const uint32_t result = colour == key ? 0 : (given * own + 127) / 255;
      row[x] = colour | result << 24;
    }
  }
}

QImage LoadWatermarkPicture(const QString& fileName, int32_t keyColor, int alpha) {
  QImageReader reader(fileName);
  const QSize size = reader.size();  // from the header: nothing decoded yet
  // An invalid size means the reader could not identify the file as a picture.
  if (!size.isValid() || size.isEmpty()) return {};
  if (size.width() > MaxWatermarkSide || size.height() > MaxWatermarkSide) {
    // Only a reader that decodes at the smaller size keeps memory small; a
    // picture it would have to hold whole is refused.
    if (!reader.supportsOption(QImageIOHandler::ScaledSize)) return {};
    // Fits the picture inside the square and keeps its shape: 8192 x 2048 is read as 4096 x 1024.
    reader.setScaledSize(size.scaled(MaxWatermarkSide, MaxWatermarkSide, Qt::KeepAspectRatio));
  }
  QImage picture = reader.read();
  if (picture.isNull()) return {};
  MakeTransparent(picture, keyColor, alpha);
  return picture;
}

}  // namespace vidora
