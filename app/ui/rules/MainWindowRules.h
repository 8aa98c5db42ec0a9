// The main window's rules without a toolkit: which commands are enabled
// (ActionMask, PreviewMask) for a task list and its selection, the preview
// track bar's arithmetic, the preview caption's shortening and the addresses of the help
// pages.  Tfrm_main applies what these functions decide; tests check them in
// tables without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TaskRecord.h"

namespace vidora {

// --- ActionMask ----------------------------------------------------------------
// One bit per main command; bits 14, 21 and 22 are not used.
enum TActionBit : int {
  abAddFiles = 0,
  abAddFolderFiles = 1,
  abAddSubFolderFiles = 2,
  abExit = 3,
  abEditVideo = 4,
  abConfig = 5,
  abRemoveJob = 6,
  abRemoveAllJobs = 7,  // forced off while the task manager is not idle
  abMoveUp = 8,
  abMoveDown = 9,
  abRename = 10,        // act_zm follows it unless a selected task is not Plain
  abStartJob = 11,
  abStopJob = 12,
  abPauseJob = 13,
  abSetNoneAction = 15,
  abSetOpenFolder = 16,
  abSetExitApp = 17,
  abSetShutdown = 18,
  abSetSleep = 19,
  abSetHold = 20,
  abHelp = 23,
  abCheckUpdate = 24,
  abHomePage = 25,
  abAbout = 26,
  abOptions = 27,
  abOpenOutputFolder = 28,
  abCombineVideo = 29,  // the join controls; off also unticks the check box
};
inline constexpr int ActionBitCount = 30;

inline constexpr uint32_t ActionBit(TActionBit bit) { return uint32_t(1) << int(bit); }

// Bits 0, 1, 2, 3, 5 and 15 ... 28.
inline constexpr uint32_t EmptyListMask = ActionBit(abAddFiles) | ActionBit(abAddFolderFiles) |
                                          ActionBit(abAddSubFolderFiles) | ActionBit(abExit) |
                                          ActionBit(abConfig) | (((uint32_t(1) << 14) - 1) << 15);
inline constexpr uint32_t NonEmptyListMask = EmptyListMask | ActionBit(abRemoveAllJobs);
inline constexpr uint32_t SelectionMask = NonEmptyListMask | ActionBit(abRemoveJob);

// --- PreviewMask ---------------------------------------------------------------
enum TPreviewBit : int {
  pbPlay = 0,
  pbPause = 1,
  pbStop = 2,
  pbOpenShotFolder = 3,
  pbTakeShot = 4,
  pbTrackBar = 5,
};
inline constexpr uint8_t PreviewMaskIdle = 8;       // the snapshot folder only
inline constexpr uint8_t PreviewMaskOpened = 249;   // play, folder, snapshot, track bar
inline constexpr uint8_t PreviewMaskPlaying = 253;  // ... and stop

inline constexpr bool HasBit(uint32_t mask, int bit) { return (mask >> bit) & 1u; }

// --- The selection handler -----------------------------------------------------

// One row of the task list as the selection handler sees it.
struct TSelectionRow {
  bool Selected = false;
  bool HasTask = true;  // a row naming no task counts as New and Plain
  TaskStatus Status = TaskStatus::New;
  TaskKind Kind = TaskKind::Plain;
  float Progress = 0;  // 0 ... 1
};

// What the preview panel does after a selection change.
enum class TPreviewStep {
  Keep,            // nothing
  ShowIdle,        // IdleFrame; the track bar to its minimum
  ShowIdleStopped, // the player stopped, caption "    预览", IdleFrame (nothing selected)
  ShowProgress,    // IdleFrame; the track bar at the task's progress
  OpenPreview,     // open the current task's input in the player
};

struct TSelectionDecision {
  bool ListEmpty = true;         // the introduction picture instead of the list
  int CurrentRow = -1;           // the one selected row; -1 for none or several
  uint32_t ActionMask = EmptyListMask;
  std::optional<uint8_t> PreviewMask;  // nothing: PreviewMask stays as it is
  TPreviewStep Preview = TPreviewStep::Keep;
  int TrackPosition = 0;         // for ShowProgress: Progress x 100, rounded
  bool ResetPauseCaption = false;  // btn_PauseResume shows "暂停"
  bool SubtitleAllowed = true;   // act_zm: no selected task is other than Plain
};

// The selection handler's decision for the rows in list order.  `idle` is
// the task manager's IsIdle.  act_RemoveAllJobs is not forced off here
// (ApplyActionMask does that from `idle`).
TSelectionDecision DecideSelection(const std::vector<TSelectionRow>& rows, bool idle);

// The mask as the commands take it: bit 7 off while the manager is not idle.
uint32_t EffectiveActionMask(uint32_t mask, bool idle);

// --- Format combos -------------------------------------------------------------------

// The format a class change selects among the class's format names: the one
// last used in the class, else the default's position (-1 when the default
// is in another class), else the first; -1 only for a class without formats.
int ChooseFormatIndex(const std::vector<std::string>& names, std::string_view lastUsed, int defaultIndex);

// --- Preview track bar ------------------------------------------------------------

// The value a click at x sets: fraction (x - h - 2) / (w - 2h) clamped to
// 0 ... 1 (0 when w - 2h is not positive), min + (max - min) x fraction
// rounded to the nearest integer.  h is half the thumb's width, w the
// track's width.
int ScrubValue(int x, int thumbHalf, int trackWidth, int minimum, int maximum);
// Where the player goes when the scrub ends: duration x value / max
// (integer arithmetic; 0 when max is 0).
int64_t ScrubSeekPosition(int64_t duration, int value, int maximum);
// The track bar's position for a playing time: time x 100 / duration,
// rounded; 0 for a duration not above zero.
int TrackPositionOfTime(int64_t time, int64_t duration);
// The track bar's position for a task's progress (0 ... 1): x 100, rounded.
int TrackPositionOfProgress(float progress);

// --- Preview caption ----------------------------------------------------------------
inline constexpr std::string_view PreviewCaption = "    预览";
inline constexpr std::string_view PreviewFileCaptionPrefix = "    预览：";

// "    预览：" + name, shortened to fit `width` (pixels as `measure` counts
// them): characters are taken off the end until the text plus "..." fits,
// then "..." is appended.  A text that fits is returned whole.
std::string ShortenPreviewCaption(std::string_view fileName, int width,
                                  const std::function<int(std::string_view)>& measure);

// The player's error text with the script path replaced by the real input
// (the plain text when the script path does not occur in it).
std::string PreviewErrorText(std::string_view playerError, std::string_view scriptPath,
                             std::string_view originalSource);

// --- Help pages -----------------------------------------------------------------------
inline constexpr std::string_view HelpVersion = "20120519";

// The server's base address when it is a usable http or https address
// (trailing "/" removed); nothing otherwise (no server: the shipped page).
std::optional<std::string> UsableServerBase(std::string_view base);
// "<base>/go/?id=<product>&op=help&ver=20120519&refer=client".
std::string OnlineHelpUrl(std::string_view base, std::string_view productNumber);
// "<base>/help/mini/?id=<product>&ver=20120519".
std::string MiniHelpUrl(std::string_view base, std::string_view productNumber);
// "<base>/".
std::string HomePageUrl(std::string_view base);

}  // namespace vidora
