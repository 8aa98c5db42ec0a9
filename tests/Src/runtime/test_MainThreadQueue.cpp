/*
 * Tests the main-thread call queue. SetUp marks the test thread as the main thread and installs a
 * wake-up callback that counts queued calls, so a test can wait until a worker's RunInMainThread
 * call is pending before it pumps. A call from a worker blocks until PumpMessages or
 * WaitServingMainThreadCalls runs it on the main thread, and an exception it throws comes back to
 * the worker. A call made on the main thread runs at once and causes no wake-up. TearDown clears
 * the callback, because the callback captures this and must not be called once the fixture is
 * gone.
 */
#include "MainThreadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vidora {
namespace {

using namespace std::chrono_literals;

// Makes the test thread the main thread and records wake-up calls, so a test
// can wait until a worker has queued its call.
class MainThreadQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    // The callback may run on a worker thread, so the counter is changed under mutex_ and waiters
    // are woken after each increment.
    SetWakeUpCallback([this] {
      std::lock_guard lock(mutex_);
      ++wakeUps_;
      wakeUpSeen_.notify_all();
    });
  }
  void TearDown() override { SetWakeUpCallback(nullptr); }

  // Waits until the wake-up callback has been called count times in all.
  bool WaitForWakeUps(int count) {
    std::unique_lock lock(mutex_);
    // The 10 s bound turns a lost wake-up into a failed assertion instead of a hung test run.
    return wakeUpSeen_.wait_for(lock, 10s, [&] { return wakeUps_ >= count; });
  }

  std::mutex mutex_;
  std::condition_variable wakeUpSeen_;
  int wakeUps_ = 0;
};

TEST_F(MainThreadQueueTest, WorkerCallRunsOnMainThreadWhenPumped) {
  const auto mainId = std::this_thread::get_id();
  std::thread::id ranOn;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    EXPECT_FALSE(IsMainThread());
    RunInMainThread([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });

  // One wake-up means the worker's call is queued; pumping earlier could run nothing, return 0 and
  // leave the worker blocked.
  ASSERT_TRUE(WaitForWakeUps(1));
  // Queued but not run: the worker is still waiting for the main thread.
  EXPECT_FALSE(returned);
  // PumpMessages returns how many queued calls it ran, here exactly one, and only after that can
  // the worker's RunInMainThread return.
  EXPECT_EQ(PumpMessages(), 1);
  worker.join();

  EXPECT_TRUE(returned);
  EXPECT_EQ(ranOn, mainId);
  EXPECT_EQ(PumpMessages(), 0);
}

TEST_F(MainThreadQueueTest, ExceptionIsRethrownInWorker) {
  std::string caught;
  std::thread worker([&] {
    try {
      RunInMainThread([] { throw std::runtime_error("main thread failed"); });
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
  });

  ASSERT_TRUE(WaitForWakeUps(1));
  // The exception thrown by the queued call does not escape PumpMessages on the main thread; it
  // reaches only the worker's catch.
  EXPECT_NO_THROW(EXPECT_EQ(PumpMessages(), 1));
  worker.join();
  EXPECT_EQ(caught, "main thread failed");
}

TEST_F(MainThreadQueueTest, OnMainThreadRunsDirectly) {
  bool ran = false;
  RunInMainThread([&] { ran = true; });
  EXPECT_TRUE(ran);
  // The direct path never calls the wake-up callback, so the count is still 0.
  EXPECT_EQ(wakeUps_, 0);
  EXPECT_THROW(RunInMainThread([] { throw std::logic_error("direct"); }), std::logic_error);
  EXPECT_EQ(PumpMessages(), 0);
}

TEST_F(MainThreadQueueTest, WaitServesCallsOfSeveralWorkers) {
  constexpr int Workers = 3, CallsEach = 4;
  const auto mainId = std::this_thread::get_id();
  std::atomic<int> finished{0};
  std::atomic<int> offMainThread{0};
  // Each worker's indices go into its own vector, so equality with {0, 1, 2, 3} shows that one
  // worker's calls run in the order it made them.
  std::vector<int> order[Workers];  // written on the main thread only
  std::vector<std::thread> workers;
  for (int w = 0; w < Workers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < CallsEach; ++i) {
        RunInMainThread([&, w, i] {
          if (std::this_thread::get_id() != mainId) ++offMainThread;
          order[w].push_back(i);
        });
      }
      ++finished;
      // Called after finished is raised so that the waiting main thread can see the new count,
      // even when no queued call is left to wake it.
      NotifyMainThreadWaiters();
    });
  }

  const bool done = WaitServingMainThreadCalls([&] { return finished == Workers; }, 10s);
  for (auto& worker : workers) worker.join();

  ASSERT_TRUE(done);
  EXPECT_EQ(offMainThread, 0);
  for (const auto& calls : order) EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 3}));
  // Each of the 3 × 4 = 12 calls came from a worker and was queued, so each caused exactly one
  // wake-up.
  EXPECT_EQ(wakeUps_, Workers * CallsEach);
}

TEST_F(MainThreadQueueTest, WaitTimesOutWhenConditionStaysFalse) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitServingMainThreadCalls([] { return false; }, 50ms));
  // A predicate that never turns true makes the wait last at least the whole 50 ms before it
  // returns false.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

}  // namespace
}  // namespace vidora
