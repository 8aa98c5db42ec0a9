/*
 * Implements the player's three blocking queues. Each method holds the queue's own mutex only
 * briefly, and most notify after releasing it. Packet entries are stamped with the queue's serial,
 * which FlushAndMark advances. The picture queue holds producers back until Open and while it is
 * at capacity. The event ring merges repeated kinds and overwrites its oldest entry when full.
 * Abort makes every current and later wait return at once, and makes Put, PutDrain and Push fail.
 */
#include "PlayerQueues.h"

#include "FFApi.h"

namespace vidora {

// ---- TManualEvent ----

void TManualEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  // Notifying after the lock is released means woken waiters don't immediately block on the mutex.
  changed_.notify_all();
}

void TManualEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool TManualEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool TManualEvent::Wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate form rechecks set_ after spurious wakeups, and returns true at once if the event
  // was already set before the call.
  return changed_.wait_for(lock, timeout, [&] { return set_; });
}

// ---- TPacketQueue ----

bool TPacketQueue::PutEntry(TQueueEntry entry, int64_t size) {
  {
    std::lock_guard lock(mutex_);
    if (abort_) return false;
    // The serial is stamped under the lock, so an entry put after FlushAndMark always carries the
    // new serial, even if the two calls race.
    entry.serial = serial_;
    entries_.push_back(std::move(entry));
    // Example: a 1000-byte packet adds 1072. Get subtracts the same amount, since the packet's
    // size is not changed while it is queued.
    bytes_ += size + PacketOverhead;
  }
  changed_.notify_all();
  return true;
}

bool TPacketQueue::Put(AVPacket* packet) {
  TPacketPtr copy(ff::av_packet_alloc());
  if (!copy) return false;
  // If allocation fails, the function returns before this line, so the caller's packet keeps its
  // data.
  ff::av_packet_move_ref(copy.get(), packet);
  const int64_t size = copy->size;
  // The size is read before copy is moved into the entry.
  return PutEntry(TQueueEntry{std::move(copy), false, 0}, size);
}

bool TPacketQueue::PutDrain() {
  TPacketPtr empty(ff::av_packet_alloc());
  if (!empty) return false;
  // The drain packet has no data, so it counts only PacketOverhead.
  return PutEntry(TQueueEntry{std::move(empty), false, 0}, 0);
}

void TPacketQueue::FlushAndMark() {
  {
    std::lock_guard lock(mutex_);
    entries_.clear();
    bytes_ = 0;
    // The serial advances even when the queue is aborted, but no flush entry is queued then.
    ++serial_;
    if (!abort_) {
      entries_.push_back(TQueueEntry{nullptr, true, serial_});
      bytes_ += PacketOverhead;
    }
  }
  changed_.notify_all();
}

void TPacketQueue::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  bytes_ = 0;
}

int TPacketQueue::Get(TQueueEntry& entry, bool block) {
  {
    std::unique_lock lock(mutex_);
    if (block) changed_.wait(lock, [&] { return abort_ || !entries_.empty(); });
    // Abort is checked before emptiness, so an aborted queue returns -1 even while entries remain.
    if (abort_) return -1;
    if (entries_.empty()) return 0;
    entry = std::move(entries_.front());
    entries_.pop_front();
    // Flush entries have no packet and count only the overhead, matching what FlushAndMark added.
    bytes_ -= (entry.packet ? entry.packet->size : 0) + PacketOverhead;
  }
  // Because the mutex is released here, the callback may call Count or Bytes without deadlocking.
  if (onTaken_) onTaken_();
  return 1;
}

void TPacketQueue::Abort() {
  {
    std::lock_guard lock(mutex_);
    abort_ = true;
  }
  changed_.notify_all();
}

int TPacketQueue::Count() const {
  std::lock_guard lock(mutex_);
  return int(entries_.size());
}

int64_t TPacketQueue::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

int TPacketQueue::Serial() const {
  std::lock_guard lock(mutex_);
  return serial_;
}

bool TPacketQueue::Aborted() const {
  std::lock_guard lock(mutex_);
  return abort_;
}

// ---- TPictureQueue ----

void TPictureQueue::Open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

bool TPictureQueue::Push(TQueuedPicture picture) {
  {
    std::unique_lock lock(mutex_);
    // Abort overrides both conditions, so a producer waiting on a full or unopened queue is
    // released.
    changed_.wait(lock, [&] { return abort_ || (open_ && int(pictures_.size()) < capacity_); });
    if (abort_) return false;
    pictures_.push_back(std::move(picture));
  }
  changed_.notify_all();
  return true;
}

TQueuedPicture* TPictureQueue::Front() {
  std::lock_guard lock(mutex_);
  // The producer only appends, so the front element stays put until Pop.
  return pictures_.empty() ? nullptr : &pictures_.front();
}

void TPictureQueue::Pop() {
  {
    std::lock_guard lock(mutex_);
    // Popping an empty queue does nothing, but it still notifies.
    if (!pictures_.empty()) pictures_.pop_front();
  }
  // The one condition variable serves both Push and WaitEmpty waiters, so notify_all is needed to
  // reach whichever is waiting.
  changed_.notify_all();
}

bool TPictureQueue::WaitEmpty() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return abort_ || pictures_.empty(); });
  // Returns false after an abort even if the queue has emptied.
  return !abort_;
}

int TPictureQueue::Size() const {
  std::lock_guard lock(mutex_);
  return int(pictures_.size());
}

void TPictureQueue::Abort() {
  {
    std::lock_guard lock(mutex_);
    abort_ = true;
  }
  changed_.notify_all();
}

bool TPictureQueue::Aborted() const {
  std::lock_guard lock(mutex_);
  return abort_;
}

// ---- TPlayerEventRing ----

void TPlayerEventRing::Put(int kind, int32_t value, int64_t value64) {
  {
    std::lock_guard lock(mutex_);
    // This is the slot just before write_, wrapping around: with write_ 0 it is 9.
    const int newest = (write_ + Slots - 1) % Slots;
    // read_ != write_ ensures that slot holds an unread entry. Only the newest entry is compared,
    // so position, state, position keeps all three.
    if (read_ != write_ && slots_[newest].kind == kind) {
      slots_[newest] = TEntry{kind, value, value64};
    } else {
      slots_[write_] = TEntry{kind, value, value64};
      write_ = (write_ + 1) % Slots;
      // When write_ catches up with read_, the ring would look empty, so the oldest entry is
      // dropped. Example: read 0, write 9, one put gives write 0, read 1, and 9 unread.
      if (write_ == read_) read_ = (read_ + 1) % Slots;
    }
  }
  changed_.notify_all();
}

TPlayerEventRing::TEntry TPlayerEventRing::Take() {
  TEntry entry;
  {
    std::lock_guard lock(mutex_);
    // An empty ring returns a default evNone entry without notifying.
    if (read_ == write_) return entry;
    entry = slots_[read_];
    read_ = (read_ + 1) % Slots;
  }
  // This wakes WaitEmpty callers once the last entry is taken.
  changed_.notify_all();
  return entry;
}

bool TPlayerEventRing::WaitNotEmpty(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return read_ != write_; });
}

bool TPlayerEventRing::WaitEmpty(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return read_ == write_; });
}

void TPlayerEventRing::Clear() {
  std::lock_guard lock(mutex_);
  read_ = write_ = 0;
}

int TPlayerEventRing::Unread() const {
  std::lock_guard lock(mutex_);
  // Example: write 2, read 7 gives (2 + 10 - 7) % 10 = 5 unread.
  return (write_ + Slots - read_) % Slots;
}

}  // namespace vidora
