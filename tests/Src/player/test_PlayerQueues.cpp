// The player's queues: the event ring's folding and dropping rules, the
// packet queues' byte count, flush marks and abort, the picture queue's
// capacity, and the manual-reset event.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <thread>
#include <vector>

#include "FFLoad.h"
#include "FFPlayer.h"
#include "PlayerQueues.h"

namespace vidora {
namespace {

using Ring = TPlayerEventRing;
using namespace std::chrono_literals;

// One write to the ring, and also one expected entry, compared field by field with what Take
// returns.
struct Put {
  int kind;
  int32_t value;
  int64_t value64;
};

// Takes until Take hands back an entry of kind evNone, so the result is every unread entry in the
// order Take yields them, and the ring is left empty.
std::vector<Ring::TEntry> Drain(Ring& ring) {
  std::vector<Ring::TEntry> taken;
  for (Ring::TEntry entry = ring.Take(); entry.kind != Ring::evNone; entry = ring.Take())
    taken.push_back(entry);
  return taken;
}

// Each case fills a fresh ring, then checks Unread against the expected count before draining.
TEST(PlayerEventRingTest, FoldsRepeatsAndDropsTheOldest) {
  struct Case {
    const char* name;
    std::vector<Put> puts;
    std::vector<Put> expected;
  };
  // In the third case the second position does not fold into the first, because a state was
  // written between them. In the last case no two neighbours share a kind, so nothing folds; the
  // ring keeps nine entries, so the tenth write drops the first entry {1, 0, 0}.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"a position overwrites the unread position",
       {{Ring::evPosition, 0, 10}, {Ring::evPosition, 0, 20}},
       {{Ring::evPosition, 0, 20}}},
      {"a state overwrites the unread state",
       {{Ring::evState, psPlay, 0}, {Ring::evState, psPause, 0}},
       {{Ring::evState, psPause, 0}}},
      {"only the newest entry folds",
       {{Ring::evPosition, 0, 1}, {Ring::evState, psEnd, 0}, {Ring::evPosition, 0, 2}},
       {{Ring::evPosition, 0, 1}, {Ring::evState, psEnd, 0}, {Ring::evPosition, 0, 2}}},
      {"ten alternating entries keep the newest nine",
       {{1, 0, 0}, {2, 1, 0}, {1, 0, 2}, {2, 3, 0}, {1, 0, 4}, {2, 5, 0}, {1, 0, 6}, {2, 7, 0},
        {1, 0, 8}, {2, 9, 0}},
       {{2, 1, 0}, {1, 0, 2}, {2, 3, 0}, {1, 0, 4}, {2, 5, 0}, {1, 0, 6}, {2, 7, 0}, {1, 0, 8},
        {2, 9, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ring ring;
    for (const Put& put : c.puts) ring.Put(put.kind, put.value, put.value64);
    EXPECT_EQ(ring.Unread(), int(c.expected.size()));
    const std::vector<Ring::TEntry> taken = Drain(ring);
    ASSERT_EQ(taken.size(), c.expected.size());
    for (size_t i = 0; i < taken.size(); ++i) {
      EXPECT_EQ(taken[i].kind, c.expected[i].kind) << i;
      EXPECT_EQ(taken[i].value, c.expected[i].value) << i;
      EXPECT_EQ(taken[i].value64, c.expected[i].value64) << i;
    }
  }
}

TEST(PlayerEventRingTest, ATakenEntryIsNotFoldedAndWaitsEnd) {
  Ring ring;
  ring.Put(Ring::evState, psPlay, 0);
  EXPECT_EQ(ring.Take().value, psPlay);
  ring.Put(Ring::evState, psPause, 0);  // the ring is empty: nothing to fold into
  EXPECT_EQ(ring.Take().value, psPause);
  // With a zero wait both calls only report the current state: the ring is empty after the second
  // Take.
  EXPECT_FALSE(ring.WaitNotEmpty(0ms));
  EXPECT_TRUE(ring.WaitEmpty(0ms));

  // Each wait below is woken by the other thread's Put or Take; ten seconds is only an upper
  // bound.
  std::thread writer([&] { ring.Put(Ring::evQuit, 0, 0); });
  EXPECT_TRUE(ring.WaitNotEmpty(10s));
  writer.join();
  std::thread reader([&] { ring.Take(); });
  EXPECT_TRUE(ring.WaitEmpty(10s));
  reader.join();
  ring.Put(Ring::evQuit, 0, 0);
  // Clear discards the unread quit entry, so Take finds nothing.
  ring.Clear();
  EXPECT_EQ(ring.Take().kind, Ring::evNone);
}

class PacketQueueTest : public ::testing::Test {
 protected:
  // The packet calls below come from the loaded libraries, so they are loaded once for the whole
  // suite.
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().LoadLibraries(PlayerLibraries)); }

  // av_new_packet gives the packet size bytes; the packet emptied by Put is still freed here.
  static void PutPacket(TPacketQueue& queue, int size) {
    AVPacket* packet = av_packet_alloc();
    ASSERT_EQ(av_new_packet(packet, size), 0);
    EXPECT_TRUE(queue.Put(packet));
    EXPECT_EQ(packet->size, 0);  // the queue took the data
    av_packet_free(&packet);
  }
};

TEST_F(PacketQueueTest, CountsBytesWithTheOverheadAndMarksFlushes) {
  TPacketQueue queue;
  int taken = 0;
  queue.SetOnTaken([&] { ++taken; });
  PutPacket(queue, 100);
  PutPacket(queue, 28);
  EXPECT_EQ(queue.Count(), 2);
  // Bytes counts each payload plus 72 per entry: 100 + 28 + 2 * 72 = 272. The drain mark has no
  // payload but still adds 72, giving 344.
  EXPECT_EQ(queue.Bytes(), 100 + 28 + 2 * 72);
  EXPECT_TRUE(queue.PutDrain());
  EXPECT_EQ(queue.Bytes(), 100 + 28 + 3 * 72);

  TQueueEntry entry;
  // A non-blocking Get returns 1 when it took an entry, oldest first. The count drops to 28 + 2 *
  // 72 = 172, and the taken callback runs once.
  ASSERT_EQ(queue.Get(entry, false), 1);
  EXPECT_EQ(entry.packet->size, 100);
  EXPECT_FALSE(entry.flush);
  EXPECT_EQ(entry.serial, 0);
  EXPECT_EQ(queue.Bytes(), 28 + 2 * 72);
  EXPECT_EQ(taken, 1);

  // A flush drops what waits and leaves one mark with the next serial.
  queue.FlushAndMark();
  EXPECT_EQ(queue.Serial(), 1);
  EXPECT_EQ(queue.Count(), 1);
  EXPECT_EQ(queue.Bytes(), 72);
  PutPacket(queue, 10);
  // The mark comes out before the packet put after it, and both carry serial 1. A Get on the empty
  // queue then returns 0.
  ASSERT_EQ(queue.Get(entry, false), 1);
  EXPECT_TRUE(entry.flush);
  EXPECT_EQ(entry.serial, 1);
  ASSERT_EQ(queue.Get(entry, false), 1);
  EXPECT_EQ(entry.serial, 1);
  EXPECT_EQ(queue.Get(entry, false), 0);
  EXPECT_EQ(queue.Bytes(), 0);
}

TEST_F(PacketQueueTest, AbortWakesABlockedReaderAndRefusesPackets) {
  TPacketQueue queue;
  int result = 0;
  // This reader blocks in Get until Abort wakes it, and Get then returns -1.
  std::thread reader([&] {
    TQueueEntry entry;
    result = queue.Get(entry, true);
  });
  queue.Abort();
  reader.join();
  EXPECT_EQ(result, -1);
  AVPacket* packet = av_packet_alloc();
  // After Abort, Put refuses the packet, which stays the caller's to free.
  EXPECT_FALSE(queue.Put(packet));
  av_packet_free(&packet);
  EXPECT_TRUE(queue.Aborted());
}

TEST(PictureQueueTest, HoldsItsCapacityAndWaitsForTheDisplay) {
  TPictureQueue queue(2);
  // Push waits until Open; the third Push waits until a Pop makes room, so Size never exceeds the
  // capacity of 2.
  std::thread producer([&] {
    for (int i = 0; i < 3; ++i) {
      TQueuedPicture picture;
      picture.pts = i;
      if (!queue.Push(std::move(picture))) return;
    }
  });
  queue.Open();  // the producer waited for this
  // The third picture waits for room; take pictures as they come.
  std::vector<double> seen;
  while (seen.size() < 3) {
    if (TQueuedPicture* front = queue.Front()) {
      EXPECT_LE(queue.Size(), 2);
      seen.push_back(front->pts);
      queue.Pop();
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  EXPECT_EQ(seen, (std::vector<double>{0, 1, 2}));
  EXPECT_TRUE(queue.WaitEmpty());

  TPictureQueue full(1);
  full.Open();
  EXPECT_TRUE(full.Push(TQueuedPicture{}));
  // This Push blocks on the full queue until Abort, and then fails; after Abort, WaitEmpty also
  // fails.
  std::thread blocked([&] { EXPECT_FALSE(full.Push(TQueuedPicture{})); });
  full.Abort();
  blocked.join();
  EXPECT_FALSE(full.WaitEmpty());
}

TEST(ManualEventTest, StaysSetUntilReset) {
  TManualEvent event;
  // A zero wait on an unset event returns false at once; once set, the event stays set through any
  // number of waits until Reset.
  EXPECT_FALSE(event.Wait(0ms));
  std::thread setter([&] { event.Set(); });
  EXPECT_TRUE(event.Wait(10s));
  setter.join();
  EXPECT_TRUE(event.Wait(0ms));
  EXPECT_TRUE(event.IsSet());
  event.Reset();
  EXPECT_FALSE(event.IsSet());
}

}  // namespace
}  // namespace vidora
