// Standard-disc targets ("target" option): VCD, SVCD, DVD, DV and DV50 with
// their PAL, NTSC and FILM variants.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace vidora {

class TFFmpegOptions;
struct TFFmpegSettings;

enum class TNorm { Pal, Ntsc, Film };

// "pal-vcd" -> {"vcd", "pal"}; without a "pal-", "ntsc-" or "film-" prefix
// the norm is "auto".  The text is trimmed first.
struct TTargetText {
  std::string Target;
  std::string Norm;
};
TTargetText SplitTargetText(const std::string& text);

// Norm "pal", "ntsc" or "film" as given; any other is detected from the
// pending frame rate (throws "frame_rate is invalid." when its denominator
// is 0), then from the opened inputs' video codec time bases, then taken
// from fallbackNorm ("film", "ntsc", anything else PAL).  automatic tells
// whether detection decided.
TNorm ChooseNorm(const TFFmpegSettings& settings, const std::vector<AVRational>& inputTimeBases,
                 const std::string& norm, const std::string& fallbackNorm, bool& automatic);

// The frame rate text of a norm: "25", "30000/1001", "24000/1001".
const char* NormFrameRate(TNorm norm);

// Applies a target's codecs, format, size, rate, generic options (failures
// ignored) and direct settings; "Unknown target type" for any other target.
void ApplyDiscTarget(TFFmpegOptions& options, const std::string& target, const std::string& norm,
                     const std::string& fallbackNorm);

}  // namespace vidora
