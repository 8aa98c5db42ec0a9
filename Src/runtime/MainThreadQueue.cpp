/*
 * Lets worker threads run calls on the host's main thread and wait for them. RunInMainThread
 * queues a pointer to a PendingCall on its own stack, notifies waiters and calls the wake-up
 * callback. It then blocks until PumpMessages on the main thread has run the call, marked it done
 * and passed back any exception. WaitServingMainThreadCalls lets the main thread wait on a
 * condition while still draining the queue.
 */
#include "MainThreadQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace vidora {

namespace {

// Lives on the waiting worker's stack; the queued pointer stays valid because the worker returns
// only after done is set under queueMutex.
struct PendingCall {
  const std::function<void()>* call;
  std::exception_ptr error;
  bool done = false;
};

// Protected by queueMutex: the queue, each PendingCall's error/done, the
// wake-up callback.  queueChanged signals new calls and finished calls.
// The innermost lock of the engine (CodecLock.h): calls and the wake-up
// callback run after it is released.
std::mutex queueMutex;
std::condition_variable queueChanged;
std::deque<PendingCall*> queue;
TWakeUpCallback wakeUp;
// Set during static initialisation, so it names the loading thread until SetMainThread is called.
std::thread::id mainThread = std::this_thread::get_id();

}  // namespace

uint32_t CurrentThreadId() { return uint32_t(syscall(SYS_gettid)); }

void SetMainThread() {
  std::lock_guard lock(queueMutex);
  mainThread = std::this_thread::get_id();
}

bool IsMainThread() {
  std::lock_guard lock(queueMutex);
  return mainThread == std::this_thread::get_id();
}

void SetWakeUpCallback(TWakeUpCallback callback) {
  std::lock_guard lock(queueMutex);
  wakeUp = std::move(callback);
}

void RunInMainThread(const std::function<void()>& call) {
  // On the main thread, the call runs at once, because waiting there would block the only thread
  // that pumps.
  if (IsMainThread()) {
    call();
    return;
  }
  PendingCall pending{&call, nullptr, false};
  TWakeUpCallback wake;
  {
    std::lock_guard lock(queueMutex);
    queue.push_back(&pending);
    wake = wakeUp;
  }
  // notify_all wakes a main thread sleeping in WaitServingMainThreadCalls; the wake-up callback
  // reaches a host that is not waiting there.
  queueChanged.notify_all();
  if (wake) wake();
  std::unique_lock lock(queueMutex);
  queueChanged.wait(lock, [&] { return pending.done; });
  if (pending.error) std::rethrow_exception(pending.error);
}

int PumpMessages() {
  int count = 0;
  for (;;) {
    PendingCall* pending = nullptr;
    {
      std::lock_guard lock(queueMutex);
      // Each call is popped under the lock and run without it, so calls queued meanwhile are also
      // run before this returns.
      if (queue.empty()) break;
      pending = queue.front();
      queue.pop_front();
    }
    std::exception_ptr error;
    try {
      (*pending->call)();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(queueMutex);
      // The result is published under the lock before the notify, so the waiting worker cannot
      // miss done.
      pending->error = error;
      pending->done = true;
    }
    queueChanged.notify_all();
    ++count;
  }
  return count;
}

bool WaitServingMainThreadCalls(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    PumpMessages();
    if (done()) return true;
    std::unique_lock lock(queueMutex);
    // Calls queued after the pump are served at once instead of after a sleep.
    if (!queue.empty()) continue;
    // Short waits: done() may be changed by a thread that does not notify.
    auto wakeAt = std::min(deadline, std::chrono::steady_clock::now() +
                                         std::chrono::milliseconds(20));
    queueChanged.wait_until(lock, wakeAt);
    // At the deadline the queue is drained once more and done() gives the result, so a condition
    // met at the last moment still returns true.
    if (std::chrono::steady_clock::now() >= deadline) {
      lock.unlock();
      PumpMessages();
      return done();
    }
  }
}

void NotifyMainThreadWaiters() { queueChanged.notify_all(); }

}  // namespace vidora
