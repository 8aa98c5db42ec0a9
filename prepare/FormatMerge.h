// Merging a catalogue format into a task: the task's conversion block (from
// FormatKey on) receives the format's parameters at the same offsets.
//
// Rules (the codec is the format's video codec, lower-cased):
//  1. FormatKey := the format's.  VideoCodec := the format's unless "auto".
//  2. A frame rate other than 0 is taken, except with auto-optimise (and a
//     codec other than "h263") when it is above the task's: then the format's
//     frame-rate list decides when it has exactly one entry, else the task
//     keeps its rate.
//  3. A size with both dimensions other than 0 is taken, except with
//     auto-optimise (and a codec other than "h263"): a format smaller than
//     the task in a dimension gets the task's picture fitted into it keeping
//     its shape (each side truncated, then raised by its remainder modulo 4);
//     otherwise the format's frame-size list decides when it has exactly one
//     entry.
//  4. With auto-optimise and codec "h264", the task's video bit rate is
//     raised to at least 3 500 000 bit/s above 720 lines, else 1 600 000.
//  5. VideoBitRate := the format's x 1000 unless -1 (formats hold kbit/s).
//  6. AudioCodec unless "auto", SampleRate unless -1, Channels unless 0,
//     AudioBitRate x 1000 unless -1; a format Volume of 0 makes the task's -1.
//  7. Codec "h263": Channels := 1.
//  8. The sample rate and the channels are brought within what the task's
//     audio codec takes (MP3 and MP2 at most 48 kHz and 2 channels, AC-3 6,
//     AMR-NB 8 kHz mono, ...): the transcoder picks the nearest sample rate
//     an encoder lists, but not the channel count, and a 5.1 source would
//     stop an MP3 conversion.
// Nothing else of the block changes.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "CatalogueFile.h"

namespace vidora {

// One entry of a frame-rate or frame-size list ("25", "320*240"); the list
// is consulted only when it holds exactly one entry.
struct TListValue {
  std::optional<double> FrameRate;
  std::optional<std::pair<int32_t, int32_t>> FrameSize;
};
// The single entry of a list text (entries split at ",", blanks ignored);
// nothing when the list has no entry or several.
std::optional<TListValue> SingleListValue(std::string_view list);

// Merges the format row's parameters into a task's conversion block.
void MergeFormat(TFormatParameters& task, const TFormatRow& format, bool autoOptimise);

// The same on a task record of any declaration (the engine's, Core.h's): its
// conversion block starts at FormatKey and has the parameter block's layout.
template <typename TaskRecord>
void MergeFormatIntoTask(TaskRecord& task, const TFormatRow& format, bool autoOptimise) {
  auto* block = reinterpret_cast<unsigned char*>(&task) + offsetof(TaskRecord, FormatKey);
  static_assert(sizeof(TaskRecord) >= offsetof(TaskRecord, FormatKey) + FormatParametersSize);
  TFormatParameters parameters;
  std::memcpy(&parameters, block, sizeof parameters);
  MergeFormat(parameters, format, autoOptimise);
  std::memcpy(block, &parameters, sizeof parameters);
}

}  // namespace vidora
