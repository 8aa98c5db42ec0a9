// Frame-server scripts: what a generated ".avs" script asks for.
//
// The engine writes small frame-server scripts for inputs whose subtitles are
// burnt into the picture (product/ScriptWriter.h).  No frame server runs them
// on this platform: the media layer opens such a script itself.  This unit
// reads a script back into a TScriptRequest.  It only recognises the exact
// line sequences the writers produce; anything else is refused.  Nothing of a
// script is ever evaluated, and the paths in it are plain data: each is the
// text between the first and the last double quote of its line, so a path
// that itself contains quotes still comes back whole.
//
// Pure text handling: no media library is needed.
#pragma once

#include <string>
#include <string_view>

namespace vidora {

enum class TScriptKind {
  IndexReader,  // the index-based reader only (WriteFfmsScript)
  DirectShow,   // system filters first, the index-based reader as fallback
};

enum class TScriptSubtitle {
  None,
  Text,    // TextSub: .srt, .ssa, .ass and what else libass reads
  VobSub,  // VobSub: an .idx/.sub pair
};

struct TScriptRequest {
  TScriptKind Kind = TScriptKind::IndexReader;
  std::string Input;  // the real input, as written
  TScriptSubtitle Subtitle = TScriptSubtitle::None;
  // Text: the subtitle file.  VobSub: the pair's path without its extension.
  std::string SubtitlePath;
  // The fallback reader of the DirectShow script cuts 4:2:0 pictures to a
  // width that is a multiple of 4 (no system filters exist here, so the
  // fallback is what runs).
  bool CropToMultipleOf4 = false;
};

// True for names ending in ".avs" (any letter case): such inputs are opened
// through the script layer, never handed to the library as they are.
bool IsScriptName(std::string_view fileName);

// Parses a script's text (lines ended by CR LF or LF).  False with a message
// in errorText when a line is not one the writers produce, or the input path
// is empty.
bool ParseScriptText(std::string_view text, TScriptRequest& request, std::string& errorText);

// Reads and parses a script file; errorText names the file when it cannot be
// read or is not a generated script.
bool ReadScriptFile(const std::string& fileName, TScriptRequest& request, std::string& errorText);

// Checks that the subtitle a request names exists: the text subtitle file,
// or both files of a VobSub pair.  False with a message naming the missing
// file.  True without a subtitle.
bool CheckScriptSubtitle(const TScriptRequest& request, std::string& errorText);

// The VobSub index belonging to a subtitle path without extension: base +
// ".idx" or base + ".IDX", whichever exists; empty when neither does.
std::string VobSubIndexFile(const std::string& base);

}  // namespace vidora
