#include "CodecMapping.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "FFApi.h"

namespace vidora {
namespace {

// The catalogue's words for "keep the engine's choice" and "no such stream".
constexpr std::string_view kAutoCodec = "auto";
constexpr std::string_view kNoCodec = "none";
// Older native AAC encoders refused to open without this.
constexpr std::string_view kAacExperimentalLine = "astrict=experimental\r\n";

struct TAudioAlias {
  std::string_view TaskText;
  std::string_view Encoder;
};

// Short names and retired encoder names mapped to encoders of today's library.
// AMR-NB keeps its encoder name although Debian's build has no such encoder:
// the conversion then fails with the library's message naming it.
constexpr std::array<TAudioAlias, 11> kAudioAliases = {{
    {"ac3", "ac3"},
    {"flac", "flac"},
    {"mp3", "libmp3lame"},
    {"lame", "libmp3lame"},
    {"amr_nb", "libopencore_amrnb"},
    {"amrnb", "libopencore_amrnb"},
    {"vorbis", "libvorbis"},
    {"opus", "libopus"},
    {"wma", "wmav2"},
    {"mp2", "mp2"},
    {"pcm", "pcm_s16le"},
}};

// Texts that all mean AAC: the native encoder or libfaac when present.
constexpr std::array<std::string_view, 3> kAacTexts = {"aac", "libfaac", "faac"};

struct TVideoAlias {
  std::string_view TaskText;
  std::string_view Encoder;
  std::string_view Tag;
  std::string_view Preset;
};

constexpr std::array<TVideoAlias, 23> kVideoAliases = {{
    {"divx", "mpeg4", "DIVX", ""},
    {"xvid", "libxvid", "", ""},
    {"h264", "libx264", "", "libx264-normal"},
    {"h264_baseline", "libx264", "", "libx264-baseline"},
    {"h264_ipod320", "libx264", "", "libx264-ipod320"},
    {"h264_ipod640", "libx264", "", "libx264-ipod640"},
    {"x264", "libx264", "", "libx264-normal"},
    {"avc", "libx264", "", "libx264-normal"},
    {"h265", "libx265", "", ""},
    {"hevc", "libx265", "", ""},
    {"x265", "libx265", "", ""},
    {"vp8", "libvpx", "", ""},
    {"vp9", "libvpx-vp9", "", ""},
    {"av1", "libaom-av1", "", ""},
    {"theora", "libtheora", "", ""},
    {"mpeg1", "mpeg1video", "", ""},
    {"mpeg2", "mpeg2video", "", ""},
    {"msmpeg4v3", "msmpeg4", "", ""},
    {"div3", "msmpeg4", "", ""},
    {"wmv7", "wmv1", "", ""},
    {"wmv8", "wmv2", "", ""},
    {"flv1", "flv", "", ""},
    {"mjpg", "mjpeg", "", ""},
}};

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

}  // namespace

std::string AacEncoderName() {
  if (ff::avcodec_find_encoder_by_name && ff::avcodec_find_encoder_by_name("libfaac"))
    return "libfaac";
  return "aac";
}

TAudioCodecChoice MapAudioCodec(std::string_view taskCodec) {
  const std::string text = LowerAscii(taskCodec);
  if (text == kAutoCodec) return {};
  if (text == kNoCodec) return {"", "", true};
  if (std::find(kAacTexts.begin(), kAacTexts.end(), text) != kAacTexts.end()) {
    TAudioCodecChoice choice{AacEncoderName(), ""};
    if (choice.Codec == "aac") choice.OptionLines = kAacExperimentalLine;
    return choice;
  }
  for (const TAudioAlias& alias : kAudioAliases) {
    if (alias.TaskText == text) return {std::string(alias.Encoder), ""};
  }
  return {text, ""};
}

TVideoCodecChoice MapVideoCodec(std::string_view taskCodec) {
  const std::string text = LowerAscii(taskCodec);
  if (text == kAutoCodec) return {};
  if (text == kNoCodec) return {"", "", "", true};
  for (const TVideoAlias& alias : kVideoAliases) {
    if (alias.TaskText == text) {
      return {std::string(alias.Encoder), std::string(alias.Tag), std::string(alias.Preset)};
    }
  }
  return {text, "", ""};
}

}  // namespace vidora
