/*
 * Text helpers for sizes and times, parsing of "hh:mm:ss.mmm" time texts, path joining, and
 * fixed-size record text fields. Utf8CutLength is shared by JoinPath and the field stores, so that
 * cutting to a byte limit never splits a multibyte character. ParseInt32Or is the only number
 * parser, and ParseTimeText gives it a fallback of 0, so a part that is not a number counts as
 * zero.
 */
#include "CommonHelpers.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

namespace vidora {

namespace {

// Longest path text a record field holds (256 bytes with the terminator).
constexpr size_t MaxPathText = 255;

// A decimal integer that fits 32 bits, with optional leading blanks and sign
// and nothing after the digits; anything else gives fallback.
int32_t ParseInt32Or(std::string_view text, int32_t fallback) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Leading blanks or a sign with no digits after them, as in "-", give fallback.
  if (pos == text.size()) return fallback;
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
    // Stops as soon as the magnitude passes 2^31, so the int64 never overflows and "-2147483648"
    // is still accepted.
    if (value > int64_t{INT32_MAX} + 1) return fallback;
  }
  if (negative) value = -value;
  // For example, "2147483648" gives fallback, while "-2147483648" gives INT32_MIN.
  if (value < INT32_MIN || value > INT32_MAX) return fallback;
  return static_cast<int32_t>(value);
}

// True when the first occurrence of c in text is its third character.
bool ThirdCharIsFirst(std::string_view text, char c) {
  // When c is absent, find returns npos, so the result is false.
  return text.find(c) == 2;
}

}  // namespace

std::string FormatSize(int64_t bytes) {
  // The thresholds are strictly greater than 1024: 1048576 bytes prints as "1024.00K", and 2^31
  // bytes as "2.00G". Larger values stay in G.
  double value = static_cast<double>(bytes) / 1024;
  const char* format = "%.2fK";
  if (value > 1024) {
    value /= 1024;
    format = "%.2fM";
  }
  if (value > 1024) {
    value /= 1024;
    format = "%.2fG";
  }
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string FormatMicroseconds(int64_t microseconds) {
  const int64_t hours = microseconds / 3600000000LL;
  const int64_t minutes = (microseconds / 60000000LL) % 60;
  const int64_t seconds = (microseconds / 1000000LL) % 60;
  // Example: 3723456789 gives 1 hour, 2 minutes, 3 seconds and 456 ms, printed as "01:02:03.456";
  // "%.2" pads each integer to at least two digits.
  const int64_t millis = (microseconds % 1000000LL) * 1000 / 1000000LL;
  char text[96];
  std::snprintf(text, sizeof text, "%.2" PRId64 ":%.2" PRId64 ":%.2" PRId64 ".%.3" PRId64, hours,
                minutes, seconds, millis);
  return text;
}

std::string FormatMilliseconds(int64_t milliseconds) {
  const int64_t hours = milliseconds / 3600000LL;
  const int64_t minutes = (milliseconds / 60000LL) % 60;
  const int64_t seconds = (milliseconds / 1000LL) % 60;
  char text[96];
  std::snprintf(text, sizeof text, "%.2" PRId64 ":%.2" PRId64 ":%.2" PRId64, hours, minutes,
                seconds);
  return text;
}

std::string FormatSeconds(int32_t seconds) {
  // 64-bit so that the subtractions cannot overflow for extreme inputs.
  int64_t s = seconds;
  // The fields are not zero-padded. For example, 30 gives "00:00:30", 65 gives "00:1:5", and 3725
  // gives "1:2:5".
  std::string text = ":" + std::to_string(s % 60);
  if (s - s % 60 <= 0) return "00:00" + text;
  s = (s - s % 60) / 60;
  text = ":" + std::to_string(s % 60) + text;
  if (s % 60 < s) return std::to_string((s - s % 60) / 60) + text;
  return "00" + text;
}

int64_t ParseTimeText(std::string_view text) {
  // Each of the first three parts must be exactly two characters followed by its separator.
  // "01:02:03.456" gives 3723456000 µs. Parsing stops at the first missing separator, keeping what
  // was summed so far. The text after the dot is read as a whole number of milliseconds.
  if (!ThirdCharIsFirst(text, ':')) return 0;
  int64_t result = int64_t{ParseInt32Or(text.substr(0, 2), 0)} * 3600000000LL;
  text.remove_prefix(3);
  if (!ThirdCharIsFirst(text, ':')) return result;
  result += int64_t{ParseInt32Or(text.substr(0, 2), 0)} * 60000000LL;
  text.remove_prefix(3);
  if (!ThirdCharIsFirst(text, '.')) return result;
  result += int64_t{ParseInt32Or(text.substr(0, 2), 0)} * 1000000LL;
  text.remove_prefix(3);
  return result + int64_t{ParseInt32Or(text, 0)} * 1000;
}

bool IsValidFileName(std::string_view name) {
  return name.find_first_of("\"*/:<>?\\|") == std::string_view::npos;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  // Both parts are first cut to 255 bytes on a character boundary.
  folder = folder.substr(0, Utf8CutLength(folder, MaxPathText));
  name = name.substr(0, Utf8CutLength(name, MaxPathText));
  // The directory part is everything up to and including the last "/".
  if (folder.find('/') == std::string_view::npos) return {};
  std::string result(folder);
  // The join uses exactly one slash: "/a/" with "/b" gives "/a/b", and "/a" with "b" gives "/a/b".
  if (!name.empty() && name.front() == '/') {
    if (result.back() == '/') result.pop_back();
  } else if (result.back() != '/') {
    result += '/';
  }
  result += name;
  return result;
}

size_t Utf8CutLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // Back off over at most three continuation bytes: a valid character is at
  // most four bytes long, and text that is not UTF-8 is cut where it stands.
  size_t cut = maxBytes;
  // Example: for "aé" (bytes 61 C3 A9) and maxBytes 2, text[2] is a continuation byte, so cut
  // backs off to 1 and only "a" is kept.
  for (int step = 0; step < 3 && cut > 0; ++step) {
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) return cut;
    --cut;
  }
  return (static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 ? cut : maxBytes;
}

void StoreTextField(char* field, size_t fieldSize, std::string_view text) {
  if (fieldSize == 0) return;
  // The last byte is reserved for the terminator, so at most fieldSize - 1 bytes of text are kept.
  StoreFullTextField(field, fieldSize - 1, text);
  field[fieldSize - 1] = '\0';
}

void StoreFullTextField(char* field, size_t fieldSize, std::string_view text) {
  const size_t length = Utf8CutLength(text, fieldSize);
  // The field is zeroed first, so bytes after the text are zero. When the text fills the field, no
  // terminator is stored.
  std::memset(field, 0, fieldSize);
  if (length > 0) std::memcpy(field, text.data(), length);
}

std::string LoadTextField(const char* field, size_t fieldSize) {
  const void* end = std::memchr(field, '\0', fieldSize);
  // A field with no terminator is read over its full size.
  const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - field) : fieldSize;
  return std::string(field, length);
}

std::string FileExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a directory name: "d.x/file" gives "". The result keeps
  // the dot: "a.tar.gz" gives ".gz".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(name.substr(dot));
}

}  // namespace vidora
