// The player's queues: packets between the read thread and the decoders,
// decoded pictures and subtitles between the decoders and the display, and
// the component's event ring between the playback threads and the event
// thread.  Each queue has its own mutex; none calls out while holding it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "FFOwners.h"

namespace vidora {

// A manual-reset event.
class TManualEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // True when set within timeout.
  bool Wait(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

// One entry taken from a packet queue.  A flush entry (no packet) marks a
// seek: the consumer flushes its decoder and takes the entry's serial as the
// current one.  A drain entry (an empty packet) asks the decoder for its last
// pictures at the end of the file.
struct TQueueEntry {
  TPacketPtr packet;
  bool flush = false;
  int serial = 0;
};

class TPacketQueue {
 public:
  // Each packet counts as its data size plus this in Bytes().
  static constexpr int PacketOverhead = 72;

  // Takes the packet's data (the packet is left blank).  False when aborted.
  bool Put(AVPacket* packet);
  // Puts an empty packet: the decoder drains at the end of the file.
  bool PutDrain();
  // Drops every entry and puts a flush entry with a new serial.
  void FlushAndMark();
  // Drops every entry.
  void Clear();
  // 1: an entry was taken; 0: none (only without block); -1: aborted.
  int Get(TQueueEntry& entry, bool block);
  // Wakes and fails every waiting and later Get and Put.
  void Abort();

  int Count() const;
  int64_t Bytes() const;
  int Serial() const;
  bool Aborted() const;
  // Called (without the queue's lock) after every Get that took an entry;
  // the read thread uses it to learn that room was made.
  void SetOnTaken(std::function<void()> onTaken) { onTaken_ = std::move(onTaken); }

 private:
  bool PutEntry(TQueueEntry entry, int64_t size);

  mutable std::mutex mutex_;  // guards everything below but onTaken_
  std::condition_variable changed_;
  std::deque<TQueueEntry> entries_;
  int64_t bytes_ = 0;
  int serial_ = 0;
  bool abort_ = false;
  std::function<void()> onTaken_;  // set before the queue is used
};

// A decoded picture waiting to be shown.
struct TQueuedPicture {
  TFramePtr frame;
  double pts = 0;       // seconds on the file's clock
  int64_t position = -1;  // byte position of its packet
  int serial = 0;
  double target = -1;   // wall time (seconds) when it is due; < 0 = not yet computed
};

// Fixed-capacity queue between one producer (the video thread) and one
// consumer (the display thread).  The consumer peeks at the front, updates
// it in place and pops it.
class TPictureQueue {
 public:
  explicit TPictureQueue(int capacity) : capacity_(capacity) {}

  // Lets Push proceed; before Open, producers wait (the display must exist
  // before the first picture is queued).
  void Open();
  // Waits while the queue is full or not open; false when aborted.
  bool Push(TQueuedPicture picture);
  // The front picture, or nullptr.  Only the consumer calls Front and Pop.
  TQueuedPicture* Front();
  void Pop();
  // Waits until the queue is empty; false when aborted.
  bool WaitEmpty();
  int Size() const;
  void Abort();
  bool Aborted() const;

 private:
  const int capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TQueuedPicture> pictures_;
  bool open_ = false;
  bool abort_ = false;
};

// The component's event ring: ten slots, a write and a read index (equal when
// empty, so at most nine unread entries).  A new entry of the same kind as
// the newest unread one overwrites it; a full ring drops its oldest entry.
class TPlayerEventRing {
 public:
  enum TKind : int { evNone = 0, evPosition = 1, evState = 2, evQuit = 3 };
  struct TEntry {
    int kind = evNone;
    int32_t value = 0;   // state
    int64_t value64 = 0;  // position
  };
  static constexpr int Slots = 10;

  void Put(int kind, int32_t value, int64_t value64);
  // The oldest unread entry, or one of kind evNone when the ring is empty.
  TEntry Take();
  // True when the ring holds an entry within timeout.
  bool WaitNotEmpty(std::chrono::milliseconds timeout);
  // True when every entry has been taken within timeout.
  bool WaitEmpty(std::chrono::milliseconds timeout);
  void Clear();
  int Unread() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // an entry was put or taken
  std::array<TEntry, Slots> slots_{};
  int read_ = 0;
  int write_ = 0;
};

}  // namespace vidora
