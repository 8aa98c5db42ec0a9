/*
 * Fits one rectangle inside another by comparing aspect ratios and centring the space left over.
 */
#include "PictureFit.h"

#include <cmath>

namespace vidora {

TFitRect FitPicture(int w, int h, int W, int H) {
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return {};
  const double r = double(w) / h;
  TFitRect rect;
  // Example: 400x100 into 200x200 gives width 200, height 50 and y 75.
  if (r >= double(W) / H) {
    rect.width = W;
    rect.height = int(std::lround(W / r));
    rect.y = (H - rect.height) / 2;
  } else {
    rect.height = H;
    rect.width = int(std::lround(r * H));
    rect.x = (W - rect.width) / 2;
  }
  return rect;
}

}  // namespace vidora
