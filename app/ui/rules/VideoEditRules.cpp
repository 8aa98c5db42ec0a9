/*
 * Converts in both directions between a task record and the video-edit dialog's TVideoEditValues,
 * and holds the dialog's number, volume, seek-bar and mark arithmetic. ValuesOfTask turns record
 * fields into control texts and flags. ApplyValues writes them back: it copies the chosen format
 * first, then the trim, crop, pad and other filters, parsing texts through IntegerOr with
 * fallbacks. Volume is stored in engine units and shown as a percent through VolumePercent and
 * EngineVolume. SetEndMark refuses an end until a start is set, so SetStartMark must come first.
 */
#include "VideoEditRules.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "CatalogueFile.h"

namespace vidora {
namespace {

std::string Decimal(int64_t value) { return std::to_string(value); }

// The order is top, bottom, left, right, the same order in which ApplyValues reads the margin
// arrays back.
std::array<std::string, 4> MarginTexts(int32_t top, int32_t bottom, int32_t left, int32_t right) {
  return {Decimal(top), Decimal(bottom), Decimal(left), Decimal(right)};
}

// Only spaces and tabs are trimmed; any other whitespace makes IntegerOr return its fallback.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void CopyFormat(const TFormatRow& format, TTaskRecord& task) {
  const TFormatParameters& block = format.Record.Parameters;
  SetText(task.FormatName, format.Name());
  task.FormatClassId = format.Record.ClassId;
  const std::string key = GetText(block.FormatKey);
  // The output extension changes only when the key differs, keeping the stem; example: "a.avi"
  // with key "mp4" becomes "a.mp4".
  if (GetText(task.FormatKey) != key) {
    SetText(task.FormatKey, key);
    SetText(task.OutputFileName, ReplaceExtension(GetText(task.OutputFileName), key));
  }
  SetText(task.VideoCodec, GetText(block.VideoCodec));
  task.FrameRate = block.FrameRate;
  task.Width = block.Width;
  task.Height = block.Height;
  // The block's bit rates are multiplied by 1000 for the task, so 800 in the block becomes 800000.
  task.VideoBitRate = int32_t(block.VideoBitRate) * 1000;
  SetText(task.AudioCodec, GetText(block.AudioCodec));
  task.SampleRate = block.SampleRate;
  task.Channels = block.Channels;
  task.AudioBitRate = float(block.AudioBitRate) * 1000;
}

void ApplyTrim(const TVideoEditValues& values, TTaskRecord& task) {
  // Both marks must be set and must differ; equal marks would give a range of zero length.
  const bool marked = values.startMark != NoMark && values.endMark != NoMark &&
                      values.startMark != values.endMark;
  // Marks set in the wrong order still name the range between them.
  const bool on = values.trimAllowed && values.trimTicked && marked;
  task.TrimEnabled = on ? 1 : 0;
  if (!on) return;
  // Example: start 5000000 and end 2000000 give TrimStart 2000000 and TrimLength 3000000.
  task.TrimStart = std::min(values.startMark, values.endMark);
  task.TrimLength = std::max(values.startMark, values.endMark) - int64_t(task.TrimStart);
}

void ApplyPictureMark(const TVideoEditValues& values, TTaskRecord& task,
                      TPictureMarkRequest& request) {
  task.PictureMarkEnabled = values.pictureMark ? 1 : 0;
  SetText(task.PictureMarkFile, values.picturePath);
  // Position texts that do not parse fall back to DefaultMarkPosition, not to 0.
  task.PictureMarkX = IntegerOr(values.pictureX, DefaultMarkPosition);
  task.PictureMarkY = IntegerOr(values.pictureY, DefaultMarkPosition);
  task.PictureMarkKeyColor = values.keyColor;
  // The alpha is clamped to 0 ... AlphaMaximum before it is stored, and the request carries the
  // clamped value.
  task.PictureMarkAlpha = std::clamp(values.alpha, 0, AlphaMaximum);
  // Only this path fills the request; otherwise ApplyValues returns it default-constructed.
  request = {true, values.picturePath, values.keyColor, int(task.PictureMarkAlpha)};
}

void ApplyTextMark(const TVideoEditValues& values, TTaskRecord& task) {
  task.TextMarkEnabled = values.textMark ? 1 : 0;
  SetText(task.TextMarkText, values.text);
  task.TextMarkX = IntegerOr(values.textX, DefaultMarkPosition);
  task.TextMarkY = IntegerOr(values.textY, DefaultMarkPosition);
  task.TextMarkFont = values.font;
  // A font size of 0 is replaced by DefaultMarkFontSize.
  if (task.TextMarkFont.Size == 0) task.TextMarkFont.Size = DefaultMarkFontSize;
}

}  // namespace

// Parses a decimal integer with an optional sign after trimming spaces and tabs; an empty text, a
// bare sign or any other character gives the fallback.
int32_t IntegerOr(std::string_view text, int32_t fallback) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return fallback;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
    // The limit INT32_MAX + 1 lets "-2147483648" through while stopping long runs of digits before
    // int64 can overflow.
    if (value > int64_t{INT32_MAX} + 1) return fallback;
  }
  if (negative) value = -value;
  // Example: "2147483648" passes the loop limit but fails here as a positive value and returns the
  // fallback; with a minus sign it gives INT32_MIN.
  if (value < INT32_MIN || value > INT32_MAX) return fallback;
  return int32_t(value);
}

std::string ShownInputName(const TTaskRecord& task) {
  const std::string original = GetText(task.OriginalSource);
  // The script's real input (OriginalSource) is shown when it is set, else the source file.
  return original.empty() ? GetText(task.SourceFile) : original;
}

TVideoEditValues ValuesOfTask(const TTaskRecord& task) {
  TVideoEditValues values;
  // Only a TrimEnabled of exactly 1 fills the marks; any other value leaves the trim values at
  // their defaults.
  if (task.TrimEnabled == 1) {
    values.trimAllowed = values.trimTicked = true;
    values.startMark = task.TrimStart;
    values.endMark = task.TrimStart + task.TrimLength;
    values.startText = FormatMicroseconds(values.startMark);
    values.endText = FormatMicroseconds(values.endMark);
  }
  const int32_t norm = task.VideoNorm;
  // A stored norm out of range shows as item 0.
  values.videoNorm = norm >= 0 && size_t(norm) < VideoNormItems.size() ? norm : 0;
  const std::string aspect = GetText(task.Aspect);
  // There is no break, so the last matching item wins; an unmatched aspect keeps the default of
  // values.aspect.
  for (size_t i = 0; i < AspectItems.size(); ++i)
    if (aspect == AspectItems[i]) values.aspect = int(i);
  values.volume = VolumePercent(task.Volume);
  values.crop = task.CropEnabled == 1;
  values.cropMargins = MarginTexts(task.CropTop, task.CropBottom, task.CropLeft, task.CropRight);
  values.pad = task.PadEnabled == 1;
  values.padMargins = MarginTexts(task.PadTop, task.PadBottom, task.PadLeft, task.PadRight);
  values.flipVertical = task.FlipVertical == 1;
  values.flipHorizontal = task.FlipHorizontal == 1;
  values.negate = task.Negate == 1;
  values.scale = task.ScaleEnabled == 1;
  // Shown as "width:height", the form that ApplyValues splits at the colon.
  values.scaleText = Decimal(task.ScaleWidth) + ":" + Decimal(task.ScaleHeight);
  values.rotate = task.RotateEnabled == 1;
  values.rotateText = Decimal(task.RotateAngle);
  values.pictureMark = task.PictureMarkEnabled == 1;
  values.picturePath = GetText(task.PictureMarkFile);
  values.pictureX = Decimal(task.PictureMarkX);
  values.pictureY = Decimal(task.PictureMarkY);
  values.keyColor = task.PictureMarkKeyColor;
  values.textMark = task.TextMarkEnabled == 1;
  values.text = GetText(task.TextMarkText);
  values.textX = Decimal(task.TextMarkX);
  values.textY = Decimal(task.TextMarkY);
  values.font = task.TextMarkFont;
  values.copyTimestamps = task.CopyTimestamps == 1;
  return values;
}

int VolumePercent(int32_t engineVolume) {
  // -1 is "not set"; 0 is never chosen (0% stores -1), so it means the same.
  if (engineVolume == -1 || engineVolume == 0) return VolumeUnchanged;
  // Example: EngineVolumeUnchanged gives VolumeUnchanged, and half of it gives half the percent,
  // rounded and clamped to VolumeMaximum.
  const double percent = double(engineVolume) * VolumeUnchanged / EngineVolumeUnchanged;
  return int(std::clamp<double>(std::lround(percent), 0, VolumeMaximum));
}

int32_t EngineVolume(int percent) {
  // A percent of zero or less stores -1, the not-set value, so 0% reads back as VolumeUnchanged.
  if (percent <= 0) return -1;
  return int32_t(std::lround(double(std::min(percent, VolumeMaximum)) * EngineVolumeUnchanged /
                             VolumeUnchanged));
}

std::string VolumeLabel(int percent) {
  // Percent 0 shows the automatic label instead of 0%.
  if (percent == 0) return "音频转换音量调节（自动）：";
  return "音频转换音量调节（" + std::to_string(percent) + "%）：";
}

std::string AlphaLabel(int alpha) {
  return "透明度：( " + std::to_string(alpha) + " ) 设置图片的透明度，数值越小越透明";
}

// Negative times are shown as zero.
std::string FrameTimeText(int64_t pts) { return FormatMicroseconds(std::max<int64_t>(pts, 0)); }

int SeekBarPosition(int64_t pts, int64_t duration) {
  // A duration that is not positive, or a time that is not positive, puts the bar at 0, which also
  // avoids dividing by zero.
  if (duration <= 0 || pts <= 0) return 0;
  const double position = double(pts) * SeekBarMaximum / double(duration);
  // Clamped so that a time past the duration still sits at SeekBarMaximum.
  return int(std::clamp<double>(std::lround(position), 0, SeekBarMaximum));
}

int64_t SeekBarTime(int value, int64_t duration) {
  // The value is clamped first, so the result stays within 0 ... duration; it is computed in
  // double and then truncated.
  return int64_t(double(duration) * std::clamp(value, 0, SeekBarMaximum) / SeekBarMaximum);
}

int SeekBarValueAt(int x, int width, int thumbWidth, int maximum) {
  const double half = thumbWidth / 2.0;
  // Example: width 110, thumb 10, x 57 and maximum 100 give half 5, track 100, fraction 0.5 and
  // value 50.
  const double track = width - 2 * half;
  if (track <= 0) return 0;
  const double fraction = std::clamp((x - half - 2) / track, 0.0, 1.0);
  return int(std::lround(fraction * maximum));
}

int64_t TimeOfText(std::string_view text) { return ParseTimeText(text); }

bool SetStartMark(TVideoEditValues& values, int64_t pts) {
  // A negative time is refused and the mark keeps its old value.
  if (pts < 0) return false;
  values.startMark = pts;
  values.startText = FormatMicroseconds(pts);
  return true;
}

bool SetEndMark(TVideoEditValues& values, int64_t pts) {
  // The end needs a start and must differ from it; it may lie before the start, and ApplyTrim puts
  // the two in order.
  if (values.startMark == NoMark || pts < 0 || pts == values.startMark) return false;
  values.endMark = pts;
  values.endText = FormatMicroseconds(pts);
  // Setting an end allows trimming in the values; the tick is a separate flag.
  values.trimAllowed = true;
  return true;
}

bool IsExistingFile(const std::string& path) {
  std::error_code error;
  // The error-code overload returns false instead of throwing for a missing or unreadable path.
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

std::string ReplaceExtension(std::string_view fileName, std::string_view key) {
  // Example: "a.b.avi" with key "mp4" gives "a.b.mp4"; a name without a dot gets ".mp4" appended.
  const size_t dot = fileName.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
  return std::string(stem) + "." + std::string(key);
}

TPictureMarkRequest ApplyValues(const TVideoEditValues& values, const TFormatRow* format,
                                TTaskRecord& task, TPictureCheck check) {
  TPictureMarkRequest request;
  // The format is copied first so the later values are written on top of it; a null format leaves
  // the format fields as they are.
  if (format) CopyFormat(*format, task);
  ApplyTrim(values, task);
  task.VideoNorm = std::clamp<int>(values.videoNorm, 0, int(VideoNormItems.size()) - 1);
  // Position 0 and positions out of range store an empty aspect.
  const bool keepAspect = values.aspect <= 0 || size_t(values.aspect) >= AspectItems.size();
  SetText(task.Aspect, keepAspect ? "" : AspectItems[size_t(values.aspect)]);
  task.Volume = EngineVolume(values.volume);

  task.CropEnabled = values.crop ? 1 : 0;
  task.CropTop = IntegerOr(values.cropMargins[0], 0);
  task.CropBottom = IntegerOr(values.cropMargins[1], 0);
  task.CropLeft = IntegerOr(values.cropMargins[2], 0);
  task.CropRight = IntegerOr(values.cropMargins[3], 0);
  task.PadEnabled = values.pad ? 1 : 0;
  task.PadTop = IntegerOr(values.padMargins[0], 0);
  task.PadBottom = IntegerOr(values.padMargins[1], 0);
  task.PadLeft = IntegerOr(values.padMargins[2], 0);
  task.PadRight = IntegerOr(values.padMargins[3], 0);

  task.FlipVertical = values.flipVertical ? 1 : 0;
  task.FlipHorizontal = values.flipHorizontal ? 1 : 0;
  task.Negate = values.negate ? 1 : 0;
  task.ScaleEnabled = values.scale ? 1 : 0;
  const size_t colon = values.scaleText.find(':');
  // Without a colon the task keeps its old scale size.
  if (colon != std::string::npos) {
    task.ScaleWidth = IntegerOr(std::string_view(values.scaleText).substr(0, colon), 0);
    task.ScaleHeight = IntegerOr(std::string_view(values.scaleText).substr(colon + 1), 0);
  }
  task.RotateEnabled = values.rotate ? 1 : 0;
  task.RotateAngle = IntegerOr(values.rotateText, 0);
  // The overlay is switched off on every apply.
  task.OverlayEnabled = 0;

  // Without a check function the picture-mark fields are not written at all.
  if (check && check(values.picturePath)) ApplyPictureMark(values, task, request);
  // An empty text leaves all of the task's text-mark fields unchanged, its enabled flag included.
  if (!values.text.empty()) ApplyTextMark(values, task);
  task.CopyTimestamps = values.copyTimestamps ? 1 : 0;
  return request;
}

}  // namespace vidora
