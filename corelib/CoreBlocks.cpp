// The run-time slot exports of libCore.so: byte blocks the engine keeps for
// the host, and the record slots that name them.  Thread-safe and free of
// the session; they leave the call code of CoreGetLastErrorCode alone.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CoreSession.h"

using namespace vidora::core;

TBlockHandle CoreAllocBlock(const void* bytes, size_t size) {
  return Guarded("CoreAllocBlock", TBlockHandle{0}, [&] {
    // A null pointer with a nonzero size is refused with handle 0, while a null pointer with size
    // 0 still makes a block, because the span length is forced to 0.
    if (!bytes && size > 0) return TBlockHandle{0};
    return vidora::AllocBlock({static_cast<const uint8_t*>(bytes), bytes ? size : 0});
  });
}

size_t CoreBlockSize(TBlockHandle block) {
  return Guarded("CoreBlockSize", size_t{0}, [&] { return vidora::BlockSize(block); });
}

size_t CoreReadBlock(TBlockHandle block, void* buffer, size_t bufferSize) {
  return Guarded("CoreReadBlock", size_t{0}, [&] {
    std::vector<uint8_t> bytes;
    if (!buffer || !vidora::ReadBlock(block, bytes)) return size_t{0};
    // Unlike the text and member reads, this returns the number of bytes copied rather than the
    // block's full size. A 10-byte block read into a 4-byte buffer copies 4 and returns 4, so call
    // CoreBlockSize first to size the buffer.
    const size_t copied = std::min(bytes.size(), bufferSize);
    if (copied > 0) std::memcpy(buffer, bytes.data(), copied);
    return copied;
  });
}

bool CoreReplaceBlock(TBlockHandle block, const void* bytes, size_t size) {
  return Guarded("CoreReplaceBlock", false, [&] {
    // Uses the same null rule as allocation, so null with size 0 gives the block empty contents.
    if (!bytes && size > 0) return false;
    return vidora::ReplaceBlock(block, {static_cast<const uint8_t*>(bytes), bytes ? size : 0});
  });
}

bool CoreFreeBlock(TBlockHandle block) {
  return Guarded("CoreFreeBlock", false, [&] { return vidora::FreeBlock(block); });
}

bool CoreSetInfoText(TTaskRecord* task, const char* text) {
  return Guarded("CoreSetInfoText", false, [&] {
    if (!task) return false;
    TRecordCopy record(task);
    // A null text is stored as an empty string.
    return vidora::SetInfoText(*record, text ? text : "");
  });
}

size_t CoreGetInfoText(const TTaskRecord* task, char* buffer, size_t bufferSize) {
  return Guarded("CoreGetInfoText", size_t{0}, [&] {
    if (!task) return size_t{0};
    const std::string text = vidora::GetInfoText(ReadRecord(task));
    if (buffer && bufferSize > 0) {
      // Works like snprintf: one byte is kept for the terminator and the full length is returned.
      // A 5-character text in a 4-byte buffer gets 3 characters and '\0' and returns 5, so a
      // result of bufferSize or more means truncation.
      const size_t copied = std::min(text.size(), bufferSize - 1);
      std::memcpy(buffer, text.data(), copied);
      buffer[copied] = '\0';
    }
    return text.size();
  });
}

bool CoreSetMembers(TTaskRecord* task, const int32_t* taskIds, int32_t count) {
  return Guarded("CoreSetMembers", false, [&] {
    // A negative count, or null ids with a positive count, is refused. Null ids with count 0 set
    // an empty member list.
    if (!task || count < 0 || (!taskIds && count > 0)) return false;
    TRecordCopy record(task);
    return vidora::SetMembers(*record, {taskIds, taskIds ? size_t(count) : 0});
  });
}

int32_t CoreGetMembers(const TTaskRecord* task, int32_t* taskIds, int32_t capacity) {
  return Guarded("CoreGetMembers", int32_t{0}, [&] {
    if (!task) return int32_t{0};
    const std::vector<int32_t> members = vidora::GetMembers(ReadRecord(task));
    if (taskIds && capacity > 0) {
      // Copies at most capacity ids but returns the full count. With 5 members and capacity 3 it
      // copies 3 and returns 5, and a null array only asks for the count.
      const size_t copied = std::min(members.size(), size_t(capacity));
      std::memcpy(taskIds, members.data(), copied * sizeof(int32_t));
    }
    return int32_t(members.size());
  });
}

void CoreFreeRunTimeBlocks(TTaskRecord* task) {
  GuardedVoid("CoreFreeRunTimeBlocks", [&] {
    if (!task) return;
    TRecordCopy record(task);
    vidora::FreeRunTimeBlocks(*record);
  });
}

void CoreClearRunTimeSlots(TTaskRecord* task) {
  GuardedVoid("CoreClearRunTimeSlots", [&] {
    if (!task) return;
    TRecordCopy record(task);
    vidora::ClearRunTimeSlots(*record);
  });
}
