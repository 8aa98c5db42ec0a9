// The per-thread interrupt registry.
//
// Every demuxer and muxer context the engine creates gets the same interrupt
// callback (LibraryInterruptCallback).  The library calls it from whatever
// thread is blocked inside it; the callback asks the registry whether that
// thread's owner wants the blocking operation abandoned.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

extern "C" {
struct AVIOInterruptCB;
}

namespace vidora {

// Answers true when the blocking operation must be abandoned.
using TInterruptCallback = bool (*)(void* sender);

class TInterruptCB {
 public:
  // Adds an entry unless one with the same thread, sender and callback exists.
  void Add(uint32_t threadId, void* sender, TInterruptCallback callback);
  // Removes the first entry with the same three values.
  void Remove(uint32_t threadId, void* sender, TInterruptCallback callback);
  // Calls the first entry of the thread and returns its answer; false when the
  // thread has no entry.  The callback runs inside the registry's lock, so
  // after Remove returns it never runs again for that entry.
  bool Check(uint32_t threadId);
  void Clear();

 private:
  struct Entry {
    uint32_t threadId;
    TInterruptCallback callback;
    void* sender;
  };
  // Guards entries_ and serialises callback calls.  Lock order: below the
  // codec lock; a callback takes no engine lock (see CodecLock.h).
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The process-wide registry.
TInterruptCB& InterruptRegistry();

// The library-level callback: 1 when the calling thread's entry says abandon.
int LibraryInterruptCallback(void* unused);

// The callback record to put into every AVFormatContext / avio_open2 call.
AVIOInterruptCB EngineInterruptCallback();

// Registers an entry for the calling thread for the lifetime of the scope.
class TInterruptScope {
 public:
  TInterruptScope(void* sender, TInterruptCallback callback);
  ~TInterruptScope();
  TInterruptScope(const TInterruptScope&) = delete;
  TInterruptScope& operator=(const TInterruptScope&) = delete;

 private:
  uint32_t threadId_;
  void* sender_;
  TInterruptCallback callback_;
};

}  // namespace vidora
