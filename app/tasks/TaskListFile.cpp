/*
 * Writes the stored task list to a byte buffer and reads it back, checking every count and size
 * against the bytes left; ReadTask reads one task, and every refusal goes through Refuse, which
 * empties the list and zeroes NextTaskId so no partial list survives.
 */
#include "TaskListFile.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

namespace vidora {
namespace {

bool Refuse(std::string& error, TStoredTaskList& list, std::string reason) {
  error = std::move(reason);
  list.Tasks.clear();
  list.NextTaskId = 0;
  return false;
}

bool ReadTask(TByteReader& in, TStoredTask& task, std::string& error) {
  int32_t memberSize = 0;
  int32_t textSize = 0;
  if (!in.Record(task.Record) || !in.Int32(memberSize)) {
    error = "a task record is cut";
    return false;
  }
  // Members are int32 TaskIds, so the size must be a non-negative multiple of 4 that fits; 12
  // bytes gives 3 members.
  if (memberSize < 0 || size_t(memberSize) > in.Remaining() || memberSize % 4 != 0) {
    error = "a member list of " + std::to_string(memberSize) + " bytes does not fit";
    return false;
  }
  task.Members.resize(size_t(memberSize) / 4);
  in.Raw(task.Members.data(), size_t(memberSize));
  if (!in.Int32(textSize) || textSize < 0 || size_t(textSize) > in.Remaining()) {
    error = "an information text of " + std::to_string(textSize) + " bytes does not fit";
    return false;
  }
  in.Text(size_t(textSize), task.InfoText);
  // The text ends at its first zero, as the program reads it.
  task.InfoText.resize(std::min(task.InfoText.find('\0'), task.InfoText.size()));
  // Sets MemberBytes and InfoTextSize from the blocks actually read, whatever the stored record
  // said.
  NormaliseStoredRecord(task);
  return true;
}

}  // namespace

void NormaliseStoredRecord(TStoredTask& task) {
  ClearRunTimeSlots(task.Record);
  task.Record.MemberBytes = int32_t(task.Members.size() * sizeof(int32_t));
  // The size counts a terminator: "abc" gives 4, an empty text 0.
  task.Record.InfoTextSize = task.InfoText.empty() ? 0 : int32_t(task.InfoText.size() + 1);
}

void WriteTaskList(const TStoredTaskList& list, TByteBuffer& out) {
  out.Int32(list.Tasks.empty() ? 0 : list.NextTaskId);
  out.Int32(int32_t(list.Tasks.size()));
  for (const TStoredTask& task : list.Tasks) {
    TTaskRecord record = task.Record;
    ClearRunTimeSlots(record);
    out.Record(record);
    out.Int32(int32_t(task.Members.size() * sizeof(int32_t)));
    out.Raw(task.Members.data(), task.Members.size() * sizeof(int32_t));
    // Stored without terminator, unlike the record's InfoTextSize.
    out.Int32(int32_t(task.InfoText.size()));
    out.Raw(task.InfoText.data(), task.InfoText.size());
  }
}

bool ReadTaskList(TByteReader& in, TStoredTaskList& list, std::string& error) {
  list.Tasks.clear();
  int32_t nextId = 0;
  int32_t count = 0;
  if (!in.Int32(nextId) || !in.Int32(count)) return Refuse(error, list, "the task list is cut");
  if (nextId < 0) return Refuse(error, list, "the next task number " + std::to_string(nextId) + " is negative");
  // Each task needs at least MinimumStoredTaskSize bytes, which bounds count before the resize
  // allocates.
  if (count < 0 || size_t(count) > in.Remaining() / MinimumStoredTaskSize)
    return Refuse(error, list, "a count of " + std::to_string(count) + " tasks does not fit");
  list.Tasks.resize(size_t(count));
  std::unordered_set<int32_t> ids;
  // Starting at -1 makes an empty list's largestId + 1 equal 0, leaving nextId as read.
  int32_t largestId = -1;
  for (TStoredTask& task : list.Tasks) {
    std::string reason;
    if (!ReadTask(in, task, reason)) return Refuse(error, list, std::move(reason));
    const int32_t id = task.Record.TaskId;
    if (!ids.insert(id).second)
      return Refuse(error, list, "two tasks have the number " + std::to_string(id));
    largestId = std::max(largestId, id);
  }
  // A TaskId of INT32_MAX is refused because largestId + 1 would overflow.
  if (largestId == INT32_MAX) return Refuse(error, list, "a task number leaves no next number");
  // A stored next id of 5 with tasks 2 and 9 gives 10.
  list.NextTaskId = std::max(nextId, largestId + 1);
  return true;
}

}  // namespace vidora
