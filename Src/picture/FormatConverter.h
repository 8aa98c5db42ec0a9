// Picture format converter: a decoded picture of any library pixel format to
// the engine's bitmap (TBitmap) and back.
//
// The converter keeps one bitmap, a growing RGB buffer and two cached scaling
// contexts, so converting frame after frame of one size allocates nothing.  A
// picture that already has the bitmap's pixel format and row length is used
// in place (see ToRGB).  One converter is used by one thread at a time; the
// scaling calls need libswscale and libavutil bound (FFLoad.h).
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>
#include <memory>
#include <string>

#include "Bitmap.h"
#include "FFOwners.h"
#include "Picture.h"

struct SwsContext;

namespace vidora {


class TFormatConverter {
 public:
  // 24-bit bitmap format.
  TFormatConverter();
  TFormatConverter(const TFormatConverter&) = delete;
  TFormatConverter& operator=(const TFormatConverter&) = delete;

  // 8, 15, 16, 24 or 32 choose the bitmap format (and reset the converter);
  // a value equal to BitsPixel() does nothing.  Any other value throws
  // std::invalid_argument("Invalid BitsPixel <bits>").
  void SetBitsPixel(int bits);

  // Bits per pixel of the bitmap format (15-bit pixels occupy 16).
  int BitsPixel() const { return bitsPixel_; }
  // The library pixel format matching the bitmap format.
  AVPixelFormat TargetPixelFormat() const { return targetPixelFormat_; }
  TBitmapFormat BitmapFormat() const { return bitmapFormat_; }

  // Makes `picture` (pixelFormat, width x height) the current picture in
  // bitmap format.  A picture already in TargetPixelFormat() whose width and
  // height are even and whose first line size equals the bitmap's row length
  // is used in place; any other is scaled into the RGB buffer.  Sizes the
  // bitmap to width x height and, with copyToBitmap, copies the picture in.
  // False (LastErrMsg set, no current picture) when no scaling context fits.
  bool ToRGB(const TPicture& picture, AVPixelFormat pixelFormat, bool copyToBitmap, int height,
             int width);
  // Copies the current picture into Bitmap() (asserts there is one).
  void PictureToBitmap();
  // Copies the current picture into `target`, sized and formatted like Bitmap().
  void PictureToBitmap(TBitmap& target) const;
  // Copies Bitmap() back into the current picture (asserts there is one).
  void BitmapToPicture();
  // Converts the current picture into `picture` of pixelFormat (asserts there
  // is a current picture).  False (LastErrMsg set) when no scaling context fits.
  bool FromRGB(const TPicture& picture, AVPixelFormat pixelFormat, int height, int width);

  TBitmap& Bitmap() { return bitmap_; }
  const TBitmap& Bitmap() const { return bitmap_; }
  const TBitmapInfo& BitmapInfo() const { return bitmapInfo_; }
  const TPicture& RGBPicture() const { return rgbPicture_; }
  // The picture in bitmap format: RGBPicture() or the caller's picture;
  // nullptr before the first successful ToRGB and after a reset.
  const TPicture* CurrentPicture() const { return hasCurrent_ ? &currentPicture_ : nullptr; }
  const std::string& LastErrMsg() const { return lastErrMsg_; }

 private:
  void Reset();

  int bitsPixel_ = 24;
  AVPixelFormat targetPixelFormat_ = AV_PIX_FMT_BGR24;
  TBitmapFormat bitmapFormat_ = bf24Bit;
  TBitmap bitmap_;
  TBitmapInfo bitmapInfo_;
  TPictureBuffer rgbBuffer_;
  TPicture rgbPicture_;
  TPicture currentPicture_;
  bool hasCurrent_ = false;
  TSwsPtr toRGBContext_;
  TSwsPtr fromRGBContext_;
  std::string lastErrMsg_;
};

}  // namespace vidora
