// The GUI's common helpers: the 269-byte font record to and from a Qt font
// and colour, stored colours, the watermark picture's key colour made
// transparent (the colour the user picked, whatever its red and blue), and
// loading watermark pictures that are missing, not pictures, or huge.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <cstring>
#include <string>

#include "GuiHelpers.h"
#include "PreviewTestSupport.h"
#include "UiTestSupport.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::TempDir;

TEST(FontRecord, StoredColoursAreBlueGreenRedFromTheHighByte) {
  // Red lands in the low byte and blue in the third: 0x12, 0x34, 0x56 packs as 0x00563412.
  EXPECT_EQ(ColorToRecord(QColor(0x12, 0x34, 0x56)), 0x00563412);
  EXPECT_EQ(ColorFromRecord(0x00563412), QColor(0x12, 0x34, 0x56));
  // Reading back, the top byte 0xFF is dropped and the low byte 0xFF becomes red.
  EXPECT_EQ(ColorFromRecord(int32_t(0xFF0000FF)), QColor(255, 0, 0)) << "the high byte is ignored";
}

// One round-trip case: style holds fs* bits and color the packed record colour.
struct FontCase {
  const char* name;
  int points;
  int32_t style;
  int32_t color;
  uint8_t charset;
};

TEST(FontRecord, RoundTripKeepsNameSizeColourCharsetAndEachStyleBit) {
  // The cases cover each style bit alone and together, charsets from 0 to 255 and a non-Latin
  // family name, so a lost bit or byte shows in the memcmp below.
  const FontCase cases[] = {
      {"Noto Sans CJK SC", 12, 0, 0x000000FF, 134},
      {"DejaVu Serif", 20, fsBold, 0x00FF0000, 1},
      {"DejaVu Sans", 9, fsItalic | fsUnderline, 0x00123456, 0},
      {"Noto Sans Mono", 36, fsBold | fsItalic | fsUnderline | fsStrikeOut, 0x00FFFFFF, 255},
      {"DejaVu Sans", 8, fsStrikeOut, 0, 2},
  };
  for (const FontCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Zero-initialising the record makes its padding and unused name bytes zero, so the
    // byte-for-byte comparison after the round trip is meaningful.
    TFontRecord record{};
    SetText(record.Name, c.name);
    record.Size = c.points;
    record.Style = c.style;
    record.Color = c.color;
    record.Charset = c.charset;

    TRecordFont font;
    // RecordToFont fills family, size, the four style flags, colour and charset; FontToRecord must
    // then rebuild the identical record.
    RecordToFont(record, font);
    EXPECT_EQ(font.font.family(), QString::fromUtf8(c.name));
    EXPECT_EQ(font.font.pointSize(), c.points);
    EXPECT_EQ(font.font.bold(), (c.style & fsBold) != 0);
    EXPECT_EQ(font.font.italic(), (c.style & fsItalic) != 0);
    EXPECT_EQ(font.font.underline(), (c.style & fsUnderline) != 0);
    EXPECT_EQ(font.font.strikeOut(), (c.style & fsStrikeOut) != 0);
    EXPECT_EQ(ColorToRecord(font.color), c.color);
    EXPECT_EQ(font.charset, c.charset);

    TFontRecord back{};
    FontToRecord(font, back);
    EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0) << "every byte comes back";
  }
}

// The font starts with every style set and size 30; a record with only underline, no size and an
// empty name must clear the other three styles and keep the rest.
TEST(FontRecord, StylesAreClearedBeforeTheRecordsBitsAreAdded) {
  TRecordFont font;
  font.font.setBold(true);
  font.font.setItalic(true);
  font.font.setUnderline(true);
  font.font.setStrikeOut(true);
  font.font.setPointSize(30);
  TFontRecord record{};
  record.Style = fsUnderline;
  RecordToFont(record, font);
  EXPECT_FALSE(font.font.bold());
  EXPECT_FALSE(font.font.italic());
  EXPECT_TRUE(font.font.underline());
  EXPECT_FALSE(font.font.strikeOut());
  EXPECT_EQ(font.font.pointSize(), 30) << "a record without a size leaves it";
  EXPECT_EQ(font.font.family(), QFont().family()) << "nor does an empty name change it";
}

TEST(FontRecord, PixelSizedFontsCountAt96DotsPerInchAndLongNamesAreCut) {
  TRecordFont font;
  // 32 pixels at 96 dots per inch is 32 × 72 / 96 = 24 points, which the record stores.
  font.font.setPixelSize(32);
  font.font.setFamily(QString(300, QChar(0x5B57)));  // 900 bytes of UTF-8
  TFontRecord record{};
  FontToRecord(font, record);
  EXPECT_EQ(record.Size, 24);
  const std::string name = GetText(record.Name);
  // 255 % 3 is 0, so 255 bytes hold exactly 85 of the three-byte characters; a cut at a character
  // boundary keeps all 255, with the terminator at index 255.
  EXPECT_EQ(name.size(), 255u - 255u % 3) << "cut at a character boundary";
  EXPECT_EQ(record.Name[255], '\0');
}

// A 4x1 picture: red, blue, white, grey.
QImage FourColours() {
  // Four distinct colours let each picked colour key exactly one pixel; red and blue trade places
  // if the record's byte order is misread.
  QImage picture(4, 1, QImage::Format_RGB32);
  picture.setPixel(0, 0, qRgb(255, 0, 0));
  picture.setPixel(1, 0, qRgb(0, 0, 255));
  picture.setPixel(2, 0, qRgb(255, 255, 255));
  picture.setPixel(3, 0, qRgb(128, 128, 128));
  return picture;
}

// Each case picks one colour: only its pixel must get alpha 0, the others take the requested 100,
// and every pixel's RGB stays unchanged.
TEST(MakeTransparent, ThePickedColourDisappearsWhateverItsRedAndBlue) {
  struct Case {
    const char* what;
    QColor picked;
    int transparentPixel;
  };
  const Case cases[] = {{"red", QColor(255, 0, 0), 0},
                        {"blue", QColor(0, 0, 255), 1},
                        {"white", QColor(255, 255, 255), 2},
                        {"grey", QColor(128, 128, 128), 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QImage picture = FourColours();
    MakeTransparent(picture, ColorToRecord(c.picked), 100);
    // The result must carry alpha even though the source was RGB32 without it.
    ASSERT_EQ(picture.format(), QImage::Format_ARGB32);
    for (int x = 0; x < 4; ++x) {
      const QRgb pixel = picture.pixel(x, 0);
      EXPECT_EQ(qAlpha(pixel), x == c.transparentPixel ? 0 : 100) << "pixel " << x;
      EXPECT_EQ(pixel & RGB_MASK, FourColours().pixel(x, 0) & RGB_MASK) << "colours stay";
    }
  }
}

// Black is picked but no pixel is black, so only scaling applies: alpha 255 becomes 200, 0 stays
// 0, and 128 becomes 128 × 200 / 255 ≈ 100.
TEST(MakeTransparent, AlphaIsClampedAndOwnTransparencyIsKeptInProportion) {
  QImage picture(3, 1, QImage::Format_ARGB32);
  picture.setPixel(0, 0, qRgba(10, 20, 30, 255));
  picture.setPixel(1, 0, qRgba(10, 20, 30, 0));
  picture.setPixel(2, 0, qRgba(10, 20, 30, 128));
  QImage half = picture;
  MakeTransparent(half, ColorToRecord(Qt::black), 200);
  EXPECT_EQ(qAlpha(half.pixel(0, 0)), 200);
  EXPECT_EQ(qAlpha(half.pixel(1, 0)), 0);
  EXPECT_EQ(qAlpha(half.pixel(2, 0)), 100);
  QImage over = picture;
  // 999 is clamped to 255 here, and -5 to 0 below.
  MakeTransparent(over, ColorToRecord(Qt::black), 999);
  EXPECT_EQ(qAlpha(over.pixel(0, 0)), 255);
  QImage under = picture;
  MakeTransparent(under, ColorToRecord(Qt::black), -5);
  EXPECT_EQ(qAlpha(under.pixel(0, 0)), 0);
  // A null picture must stay null.
  QImage null;
  MakeTransparent(null, 0, 100);
  EXPECT_TRUE(null.isNull());
}

// A PNG header that claims width x height, with no picture data after it.
QByteArray PngHeaderOnly(uint32_t width, uint32_t height) {
  // Saving a real one-pixel PNG gives a valid signature and IHDR chunk, whose size fields are then
  // overwritten.
  QImage tiny(1, 1, QImage::Format_RGB32);
  tiny.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  tiny.save(&buffer, "PNG");
  // IHDR data follows the 8-byte signature, the chunk length and its type.
  for (int i = 0; i < 4; ++i) {
    // Width and height are written big-endian: 20000 = 0x00004E20 gives the bytes 00 00 4E 20 at
    // offsets 16 to 19.
    png[16 + i] = char(width >> (24 - 8 * i));
    png[20 + i] = char(height >> (24 - 8 * i));
  }
  return png;
}

TEST(WatermarkPicture, LoadsAndMakesTransparent) {
  TempDir dir;
  const QString path = QString::fromStdString(dir.File("mark.png"));
  ASSERT_TRUE(FourColours().save(path));
  // Blue is keyed with alpha 77, so the red pixel keeps 77 and the blue one turns transparent.
  const QImage picture = LoadWatermarkPicture(path, ColorToRecord(Qt::blue), 77);
  ASSERT_EQ(picture.size(), QSize(4, 1));
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 77);
  EXPECT_EQ(qAlpha(picture.pixel(1, 0)), 0);
}

TEST(WatermarkPicture, MissingFilesAndOtherFilesGiveNoPicture) {
  TempDir dir;
  // One file is text under a picture's extension and one is empty; with the absent none.png, each
  // must give a null picture.
  test::WriteFileBytes(dir.File("notes.png"), "this is not a picture");
  test::WriteFileBytes(dir.File("empty.png"), "");
  for (const char* name : {"none.png", "notes.png", "empty.png"}) {
    EXPECT_TRUE(LoadWatermarkPicture(QString::fromStdString(dir.File(name)), 0, 100).isNull())
        << name;
  }
}

// A 20000 x 20000 picture would take 1.6 GB: a format read whole is refused
// from its header, one that can be read scaled comes at MaxWatermarkSide.
TEST(WatermarkPicture, HugePicturesAreRefusedOrScaledDown) {
  TempDir dir;
  // The header alone claims 20000 × 20000, about 1.6 GB at four bytes a pixel, and there is no
  // data to decode, so the refusal must come from the size.
  test::WriteFileBytes(dir.File("huge.png"), PngHeaderOnly(20000, 20000).toStdString());
  EXPECT_TRUE(LoadWatermarkPicture(QString::fromStdString(dir.File("huge.png")), 0, 100).isNull());

  // 6000 × 1500 is 4:1, so scaling to MaxWatermarkSide wide must keep the height at a quarter of
  // it.
  QImage wide(6000, 1500, QImage::Format_RGB32);
  wide.fill(QColor(0, 200, 0));
  const QString jpeg = QString::fromStdString(dir.File("wide.jpg"));
  ASSERT_TRUE(wide.save(jpeg, "JPEG"));
  const QImage scaled = LoadWatermarkPicture(jpeg, ColorToRecord(Qt::black), 255);
  ASSERT_FALSE(scaled.isNull());
  EXPECT_EQ(scaled.width(), MaxWatermarkSide);
  EXPECT_EQ(scaled.height(), MaxWatermarkSide / 4);
  // Green is not the black key colour, so the sampled pixel keeps the full alpha 255.
  EXPECT_EQ(qAlpha(scaled.pixel(100, 100)), 255);
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
