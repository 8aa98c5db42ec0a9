// Bitmap file images: the engine's bitmap as the bytes of a ".bmp" file.
//
// Layout (all numbers little-endian): a 14-byte file header ("BM", file size,
// two reserved zero words, offset of the pixels = 54), a 40-byte information
// header (header size 40, width, positive height = rows stored bottom-up,
// 1 plane, bits per pixel, no compression, pixel byte count, resolution 0,
// no palette), then the rows from the bottom one up, each padded with zeros
// to a multiple of 4 bytes.  Any BMP reader takes it.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bitmap.h"
#include "ByteWriter.h"

namespace vidora {

inline constexpr size_t BmpFileHeaderSize = 14;
inline constexpr size_t BmpInfoHeaderSize = 40;
inline constexpr size_t BmpPixelOffset = BmpFileHeaderSize + BmpInfoHeaderSize;

// True for the formats an uncompressed, palette-free bitmap file stores as
// they are: 24 and 32 bits, and 15 bits in 16 (5-5-5).  An empty bitmap has
// no file image either.
bool BmpCanStore(const TBitmap& bitmap);

// The whole file image of `bitmap`; empty when BmpCanStore is false.
std::vector<uint8_t> BmpFileImage(const TBitmap& bitmap);

// Writes the file image at the writer's current position.  False when the
// bitmap cannot be stored (nothing is written) or the writer fails.
bool WriteBmpImage(TByteWriter& writer, const TBitmap& bitmap);

}  // namespace vidora
