#include "Bitmap.h"

#include <algorithm>

namespace vidora {

TBitmap::TBitmap(int width, int height, TBitmapFormat format)
    : width_(std::max(0, width)), height_(std::max(0, height)), format_(format) {
  Allocate();
}

int TBitmap::BitsPerPixelOf(TBitmapFormat format) {
  switch (format) {
    case bf8Bit: return 8;
    case bf15Bit:
    case bf16Bit: return 16;
    case bf24Bit: return 24;
    case bf32Bit: return 32;
  }
  return 24;
}

int TBitmap::RowBytesFor(int width, int bitsPerPixel) {
  const int64_t bits = int64_t(std::max(0, width)) * bitsPerPixel;
  return int((bits + 31) / 32 * 4);
}

void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  Allocate();
}

void TBitmap::SetFormat(TBitmapFormat format) {
  if (format == format_) return;
  format_ = format;
  Allocate();
}

void TBitmap::Fill(uint8_t value) { std::fill(pixels_.begin(), pixels_.end(), value); }

void TBitmap::Allocate() {
  // assign() rather than resize(): a bitmap of a new geometry starts black
  // instead of showing shifted remains of the old rows.
  pixels_.assign(size_t(RowBytes()) * size_t(height_), 0);
}

}  // namespace vidora
