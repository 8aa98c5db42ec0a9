/*
 * Implements the parsers declared in the header: it trims and splits option text into key/value
 * lines, reads strict integers and reals, and reads the structured syntaxes for stream maps,
 * metadata maps, matrices, rate-control overrides and forced key frames. The strict readers
 * (ParseIntegerText, TryParseReal) reject any text after the number. The structured parsers
 * instead chain C-style prefix readers (ReadCInt, ScanDecimal, LeadingReal), which stop at the
 * first character that is not part of a number and leave the cursor there for the next field.
 * Durations and dates go through ff::av_parse_time, and every failure is thrown as FFmpegException
 * or EConvertError.
 */
#include "FFmpegOptionValues.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "FFApi.h"

namespace vidora {

namespace {

// The cast to unsigned makes bytes above 127 count as non-blank, while every control byte and the
// space count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A result of -1 means the character is not a hex digit, and the caller rejects the text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Saturates instead of wrapping; for example, 3000000000 becomes INT_MAX.
int ClampToInt(long long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

// Integer text of `bits` (32 or 64) width.  Hexadecimal takes the full
// unsigned range and wraps; decimal must fit the signed range.
bool ParseIntegerText(const std::string& text, int bits, int64_t& result) {
  // Only spaces and tabs are skipped here, not the wider blank set TrimText uses; trailing white
  // space is rejected later as a non-digit.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // At most one sign is taken, and it applies to hexadecimal too.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  // "$" or "0x" selects base 16; "0" alone stays decimal because the 0x test needs a second
  // character.
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Rejects empty text, a bare sign, or a prefix with no digits, such as "-" or "0x".
  if (i >= text.size()) return false;
  const uint64_t unsignedMax = bits == 64 ? UINT64_MAX : uint64_t(UINT32_MAX);
  const uint64_t base = hex ? 16 : 10;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    int digit = hex ? HexDigit(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
    if (digit < 0) return false;
    // Stops before magnitude*base+digit could pass the width's unsigned maximum; with 32 bits,
    // "$FFFFFFFF" is accepted but "$100000000" is rejected.
    if (magnitude > (unsignedMax - uint64_t(digit)) / base) return false;
    magnitude = magnitude * base + uint64_t(digit);
  }
  if (hex) {
    // A negative hex value wraps like a machine word: for 32 bits, "-$1" and "$FFFFFFFF" both give
    // -1.
    uint64_t word = negative ? 0 - magnitude : magnitude;
    result = bits == 64 ? int64_t(word) : int64_t(int32_t(uint32_t(word)));
    return true;
  }
  const uint64_t signedMax = bits == 64 ? uint64_t(INT64_MAX) : uint64_t(INT32_MAX);
  // A negative value may reach one more than the signed maximum, so for 32 bits "-2147483648" is
  // accepted and "2147483648" is rejected.
  if (magnitude > signedMax + (negative ? 1 : 0)) return false;
  result = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
  return true;
}

// The longest prefix of text (after leading white space) that reads as a
// finite real; 0 when none does.
double LeadingReal(const char* text) {
  while (*text && IsBlank(*text)) ++text;
  bool negative = false;
  // The sign is taken here because std::from_chars does not accept a leading '+'.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  double value = 0;
  auto [end, error] = std::from_chars(text, text + std::strlen(text), value);
  // Unreadable text, overflow, and text that parses to an infinity or NaN all give 0 instead of an
  // error.
  if (error != std::errc() || end == text || !std::isfinite(value)) return 0;
  return negative ? -value : value;
}

// strtol with base 0 (decimal, 0x hexadecimal, leading-zero octal), clamped
// to int; *end is left after the number.
int ReadCInt(const char* text, const char** end) {
  char* stop = nullptr;
  // With no number at text, strtoll leaves stop at text, so the value is 0 and the cursor does not
  // move.
  long long value = std::strtoll(text, &stop, 0);
  *end = stop;
  return ClampToInt(value);
}

// The conversion of scanf's "%d": white space, sign, at least one decimal
// digit.  Returns false when there is no number at *p.
bool ScanDecimal(const char*& p, int& value) {
  // The cursor p moves only on success; on failure it stays where it was.
  const char* q = p;
  while (*q && std::strchr(" \t\n\v\f\r", *q)) ++q;
  const char* digits = q;
  if (*digits == '+' || *digits == '-') ++digits;
  // A digit must follow the optional sign, so text with no number is a failure rather than
  // strtoll's silent 0.
  if (!IsDigit(*digits)) return false;
  char* stop = nullptr;
  value = ClampToInt(std::strtoll(q, &stop, 10));
  p = stop;
  return true;
}

// atoi: the leading integer of a field, 0 when there is none.
int LeadingInteger(const char* text) {
  const char* p = text;
  int value = 0;
  return ScanDecimal(p, value) ? value : 0;
}

std::string InvalidValueMessage(const char* kind, const std::string& key,
                                 const std::string& value) {
  return std::string("Invalid ") + kind + " specification for " + key + ": " + value;
}

// Without a following ',', the side is global and Index keeps its default of 0.
void ParseMetadataSide(const char*& p, TMetadataMapSide& side) {
  side.File = ReadCInt(p, &p);
  if (*p != ',') {
    side.Type = 'g';
    return;
  }
  ++p;
  // The type is stored before it is checked; "1,s2" gives File 1, Type 's', Index 2, with the
  // index read just after the letter.
  side.Type = *p;
  switch (*p) {
    case 'g':
      ++p;
      break;
    case 's':
    case 'c':
    case 'p':
      side.Index = ReadCInt(p + 1, &p);
      break;
    default:
      // At the end of the text (*p is NUL), the message shows an empty type instead of a NUL
      // character.
      throw FFmpegException("Invalid metadata type " + std::string(*p ? 1 : 0, *p) + ".");
  }
}

}  // namespace

std::string TrimText(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::string LowerText(const std::string& text) {
  std::string lower = text;
  // Only ASCII letters are lowered; other bytes pass through unchanged.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

std::string NormaliseLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // A CR directly followed by LF yields a single LF, so "a\r\r\nb" becomes "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<TOptionLine> SplitOptionText(const std::string& text) {
  // Trimming comes first, so blank lines at either end disappear before any splitting.
  std::string normal = NormaliseLineBreaks(TrimText(text));
  static const std::string carrier = "<CRLF>";
  // The match is case-sensitive; ++at steps past the newline just inserted.
  for (size_t at = 0; (at = normal.find(carrier, at)) != std::string::npos; ++at)
    normal.replace(at, carrier.size(), "\n");
  std::vector<TOptionLine> lines;
  size_t start = 0;
  // Using <= keeps the segment after the last newline; for empty text, the single empty segment is
  // skipped.
  while (start <= normal.size()) {
    size_t end = normal.find('\n', start);
    if (end == std::string::npos) end = normal.size();
    std::string line = normal.substr(start, end - start);
    start = end + 1;
    // Only fully blank lines are dropped; other lines are not trimmed, so "Vcodec = x" gives key
    // "vcodec " and value " x".
    if (TrimText(line).empty()) continue;
    // Only the first '=' splits the line, so the value may contain '='; a line with no '=' gets an
    // empty value.
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      lines.push_back({LowerText(line), std::string()});
    else
      lines.push_back({LowerText(line.substr(0, eq)), line.substr(eq + 1)});
  }
  return lines;
}

// Anything other than exactly "0" switches the option on, including empty text and "false".
bool ParseSwitch(const std::string& value) { return value != "0"; }

bool TryParseInteger(const std::string& value, int32_t& result) {
  int64_t wide = 0;
  if (!ParseIntegerText(value, 32, wide)) return false;
  // The narrowing cast is exact, because ParseIntegerText already fitted the value, or wrapped it
  // for hex, to 32 bits.
  result = int32_t(wide);
  return true;
}

bool TryParseInt64(const std::string& value, int64_t& result) {
  return ParseIntegerText(value, 64, result);
}

bool TryParseReal(const std::string& value, double& result) {
  std::string text = TrimText(value);
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  bool negative = false;
  if (begin < end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
  // A second sign after the first, as in "+-1", is rejected here, since from_chars would accept
  // the '-'.
  if (begin == end || *begin == '+' || *begin == '-') return false;
  double parsed = 0;
  auto [stop, error] = std::from_chars(begin, end, parsed);
  // Text after the number, an out-of-range exponent such as "1e999", and "inf" or "nan" are all
  // rejected; " -2.5 " gives -2.5.
  if (error != std::errc() || stop != end || !std::isfinite(parsed)) return false;
  result = negative ? -parsed : parsed;
  return true;
}

int32_t ParseInteger(const std::string& value) {
  int32_t result = 0;
  if (!TryParseInteger(value, result))
    throw EConvertError("'" + value + "' is not a valid integer value");
  return result;
}

int64_t ParseInt64(const std::string& value) {
  int64_t result = 0;
  if (!TryParseInt64(value, result))
    throw EConvertError("'" + value + "' is not a valid integer value");
  return result;
}

double ParseReal(const std::string& value) {
  double result = 0;
  if (!TryParseReal(value, result))
    throw EConvertError("'" + value + "' is not a valid floating point value");
  return result;
}

int64_t ParseDuration(const std::string& key, const std::string& value) {
  int64_t us = 0;
  // A text with an embedded NUL is rejected, since c_str() would pass only the part before it; the
  // last argument 1 asks for a duration, and 0 (in ParseDate) asks for a date.
  if (value.find('\0') != std::string::npos || ff::av_parse_time(&us, value.c_str(), 1) < 0)
    throw FFmpegException(InvalidValueMessage("duration", key, value));
  return us;
}

int64_t ParseDate(const std::string& key, const std::string& value) {
  int64_t us = 0;
  if (value.find('\0') != std::string::npos || ff::av_parse_time(&us, value.c_str(), 0) < 0)
    throw FFmpegException(InvalidValueMessage("date", key, value));
  return us;
}

uint32_t ParseCodecTag(const std::string& value) {
  int32_t number = 0;
  // Integers are tried first, so "1234" is the number 1234, not four characters; a negative number
  // wraps to uint32_t.
  if (TryParseInteger(value, number)) return uint32_t(number);
  if (value.size() != 4) throw FFmpegException("tag parameter must be 4 chars or int value");
  uint32_t tag = 0;
  // Packs from the last character down, so the first character ends up in the low byte and the
  // fourth in the high byte.
  for (int i = 3; i >= 0; --i) tag = (tag << 8) | static_cast<unsigned char>(value[size_t(i)]);
  return tag;
}

double ParseAspectValue(const std::string& value) {
  size_t colon = value.find(':');
  if (colon == std::string::npos) {
    double ratio = 0;
    // An unreadable real gives 0, which SetAspectText treats as an error.
    return TryParseReal(value, ratio) ? ratio : 0;
  }
  int32_t width = 0, height = 0;
  if (!TryParseInteger(value.substr(0, colon), width)) width = 0;
  if (!TryParseInteger(value.substr(colon + 1), height)) height = 0;
  // "16:9" gives about 1.778; "4:0" and an unreadable width both give 0.
  return height > 0 ? double(width) / double(height) : 0;
}

void ParseMatrix(const std::string& value, TQuantMatrix& matrix) {
  const char* p = value.c_str();
  for (int i = 0; i < 64; ++i) {
    // Each field is read like atoi, so an empty field gives 0 and text after the digits is
    // ignored; the uint16_t cast wraps negative or large values.
    matrix[size_t(i)] = uint16_t(LeadingInteger(p));
    // No comma is needed after the 64th coefficient, and any text after it is ignored.
    if (i == 63) break;
    p = std::strchr(p, ',');
    // For "1,2", the comma search after coefficient 1 fails, so the error says "at coeff 1".
    if (!p)
      throw FFmpegException("Syntax error in matrix \"" + value + "\" at coeff " +
                            std::to_string(i));
    ++p;
  }
}

TStreamMap ParseStreamMap(const std::string& value) {
  TStreamMap map;
  const char* p = value.c_str();
  map.File = ReadCInt(p, &p);
  // Any single character counts as a separator; "0.1" gives File 0 and Stream 1, with the sync
  // pair copied from them.
  if (*p) ++p;
  map.Stream = ReadCInt(p, &p);
  if (*p) {
    ++p;
    map.SyncFile = ReadCInt(p, &p);
    if (*p) ++p;
    map.SyncStream = ReadCInt(p, &p);
  } else {
    map.SyncFile = map.File;
    map.SyncStream = map.Stream;
  }
  return map;
}

TMetadataMap ParseMetadataMap(const std::string& value) {
  TMetadataMap map;
  const char* p = value.c_str();
  ParseMetadataSide(p, map.Out);
  // Exactly one separator character is skipped between the output side and the input side.
  if (*p) ++p;
  ParseMetadataSide(p, map.In);
  return map;
}

TChapterMap ParseChapterMap(const std::string& value) {
  TChapterMap map;
  const char* p = value.c_str();
  // "1:0" gives OutFile 1 and InFile 0; missing numbers read as 0.
  map.OutFile = ReadCInt(p, &p);
  if (*p) ++p;
  map.InFile = ReadCInt(p, &p);
  return map;
}

TStreamId ParseStreamId(const std::string& key, const std::string& value) {
  TStreamId id;
  size_t colon = value.find(':');
  int32_t index = 0, streamId = 0;
  // A negative index names no entry of the stream-id table.
  if (colon == std::string::npos || !TryParseInteger(value.substr(0, colon), index) ||
      !TryParseInteger(value.substr(colon + 1), streamId) || index < 0)
    throw FFmpegException("Invalid value \"" + value + "\" for option \"" + key +
                          "\", required syntax is \"index:value\"");
  // Both halves were read as strict integers, so "0:256" gives Index 0 and Id 256, while "0:256x"
  // is rejected.
  id.Index = index;
  id.Id = streamId;
  return id;
}

TTsScale ParseTsScale(const std::string& value) {
  TTsScale scale;
  const char* p = value.c_str();
  scale.Stream = ReadCInt(p, &p);
  if (*p) ++p;
  // An unreadable scale silently becomes 0; only the stream index is range-checked.
  scale.Scale = LeadingReal(p);
  if (scale.Stream < 0 || scale.Stream >= MaxStreams)
    throw FFmpegException("stream index over MAX_STREAMS(" + std::to_string(MaxStreams) + ")");
  return scale;
}

std::vector<TRcOverride> ParseRcOverride(const std::string& text) {
  std::vector<TRcOverride> sections;
  // Empty text gives no sections rather than an error.
  if (text.empty()) return sections;
  for (const char* p = text.c_str(); p;) {
    TRcOverride section;
    int q = 0;
    // Exactly one ',' must follow each number, with no white space before it; white space before a
    // number is allowed by ScanDecimal.
    auto comma = [&p] { return *p == ',' ? (++p, true) : false; };
    if (!ScanDecimal(p, section.StartFrame) || !comma() || !ScanDecimal(p, section.EndFrame) ||
        !comma() || !ScanDecimal(p, q))
      throw FFmpegException("error parsing rc_override");
    // "10,20,5" forces quantiser 5 with factor 1; "10,20,-50" gives QScale 0 and factor 0.5.
    if (q > 0) {
      section.QScale = q;
      section.QualityFactor = 1.0f;
    } else {
      section.QScale = 0;
      section.QualityFactor = float(-double(q) / 100.0);
    }
    sections.push_back(section);
    // Text between the third number and the next '/' is ignored; a trailing '/' starts an empty
    // section, which throws.
    p = std::strchr(p, '/');
    if (p) ++p;
  }
  return sections;
}

std::vector<int64_t> ParseForcedKeyFrames(const std::string& text) {
  std::vector<int64_t> times;
  try {
    // Reserves one entry per field (commas + 1) and turns a failed allocation into an
    // FFmpegException.
    times.reserve(size_t(std::count(text.begin(), text.end(), ',')) + 1);
  } catch (const std::bad_alloc&) {
    throw FFmpegException("Could not allocate forced key frames array.");
  }
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    // With no comma left, substr receives npos and takes the rest of the text; "0,5.5" gives two
    // entries.
    std::string field = text.substr(start, comma == std::string::npos ? comma : comma - start);
    times.push_back(ParseDuration("force_key_frames", field));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return times;
}

}  // namespace vidora
