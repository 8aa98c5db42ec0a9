// Helpers for the transcoder option tests: library loading, the log capture
// (LogCapture.h) and a fake file host standing in for the transcoder's file
// tables.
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
#include "LogCapture.h"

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
