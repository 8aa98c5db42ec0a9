#include "CodecLock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "FFApi.h"
#include "FFLog.h"
#include "MainThreadProbe.h"

namespace vidora {
namespace {

class CodecLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFLoader().LoadLibraries(DecoderLibraries));
    logger_.TriggerEventInMainThread = false;
    logger_.SetLogLevel(llDebug);
    logger_.OnLog = [this](const void*, uint32_t, TLogLevel level, const std::string& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, text});
    };
  }
  std::vector<std::pair<TLogLevel, std::string>> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void ClearLines() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

  TFFLogger logger_;
  std::mutex mutex_;
  std::vector<std::pair<TLogLevel, std::string>> lines_;
};

TEST_F(CodecLockTest, ManagerOperationsAndTheirMessages) {
  void* slot = nullptr;
  void* other = nullptr;
  ClearLines();
  EXPECT_EQ(CodecLockManager(&slot, lockObtain), -1);
  EXPECT_EQ(CodecLockManager(&slot, lockRelease), -1);
  EXPECT_EQ(CodecLockManager(&slot, lockDestroy), 0);  // nothing to destroy: still success
  EXPECT_EQ(CodecLockManager(&slot, 9), -1);
  std::vector<std::pair<TLogLevel, std::string>> expected = {
      {llError, "error, codec mutex not available."},
      {llError, "error, codec mutex not available."},
      {llError, "error, invalid codec mutex operation 9."},
  };
  EXPECT_EQ(Lines(), expected);

  // The engine's own mutex exists (avcodec is bound): creating another
  // replaces it with a warning; creating on a filled slot fails.
  ClearLines();
  ASSERT_EQ(CodecLockManager(&slot, lockCreate), 0);
  EXPECT_EQ(Lines().at(0).first, llWarning);
  EXPECT_EQ(Lines().at(0).second.rfind("warning, local codec mutex [", 0), 0u);
  EXPECT_EQ(CodecLockManager(&slot, lockCreate), -1);
  EXPECT_EQ(Lines().back().second.rfind("error, codec mutex [", 0), 0u);
  EXPECT_EQ(CodecLockManager(&slot, lockObtain), 0);
  EXPECT_EQ(CodecLockManager(&slot, lockRelease), 0);

  // The engine's registered mutex was replaced: the codec lock now fails
  // cleanly (and the codec open with it) instead of using a closed mutex.
  {
    TCodecLockGuard guard;
    EXPECT_FALSE(guard.Ok());
    EXPECT_EQ(Lines().back().second.rfind("error, could not wait on codec mutex [", 0), 0u);
  }
  EXPECT_EQ(CodecLockManager(&slot, lockDestroy), 0);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(CodecLockManager(&other, lockDestroy), 0);

  // A new registration brings the lock back.
  RegisterCodecLockManager();
  TCodecLockGuard guard;
  EXPECT_TRUE(guard.Ok());
}

TEST_F(CodecLockTest, TwoThreadsOpeningCodecsNeverOverlap) {
  RegisterCodecLockManager();
  ClearLines();
  auto openClose = [] {
    for (int i = 0; i < 20; ++i) {
      const AVCodec* codec = ff::avcodec_find_decoder(AV_CODEC_ID_MPEG4);
      AVCodecContext* ctx = ff::avcodec_alloc_context3(codec);
      ASSERT_EQ(OpenCodecLocked(ctx, codec, nullptr), 0);
      FreeCodecLocked(&ctx);
    }
  };
  std::thread a(openClose), b(openClose);
  a.join();
  b.join();
  // Obtain is logged after the lock is taken and release before it is given
  // back, so any overlap shows as two obtains in a row.
  int obtained = 0, pairs = 0;
  for (const auto& [level, text] : Lines()) {
    if (text.rfind("obtain codec mutex [", 0) == 0) {
      ASSERT_EQ(obtained, 0) << "two holders at once";
      obtained = 1;
    } else if (text.rfind("release codec mutex [", 0) == 0) {
      ASSERT_EQ(obtained, 1);
      obtained = 0;
      ++pairs;
    }
  }
  EXPECT_EQ(pairs, 80);  // 2 threads x 20 x (open + close)
}

TEST_F(CodecLockTest, LinesForTheMainThreadWaitUntilTheLockIsReleased) {
  RegisterCodecLockManager();
  // The main thread's decoder may be waiting for the codec lock while a
  // worker logs inside it.  The lock's own debug lines stay out of the way.
  logger_.SetLogLevel(llInfo);
  logger_.TriggerEventInMainThread = true;
  ClearLines();
  EXPECT_TRUE(test::ProbeWhileWorkerWaitsForMainThread(
      [] {
        TCodecLockGuard guard;
        DefaultLogger().Log(nullptr, llInfo, "inside the codec lock");
      },
      [] { TCodecLockGuard guard; }));
  const std::vector<std::pair<TLogLevel, std::string>> expected = {
      {llInfo, "inside the codec lock"}};
  EXPECT_EQ(Lines(), expected);
}

}  // namespace
}  // namespace vidora
