/*
 * Applies a catalogue format row's parameters to a task's conversion parameters. MergeFormat takes
 * the key and codecs, then hands frame rate and frame size to helpers. These either copy the
 * format's values or, when optimising, keep or fit the task's own values and fall back on the
 * format's single-entry choice lists through SingleListValue. Bit rates, sample rate, channels and
 * volume follow. LimitAudio runs last, so its caps apply to whatever the earlier steps left,
 * including values the format set.
 */
#include "FormatMerge.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

namespace vidora {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::string WithoutBlanks(std::string_view text) {
  std::string result;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') result += c;
  return result;
}

std::optional<double> Number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int32_t> Integer(std::string_view text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A side of a fitted picture: truncated, then raised by its remainder
// modulo 4 (which makes it even).
int32_t FittedSide(double side) {
  const int32_t truncated = int32_t(side);
  // Example: 405 has remainder 1 and becomes 406; 360 stays 360.
  return truncated + truncated % 4;
}

void MergeFrameRate(TFormatParameters& task, const TFormatRow& format, bool optimise) {
  const double rate = format.Record.Parameters.FrameRate;
  // A rate of 0 in the format means it fixes none, so the task keeps its own.
  if (rate == 0) return;
  if (!optimise || rate <= task.FrameRate) {
    task.FrameRate = rate;
    return;
  }
  const std::optional<TListValue> value = SingleListValue(format.Lists[clFrameRates]);
  // A list with several entries or none, or an entry that is not a number, leaves the task's rate.
  if (value && value->FrameRate) task.FrameRate = *value->FrameRate;
}

// A frame size the format fixes: the picture keeps its own display aspect
// inside it, between black bars.  The source's aspect the probe wrote (a
// decimal number; a user's choice is a ratio such as "16:9") would stretch
// the picture to fill the frame instead, so it goes.
void TakeFrameSize(TFormatParameters& task, int32_t width, int32_t height) {
  task.Width = width;
  task.Height = height;
  if (FieldText(task.Aspect).find(':') == std::string::npos) SetFieldText(task.Aspect, "");
}

void MergeFrameSize(TFormatParameters& task, const TFormatRow& format, bool optimise) {
  const int32_t width = format.Record.Parameters.Width;
  const int32_t height = format.Record.Parameters.Height;
  if (width == 0 || height == 0) return;
  if (!optimise) {
    TakeFrameSize(task, width, height);
    return;
  }
  // Only a downscale is fitted; a task with no known size skips to the list instead.
  if ((width < task.Width || height < task.Height) && task.Width > 0 && task.Height > 0) {
    // Portrait tasks are scaled to the format's height, others to its width. Example: a 1280x720
    // task into 640x480 takes the else branch: Height = FittedSide(720 / (1280 / 640.0)) = 360,
    // Width = 640.
    if (task.Height > task.Width) {
      task.Width = FittedSide(task.Width / (double(task.Height) / height));
      task.Height = height;
    } else {
      task.Height = FittedSide(task.Height / (double(task.Width) / width));
      task.Width = width;
    }
    return;
  }
  const std::optional<TListValue> value = SingleListValue(format.Lists[clFrameSizes]);
  if (value && value->FrameSize) TakeFrameSize(task, value->FrameSize->first, value->FrameSize->second);
}

// The highest sample rate and the most channels an audio codec takes.
struct TAudioLimits {
  std::string_view codec;
  int32_t maxSampleRate;
  int32_t maxChannels;
};
constexpr TAudioLimits AudioLimits[] = {
    {"aac", 96000, 8},     {"mp3", 48000, 2},    {"mp2", 48000, 2},
    {"ac3", 48000, 6},     {"wma", 48000, 2},    {"opus", 48000, 8},
    {"vorbis", 192000, 8}, {"amr_nb", 8000, 1},  {"flac", 655350, 8},
};

void LimitAudio(TFormatParameters& task) {
  const std::string codec = Lower(FieldText(task.AudioCodec));
  for (const TAudioLimits& limits : AudioLimits) {
    // The comparison is against the lower-cased codec; an unlisted codec is left unlimited.
    if (limits.codec != codec) continue;
    if (task.SampleRate > limits.maxSampleRate) task.SampleRate = limits.maxSampleRate;
    if (task.Channels > limits.maxChannels) task.Channels = limits.maxChannels;
  }
}

}  // namespace

std::optional<TListValue> SingleListValue(std::string_view list) {
  std::vector<std::string> entries;
  size_t start = 0;
  // Using <= lets the piece after the last comma be read, and the min turns npos into the end; an
  // empty list yields one empty piece and so nothing.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(',', start), list.size());
    std::string entry = WithoutBlanks(list.substr(start, end - start));
    if (!entry.empty()) entries.push_back(std::move(entry));
    start = end + 1;
  }
  if (entries.size() != 1) return std::nullopt;
  const std::string& entry = entries.front();
  TListValue value;
  const size_t star = entry.find('*');
  if (star != std::string::npos) {
    const auto width = Integer(std::string_view(entry).substr(0, star));
    const auto height = Integer(std::string_view(entry).substr(star + 1));
    if (width && height) value.FrameSize = std::make_pair(*width, *height);
  } else {
    // An entry without '*' that is no plain number still returns a value, with both members empty.
    value.FrameRate = Number(entry);
  }
  return value;
}

void MergeFormat(TFormatParameters& task, const TFormatRow& format, bool autoOptimise) {
  const TFormatParameters& from = format.Record.Parameters;
  const std::string videoCodec = FieldText(from.VideoCodec);
  const std::string codec = Lower(videoCodec);
  // h263 never optimises, so its rate and size are copied straight from the format.
  const bool optimise = autoOptimise && codec != "h263";

  SetFieldText(task.FormatKey, FieldText(from.FormatKey));
  if (codec != AutoCodecText) SetFieldText(task.VideoCodec, videoCodec);
  MergeFrameRate(task, format, optimise);
  MergeFrameSize(task, format, optimise);
  if (autoOptimise && codec == "h264") {
    // The floor depends on the height as MergeFrameSize left it.
    const int32_t least = task.Height > 720 ? 3500000 : 1600000;
    if (task.VideoBitRate < least) task.VideoBitRate = least;
  }
  // This runs after the h264 floor, so a format's own bit rate overrides it; only -1 leaves the
  // floor in place.
  if (from.VideoBitRate != -1) task.VideoBitRate = from.VideoBitRate * 1000;

  const std::string audioCodec = FieldText(from.AudioCodec);
  if (Lower(audioCodec) != AutoCodecText) SetFieldText(task.AudioCodec, audioCodec);
  if (from.SampleRate != -1) task.SampleRate = from.SampleRate;
  if (from.Channels != 0) task.Channels = from.Channels;
  if (from.AudioBitRate != -1.0f) task.AudioBitRate = from.AudioBitRate * 1000.0f;
  // A volume of 0 is never a choice (the edit window's 0% means "not set"),
  // so a zero left in the task -- a zero-filled record -- is "not set" too,
  // not silence.
  if (from.Volume == 0 || task.Volume == 0) task.Volume = -1;
  // This comes after the format's channels, so h263 is forced to mono whatever the format says.
  if (codec == "h263") task.Channels = 1;
  LimitAudio(task);
}

}  // namespace vidora
