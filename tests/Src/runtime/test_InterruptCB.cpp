#include "InterruptCB.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "FFLog.h"
#include "MainThreadProbe.h"
#include "MainThreadQueue.h"

namespace vidora {
namespace {

int calls = 0;
bool Yes(void*) {
  ++calls;
  return true;
}
bool No(void*) { return false; }

TEST(InterruptRegistry, EntriesAreKeyedByThreadSenderAndCallback) {
  TInterruptCB registry;
  int senderA = 0, senderB = 0;
  EXPECT_FALSE(registry.Check(42)) << "a thread without an entry is never interrupted";

  registry.Add(42, &senderA, &Yes);
  registry.Add(42, &senderA, &Yes);  // duplicate: ignored
  registry.Add(42, &senderB, &No);
  calls = 0;
  EXPECT_TRUE(registry.Check(42));  // the first entry of the thread answers
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(registry.Check(43));

  registry.Remove(42, &senderA, &Yes);
  EXPECT_FALSE(registry.Check(42));  // only the B entry is left
  registry.Remove(42, &senderB, &Yes);  // no such entry: nothing changes
  registry.Clear();
  EXPECT_FALSE(registry.Check(42));
}

TEST(InterruptRegistry, LibraryCallbackAsksForTheCallingThreadOnly) {
  int sender = 0;
  TInterruptScope scope(&sender, &Yes);
  EXPECT_EQ(LibraryInterruptCallback(nullptr), 1);
  int otherThreadAnswer = -1;
  std::thread other([&] { otherThreadAnswer = LibraryInterruptCallback(nullptr); });
  other.join();
  EXPECT_EQ(otherThreadAnswer, 0);
}

bool LoggingYes(void*) {
  DefaultLogger().Log(nullptr, llInfo, "abandoning");
  return true;
}

TEST(InterruptRegistry, LinesOfACallbackWaitUntilTheRegistryIsFree) {
  // A callback runs inside the registry's lock; the main thread may be
  // adding an entry meanwhile, so its lines go out once the lock is free.
  TFFLogger logger;
  std::vector<std::string> lines;  // written on the main thread only
  logger.TriggerEventInMainThread = true;
  logger.OnLog = [&](const void*, uint32_t, TLogLevel, const std::string& text) {
    lines.push_back(text);
  };
  TInterruptCB registry;
  int sender = 0;
  bool answer = false;
  EXPECT_TRUE(test::ProbeWhileWorkerWaitsForMainThread(
      [&] {
        registry.Add(CurrentThreadId(), &sender, &LoggingYes);
        answer = registry.Check(CurrentThreadId());
      },
      [&] { registry.Add(42, &sender, &No); }));
  EXPECT_TRUE(answer);
  EXPECT_EQ(lines, std::vector<std::string>{"abandoning"});
  logger.OnLog = nullptr;
}

TEST(InterruptRegistry, ScopeRemovesItsEntry) {
  int sender = 0;
  { TInterruptScope scope(&sender, &Yes); }
  EXPECT_FALSE(InterruptRegistry().Check(CurrentThreadId()));
}

}  // namespace
}  // namespace vidora
