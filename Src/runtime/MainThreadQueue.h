// The engine's queue of calls that must run on the host's main thread.
//
// The engine never touches a window.  A worker thread that needs the main
// thread queues a call, wakes the host through its wake-up callback and waits;
// the host answers by draining the queue on its main thread (PumpMessages, which
// the engine interface exposes as SyncUIShow).  Called on the main thread,
// RunInMainThread runs the call directly.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vidora {

// 32-bit identifier of the calling thread (the kernel's thread id).
uint32_t CurrentThreadId();

// The main thread is the thread that loaded the engine, until a host names
// another one (the engine interface's initialisation does).
void SetMainThread();
bool IsMainThread();

// Called by a worker after it queued a call; the host must arrange for
// PumpMessages to run on the main thread soon.  May be called on any thread.
using TWakeUpCallback = std::function<void()>;
void SetWakeUpCallback(TWakeUpCallback callback);

// Runs call on the main thread and returns when it has run.  An exception the
// call throws is rethrown in the caller.
void RunInMainThread(const std::function<void()>& call);

// Runs every queued call on the calling (main) thread until the queue is empty.
// Returns the number of calls run.
int PumpMessages();

// Main-thread wait that keeps serving the queue: returns when done() is true
// or the timeout has passed (result: done()).  Workers that wait for the main
// thread can therefore never deadlock a main thread waiting for them.
bool WaitServingMainThreadCalls(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout);

// Wakes a WaitServingMainThreadCalls early (its condition may have changed).
void NotifyMainThreadWaiters();

}  // namespace vidora
