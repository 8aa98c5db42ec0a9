/*
 * Keeps the process-wide list of per-thread interrupt entries that the library's I/O interrupt
 * callback consults. TInterruptScope adds an entry for the calling thread when built and removes
 * it when destroyed. LibraryInterruptCallback looks up the calling thread through Check, which
 * calls that entry's callback under the registry mutex.
 */
#include "InterruptCB.h"

#include <algorithm>

#include "FFApi.h"
#include "FFLog.h"
#include "MainThreadQueue.h"

namespace vidora {

void TInterruptCB::Add(uint32_t threadId, void* sender, TInterruptCallback callback) {
  std::lock_guard lock(mutex_);
  // Duplicates are ignored, so a single Remove undoes repeated Adds of the same entry.
  for (const Entry& e : entries_)
    if (e.threadId == threadId && e.sender == sender && e.callback == callback) return;
  entries_.push_back({threadId, callback, sender});
}

void TInterruptCB::Remove(uint32_t threadId, void* sender, TInterruptCallback callback) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.threadId == threadId && e.sender == sender && e.callback == callback;
  });
  if (it != entries_.end()) entries_.erase(it);
}

bool TInterruptCB::Check(uint32_t threadId) {
  // A callback may log: lines for the main thread wait until the lock is
  // released (the main thread may be waiting for it in Add or Remove).
  TLogDeliveryHold logHold;
  std::lock_guard lock(mutex_);
  // Only the thread's earliest-added entry answers, so with nested scopes the outer one decides.
  for (const Entry& e : entries_)
    if (e.threadId == threadId) return e.callback(e.sender);
  return false;
}

void TInterruptCB::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

TInterruptCB& InterruptRegistry() {
  static TInterruptCB registry;
  return registry;
}

int LibraryInterruptCallback(void*) {
  return InterruptRegistry().Check(CurrentThreadId()) ? 1 : 0;
}

// The opaque field is null: the callback finds its entry by the calling thread, not by the
// context.
AVIOInterruptCB EngineInterruptCallback() { return AVIOInterruptCB{&LibraryInterruptCallback, nullptr}; }

// The three values are kept so the destructor removes exactly the entry this scope added.
TInterruptScope::TInterruptScope(void* sender, TInterruptCallback callback)
    : threadId_(CurrentThreadId()), sender_(sender), callback_(callback) {
  InterruptRegistry().Add(threadId_, sender_, callback_);
}

TInterruptScope::~TInterruptScope() { InterruptRegistry().Remove(threadId_, sender_, callback_); }

}  // namespace vidora
