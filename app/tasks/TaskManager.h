// TTaskManager: the GUI's list of conversion tasks.
//
// It owns the task records (one TTaskEntry each, in display order), numbers
// them, keeps their Status in step with the engine, decides which tasks go
// to the engine and in which order, merges catalogue formats into tasks,
// fills and refreshes the rows of the task list (through ITaskRows) and
// writes and reads the task list inside the user profile (ITaskListStore).
//
// The engine order: every task handed to the engine (Queued) sits at the
// engine position EngineIndex, and the engine's order of those tasks is
// their order in the list.  Submitting appends a task to the engine and
// moves it forward past the Queued tasks that follow it in the list; moving
// two Queued neighbours exchanges them in the engine too; removing a Queued
// task closes its gap.  Every EngineIndex that such a change shifts is
// updated with it.
//
// Joins: a join task (TaskKind Join) lists its members' TaskIds in Members;
// members (JoinInput, JoinOutput) carry the join's TaskId in GroupId.
// Members stay in the manager but have no row.
//
// Not thread-safe: the GUI's main thread owns it (engine events reach it
// through the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TaskEngine.h"
#include "TaskRecord.h"
#include "TaskRows.h"
#include "UserProfile.h"

namespace vidora {

struct TFormatRow;
class TOutputFormatList;

// Codes of the submission handler.
inline constexpr int32_t SubmitOutputExists = -1000;  // true lets the submission go on
inline constexpr int32_t SubmitRefused = -1001;       // the engine refused the task

// A join member (JoinInput, JoinOutput): it has no row.
inline bool IsJoinMember(const TTaskRecord& task) {
  return task.TaskKind == TaskKind::JoinInput || task.TaskKind == TaskKind::JoinOutput;
}

// A task that 开始 can convert: New or Waiting, or a stopped or failed one,
// which goes back to waiting with its settings.  A DVD task entered the
// engine when it was added and is not taken again once it failed.
inline bool CanStart(const TTaskRecord& task) {
  if (task.Status == TaskStatus::New || task.Status == TaskStatus::Waiting) return true;
  return task.Status == TaskStatus::Failed && task.TaskKind != TaskKind::Dvd;
}

// A host object a task keeps for its picture watermark (the GUI's picture
// with its key colour made transparent).  The record's PictureMarkImage slot
// names it through a pointer block while the entry lives.
class TTaskPicture {
 public:
  virtual ~TTaskPicture() = default;
};

// One task of the list: the record and what it owns (its Members and
// InfoText blocks, its watermark picture).  The record starts zero-filled;
// the blocks and the picture are released with the entry.
class TTaskEntry {
 public:
  TTaskEntry() = default;
  explicit TTaskEntry(const TTaskRecord& record) : record_(record) {}
  ~TTaskEntry();
  TTaskEntry(const TTaskEntry&) = delete;
  TTaskEntry& operator=(const TTaskEntry&) = delete;

  TTaskRecord& Record() { return record_; }
  const TTaskRecord& Record() const { return record_; }
  TTaskPicture* Picture() const { return picture_.get(); }
  // Replaces the picture and the record's PictureMarkImage slot (none for
  // null).
  void SetPicture(std::unique_ptr<TTaskPicture> picture);

 private:
  TTaskRecord record_{};
  std::unique_ptr<TTaskPicture> picture_;
};

class TTaskManager : public ITaskListStore {
 public:
  // Answers a submission problem (SubmitOutputExists: the output file exists,
  // true lets the submission go on -- the GUI names the task afresh first;
  // SubmitRefused: the engine refused the task).
  using TSubmitErrorHandler = std::function<bool(TTaskRecord& task, int32_t code)>;
  // The watermark picture of a restored task: PictureMarkFile with
  // PictureMarkKeyColor made transparent; null when it cannot be loaded.
  using TPictureLoader = std::function<std::unique_ptr<TTaskPicture>(const TTaskRecord& task)>;

  explicit TTaskManager(ITaskEngine& engine) : engine_(engine) {}
  ~TTaskManager() override;
  TTaskManager(const TTaskManager&) = delete;
  TTaskManager& operator=(const TTaskManager&) = delete;

  void SetOnSubmitError(TSubmitErrorHandler handler) { onSubmitError_ = std::move(handler); }
  void SetPictureLoader(TPictureLoader loader) { pictureLoader_ = std::move(loader); }

  size_t Count() const { return entries_.size(); }
  TTaskRecord& Task(size_t index) { return entries_.at(index)->Record(); }
  const TTaskRecord& Task(size_t index) const { return entries_.at(index)->Record(); }
  // The entry holding a record of this list; null for any other record.
  TTaskEntry* EntryOf(const TTaskRecord& task) const;
  int32_t NextTaskId() const { return nextTaskId_; }
  int32_t QueuedCount() const { return queuedCount_; }
  bool Started() const { return started_; }

  // --- The list ---------------------------------------------------------------

  // Gives the task (a non-null entry) the next TaskId and adds it as the
  // last entry; returns the id.
  int32_t AppendTask(std::unique_ptr<TTaskEntry> entry);
  // Moves a New, Waiting or Queued task before the last earlier task it may
  // pass (New or Waiting; any task for a Queued one), or after the first
  // later one.  Refused between a join and its member, when nothing may be
  // passed, or when the engine refuses to exchange two Queued tasks.
  bool MoveTaskUp(TTaskRecord& task);
  bool MoveTaskDown(TTaskRecord& task);
  // Refused for Started, Paused and Converting tasks, and for a Queued one
  // unless the manager is idle (it then leaves the engine too).  Removing a
  // join removes its members.
  bool RemoveTask(TTaskRecord& task);
  TTaskRecord* FindTask(int32_t taskId) const;
  // The first Started or Converting task at that engine position.
  TTaskRecord* FindRunning(int32_t engineIndex) const;
  // Releases every task.
  void ClearTasks() override;

  // --- The batch --------------------------------------------------------------

  // True when nothing is queued and no batch is started.
  bool IsIdle() const { return queuedCount_ <= 0 && !started_; }
  // Hands a task that can start (CanStart) to the engine; while a batch is
  // started it only becomes Waiting.  A stopped or failed task starts again
  // from nothing (progress and times cleared).
  void SubmitTask(TTaskRecord& task);
  // The same for every task that can start, in list order; their stop marks
  // are cleared (the user asked for them again).
  void SubmitAll();
  // True when the caller must start a new batch: the Queued tasks became
  // Started.  In a started batch, Paused tasks become Converting and the
  // engine resumes (false).
  bool StartOrResume();
  // Nothing queued, no batch: the engine is stopped and emptied.
  void ResetBatch();
  // The Converting task at that engine position is Finished; its row's
  // progress cell is emptied.
  void MarkFinished(int32_t engineIndex, ITaskRows& rows);
  // Clears every StopMark; true when one was set.
  bool TakeStopMarks();
  // After a batch: false while a task converts.  Otherwise resets the batch
  // and, with `submit`, submits every Waiting task without a StopMark; true
  // when there was one.
  bool ResubmitWaiting(bool submit);

  // --- Formats ----------------------------------------------------------------

  // Merges a catalogue format's parameters into the task (MergeTaskFormat).
  static void MergeFormat(TTaskRecord& task, const TFormatRow& format, bool autoOptimise);
  // The user picked another format: every task with a row that can start
  // (all of them with `all`, else the selected ones) takes its name, class
  // and parameters; a new key also becomes the output file's extension.
  void ApplyFormat(ITaskRows& rows, const TFormatRow& format, bool all);
  // The user picked another output folder: every task that can start (join
  // members too; not DVD tasks, whose output the engine opened when they were
  // added) writes there, a plain task under its default name made again in
  // that folder.  The number of tasks moved.
  int MoveToFolder(const std::string& folder);

  // --- Rows -------------------------------------------------------------------

  void AddRow(ITaskRows& rows, const TTaskRecord& task) const;
  // Gives every task that is not a join member a row (added, or its
  // duration, output name and progress cells updated); drops rows of members
  // and rows naming no task.  `clear` empties the rows first.
  void RefreshRows(ITaskRows& rows, bool clear) const;
  // Removes the tasks of all rows, or of the selected ones, and the rows of
  // the tasks removed.
  void RemoveTasks(ITaskRows& rows, bool all);
  // Move up / move down: the first selected row whose task MoveTaskUp /
  // MoveTaskDown moves goes one place up or down (a copy inserted above, or
  // two places below, and the old row deleted); a row already at the edge
  // stays where it is.  The row's new position; -1 when no task moved.
  int MoveSelectedRow(ITaskRows& rows, bool up);
  // The row of FindRunning(engineIndex); -1 when none.
  int FindRunningRow(const ITaskRows& rows, int32_t engineIndex) const;
  // The texts a new row shows for the task.
  static TTaskRowTexts RowTexts(const TTaskRecord& task);

  // --- The saved task list (ITaskListStore) -----------------------------------

  // Writes the list; an empty list is written, and numbered again, from 0.
  void SaveTasks(TByteBuffer& out) override;
  // Replaces the list with the one read.  Each restored task's format is made
  // known to the catalogue, its watermark picture reloaded, and an
  // unfinished status (Queued ... Converting, Failed, or no known status)
  // becomes Waiting -- but an unfinished DVD task becomes Failed, out of the
  // engine (its titles were handed to another run's engine).  A refused
  // stream leaves the list empty.
  bool LoadTasks(TByteReader& in, TOutputFormatList& catalogue, std::string& error) override;

 private:
  ptrdiff_t IndexOf(const TTaskRecord& task) const;
  // A New or Waiting task: Waiting while a batch is started, else submitted.
  void HandOver(TTaskRecord& task);
  // Output check, engine call, engine order, Queued.
  void Submit(TTaskRecord& task);
  // AddTask, asking the handler once more when a file took the output name.
  int32_t AddToEngine(TTaskRecord& task);
  // "a|b|" of a join's members, or nothing while it is not complete.
  std::optional<std::string> JoinMemberList(const TTaskRecord& join) const;
  // Moves the engine's last task forward to its list position; its index.
  int32_t PlaceInEngine(const TTaskRecord& task, int32_t index);
  // Moves by `delta` the engine positions from `from` to `to` of the tasks
  // in the engine, `except` left alone.
  void ShiftEngineIndexes(int64_t from, int64_t to, int32_t delta, const TTaskRecord* except);
  bool ReportSubmitError(TTaskRecord& task, int32_t code);

  ITaskEngine& engine_;
  std::vector<std::unique_ptr<TTaskEntry>> entries_;
  int32_t nextTaskId_ = 0;
  int32_t queuedCount_ = 0;
  bool started_ = false;
  TSubmitErrorHandler onSubmitError_;
  TPictureLoader pictureLoader_;
};

}  // namespace vidora
