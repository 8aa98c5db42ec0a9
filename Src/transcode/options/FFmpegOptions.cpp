/*
 * TFFmpegSettings holds the option values collected so far. Its Consume and Take methods reset, or
 * hand over, the parts that belong to a single input file, output file or stream once that object
 * has been created. TFFmpegOptions routes each key: a key with a table handler goes to that
 * handler, and any other key goes to the generic option set, which exists only while the encoder
 * libraries are loaded. The setter methods called by the handlers check values and store them into
 * Settings. Many of them ignore empty text or out-of-range numbers and keep the earlier value, and
 * SetRecordingTime also tells the host about the change.
 */
#include "FFmpegOptions.h"

#include <algorithm>

#include "FFApi.h"
#include "FFLoad.h"
#include "FFmpegOptionTable.h"
#include "FFmpegPresets.h"
#include "FFmpegTargets.h"

namespace vidora {

// ---- TFFmpegSettings ----

void TFFmpegSettings::ConsumeAfterInputFile() {
  // Codec names and the video channel apply only up to the next input file; stream-copy flags and
  // all other settings are kept.
  VideoCodecName.clear();
  AudioCodecName.clear();
  SubtitleCodecName.clear();
  VideoChannel = 0;
}

void TFFmpegSettings::ConsumeAfterNewStream(AVMediaType kind) {
  switch (kind) {
    case AVMEDIA_TYPE_VIDEO:
      VideoDisable = false;
      VideoCodecName.clear();
      VideoStreamCopy = false;
      ForcedKeyFrames.clear();
      // A new video stream also drops forced key frames, the asked pixel format and the
      // picture-fit settings; kinds other than video, audio and subtitle change nothing.
      FramePixFmt = AV_PIX_FMT_NONE;
      FramePixFmtAsked = false;
      FitPicture = false;
      FitCrop = {};
      break;
    case AVMEDIA_TYPE_AUDIO:
      AudioDisable = false;
      AudioCodecName.clear();
      AudioStreamCopy = false;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      SubtitleDisable = false;
      SubtitleCodecName.clear();
      SubtitleStreamCopy = false;
      break;
    default:
      break;
  }
}

void TFFmpegSettings::ConsumeAfterOutputFile() {
  // Stream ids and forced key frames apply to one output file only.
  StreamIds.clear();
  ForcedKeyFrames.clear();
}

std::vector<std::pair<std::string, std::string>> TFFmpegSettings::TakeMetadata() {
  // std::exchange moves the list out and leaves it empty, so a second call returns nothing until
  // new metadata is set.
  return std::exchange(Metadata, {});
}

std::vector<std::string> TFFmpegSettings::TakeBitstreamFilters(AVMediaType kind) {
  switch (kind) {
    case AVMEDIA_TYPE_VIDEO:
      return std::exchange(VideoBitstreamFilters, {});
    case AVMEDIA_TYPE_AUDIO:
      return std::exchange(AudioBitstreamFilters, {});
    case AVMEDIA_TYPE_SUBTITLE:
      return std::exchange(SubtitleBitstreamFilters, {});
    default:
      return {};
  }
}

std::string TFFmpegSettings::TakeLanguage(AVMediaType kind) {
  switch (kind) {
    case AVMEDIA_TYPE_VIDEO:
      return std::exchange(VideoLanguage, {});
    case AVMEDIA_TYPE_AUDIO:
      return std::exchange(AudioLanguage, {});
    case AVMEDIA_TYPE_SUBTITLE:
      return std::exchange(SubtitleLanguage, {});
    default:
      return {};
  }
}

std::vector<double> TFFmpegSettings::TsScalesOf(int fileIndex) const {
  // A negative or unknown file index gives an empty list, not an error.
  if (fileIndex < 0 || size_t(fileIndex) >= InputTsScales.size()) return {};
  return InputTsScales[size_t(fileIndex)];
}

// ---- TFFmpegOptions ----

TFFmpegOptions::TFFmpegOptions(IFFmpegFileHost* host) : host_(host) {
  // Without all encoder libraries loaded, generic_ stays null and every generic key is reported as
  // unrecognized.
  if (FFLoader().AllLoaded(EncoderLibraries))
    generic_ = std::make_unique<TGenericOptions>(Settings.SwsFlags);
}

TFFmpegOptions::~TFFmpegOptions() = default;

void TFFmpegOptions::SetOption(const std::string& key, const std::string& value) {
  // Table handlers take priority; only keys without a handler reach the generic set.
  if (TOptionHandler handler = FindOptionHandler(key)) return handler(*this, key, value);
  // A rejected generic key throws only when RaiseOnOptionError is set; otherwise it is dropped,
  // and the error text stays available through OptionErrorText.
  if (!SetGenericOption(key, value) && Settings.RaiseOnOptionError)
    throw FFmpegException(OptionErrorText());
}

void TFFmpegOptions::SetOptionText(const std::string& text,
                                   const std::vector<std::string>& skipKeys) {
  // skipKeys are compared exactly with the lower-cased, untrimmed keys, so entries must be
  // lower-case to match.
  for (const TOptionLine& line : SplitOptionText(text))
    if (std::find(skipKeys.begin(), skipKeys.end(), line.Key) == skipKeys.end())
      SetOption(line.Key, line.Value);
}

bool TFFmpegOptions::SetGenericOption(const std::string& key, const std::string& value) {
  if (!generic_) {
    SetOptionErrorText("Unrecognized option \"" + key + "\"");
    return false;
  }
  if (!generic_->Set(key, value)) return false;
  // Copying the scaler flags back after each accepted option keeps Settings.SwsFlags in step with
  // the generic set.
  Settings.SwsFlags = generic_->ScalerFlags();
  return true;
}

bool TFFmpegOptions::SetNumericOption(const std::string& key, int64_t value) {
  return SetGenericOption(key, std::to_string(value));
}

int TFFmpegOptions::ApplyGenericOptions(void* context, void* optionContext, int flags,
                                        const AVCodec* codec) const {
  // Without generic options, nothing is applied and the result is 0.
  return generic_ ? generic_->Apply(context, optionContext, flags, codec) : 0;
}

void TFFmpegOptions::LoadPreset(const std::string& kind, const std::string& name) {
  LoadOptionsPreset(*this, kind, name);
}

void TFFmpegOptions::SetTarget(const std::string& text) {
  TTargetText parsed = SplitTargetText(text);
  // When the text names no norm, "ntsc" is passed as the fallback.
  ApplyTarget(parsed.Target, parsed.Norm, "ntsc");
}

void TFFmpegOptions::ApplyTarget(const std::string& target, const std::string& norm,
                                 const std::string& fallbackNorm) {
  ApplyDiscTarget(*this, target, norm, fallbackNorm);
}

void TFFmpegOptions::SetCodecName(char kind, const std::string& value) {
  // An empty value leaves both the name and the copy flag unchanged; any kind other than 'a' or
  // 'v' is treated as subtitle.
  if (value.empty()) return;
  std::string* name = kind == 'a' ? &Settings.AudioCodecName
                      : kind == 'v' ? &Settings.VideoCodecName
                                    : &Settings.SubtitleCodecName;
  bool* copy = kind == 'a' ? &Settings.AudioStreamCopy
               : kind == 'v' ? &Settings.VideoStreamCopy
                             : &Settings.SubtitleStreamCopy;
  name->clear();
  // "copy" sets the copy flag and leaves the name empty; a real name does not clear an earlier
  // copy flag.
  if (value == "copy")
    *copy = true;
  else
    *name = value;
}

void TFFmpegOptions::SetCodecTag(char kind, const std::string& value) {
  if (value.empty()) return;
  uint32_t* tag = kind == 'a'   ? &Settings.AudioCodecTag
                  : kind == 'v' ? &Settings.VideoCodecTag
                  : kind == 's' ? &Settings.SubtitleCodecTag
                                : nullptr;
  // Unlike SetCodecName, an unknown kind throws here.
  if (!tag) throw FFmpegException("Invalid tag parmeter " + std::string(1, kind));
  *tag = ParseCodecTag(value);
}

void TFFmpegOptions::SetFileFormat(const std::string& format) {
  if (!format.empty()) Settings.FileFormat = format;
}

void TFFmpegOptions::SetStartTime(int64_t time) {
  // AV_NOPTS_VALUE means no time was given, so the earlier start time stays.
  if (time != AV_NOPTS_VALUE) Settings.StartTime = time;
}

void TFFmpegOptions::SetRecordingTime(int64_t time) {
  if (time == AV_NOPTS_VALUE) return;
  Settings.RecordingTime = time;
  // The host is optional; without one, only Settings changes.
  if (host_) host_->RecordingTimeChanged(time);
}

void TFFmpegOptions::SetProgramId(int id) {
  if (id >= 0) Settings.OptProgramId = id;
}

void TFFmpegOptions::SetFrameRateText(const std::string& rate) {
  if (rate.empty()) return;
  AVRational parsed{0, 0};
  // On failure, the earlier frame rate stays.
  if (ff::av_parse_video_rate(&parsed, rate.c_str()) < 0) throw FFmpegException("Incorrect frame rate");
  Settings.FrameRate = parsed;
}

void TFFmpegOptions::SetFrameSizeText(const std::string& size) {
  if (size.empty()) return;
  int width = 0, height = 0;
  if (ff::av_parse_video_size(&width, &height, size.c_str()) < 0)
    throw FFmpegException("Incorrect frame size");
  Settings.FrameWidth = width;
  Settings.FrameHeight = height;
}

void TFFmpegOptions::SetAspectText(const std::string& aspect) {
  if (aspect.empty()) return;
  double ratio = ParseAspectValue(aspect);
  // A literal "0", an unreadable text and a zero height all give 0, so all are rejected; "16:9" is
  // stored as about 1.778f.
  if (ratio == 0) throw FFmpegException("Incorrect aspect ratio specification.");
  Settings.FrameAspectRatio = float(ratio);
}

void TFFmpegOptions::SetPictureFit(bool on, const TCropMargins& crop) {
  // Negative margins become 0; the stored order is top, bottom, left, right.
  const auto margin = [](int value) { return value > 0 ? value : 0; };
  Settings.FitPicture = on;
  Settings.FitCrop = {margin(crop.Top), margin(crop.Bottom), margin(crop.Left), margin(crop.Right)};
}

void TFFmpegOptions::SetVolume(int volume) {
  // A volume of 0 is accepted; only negative values are ignored.
  if (volume >= 0) Settings.AudioVolume = volume;
}

void TFFmpegOptions::SetMuxDelay(double seconds) {
  // Zero or negative delays are ignored, as are zero or negative preloads below.
  if (seconds > 0) Settings.MuxMaxDelay = float(seconds);
}

void TFFmpegOptions::SetMuxPreload(double seconds) {
  if (seconds > 0) Settings.MuxPreload = float(seconds);
}

void TFFmpegOptions::SetSampleRate(int rate) {
  if (rate > 0) Settings.AudioSampleRate = rate;
}

void TFFmpegOptions::SetChannels(int channels) {
  if (channels > 0) Settings.AudioChannels = channels;
}

void TFFmpegOptions::SetMetadata(const std::string& key, const std::string& value) {
  auto& list = Settings.Metadata;
  // Keys match exactly and case-sensitively; a repeated key replaces its value and keeps its first
  // position.
  auto existing = std::find_if(list.begin(), list.end(),
                               [&key](const auto& entry) { return entry.first == key; });
  if (existing != list.end())
    existing->second = value;
  else
    list.emplace_back(key, value);
}

void TFFmpegOptions::SetVideoFilters(const std::string& graph) {
  if (!graph.empty()) Settings.VideoFilters = graph;
}

void TFFmpegOptions::SetStreamDisabled(AVMediaType kind, bool off) {
  if (kind == AVMEDIA_TYPE_VIDEO) Settings.VideoDisable = off;
  if (kind == AVMEDIA_TYPE_AUDIO) Settings.AudioDisable = off;
  if (kind == AVMEDIA_TYPE_SUBTITLE) Settings.SubtitleDisable = off;
}

void TFFmpegOptions::SetLanguage(AVMediaType kind, const std::string& language) {
  if (kind == AVMEDIA_TYPE_VIDEO) Settings.VideoLanguage = language;
  if (kind == AVMEDIA_TYPE_AUDIO) Settings.AudioLanguage = language;
  if (kind == AVMEDIA_TYPE_SUBTITLE) Settings.SubtitleLanguage = language;
}

void TFFmpegOptions::ResetOptions() {
  // Every setting goes back to its default, and the generic set is rebuilt against the fresh
  // SwsFlags, so earlier generic values are lost.
  Settings = TFFmpegSettings{};
  generic_.reset();
  if (FFLoader().AllLoaded(EncoderLibraries))
    generic_ = std::make_unique<TGenericOptions>(Settings.SwsFlags);
}

void TFFmpegOptions::ReleaseOptions() {
  // Only the generic set and the larger containers are freed; other settings stay, and generic
  // keys are unrecognized until ResetOptions.
  generic_.reset();
  Settings.IntraMatrix.reset();
  Settings.InterMatrix.reset();
  Settings.VideoRcOverride.clear();
  Settings.Metadata.clear();
}

}  // namespace vidora
