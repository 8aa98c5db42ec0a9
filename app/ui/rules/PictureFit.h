// Where a picture is drawn fitted into an image of another shape: the edit
// window's frame picture and the conversion preview.
#pragma once

namespace vidora {

struct TFitRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TFitRect&) const = default;
};

// A w x h picture fitted into a W x H image, keeping its shape: the whole
// width and centred vertically when w / h >= W / H, else the whole height and
// centred horizontally (sizes rounded, halves cut toward zero).  Empty when
// either size is not positive.
TFitRect FitPicture(int w, int h, int W, int H);

}  // namespace vidora
