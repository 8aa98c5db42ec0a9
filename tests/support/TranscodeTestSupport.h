// Helpers for the transcoder tests: a job built from option texts the way the
// encoder component builds one (input pass, open, output pass, open, extra
// streams), run on the calling thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FFApi.h"
#include "FFLoad.h"
#include "FFLog.h"
#include "FFmpeg.h"
#include "MediaFixtures.h"
#include "OptionsTestSupport.h"
#include "TempDir.h"

namespace vidora::test {

// Loads the encoder library set once per test program; quiet library log.
class TranscodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { FFLoader().LoadLibraries(EncoderLibraries); }
  void SetUp() override {
    ASSERT_TRUE(FFLoader().AllLoaded(EncoderLibraries)) << FFLoader().LastErrorText();
    DefaultLogger().SetLogLevel(llInfo);
    // VIDORA_TEST_LOG=1 shows the engine's log while a test runs.
    if (std::getenv("VIDORA_TEST_LOG")) {
      DefaultLogger().TriggerEventInMainThread = false;
      DefaultLogger().OnLog = [](const void*, uint32_t, TLogLevel level, const std::string& text) {
        std::fprintf(stderr, "[log %d] %s\n", int(level), text.c_str());
      };
    }
  }
  void TearDown() override {
    if (std::getenv("VIDORA_TEST_LOG")) DefaultLogger().OnLog = nullptr;
  }
  TempDir dir;
};

struct TInputSpec {
  std::string file;
  std::string options;  // option text of the input pass
};

// One job: every input opened after its option text, then one output after
// its option text ("newvideo"/"newaudio"/"newsubtitle" lines add streams
// after the output is open).  Fails the test (and returns nullptr) when an
// open reports failure; option exceptions propagate.
inline std::unique_ptr<TCustomFFmpeg> MakeJob(const std::vector<TInputSpec>& inputs,
                                              const std::string& output,
                                              const std::string& outputOptions = "",
                                              bool join = false) {
  auto job = std::make_unique<TCustomFFmpeg>(20);
  job->IoTimeout = 10000;
  for (const TInputSpec& input : inputs) {
    job->SetOptionText(input.options, {"newvideo", "newaudio", "newsubtitle", "apre", "vpre",
                                       "spre", "vfilters", "vf"});
    if (!job->OpenInputFile(input.file)) {
      ADD_FAILURE() << "OpenInputFile(" << input.file << "): " << job->FailureText();
      return nullptr;
    }
  }
  const std::vector<std::string> adders = {"newvideo", "newaudio", "newsubtitle"};
  job->SetOptionText(outputOptions, adders);
  if (job->OpenOutputFile(output, join) < 0) {
    ADD_FAILURE() << "OpenOutputFile(" << output << "): " << job->FailureText();
    return nullptr;
  }
  for (const TOptionLine& line : SplitOptionText(outputOptions))
    if (std::find(adders.begin(), adders.end(), line.Key) != adders.end())
      job->SetOption(line.Key, line.Value);
  if (join) job->SetupJoin();
  return job;
}

// Runs the job on the calling thread; returns its error text ("" when none).
inline std::string RunJob(TCustomFFmpeg& job) {
  job.Start(false);
  return job.RunError() ? job.RunErrorText() : std::string();
}

// One input, one output: builds and runs; returns the error text.
inline std::string Convert(const std::string& input, const std::string& output,
                           const std::string& outputOptions = "",
                           const std::string& inputOptions = "") {
  auto job = MakeJob({{input, inputOptions}}, output, outputOptions);
  if (!job) return "<open failed>";
  std::string error = RunJob(*job);
  if (!job->Completed() && error.empty()) return "<not completed>";
  return error;
}

}  // namespace vidora::test
