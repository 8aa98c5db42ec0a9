#include "FilterGraphText.h"

#include <array>
#include <cstdio>

#include "FFApi.h"
#include "FFOwners.h"

namespace vidora {
namespace {

// White space that libavutil's tokenizer trims around a token (and so around
// an option value or a filter's arguments) unless it is escaped.
constexpr std::string_view kTokenWhiteSpace = " \n\t\r";
// Characters with a meaning inside a filter's option list.
constexpr std::string_view kOptionListSpecials = "\\':";
// Characters with a meaning in a graph description around a filter's
// arguments.
constexpr std::string_view kGraphSpecials = "\\'[],;";
// Never part of a timestamp expression but graph syntax; ";" would also
// chain expressions in libavutil's evaluator.
constexpr std::string_view kRefusedInExpression = ";[]";

// The variables the "setpts" filter defines for its expression.
constexpr std::array<const char*, 22> kSetPtsVariables = {
    "FRAME_RATE", "FR",         "INTERLACED", "N",          "NB_CONSUMED_SAMPLES",
    "NB_SAMPLES", "S",          "POS",        "PREV_INPTS", "PREV_INT",
    "PREV_OUTPTS", "PREV_OUTT", "PTS",        "SAMPLE_RATE", "SR",
    "STARTPTS",   "STARTT",     "T",          "TB",         "RTCTIME",
    "RTCSTART",   nullptr};

constexpr int kWatermarkMargin = 10;

std::string BackslashEscape(std::string_view text, std::string_view specials) {
  std::string escaped;
  escaped.reserve(text.size() * 2);
  for (const char c : text) {
    if (specials.find(c) != std::string_view::npos ||
        kTokenWhiteSpace.find(c) != std::string_view::npos) {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(kTokenWhiteSpace) == std::string_view::npos;
}

std::string Format(const char* format, int a, int b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Arbitrary angles: the rotate filter takes radians; its output is the
// bounding box of the rotated picture rounded up to even sizes, which every
// 4:2:0 encoder accepts.
std::string ArbitraryRotation(int degrees) {
  const std::string radians = std::to_string(degrees) + "*PI/180";
  return "rotate=angle=" + radians + ":out_w=2*ceil(rotw(" + radians + ")/2)" +
         ":out_h=2*ceil(roth(" + radians + ")/2)";
}

}  // namespace

void AppendFilter(std::string& chain, std::string_view filter) {
  if (filter.empty()) return;
  if (!chain.empty()) chain += ',';
  chain += filter;
}

std::string EscapeFilterValue(std::string_view value) {
  return BackslashEscape(BackslashEscape(value, kOptionListSpecials), kGraphSpecials);
}

std::string ScaleFilter(int width, int height) {
  return Format("scale=%d:%d", width, height);
}

int EvenCropMargin(int margin) { return margin > 0 ? margin - margin % 2 : 0; }

std::string CropFilter(int top, int bottom, int left, int right) {
  top = EvenCropMargin(top);
  bottom = EvenCropMargin(bottom);
  left = EvenCropMargin(left);
  right = EvenCropMargin(right);
  if (top == 0 && bottom == 0 && left == 0 && right == 0) return "";
  char text[160];
  std::snprintf(text, sizeof text, "crop=iw-%d:ih-%d:%d:%d", left + right, top + bottom, left,
                top);
  return text;
}

std::string PadFilter(int inputWidth, int inputHeight, int top, int bottom, int left,
                      int right) {
  char text[160];
  if (inputWidth > 0 && inputHeight > 0) {
    std::snprintf(text, sizeof text, "pad=%d:%d:%d:%d:blue", inputWidth + left + right,
                  inputHeight + top + bottom, left, top);
  } else {
    std::snprintf(text, sizeof text, "pad=iw+%d:ih+%d:%d:%d:blue", left + right, top + bottom,
                  left, top);
  }
  return text;
}

std::string RotateFilters(int degrees) {
  const int turn = ((degrees % 360) + 360) % 360;
  switch (turn) {
    case 0:
      return "";
    case 90:
      return "transpose=clock";
    case 180:
      return "hflip,vflip";
    case 270:
      return "transpose=cclock";
    default:
      return ArbitraryRotation(turn);
  }
}

bool CheckTimestampExpression(std::string_view expression, std::string& errorText) {
  if (IsBlank(expression)) return true;
  const std::string text(expression);
  const std::string quoted = "\"" + text + "\"";
  if (text.find_first_of(kRefusedInExpression) != std::string::npos) {
    errorText = "Invalid timestamp expression " + quoted +
                ": only one expression is allowed, without \";\", \"[\" or \"]\"";
    return false;
  }
  if (!ff::av_expr_parse) {
    errorText = "Cannot check the timestamp expression " + quoted +
                ": the media libraries are not loaded";
    return false;
  }
  AVExpr* parsed = nullptr;
  const int result = ff::av_expr_parse(&parsed, text.c_str(), kSetPtsVariables.data(),
                                       nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  const TExprPtr owned(parsed);  // only the verdict is wanted
  if (result < 0) {
    errorText = "Invalid timestamp expression " + quoted +
                ": not an expression of the variables PTS, N, T, TB, STARTPTS and the like";
    return false;
  }
  return true;
}

std::string SetPtsFilter(std::string_view expression) {
  if (IsBlank(expression)) return "";
  return "setpts=expr=" + EscapeFilterValue(expression);
}

std::string MovieSourceFileName(std::string_view pictureFile) {
  if (!pictureFile.empty() && pictureFile.front() == '/') return std::string(pictureFile);
  return "file:" + std::string(pictureFile);
}

std::string OverlayGraph(std::string_view chain, std::string_view pictureFile) {
  // The PNG demuxer reads the file as one picture: the image-sequence
  // demuxer would treat "%d" or "*" in the name as a pattern.
  const std::string source = "movie=filename=" +
                             EscapeFilterValue(MovieSourceFileName(pictureFile)) +
                             ":format_name=png_pipe[watermark]";
  const std::string overlay = "overlay=x=main_w-overlay_w-" +
                              std::to_string(kWatermarkMargin) +
                              ":y=" + std::to_string(kWatermarkMargin) + "[out]";
  // A labelled input is the first input of its filter, so the video must be
  // labelled too to stay the main (lower) picture of the overlay.
  if (chain.empty()) return source + ";[in][watermark]" + overlay;
  return source + ";[in]" + std::string(chain) + "[main];[main][watermark]" + overlay;
}

}  // namespace vidora
