/*
 * Encodes a picture as a single-frame GIF89a. The picture is converted to RGB888 and dithered onto
 * a fixed colour cube of 6 red, 7 green and 6 blue levels, and the palette indexes are
 * LZW-compressed into sub-blocks. Quantise, TStringTable and TCodeWriter feed WriteLzw.
 * GifFileImage lays out the header, global colour table and image descriptor around the compressed
 * data, and WriteGifFile saves the bytes.
 */
#include "GifWriter.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace vidora {
namespace {

constexpr int RedLevels = 6;
constexpr int GreenLevels = 7;
constexpr int BlueLevels = 6;
constexpr int MinCodeSize = 8;  // 256 palette entries
constexpr uint32_t ClearCode = 1u << MinCodeSize;
constexpr uint32_t EndCode = ClearCode + 1;
constexpr uint32_t MaxCode = 4095;  // codes are at most 12 bits

// Rounds a value in 0..255 to the nearest of `levels` steps: Level(200, 6) = (1000 + 127) / 255 =
// 4, and LevelValue(4, 6) = 204, which leaves an error of -4 to diffuse.
int Level(int value, int levels) { return (value * (levels - 1) + 127) / 255; }
int LevelValue(int level, int levels) { return level * 255 / (levels - 1); }

void Put16(QByteArray& out, int value) {
  out.append(char(value & 0xFF));
  out.append(char((value >> 8) & 0xFF));
}

// Palette indexes of the picture, dithered row by row (Floyd-Steinberg).
std::vector<uint8_t> Quantise(const QImage& rgb) {
  const int w = rgb.width();
  const int h = rgb.height();
  std::vector<uint8_t> indexes(size_t(w) * size_t(h));
  // Errors carried to the current and the next row, three channels, with a
  // spare column on each side.
  std::vector<int> current(size_t(w + 2) * 3, 0), next(size_t(w + 2) * 3, 0);
  for (int y = 0; y < h; ++y) {
    const uchar* row = rgb.constScanLine(y);
    std::fill(next.begin(), next.end(), 0);
    for (int x = 0; x < w; ++x) {
      int wanted[3];
      for (int c = 0; c < 3; ++c)
        wanted[c] = std::clamp(int(row[3 * x + c]) + current[size_t(x + 1) * 3 + c] / 16, 0, 255);
      const int r = Level(wanted[0], RedLevels);
      const int g = Level(wanted[1], GreenLevels);
      const int b = Level(wanted[2], BlueLevels);
      // Index = (r * 7 + g) * 6 + b, which stays below 6 * 7 * 6 = 252 and so fits in a byte.
      indexes[size_t(y) * size_t(w) + size_t(x)] = uint8_t((r * GreenLevels + g) * BlueLevels + b);
      const int shown[3] = {LevelValue(r, RedLevels), LevelValue(g, GreenLevels),
                            LevelValue(b, BlueLevels)};
      for (int c = 0; c < 3; ++c) {
        const int error = wanted[c] - shown[c];
        // The error goes to the right neighbour on this row, then below-left, below and
        // below-right on the next row; the spare columns take whatever falls off the edges.
        current[size_t(x + 2) * 3 + c] += error * 7;
        next[size_t(x) * 3 + c] += error * 3;
        next[size_t(x + 1) * 3 + c] += error * 5;
        next[size_t(x + 2) * 3 + c] += error;
      }
    }
    // The next row's errors become the current ones; the old array is zeroed at the top of the
    // loop.
    std::swap(current, next);
  }
  return indexes;
}

// Variable-width codes, least significant bit first, in sub-blocks of at
// most 255 bytes.
class TCodeWriter {
 public:
  explicit TCodeWriter(QByteArray& out) : out_(out) {}
  void Put(uint32_t code, int width) {
    // count_ is below 8 between calls and width is at most 12, so the 64-bit buffer never
    // overflows.
    bits_ |= uint64_t(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      PutByte(uint8_t(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  void Finish() {
    // Pads the last partial byte with zero bits.
    if (count_ > 0) PutByte(uint8_t(bits_ & 0xFF));
    Flush();
    out_.append(char(0));  // block terminator
  }

 private:
  void PutByte(uint8_t byte) {
    block_[blockSize_++] = byte;
    // A sub-block holds at most 255 bytes and is preceded by its length byte.
    if (blockSize_ == 255) Flush();
  }
  void Flush() {
    if (blockSize_ == 0) return;
    out_.append(char(blockSize_));
    out_.append(reinterpret_cast<const char*>(block_.data()), blockSize_);
    blockSize_ = 0;
  }

  QByteArray& out_;
  uint64_t bits_ = 0;
  int count_ = 0;
  std::array<uint8_t, 255> block_{};
  int blockSize_ = 0;
};

// The string table: (prefix code, next index) -> code, open addressing.
class TStringTable {
 public:
  TStringTable() : keys_(Size), codes_(Size) { Clear(); }
  void Clear() { std::fill(keys_.begin(), keys_.end(), Empty); }
  // The code of prefix + index, or -1.
  int Find(uint32_t prefix, uint8_t index) const {
    // Prefixes stay below 4096, so keys stay below 2^20 and never equal Empty.
    const uint32_t key = prefix << 8 | index;
    // Linear probing. The table holds at most 3,838 entries (codes 258 to 4095) in 16384 slots, so
    // an empty slot always ends the search.
    for (uint32_t slot = Slot(key);; slot = (slot + 1) & (Size - 1)) {
      if (keys_[slot] == Empty) return -1;
      if (keys_[slot] == key) return codes_[slot];
    }
  }
  void Add(uint32_t prefix, uint8_t index, uint32_t code) {
    const uint32_t key = prefix << 8 | index;
    uint32_t slot = Slot(key);
    while (keys_[slot] != Empty) slot = (slot + 1) & (Size - 1);
    keys_[slot] = key;
    codes_[slot] = uint16_t(code);
  }

 private:
  static constexpr uint32_t Size = 16384;  // a power of two, four times the codes
  static constexpr uint32_t Empty = 0xFFFFFFFF;
  // Keeps the top 14 bits of the 32-bit product, which gives a slot below Size.
  static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> 18; }
  std::vector<uint32_t> keys_;
  std::vector<uint16_t> codes_;
};

void WriteLzw(const std::vector<uint8_t>& indexes, QByteArray& out) {
  out.append(char(MinCodeSize));
  TCodeWriter writer(out);
  TStringTable table;
  int width = MinCodeSize + 1;
  // The first code given out is 258, right after the clear and end codes.
  uint32_t lastCode = EndCode;  // the last code given out
  writer.Put(ClearCode, width);
  int current = -1;
  for (const uint8_t index : indexes) {
    if (current < 0) {
      current = index;
      continue;
    }
    // current is the code of the longest run matched so far; a run found in the table is extended
    // instead of written.
    const int found = table.Find(uint32_t(current), index);
    if (found >= 0) {
      current = found;
      continue;
    }
    writer.Put(uint32_t(current), width);
    table.Add(uint32_t(current), index, ++lastCode);
    // The width grows once the newest code needs another bit: lastCode 512 moves the width from 9
    // to 10 bits.
    if (lastCode >= (1u << width)) ++width;
    // At 4095 the table is full. A clear code tells the decoder to reset, and both sides start
    // again at 9 bits.
    if (lastCode == MaxCode) {
      writer.Put(ClearCode, width);
      table.Clear();
      width = MinCodeSize + 1;
      lastCode = EndCode;
    }
    current = index;
  }
  // The pending run is written first, then a clear code, so the end code goes out at the reset
  // width of 9 bits.
  if (current >= 0) writer.Put(uint32_t(current), width);
  writer.Put(ClearCode, width);
  writer.Put(EndCode, MinCodeSize + 1);
  writer.Finish();
}

}  // namespace

QByteArray GifFileImage(const QImage& picture) {
  // Width and height are written as 16-bit fields, so larger pictures give an empty result, as
  // null pictures do.
  if (picture.isNull() || picture.width() > 0xFFFF || picture.height() > 0xFFFF) return {};
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) return {};
  QByteArray out("GIF89a");
  Put16(out, rgb.width());
  Put16(out, rgb.height());
  out.append(char(0xF7));  // global colour table of 256 entries, 8 bits per primary
  out.append(char(0));     // background colour index
  out.append(char(0));     // no pixel aspect ratio
  for (int entry = 0; entry < 256; ++entry) {
    // The inverse of the index built in Quantise. Entries 252 to 255 get r = 6 and stay black.
    const int r = entry / (GreenLevels * BlueLevels);
    const int g = entry / BlueLevels % GreenLevels;
    const int b = entry % BlueLevels;
    const bool used = r < RedLevels;
    out.append(char(used ? LevelValue(r, RedLevels) : 0));
    out.append(char(used ? LevelValue(g, GreenLevels) : 0));
    out.append(char(used ? LevelValue(b, BlueLevels) : 0));
  }
  out.append(char(0x2C));  // image descriptor: whole screen, no local table
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, rgb.width());
  Put16(out, rgb.height());
  // No local colour table and no interlacing.
  out.append(char(0));
  WriteLzw(Quantise(rgb), out);
  out.append(char(0x3B));  // trailer
  return out;
}

bool WriteGifFile(const QImage& picture, const QString& fileName) {
  const QByteArray bytes = GifFileImage(picture);
  if (bytes.isEmpty()) return false;
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Returns false for an empty encoding, a failed open, a short write or a failed flush.
  return file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace vidora
