// The rules of the video edit window (Tfrm_VideoEdit) without a widget: what
// each control shows for a task, the trim marks, the labels, the seek bar's
// arithmetic, and how the controls' values land in the task after OK.
//
// The window copies its controls into a TVideoEditValues and hands it to
// these functions, so tests check every rule without a window.  Plain C++:
// no Qt.  Main thread only, like the task and the catalogue.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "CommonHelpers.h"
#include "TaskRecord.h"

namespace vidora {

struct TFormatRow;

// The items of the norm combo and the aspect choice, in position order.
inline constexpr std::array<const char*, 3> VideoNormItems = {"保持不变", "PAL", "NTSC"};
inline constexpr std::array<const char*, 5> AspectItems = {"保持不变", "4:3", "16:9", "37:20",
                                                           "47:20"};

// The volume track bar: a percentage 0..1000, 100 at start; 0 is "自动".
inline constexpr int VolumeMaximum = 1000;
inline constexpr int VolumeUnchanged = 100;  // percent
// The transcoder's volume scale: 256 leaves the samples unchanged.
inline constexpr int32_t EngineVolumeUnchanged = 256;
// The watermark alpha track bar (0..255) starts here; the task's alpha is
// not shown in it.
inline constexpr int AlphaMaximum = 255;
inline constexpr int AlphaInitial = 100;
// A trim mark not set.
inline constexpr int64_t NoMark = -1;
// What the time edits show before anything is set.
inline constexpr std::string_view ZeroTimeText = "00:00:00.000";
// Positions that are not numbers.
inline constexpr int32_t DefaultMarkPosition = 10;
// A text watermark font of size 0 gets this size.
inline constexpr int32_t DefaultMarkFontSize = 8;
// The seek bar runs 0..100.
inline constexpr int SeekBarMaximum = 100;

// What the window's controls hold (the edits as their texts).
struct TVideoEditValues {
  // "剪辑"
  bool trimAllowed = false;  // "启用剪辑" enabled
  bool trimTicked = false;
  int64_t startMark = NoMark;
  int64_t endMark = NoMark;
  std::string startText{ZeroTimeText};
  std::string endText{ZeroTimeText};
  // "标准"
  int videoNorm = 0;  // position in VideoNormItems
  int aspect = 0;     // position in AspectItems
  int volume = VolumeUnchanged;
  // "修剪/填充": top, bottom, left, right
  bool crop = false;
  std::array<std::string, 4> cropMargins;
  bool pad = false;
  std::array<std::string, 4> padMargins;
  // "滤镜"
  bool flipVertical = false;
  bool flipHorizontal = false;
  bool negate = false;
  bool scale = false;
  std::string scaleText = "320:240";
  bool rotate = false;
  std::string rotateText = "45";
  // "添加文字图片"
  bool pictureMark = false;
  std::string picturePath;
  std::string pictureX;
  std::string pictureY;
  int32_t keyColor = 0;  // 0x00BBGGRR
  int alpha = AlphaInitial;
  bool textMark = false;
  std::string text;
  std::string textX;
  std::string textY;
  TFontRecord font{};  // the font dialog's font
  // "其他"
  bool copyTimestamps = false;
};

// The values the window shows for a task (the alpha stays at its initial
// value, the marks come from an active trim).
TVideoEditValues ValuesOfTask(const TTaskRecord& task);

// The input name the window shows: OriginalSource when set, else SourceFile.
std::string ShownInputName(const TTaskRecord& task);

// Integer edits: a decimal integer with optional blanks around and an
// optional sign, fitting 32 bits; anything else gives fallback.
int32_t IntegerOr(std::string_view text, int32_t fallback);

// --- Volume -------------------------------------------------------------------

// The task's volume on the track bar: -1 (not set) shows 100; any other
// volume its percentage of EngineVolumeUnchanged, rounded, within 0..1000.
int VolumePercent(int32_t engineVolume);
// The track bar's percentage as the task's volume: 0 gives -1 (not set),
// anything else the percentage of EngineVolumeUnchanged, rounded.
int32_t EngineVolume(int percent);
// "音频转换音量调节（自动）：" for 0, else "音频转换音量调节（N%）：".
std::string VolumeLabel(int percent);
// "透明度：( N ) 设置图片的透明度，数值越小越透明".
std::string AlphaLabel(int alpha);

// --- Time and the seek bar ------------------------------------------------------

// The frame time label: "hh:mm:ss.mmm".
std::string FrameTimeText(int64_t pts);
// The seek bar position of a frame time: time x 100 / duration, rounded;
// 0 without a duration.
int SeekBarPosition(int64_t pts, int64_t duration);
// The time a seek bar value stands for: duration x value / 100.
int64_t SeekBarTime(int value, int64_t duration);
// The value a press at x gives on a bar `width` wide whose thumb is
// `thumbWidth` wide: the fraction (x - h - 2) / (width - 2h), h half the
// thumb, clamped to 0..1, of the maximum, rounded.
int SeekBarValueAt(int x, int width, int thumbWidth, int maximum = SeekBarMaximum);
// The time a time edit's text stands for (ParseTimeText: 0 when its first
// ":" is not the third character).
int64_t TimeOfText(std::string_view text);

// --- Trim marks -------------------------------------------------------------------

// "设为起始时间": the start mark at the frame shown, in the start edit.  A
// frame time below 0 (nothing shown) changes nothing; false then.
bool SetStartMark(TVideoEditValues& values, int64_t pts);
// "设为结束时间": nothing while the start mark is not set or at the start
// mark's own time; otherwise the end mark at the frame shown, in the end
// edit, and "启用剪辑" enabled.  False when nothing changed.
bool SetEndMark(TVideoEditValues& values, int64_t pts);

// --- Applying --------------------------------------------------------------------

// What applying asks of the window besides the record: the task's picture is
// to be replaced by this file's, with this key colour and alpha.
struct TPictureMarkRequest {
  bool load = false;
  std::string file;
  int32_t keyColor = 0;
  int alpha = AlphaInitial;
};

// Tells applying whether the picture path names a picture that can be used
// (an existing file the picture reader takes).  The window passes its
// reader's check; the default accepts any existing regular file.
using TPictureCheck = std::function<bool(const std::string& path)>;
bool IsExistingFile(const std::string& path);

// Writes the values into the task (after OK): the format's name, class, key
// (with the output name's extension) and parameters from `format` (none: the
// format stays), the trim from the marks (ordered; an empty range turns trim
// off), norm, aspect and volume, crop and pad, filters, overlay off, the
// watermark picture when its path passes `check` (else its settings stay),
// the text watermark when its text is not empty, copy time stamps.
TPictureMarkRequest ApplyValues(const TVideoEditValues& values, const TFormatRow* format,
                                TTaskRecord& task, TPictureCheck check = IsExistingFile);

// The output file name with its extension replaced by `key` (added when it
// has none).
std::string ReplaceExtension(std::string_view fileName, std::string_view key);

}  // namespace vidora
