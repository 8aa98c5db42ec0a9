// Helpers for the encoder component tests: a shared tiny source clip, a log
// of terminate events, a gate that holds conversions inside a hook, and
// waits that keep serving the main-thread call queue (progress events run
// there while a conversion waits).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FFEncoder.h"
#include "FFLoad.h"
#include "FFLog.h"
#include "MainThreadQueue.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora::test {

using namespace std::chrono_literals;

// Waits on the main thread until done() holds, serving queued main-thread
// calls; false after `timeout`.
inline bool WaitServing(const std::function<bool()>& done,
                        std::chrono::milliseconds timeout = 60s) {
  return WaitServingMainThreadCalls(done, timeout);
}

// Number of threads of this process.
inline int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

struct TerminateRecord {
  int index;
  bool finished;
  bool exception;
  std::string message;
  std::thread::id thread;
};

// Collects terminate events; WaitFinal waits for the final one (-1).
class TerminateLog {
 public:
  void Attach(TFFEncoder& encoder) {
    encoder.OnTerminate = [this](TCustomEncoder&, const TTerminateInfo& info) { Add(info); };
  }
  void Add(const TTerminateInfo& info) {
    {
      std::lock_guard lock(mutex_);
      records_.push_back({info.TaskIndex, info.Finished, info.Exception,
                          info.ExceptionMsg ? info.ExceptionMsg : "<null>",
                          std::this_thread::get_id()});
    }
    changed_.notify_all();
    NotifyMainThreadWaiters();
  }
  bool WaitFinal(std::chrono::milliseconds timeout = 60s) {
    return WaitServing([this] { return FinalCount() > 0; }, timeout);
  }
  int FinalCount() const {
    std::lock_guard lock(mutex_);
    int finals = 0;
    for (const auto& record : records_) finals += record.index == -1;
    return finals;
  }
  std::vector<TerminateRecord> Records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // Task indices in delivery order, the final event included.
  std::vector<int> Order() const {
    std::vector<int> order;
    for (const auto& record : Records()) order.push_back(record.index);
    return order;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TerminateRecord> records_;
};

// Checks the shape every batch must have: one event per task 0..count-1 in
// any order, then exactly one final event (-1, finished, no error, "").
inline void ExpectOneEventPerTaskThenFinal(const std::vector<TerminateRecord>& records,
                                           int count) {
  ASSERT_EQ(int(records.size()), count + 1);
  std::vector<int> seen(size_t(count), 0);
  for (int i = 0; i < count; ++i) {
    int index = records[size_t(i)].index;
    ASSERT_TRUE(index >= 0 && index < count) << "event " << i << " has index " << index;
    ++seen[size_t(index)];
  }
  for (int i = 0; i < count; ++i) EXPECT_EQ(seen[size_t(i)], 1) << "task " << i;
  const TerminateRecord& final = records.back();
  EXPECT_EQ(final.index, -1);
  EXPECT_TRUE(final.finished);
  EXPECT_FALSE(final.exception);
  EXPECT_EQ(final.message, "");
}

// Holds every conversion that arrives until the test opens it.
class Gate {
 public:
  void Arrive() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    NotifyMainThreadWaiters();
    changed_.wait(lock, [this] { return open_; });
  }
  // True once `count` conversions wait at the gate; false after a minute.
  bool WaitArrived(int count = 1) {
    return WaitServing([this, count] {
      std::lock_guard lock(mutex_);
      return arrived_ >= count;
    });
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// Loads the libraries and makes the shared source once per test program:
// MPEG-4 Part 2 160x120 25 fps + MP3 44.1 kHz stereo 440 Hz in AVI, 1 s.
class EncoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FFLoader().LoadLibraries(EncoderLibraries);
    if (!sourceDir_) {
      sourceDir_ = std::make_unique<TempDir>();
      MediaSpec clipSpec = AviMpeg4Mp3Spec();
      clipSpec.seconds = 1.0;
      clipSpec.video->width = 160;
      clipSpec.video->height = 120;
      source_ = MakeMedia(sourceDir_->File("source.avi"), clipSpec);
    }
  }
  void SetUp() override {
    ASSERT_TRUE(FFLoader().AllLoaded(EncoderLibraries)) << FFLoader().LastErrorText();
    DefaultLogger().SetLogLevel(llError);
    // VIDORA_TEST_LOG=1 shows the engine's log while a test runs.
    if (std::getenv("VIDORA_TEST_LOG")) {
      DefaultLogger().SetLogLevel(llVerbose);
      DefaultLogger().TriggerEventInMainThread = false;
      DefaultLogger().OnLog = [](const void*, uint32_t, TLogLevel level, const std::string& text) {
        std::fprintf(stderr, "[log %d] %s\n", int(level), text.c_str());
      };
    }
  }
  void TearDown() override {
    DefaultLogger().OnLog = nullptr;
    DefaultLogger().SetLogLevel(llInfo);
  }

  static const std::string& Source() { return source_; }

  // MPEG-4 Part 2 + MP3 in AVI (the codecs given by the record).
  static TOutputOptions AviOutput() {
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.AudioCodec = "libmp3lame";
    return options;
  }

  // A task converting `input` into `output`; fails the test when refused.
  static int AddConversion(TFFEncoder& encoder, const std::string& input,
                           const std::string& output, const TOutputOptions& options = AviOutput(),
                           const TInputOptions* inputOptions = nullptr) {
    int index = encoder.AddTask(input, inputOptions);
    EXPECT_GE(index, 0) << encoder.LastErrorText();
    if (index < 0) return index;
    EXPECT_TRUE(encoder.SetOutputFile(index, output, &options)) << encoder.LastErrorText();
    return index;
  }

  TempDir dir;

 private:
  static inline std::unique_ptr<TempDir> sourceDir_;
  static inline std::string source_;
};

}  // namespace vidora::test
