#include "CliText.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace vidora::cli {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Digits only, at least one; value into `value` (false on overflow).
bool ParseDigits(std::string_view text, int64_t& value) {
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

std::vector<std::string_view> SplitColons(std::string_view text) {
  std::vector<std::string_view> parts;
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
  return std::string(field, end ? static_cast<const char*>(end) - field : size);
}

std::string BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FormatDVDSource(const std::string& path, const TDVDTitleSelection& selection) {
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
  if (seconds > INT64_MAX / 1000000 - 1) return false;
  microseconds = seconds * 1000000 + fraction;
  return true;
}

}  // namespace vidora::cli
