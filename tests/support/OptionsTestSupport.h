// Helpers for the transcoder option tests: library loading, a log capture
// and a fake file host standing in for the transcoder's file tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FFLoad.h"
#include "FFLog.h"
#include "FFmpegOptions.h"

namespace vidora::test {

// Loads the encoder library set once per test program.
class OptionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FFLoader().LoadLibraries(EncoderLibraries); }
  void SetUp() override {
    ASSERT_TRUE(FFLoader().AllLoaded(EncoderLibraries)) << FFLoader().LastErrorText();
    DefaultLogger().SetLogLevel(llInfo);
  }
  void TearDown() override { DefaultLogger().SetLogLevel(llInfo); }
};

// Collects every line the process-wide logger delivers while it lives.
class LogCapture {
 public:
  struct Line {
    TLogLevel level;
    std::string text;
  };

  LogCapture() {
    TFFLogger& logger = DefaultLogger();
    savedTrigger_ = logger.TriggerEventInMainThread;
    logger.TriggerEventInMainThread = false;
    logger.OnLog = [this](const void*, uint32_t, TLogLevel level, const std::string& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, text});
    };
  }
  ~LogCapture() {
    DefaultLogger().OnLog = nullptr;
    DefaultLogger().TriggerEventInMainThread = savedTrigger_;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // Whether a line at `level` equals text.
  bool Has(TLogLevel level, const std::string& text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const Line& line) { return line.level == level && line.text == text; });
  }
  // Lines at llWarning or more severe.
  std::vector<std::string> Problems() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> problems;
    for (const Line& line : lines_)
      if (line.level <= llWarning) problems.push_back(line.text);
    return problems;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  bool savedTrigger_ = true;
};

// The transcoder's file tables as seen by the options.
class FakeFileHost : public IFFmpegFileHost {
 public:
  int inputCount = 0;
  int outputCount = 0;
  std::vector<AVRational> videoTimeBases;
  std::vector<AVMediaType> addedStreams;
  std::vector<std::string> frameHooks;
  std::vector<int64_t> recordingTimes;

  int InputFileCount() const override { return inputCount; }
  std::vector<AVRational> InputVideoTimeBases() const override { return videoTimeBases; }
  void AddStream(AVMediaType kind) override {
    if (outputCount == 0) throw FFmpegException("At least one output file must be specified");
    addedStreams.push_back(kind);
  }
  void AddFrameHook(const std::string& value) override {
    if (value.empty()) throw FFmpegException("Failed to add video hook function: " + value);
    frameHooks.push_back(value);
  }
  void RecordingTimeChanged(int64_t time) override { recordingTimes.push_back(time); }
};

// Runs f and returns the FFmpegException message, or a marker when nothing
// or something else was thrown.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const FFmpegException& error) {
    return error.what();
  } catch (const std::exception& error) {
    return std::string("<other exception> ") + error.what();
  }
  return "<no exception>";
}

}  // namespace vidora::test
