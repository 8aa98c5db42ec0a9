/*
 * Keeps byte blocks for a task record's 32-bit run-time slots in one process-wide store, reached
 * through free functions that pass handles. TBlockStore maps each handle to a copied byte vector
 * under one mutex, and Store() creates it on first use. The setters free a slot's old block, clear
 * the slot and its size field, then store a copy and record the handle and byte count. The getters
 * copy the block back out and cut it to the recorded size or the first NUL.
 */
#include "TaskRecord.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace vidora {

namespace {

// The process-wide store behind the record's 32-bit run-time slots.
class TBlockStore {
 public:
  // The bytes are copied before the lock is taken, so the allocation happens outside it. A
  // bad_alloc from the copy, the map or FreeHandle gives NoBlock.
  TBlockHandle Alloc(std::span<const uint8_t> bytes) {
    try {
      std::vector<uint8_t> block(bytes.begin(), bytes.end());
      std::lock_guard lock(mutex_);
      const TBlockHandle handle = FreeHandle();
      blocks_.emplace(handle, std::move(block));
      return handle;
    } catch (const std::bad_alloc&) {
      return NoBlock;
    }
  }

  // FreeHandle never issues NoBlock, so NoBlock, like any unknown handle, empties out and returns
  // false.
  bool Read(TBlockHandle handle, std::vector<uint8_t>& out) const {
    std::lock_guard lock(mutex_);
    const auto found = blocks_.find(handle);
    if (found == blocks_.end()) {
      out.clear();
      return false;
    }
    out = found->second;
    return true;
  }

  size_t Size(TBlockHandle handle) const {
    std::lock_guard lock(mutex_);
    const auto found = blocks_.find(handle);
    return found == blocks_.end() ? 0 : found->second.size();
  }

  // The new copy is swapped in, so the handle stays the same. An unknown handle leaves the store
  // unchanged.
  bool Replace(TBlockHandle handle, std::span<const uint8_t> bytes) {
    try {
      std::vector<uint8_t> block(bytes.begin(), bytes.end());
      std::lock_guard lock(mutex_);
      const auto found = blocks_.find(handle);
      if (found == blocks_.end()) return false;
      found->second.swap(block);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  bool Free(TBlockHandle handle) {
    std::lock_guard lock(mutex_);
    return blocks_.erase(handle) > 0;
  }

  size_t Count() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
  }

 private:
  // Next handle that is neither 0 nor live.  Handles count up and wrap, so a
  // freed handle is not handed out again soon.  Called with mutex_ held.
  TBlockHandle FreeHandle() {
    // This refuses when nearly every 32-bit value is live, so the search below always finds a free
    // value and ends.
    if (blocks_.size() >= UINT32_MAX - 1) throw std::bad_alloc();
    while (next_ == NoBlock || blocks_.contains(next_)) ++next_;
    return next_++;
  }

  // Guards blocks_ and next_.
  mutable std::mutex mutex_;
  std::unordered_map<TBlockHandle, std::vector<uint8_t>> blocks_;
  TBlockHandle next_ = 1;
};

TBlockStore& Store() {
  static TBlockStore store;
  return store;
}

}  // namespace

void SetSourceFormat(TTaskRecord& record, std::string_view format) {
  SetFullText(record.SourceFormat, format);
}

TBlockHandle AllocBlock(std::span<const uint8_t> bytes) {
  return Store().Alloc(bytes);
}

bool ReadBlock(TBlockHandle handle, std::vector<uint8_t>& out) {
  return Store().Read(handle, out);
}

size_t BlockSize(TBlockHandle handle) {
  return Store().Size(handle);
}

bool ReplaceBlock(TBlockHandle handle, std::span<const uint8_t> bytes) {
  return Store().Replace(handle, bytes);
}

bool FreeBlock(TBlockHandle handle) {
  return Store().Free(handle);
}

size_t LiveBlockCount() {
  return Store().Count();
}

// This stores the pointer value's own bytes, not the object it points to. ReadPointerBlock gives
// null unless the block has exactly that size.
TBlockHandle AllocPointerBlock(const void* object) {
  uint8_t bytes[sizeof object];
  std::memcpy(bytes, &object, sizeof object);
  return AllocBlock(bytes);
}

void* ReadPointerBlock(TBlockHandle handle) {
  std::vector<uint8_t> bytes;
  void* object = nullptr;
  if (!ReadBlock(handle, bytes) || bytes.size() != sizeof object) return nullptr;
  std::memcpy(&object, bytes.data(), sizeof object);
  return object;
}

// The old block is freed first, so when the allocation fails the record holds no members rather
// than the old ones. For example, three ids give a 12-byte block and MemberBytes 12.
bool SetMembers(TTaskRecord& record, std::span<const int32_t> taskIds) {
  FreeBlock(record.Members);
  record.Members = NoBlock;
  record.MemberBytes = 0;
  if (taskIds.empty()) return true;
  const auto bytes = std::as_bytes(taskIds);
  const TBlockHandle handle =
      AllocBlock({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  if (handle == NoBlock) return false;
  record.Members = handle;
  record.MemberBytes = static_cast<int32_t>(bytes.size());
  return true;
}

std::vector<int32_t> GetMembers(const TTaskRecord& record) {
  std::vector<uint8_t> bytes;
  if (!ReadBlock(record.Members, bytes)) return {};
  // A host may have set MemberBytes itself: never read past either size.
  const int32_t memberBytes = record.MemberBytes;  // a copy: the field is unaligned
  const size_t declared = memberBytes > 0 ? static_cast<size_t>(memberBytes) : 0;
  // For example, a 12-byte block with MemberBytes 8 gives two ids, and a negative MemberBytes
  // gives none.
  std::vector<int32_t> taskIds(std::min(bytes.size(), declared) / sizeof(int32_t));
  if (!taskIds.empty()) std::memcpy(taskIds.data(), bytes.data(), taskIds.size() * sizeof(int32_t));
  return taskIds;
}

bool SetInfoText(TTaskRecord& record, std::string_view text) {
  FreeBlock(record.InfoText);
  record.InfoText = NoBlock;
  record.InfoTextSize = 0;
  if (text.empty()) return true;
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // The stored size counts the terminator, so "abc" gives InfoTextSize 4.
  bytes.push_back(0);
  const TBlockHandle handle = AllocBlock(bytes);
  if (handle == NoBlock) return false;
  record.InfoText = handle;
  record.InfoTextSize = static_cast<int32_t>(bytes.size());
  return true;
}

std::string GetInfoText(const TTaskRecord& record) {
  std::vector<uint8_t> bytes;
  if (!ReadBlock(record.InfoText, bytes)) return {};
  // This stops at the first NUL, so a block without one yields all of its bytes.
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

// The blocks are freed before ClearRunTimeSlots drops their handles. In the other order they would
// stay in the store with no handle left to free them.
void FreeRunTimeBlocks(TTaskRecord& record) {
  FreeBlock(record.Members);
  FreeBlock(record.InfoText);
  FreeBlock(record.PictureMarkImage);
  FreeBlock(record.PreviewDC);
  ClearRunTimeSlots(record);
  record.MemberBytes = 0;
  record.InfoTextSize = 0;
}

// This only forgets the handles. Any block still live stays in the store and is still counted by
// LiveBlockCount.
void ClearRunTimeSlots(TTaskRecord& record) {
  record.Members = NoBlock;
  record.InfoText = NoBlock;
  record.PictureMarkImage = NoBlock;
  record.PreviewDC = NoBlock;
}

}  // namespace vidora
