/*
 * Turns a task's input and output options into calls on a TCustomFFmpeg job. TOutputPass::Prepare
 * must run before ApplyFrameDefaults and AddExtraStreams, because those read defaults_ and
 * collected_, which only CollectDefaults fills. Stream-related option lines (codecs, presets,
 * frame size, filters) are kept out of the main option text and applied separately. They are
 * applied either as defaults or paired with each "newaudio", "newvideo" or "newsubtitle" line. The
 * timestamp helpers convert between day-count dates, where day 25569 is the Unix epoch, and Unix
 * seconds.
 */
#include "EncoderOptions.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vidora {

namespace {

// Keys that only make sense for an output; the input pass skips them.
const std::vector<std::string> InputSkipKeys = {"newvideo", "newaudio", "newsubtitle", "apre",
                                                "vpre",     "spre",     "vfilters",    "vf"};
// Keys whose lines are collected for the defaults and the extra streams.
const std::vector<std::string> StreamKeys = {"acodec", "vcodec", "scodec", "apre", "vpre",
                                             "spre",   "s",      "vfilters", "vf"};
// Prepare keeps these keys out of the main option text; AddExtraStreams applies them later, in
// text order.
const std::vector<std::string> NewStreamKeys = {"newaudio", "newvideo", "newsubtitle"};

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

const char* TargetName(int32_t target) {
  switch (target) {
    case dtVcd: return "vcd";
    case dtSvcd: return "svcd";
    case dtDvd: return "dvd";
    default: return "";  // refused by the transcoder as an unknown target
  }
}

const char* NormName(int32_t norm) {
  switch (norm) {
    case tnPal: return "pal";
    case tnNtsc: return "ntsc";
    // Any other norm value is passed as "auto".
    default: return "auto";
  }
}

// Sets a numeric library option when the value is above 0.
void SetPositive(TCustomFFmpeg& job, const char* key, int32_t value) {
  // Zero or negative means the option is not set at all.
  if (value > 0) job.SetNumericOption(key, value);
}

}  // namespace

void ApplyInputOptions(TCustomFFmpeg& job, const TInputOptions& options) {
  // Output-only keys in the option text are skipped on the input side.
  job.SetOptionText(options.OptionText, InputSkipKeys);
  job.SetFileFormat(options.FileFormat);
  job.SetStartTime(options.StartTime);
  job.SetProgramId(options.ProgramId);
}

// ---- Output pass ----

TOutputPass::TOutputPass(TCustomFFmpeg& job, const TOutputOptions& options)
    : job_(job), options_(options) {}

void TOutputPass::CollectDefaults() {
  // Record fields are entered before the option lines, so the later try_emplace keeps the record's
  // value.
  const std::pair<const char*, const std::string*> recordDefaults[] = {
      {"acodec", &options_.AudioCodec},  {"vcodec", &options_.VideoCodec},
      {"scodec", &options_.SubtitleCodec}, {"apre", &options_.AudioPreset},
      {"vpre", &options_.VideoPreset},   {"spre", &options_.SubtitlePreset},
      {"s", &options_.FrameSize},        {"vf", &options_.VideoFilters}};
  for (const auto& [key, value] : recordDefaults)
    if (!value->empty()) defaults_[key] = *value;
  for (const TOptionLine& line : SplitOptionText(options_.OptionText)) {
    if (!Contains(StreamKeys, line.Key) || line.Value.empty()) continue;
    // "vfilters" is folded into "vf", so both spellings share one default and one collected entry.
    std::string key = line.Key == "vfilters" ? "vf" : line.Key;
    // Every non-empty stream line is collected in text order, including lines whose default the
    // record overrides, so that the new-stream lines can pair with them.
    collected_.push_back({key, line.Value});
    defaults_.try_emplace(key, line.Value);  // the record's own value wins
  }
}

void TOutputPass::ApplyTarget() {
  if (options_.Target == dtNone) return;
  // Any fallback norm other than tnPal gives "ntsc".
  job_.ApplyTarget(TargetName(options_.Target), NormName(options_.TargetNorm),
                   options_.FallbackNorm == tnPal ? "pal" : "ntsc");
}

void TOutputPass::Prepare() {
  CollectDefaults();
  ApplyTarget();
  // A key with no default yields an empty string, which is passed on unchanged.
  auto defaultOf = [this](const char* key) {
    auto found = defaults_.find(key);
    return found == defaults_.end() ? std::string() : found->second;
  };
  job_.SetCodecName('a', defaultOf("acodec"));
  job_.SetCodecName('v', defaultOf("vcodec"));
  job_.SetCodecName('s', defaultOf("scodec"));
  job_.LoadPreset("a", defaultOf("apre"));
  job_.LoadPreset("v", defaultOf("vpre"));
  job_.LoadPreset("s", defaultOf("spre"));
  // The stream keys were already applied above from defaults_, and new-stream keys are handled by
  // AddExtraStreams, so both are skipped here.
  std::vector<std::string> skip = StreamKeys;
  skip.insert(skip.end(), NewStreamKeys.begin(), NewStreamKeys.end());
  job_.SetOptionText(options_.OptionText, skip);
}

void TOutputPass::ApplyFields() {
  const TOutputOptions& o = options_;
  // With a target set, the audio and video bit rates ("ab", "vb") are not set from the record.
  const bool noTarget = o.Target == dtNone;
  job_.SetFileFormat(o.FileFormat);
  SetPositive(job_, "packetsize", o.PacketSize);
  SetPositive(job_, "muxrate", o.MuxRate);
  job_.SetMuxDelay(o.MuxDelay);
  job_.SetMuxPreload(o.MuxPreload);

  if (o.AudioOff) job_.SetStreamDisabled(AVMEDIA_TYPE_AUDIO, true);
  job_.SetVolume(o.Volume);
  job_.SetChannels(o.Channels);
  job_.SetSampleRate(o.SampleRate);
  if (noTarget) SetPositive(job_, "ab", o.AudioBitRate);
  SetPositive(job_, "abt", o.AudioBitRateTolerance);
  job_.SetLanguage(AVMEDIA_TYPE_AUDIO, o.AudioLanguage);
  job_.SetAudioSyncMethod(o.AudioSync);
  job_.SetCodecTag('a', o.AudioTag);

  if (o.VideoOff) job_.SetStreamDisabled(AVMEDIA_TYPE_VIDEO, true);
  job_.SetFrameRateText(o.FrameRate);
  job_.SetAspectText(o.Aspect);
  // The crop margins are passed in the order top, bottom, left, right.
  job_.SetPictureFit(o.FitFrame, {o.FitCrop.Top, o.FitCrop.Bottom, o.FitCrop.Left, o.FitCrop.Right});
  SetPositive(job_, "g", o.GopSize);
  if (noTarget) SetPositive(job_, "vb", o.VideoBitRate);
  SetPositive(job_, "maxrate", o.MaxRate);
  SetPositive(job_, "minrate", o.MinRate);
  SetPositive(job_, "bt", o.BitRateTolerance);
  SetPositive(job_, "bufsize", o.BufferSize);
  job_.SetVideoSyncMethod(o.VideoSync);
  job_.SetCodecTag('v', o.VideoTag);
  job_.SetLanguage(AVMEDIA_TYPE_VIDEO, o.VideoLanguage);

  if (o.SubtitlesOff) job_.SetStreamDisabled(AVMEDIA_TYPE_SUBTITLE, true);
  job_.SetLanguage(AVMEDIA_TYPE_SUBTITLE, o.SubtitleLanguage);
  job_.SetInputSync(o.InputSync);
  if (o.CopyTimestamps) job_.SetCopyTimestamps(true);

  job_.SetStartTime(o.StartTime);
  job_.SetRecordingTime(o.RecordingTime);
  ApplyMetadata();
}

void TOutputPass::ApplyMetadata() {
  const TStreamInfo& info = options_.Metadata;
  if (info.Timestamp >= 0) {
    // A negative Timestamp sets no recording time; 0 means the current local time.
    double date = info.Timestamp == 0.0 ? LocalNowAsDate() : info.Timestamp;
    job_.SetRecordingTimestamp(TimestampToUnixSeconds(date, LocalStandardOffset()));
  }
  if (info.Year > 0) job_.SetMetadata("year", std::to_string(info.Year));
  if (info.Track > 0) job_.SetMetadata("track", std::to_string(info.Track));
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &info.Title},     {"author", &info.Author}, {"copyright", &info.Copyright},
      {"comment", &info.Comment}, {"album", &info.Album},   {"genre", &info.Genre}};
  for (const auto& [key, value] : texts)
    if (!value->empty()) job_.SetMetadata(key, *value);
}

void TOutputPass::ApplyFrameDefaults() {
  auto size = defaults_.find("s");
  if (size != defaults_.end()) job_.SetFrameSizeText(size->second);
  auto graph = defaults_.find("vf");
  if (graph != defaults_.end()) job_.SetVideoFilters(graph->second);
}

void TOutputPass::ApplyCompanion(const std::string& key) {
  // Each collected line is used once, in text order. The first "newaudio" takes the first "acodec"
  // line and the second takes the next one. When all are used, the default from defaults_ applies.
  for (TCollectedLine& line : collected_)
    if (!line.Used && line.Key == key) {
      line.Used = true;
      job_.SetOption(key, line.Value);
      return;
    }
  auto fallback = defaults_.find(key);
  // With neither a collected line nor a default, the option is left unset.
  if (fallback != defaults_.end()) job_.SetOption(key, fallback->second);
}

void TOutputPass::AddExtraStreams() {
  // Lines are handled in text order, so extra streams are added in the order their lines appear.
  for (const TOptionLine& line : SplitOptionText(options_.OptionText)) {
    std::vector<std::string> companions;
    if (line.Key == "newaudio")
      companions = {"acodec", "apre"};
    else if (line.Key == "newvideo")
      companions = {"vcodec", "vpre", "s", "vf"};
    else if (line.Key == "newsubtitle")
      companions = {"scodec", "spre"};
    else
      continue;
    for (const std::string& key : companions) ApplyCompanion(key);
    // The companion options are set before the new-stream option itself.
    job_.SetOption(line.Key, line.Value);
  }
}

// ---- Timestamps ----

int64_t TimestampToUnixSeconds(double date, int64_t standardOffset) {
  // Example: date 25569.5 with a standard offset of 3600 gives 43200 - 3600 = 39600 seconds.
  return std::llround((date - 25569.0) * 86400.0 - double(standardOffset));
}

double LocalNowAsDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff includes daylight saving, so the result is the local wall-clock time as a day count.
  return 25569.0 + double(int64_t(now) + local.tm_gmtoff) / 86400.0;
}

int64_t LocalStandardOffset() {
  // tzset reloads `timezone` from the current TZ setting; this offset leaves out daylight saving.
  tzset();
  return -int64_t(timezone);  // `timezone` counts seconds west of UTC
}

}  // namespace vidora
