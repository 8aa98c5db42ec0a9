#include "BmpWriter.h"

#include <cstring>
#include <limits>

namespace vidora {
namespace {

constexpr uint32_t NoCompression = 0;  // BI_RGB

size_t PixelBytes(const TBitmap& bitmap) {
  return size_t(bitmap.RowBytes()) * size_t(bitmap.Height());
}

// Little-endian stores regardless of the machine's byte order.
void Put16(uint8_t* at, uint16_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void PutHeaders(const TBitmap& bitmap, uint8_t* at) {
  const auto pixelBytes = uint32_t(PixelBytes(bitmap));
  // File header.
  at[0] = 'B';
  at[1] = 'M';
  Put32(at + 2, uint32_t(BmpPixelOffset) + pixelBytes);
  Put16(at + 6, 0);
  Put16(at + 8, 0);
  Put32(at + 10, uint32_t(BmpPixelOffset));
  // Information header.
  uint8_t* info = at + BmpFileHeaderSize;
  Put32(info + 0, uint32_t(BmpInfoHeaderSize));
  Put32(info + 4, uint32_t(bitmap.Width()));
  Put32(info + 8, uint32_t(bitmap.Height()));  // positive: bottom row first
  Put16(info + 12, 1);
  Put16(info + 14, uint16_t(bitmap.BitsPerPixel()));
  Put32(info + 16, NoCompression);
  Put32(info + 20, pixelBytes);
  Put32(info + 24, 0);  // horizontal resolution: unspecified
  Put32(info + 28, 0);  // vertical resolution: unspecified
  Put32(info + 32, 0);  // palette entries
  Put32(info + 36, 0);  // important colours
}

}  // namespace

bool BmpCanStore(const TBitmap& bitmap) {
  if (bitmap.Empty()) return false;
  switch (bitmap.Format()) {
    case bf15Bit:
    case bf24Bit:
    case bf32Bit:
      break;
    default:
      // 5-6-5 pixels would need colour masks and 8-bit ones a palette; the
      // engine never produces either for frame access.
      return false;
  }
  // Sizes in the headers are 32-bit.
  return PixelBytes(bitmap) <= std::numeric_limits<uint32_t>::max() - BmpPixelOffset;
}

std::vector<uint8_t> BmpFileImage(const TBitmap& bitmap) {
  if (!BmpCanStore(bitmap)) return {};
  std::vector<uint8_t> image(BmpPixelOffset + PixelBytes(bitmap));
  PutHeaders(bitmap, image.data());
  // The bitmap keeps its rows top-down with the same row length a file uses;
  // the file takes them last row first.  Only the pixels are copied, so the
  // padding stays zero whatever the bitmap's padding bytes hold.
  const size_t rowBytes = size_t(bitmap.RowBytes());
  const size_t usedBytes = size_t(bitmap.Width()) * size_t(bitmap.BytesPerPixel());
  uint8_t* out = image.data() + BmpPixelOffset;
  for (int y = bitmap.Height() - 1; y >= 0; --y, out += rowBytes)
    std::memcpy(out, bitmap.Scanline(y), usedBytes);
  return image;
}

bool WriteBmpImage(TByteWriter& writer, const TBitmap& bitmap) {
  if (!BmpCanStore(bitmap)) return false;
  // Row by row straight from the bitmap: no file image is built in between,
  // so a frame costs no memory of its own (frame access writes one a step).
  uint8_t headers[BmpPixelOffset];
  PutHeaders(bitmap, headers);
  if (!writer.Write(headers, sizeof headers)) return false;
  const size_t usedBytes = size_t(bitmap.Width()) * size_t(bitmap.BytesPerPixel());
  const size_t padding = size_t(bitmap.RowBytes()) - usedBytes;
  static constexpr uint8_t Zeros[4] = {};
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    if (!writer.Write(bitmap.Scanline(y), usedBytes)) return false;
    if (padding > 0 && !writer.Write(Zeros, padding)) return false;
  }
  return true;
}

}  // namespace vidora
