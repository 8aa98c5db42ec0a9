// The GUI's common helpers: the stored font record as a Qt font and colour,
// colours in the stored 0x00BBGGRR order, and the watermark picture with its
// key colour made transparent.
//
// Main (GUI) thread, or any thread for pictures no other thread touches.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>

#include "CommonHelpers.h"

namespace vidora {

// Character set a font record gets when nothing better is known (the
// "default" set of the record's origin); Qt fonts carry none.
inline constexpr uint8_t DefaultFontCharset = 1;

// What a font record describes: a Qt font, its colour, and the character
// set byte, which Qt has no use for and which is carried through unchanged.
struct TRecordFont {
  QFont font;
  QColor color = Qt::black;
  uint8_t charset = DefaultFontCharset;
};

// Stored colours are 0x00BBGGRR (red in the low byte).
QColor ColorFromRecord(int32_t value);
int32_t ColorToRecord(const QColor& color);

// Copies family name (cut to 255 bytes at a character boundary), colour,
// size in points (a font sized in pixels counts at 96 pixels per inch; 0
// when it has no size), character set and the four style bits.
void FontToRecord(const TRecordFont& font, TFontRecord& record);
// Sets them back: the name when not empty, the size when above 0, colour
// and character set; the four styles are cleared first and each bit set in
// the record is added.
void RecordToFont(const TFontRecord& record, TRecordFont& font);

// Makes `picture` a 32-bit picture with alpha (QImage::Format_ARGB32) in
// which every pixel whose colour equals `keyColor` is fully transparent and
// every other pixel gets `alpha` (0..255; values outside are clamped).
//
// keyColor is a stored colour (0x00BBGGRR, as the colour picker gives it):
// it is converted to the picture's own order before comparing, so the colour
// the user picked is the one that disappears, whatever its red and blue
// parts.  A pixel that is already partly transparent in the file keeps that
// share: its alpha becomes alpha x its own / 255 (an opaque picture gets
// exactly `alpha`).
void MakeTransparent(QImage& picture, int32_t keyColor, int alpha);

// Largest width or height a watermark picture is used at: larger pictures
// are read scaled down to fit (keeping their shape), or refused when their
// format cannot be read scaled without holding the whole picture.
inline constexpr int MaxWatermarkSide = 4096;

// The task's watermark picture: the file read (scaled down to
// MaxWatermarkSide when larger) and made transparent.  A null picture when
// the file does not exist, is not a picture, or is too large to read.
QImage LoadWatermarkPicture(const QString& fileName, int32_t keyColor, int alpha);

}  // namespace vidora
