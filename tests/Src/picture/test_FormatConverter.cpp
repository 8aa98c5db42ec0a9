// TFormatConverter and TBitmap: pictures in, bitmaps out, and back.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <stdexcept>
#include <vector>

#include "Bitmap.h"
#include "FFLoad.h"
#include "FormatConverter.h"

using vidora::TBitmap;
using vidora::TFormatConverter;
using vidora::TPicture;

namespace {

// A picture in test-owned memory with a chosen line size (one plane) or the
// library's default layout (planar formats).
struct OwnedPicture {
  std::vector<uint8_t> bytes;
  TPicture picture;
  int width = 0;
  int height = 0;

  // Packed BGR24 whose pixel (x, y) is (x, y, x + y) modulo 256.
  static OwnedPicture Bgr24(int width, int height, int lineSize) {
    OwnedPicture p;
    p.width = width;
    p.height = height;
    // The buffer is height rows of lineSize bytes, pre-filled with 0xEE so any bytes past width *
    // 3 in a row stay recognisable; lineSize must be at least width * 3 or rows would overlap.
    p.bytes.assign(size_t(lineSize) * size_t(height), 0xEE);  // padding stays 0xEE
    // picture.data points into bytes: returning by value moves the vector, which keeps the pointer
    // valid, but a copy of an OwnedPicture would still point at the original's buffer.
    p.picture.data[0] = p.bytes.data();
    p.picture.linesize[0] = lineSize;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Byte offset of pixel (x, y): for x = 2, y = 1, lineSize = 1924 it is 1924 + 6 = 1930.
        uint8_t* px = p.bytes.data() + size_t(y) * size_t(lineSize) + size_t(x) * 3;
        // Bytes are B = x, G = y, R = x + y, each cut to 8 bits, so x = 300 stores 44.
        px[0] = uint8_t(x);
        px[1] = uint8_t(y);
        px[2] = uint8_t(x + y);
      }
    return p;
  }

  // YUV 4:2:0 filled with one colour.
  static OwnedPicture Yuv420(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    OwnedPicture p;
    p.width = width;
    p.height = height;
    // Alignment 1 gives unpadded planes; chroma planes are rounded up to (w + 1) / 2 by (h + 1) /
    // 2, so 102x50 needs 5100 + 2 * 1275 = 7650 bytes.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 1);
    p.bytes.assign(size_t(size), 0);
    av_image_fill_arrays(p.picture.data, p.picture.linesize, p.bytes.data(), AV_PIX_FMT_YUV420P,
                         width, height, 1);
    // With alignment 1 linesize[0] equals width, so this fills exactly the luma plane.
    std::memset(p.picture.data[0], y, size_t(p.picture.linesize[0]) * size_t(height));
    // Chroma rows are rounded up like the planes themselves: height 50 gives 25 rows.
    std::memset(p.picture.data[1], u, size_t(p.picture.linesize[1]) * size_t((height + 1) / 2));
    std::memset(p.picture.data[2], v, size_t(p.picture.linesize[2]) * size_t((height + 1) / 2));
    return p;
  }

  // Reads plane 0 directly with no bounds check; x and y must lie inside the picture.
  uint8_t Luma(int x, int y) const { return picture.data[0][y * picture.linesize[0] + x]; }
};

// True when every bitmap row holds the BGR24 picture's row (no padding bytes).
::testing::AssertionResult BitmapShows(const TBitmap& bitmap, const OwnedPicture& p) {
  // The size check comes first so the row compare below never reads past a smaller bitmap.
  if (bitmap.Width() != p.width || bitmap.Height() != p.height)
    return ::testing::AssertionFailure() << "bitmap is " << bitmap.Width() << "x" << bitmap.Height();
  for (int y = 0; y < p.height; ++y) {
    // Source rows step by the picture's line size and bitmap rows by Scanline, and only width * 3
    // bytes are compared, so padding on either side never takes part.
    const uint8_t* row = p.bytes.data() + size_t(y) * size_t(p.picture.linesize[0]);
    if (std::memcmp(bitmap.Scanline(y), row, size_t(p.width) * 3) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
  }
  return ::testing::AssertionSuccess();
}

// Libraries are loaded once for the suite; gtest builds a new fixture for each test, so every test
// starts with a fresh converter.
class FormatConverterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(vidora::FFLoader().LoadLibraries(vidora::EncoderLibraries));
  }
  TFormatConverter converter;
};

// This test does not use the fixture, so it runs without loading the libraries.
TEST(BitmapTest, RowsArePaddedToFourBytesAndStoredTopDown) {
  struct Case {
    vidora::TBitmapFormat format;
    int width;
    int bits;
    int rowBytes;
  };
  // Row bytes are width times bytes per pixel rounded up to a multiple of 4: 102 * 3 = 306 becomes
  // 308, 3 * 1 = 3 becomes 4, and the 15-bit format is stored in 16 bits, so 3 * 2 = 6 becomes 8.
  const Case cases[] = {
      {vidora::bf24Bit, 102, 24, 308}, {vidora::bf24Bit, 640, 24, 1920},
      {vidora::bf8Bit, 3, 8, 4},       {vidora::bf15Bit, 3, 16, 8},
      {vidora::bf16Bit, 2, 16, 4},     {vidora::bf32Bit, 5, 32, 20},
  };
  for (const Case& c : cases) {
    TBitmap bitmap(c.width, 3, c.format);
    EXPECT_EQ(bitmap.BitsPerPixel(), c.bits) << c.width;
    EXPECT_EQ(bitmap.RowBytes(), c.rowBytes) << c.width;
    EXPECT_EQ(bitmap.ByteSize(), size_t(c.rowBytes) * 3) << c.width;
    // A positive distance of two rows shows rows are stored top-down; bottom-up storage would make
    // this difference negative.
    EXPECT_EQ(bitmap.Scanline(2) - bitmap.Scanline(0), 2 * c.rowBytes) << c.width;
  }
  TBitmap bitmap(4, 2);
  bitmap.Scanline(1)[0] = 7;
  // SetSize keeps the pixels only when the geometry is unchanged; any other size gives a zeroed
  // bitmap, and a negative width leaves it empty.
  bitmap.SetSize(4, 2);  // unchanged: pixels stay
  EXPECT_EQ(bitmap.Scanline(1)[0], 7);
  bitmap.SetSize(5, 2);  // new geometry: black
  EXPECT_EQ(bitmap.Scanline(1)[0], 0);
  bitmap.SetSize(-1, 2);
  EXPECT_TRUE(bitmap.Empty());
}

TEST_F(FormatConverterTest, MatchingBgr24PictureIsUsedInPlaceOthersAreConverted) {
  struct Case {
    int width, height, lineSize;
    bool inPlace;
  };
  // The case is in place only when the line size equals the bitmap's row bytes and both dimensions
  // are even: 641 * 3 = 1923 rounds to 1924, a match, but the odd width still forces a conversion,
  // and 306-byte rows differ from the 308 a bitmap row needs.
  const Case cases[] = {
      {640, 480, 1920, true},   // rows already bitmap rows
      {640, 480, 1984, false},  // padded rows
      {641, 480, 1924, false},  // odd width, even though the rows match
      {640, 481, 1920, false},  // odd height
      {102, 50, 308, true},     // 306 bytes of pixels padded like a bitmap row
      {102, 50, 306, false},    // unpadded rows of 306 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " line " << c.lineSize);
    OwnedPicture source = OwnedPicture::Bgr24(c.width, c.height, c.lineSize);
    // ToRGB takes the height before the width.
    ASSERT_TRUE(converter.ToRGB(source.picture, AV_PIX_FMT_BGR24, true, c.height, c.width));
    ASSERT_NE(converter.CurrentPicture(), nullptr);
    const TPicture& current = *converter.CurrentPicture();
    if (c.inPlace) {
      // In place, the current picture aliases the source bytes with no copy.
      EXPECT_EQ(current.data[0], source.picture.data[0]);
    } else {
      // Otherwise the current picture is the converter's own RGB buffer, not the source.
      EXPECT_EQ(current.data[0], converter.RGBPicture().data[0]);
      EXPECT_NE(current.data[0], source.picture.data[0]);
    }
    // BitmapInfo describes whichever buffer was chosen: WidthBytes is its line size and Bits its
    // data pointer.
    const vidora::TBitmapInfo& info = converter.BitmapInfo();
    EXPECT_EQ(info.Type, 0);
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    EXPECT_EQ(info.WidthBytes, current.linesize[0]);
    EXPECT_EQ(info.Planes, 1);
    EXPECT_EQ(info.BitsPixel, 24);
    EXPECT_EQ(info.Bits, current.data[0]);
    // Converted or not, the bitmap shows the picture undistorted.
    EXPECT_TRUE(BitmapShows(converter.Bitmap(), source));
  }
}

TEST_F(FormatConverterTest, EachBitmapFormatWritesItsLibraryFormat) {
  // One pure red pixel row, converted into every bitmap format.
  struct Case {
    int bits;
    vidora::TBitmapFormat format;
    AVPixelFormat pixelFormat;
    std::vector<uint8_t> redPixel;
  };
  const Case cases[] = {
      {8, vidora::bf8Bit, AV_PIX_FMT_BGR8, {0x07}},
      {16, vidora::bf16Bit, AV_PIX_FMT_BGR565LE, {0x1F, 0x00}},
      {15, vidora::bf15Bit, AV_PIX_FMT_BGR555LE, {0x1F, 0x00}},
      {24, vidora::bf24Bit, AV_PIX_FMT_BGR24, {0x00, 0x00, 0xFF}},
      {32, vidora::bf32Bit, AV_PIX_FMT_BGRA, {0x00, 0x00, 0xFF, 0xFF}},
  };
  // The line size 24 equals 8 * 3, so the two rows are contiguous and the loop below can fill all
  // 16 pixels as one run of 48 bytes.
  OwnedPicture red = OwnedPicture::Bgr24(8, 2, 24);
  for (int i = 0; i < 8 * 2; ++i) std::memcpy(red.bytes.data() + i * 3, "\x00\x00\xFF", 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // Each format switch is checked for its library pixel format; the 15-bit format reports 16
    // stored bits.
    converter.SetBitsPixel(c.bits);
    EXPECT_EQ(converter.BitmapFormat(), c.format);
    EXPECT_EQ(converter.TargetPixelFormat(), c.pixelFormat);
    EXPECT_EQ(converter.BitsPixel(), c.bits == 15 ? 16 : c.bits);
    // Changing the format drops the current picture until the next ToRGB.
    EXPECT_EQ(converter.CurrentPicture(), nullptr);  // a new format resets
    ASSERT_TRUE(converter.ToRGB(red.picture, AV_PIX_FMT_BGR24, true, 2, 8));
    const TBitmap& bitmap = converter.Bitmap();
    EXPECT_EQ(bitmap.Format(), c.format);
    // With 8 pixels per row every format's row is already a multiple of 4 bytes, from 8 bytes at 8
    // bits to 32 at 32 bits.
    EXPECT_EQ(bitmap.RowBytes() % 4, 0);
    // redPixel.size() is the bytes per pixel, so this takes the last pixel of row 1; at 24 bits
    // that is bytes 21 to 23.
    const std::vector<uint8_t> last(bitmap.Scanline(1) + 7 * c.redPixel.size(),
                                    bitmap.Scanline(1) + 8 * c.redPixel.size());
    EXPECT_EQ(last, c.redPixel);
  }
}

TEST_F(FormatConverterTest, SetBitsPixelRejectsOtherValuesAndComparesStoredBits) {
  try {
    converter.SetBitsPixel(12);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid BitsPixel 12");
  }
  // A rejected value leaves the previous setting, here the fresh converter's 24.
  EXPECT_EQ(converter.BitsPixel(), 24);

  // A 4x4 picture with unpadded 12-byte rows.
  OwnedPicture source = OwnedPicture::Bgr24(4, 4, 12);
  converter.SetBitsPixel(15);
  ASSERT_TRUE(converter.ToRGB(source.picture, AV_PIX_FMT_BGR24, false, 4, 4));
  // 16 equals the stored bits of the 15-bit format: nothing changes.
  converter.SetBitsPixel(16);
  EXPECT_EQ(converter.BitmapFormat(), vidora::bf15Bit);
  EXPECT_NE(converter.CurrentPicture(), nullptr);
  // 15 differs from the stored 16: the converter resets again.
  converter.SetBitsPixel(15);
  EXPECT_EQ(converter.BitmapFormat(), vidora::bf15Bit);
  EXPECT_EQ(converter.CurrentPicture(), nullptr);
}

TEST_F(FormatConverterTest, PaintingOnTheBitmapReachesThePicture) {
  OwnedPicture gray = OwnedPicture::Yuv420(64, 48, 128, 128, 128);
  // A YUV source cannot be used in place, so the bitmap is the converter's converted copy.
  ASSERT_TRUE(converter.ToRGB(gray.picture, AV_PIX_FMT_YUV420P, true, 48, 64));
  TBitmap& bitmap = converter.Bitmap();
  // A white 16x16 square at columns 16 to 31 (bytes 48 to 95) on rows 16 to 31.
  for (int y = 16; y < 32; ++y) std::memset(bitmap.Scanline(y) + 16 * 3, 0xFF, 16 * 3);
  // BitmapToPicture writes the painted bitmap back into the converter's picture, which FromRGB
  // then converts to YUV.
  converter.BitmapToPicture();

  OwnedPicture result = OwnedPicture::Yuv420(64, 48, 0, 0, 0);
  ASSERT_TRUE(converter.FromRGB(result.picture, AV_PIX_FMT_YUV420P, 48, 64));
  // A point inside the square; the threshold leaves room for rounding in the round trip.
  EXPECT_GE(result.Luma(24, 24), 230);  // painted white
  // Points well away from the square keep the gray within the round trip's rounding.
  EXPECT_NEAR(result.Luma(4, 4), 128, 3);  // untouched gray
  EXPECT_NEAR(result.Luma(60, 44), 128, 3);
}

TEST_F(FormatConverterTest, ConversionBuffersAreReusedAndOnlyGrow) {
  OwnedPicture large = OwnedPicture::Yuv420(320, 240, 80, 90, 100);
  OwnedPicture small = OwnedPicture::Yuv420(160, 120, 80, 90, 100);
  ASSERT_TRUE(converter.ToRGB(large.picture, AV_PIX_FMT_YUV420P, true, 240, 320));
  // Remembers the RGB buffer from the first conversion to check that it is reused.
  const uint8_t* buffer = converter.RGBPicture().data[0];
  ASSERT_TRUE(converter.ToRGB(large.picture, AV_PIX_FMT_YUV420P, true, 240, 320));
  EXPECT_EQ(converter.RGBPicture().data[0], buffer);
  ASSERT_TRUE(converter.ToRGB(small.picture, AV_PIX_FMT_YUV420P, true, 120, 160));
  // The smaller picture reuses the same, larger buffer, while the bitmap follows the new 160x120
  // size.
  EXPECT_EQ(converter.RGBPicture().data[0], buffer);
  EXPECT_EQ(converter.Bitmap().Width(), 160);

  // The same gray in every pixel, whichever size was converted last.
  const uint8_t* first = converter.Bitmap().Scanline(0);
  // The last pixel of the last row: row 119, byte offset 159 * 3 = 477.
  const uint8_t* last = converter.Bitmap().Scanline(119) + 159 * 3;
  EXPECT_EQ(std::vector<uint8_t>(first, first + 3), std::vector<uint8_t>(last, last + 3));
}

TEST_F(FormatConverterTest, Width102FromYuvIsUndistortedAndMatchesTheLibraryConversion) {
  // A uniform colour: every pixel of every row must come out the same,
  // including the last ones of a row whose 306 bytes are not a multiple of 4.
  OwnedPicture yuv = OwnedPicture::Yuv420(102, 50, 81, 90, 240);
  // 102 pixels make 306 bytes of pixels in a 308-byte bitmap row, so a wrong stride would shift
  // later rows.
  ASSERT_TRUE(converter.ToRGB(yuv.picture, AV_PIX_FMT_YUV420P, false, 50, 102));
  TBitmap target;
  // PictureToBitmap copies the current picture into a separate bitmap the test owns.
  converter.PictureToBitmap(target);
  ASSERT_EQ(target.Width(), 102);
  ASSERT_EQ(target.Height(), 50);
  const std::vector<uint8_t> firstPixel(target.Scanline(0), target.Scanline(0) + 3);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 102; ++x)
      ASSERT_EQ(std::vector<uint8_t>(target.Scanline(y) + x * 3, target.Scanline(y) + x * 3 + 3),
                firstPixel)
          << "pixel " << x << "," << y;

  // The library's own conversion with the same filter into aligned rows.
  uint8_t* dst[4] = {};
  int dstLines[4] = {};
  // Alignment 32 pads each library row to a multiple of 32 bytes (320 here), so the strides differ
  // from the bitmap's 308.
  ASSERT_GE(av_image_alloc(dst, dstLines, 102, 50, AV_PIX_FMT_BGR24, 32), 0);
  SwsContext* sws = sws_getContext(102, 50, AV_PIX_FMT_YUV420P, 102, 50, AV_PIX_FMT_BGR24,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
  ASSERT_NE(sws, nullptr);
  sws_scale(sws, yuv.picture.data, yuv.picture.linesize, 0, 50, dst, dstLines);
  sws_freeContext(sws);
  for (int y = 0; y < 50; ++y)
    EXPECT_EQ(std::memcmp(target.Scanline(y), dst[0] + y * dstLines[0], 306), 0) << "row " << y;
  // av_image_alloc made one allocation for all planes, owned by dst[0].
  av_freep(&dst[0]);
}

TEST_F(FormatConverterTest, UnsupportedFormatsFailWithTheirMessages) {
  OwnedPicture source = OwnedPicture::Bgr24(8, 8, 24);
  ASSERT_TRUE(converter.ToRGB(source.picture, AV_PIX_FMT_BGR24, false, 8, 8));
  // No conversion context can be made for AV_PIX_FMT_NONE, so FromRGB fails and sets its message.
  EXPECT_FALSE(converter.FromRGB(source.picture, AV_PIX_FMT_NONE, 8, 8));
  EXPECT_EQ(converter.LastErrMsg(), "Cannot initialize the fromRGB conversion context");

  EXPECT_FALSE(converter.ToRGB(source.picture, AV_PIX_FMT_NONE, true, 8, 8));
  EXPECT_EQ(converter.LastErrMsg(), "Cannot initialize the toRGB conversion context");
  // A failed ToRGB leaves no current picture.
  EXPECT_EQ(converter.CurrentPicture(), nullptr);
  // The bitmap was sized to 8 before the context creation failed, so its width stays 8.
  EXPECT_EQ(converter.Bitmap().Width(), 8);  // sized before the failure
}

}  // namespace
