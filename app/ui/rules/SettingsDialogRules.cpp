/*
 * Implements the settings dialogs' checks and the transfers between the dialog values and the
 * profile or the format catalogue. DefaultSetValuesOf reads the profile into a TDefaultSetValues.
 * CheckDefaultSetValues runs the folder and choice checks in a fixed order and returns the first
 * message it finds. ApplyDefaultSetValues writes only after that check has passed.
 * ApplyOutputFormatChoices changes a format row in memory, saves the catalogue, and restores the
 * row and the default when the save fails.
 */
#include "SettingsDialogRules.h"

#include <optional>

namespace vidora {
namespace {

// "<caption>的选择超出范围：<value>（应在0到<last>之间）。" when value is not
// a position of a list of `count` entries; empty otherwise.
std::string CheckChoice(const char* caption, int value, int count) {
  // Example: value 6 with count 6 fails, and the message gives a range ending at 5; a count of
  // zero rejects every value.
  if (value >= 0 && value < count) return {};
  return std::string(caption) + "的选择超出范围：" + std::to_string(value) + "（应在0到" +
         std::to_string(count - 1) + "之间）。";
}

}  // namespace

int32_t AfterBatchActionOfChoice(int choice) {
  // Position 0 and any value outside 1 ... 5 map to AfterBatchNone (-1), so both 6 and -3 give -1.
  if (choice <= 0 || choice >= AfterBatchChoiceCount) return AfterBatchNone;
  return int32_t(choice);  // positions 1 ... 5 carry the action's own number
}

int AfterBatchChoiceOfAction(int32_t action) {
  // Actions 1 ... 5 return their own number; AfterBatchNone and any other value return 0, the
  // first item.
  return action >= AfterBatchOpenOutputFolder && action <= AfterBatchScreenSaver ? int(action)
                                                                                 : 0;
}

const char* SettingsFolderName(TSettingsFolder folder) {
  return folder == TSettingsFolder::Output ? "音视频文件存储路径" : "截图存储路径";
}

std::string CheckSettingsFolder(TSettingsFolder which, std::string_view folder) {
  const std::string name = SettingsFolderName(which);
  // The NUL test runs first, so a folder that is both too long and contains a NUL is reported as
  // having an invalid character.
  if (folder.find('\0') != std::string_view::npos)
    return name + "含有无效的字符，请重新选择。";
  // The limit counts bytes, so a folder with multi-byte UTF-8 characters reaches it with fewer
  // characters than SettingsFolderCapacity.
  if (folder.size() > SettingsFolderCapacity)
    return name + "太长：所选路径有" + std::to_string(folder.size()) + "个字节，最多只能保存" +
           std::to_string(SettingsFolderCapacity) + "个字节。请选择较短的路径。";
  return {};
}

TDefaultSetValues DefaultSetValuesOf(TUserProfile& profile, int afterBatchChoice) {
  TDefaultSetValues values;
  values.OutputFolder = profile.OutputFolder();
  values.SnapshotFolder = profile.SnapshotFolder();
  values.SnapshotKind = profile.SnapshotKind();
  values.AfterBatchChoice = afterBatchChoice;
  values.ThreadPriority = profile.ThreadPriority();
  values.ThreadCountChoice = profile.ThreadCountChoice();
  values.PreviewOnConvert = profile.PreviewOnConvert();
  values.MinimizeToTray = profile.MinimizeToTray();
  values.AutoOptimize = profile.AutoOptimize();
  return values;
}

std::string CheckDefaultSetValues(const TDefaultSetValues& values) {
  // All six checks are built before the loop runs, but only the first non-empty message is
  // returned, in this order: output folder, snapshot folder, snapshot kind, after-batch, priority,
  // thread count.
  for (const std::string& problem : {
           CheckSettingsFolder(TSettingsFolder::Output, values.OutputFolder),
           CheckSettingsFolder(TSettingsFolder::Snapshot, values.SnapshotFolder),
           CheckChoice("默认输出快照图片格式", values.SnapshotKind, SnapshotKindCount),
           CheckChoice("任务完成后执行", values.AfterBatchChoice, AfterBatchChoiceCount),
           CheckChoice("后台转换优先级", values.ThreadPriority, ThreadPriorityCount),
           CheckChoice("同时转换任务数", values.ThreadCountChoice, ThreadCountChoiceCount),
       })
    if (!problem.empty()) return problem;
  return {};
}

bool ApplyDefaultSetValues(const TDefaultSetValues& values, TUserProfile& profile,
                           std::string& message) {
  // message is overwritten on every call and is empty whenever true is returned.
  message = CheckDefaultSetValues(values);
  if (!message.empty()) return false;
  // Every value is in range now, so none of the setters below ignores its
  // value: the profile takes all of them.
  profile.SetThreadPriority(values.ThreadPriority);
  profile.SetThreadCountChoice(values.ThreadCountChoice);
  profile.SetSnapshotKind(uint8_t(values.SnapshotKind));
  profile.SetMinimizeToTray(values.MinimizeToTray);
  profile.SetPreviewOnConvert(values.PreviewOnConvert);
  profile.SetAutoOptimize(values.AutoOptimize);
  profile.SetOutputFolder(values.OutputFolder);
  profile.SetSnapshotFolder(values.SnapshotFolder);
  return true;
}

TDefaultSetValues ResetProfileToDefaults(TUserProfile& profile) {
  // Only the non-folder fields of these defaults are read; the folders come from DefaultFolders
  // below.
  const TProfileSettings defaults = DefaultProfileSettings("", "");
  profile.SetThreadPriority(defaults.ThreadPriority);
  profile.SetThreadCountChoice(defaults.ThreadCountChoice);
  profile.SetSnapshotKind(defaults.SnapshotKind);
  // The defaults hold these flags as numbers, so any non-zero value counts as on.
  profile.SetMinimizeToTray(defaults.MinimizeToTray != 0);
  profile.SetPreviewOnConvert(defaults.PreviewOnConvert != 0);
  profile.SetAutoOptimize(defaults.AutoOptimize != 0);
  profile.DefaultFolders();
  // The after-batch choice is not held in the profile, so the reset shows OpenOutputFolderChoice
  // (1) without reading anything.
  return DefaultSetValuesOf(profile, OpenOutputFolderChoice);
}

bool ApplyOutputFormatChoices(TOutputFormatList& catalogue, const TConvertFormatModel& panel,
                              bool makeDefault, std::string& message) {
  // format is null when nothing is selected; then only the save below runs, and a failure has
  // nothing to restore.
  TFormatRow* format = panel.SelectedFormat();
  // Taken before SetDefault so that a failed save can make the old format the default again; it is
  // null when the catalogue has no default.
  TFormatRow* previousDefault = catalogue.DefaultFormat();
  std::optional<TFormatParameters> previousBlock;
  if (format) {
    if (makeDefault) catalogue.SetDefault(*format, false);
    // The parameter block is copied before WriteChoices changes it, so the failure path can put it
    // back whole.
    previousBlock = format->Record.Parameters;
    panel.WriteChoices(format->Record.Parameters);
  }
  // On success nothing is restored and message is left as the caller passed it.
  if (catalogue.Save()) return true;

  // Nothing reached the file (the save renames a finished temporary file
  // over the catalogue), so the rows go back to what the file holds.
  if (format) {
    // previousBlock is always set when format is non-null, so this dereference follows from the
    // branch above.
    format->Record.Parameters = *previousBlock;
    if (previousDefault) catalogue.SetDefault(*previousDefault, false);
  }
  // The catalogue path is included so the message names the file that could not be written.
  message = "输出格式列表无法保存到“" + catalogue.CataloguePath() + "”，所做的设置没有生效。";
  return false;
}

}  // namespace vidora
