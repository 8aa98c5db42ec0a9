// The saved task list: the part of the user's profile file that holds the
// tasks (the profile writes it between its folder tree and its settings).
//
// Layout, integers 32-bit little-endian:
//   next id      NextTaskId (0 when the list is empty)
//   count        number of tasks
//   per task     the 4184-byte task record, byte for byte (its four run-time
//                slots written as 0: their handles mean nothing in another
//                run); member size (4 per member, 0 for none) and the member
//                TaskIds; text size (without terminator, 0 for none) and the
//                information text's bytes.
//
// Reading never trusts the stream: every count and size is checked against
// what remains before anything is allocated, and a list that could not have
// been written by the program (a member size that is not a multiple of 4,
// two tasks with one TaskId, a negative count or next id) is refused with a
// reason.  Plain C++ over the record's layout only: the fuzz target runs it
// directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ProfileBytes.h"
#include "TaskRecord.h"

namespace vidora {

// One task as stored: the record (run-time slots 0, MemberBytes and
// InfoTextSize matching the two blocks), the member ids and the text.
struct TStoredTask {
  TTaskRecord Record{};
  std::vector<int32_t> Members;
  std::string InfoText;  // without terminator; never holds a zero byte
};

struct TStoredTaskList {
  int32_t NextTaskId = 0;
  std::vector<TStoredTask> Tasks;
};

// Smallest stored task: the record and the two sizes.
inline constexpr size_t MinimumStoredTaskSize = sizeof(TTaskRecord) + 8;

void WriteTaskList(const TStoredTaskList& list, TByteBuffer& out);

// Reads a list, replacing `list`.  False, with the reason in `error` and
// `list` empty, when the stream is refused.  A next id at or below a stored
// TaskId is raised above the largest one, so that new tasks never share an
// id with a restored one.
bool ReadTaskList(TByteReader& in, TStoredTaskList& list, std::string& error);

// The record as stored: run-time slots 0, sizes matching the blocks.
void NormaliseStoredRecord(TStoredTask& task);

}  // namespace vidora
