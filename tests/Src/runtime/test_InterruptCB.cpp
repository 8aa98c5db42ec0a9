#include "InterruptCB.h"

#include <gtest/gtest.h>

#include <thread>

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

TEST(InterruptRegistry, ScopeRemovesItsEntry) {
  int sender = 0;
  { TInterruptScope scope(&sender, &Yes); }
  EXPECT_FALSE(InterruptRegistry().Check(CurrentThreadId()));
}

}  // namespace
}  // namespace vidora
