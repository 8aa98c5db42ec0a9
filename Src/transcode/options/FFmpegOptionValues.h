// Value syntaxes of the transcoder's options.
//
// Every parser here either returns the value or throws FFmpegException with
// the message the option table promises for that syntax; none of them reads
// past the text it is given, whatever the text holds.  Parsers that need the
// media library (durations, dates) call it through the ff:: entry points, so
// the encoder library set must be loaded for those.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vidora {

// Every option and set-up error of the transcoder.
class FFmpegException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number that cannot be read ("'x' is not a valid integer value", "'x' is
// not a valid floating point value").  It is an FFmpegException so that one
// handler catches every rejected option.
class EConvertError : public FFmpegException {
 public:
  using FFmpegException::FFmpegException;
};

// One key=value line of option text.
struct TOptionLine {
  std::string Key;    // lower-cased, not trimmed
  std::string Value;  // as written
};

// Removes bytes <= ' ' (spaces and control characters) at both ends.
std::string TrimText(const std::string& text);
std::string LowerText(const std::string& text);
// CR LF, CR and LF all become LF.
std::string NormaliseLineBreaks(const std::string& text);

// Splits option text: the whole text is trimmed, line breaks normalised,
// "<CRLF>" becomes LF, each line is cut at its first "=" into a lower-cased
// key and an untouched value.  Blank lines (nothing but white space) are
// skipped.
std::vector<TOptionLine> SplitOptionText(const std::string& text);

// Value kinds.  Integer: decimal with sign, or "$"/"0x" hexadecimal (which
// wraps like a machine word); leading white space is allowed, nothing after
// the number.  Real: decimal with "." and optional exponent, white space
// around it allowed; infinities and NaN are not numbers here.
bool ParseSwitch(const std::string& value);
bool TryParseInteger(const std::string& value, int32_t& result);
bool TryParseInt64(const std::string& value, int64_t& result);
bool TryParseReal(const std::string& value, double& result);
int32_t ParseInteger(const std::string& value);  // throws EConvertError
int64_t ParseInt64(const std::string& value);    // throws EConvertError
double ParseReal(const std::string& value);      // throws EConvertError
// Library duration / date syntax, in microseconds; failure throws
// "Invalid duration specification for <key>: <value>" (or "date").
int64_t ParseDuration(const std::string& key, const std::string& value);
int64_t ParseDate(const std::string& key, const std::string& value);

// Codec tag: an integer, or exactly four characters (first in the low byte).
uint32_t ParseCodecTag(const std::string& value);
// "w:h" (integers) or a real; 0 when unreadable or the height is not above 0.
double ParseAspectValue(const std::string& value);

// 64 comma-separated coefficients, each the leading integer of its field.
using TQuantMatrix = std::array<uint16_t, 64>;
// Fills matrix (already cleared by the caller) and throws
// "Syntax error in matrix "<value>" at coeff <n>" when the text ends early;
// the coefficients read before the error stay in matrix.
void ParseMatrix(const std::string& value, TQuantMatrix& matrix);

// "map": file.stream[:syncfile.syncstream], C integer rules, one separator
// character of any kind after each number.
struct TStreamMap {
  int File = 0;
  int Stream = 0;
  int SyncFile = 0;
  int SyncStream = 0;
};
TStreamMap ParseStreamMap(const std::string& value);

// "map_meta_data": outfile[,type[index]]:infile[,type[index]] with type one
// of g (global, no index), s (stream), c (chapter), p (program).
struct TMetadataMapSide {
  int File = 0;
  char Type = 'g';
  int Index = 0;
};
struct TMetadataMap {
  TMetadataMapSide Out;
  TMetadataMapSide In;
};
TMetadataMap ParseMetadataMap(const std::string& value);  // "Invalid metadata type %s."

// "map_chapters": outfile:infile.
struct TChapterMap {
  int OutFile = 0;
  int InFile = 0;
};
TChapterMap ParseChapterMap(const std::string& value);

// "streamid": index:value, both integers.
struct TStreamId {
  int Index = 0;
  int Id = 0;
};
TStreamId ParseStreamId(const std::string& key, const std::string& value);

// "itsscale": stream:scale.  Stream indices 0..MaxStreams-1 only.
constexpr int MaxStreams = 20;
struct TTsScale {
  int Stream = 0;
  double Scale = 0;
};
TTsScale ParseTsScale(const std::string& value);

// "rc_override": start,end,q sections separated by "/".  q > 0 forces the
// quantiser, q <= 0 gives the quality factor -q/100.  Read when the next
// video stream is created; throws "error parsing rc_override".
struct TRcOverride {
  int StartFrame = 0;
  int EndFrame = 0;
  int QScale = 0;
  float QualityFactor = 1.0f;
};
std::vector<TRcOverride> ParseRcOverride(const std::string& text);

// "force_key_frames": comma-separated durations, in microseconds.
std::vector<int64_t> ParseForcedKeyFrames(const std::string& text);

}  // namespace vidora
