/*
 * Fills the decoder's information records from an open demuxer context and builds its multi-line
 * information text. ReadFileStreamInfo, ReadAudioStreamInfo and ReadVideoStreamInfo copy container
 * and stream values into records, rescale stream times to microseconds and leave -1 where a value
 * is absent. FileInfoText assembles its lines in a fixed order: the file lines, the container
 * metadata block, each chapter with its metadata, each program with its streams, then every stream
 * no program listed. The lines are joined with CR LF. Metadata keys are shown through the
 * KeyMappings table, and library calls go through the ff:: bindings.
 */
#include "FFDecodeInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>

#include "FFApi.h"
#include "FFOwners.h"
#include "FFUtils.h"
#include "UnicodeProtocol.h"

namespace vidora {

namespace {

// The AV_TIME_BASE fraction (1/1000000), used as the target of rescaling so that times come out in
// microseconds.
constexpr AVRational Microseconds{1, AV_TIME_BASE};

// Formats printf-style into a std::string. A 512-byte stack buffer is tried first; when vsnprintf
// reports a length n that does not fit, the arguments are formatted again into a heap string of n
// + 1 bytes and the terminator is trimmed. The attribute lets the compiler check the arguments
// against the format.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A negative n (an encoding error) also takes this branch and yields an empty string, because of
  // the max with 0.
  if (n < int(sizeof buffer)) return std::string(buffer, size_t(std::max(n, 0)));
  std::string text(size_t(n) + 1, '\0');
  // The first vsnprintf consumed the va_list, so it must be restarted before it is used again.
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(size_t(n));
  return text;
}

// Stored metadata keys of the containers' own tagging schemes and the generic
// key each is shown as.
struct TKeyMapping {
  const char* stored;
  const char* display;
};
// DisplayMetadataKey scans this table linearly and compares keys case-sensitively, so the first
// match wins. Several stored keys share one display name; for example "INAM", "strn", "TIT2" and
// "TT2" all show as "title".
constexpr TKeyMapping KeyMappings[] = {
    {"LEAD_PERFORMER", "performer"}, {"TPE3", "performer"}, {"TP3", "performer"},
    {"PART_NUMBER", "track"}, {"TRACKNUMBER", "track"}, {"WM/TrackNumber", "track"},
    {"WM/Track", "track"}, {"IPRT", "track"}, {"TRCK", "track"}, {"TRK", "track"},
    {"ALBUMARTIST", "album_artist"}, {"WM/AlbumArtist", "album_artist"},
    {"TPE2", "album_artist"}, {"TP2", "album_artist"},
    {"DISCNUMBER", "disc"}, {"WM/PartOfSet", "disc"}, {"TPOS", "disc"},
    {"Author", "artist"}, {"IART", "artist"}, {"TPE1", "artist"}, {"TP1", "artist"},
    {"X-CreationTime", "date"}, {"CreationTime", "date"}, {"ICRD", "date"},
    {"TDRL", "date"}, {"TDRC", "date"},
    {"SourceFilename", "filename"}, {"WM/OriginalFilename", "filename"},
    {"X-Language", "language"}, {"WM/Language", "language"}, {"ILNG", "language"},
    {"TLAN", "language"},
    {"X-Disposition", "disposition"}, {"X-Replaces", "replaces"}, {"X-Depends", "depends"},
    {"X-Uses", "uses"}, {"X-UsesFont", "usesfont"},
    {"WM/AlbumTitle", "album"}, {"IPRD", "album"}, {"TALB", "album"}, {"TAL", "album"},
    {"Description", "comment"}, {"ICMT", "comment"},
    {"WM/Composer", "composer"}, {"TCOM", "composer"},
    {"WM/EncodedBy", "encoded_by"}, {"ITCH", "encoded_by"}, {"TENC", "encoded_by"},
    {"TEN", "encoded_by"},
    {"WM/EncodingSettings", "encoder"}, {"WM/Tool", "encoder"}, {"ISFT", "encoder"},
    {"TSSE", "encoder"},
    {"WM/Genre", "genre"}, {"IGNR", "genre"}, {"TCON", "genre"}, {"TCO", "genre"},
    {"WM/Publisher", "publisher"}, {"TPUB", "publisher"},
    {"WM/MediaStationCallSign", "service_provider"},
    {"WM/MediaStationName", "service_name"},
    {"ICOP", "copyright"}, {"TCOP", "copyright"},
    {"INAM", "title"}, {"strn", "title"}, {"TIT2", "title"}, {"TT2", "title"},
    {"TDEN", "creation_time"}, {"TSOA", "album-sort"}, {"TSOP", "artist-sort"},
    {"TSOT", "title-sort"},
};

// With flags 0 (no AV_DICT_MATCH_CASE), av_dict_get compares the whole key ignoring case.
bool HasEntry(const AVDictionary* metadata, const char* key) {
  return ff::av_dict_get(metadata, key, nullptr, 0) != nullptr;
}

// The leading decimal number of a tag ("2009-05-01" -> 2009, "3/12" -> 3), or -1.
int32_t LeadingNumber(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* entry = ff::av_dict_get(metadata, key, nullptr, 0);
  if (!entry || !entry->value) return -1;
  char* end = nullptr;
  // strtol skips leading whitespace and stops at the first non-digit. If no digits were read, end
  // equals the value. A negative or out-of-range number also gives -1, so " -5" and "abc" both
  // yield -1.
  const long value = std::strtol(entry->value, &end, 10);
  return end == entry->value || value < 0 || value > INT32_MAX ? -1 : int32_t(value);
}

// Seconds since 1970 of the "creation_time" tag, or -1.
int64_t CreationTime(const AVDictionary* metadata) {
  const AVDictionaryEntry* entry = ff::av_dict_get(metadata, "creation_time", nullptr, 0);
  int64_t microseconds = 0;
  // With 0 as its duration flag, av_parse_time reads the value as a date and gives microseconds
  // since 1970. Integer division then truncates this to whole seconds.
  if (!entry || !entry->value || ff::av_parse_time(&microseconds, entry->value, 0) < 0) return -1;
  return microseconds / AV_TIME_BASE;
}

// av_rescale_q rounds to nearest; for example 90000 ticks at a 1/90000 time base give 1000000
// microseconds.
int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
  return ff::av_rescale_q(value, timeBase, Microseconds);
}

// The stream times of a record: raw values and microseconds, each only when
// the stream has it.
template <typename TRecord>
void ReadStreamTimes(const AVStream* stream, TRecord& info) {
  // Every time and rate below is taken per stream. Absent times leave the record's fields
  // untouched, which is -1 in a freshly constructed record, because this template does not reset
  // the record.
  info.Language = MetadataValue(stream->metadata, "language", "");
  info.CodecName = CodecText(stream->codecpar, false);
  if (stream->start_time != AV_NOPTS_VALUE) {
    info.RawStartTime = stream->start_time;
    info.StartTime = ToMicroseconds(stream->start_time, stream->time_base);
  }
  if (stream->duration != AV_NOPTS_VALUE) {
    info.RawDuration = stream->duration;
    info.Duration = ToMicroseconds(stream->duration, stream->time_base);
  }
  // The 64-bit bit_rate is narrowed to 32 bits and is copied whether or not the stream reports
  // one.
  info.BitRate = int32_t(stream->codecpar->bit_rate);
}

// The library's one-line description of a stream's codec ("Video: mpeg4 ...").
std::string CodecDescription(const AVCodecParameters* parameters) {
  // avcodec_string describes a codec context rather than parameters, so a temporary context is
  // filled from them for the length of this call. If allocation or the copy fails, the description
  // is empty.
  TCodecContextPtr context(ff::avcodec_alloc_context3(nullptr));
  if (!context || ff::avcodec_parameters_to_context(context.get(), parameters) < 0) return "";
  char buffer[256] = "";
  // The final 0 asks for the decoder's description; text longer than the buffer is cut off.
  ff::avcodec_string(buffer, sizeof buffer, context.get(), 0);
  return buffer;
}

// A zero numerator or denominator marks an unknown rate, which callers skip rather than divide by.
bool NonZero(AVRational q) { return q.num != 0 && q.den != 0; }

// Appends pieces in the order fps, tbr, tbn, tbc. tbn and tbc are reciprocals of time bases, so a
// 1/90000 stream time base gives ", 90k tbn".
std::string VideoRatesText(const AVStream* stream) {
  std::string text;
  if (NonZero(stream->avg_frame_rate)) text += RateText(av_q2d(stream->avg_frame_rate), "fps");
  if (NonZero(stream->r_frame_rate)) text += RateText(av_q2d(stream->r_frame_rate), "tbr");
  if (NonZero(stream->time_base)) text += RateText(1 / av_q2d(stream->time_base), "tbn");
  const AVRational codecTimeBase = ff::av_stream_get_codec_timebase(stream);
  if (NonZero(codecTimeBase)) text += RateText(1 / av_q2d(codecTimeBase), "tbc");
  return text;
}

std::string TimeStampText(int64_t seconds) {
  // UnixToLocalDateTime applies the standard time-zone bias; the calendar
  // fields are then read without any further zone correction.
  const double dateTime = UnixToLocalDateTime(seconds);
  // dateTime counts days; subtracting UnixEpochDays and multiplying by 86400 gives local-shifted
  // seconds since 1970, rounded to whole seconds.
  const auto local = time_t(std::llround((dateTime - UnixEpochDays) * 86400.0));
  std::tm parts{};
  gmtime_r(&local, &parts);
  char buffer[32] = "";
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
  return buffer;
}

void AppendLines(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

// Builds "provider@name"; either half becomes "N/A" when neither of its keys is present, e.g. only
// "name" = "News" gives "N/A@News".
std::string ProgramName(const AVDictionary* metadata) {
  // Today's demuxers store the service names under "service_provider" and
  // "service_name"; the older keys are looked up first.
  std::string provider = MetadataValue(metadata, "provider_name", "");
  if (provider.empty()) provider = MetadataValue(metadata, "service_provider", "N/A");
  std::string name = MetadataValue(metadata, "name", "");
  if (name.empty()) name = MetadataValue(metadata, "service_name", "N/A");
  return provider + "@" + name;
}

std::vector<std::string> FileLines(const AVFormatContext* context, int64_t fileSize,
                                   const TFileStreamInfo& info) {
  std::vector<std::string> lines;
  lines.push_back("File Name: " + FromLibraryName(context->url ? context->url : ""));
  // An adopted context is always an input; a missing format only empties the lines.
  const AVInputFormat* format = context->iformat;
  lines.push_back(std::string("Format Name: ") + (format ? format->name : ""));
  if (format && format->long_name && *format->long_name)
    lines.push_back(std::string("Format Long Name: ") + format->long_name);
  lines.push_back("File Size: " + SizeText(fileSize));
  // An absent (AV_NOPTS_VALUE) or negative duration is shown as "N/A".
  const bool hasDuration = context->duration != AV_NOPTS_VALUE && context->duration >= 0;
  lines.push_back("Duration: " + (hasDuration ? DurationText(context->duration) : "N/A"));
  // AV_NOPTS_VALUE is negative, so an unknown start time is omitted; a start of exactly 0 is
  // printed.
  if (context->start_time >= 0) lines.push_back("StartTime: " + SecondsText(context->start_time));
  // Kilobits are truncated, so 1499999 bits per second shows as "1499 kb/s"; 0 or a negative rate
  // shows "N/A".
  lines.push_back(context->bit_rate < 1
                      ? std::string("Bit Rate: N/A")
                      : Format("Bit Rate: %lld kb/s", (long long)(context->bit_rate / 1000)));
  // A TimeStamp of 0 or -1 omits the line, so a creation time exactly at 1970 is never shown.
  if (info.TimeStamp > 0) lines.push_back("Time Stamp: " + TimeStampText(info.TimeStamp));
  return lines;
}

}  // namespace

void ReadFileStreamInfo(const AVFormatContext* context, TFileStreamInfo& info) {
  // Resetting the record first makes every value not found below end up -1 or empty.
  info = TFileStreamInfo{};
  // The context's start time and duration are already in AV_TIME_BASE units, which are
  // microseconds, so no rescaling is needed.
  info.StartTime = context->start_time == AV_NOPTS_VALUE ? -1 : context->start_time;
  info.Duration = context->duration == AV_NOPTS_VALUE ? -1 : context->duration;
  info.BitRate = int32_t(context->bit_rate);
  const AVDictionary* metadata = context->metadata;
  info.TimeStamp = CreationTime(metadata);
  info.Year = LeadingNumber(metadata, "year");
  // Falls back to the "date" tag only when "year" is missing or has no leading number.
  if (info.Year < 0) info.Year = LeadingNumber(metadata, "date");
  info.Track = LeadingNumber(metadata, "track");
  info.Title = MetadataValue(metadata, "title", "");
  // Today's demuxers store the author as "artist".
  info.Author = MetadataValue(metadata, "author", MetadataValue(metadata, "artist", ""));
  info.Copyright = MetadataValue(metadata, "copyright", "");
  info.Comment = MetadataValue(metadata, "comment", "");
  info.Album = MetadataValue(metadata, "album", "");
  info.Genre = MetadataValue(metadata, "genre", "");
}

void ReadAudioStreamInfo(const AVStream* stream, TAudioStreamInfo& info) {
  ReadStreamTimes(stream, info);
  const AVCodecParameters* parameters = stream->codecpar;
  // The channel count is read from the parameters' channel layout.
  info.Channels = parameters->ch_layout.nb_channels;
  info.SampleRate = parameters->sample_rate;
  info.SampleFormat = parameters->format;
}

void ReadVideoStreamInfo(const AVStream* stream, TVideoStreamInfo& info) {
  ReadStreamTimes(stream, info);
  const AVCodecParameters* parameters = stream->codecpar;
  info.Height = parameters->height;
  info.Width = parameters->width;
  const AVRational sar = parameters->sample_aspect_ratio;
  // Sample aspect ratio × width / height; for example SAR 16:15 at 720×576 gives 1.0667 × 720 /
  // 576 = 1.333. A zero numerator or height gives 0 instead of dividing.
  info.DisplayAspectRatio = sar.num == 0 || parameters->height == 0
                                ? 0.0f
                                : float(av_q2d(sar) * parameters->width / parameters->height);
  info.PixelFormat = parameters->format;
  // If both rates are 0/0, the zero rate is copied as it stands.
  const AVRational rate =
      NonZero(stream->avg_frame_rate) ? stream->avg_frame_rate : stream->r_frame_rate;
  info.FrameRate = {rate.num, rate.den};
}

std::string DisplayMetadataKey(const std::string& storedKey) {
  for (const TKeyMapping& mapping : KeyMappings)
    if (storedKey == mapping.stored) return mapping.display;
  return storedKey;
}

std::vector<std::string> MetadataBlockLines(const AVDictionary* metadata,
                                            const std::string& indent) {
  std::vector<std::string> lines;
  // A null dictionary counts as empty.
  const int count = metadata ? ff::av_dict_count(metadata) : 0;
  // A dictionary holding only "language" prints nothing, since StreamLine already shows the
  // language in parentheses.
  if (count == 0 || (count == 1 && HasEntry(metadata, "language"))) return lines;
  lines.push_back(indent + "Metadata:");
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // continues the walk in dictionary order.
  while ((entry = ff::av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    if (std::string_view(entry->key) == "language") continue;
    // Display keys are left-aligned and padded to 16 columns after a two-space indent.
    lines.push_back(Format("%s  %-16s: %s", indent.c_str(), DisplayMetadataKey(entry->key).c_str(),
                           entry->value));
  }
  return lines;
}

std::string RateText(double value, const char* unit) {
  // Rounding to hundredths picks the precision: 23.976 gives 2398, which has a remainder, so ",
  // 23.98"; 1000 gives 100000, a whole multiple of 100000, so ", 1k".
  const long long hundredths = std::llround(value * 100);
  if (hundredths % 100) return Format(", %3.2f %s", value, unit);
  if (hundredths % (100 * 1000)) return Format(", %1.0f %s", value, unit);
  return Format(", %1.0fk %s", value / 1000, unit);
}

std::string SecondsText(int64_t microseconds) {
  // C++ division truncates toward zero, so "whole" carries the sign except for values within one
  // second of zero. The sign is added for that case; e.g. -1500000 gives whole -1 and fraction
  // 500000, printed as "-1.500000".
  const long long whole = microseconds / AV_TIME_BASE;
  const long long fraction = std::llabs(microseconds % AV_TIME_BASE);
  const char* sign = microseconds < 0 && whole == 0 ? "-" : "";
  return Format("%s%lld.%.6lld", sign, whole, fraction);
}

std::string StreamLine(const AVFormatContext* context, int index) {
  const AVStream* stream = context->streams[index];
  const AVCodecParameters* parameters = stream->codecpar;
  std::string line = Format("Stream #%d", index);
  // Formats with AVFMT_SHOW_IDS also show the container's stream id in hex.
  if (context->iformat && (context->iformat->flags & AVFMT_SHOW_IDS)) line += Format("[0x%x]", unsigned(stream->id));
  if (const AVDictionaryEntry* language =
          ff::av_dict_get(stream->metadata, "language", nullptr, 0)) {
    line += Format("(%s)", language->value);
  }
  // The time base is reduced for display, e.g. 2/180000 shows as 1/90000. av_gcd is 0 only when
  // both terms are 0, and the guard keeps that from dividing by zero.
  int64_t divisor = ff::av_gcd(stream->time_base.num, stream->time_base.den);
  if (divisor == 0) divisor = 1;
  line += Format(", %lld/%lld", (long long)(stream->time_base.num / divisor),
                 (long long)(stream->time_base.den / divisor));
  line += ": " + CodecDescription(parameters);
  const AVRational sar = stream->sample_aspect_ratio;
  // PAR and DAR are added only when the stream's SAR is set and differs from the codec's. DAR is
  // width × sar.num : height × sar.den, reduced with both terms capped at 1024 × 1024. For
  // example, 720×576 at 16:15 gives 11520:8640, which reduces to 4:3.
  if (sar.num != 0 && av_cmp_q(sar, parameters->sample_aspect_ratio) != 0) {
    AVRational dar{0, 1};
    ff::av_reduce(&dar.num, &dar.den, int64_t(parameters->width) * sar.num,
                  int64_t(parameters->height) * sar.den, 1024 * 1024);
    line = Format("%s, PAR %d:%d DAR %d:%d", line.c_str(), sar.num, sar.den, dar.num, dar.den);
  }
  // Frame and time-base rates are listed only for video streams.
  if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) line += VideoRatesText(stream);
  if (stream->start_time != AV_NOPTS_VALUE)
    line += ", StartTime: " + SecondsText(ToMicroseconds(stream->start_time, stream->time_base));
  line += ", Duration: " + (stream->duration != AV_NOPTS_VALUE
                                ? DurationText(ToMicroseconds(stream->duration, stream->time_base))
                                : std::string("N/A"));
  return line;
}

std::string FileInfoText(const AVFormatContext* context, int64_t fileSize,
                         const TFileStreamInfo& info) {
  std::vector<std::string> lines = FileLines(context, fileSize, info);
  AppendLines(lines, MetadataBlockLines(context->metadata, ""));
  // Chapter bounds are converted from the chapter's time base to seconds with two decimals.
  for (unsigned i = 0; i < context->nb_chapters; ++i) {
    const AVChapter* chapter = context->chapters[i];
    lines.push_back(Format("Chapter #%u: start %.2f, end %.2f", i,
                           double(chapter->start) * av_q2d(chapter->time_base),
                           double(chapter->end) * av_q2d(chapter->time_base)));
    AppendLines(lines, MetadataBlockLines(chapter->metadata, "  "));
  }
  // Program listings do not consult "printed", so a stream shared by programs appears under each
  // of them; the flags only keep the final loop from listing such streams again.
  std::vector<bool> printed(context->nb_streams, false);
  auto addStream = [&](unsigned index) {
    printed[index] = true;
    lines.push_back(StreamLine(context, int(index)));
    AppendLines(lines, MetadataBlockLines(context->streams[index]->metadata, "  "));
  };
  for (unsigned p = 0; p < context->nb_programs; ++p) {
    const AVProgram* program = context->programs[p];
    lines.push_back(Format("Program %d %s", program->id, ProgramName(program->metadata).c_str()));
    AppendLines(lines, MetadataBlockLines(program->metadata, "  "));
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k)
      if (program->stream_index[k] < context->nb_streams) addStream(program->stream_index[k]);
  }
  // Streams in no program follow in index order.
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (!printed[i]) addStream(i);

  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    // CR LF goes between lines only, so the text has no trailing line break.
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

}  // namespace vidora
