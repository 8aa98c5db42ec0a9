// A task engine whose order a test reads, rows kept in memory, and tasks
// made to measure, for the task manager's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommonHelpers.h"
#include "EngineSession.h"
#include "TaskManager.h"
#include "TaskRows.h"

namespace vidora::test {

// The engine's task list as TaskIds, changed by the calls as the engine
// session changes its own: tasks are appended, exchanged and removed; an
// empty list ignores RemoveTask.  `busy` refuses every change as a working
// batch does.
class TFakeTaskEngine : public ITaskEngine {
 public:
  std::vector<int32_t> order;          // TaskIds in engine order
  std::vector<std::string> joinLists;  // member lists of AddJoinTask, in call order
  bool refuse = false;                 // AddTask and AddJoinTask fail
  bool busy = false;
  int outputExistsAnswers = 0;         // AddTask calls answered AddTaskOutputExists
  int stops = 0;
  int resumes = 0;
  int clears = 0;

  int32_t AddTask(TTaskRecord& task) override {
    if (busy || refuse) return -1;
    if (outputExistsAnswers > 0) {
      --outputExistsAnswers;
      return AddTaskOutputExists;
    }
    order.push_back(task.TaskId);
    return int32_t(order.size() - 1);
  }
  int32_t AddJoinTask(TTaskRecord& task, const std::string& members) override {
    if (busy || refuse) return -1;
    joinLists.push_back(members);
    order.push_back(task.TaskId);
    return int32_t(order.size() - 1);
  }
  bool RemoveTask(int32_t index) override {
    if (busy) return false;
    if (order.empty()) return true;
    if (index < 0 || size_t(index) >= order.size()) return false;
    order.erase(order.begin() + index);
    return true;
  }
  bool MoveForward(int32_t index) override {
    if (busy || index < 1 || size_t(index) >= order.size()) return false;
    std::swap(order[size_t(index)], order[size_t(index) - 1]);
    return true;
  }
  bool MoveBackward(int32_t index) override {
    if (busy || index < 0 || size_t(index) + 1 >= order.size()) return false;
    std::swap(order[size_t(index)], order[size_t(index) + 1]);
    return true;
  }
  void StopTask() override { ++stops; }
  void ResumeTask() override { ++resumes; }
  void ClearTaskList() override {
    ++clears;
    order.clear();
  }
};

// Rows in memory.
class TMemoryRows : public ITaskRows {
 public:
  struct TRow {
    std::optional<int32_t> task;
    TTaskRowTexts texts;
    bool selected = false;
  };
  std::vector<TRow> rows;
  int repaints = 0;

  int RowCount() const override { return int(rows.size()); }
  std::optional<int32_t> RowTask(int row) const override { return rows.at(size_t(row)).task; }
  void AppendRow(int32_t taskId, const TTaskRowTexts& texts) override {
    rows.push_back({taskId, texts, false});
  }
  void InsertRow(int row, int32_t taskId, const TTaskRowTexts& texts) override {
    rows.insert(rows.begin() + row, {taskId, texts, false});
  }
  std::string CellText(int row, TTaskColumn column) const override {
    return column == TTaskColumn::Status ? "" : rows.at(size_t(row)).texts[size_t(column) - 1];
  }
  void SetCellText(int row, TTaskColumn column, std::string_view text) override {
    if (column != TTaskColumn::Status) rows.at(size_t(row)).texts[size_t(column) - 1] = text;
  }
  void DeleteRow(int row) override { rows.erase(rows.begin() + row); }
  void ClearRows() override { rows.clear(); }
  bool IsRowSelected(int row) const override { return rows.at(size_t(row)).selected; }
  void Repaint() override { ++repaints; }

  std::vector<int32_t> Tasks() const {
    std::vector<int32_t> ids;
    for (const TRow& row : rows) ids.push_back(row.task.value_or(-1));
    return ids;
  }
  void Select(std::initializer_list<int> selected) {
    for (TRow& row : rows) row.selected = false;
    for (const int row : selected) rows.at(size_t(row)).selected = true;
  }
};

// A task as the main window makes it: New, not handed to the engine.
inline std::unique_ptr<TTaskEntry> NewTask(const std::string& source = "/in/clip.avi",
                                           TaskKind kind = TaskKind::Plain) {
  auto entry = std::make_unique<TTaskEntry>();
  TTaskRecord& task = entry->Record();
  task.EngineIndex = EngineIndexNotHanded;
  task.Status = TaskStatus::New;
  task.DisplayFlags = DisplayFlagsCreated;
  task.TaskKind = kind;
  SetText(task.SourceFile, source);
  SetText(task.OutputFolder, "/out");
  SetText(task.OutputFileName, "clip.mp4");
  return entry;
}

// The TaskIds of the manager's tasks in list order.
inline std::vector<int32_t> ListOrder(const TTaskManager& manager) {
  std::vector<int32_t> ids;
  for (size_t i = 0; i < manager.Count(); ++i) ids.push_back(manager.Task(i).TaskId);
  return ids;
}

// The engine holds the Queued tasks in their list order, each at its
// EngineIndex.
inline void ExpectEngineInStep(const TTaskManager& manager, const TFakeTaskEngine& engine) {
  std::vector<int32_t> queued;
  for (size_t i = 0; i < manager.Count(); ++i) {
    const TTaskRecord& task = manager.Task(i);
    if (task.Status != TaskStatus::Queued) continue;
    queued.push_back(task.TaskId);
    const int32_t index = task.EngineIndex;
    ASSERT_GE(index, 0) << "task " << int32_t(task.TaskId);
    ASSERT_LT(size_t(index), engine.order.size()) << "task " << int32_t(task.TaskId);
    EXPECT_EQ(engine.order[size_t(index)], int32_t(task.TaskId)) << "EngineIndex of task " << int32_t(task.TaskId);
  }
  EXPECT_EQ(engine.order, queued) << "the engine's order is the list's order";
}

}  // namespace vidora::test
