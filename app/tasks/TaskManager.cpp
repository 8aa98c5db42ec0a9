// The task list, its engine order and the batch states.  Rows, formats and
// the saved list are in TaskManagerRows.cpp.
#include "TaskManager.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "CommonHelpers.h"
#include "EngineSession.h"

namespace vidora {
namespace {

bool FileExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

bool IsNewOrWaiting(const TTaskRecord& task) {
  return task.Status == TaskStatus::New || task.Status == TaskStatus::Waiting;
}

bool MayMove(const TTaskRecord& task) {
  return IsNewOrWaiting(task) || task.Status == TaskStatus::Queued;
}

// A task the moving one may pass: New or Waiting ones; any task when the
// moving one is Queued.
bool MayPass(const TTaskRecord& moving, const TTaskRecord& other) {
  return moving.Status == TaskStatus::Queued || IsNewOrWaiting(other);
}

// A join and one of its members never pass each other.
bool JoinAndMember(const TTaskRecord& a, const TTaskRecord& b) {
  if (a.TaskKind == TaskKind::Plain || b.TaskKind == TaskKind::Plain) return false;
  return a.GroupId == b.TaskId || b.GroupId == a.TaskId;
}

// Tasks with an engine position: those handed over (Queued), and DVD tasks,
// which enter the engine as soon as they are added.
bool HasEnginePosition(const TTaskRecord& task) {
  if (task.Status == TaskStatus::Queued) return true;
  return task.TaskKind == TaskKind::Dvd && IsNewOrWaiting(task) && task.EngineIndex >= 0;
}

}  // namespace

// --- TTaskEntry ---------------------------------------------------------------

TTaskEntry::~TTaskEntry() {
  FreeRunTimeBlocks(record_);
}

void TTaskEntry::SetPicture(std::unique_ptr<TTaskPicture> picture) {
  FreeBlock(record_.PictureMarkImage);
  record_.PictureMarkImage = NoBlock;
  picture_ = std::move(picture);
  if (picture_) record_.PictureMarkImage = AllocPointerBlock(picture_.get());
}

// --- The list -----------------------------------------------------------------

TTaskManager::~TTaskManager() = default;

TTaskEntry* TTaskManager::EntryOf(const TTaskRecord& task) const {
  const ptrdiff_t index = IndexOf(task);
  return index < 0 ? nullptr : entries_[size_t(index)].get();
}

ptrdiff_t TTaskManager::IndexOf(const TTaskRecord& task) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (&entries_[i]->Record() == &task) return ptrdiff_t(i);
  return -1;
}

int32_t TTaskManager::AppendTask(std::unique_ptr<TTaskEntry> entry) {
  const int32_t id = nextTaskId_;
  entry->Record().TaskId = id;
  // Numbers wrap instead of overflowing; two billion tasks never meet.
  nextTaskId_ = id == INT32_MAX ? 0 : id + 1;
  entries_.push_back(std::move(entry));
  return id;
}

bool TTaskManager::MoveTaskUp(TTaskRecord& task) {
  const ptrdiff_t index = IndexOf(task);
  if (index < 0 || !MayMove(task)) return false;
  ptrdiff_t target = -1;
  for (ptrdiff_t i = 0; i < index; ++i)
    if (MayPass(task, entries_[size_t(i)]->Record())) target = i;
  if (target < 0) return false;
  TTaskRecord& passed = entries_[size_t(target)]->Record();
  if (JoinAndMember(task, passed)) return false;
  if (task.Status == TaskStatus::Queued && passed.Status == TaskStatus::Queued) {
    // Queued neighbours are neighbours in the engine too.
    if (!engine_.MoveForward(task.EngineIndex)) return false;
    task.EngineIndex = task.EngineIndex - 1;
    passed.EngineIndex = passed.EngineIndex + 1;
  }
  std::rotate(entries_.begin() + target, entries_.begin() + index, entries_.begin() + index + 1);
  return true;
}

bool TTaskManager::MoveTaskDown(TTaskRecord& task) {
  const ptrdiff_t index = IndexOf(task);
  if (index < 0 || !MayMove(task) || size_t(index) + 1 >= entries_.size()) return false;
  ptrdiff_t target = -1;
  for (size_t i = size_t(index) + 1; i < entries_.size() && target < 0; ++i)
    if (MayPass(task, entries_[i]->Record())) target = ptrdiff_t(i);
  if (target < 0) return false;
  TTaskRecord& passed = entries_[size_t(target)]->Record();
  if (JoinAndMember(task, passed)) return false;
  if (task.Status == TaskStatus::Queued && passed.Status == TaskStatus::Queued) {
    if (!engine_.MoveBackward(task.EngineIndex)) return false;
    task.EngineIndex = task.EngineIndex + 1;
    passed.EngineIndex = passed.EngineIndex - 1;
  }
  std::rotate(entries_.begin() + index, entries_.begin() + index + 1, entries_.begin() + target + 1);
  return true;
}

bool TTaskManager::RemoveTask(TTaskRecord& task) {
  const ptrdiff_t index = IndexOf(task);
  if (index < 0) return false;
  switch (task.Status) {
    case TaskStatus::Started:
    case TaskStatus::Paused:
    case TaskStatus::Converting:
      return false;
    case TaskStatus::Queued:
      if (!IsIdle() || !engine_.RemoveTask(task.EngineIndex)) return false;
      ShiftEngineIndexes(int64_t(task.EngineIndex) + 1, INT32_MAX, -1, &task);
      break;
    default:
      break;
  }
  const bool join = task.Members != NoBlock;
  const int32_t id = task.TaskId;
  entries_.erase(entries_.begin() + index);
  if (join) {
    // Only members name a join in GroupId: a plain task's GroupId is 0 and
    // must not tie it to the join numbered 0.
    std::erase_if(entries_, [id](const std::unique_ptr<TTaskEntry>& entry) {
      return IsJoinMember(entry->Record()) && entry->Record().GroupId == id;
    });
  }
  return true;
}

TTaskRecord* TTaskManager::FindTask(int32_t taskId) const {
  for (const auto& entry : entries_)
    if (entry->Record().TaskId == taskId) return &entry->Record();
  return nullptr;
}

TTaskRecord* TTaskManager::FindRunning(int32_t engineIndex) const {
  for (const auto& entry : entries_) {
    TTaskRecord& task = entry->Record();
    const bool running = task.Status == TaskStatus::Started || task.Status == TaskStatus::Converting;
    if (running && task.EngineIndex == engineIndex) return &task;
  }
  return nullptr;
}

void TTaskManager::ClearTasks() {
  entries_.clear();
}

void TTaskManager::ShiftEngineIndexes(int64_t from, int64_t to, int32_t delta,
                                      const TTaskRecord* except) {
  for (const auto& entry : entries_) {
    TTaskRecord& task = entry->Record();
    const int32_t index = task.EngineIndex;
    if (&task != except && HasEnginePosition(task) && index >= from && index <= to)
      task.EngineIndex = index + delta;
  }
}

// --- Submission -----------------------------------------------------------------

void TTaskManager::SubmitTask(TTaskRecord& task) {
  if (!CanStart(task)) return;
  task.StopMark = 0;
  HandOver(task);
}

void TTaskManager::SubmitAll() {
  // Submission never adds or removes entries, so the walk may hold indexes.
  for (size_t i = 0; i < entries_.size(); ++i) {
    TTaskRecord& task = entries_[i]->Record();
    if (!CanStart(task)) continue;
    // 开始 is the user's choice: a task stopped before (even in a batch
    // still ending) is converted again.
    task.StopMark = 0;
    HandOver(task);
  }
}

void TTaskManager::HandOver(TTaskRecord& task) {
  if (task.Status == TaskStatus::Failed) {
    // Converted again from the start with the settings it has.
    task.Status = TaskStatus::New;
    task.Progress = 0;
    task.StartTick = 0;
    task.DisplayFlags = DisplayFlagsCreated;
  }
  if (started_) {
    // It goes to the engine after this batch (ResubmitWaiting).
    task.Status = TaskStatus::Waiting;
    return;
  }
  // The library's automatic codec thread count, as vidora-cli has it: a
  // count tied to the number of simultaneous tasks left a one-task batch
  // with a single-threaded encoder and decoder on a many-core machine.
  task.X264Threads = 0;
  Submit(task);
}

bool TTaskManager::ReportSubmitError(TTaskRecord& task, int32_t code) {
  return onSubmitError_ ? onSubmitError_(task, code) : false;
}

void TTaskManager::Submit(TTaskRecord& task) {
  const std::string output = JoinPath(GetText(task.OutputFolder), GetText(task.OutputFileName));
  if (FileExists(output) && onSubmitError_ && !onSubmitError_(task, SubmitOutputExists)) return;
  int32_t index = -1;
  switch (task.TaskKind) {
    case TaskKind::Plain:
    case TaskKind::JoinOutput:
      index = AddToEngine(task);
      break;
    case TaskKind::Join: {
      const std::optional<std::string> members = JoinMemberList(task);
      if (!members) {
        task.Status = TaskStatus::Waiting;
        return;
      }
      index = engine_.AddJoinTask(task, *members);
      break;
    }
    case TaskKind::Dvd:
      // Already in the engine since it was added; it keeps its position.
      ++queuedCount_;
      task.Status = TaskStatus::Queued;
      return;
    default:
      return;
  }
  if (index < 0) {
    ReportSubmitError(task, SubmitRefused);
    return;
  }
  task.EngineIndex = PlaceInEngine(task, index);
  ++queuedCount_;
  task.Status = TaskStatus::Queued;
}

int32_t TTaskManager::AddToEngine(TTaskRecord& task) {
  int32_t index = engine_.AddTask(task);
  // A file took the output name after the check: the handler names the task
  // afresh and the engine gets one more try.
  if (index == AddTaskOutputExists && ReportSubmitError(task, SubmitOutputExists))
    index = engine_.AddTask(task);
  return index;
}

int32_t TTaskManager::PlaceInEngine(const TTaskRecord& task, int32_t index) {
  const ptrdiff_t position = IndexOf(task);
  int32_t queuedBefore = 0;
  for (ptrdiff_t i = 0; i < position; ++i)
    if (entries_[size_t(i)]->Record().Status == TaskStatus::Queued) ++queuedBefore;
  while (index > queuedBefore && engine_.MoveForward(index)) {
    // The task that stood before it moves one place back.
    ShiftEngineIndexes(index - 1, index - 1, +1, &task);
    --index;
  }
  return index;
}

std::optional<std::string> TTaskManager::JoinMemberList(const TTaskRecord& join) const {
  std::string list;
  for (const int32_t id : GetMembers(join)) {
    const TTaskRecord* member = FindTask(id);
    if (!member || member->GroupId != join.TaskId) return std::nullopt;
    std::string path;
    if (member->TaskKind == TaskKind::JoinInput) {
      path = GetText(member->SourceFile);
    } else if (member->TaskKind == TaskKind::JoinOutput) {
      if (member->Status != TaskStatus::Finished) return std::nullopt;
      path = JoinPath(GetText(member->OutputFolder), GetText(member->OutputFileName));
    } else {
      return std::nullopt;
    }
    if (!FileExists(path)) return std::nullopt;
    list += path + "|";
  }
  return list;
}

// --- The batch --------------------------------------------------------------------

bool TTaskManager::StartOrResume() {
  if (queuedCount_ <= 0) return false;
  if (!started_) {
    started_ = true;
    for (const auto& entry : entries_)
      if (entry->Record().Status == TaskStatus::Queued) entry->Record().Status = TaskStatus::Started;
    return true;
  }
  bool paused = false;
  for (const auto& entry : entries_) {
    if (entry->Record().Status != TaskStatus::Paused) continue;
    entry->Record().Status = TaskStatus::Converting;
    paused = true;
  }
  if (paused) engine_.ResumeTask();
  return false;
}

void TTaskManager::ResetBatch() {
  queuedCount_ = 0;
  started_ = false;
  engine_.StopTask();
  engine_.ClearTaskList();
}

void TTaskManager::MarkFinished(int32_t engineIndex, ITaskRows& rows) {
  for (const auto& entry : entries_) {
    TTaskRecord& task = entry->Record();
    if (task.Status != TaskStatus::Converting || task.EngineIndex != engineIndex) continue;
    // The row is found while the task still counts as running.
    const int row = FindRunningRow(rows, engineIndex);
    task.Status = TaskStatus::Finished;
    task.DisplayFlags = DisplayFlagsDone;
    task.Progress = 1.0f;
    if (row >= 0) rows.SetCellText(row, TTaskColumn::Progress, "");
  }
}

bool TTaskManager::TakeStopMarks() {
  bool marked = false;
  for (const auto& entry : entries_) {
    if (entry->Record().StopMark != 0) marked = true;
    entry->Record().StopMark = 0;
  }
  return marked;
}

bool TTaskManager::ResubmitWaiting(bool submit) {
  for (const auto& entry : entries_)
    if (entry->Record().Status == TaskStatus::Converting) return false;
  ResetBatch();
  std::vector<TTaskRecord*> waiting;
  for (const auto& entry : entries_) {
    TTaskRecord& task = entry->Record();
    if (task.Status == TaskStatus::Waiting && task.StopMark == 0) waiting.push_back(&task);
  }
  if (submit)
    for (TTaskRecord* task : waiting) SubmitTask(*task);
  return !waiting.empty();
}

}  // namespace vidora
