#include "OutputWarnings.h"

#include <algorithm>
#include <cstdio>

namespace vidora {

namespace {

// Below this nothing is worth a warning: the ends of streams, encoder delays
// and rounding differ by fractions of a second.
constexpr int64_t MinimumShortfall = 1'000'000;  // microseconds
// ... nor a shortfall within this share of a long input's duration.
constexpr int64_t ShortfallPercent = 2;

std::string Seconds(int64_t microseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", double(microseconds) / 1e6);
  return text;
}

}  // namespace

bool OutputMuchShorter(int64_t written, int64_t expected) {
  if (written <= 0 || expected <= 0) return false;
  const int64_t allowed = std::max(MinimumShortfall, expected * ShortfallPercent / 100);
  return expected - written > allowed;
}

std::string ShortOutputWarning(int64_t written, int64_t expected) {
  if (!OutputMuchShorter(written, expected)) return "";
  return "输出时长 " + Seconds(written) + " 秒，短于输入的 " + Seconds(expected) +
         " 秒：输入文件可能已损坏或不完整";
}

}  // namespace vidora
