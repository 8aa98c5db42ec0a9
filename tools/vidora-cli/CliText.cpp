/*
 * Moves text between strings and fixed-size NUL-terminated fields, escapes control bytes for
 * display, and formats and parses clock times. SequenceLength checks UTF-8 lead and continuation
 * bytes, so EscapeControls can copy whole multi-byte characters and escape C0, DEL, C1 and stray
 * bytes one at a time. ParseClockTime splits off the fraction at ".", splits the rest with
 * SplitColons and reads each field with ParseDigits. FormatDVDSource asks libCore first for the
 * length and then for the text.
 */
#include "CliText.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace vidora::cli {
namespace {

// Continuation bytes have the bit pattern 10xxxxxx.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Digits only, at least one; value into `value` (false on overflow).
bool ParseDigits(std::string_view text, int64_t& value) {
  // At most 12 digits keep the value below 10^12, so value * 10 never overflows int64; longer
  // fields are refused.
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Length of the UTF-8 sequence starting text[at] (1 to 4), or 0 when the
// bytes there are no well-formed sequence.
size_t SequenceLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                  : (lead & 0xF8) == 0xF0 ? 4 : 0;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, so they are refused, as is
  // a sequence that runs past the end.
  if (length == 0 || (length == 2 && lead < 0xC2) || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if (!IsContinuationByte(text[at + i])) return 0;
  return length;
}

void AppendHex(std::string& out, unsigned char byte) {
  char escape[8];
  // Byte 0x1B gives "\x1B": four characters plus the NUL fit in the 8 bytes.
  std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(byte));
  out += escape;
}

std::vector<std::string_view> SplitColons(std::string_view text) {
  std::vector<std::string_view> parts;
  // "1:02:03" gives "1", "02", "03"; an empty text gives one empty part, which ParseDigits then
  // rejects.
  for (size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':')) {
    parts.push_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  parts.push_back(text);
  return parts;
}

}  // namespace

void StoreTextField(char* field, size_t size, std::string_view text) {
  if (size == 0) return;
  // size - 1 leaves room for the NUL. With "a" followed by a two-byte character and size 3, length
  // 2 lands on a continuation byte and backs up to 1, so the field holds "a".
  size_t length = std::min(text.size(), size - 1);
  // Never end inside a multi-byte character.
  if (length < text.size()) {
    while (length > 0 && IsContinuationByte(text[length])) --length;
  }
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), length);
}

std::string ReadTextField(const char* field, size_t size) {
  const void* end = std::memchr(field, 0, size);
  // Without a NUL, all size bytes are the text.
  return std::string(field, end ? static_cast<const char*>(end) - field : size);
}

std::string EscapeControls(std::string_view text, bool keepNewlines) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const size_t length = SequenceLength(text, at);
    // U+0080..U+009F, the C1 controls, are 0xC2 0x80..0x9F.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    if (length > 1 && !c1) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    // A byte that starts no valid sequence is escaped alone, and the next byte is examined as a
    // possible lead.
    const size_t bytes = length == 0 ? 1 : length;
    for (size_t i = 0; i < bytes; ++i) {
      const auto c = static_cast<unsigned char>(text[at + i]);
      if (c == '\n' && keepNewlines) out += '\n';
      else if (c == '\n') out += "\\n";
      else if (c == '\t') out += "\\t";
      else if (c == '\r') out += "\\r";
      else if (c < 0x20 || c >= 0x7F) AppendHex(out, c);
      else out += char(c);
    }
    at += bytes;
  }
  return out;
}

std::string BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FormatDVDSource(const std::string& path, const TDVDTitleSelection& selection) {
  // The first call, with no buffer, only measures; the second passes length + 1 so that the NUL
  // also fits.
  const size_t length = CoreFormatDVDSource(path.c_str(), &selection, nullptr, 0);
  if (length == 0) return "";
  std::string text(length, '\0');
  // The string's own terminator slot takes the NUL CoreFormatDVDSource writes.
  CoreFormatDVDSource(path.c_str(), &selection, text.data(), length + 1);
  return text;
}

std::string FormatClock(int64_t milliseconds) {
  if (milliseconds < 0) return "--:--:--";
  const int64_t seconds = milliseconds / 1000;
  char text[32];
  // 3725999 ms gives 3725 s, shown as "01:02:05"; the milliseconds are dropped.
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

bool ParseClockTime(std::string_view text, int64_t& microseconds) {
  int64_t fraction = 0;
  const size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    std::string_view digits = text.substr(dot + 1);
    if (digits.empty() || digits.size() > 6 || !ParseDigits(digits, fraction)) return false;
    // Pads the fraction to microseconds: ".5" becomes 500000 and ".123" becomes 123000.
    for (size_t i = digits.size(); i < 6; ++i) fraction *= 10;
    text = text.substr(0, dot);
  }
  const std::vector<std::string_view> parts = SplitColons(text);
  if (parts.size() > 3) return false;
  int64_t seconds = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    int64_t value = 0;
    if (!ParseDigits(parts[i], value)) return false;
    // Every field after the first is a sexagesimal digit.
    if (i > 0 && value >= 60) return false;
    seconds = seconds * 60 + value;
  }
  // Keeps seconds * 1000000 plus a fraction below 1000000 within int64. "1:02:03.25" gives 3723 s
  // and 3723250000 µs.
  if (seconds > INT64_MAX / 1000000 - 1) return false;
  microseconds = seconds * 1000000 + fraction;
  return true;
}

}  // namespace vidora::cli
