// External subtitle files for the burn-in tests: SubRip and ASS texts in any
// character set (recoded with iconv), and VobSub .idx/.sub pairs whose
// pictures are made with the library's DVD subtitle encoder.  Test code only.
// Every function throws std::runtime_error naming the failing step.
#pragma once

#include <string>
#include <vector>

#include "MediaFixtures.h"

namespace vidora::test {

// UTF-8 text recoded into `charset` (an iconv name: "GBK", "BIG5",
// "UTF-16LE", ...).  "UTF-16LE-BOM" and "UTF-8-BOM" put the byte-order mark
// first.
std::string Recode(const std::string& utf8, const std::string& charset);

// The cues as a SubRip text (UTF-8, CR LF line ends, as Windows editors save).
std::string SrtText(const std::vector<SubtitleCue>& cues);
// The cues as an ASS script with one style; an empty list gives a script
// without events.
std::string AssText(const std::vector<SubtitleCue>& cues, int width = 1920, int height = 1080);

// One VobSub cue: an opaque white box at (x, y) on the pair's canvas.
struct VobSubCue {
  double start;  // seconds
  double end;    // seconds
  int x, y, width, height;
};

// Writes base + ".idx" and base + ".sub" with the cues on a canvas of
// canvasWidth x canvasHeight.
void MakeVobSub(const std::string& base, const std::vector<VobSubCue>& cues, int canvasWidth = 720,
                int canvasHeight = 576);

}  // namespace vidora::test
