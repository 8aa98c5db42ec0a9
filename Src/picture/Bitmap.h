// The engine's own bitmap: the picture the media components hand to hosts for
// drawing and saving (frame access, previews, hooks).
//
// Pixels are kept the way a device-independent bitmap keeps them: blue first
// in each pixel, every row padded to a multiple of 4 bytes.  Rows are stored
// top-down (Scanline(0) is the top row), one after another, so the distance
// between two rows is always RowBytes().  A GUI can wrap the pixels without
// copying (24-bit rows are QImage::Format_BGR888 with RowBytes() per line).
//
// The class owns its pixel buffer and has value semantics; it uses no media
// library and no GUI toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vidora {

// Pixel formats of a bitmap; 15-bit pixels are stored in 16 bits.
enum TBitmapFormat : uint8_t { bf8Bit, bf15Bit, bf16Bit, bf24Bit, bf32Bit };

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height, TBitmapFormat format = bf24Bit);

  int Width() const { return width_; }
  int Height() const { return height_; }
  TBitmapFormat Format() const { return format_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // Bits each pixel occupies: 8, 16, 16, 24 or 32.
  int BitsPerPixel() const { return BitsPerPixelOf(format_); }
  int BytesPerPixel() const { return BitsPerPixel() / 8; }
  // Bytes of one row including its padding (a multiple of 4).
  int RowBytes() const { return RowBytesFor(width_, BitsPerPixel()); }

  static int BitsPerPixelOf(TBitmapFormat format);
  // Width x bitsPerPixel rounded up to a multiple of 32 bits, in bytes.
  static int RowBytesFor(int width, int bitsPerPixel);

  // Resizes the bitmap (negative sizes count as 0).  The pixels are kept when
  // nothing changes; otherwise the new pixels are all zero (black).
  void SetSize(int width, int height);
  // Changes the pixel format, keeping the size; the pixels become zero unless
  // the format is unchanged.
  void SetFormat(TBitmapFormat format);

  // Row y (0 = top).  y must lie in [0, Height()).
  uint8_t* Scanline(int y) { return pixels_.data() + size_t(y) * size_t(RowBytes()); }
  const uint8_t* Scanline(int y) const {
    return pixels_.data() + size_t(y) * size_t(RowBytes());
  }

  // The whole pixel buffer: Height() rows of RowBytes() bytes.
  uint8_t* Bits() { return pixels_.data(); }
  const uint8_t* Bits() const { return pixels_.data(); }
  size_t ByteSize() const { return pixels_.size(); }

  // Sets every byte of the pixel buffer (0 gives black).
  void Fill(uint8_t value);

  bool operator==(const TBitmap& other) const = default;

 private:
  void Allocate();

  int width_ = 0;
  int height_ = 0;
  TBitmapFormat format_ = bf24Bit;
  std::vector<uint8_t> pixels_;
};

}  // namespace vidora
