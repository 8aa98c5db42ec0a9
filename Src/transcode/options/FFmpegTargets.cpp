/*
 * Applies a standard-disc target (VCD, SVCD, DVD, DV or DV50) to the pending settings.
 * SplitTargetText separates an optional norm prefix. ApplyDiscTarget gathers the input video time
 * bases from the host, ChooseNorm picks PAL, NTSC or film, and one Apply function per target
 * writes the codecs, container, frame size and rate, numeric generic options and audio settings.
 * Automatic norm choice reads the pending frame rate, so a frame rate set before the target steers
 * it.
 */
#include "FFmpegTargets.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "FFLog.h"
#include "FFmpegOptions.h"

namespace vidora {

namespace {

// Frame rate x 1000, rounded, as the norms are recognised by it.
bool NormOfRate(double rate, TNorm& norm) {
  // Rounding at three decimals makes exact rationals match: 30000/1001 ≈ 29.97003 gives 29970 and
  // 24000/1001 gives 23976, both NTSC; 25 gives 25000, PAL. Other rates, such as 30 or 24, match
  // no norm.
  long long milli = std::llround(rate * 1000.0);
  if (milli == 25000) {
    norm = TNorm::Pal;
    return true;
  }
  if (milli == 29970 || milli == 23976) {
    norm = TNorm::Ntsc;
    return true;
  }
  return false;
}

struct TGenericSetting {
  const char* key;
  int64_t value;
};

// Generic options of a target; a refused one is skipped (targets never raise
// for them).
void SetTargetOptions(TFFmpegOptions& options, std::initializer_list<TGenericSetting> settings) {
  // The result of SetNumericOption is ignored, so a refused value is skipped without an error.
  for (const TGenericSetting& setting : settings) options.SetNumericOption(setting.key, setting.value);
}

void AssumeAspect(TFFmpegOptions& options, const char* aspect) {
  // An aspect already pending is kept, and that includes one overwritten by an opened input's
  // video stream.
  if (options.Settings.FrameAspectRatio != 0) return;
  DefaultLogger().Log(&options, llInfo, std::string("Assuming ") + aspect + " for aspect ratio");
  options.SetAspectText(aspect);
}

void ApplyPicture(TFFmpegOptions& options, TNorm norm, const char* format, const char* palSize,
                  const char* otherSize) {
  options.SetFileFormat(format);
  // Only PAL takes the PAL size; NTSC and film both take the other size.
  options.SetFrameSizeText(norm == TNorm::Pal ? palSize : otherSize);
  options.SetFrameRateText(NormFrameRate(norm));
}

void ApplyVcd(TFFmpegOptions& options, TNorm norm) {
  options.SetCodecName('v', "mpeg1video");
  options.SetCodecName('a', "mp2");
  ApplyPicture(options, norm, "vcd", "352x288", "352x240");
  // GOP length is 15 for PAL and 18 for NTSC and film alike.
  SetTargetOptions(options, {{"g", norm == TNorm::Pal ? 15 : 18},
                             {"b", 1150000},
                             {"maxrate", 1150000},
                             {"minrate", 1150000},
                             {"bufsize", 327680},
                             {"ab", 224000},
                             {"packetsize", 2324},
                             {"muxrate", 1411200}});
  options.Settings.AudioSampleRate = 44100;
  options.Settings.AudioChannels = 2;
  // Replaces the initial 0.5-second preload for VCD only.
  options.Settings.MuxPreload = 0.44f;
  AssumeAspect(options, "4:3");
}

void ApplySvcd(TFFmpegOptions& options, TNorm norm) {
  options.SetCodecName('v', "mpeg2video");
  options.SetCodecName('a', "mp2");
  ApplyPicture(options, norm, "svcd", "480x576", "480x480");
  // The SVCD scan offset is the MPEG-2 encoder's private "scan_offset" today
  // (it used to be the codec flag "+scan_offset").
  SetTargetOptions(options, {{"g", norm == TNorm::Pal ? 15 : 18},
                             {"b", 2040000},
                             {"maxrate", 2516000},
                             {"minrate", 0},
                             {"bufsize", 1835008},
                             {"scan_offset", 1},
                             {"ab", 224000},
                             {"packetsize", 2324}});
  options.Settings.AudioSampleRate = 44100;
  // Mono is raised to stereo; other counts, such as 6, are kept, unlike VCD, which always forces
  // 2.
  if (options.Settings.AudioChannels == 1) options.Settings.AudioChannels = 2;
  AssumeAspect(options, "4:3");
}

void ApplyDvd(TFFmpegOptions& options, TNorm norm) {
  options.SetCodecName('v', "mpeg2video");
  options.SetCodecName('a', "ac3");
  ApplyPicture(options, norm, "dvd", "720x576", "720x480");
  SetTargetOptions(options, {{"g", norm == TNorm::Pal ? 15 : 18},
                             {"b", 6000000},
                             {"maxrate", 9000000},
                             {"minrate", 0},
                             {"bufsize", 1835008},
                             {"packetsize", 2048},
                             {"muxrate", 10080000},
                             {"ab", 448000}});
  options.Settings.AudioSampleRate = 48000;
  if (options.Settings.AudioChannels == 1) options.Settings.AudioChannels = 2;
  AssumeAspect(options, "16:9");
}

void ApplyDv(TFFmpegOptions& options, TNorm norm, bool dv50) {
  ApplyPicture(options, norm, "dv", "720x576", "720x480");
  // DV50 always uses 4:2:2, plain DV uses 4:2:0 for PAL and 4:1:1 for NTSC and film. Setting
  // FramePixFmtAsked marks the format as requested rather than taken from an input. DV sets no
  // codec names and no generic options.
  options.Settings.FramePixFmt = dv50                 ? AV_PIX_FMT_YUV422P
                                 : norm == TNorm::Pal ? AV_PIX_FMT_YUV420P
                                                      : AV_PIX_FMT_YUV411P;
  options.Settings.FramePixFmtAsked = true;
  options.Settings.AudioSampleRate = 48000;
  options.Settings.AudioChannels = 2;
}

}  // namespace

TTargetText SplitTargetText(const std::string& text) {
  std::string target = TrimText(text);
  // The prefix match is case-sensitive: "pal-dvd" gives ("dvd", "pal"), "PAL-dvd" keeps the whole
  // text with norm "auto", and "pal-" alone leaves an empty target that ApplyDiscTarget rejects.
  for (const char* norm : {"pal", "ntsc", "film"}) {
    std::string prefix = std::string(norm) + "-";
    if (target.compare(0, prefix.size(), prefix) == 0) return {target.substr(prefix.size()), norm};
  }
  return {target, "auto"};
}

const char* NormFrameRate(TNorm norm) {
  switch (norm) {
    case TNorm::Pal:
      return "25";
    case TNorm::Ntsc:
      return "30000/1001";
    case TNorm::Film:
      return "24000/1001";
  }
  // Reached only for a value outside the three enumerators.
  return "25";
}

TNorm ChooseNorm(const TFFmpegSettings& settings, const std::vector<AVRational>& inputTimeBases,
                 const std::string& norm, const std::string& fallbackNorm, bool& automatic) {
  automatic = false;
  if (norm == "pal") return TNorm::Pal;
  if (norm == "ntsc") return TNorm::Ntsc;
  if (norm == "film") return TNorm::Film;
  // Any norm text other than the three names, "auto" included, means automatic detection.
  automatic = true;
  // The initial FrameRate {25, 0} has a zero denominator, so automatic detection throws here until
  // a frame rate is set or an opened input supplies one.
  if (settings.FrameRate.den == 0) throw FFmpegException("frame_rate is invalid.");
  TNorm chosen = TNorm::Pal;
  if (NormOfRate(double(settings.FrameRate.num) / settings.FrameRate.den, chosen)) return chosen;
  // A time base is the inverse of a frame rate, so 1001/30000 gives 29.97, NTSC. The first
  // recognised stream decides, and a zero numerator is skipped to avoid division by zero.
  for (const AVRational& timeBase : inputTimeBases)
    if (timeBase.num != 0 && NormOfRate(double(timeBase.den) / timeBase.num, chosen)) return chosen;
  // An empty or unknown fallback means PAL.
  if (fallbackNorm == "film") return TNorm::Film;
  if (fallbackNorm == "ntsc") return TNorm::Ntsc;
  return TNorm::Pal;
}

void ApplyDiscTarget(TFFmpegOptions& options, const std::string& target, const std::string& norm,
                     const std::string& fallbackNorm) {
  bool automatic = false;
  std::vector<AVRational> timeBases;
  if (options.Host()) timeBases = options.Host()->InputVideoTimeBases();
  TNorm chosen = ChooseNorm(options.Settings, timeBases, norm, fallbackNorm, automatic);
  if (automatic && options.Settings.Verbose > 0)
    DefaultLogger().Log(&options, llVerbose,
                        std::string("Assuming ") + (chosen == TNorm::Pal ? "PAL" : "NTSC") +
                            " for target.");
  // Target names compare case-sensitively, and norm detection runs first, so its exception comes
  // before "Unknown target type".
  if (target == "vcd")
    ApplyVcd(options, chosen);
  else if (target == "svcd")
    ApplySvcd(options, chosen);
  else if (target == "dvd")
    ApplyDvd(options, chosen);
  else if (target == "dv" || target == "dv50")
    ApplyDv(options, chosen, target == "dv50");
  else
    throw FFmpegException("Unknown target type");
}

}  // namespace vidora
