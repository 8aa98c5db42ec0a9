// The rules of the two settings dialogs without a widget, so tests drive
// them without a window.  Plain C++: no Qt.
//
// "系统选项" (Tfrm_DefaultSet) shows a TDefaultSetValues in its controls:
// initialised once from the profile, kept between showings, checked as a
// whole and written into the profile by OK (ApplyDefaultSetValues), or
// replaced by the profile's defaults by the reset button
// (ResetProfileToDefaults).  OK writes either every value or none: a value
// out of range refuses the whole OK with a message naming it.
//
// "输出格式设置" (Tfrm_option) writes the settings panel's choices into the
// selected catalogue format and saves the catalogue (ApplyOutputFormatChoices);
// a catalogue that cannot be saved is put back as it was.
//
// Main thread only, like the profile and the catalogue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ConvertFormatRules.h"
#include "UserProfile.h"

namespace vidora {

// The main window's after-batch actions (its AfterBatchAction field).
inline constexpr int32_t AfterBatchNone = -1;
inline constexpr int32_t AfterBatchOpenOutputFolder = 1;
inline constexpr int32_t AfterBatchExit = 2;
inline constexpr int32_t AfterBatchShutDown = 3;
inline constexpr int32_t AfterBatchHibernate = 4;
inline constexpr int32_t AfterBatchScreenSaver = 5;

// Items of the controls, in the order of the values they stand for.
inline constexpr int AfterBatchChoiceCount = 6;
inline constexpr std::array<const char*, SnapshotKindCount> SnapshotKindItems = {
    "BMP", "JPEG", "GIF", "TIFF", "PNG"};
inline constexpr std::array<const char*, AfterBatchChoiceCount> AfterBatchItems = {
    "无动作", "打开输出目录", "退出程序", "关机", "休眠", "待机"};
inline constexpr std::array<const char*, ThreadPriorityCount> ThreadPriorityItems = {
    "系统空闲时运行", "最低优先级运行", "较低优先级运行", "正常优先级运行",
    "较高优先级运行", "最高优先级运行", "独占优先级运行"};
inline constexpr std::array<const char*, ThreadCountChoiceCount> ThreadCountItems = {
    "1个",  "2个（推荐）", "3个",  "4个",  "5个",  "6个",  "7个",  "8个",
    "9个",  "10个",        "11个", "12个", "13个", "14个", "15个", "16个"};

// The after-batch choice the dialog starts with and shows after a reset.
inline constexpr int OpenOutputFolderChoice = 1;

// Position of "任务完成后执行：" → AfterBatchAction: 0 gives AfterBatchNone,
// 1 ... 5 the action of the same number; a position out of range gives
// AfterBatchNone.
int32_t AfterBatchActionOfChoice(int choice);
// The reverse; an action without a position gives 0 ("无动作").
int AfterBatchChoiceOfAction(int32_t action);

// The two folders of the dialog.
enum class TSettingsFolder { Output, Snapshot };
// How many bytes of UTF-8 a folder may have: its profile field less the
// terminating zero.
inline constexpr size_t SettingsFolderCapacity = sizeof(TProfileSettings::OutputFolder) - 1;
static_assert(sizeof(TProfileSettings::SnapshotFolder) - 1 == SettingsFolderCapacity);

// The folder's caption without the colon ("音视频文件存储路径", "截图存储路径").
const char* SettingsFolderName(TSettingsFolder folder);
// Empty when the folder fits its profile field; otherwise the message that
// says why it does not (the profile would cut it).
std::string CheckSettingsFolder(TSettingsFolder which, std::string_view folder);

// What the controls of "系统选项" show.
struct TDefaultSetValues {
  std::string OutputFolder;
  std::string SnapshotFolder;
  int SnapshotKind = 1;                           // 0 BMP ... 4 PNG
  int AfterBatchChoice = OpenOutputFolderChoice;  // 0 无动作 ... 5 待机
  int ThreadPriority = 3;                         // 0 idle ... 6 time-critical
  int ThreadCountChoice = 1;                      // threads = choice + 1
  bool PreviewOnConvert = false;
  bool MinimizeToTray = false;
  bool AutoOptimize = true;

  bool operator==(const TDefaultSetValues&) const = default;
};

// The profile's values for the controls (reading the output folder creates
// it when missing); the after-batch choice is `afterBatchChoice`, which the
// profile does not hold.
TDefaultSetValues DefaultSetValuesOf(TUserProfile& profile, int afterBatchChoice);

// Empty when OK can write every value; otherwise the message for the first
// value out of range.
std::string CheckDefaultSetValues(const TDefaultSetValues& values);

// OK: when CheckDefaultSetValues finds nothing, writes priority, thread
// count, snapshot kind, tray, preview and auto-optimise, then the output and
// snapshot folders into the profile (not saved: the caller saves) and
// returns true.  Otherwise the profile is left as it was and `message` says
// why.
bool ApplyDefaultSetValues(const TDefaultSetValues& values, TUserProfile& profile,
                           std::string& message);

// The reset button: the profile's defaults for the dialog's values (priority
// 3, thread count choice 1, snapshot kind 1, tray, preview and auto-optimise
// on) and its default folders, created when missing (DefaultFolders).  The
// rest of the profile (last folder, default format, tree, tasks) stays.
// Returns what the controls show then, the after-batch choice on
// "打开输出目录".
TDefaultSetValues ResetProfileToDefaults(TUserProfile& profile);

// OK of "输出格式设置": when `makeDefault` is set, the panel's selected format
// becomes the catalogue's default (without saving); the panel's choices are
// written into that format's parameter block; the catalogue is saved.  True
// when it was saved.  When the save fails, the block and the default are
// put back as they were and `message` says so.  Without a selected format
// only the save happens.
bool ApplyOutputFormatChoices(TOutputFormatList& catalogue, const TConvertFormatModel& panel,
                              bool makeDefault, std::string& message);

}  // namespace vidora
