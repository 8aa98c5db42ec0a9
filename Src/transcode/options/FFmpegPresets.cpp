/*
 * Turns a preset name into key=value text, taken from the built-in table or read whole from a
 * file, and applies it line by line to the options object. LoadOptionsPreset picks the source and
 * the name used in messages. ApplyPresetText parses each line and sends codec keys to SetCodecName
 * and every other key to SetGenericOption. It throws on bad syntax, or on a refused option while
 * RaiseOnOptionError is set. Lines applied before a throw keep their effect.
 */
#include "FFmpegPresets.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "FFmpegOptions.h"

namespace vidora {

namespace {

// The presets speak to today's libx264: its "preset" keyword carries the
// speed/quality level, "qp=0" lossless coding, "x264-params" the first-pass
// speed-ups (one reference, no 8x8 transform or inter partitions, diamond
// search, sub-pel refinement at most 2, no trellis).  Options the library
// shares between audio and video ("profile", "level", "maxrate", "bufsize")
// are written with the "v" prefix so they reach the video codec only: an
// H.264 profile number on the audio encoder makes AAC announce a wrong object
// type.
#define FIRST_PASS(subme) \
  "fastfirstpass=1\n" \
  "x264-params=ref=1:8x8dct=0:partitions=none:me=dia:subme=" subme ":trellis=0:fast-pskip=1\n"
// Placed at the front of the baseline preset texts so they share the same leading lines; adjacent
// string literals join into one text.
#define BASELINE "vprofile=66\ncoder=0\nbf=0\n8x8dct=0\nweightb=0\nweightp=0\n"

// Names must stay lowercase, because FindBuiltinPreset compares the lowercased request with Name
// exactly; entries are kept in name order, the order BuiltinPresets hands out.
const std::vector<TOptionsPreset> builtinPresets = {
    {"libx264-baseline", BASELINE},
    {"libx264-default", "preset=medium\nb-pyramid=none\n"},
    {"libx264-fast", "preset=fast\n"},
    {"libx264-fast_firstpass", "preset=fast\n" FIRST_PASS("2")},
    {"libx264-faster", "preset=faster\n"},
    {"libx264-faster_firstpass", "preset=faster\n" FIRST_PASS("2")},
    {"libx264-fastfirstpass", "preset=medium\n" FIRST_PASS("2")},
    {"libx264-hq", "preset=slow\nmotion-est=umh\n"},
    // Level 1.3 allows a VBV buffer of at most 2000 kbit.
    {"libx264-ipod320", BASELINE "vlevel=13\nvmaxrate=768000\nvbufsize=2000000\n"},
    {"libx264-ipod640", BASELINE "refs=1\nvlevel=30\nvmaxrate=10000000\nvbufsize=10000000\n"},
    {"libx264-lossless_fast", "preset=fast\nqp=0\n"},
    {"libx264-lossless_max", "preset=placebo\nqp=0\n"},
    {"libx264-lossless_medium", "preset=medium\nqp=0\n"},
    {"libx264-lossless_slow", "preset=slow\nqp=0\n"},
    {"libx264-lossless_slower", "preset=slower\nqp=0\n"},
    {"libx264-lossless_ultrafast", "preset=ultrafast\nqp=0\n"},
    {"libx264-main", "vprofile=77\n8x8dct=0\n"},
    {"libx264-max", "preset=placebo\n"},
    {"libx264-medium", "preset=medium\n"},
    {"libx264-medium_firstpass", "preset=medium\n" FIRST_PASS("2")},
    {"libx264-normal", "preset=fast\n"},
    {"libx264-placebo", "preset=placebo\n"},
    {"libx264-placebo_firstpass", "preset=placebo\n" FIRST_PASS("2")},
    {"libx264-slow", "preset=slow\n"},
    {"libx264-slow_firstpass", "preset=slow\n" FIRST_PASS("2")},
    {"libx264-slower", "preset=slower\n"},
    {"libx264-slower_firstpass", "preset=slower\n" FIRST_PASS("2")},
    // The counterpart of "fastfirstpass": a first pass with full analysis.
    {"libx264-slowfirstpass", "preset=medium\nfastfirstpass=0\n"},
    {"libx264-superfast", "preset=superfast\n"},
    {"libx264-superfast_firstpass", "preset=superfast\n" FIRST_PASS("1")},
    {"libx264-ultrafast", "preset=ultrafast\n"},
    {"libx264-ultrafast_firstpass", "preset=ultrafast\n" FIRST_PASS("0")},
    {"libx264-veryfast", "preset=veryfast\n"},
    {"libx264-veryfast_firstpass", "preset=veryfast\n" FIRST_PASS("2")},
    {"libx264-veryslow", "preset=veryslow\n"},
    {"libx264-veryslow_firstpass", "preset=veryslow\n" FIRST_PASS("2")},
};

#undef FIRST_PASS
#undef BASELINE

bool ReadPresetFile(const std::string& path, std::string& text) {
  // The error_code overload makes is_regular_file report a missing or unreadable path as false
  // instead of throwing.
  std::error_code error;
  // A path with an embedded NUL is refused before it reaches the file system; directories and
  // missing paths also return false.
  if (path.find('\0') != std::string::npos || !std::filesystem::is_regular_file(path, error))
    return false;
  // Binary mode keeps CR bytes, which ApplyPresetText later normalises.
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

const std::string& PendingCodecName(const TFFmpegSettings& settings, char kind) {
  // Any kind other than 'a' or 'v' selects the subtitle name; callers pass only 'a', 'v' or 's'.
  return kind == 'a' ? settings.AudioCodecName
         : kind == 'v' ? settings.VideoCodecName
                       : settings.SubtitleCodecName;
}

}  // namespace

const std::vector<TOptionsPreset>& BuiltinPresets() { return builtinPresets; }

const TOptionsPreset* FindBuiltinPreset(const std::string& name) {
  // A linear scan over the 36 entries; only the request is lowercased.
  std::string lower = LowerText(name);
  for (const TOptionsPreset& preset : builtinPresets)
    if (lower == preset.Name) return &preset;
  return nullptr;
}

void ApplyPresetText(TFFmpegOptions& options, const std::string& presetName,
                     const std::string& text) {
  // Line breaks are normalised so CRLF and CR files split into the same lines as LF files.
  std::istringstream lines(NormaliseLineBreaks(TrimText(text)));
  for (std::string raw; std::getline(lines, raw);) {
    std::string line = TrimText(raw);
    if (line.empty() || line[0] == '#') continue;
    // The key ends at the first '=', so later '=' stay in the value: "x264-params=ref=1:trellis=0"
    // gives key "x264-params" and value "ref=1:trellis=0". A line without '=' gets an empty value
    // and is rejected below.
    size_t eq = line.find('=');
    std::string key = line.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    if (key.empty() || value.empty())
      throw FFmpegException(presetName + ": Invalid syntax: \"" + line + "\"");
    std::string lowerKey = LowerText(key);
    // Codec keys match in any letter case, and lowerKey[0] gives the kind letter 'a', 'v' or 's';
    // every other key is passed on in its original case.
    if (lowerKey == "acodec" || lowerKey == "vcodec" || lowerKey == "scodec") {
      options.SetCodecName(lowerKey[0], value);
    } else if (!options.SetGenericOption(key, value) && options.Settings.RaiseOnOptionError) {
      throw FFmpegException(OptionErrorText() + "\r\n" + presetName +
                            ": Invalid option or argument: \"" + line + "\", parsed as \"" + key +
                            "\" = \"" + value + "\"");
    }
  }
}

void LoadOptionsPreset(TFFmpegOptions& options, const std::string& kind, const std::string& name) {
  if (kind.empty() || name.empty()) return;
  std::string presetName = name;
  const TOptionsPreset* builtin = nullptr;
  // Kind "f" never looks at the built-in table, so its name is always read as a file path.
  if (kind == "a" || kind == "v" || kind == "s") {
    builtin = FindBuiltinPreset(name);
    const std::string& codec = PendingCodecName(options.Settings, kind[0]);
    // An exact built-in name is tried first; otherwise, for example, a pending video codec
    // "libx264" with name "slow" finds "libx264-slow", which then also names the preset in
    // messages. The codec must be chosen before the preset for this fallback to apply.
    if (!builtin && !codec.empty()) {
      builtin = FindBuiltinPreset(codec + "-" + name);
      if (builtin) presetName = codec + "-" + name;
    }
  }
  std::string text;
  if (builtin)
    text = builtin->Text;
  else if (!ReadPresetFile(name, text))
    throw FFmpegException("Preset \"" + name + "\" not found");
  ApplyPresetText(options, presetName, text);
}

}  // namespace vidora
