// Reading pictures back in tests: the frame number the fixtures' test pattern
// spells in an engine bitmap, and the little-endian fields of bitmap files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bitmap.h"
#include "LibavHelpers.h"

namespace vidora::test {

// The frame number the test pattern spells in a 24-bit bitmap's bottom strip;
// -1 when a block is neither clearly dark nor clearly light.
inline int PatternIndex(const TBitmap& bitmap) {
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  if (w < 2 * av::kPatternBits || h < 12) return -1;
  const int centreY = h - av::PatternStripHeight(h) / 2 - 1;
  int index = 0;
  for (int bit = 0; bit < av::kPatternBits; ++bit) {
    const int centreX = (2 * bit + 1) * w / (2 * av::kPatternBits);
    const uint8_t* pixel = bitmap.Scanline(centreY) + centreX * 3;
    const int level = (pixel[0] + pixel[1] + pixel[2]) / 3;
    if (level > 176)
      index |= 1 << bit;
    else if (level >= 80)
      return -1;
  }
  return index;
}

// Little-endian fields of a bitmap file image.
inline uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}
inline uint16_t Get16(const std::vector<uint8_t>& bytes, size_t at) {
  return uint16_t(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace vidora::test
