#include "FormatRecord.h"

#include <cstring>

namespace vidora {
namespace {

// Length of the longest prefix of text with at most maxBytes bytes that does
// not end inside a UTF-8 character.
size_t Utf8Prefix(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  size_t length = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
  while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

// A piece of the legacy record and where it goes in the new one.
struct TLegacyMove {
  size_t from;
  size_t width;   // bytes (for texts: the legacy field's width)
  size_t to;
  size_t target;  // texts: the new field's width; 0 for a plain byte copy
};

// Offsets of the legacy layout (left) and the record's (right).
constexpr TLegacyMove kLegacyMoves[] = {
    {0, 12, 0, 0},          // default flag, class id, kind
    {12, 64, 12, 64},       // name
    {76, 68, 76, 0},        // icon index, list lengths and slots
    {144, 8, 144, 16},      // extension
    {152, 8, 160, 128},     // legacy text
    {160, 28, 288, 0},      // channels, sample rate, volume, width, height, frame rate
    {188, 8, 316, 32},      // aspect
    {196, 4, 348, 0},       // video bit rate
    {200, 4, 352, 0},       // audio bit rate
    {204, 8, 356, 128},     // video codec
    {212, 16, 484, 128},    // audio codec
    {228, 75, 612, 0},      // trim, timestamps, norm, crop, pad, flips, scale, rotate, speed switch
    {303, 256, 687, 256},   // speed expression
    {559, 1, 943, 0},       // watermark-filter on
    {560, 256, 944, 256},   // watermark-filter path
    {816, 12, 1200, 0},     // watermark-filter values
    {828, 256, 1212, 256},  // icon path
};

}  // namespace

std::string LoadField(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

void StoreField(char* field, size_t size, std::string_view text) {
  if (size == 0) return;
  const size_t length = Utf8Prefix(text, size - 1);
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), length);
}

TFormatRecord NeutralFormatRecord() {
  TFormatRecord record{};
  record.Kind = FormatRowKind;
  SetFieldText(record.Parameters.VideoCodec, AutoCodecText);
  SetFieldText(record.Parameters.AudioCodec, AutoCodecText);
  record.Parameters.SampleRate = -1;
  record.Parameters.VideoBitRate = -1;
  record.Parameters.AudioBitRate = -1.0f;
  record.Parameters.Volume = 256;
  return record;
}

TFormatRecord ConvertLegacyRecord(std::span<const uint8_t, LegacyFormatRecordSize> legacy) {
  TFormatRecord record{};
  auto* target = reinterpret_cast<uint8_t*>(&record);
  for (const TLegacyMove& move : kLegacyMoves) {
    const uint8_t* source = legacy.data() + move.from;
    if (move.target == 0) {
      std::memcpy(target + move.to, source, move.width);
      continue;
    }
    // A text: up to its terminator, and never so long that the new field
    // would lack one.
    const auto* text = reinterpret_cast<const char*>(source);
    const std::string_view found(text, strnlen(text, move.width));
    std::memcpy(target + move.to, source, Utf8Prefix(found, move.target - 1));
  }
  return record;
}

}  // namespace vidora
