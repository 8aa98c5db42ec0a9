// The rows of the task list as the task manager sees them: a small interface
// that the GUI's list view implements, so that the manager's rules run (and
// are tested) without a window.
//
// A row shows one task, named by its TaskId (rows never hold the record, so
// a row left behind by a removed task names no task and is dropped on the
// next refresh).  Column 0 shows the task's status picture; the texts of
// columns 1 ... 9 are the row's sub-items 0 ... 8.  Columns 7 and 8 are
// hidden: their texts are kept as data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vidora {

enum class TTaskColumn : int {
  Status = 0,
  InputFile = 1,
  Duration = 2,
  FileSize = 3,
  OutputFile = 4,
  Progress = 5,    // drawn as a bar from the task's Progress
  Elapsed = 6,
  Remaining = 7,   // hidden: estimated remaining time
  OutputSize = 8,  // hidden: output size
  Subtitle = 9,
};
inline constexpr int TaskColumnCount = 10;
inline constexpr int TaskSubItemCount = TaskColumnCount - 1;

struct TTaskColumnInfo {
  std::string_view Caption;
  int Width;  // pixels; 0 for the hidden columns
};
inline constexpr TTaskColumnInfo TaskColumns[TaskColumnCount] = {
    {"状态", 40},     {"输入文件", 90}, {"输入时长", 60}, {"文件大小", 60}, {"输出文件", 90},
    {"转换进度", 60}, {"消耗时间", 70}, {"", 0},          {"", 0},          {"字幕文件", 80},
};

inline constexpr bool IsHiddenColumn(TTaskColumn column) {
  return column == TTaskColumn::Remaining || column == TTaskColumn::OutputSize;
}

// The texts of columns 1 ... 9, in order.
using TTaskRowTexts = std::array<std::string, TaskSubItemCount>;

class ITaskRows {
 public:
  virtual ~ITaskRows() = default;

  virtual int RowCount() const = 0;
  // The task a row shows; nothing for a row without a task.
  virtual std::optional<int32_t> RowTask(int row) const = 0;
  virtual void AppendRow(int32_t taskId, const TTaskRowTexts& texts) = 0;
  // A new row at position `row` (0 ... RowCount()), the rows from there on
  // moving one down.
  virtual void InsertRow(int row, int32_t taskId, const TTaskRowTexts& texts) = 0;
  // Column Status has no text.
  virtual std::string CellText(int row, TTaskColumn column) const = 0;
  virtual void SetCellText(int row, TTaskColumn column, std::string_view text) = 0;
  virtual void DeleteRow(int row) = 0;
  virtual void ClearRows() = 0;
  virtual bool IsRowSelected(int row) const = 0;
  // Draws the rows again (a task's status or progress changed).
  virtual void Repaint() = 0;
};

// The first row showing the task; -1 when none does.
inline int FindTaskRow(const ITaskRows& rows, int32_t taskId) {
  for (int row = 0; row < rows.RowCount(); ++row)
    if (rows.RowTask(row) == taskId) return row;
  return -1;
}

}  // namespace vidora
