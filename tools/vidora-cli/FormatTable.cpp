#include "FormatTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "CliArgs.h"
#include "CliText.h"

namespace vidora::cli {
namespace {

// Codec texts are the engine's short names (h264 = libx264 with its normal
// preset, divx = MPEG-4 Part 2 tagged DIVX, mp3 = LAME, ...).
constexpr std::array<TFormatEntry, 18> kFormats = {{
    // key, FormatKey, name, video, audio, width, height, fps, video bit/s, audio bit/s,
    // sample rate, highest sample rate, most channels, device format
    {"mp4", "mp4", "MP4 (H.264/AAC)", "h264", "aac", 0, 0, 0, 2000000, 128000, 0, 96000, 8, false},
    {"mkv", "mkv", "Matroska (H.264/AAC)", "h264", "aac", 0, 0, 0, 2000000, 128000, 0, 96000, 8, false},
    {"avi", "avi", "AVI (DivX/MP3)", "divx", "mp3", 0, 0, 0, 1500000, 128000, 0, 48000, 2, false},
    {"mov", "mov", "QuickTime (H.264/AAC)", "h264", "aac", 0, 0, 0, 2000000, 128000, 0, 96000, 8, false},
    {"webm", "webm", "WebM (VP8/Vorbis)", "vp8", "vorbis", 0, 0, 0, 1500000, 128000, 0, 192000, 8, false},
    {"ogg", "ogg", "Ogg (Theora/Vorbis)", "theora", "vorbis", 0, 0, 0, 1500000, 128000, 0, 192000, 8, false},
    {"flv", "flv", "Flash Video (FLV1/MP3)", "flv1", "mp3", 0, 0, 0, 1000000, 128000, 44100, 44100, 2, false},
    {"wmv", "wmv", "Windows Media (WMV8/WMA)", "wmv8", "wma", 0, 0, 0, 1500000, 128000, 0, 48000, 2, false},
    {"mpg", "mpg", "MPEG-2 program stream", "mpeg2", "mp2", 0, 0, 0, 4000000, 192000, 48000, 48000, 2, false},
    {"3gp", "3gp", "3GP (H.263/AAC)", "h263", "aac", 176, 144, 15, 128000, 32000, 22050, 22050, 1, true},
    {"psp", "psp", "PSP (MPEG-4/AAC)", "mpeg4", "aac", 320, 240, 29.97, 768000, 128000, 48000, 48000, 2, true},
    {"ipod", "ipod", "iPod (H.264/AAC)", "h264", "aac", 320, 240, 29.97, 768000, 128000, 44100, 48000, 2, true},
    {"mp3", "mp3", "MP3 audio", "", "mp3", 0, 0, 0, 0, 192000, 0, 48000, 2, false},
    {"flac", "flac", "FLAC audio (lossless)", "", "flac", 0, 0, 0, 0, 0, 0, 384000, 8, false},
    {"wav", "wav", "WAV audio (PCM)", "", "pcm", 0, 0, 0, 0, 0, 0, 0, 0, false},
    {"m4a", "m4a", "M4A audio (AAC)", "", "aac", 0, 0, 0, 0, 128000, 0, 96000, 8, false},
    {"aac", "aac", "AAC audio (ADTS)", "", "aac", 0, 0, 0, 0, 128000, 0, 96000, 8, false},
    {"ac3", "ac3", "AC-3 audio", "", "ac3", 0, 0, 0, 0, 192000, 0, 48000, 6, false},
}};

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

// Keeps the input's sample rate and channels where the codec takes them.
void LimitAudio(TTaskRecord& record, const TFormatEntry& format) {
  if (format.sampleRate > 0) record.SampleRate = format.sampleRate;
  if (format.maxSampleRate > 0 && record.SampleRate > format.maxSampleRate)
    record.SampleRate = format.maxSampleRate;
  if (format.maxChannels > 0 && record.Channels > format.maxChannels)
    record.Channels = format.maxChannels;
}

void SetVideo(TTaskRecord& record, const TFormatEntry& format) {
  if (format.width > 0 && format.height > 0) {
    record.Width = format.width;
    record.Height = format.height;
    // The input's display aspect no longer fits a fixed frame.
    StoreText(record.Aspect, "");
  }
  if (format.frameRate > 0) record.FrameRate = format.frameRate;
  if (format.deviceFormat || record.VideoBitRate <= 0) record.VideoBitRate = format.videoBitRate;
}

}  // namespace

std::span<const TFormatEntry> Formats() { return kFormats; }

const TFormatEntry* FindFormat(std::string_view key) {
  const std::string lower = Lower(key);
  for (const TFormatEntry& format : kFormats)
    if (lower == format.key) return &format;
  return nullptr;
}

std::string FormatKeysText() {
  std::string text;
  for (const TFormatEntry& format : kFormats) {
    if (!text.empty()) text += ", ";
    text += format.key;
  }
  return text;
}

void ApplyFormat(TTaskRecord& record, const TFormatEntry& format) {
  StoreText(record.FormatKey, format.formatKey);
  StoreText(record.FormatName, format.name);
  StoreText(record.VideoCodec, format.videoCodec);
  StoreText(record.AudioCodec, format.audioCodec);
  SetVideo(record, format);
  LimitAudio(record, format);
  record.AudioBitRate = float(format.audioBitRate);
  record.Volume = VolumeFromPercent(100);
  record.X264Threads = 0;
  record.EngineIndex = CORE_ENGINE_INDEX_NOT_HANDED;
}

void ApplyCommandLine(TTaskRecord& record, const TCliOptions& options) {
  if (options.videoCodec) StoreText(record.VideoCodec, *options.videoCodec);
  if (options.audioCodec) StoreText(record.AudioCodec, *options.audioCodec);
  if (options.frameSize) {
    record.Width = options.frameSize->width;
    record.Height = options.frameSize->height;
  }
  if (options.frameRate) record.FrameRate = *options.frameRate;
  if (options.videoKbit) record.VideoBitRate = *options.videoKbit * 1000;
  if (options.audioKbit) record.AudioBitRate = float(*options.audioKbit) * 1000.0f;
  if (options.sampleRate) record.SampleRate = *options.sampleRate;
  if (options.channels) record.Channels = *options.channels;
  if (options.volumePercent) record.Volume = VolumeFromPercent(*options.volumePercent);
  if (options.trim) {
    record.TrimEnabled = 1;
    record.TrimStart = options.trim->start;
    record.TrimLength = options.trim->end - options.trim->start;
  }
}

int VolumeFromPercent(int percent) { return int(std::lround(256.0 * percent / 100.0)); }

}  // namespace vidora::cli
