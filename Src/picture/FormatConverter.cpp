/*
 * Converts decoded pictures between any library pixel format and the converter's bitmap format,
 * with libswscale reached through the ff wrappers. ToRGB makes a current picture and records it in
 * bitmapInfo_. That picture is either the caller's own, used in place, or a scaled copy in the RGB
 * buffer. PictureToBitmap, BitmapToPicture and FromRGB all work on that current picture, so ToRGB
 * must succeed first. SetBitsPixel chooses a table entry, and Reset derives the stored bits and
 * target format from it and drops the current picture.
 */
#include "FormatConverter.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>

#include "FFApi.h"

namespace vidora {

namespace {

struct TFormatEntry {
  TBitmapFormat format;
  int bitsPixel;  // stored bits per pixel
  AVPixelFormat pixelFormat;
};

// Bitmap formats and the library formats the converter writes them with.
constexpr TFormatEntry FormatTable[] = {
    {bf8Bit, 8, AV_PIX_FMT_BGR8},
    {bf15Bit, 16, AV_PIX_FMT_BGR555LE},
    {bf16Bit, 16, AV_PIX_FMT_BGR565LE},
    {bf24Bit, 24, AV_PIX_FMT_BGR24},
    {bf32Bit, 32, AV_PIX_FMT_BGRA},
};

// Linear search of the table; a format missing from it falls back to the 24-bit entry at index 3.
const TFormatEntry& EntryOf(TBitmapFormat format) {
  for (const TFormatEntry& entry : FormatTable)
    if (entry.format == format) return entry;
  return FormatTable[3];
}

// The scaler asserts (aborting the process) on formats it does not know, so
// they are refused before a context is asked for.
bool ScalerTakes(AVPixelFormat from, AVPixelFormat to, int width, int height) {
  // Zero or negative sizes are refused as well, so no context is ever requested for an empty
  // picture.
  return width > 0 && height > 0 && ff::sws_isSupportedInput(from) > 0 &&
         ff::sws_isSupportedOutput(to) > 0;
}

// Copies `rows` rows of `rowBytes` bytes between two strided images.
void CopyRows(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
              size_t rowBytes, int rows) {
  // Only rowBytes of each row are copied; destination bytes past them keep their values.
  for (int y = 0; y < rows; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, rowBytes);
}

}  // namespace

TFormatConverter::TFormatConverter() { Reset(); }

void TFormatConverter::Reset() {
  const TFormatEntry& entry = EntryOf(bitmapFormat_);
  // With the current picture cleared, PictureToBitmap, BitmapToPicture and FromRGB do nothing
  // until the next successful ToRGB.
  bitmapInfo_ = TBitmapInfo{};
  rgbPicture_ = TPicture{};
  currentPicture_ = TPicture{};
  hasCurrent_ = false;
  bitsPixel_ = entry.bitsPixel;
  targetPixelFormat_ = entry.pixelFormat;
  // The bitmap's pixels are zeroed only when its format actually changes.
  bitmap_.SetFormat(bitmapFormat_);
}

void TFormatConverter::SetBitsPixel(int bits) {
  TBitmapFormat format;
  switch (bits) {
    case 8: format = bf8Bit; break;
    case 15: format = bf15Bit; break;
    case 16: format = bf16Bit; break;
    case 24: format = bf24Bit; break;
    case 32: format = bf32Bit; break;
    default: throw std::invalid_argument("Invalid BitsPixel " + std::to_string(bits));
  }
  // Compared with the stored bits: 15 differs from the 16 a 15-bit format
  // stores, so it resets again, while 16 in 15-bit format changes nothing.
  if (bits == bitsPixel_) return;
  bitmapFormat_ = format;
  Reset();
}

bool TFormatConverter::ToRGB(const TPicture& picture, AVPixelFormat pixelFormat,
                             bool copyToBitmap, int height, int width) {
  bitmap_.SetSize(width, height);
  // Example: a 640x480 BGR24 picture needs linesize 1920 (640 x 24 = 15360 bits, already a
  // multiple of 32), so linesize 1920 is used in place, while a 641-wide picture is always scaled
  // because its width is odd.
  const bool usableInPlace = pixelFormat == targetPixelFormat_ && width % 2 == 0 &&
                             height % 2 == 0 &&
                             picture.linesize[0] == TBitmap::RowBytesFor(width, bitsPixel_);
  if (usableInPlace) {
    currentPicture_ = picture;
  } else {
    // Uses the same row alignment as av_image_fill_arrays below, so the planes laid over
    // rgbBuffer_ fit the reserved size.
    const int size =
        ff::av_image_get_buffer_size(targetPixelFormat_, width, height, PictureRowAlignment);
    if (size > 0 && ScalerTakes(pixelFormat, targetPixelFormat_, width, height) &&
        rgbBuffer_.Reserve(size_t(size))) {
      ff::av_image_fill_arrays(rgbPicture_.data, rgbPicture_.linesize, rgbBuffer_.Data(),
                               targetPixelFormat_, width, height, PictureRowAlignment);
      // release() hands the old context to sws_getCachedContext, which reuses it when the
      // parameters match or frees it and returns a new one; reset then owns the result.
      toRGBContext_.reset(ff::sws_getCachedContext(toRGBContext_.release(), width, height,
                                                   pixelFormat, width, height, targetPixelFormat_,
                                                   SWS_BICUBIC, nullptr, nullptr, nullptr));
    } else {
      // Dropping the context makes the check below fail for a zero-sized, unsupported or
      // unallocatable picture.
      toRGBContext_.reset();
    }
    if (!toRGBContext_) {
      hasCurrent_ = false;
      lastErrMsg_ = "Cannot initialize the toRGB conversion context";
      return false;
    }
    ff::sws_scale(toRGBContext_.get(), picture.data, picture.linesize, 0, height,
                  rgbPicture_.data, rgbPicture_.linesize);
    currentPicture_ = rgbPicture_;
  }
  hasCurrent_ = true;
  // When the picture was used in place, Bits points into the caller's memory, not into rgbBuffer_.
  bitmapInfo_ = TBitmapInfo{0,
                            width,
                            height,
                            currentPicture_.linesize[0],
                            1,
                            uint16_t(bitsPixel_),
                            currentPicture_.data[0]};
  if (copyToBitmap) PictureToBitmap();
  return true;
}

void TFormatConverter::PictureToBitmap() { PictureToBitmap(bitmap_); }

void TFormatConverter::PictureToBitmap(TBitmap& target) const {
  assert(hasCurrent_ && "PictureToBitmap needs a current picture");
  if (!hasCurrent_) return;
  // Another bitmap takes its format and size from the current picture; Bitmap() was sized by ToRGB
  // and keeps any later resize.
  if (&target != &bitmap_) {
    target.SetFormat(bitmapFormat_);
    target.SetSize(bitmapInfo_.Width, bitmapInfo_.Height);
  }
  // The bitmap may have been resized since ToRGB: never read past the picture.
  const int rows = std::min(target.Height(), bitmapInfo_.Height);
  const int columns = std::min(target.Width(), bitmapInfo_.Width);
  if (rows <= 0 || columns <= 0) return;
  // In the 640x480 BGR24 example, this copies 480 rows of 1920 bytes, each read at the picture's
  // stride and written at the bitmap's stride.
  CopyRows(target.Scanline(0), target.RowBytes(), currentPicture_.data[0],
           currentPicture_.linesize[0], size_t(columns) * size_t(target.BytesPerPixel()), rows);
}

void TFormatConverter::BitmapToPicture() {
  assert(hasCurrent_ && "BitmapToPicture needs a current picture");
  if (!hasCurrent_) return;
  const int rows = std::min(bitmap_.Height(), bitmapInfo_.Height);
  const int columns = std::min(bitmap_.Width(), bitmapInfo_.Width);
  if (rows <= 0 || columns <= 0) return;
  // The reverse copy, so edits to Bitmap() reach the current picture, which is the caller's own
  // picture when it was used in place.
  CopyRows(currentPicture_.data[0], currentPicture_.linesize[0], bitmap_.Scanline(0),
           bitmap_.RowBytes(), size_t(columns) * size_t(bitmap_.BytesPerPixel()), rows);
}

bool TFormatConverter::FromRGB(const TPicture& picture, AVPixelFormat pixelFormat, int height,
                               int width) {
  assert(hasCurrent_ && "FromRGB needs a current picture");
  if (!hasCurrent_) {
    lastErrMsg_ = "Cannot initialize the fromRGB conversion context";
    return false;
  }
  if (ScalerTakes(targetPixelFormat_, pixelFormat, width, height)) {
    // Same width and height on both sides: the context only converts the pixel format, it does not
    // resize.
    fromRGBContext_.reset(ff::sws_getCachedContext(fromRGBContext_.release(), width, height,
                                                   targetPixelFormat_, width, height, pixelFormat,
                                                   SWS_BICUBIC, nullptr, nullptr, nullptr));
  } else {
    fromRGBContext_.reset();
  }
  if (!fromRGBContext_) {
    lastErrMsg_ = "Cannot initialize the fromRGB conversion context";
    return false;
  }
  // A picture that was used in place is already the destination.
  const bool samePicture = pixelFormat == targetPixelFormat_ &&
                           picture.data[0] == currentPicture_.data[0] &&
                           picture.linesize[0] == currentPicture_.linesize[0];
  // When source and destination share memory and format, there is nothing to convert.
  if (!samePicture) {
    ff::sws_scale(fromRGBContext_.get(), currentPicture_.data, currentPicture_.linesize, 0, height,
                  picture.data, picture.linesize);
  }
  return true;
}

}  // namespace vidora
