/*
 * Maps each option key the transcoder knows to a handler that parses the value text and stores it
 * in the option object's settings, calls one of its setters, or reaches the host behind it. The
 * template handlers bind one settings field through a pointer to member, so one parser serves many
 * keys, and each instantiation is a separate function the table can hold. The table is built once
 * on first use and is read only through FindOptionHandler and OptionTableKeys. Bad values end in a
 * thrown FFmpegException or EConvertError, and handlers that create streams or hooks throw when
 * the option object has no host.
 */
#include "FFmpegOptionTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>
#include <stdexcept>
#include <unistd.h>
#include <unordered_map>

#include "FFApi.h"
#include "FFLog.h"
#include "FFmpegOptions.h"

namespace vidora {

namespace {

using TOpts = TFFmpegOptions;
using TText = const std::string&;

// Stream-id entries beyond this index could never name an output stream
// (the library caps a file at far fewer streams); refusing them keeps a
// typing slip from allocating gigabytes.
constexpr int MaxStreamIdIndex = 65535;

void Log(const TOpts& options, TLogLevel level, const std::string& message) {
  DefaultLogger().Log(&options, level, message);
}

// Grows a list by one entry; an allocation failure is an option error.
template <typename T>
void Append(std::vector<T>& list, const T& entry) {
  // Only push_back can throw here; anything else it might raise passes through unchanged.
  try {
    list.push_back(entry);
  } catch (const std::bad_alloc&) {
    throw FFmpegException("Could not alloc buffer.");
  }
}

// Library lookups by name stop at the first NUL, so a text holding one would match a shorter,
// different name; the handlers refuse such text before a lookup.
bool HasNul(TText text) { return text.find('\0') != std::string::npos; }

// ---- value kinds on plain settings ----

template <bool TFFmpegSettings::*Field>
void SwitchOption(TOpts& o, TText, TText value) {
  // The key is ignored; only the value is parsed into the bound field.
  o.Settings.*Field = ParseSwitch(value);
}

template <int TFFmpegSettings::*Field>
void IntegerOption(TOpts& o, TText, TText value) {
  o.Settings.*Field = ParseInteger(value);
}

template <int64_t TFFmpegSettings::*Field>
void Int64Option(TOpts& o, TText, TText value) {
  o.Settings.*Field = ParseInt64(value);
}

template <float TFFmpegSettings::*Field>
void RealOption(TOpts& o, TText, TText value) {
  o.Settings.*Field = float(ParseReal(value));
}

template <std::string TFFmpegSettings::*Field>
void TextOption(TOpts& o, TText, TText value) {
  o.Settings.*Field = value;
}

// Unlike the other field handlers, this one also hands the key to ParseDuration.
template <int64_t TFFmpegSettings::*Field>
void DurationOption(TOpts& o, TText key, TText value) {
  o.Settings.*Field = ParseDuration(key, value);
}

// ---- general ----

void DoNothing(TOpts& o, TText key, TText) { Log(o, llInfo, "Do nothing: option - " + key); }

// The two standard conversion errors get the same message and are rethrown as one type, so a
// caller only needs to catch EConvertError.
void LogLevelOption(TOpts&, TText, TText value) {
  try {
    DefaultLogger().SetLogLevelText(value);
  } catch (const std::invalid_argument&) {
    throw EConvertError("'" + value + "' is not a valid integer value");
  } catch (const std::out_of_range&) {
    throw EConvertError("'" + value + "' is not a valid integer value");
  }
}

void FormatOption(TOpts& o, TText, TText value) { o.SetFileFormat(value); }

// ThreadCountGiven lets a later step tell an explicit count, even 0, from the default. The warning
// depends on Verbose at this moment, so a "-v" given after "-threads" has no effect on it.
void ThreadsOption(TOpts& o, TText, TText value) {
  o.Settings.ThreadCount = ParseInteger(value);
  o.Settings.ThreadCountGiven = true;
  if (o.Settings.Verbose >= 0)
    Log(o, llVerbose,
        "Warning: if the ffmpeg libraries were not compiled with thread support, it would be "
        "using thread emulation.");
}

// The value is never parsed; only the warning is logged.
void TimeLimitOption(TOpts& o, TText, TText) {
  Log(o, llWarning, "Warning: -timelimit not implemented on Windows");
}

void TargetOption(TOpts& o, TText, TText value) { o.SetTarget(value); }

// The host, when there is one, learns the new limit at once; without a host only the setting
// changes.
void RecordingTimeOption(TOpts& o, TText key, TText value) {
  o.Settings.RecordingTime = ParseDuration(key, value);
  if (o.Host()) o.Host()->RecordingTimeChanged(o.Settings.RecordingTime);
}

// The scale belongs to the input file about to be opened: the host's current input count, clamped
// at 0, or file 0 without a host. Example: with 2 inputs open and stream 3, an empty list grows to
// 3 files, file 2 grows to 4 streams filled with 0, and entry [2][3] takes the scale.
void TsScaleOption(TOpts& o, TText, TText value) {
  TTsScale scale = ParseTsScale(value);
  size_t file = o.Host() ? size_t(std::max(o.Host()->InputFileCount(), 0)) : 0;
  auto& files = o.Settings.InputTsScales;
  try {
    if (files.size() <= file) files.resize(file + 1);
    if (files[file].size() <= size_t(scale.Stream)) files[file].resize(size_t(scale.Stream) + 1, 0);
  } catch (const std::bad_alloc&) {
    throw FFmpegException("Could not alloc buffer.");
  }
  files[file][size_t(scale.Stream)] = scale.Scale;
}

// The parsed date is divided by 1,000,000 and rounded half away from zero, so 1,500,000 becomes 2
// and 1,499,999 becomes 1.
void TimestampOption(TOpts& o, TText key, TText value) {
  o.Settings.RecTimestamp = std::llround(double(ParseDate(key, value)) / 1000000.0);
}

// Only the first '=' splits, so "title=a=b" sets "title" to "a=b". An empty value is accepted, but
// a missing '=' or an empty name throws.
void MetadataOption(TOpts& o, TText, TText value) {
  size_t eq = value.find('=');
  if (eq == std::string::npos) throw FFmpegException("Missing =");
  std::string name = value.substr(0, eq);
  if (name.empty()) throw FFmpegException("wrong parameter of metadata");
  o.SetMetadata(name, value.substr(eq + 1));
}

void MapOption(TOpts& o, TText, TText value) { Append(o.Settings.StreamMaps, ParseStreamMap(value)); }

// A map that names the global ('g'), stream ('s') or chapter ('c') metadata on either side turns
// off automatic copying of that kind; other type letters leave every copy flag as it was.
void MetadataMapOption(TOpts& o, TText, TText value) {
  TMetadataMap map = ParseMetadataMap(value);
  Append(o.Settings.MetadataMaps, map);
  for (char type : {map.Out.Type, map.In.Type}) {
    if (type == 'g') o.Settings.MetadataGlobalAutoCopy = false;
    if (type == 's') o.Settings.MetadataStreamsAutoCopy = false;
    if (type == 'c') o.Settings.MetadataChaptersAutoCopy = false;
  }
}

void ChapterMapOption(TOpts& o, TText, TText value) {
  Append(o.Settings.ChapterMaps, ParseChapterMap(value));
}

// An empty value or one that starts with '=' is ignored without error. Only the part before the
// first later '=' is checked and appended, so "foo=bar" adds "foo" when the library knows it. The
// key's first letter picks the chain, and any key not starting with 'v' or 'a' goes to the
// subtitle chain.
void BitstreamFilterOption(TOpts& o, TText key, TText value) {
  if (value.empty() || value[0] == '=') return;
  size_t eq = value.find('=', 1);
  std::string name = eq == std::string::npos ? value : value.substr(0, eq);
  if (HasNul(name) || !ff::av_bsf_get_by_name(name.c_str()))
    throw FFmpegException("Unknown bitstream filter " + TrimText(value));
  auto& chain = key[0] == 'v'   ? o.Settings.VideoBitstreamFilters
                : key[0] == 'a' ? o.Settings.AudioBitstreamFilters
                                : o.Settings.SubtitleBitstreamFilters;
  Append(chain, name);
}

// The key's first letter, one of "a", "v", "s" or "f", tells LoadPreset which kind of preset to
// load.
void PresetOption(TOpts& o, TText key, TText value) { o.LoadPreset(key.substr(0, 1), value); }

// ---- video ----

// "b"/"vb" check the video bit rate, "ab" the audio one: a value below 1000
// was almost certainly meant in kbit/s.
void BitRateOption(TOpts& o, TText key, TText value) {
  // The value goes through the generic store, which resolves "b" and "vb" on the video codec
  // option context and "ab" as "a" plus "b" on the audio one. A refused value throws only when
  // RaiseOnOptionError is set; otherwise the check below still runs and reads the value held
  // before.
  if (!o.SetGenericOption(key, value) && o.Settings.RaiseOnOptionError)
    throw FFmpegException(OptionErrorText());
  TGenericOptions* generic = o.GenericOptions();
  AVMediaType type = key == "ab" ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO;
  // Example: "-b 64" leaves bit_rate at 64, which is below 1000, so the warning is logged; the
  // value is still kept.
  if (generic && generic->CodecOptions(type)->bit_rate < 1000)
    Log(o, llWarning,
        "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

void FrameRateOption(TOpts& o, TText, TText value) {
  if (HasNul(value)) throw FFmpegException("Incorrect frame rate");
  o.SetFrameRateText(value);
}

void FrameSizeOption(TOpts& o, TText, TText value) {
  if (HasNul(value)) throw FFmpegException("Incorrect frame size");
  o.SetFrameSizeText(value);
}

void AspectOption(TOpts& o, TText, TText value) { o.SetAspectText(value); }

// "list" logs the library's header row, then one row per pixel format until the descriptor lookup
// returns null, and changes no setting. FramePixFmtAsked records that a format was requested on
// purpose.
void PixelFormatOption(TOpts& o, TText, TText value) {
  char line[256];
  if (value == "list") {
    Log(o, llInfo, TrimText(ff::av_get_pix_fmt_string(line, sizeof line, AV_PIX_FMT_NONE)));
    for (int format = 0; ff::av_pix_fmt_desc_get(AVPixelFormat(format)); ++format)
      Log(o, llInfo, TrimText(ff::av_get_pix_fmt_string(line, sizeof line, AVPixelFormat(format))));
    return;
  }
  AVPixelFormat format = HasNul(value) ? AV_PIX_FMT_NONE : ff::av_get_pix_fmt(value.c_str());
  if (format == AV_PIX_FMT_NONE) throw FFmpegException("Unknown pixel format requested: " + value);
  o.Settings.FramePixFmt = format;
  o.Settings.FramePixFmtAsked = true;
}

// The crop and pad keys stay in the table so that they fail with this specific message instead of
// being reported as unrecognized.
void CropOption(TOpts&, TText, TText) {
  throw FFmpegException("Removed, use the crop filter instead");
}

void PadOption(TOpts&, TText, TText) { throw FFmpegException("Removed, use the pad filter instead"); }

// The negated range test also rejects NaN, which a plain "q <= 0 || q > 255" would let through.
void QScaleOption(TOpts& o, TText, TText value) {
  double q = ParseReal(value);
  if (!(q > 0 && q <= 255)) throw FFmpegException("qscale must be > 0.0 and <= 255");
  o.Settings.VideoQScale = float(q);
}

// The key's first letter ('v', 'a' or 's') picks the stream kind; TagOption works the same way.
void CodecOption(TOpts& o, TText key, TText value) { o.SetCodecName(key[0], value); }

void TagOption(TOpts& o, TText key, TText value) { o.SetCodecTag(key[0], value); }

void PassOption(TOpts& o, TText, TText value) {
  int pass = ParseInteger(value);
  if (pass != 1 && pass != 2) throw FFmpegException("pass number can be only 1 or 2");
  o.Settings.DoPass = pass;
}

// The program's base folder: VIDORA_HOME when set, else the executable's.
std::string BaseFolder() {
  if (const char* home = std::getenv("VIDORA_HOME"); home && *home) {
    std::string folder = home;
    return folder.back() == '/' ? folder : folder + "/";
  }
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "./";
  std::string exe(path, size_t(length));
  return exe.substr(0, exe.rfind('/') + 1);
}

// A false switch clears the file name. A true one names the file after the local time of day, so
// 14:05:09 gives "vstats_140509.log" in the base folder. Whichever of "vstats" and "vstats_file"
// comes later decides the name.
void VStatsOption(TOpts& o, TText, TText value) {
  if (!ParseSwitch(value)) {
    o.Settings.VStatsFileName.clear();
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H%M%S", &local);
  o.Settings.VStatsFileName = BaseFolder() + "vstats_" + stamp + ".log";
}

void FrameHookOption(TOpts& o, TText, TText value) {
  if (!o.Host()) throw FFmpegException("Failed to add video hook function: " + value);
  o.Host()->AddFrameHook(value);
}

void VideoFiltersOption(TOpts& o, TText, TText value) { o.SetVideoFilters(value); }

// Any key other than "intra_matrix" selects the inter matrix. emplace replaces an earlier matrix,
// and the zero fill leaves every entry that ParseMatrix does not write at 0.
void MatrixOption(TOpts& o, TText key, TText value) {
  auto& matrix = key == "intra_matrix" ? o.Settings.IntraMatrix : o.Settings.InterMatrix;
  matrix.emplace();
  matrix->fill(0);
  ParseMatrix(value, *matrix);
}

// Streams are added to the host's current output, so at least one output must already exist. Any
// key other than "newvideo" or "newaudio" adds a subtitle stream.
void NewStreamOption(TOpts& o, TText key, TText) {
  if (!o.Host()) throw FFmpegException("At least one output file must be specified");
  AVMediaType kind = key == "newvideo"   ? AVMEDIA_TYPE_VIDEO
                     : key == "newaudio" ? AVMEDIA_TYPE_AUDIO
                                         : AVMEDIA_TYPE_SUBTITLE;
  o.Host()->AddStream(kind);
}

// The cap is checked before resizing, so one wrong index cannot allocate a huge list. Example:
// index 3 on an empty list gives size 4, with entries 0 to 2 set to 0.
void StreamIdOption(TOpts& o, TText key, TText value) {
  TStreamId id = ParseStreamId(key, value);
  if (id.Index > MaxStreamIdIndex) throw FFmpegException("Array too big.");
  auto& ids = o.Settings.StreamIds;
  try {
    if (ids.size() <= size_t(id.Index)) ids.resize(size_t(id.Index) + 1, 0);
  } catch (const std::bad_alloc&) {
    throw FFmpegException("Could not alloc buffer.");
  }
  ids[size_t(id.Index)] = id.Id;
}

// ---- audio ----

void SampleRateOption(TOpts& o, TText, TText value) { o.SetSampleRate(ParseInteger(value)); }

void ChannelsOption(TOpts& o, TText, TText value) { o.SetChannels(ParseInteger(value)); }

// "list" works as for pixel formats: a header row, then each format until the name lookup returns
// null.
void SampleFormatOption(TOpts& o, TText, TText value) {
  char line[256];
  if (value == "list") {
    Log(o, llInfo, TrimText(ff::av_get_sample_fmt_string(line, sizeof line, AV_SAMPLE_FMT_NONE)));
    for (int format = 0; ff::av_get_sample_fmt_name(AVSampleFormat(format)); ++format)
      Log(o, llInfo,
          TrimText(ff::av_get_sample_fmt_string(line, sizeof line, AVSampleFormat(format))));
    return;
  }
  AVSampleFormat format = HasNul(value) ? AV_SAMPLE_FMT_NONE : ff::av_get_sample_fmt(value.c_str());
  if (format == AV_SAMPLE_FMT_NONE) throw FFmpegException("Invalid sample format \"" + value + "\"");
  o.Settings.AudioSampleFmt = format;
}

using S = TFFmpegSettings;

// Built on the first call; a function-local static is initialised once even when several threads
// call at the same time. Keys match exactly and are case-sensitive, so "B" is not "b".
const std::unordered_map<std::string, TOptionHandler>& Table() {
  static const std::unordered_map<std::string, TOptionHandler> table = {
      // Accepted and ignored.
      {"L", DoNothing}, {"h", DoNothing}, {"version", DoNothing}, {"formats", DoNothing},
      {"codecs", DoNothing}, {"bsfs", DoNothing}, {"protocols", DoNothing},
      {"filters", DoNothing}, {"benchmark", DoNothing}, {"i", DoNothing}, {"y", DoNothing},
      // General.
      {"loglevel", LogLevelOption},
      {"v", IntegerOption<&S::Verbose>},
      {"f", FormatOption},
      {"threads", ThreadsOption},
      {"timelimit", TimeLimitOption},
      {"target", TargetOption},
      {"xerror", SwitchOption<&S::ExitOnError>},
      {"dump", SwitchOption<&S::DoPktDump>},
      {"hex", SwitchOption<&S::DoHexDump>},
      {"re", SwitchOption<&S::RateEmu>},
      {"loop_input", SwitchOption<&S::LoopInput>},
      {"loop_output", IntegerOption<&S::LoopOutput>},
      {"fs", Int64Option<&S::LimitFileSize>},
      {"ss", DurationOption<&S::StartTime>},
      {"t", RecordingTimeOption},
      {"itsoffset", DurationOption<&S::InputTsOffset>},
      {"itsscale", TsScaleOption},
      {"timestamp", TimestampOption},
      {"metadata", MetadataOption},
      {"map", MapOption},
      {"map_meta_data", MetadataMapOption},
      {"map_chapters", ChapterMapOption},
      {"programid", IntegerOption<&S::OptProgramId>},
      {"vsync", IntegerOption<&S::VideoSyncMethod>},
      {"async", IntegerOption<&S::AudioSyncMethod>},
      {"adrift_threshold", RealOption<&S::AudioDriftThreshold>},
      {"vglobal", IntegerOption<&S::VideoGlobalHeader>},
      {"copyts", SwitchOption<&S::CopyTs>},
      {"copytb", SwitchOption<&S::CopyTb>},
      {"shortest", SwitchOption<&S::OptShortest>},
      {"dts_delta_threshold", RealOption<&S::DtsDeltaThreshold>},
      {"copyinkf", IntegerOption<&S::CopyInitialNonKeyframes>},
      {"isync", SwitchOption<&S::InputSync>},
      {"muxdelay", RealOption<&S::MuxMaxDelay>},
      {"muxpreload", RealOption<&S::MuxPreload>},
      {"absf", BitstreamFilterOption}, {"vbsf", BitstreamFilterOption},
      {"sbsf", BitstreamFilterOption},
      {"apre", PresetOption}, {"vpre", PresetOption}, {"spre", PresetOption},
      {"fpre", PresetOption},
      // Video.
      {"b", BitRateOption}, {"vb", BitRateOption},
      {"vframes", IntegerOption<&S::MaxVideoFrames>},
      {"r", FrameRateOption},
      {"s", FrameSizeOption},
      {"aspect", AspectOption},
      {"pix_fmt", PixelFormatOption},
      {"croptop", CropOption}, {"cropbottom", CropOption}, {"cropleft", CropOption},
      {"cropright", CropOption},
      {"padtop", PadOption}, {"padbottom", PadOption}, {"padleft", PadOption},
      {"padright", PadOption}, {"padcolor", PadOption},
      {"intra", SwitchOption<&S::IntraOnly>},
      {"vn", SwitchOption<&S::VideoDisable>},
      {"vdt", IntegerOption<&S::VideoDiscard>},
      {"qscale", QScaleOption},
      {"rc_override", TextOption<&S::VideoRcOverride>},
      {"vcodec", CodecOption},
      {"me_threshold", IntegerOption<&S::MeThreshold>},
      {"sameq", SwitchOption<&S::SameQuality>},
      {"pass", PassOption},
      {"passlogfile", TextOption<&S::PassLogFileName>},
      {"deinterlace", SwitchOption<&S::DoDeinterlace>},
      {"psnr", SwitchOption<&S::DoPsnr>},
      {"vstats", VStatsOption},
      {"vstats_file", TextOption<&S::VStatsFileName>},
      {"vhook", FrameHookOption},
      {"vfilters", VideoFiltersOption}, {"vf", VideoFiltersOption},
      {"intra_matrix", MatrixOption}, {"inter_matrix", MatrixOption},
      {"top", IntegerOption<&S::TopFieldFirst>},
      {"dc", IntegerOption<&S::IntraDcPrecision>},
      {"vtag", TagOption},
      {"newvideo", NewStreamOption},
      {"vlang", TextOption<&S::VideoLanguage>},
      {"qphist", SwitchOption<&S::QpHist>},
      {"force_fps", SwitchOption<&S::ForceFps>},
      {"streamid", StreamIdOption},
      {"force_key_frames", TextOption<&S::ForcedKeyFrames>},
      {"vc", IntegerOption<&S::VideoChannel>},
      {"tvstd", TextOption<&S::VideoStandard>},
      // Audio.
      {"ab", BitRateOption},
      {"aframes", IntegerOption<&S::MaxAudioFrames>},
      {"aq", RealOption<&S::AudioQScale>},
      {"ar", SampleRateOption},
      {"ac", ChannelsOption},
      {"an", SwitchOption<&S::AudioDisable>},
      {"acodec", CodecOption},
      {"atag", TagOption},
      {"vol", IntegerOption<&S::AudioVolume>},
      {"newaudio", NewStreamOption},
      {"alang", TextOption<&S::AudioLanguage>},
      {"sample_fmt", SampleFormatOption},
      // Subtitle and data.
      {"dframes", IntegerOption<&S::MaxDataFrames>},
      {"sn", SwitchOption<&S::SubtitleDisable>},
      {"scodec", CodecOption},
      {"newsubtitle", NewStreamOption},
      {"slang", TextOption<&S::SubtitleLanguage>},
      {"stag", TagOption},
  };
  return table;
}

}  // namespace

// Returns nullptr for a key the table does not hold, and so never calls a handler.
TOptionHandler FindOptionHandler(const std::string& key) {
  auto entry = Table().find(key);
  return entry == Table().end() ? nullptr : entry->second;
}

// Keys come in the unordered map's iteration order, which is unspecified; sort them if a stable
// order is needed.
std::vector<std::string> OptionTableKeys() {
  std::vector<std::string> keys;
  for (const auto& entry : Table()) keys.push_back(entry.first);
  return keys;
}

}  // namespace vidora
