// The task manager's rows, formats and saved list.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "CommonHelpers.h"
#include "TaskPreparation.h"
#include "OutputFormatList.h"
#include "OutputNames.h"
#include "TaskListFile.h"
#include "TaskManager.h"

namespace vidora {
namespace {

// Label shown in the input-file column for join tasks, in place of a file name.
constexpr std::string_view JoinRowText = "[合并文件]";
// Label shown in the input-file column for DVD tasks, which have no single source file.
constexpr std::string_view DvdRowText = "[DVD源]";
// Shown in the elapsed and remaining columns; RowTexts fills both with it.
constexpr std::string_view NoTimeText = "00:00:00";

// Returns the text after the last '/', or the whole path when it has no '/'; an empty path gives
// an empty name.
std::string FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Whole seconds of a time in microseconds, as the row shows them; no time
// (or a negative one) shows as 0.
std::string DurationText(int64_t microseconds) {
  // Dividing truncates to whole seconds (90,500,000 µs gives 90). The clamp turns negative times
  // into 0 and caps the value at INT32_MAX, so the int32_t cast cannot overflow.
  const int64_t seconds = std::clamp<int64_t>(microseconds / 1000000, 0, INT32_MAX);
  return FormatSeconds(int32_t(seconds));
}

std::string ProgressText(const TTaskRecord& task) {
  // Only a finished task shows "100"; every other status shows "0". The live percentage is not
  // shown as text.
  return task.Status == TaskStatus::Finished ? "100" : "0";
}

// The output size the video bit rate gives over the input's duration.
std::string EstimatedSizeText(const TTaskRecord& task) {
  // Bytes are bit rate / 8 times the duration in seconds. For example, 1,000,000 and 60,000,000 µs
  // give 125,000 × 60 = 7,500,000 bytes.
  const int32_t bitRate = task.VideoBitRate;
  const int64_t duration = task.Duration;
  const double bytes = double(bitRate) / 8.0 * (double(duration) / 1e6);
  // A NaN or infinite result gives 0. The clamp keeps llround inside the int64_t range.
  return FormatSize(std::isfinite(bytes) ? std::llround(std::clamp(bytes, -9e18, 9e18)) : 0);
}

// A task's file name with another extension.
std::string WithExtension(const std::string& fileName, std::string_view key) {
  // "movie.avi" with key "mp4" gives "movie.mp4". A name with no dot keeps its whole text, so
  // "movie" gives "movie.mp4".
  const size_t dot = fileName.rfind('.');
  return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + "." + std::string(key);
}

}  // namespace

// --- Formats ------------------------------------------------------------------

void TTaskManager::MergeFormat(TTaskRecord& task, const TFormatRow& format, bool autoOptimise) {
  MergeTaskFormat(task, format, autoOptimise);
}

// Applies to selected rows only, or to every row when `all` is set. Rows without a task, and tasks
// that CanStart refuses, are left unchanged.
void TTaskManager::ApplyFormat(ITaskRows& rows, const TFormatRow& format, bool all) {
  const std::string key = FieldText(format.Record.Parameters.FormatKey);
  for (int row = 0; row < rows.RowCount(); ++row) {
    if (!all && !rows.IsRowSelected(row)) continue;
    const std::optional<int32_t> id = rows.RowTask(row);
    TTaskRecord* task = id ? FindTask(*id) : nullptr;
    if (!task || !CanStart(*task)) continue;
    SetText(task->FormatName, format.Name());
    task->FormatClassId = format.Record.ClassId;
    // The output name's extension is rewritten only when the format key really changes.
    // Re-applying the same format keeps a name the user edited.
    if (GetText(task->FormatKey) != key) {
      SetText(task->FormatKey, key);
      SetText(task->OutputFileName, WithExtension(GetText(task->OutputFileName), key));
    }
    // autoOptimise is false here, so applying a format to existing tasks never auto-optimises
    // them.
    MergeFormat(*task, format, false);
  }
}

// Returns how many tasks got the new folder. DVD tasks, tasks that cannot start and tasks already
// in that folder are skipped and not counted.
int TTaskManager::MoveToFolder(const std::string& folder) {
  int moved = 0;
  for (const auto& entry : entries_) {
    TTaskRecord& task = entry->Record();
    if (!CanStart(task) || task.TaskKind == TaskKind::Dvd || GetText(task.OutputFolder) == folder) continue;
    SetText(task.OutputFolder, folder);
    // Only plain tasks get a fresh default output file name; other kinds keep theirs.
    if (task.TaskKind == TaskKind::Plain) GenerateDefaultOutputFileName(task);
    ++moved;
  }
  return moved;
}

// --- Rows ---------------------------------------------------------------------

TTaskRowTexts TTaskManager::RowTexts(const TTaskRecord& task) {
  TTaskRowTexts texts;
  // Column Status has no text, so column N is stored at index N - 1 of the row texts.
  const auto at = [&](TTaskColumn column) -> std::string& { return texts[size_t(column) - 1]; };
  if (task.TaskKind == TaskKind::Join) {
    at(TTaskColumn::InputFile) = JoinRowText;
  } else if (task.TaskKind == TaskKind::Dvd) {
    at(TTaskColumn::InputFile) = DvdRowText;
  } else {
    const std::string original = GetText(task.OriginalSource);
    // Prefers the original source when one is recorded, and otherwise falls back to the source
    // file.
    at(TTaskColumn::InputFile) = FileNameOf(original.empty() ? GetText(task.SourceFile) : original);
  }
  // This uses the full duration. RefreshRows shows the trim length instead when trimming is
  // enabled.
  at(TTaskColumn::Duration) = DurationText(task.Duration);
  at(TTaskColumn::FileSize) = FormatSize(task.FileSize);
  at(TTaskColumn::OutputFile) = GetText(task.OutputFileName);
  at(TTaskColumn::Progress) = ProgressText(task);
  at(TTaskColumn::Elapsed) = NoTimeText;
  at(TTaskColumn::Remaining) = NoTimeText;
  at(TTaskColumn::OutputSize) = EstimatedSizeText(task);
  at(TTaskColumn::Subtitle) = FileNameOf(GetText(task.SubtitleFile));
  return texts;
}

void TTaskManager::AddRow(ITaskRows& rows, const TTaskRecord& task) const {
  rows.AppendRow(task.TaskId, RowTexts(task));
}

void TTaskManager::RefreshRows(ITaskRows& rows, bool clear) const {
  if (clear) rows.ClearRows();
  // Rows naming no task (it was removed) go first; then every task that is
  // not a join member gets its row or an update of it.
  std::unordered_map<int32_t, int> rowOf;
  // Walks bottom-up so that deleting a row never shifts a row still to be visited.
  for (int row = rows.RowCount() - 1; row >= 0; --row) {
    const std::optional<int32_t> id = rows.RowTask(row);
    if (!id || !FindTask(*id)) rows.DeleteRow(row);
  }
  // Every row left names an existing task, so dereferencing is sound here. Walking bottom-up means
  // the topmost row wins for any task shown twice.
  for (int row = rows.RowCount() - 1; row >= 0; --row) rowOf[*rows.RowTask(row)] = row;
  for (const auto& entry : entries_) {
    const TTaskRecord& task = entry->Record();
    // Join members never get a row of their own.
    if (IsJoinMember(task)) continue;
    const auto found = rowOf.find(task.TaskId);
    if (found == rowOf.end()) {
      AddRow(rows, task);
      continue;
    }
    const int row = found->second;
    rows.SetCellText(row, TTaskColumn::Duration,
                     DurationText(task.TrimEnabled == 1 ? task.TrimLength : task.Duration));
    const std::string output = GetText(task.OutputFileName);
    // The output cell is written only when its text differs, which avoids redundant updates.
    if (rows.CellText(row, TTaskColumn::OutputFile) != output)
      rows.SetCellText(row, TTaskColumn::OutputFile, output);
    rows.SetCellText(row, TTaskColumn::Progress, ProgressText(task));
  }
  // Removes rows of tasks that became join members after their row was made.
  for (int row = rows.RowCount() - 1; row >= 0; --row) {
    const TTaskRecord* task = FindTask(*rows.RowTask(row));
    if (task && IsJoinMember(*task)) rows.DeleteRow(row);
  }
  // Skipped after a clear, because every row was just appended fresh.
  if (!clear) rows.Repaint();
}

void TTaskManager::RemoveTasks(ITaskRows& rows, bool all) {
  // From the last row up, so that deleting a row moves none still to visit.
  for (int row = rows.RowCount() - 1; row >= 0; --row) {
    if (!all && !rows.IsRowSelected(row)) continue;
    const std::optional<int32_t> id = rows.RowTask(row);
    TTaskRecord* task = id ? FindTask(*id) : nullptr;
    // The row goes only when RemoveTask succeeds, so a task it refuses keeps its row.
    if (task && RemoveTask(*task)) rows.DeleteRow(row);
  }
}

// Acts on the first selected row whose task actually moves. It returns that row's new index, the
// same index at the list's edge, or -1 when no selected task moved.
int TTaskManager::MoveSelectedRow(ITaskRows& rows, bool up) {
  for (int row = 0; row < rows.RowCount(); ++row) {
    if (!rows.IsRowSelected(row)) continue;
    const std::optional<int32_t> id = rows.RowTask(row);
    TTaskRecord* task = id ? FindTask(*id) : nullptr;
    if (!task || !(up ? MoveTaskUp(*task) : MoveTaskDown(*task))) continue;
    // The task may have passed join members, which have no row: the row
    // moves one place whatever the task passed, never beyond the edge.
    if (up ? row == 0 : row + 1 >= rows.RowCount()) return row;
    TTaskRowTexts texts;
    // Copies the texts of columns 1 to 9 so the row can be rebuilt at its new place.
    for (int column = 1; column < TaskColumnCount; ++column)
      texts[size_t(column) - 1] = rows.CellText(row, TTaskColumn(column));
    if (up) {
      // Inserting above pushes the old row to row + 1, which is then deleted.
      rows.InsertRow(row - 1, *id, texts);
      rows.DeleteRow(row + 1);
      return row - 1;
    }
    // For example, with row 3: insert at 5, below row 4, then delete 3, so the copy lands at 4.
    rows.InsertRow(row + 2, *id, texts);
    rows.DeleteRow(row);
    return row + 1;
  }
  return -1;
}

int TTaskManager::FindRunningRow(const ITaskRows& rows, int32_t engineIndex) const {
  const TTaskRecord* task = FindRunning(engineIndex);
  // -1 when no task runs on that engine index or when no row shows the running task.
  return task ? FindTaskRow(rows, task->TaskId) : -1;
}

// --- The saved task list --------------------------------------------------------

void TTaskManager::SaveTasks(TByteBuffer& out) {
  // With no tasks, numbering restarts at 0 in the saved list.
  if (entries_.empty()) nextTaskId_ = 0;
  TStoredTaskList list;
  list.NextTaskId = nextTaskId_;
  list.Tasks.reserve(entries_.size());
  for (const auto& entry : entries_) {
    TStoredTask& stored = list.Tasks.emplace_back();
    stored.Record = entry->Record();
    // Each task's members and info text are stored beside its record.
    stored.Members = GetMembers(entry->Record());
    stored.InfoText = GetInfoText(entry->Record());
    NormaliseStoredRecord(stored);
  }
  WriteTaskList(list, out);
}

bool TTaskManager::LoadTasks(TByteReader& in, TOutputFormatList& catalogue, std::string& error) {
  // The current tasks are cleared first, so a failed read leaves the manager empty.
  ClearTasks();
  TStoredTaskList list;
  if (!ReadTaskList(in, list, error)) return false;
  for (TStoredTask& stored : list.Tasks) {
    auto entry = std::make_unique<TTaskEntry>(stored.Record);
    TTaskRecord& task = entry->Record();
    // The stored sizes describe blocks of another run; the blocks are made
    // anew from the stream.
    ClearRunTimeSlots(task);
    task.MemberBytes = 0;
    task.InfoTextSize = 0;
    SetMembers(task, stored.Members);
    SetInfoText(task, stored.InfoText);
    const std::string formatName = GetText(task.FormatName);
    // Makes sure the catalogue has the saved format name and keeps the class id that the catalogue
    // returns.
    if (!formatName.empty()) task.FormatClassId = catalogue.EnsureFormat(formatName, task.FormatClassId);
    // A picture is loaded only when the mark is enabled and a loader is set.
    if (task.PictureMarkEnabled == 1 && pictureLoader_) entry->SetPicture(pictureLoader_(task));
    // Any status other than New, Waiting or Finished (for example one interrupted while
    // converting) is reloaded as Waiting.
    if (task.Status != TaskStatus::New && task.Status != TaskStatus::Waiting &&
        task.Status != TaskStatus::Finished)
      task.Status = TaskStatus::Waiting;
    if (task.TaskKind == TaskKind::Dvd && task.Status != TaskStatus::Finished) {
      // Its titles went to an engine of another run when it was added: it
      // cannot be converted from the record alone (the user adds it again).
      task.Status = TaskStatus::Failed;
      task.EngineIndex = EngineIndexNotHanded;
    }
    entries_.push_back(std::move(entry));
  }
  // Restores the id counter from the saved list.
  nextTaskId_ = list.NextTaskId;
  return true;
}

}  // namespace vidora
