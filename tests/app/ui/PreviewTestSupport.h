// Helpers of the frame viewer tests: the frame number the fixtures' test
// pattern spells in a QImage.  The tests' main and screenshots come from
// UiTestSupport.h.
#pragma once

#include <QColor>
#include <QImage>

#include "LibavHelpers.h"

namespace vidora::test {

// The frame number the test pattern's bottom strip spells in `picture` (any
// format); -1 when a block is neither clearly dark nor clearly light.
inline int PatternIndex(const QImage& picture) {
  const int w = picture.width();
  const int h = picture.height();
  if (w < 2 * av::kPatternBits || h < 12) return -1;
  const int centreY = h - av::PatternStripHeight(h) / 2 - 1;
  int index = 0;
  for (int bit = 0; bit < av::kPatternBits; ++bit) {
    const QColor colour = picture.pixelColor((2 * bit + 1) * w / (2 * av::kPatternBits), centreY);
    const int level = (colour.red() + colour.green() + colour.blue()) / 3;
    if (level > 176)
      index |= 1 << bit;
    else if (level >= 80)
      return -1;
  }
  return index;
}

}  // namespace vidora::test
