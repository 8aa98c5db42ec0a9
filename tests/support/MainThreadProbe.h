// A check of the lock order against the main thread: a worker that waits for
// a main-thread call must not hold a lock the main thread may need.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "MainThreadQueue.h"

namespace vidora::test {

// Makes the calling thread the main thread and runs `worker` on a thread of
// its own without serving the main-thread queue.  Once the worker waits for a
// main-thread call (the queue's wake-up callback), runs `probe` on a third
// thread: true when the probe returned within `patience`, i.e. it needed
// nothing the waiting worker held.  Then serves the queue until both threads
// have ended (so a failing check never hangs).
inline bool ProbeWhileWorkerWaitsForMainThread(
    const std::function<void()>& worker, const std::function<void()>& probe,
    std::chrono::milliseconds patience = std::chrono::seconds(5)) {
  SetMainThread();
  std::mutex mutex;
  std::condition_variable changed;
  bool waiting = false, workerDone = false, probeDone = false;
  auto mark = [&](bool& flag) {
    {
      std::lock_guard lock(mutex);
      flag = true;
    }
    changed.notify_all();
    NotifyMainThreadWaiters();
  };
  SetWakeUpCallback([&] { mark(waiting); });
  std::thread workerThread([&] {
    worker();
    mark(workerDone);
  });
  bool sawWait, probedInTime = false;
  {
    std::unique_lock lock(mutex);
    sawWait = changed.wait_for(lock, std::chrono::seconds(30), [&] { return waiting; });
  }
  EXPECT_TRUE(sawWait) << "the worker never waited for the main thread";
  std::thread probeThread([&] {
    probe();
    mark(probeDone);
  });
  if (sawWait) {
    std::unique_lock lock(mutex);
    probedInTime = changed.wait_for(lock, patience, [&] { return probeDone; });
  }
  auto ended = [&] {
    std::lock_guard lock(mutex);
    return workerDone && probeDone;
  };
  while (!WaitServingMainThreadCalls(ended, std::chrono::seconds(1))) {
  }
  workerThread.join();
  probeThread.join();
  SetWakeUpCallback(nullptr);
  return probedInTime;
}

}  // namespace vidora::test
