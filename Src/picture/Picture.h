// A decoded picture as plane pointers, the aligned buffer such pictures are
// laid over, and the bitmap description of the converter (FormatConverter.h).
//
// Kept apart from the converter so that the decoder's interface, which hands
// out its current picture, needs no library header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace vidora {

// Four plane pointers and four line sizes of a picture; the memory belongs to
// whoever filled the pointers.
struct TPicture {
  uint8_t* data[4] = {};
  int linesize[4] = {};
};

// A byte buffer aligned for the scaler's vector code.  Reserve only grows it;
// the contents are not kept when it grows, and a failed growth leaves it empty.
class TPictureBuffer {
 public:
  static constexpr size_t Alignment = 64;
  uint8_t* Data() const { return data_.get(); }
  size_t Size() const { return size_; }
  // Makes room for at least `size` bytes; false when memory runs out.
  bool Reserve(size_t size);

 private:
  struct Free {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(Alignment)); }
  };
  std::unique_ptr<uint8_t, Free> data_;
  size_t size_ = 0;
};

// Row alignment of the pictures the media components lay over their own
// buffers: the scaler takes its aligned paths for such rows.
constexpr int PictureRowAlignment = 32;

// Description of the picture in bitmap format, in the layout of a Windows
// BITMAP: type 0, size, bytes per row, 1 plane, bits per pixel, first row.
struct TBitmapInfo {
  int32_t Type = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t WidthBytes = 0;
  uint16_t Planes = 0;
  uint16_t BitsPixel = 0;
  uint8_t* Bits = nullptr;
};

}  // namespace vidora
