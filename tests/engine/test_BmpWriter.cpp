// Bitmap file images, read back byte by byte at the offsets the format
// defines: both headers, bottom-up rows, zero row padding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BitmapTestSupport.h"
#include "BmpWriter.h"
#include "ByteWriter.h"

namespace vidora {
namespace {

using test::Get16;
using test::Get32;

// Every pixel byte differs from its neighbours and from the same byte of the
// other rows; padding bytes hold 0xEE so that a copied padding shows.
TBitmap PatternBitmap(int width, int height, TBitmapFormat format) {
  // Byte i of row y holds y*50 + i + 1, so row 1 byte 2 is 53. In the sizes used here every pixel
  // byte is nonzero, which sets it apart from the zero padding the file must hold.
  TBitmap bitmap(width, height, format);
  // Bytes of real pixels per row; the rest of RowBytes is in-memory padding, filled with 0xEE.
  const int used = width * bitmap.BytesPerPixel();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.Scanline(y);
    for (int i = 0; i < bitmap.RowBytes(); ++i) row[i] = i < used ? uint8_t(y * 50 + i + 1) : 0xEE;
  }
  return bitmap;
}

// bitsPerPixel is the header value expected for the format; fileRowBytes is the stored row length,
// rounded up to a multiple of 4.
struct StoreCase {
  const char* name;
  int width;
  int height;
  TBitmapFormat format;
  int bitsPerPixel;
  int fileRowBytes;
};

class BmpWriterStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(BmpWriterStore, HeadersAndBottomUpPaddedRows) {
  const StoreCase& c = GetParam();
  const TBitmap bitmap = PatternBitmap(c.width, c.height, c.format);
  const std::vector<uint8_t> image = BmpFileImage(bitmap);
  // 54 bytes of headers (14 for the file header, 40 for the information header) precede the pixel
  // rows.
  const size_t pixelBytes = size_t(c.fileRowBytes) * size_t(c.height);
  ASSERT_EQ(image.size(), 54 + pixelBytes);

  // File header.
  EXPECT_EQ(image[0], 'B');
  EXPECT_EQ(image[1], 'M');
  EXPECT_EQ(Get32(image, 2), image.size());
  EXPECT_EQ(Get32(image, 6), 0u);  // both reserved words
  EXPECT_EQ(Get32(image, 10), 54u);
  // Information header.
  EXPECT_EQ(Get32(image, 14), 40u);
  EXPECT_EQ(int32_t(Get32(image, 18)), c.width);
  EXPECT_EQ(int32_t(Get32(image, 22)), c.height) << "positive height: rows bottom-up";
  EXPECT_EQ(Get16(image, 26), 1);
  EXPECT_EQ(Get16(image, 28), c.bitsPerPixel);
  EXPECT_EQ(Get32(image, 30), 0u) << "uncompressed";
  EXPECT_EQ(Get32(image, 34), pixelBytes);
  EXPECT_EQ(Get32(image, 46), 0u) << "no palette";
  EXPECT_EQ(Get32(image, 50), 0u);

  // 3 pixels at 24 bits use 9 bytes, so a 12-byte file row ends in 3 zero bytes. At 16 bits they
  // use 6 of 8.
  const int used = c.width * c.bitsPerPixel / 8;
  for (int fileRow = 0; fileRow < c.height; ++fileRow) {
    // File row 0 comes from the bitmap's last scanline, because the rows are stored bottom-up.
    const uint8_t* source = bitmap.Scanline(c.height - 1 - fileRow);
    const uint8_t* stored = image.data() + 54 + size_t(fileRow) * size_t(c.fileRowBytes);
    for (int i = 0; i < c.fileRowBytes; ++i) {
      // ASSERT stops at the first wrong byte instead of reporting every later one.
      ASSERT_EQ(stored[i], i < used ? source[i] : 0) << "file row " << fileRow << " byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BmpWriterStore,
    ::testing::Values(StoreCase{"OnePixel24", 1, 1, bf24Bit, 24, 4},
                      StoreCase{"Odd24PaddedRows", 3, 2, bf24Bit, 24, 12},
                      StoreCase{"Even24NoPadding", 4, 3, bf24Bit, 24, 12},
                      StoreCase{"Odd15In16Bits", 3, 2, bf15Bit, 16, 8},
                      StoreCase{"Odd32", 3, 2, bf32Bit, 32, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// Stores a failure instead of writing.
class RefusingWriter : public TByteWriter {
 public:
  // Accepts any position but fails every Write, so only a reported write failure can make
  // WriteBmpImage return false.
  bool SetPosition(int64_t) override { return true; }
  bool Write(const void*, size_t) override { return false; }
};

TEST(BmpWriter, UnstorableBitmapsWriteNothing) {
  // An empty bitmap, a zero-height one, and the 8-bit and 16-bit formats; none of them may produce
  // bytes.
  const TBitmap bitmaps[] = {TBitmap(), TBitmap(5, 0), TBitmap(2, 2, bf8Bit),
                             TBitmap(2, 2, bf16Bit)};
  for (const TBitmap& bitmap : bitmaps) {
    SCOPED_TRACE(std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height()) +
                 " format " + std::to_string(int(bitmap.Format())));
    EXPECT_FALSE(BmpCanStore(bitmap));
    EXPECT_TRUE(BmpFileImage(bitmap).empty());
    TMemoryByteWriter writer;
    EXPECT_FALSE(WriteBmpImage(writer, bitmap));
    EXPECT_TRUE(writer.Bytes().empty());
  }
}

TEST(BmpWriter, WritesAtTheWriterPositionAndReportsWriterFailure) {
  const TBitmap bitmap = PatternBitmap(3, 2, bf24Bit);
  TMemoryByteWriter writer;
  // Starting at position 4, the image must follow four bytes that the writer fills with zeros.
  ASSERT_TRUE(writer.SetPosition(4));
  ASSERT_TRUE(WriteBmpImage(writer, bitmap));
  std::vector<uint8_t> expected(4, 0);
  const std::vector<uint8_t> image = BmpFileImage(bitmap);
  expected.insert(expected.end(), image.begin(), image.end());
  EXPECT_EQ(writer.Bytes(), expected);

  RefusingWriter refusing;
  EXPECT_FALSE(WriteBmpImage(refusing, bitmap));
}

}  // namespace
}  // namespace vidora
