// Option presets: the built-in libx264 presets and preset files.
//
// A preset is text of key=value lines; "acodec", "vcodec" and "scodec" choose
// codecs, every other key is a generic option.  Empty lines and lines
// starting with "#" are skipped.
#pragma once

#include <string>
#include <vector>

namespace vidora {

class TFFmpegOptions;

struct TOptionsPreset {
  const char* Name;
  const char* Text;  // lines ending in LF
};

// The 36 built-in presets, in name order.
const std::vector<TOptionsPreset>& BuiltinPresets();
// Built-in preset by name, letter case ignored; nullptr when there is none.
const TOptionsPreset* FindBuiltinPreset(const std::string& name);

// Applies preset text under presetName (used in messages).  Throws
// "<name>: Invalid syntax: "<line>"" for a line without key or value, and
// "<OptionErrorText>\r\n<name>: Invalid option or argument: ..." for a
// rejected generic option while RaiseOnOptionError is set.
void ApplyPresetText(TFFmpegOptions& options, const std::string& presetName,
                     const std::string& text);

// The preset keys: kind "a", "v" or "s" looks name up among the built-in
// presets, then codec-name + "-" + name when a codec of that kind is
// pending; kind "f" (or no built-in match) reads name as a file.  Nothing
// happens when kind or name is empty.  A missing file throws
// "Preset "<name>" not found".
void LoadOptionsPreset(TFFmpegOptions& options, const std::string& kind, const std::string& name);

}  // namespace vidora
