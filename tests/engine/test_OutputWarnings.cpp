// A finished output much shorter than its task should reach: the rule (short
// by more than max(1 s, 2 %)), its text, and real conversions through the
// engine session of a truncated input -- its header says 10 s, its data ends
// at about 4.8 s -- whole, trimmed and joined, against inputs that are whole.
#include "OutputWarnings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CommonHelpers.h"
#include "EngineSession.h"
#include "FFEncoder.h"
#include "FFLoad.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

TEST(OutputWarnings, OnlyAShortfallBeyondASecondAndTwoPercentWarns) {
  const struct {
    int64_t written, expected;
    bool warns;
  } cases[] = {
      {4'800'000, 10'000'000, true},
      {9'000'001, 10'000'000, false},   // short by less than 1 s
      {8'999'999, 10'000'000, true},    // by just over 1 s
      {98'500'000, 100'000'000, false},  // 1.5 s of 100 s: within 2 %
      {97'900'000, 100'000'000, true},   // 2.1 s of 100 s
      {10'500'000, 10'000'000, false},  // longer is never short
      {-1, 10'000'000, false},          // nothing written with a time
      {4'000'000, -1, false},           // nothing known to expect
      {0, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutputMuchShorter(c.written, c.expected), c.warns)
        << c.written << " of " << c.expected;
    EXPECT_EQ(ShortOutputWarning(c.written, c.expected).empty(), !c.warns);
  }
  EXPECT_EQ(ShortOutputWarning(4'812'000, 10'025'000),
            "输出时长 4.8 秒，短于输入的 10.0 秒：输入文件可能已损坏或不完整");
}

struct TaskEnd {
  bool finished = false;
  bool exception = false;
  bool warning = false;
  std::string message;
};

class OutputWarningsConvert : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)) << FFLoader().LastErrorText();
    truncated_ = test::TruncatedMkv(dir_->Path());
    test::MediaSpec wholeSpec = test::AviMpeg4Mp3Spec();
    wholeSpec.format = "matroska";
    whole_ = test::MakeMedia(dir_->File("whole.mkv"), wholeSpec);  // 2 s
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { ASSERT_TRUE(session_.InitFFMPEG("")); }

  // A probed record of `input` to convert into a Matroska output.
  TTaskRecord Record(const std::string& input) {
    TTaskRecord record{};
    EXPECT_TRUE(session_.PreAnalysizeFile(input, record, false)) << session_.LastError();
    SetText(record.FormatKey, "mkv");
    SetText(record.VideoCodec, "mpeg4");
    SetText(record.AudioCodec, "mp3");
    SetText(record.OutputFolder, out_.Path());
    session_.GenerateDefaultOutputFileName(record);
    FreeRunTimeBlocks(record);
    return record;
  }

  // Converts the task added as index 0 inside StartTask; its end.
  TaskEnd Run() {
    TaskEnd end;
    TSessionHandlers handlers;
    handlers.Terminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
      if (info.TaskIndex != 0) return;
      end = {info.Finished, info.Exception, info.Warning, info.ExceptionMsg};
    };
    session_.StartTask(tpNormal, 0, nullptr, handlers);
    session_.ClearTaskList();
    return end;
  }

  static std::unique_ptr<test::TempDir> dir_;
  static std::string truncated_;  // header 10 s, data to about 4.8 s
  static std::string whole_;      // 2 s
  TEngineSession session_{TEngineBuild::Core};
  test::TempDir out_;
};

std::unique_ptr<test::TempDir> OutputWarningsConvert::dir_;
std::string OutputWarningsConvert::truncated_;
std::string OutputWarningsConvert::whole_;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// (what is converted) -> whether the finished task warns, and the duration
// it names as the one expected.
TEST_F(OutputWarningsConvert, ATruncatedInputFinishesWithAWarningNamingBothDurations) {
  struct Case {
    const char* what;
    std::string input;
    int64_t trimStart, trimLength;  // 0, 0: no trim
    const char* expected;           // the expected duration named; null: no warning
  };
  const Case cases[] = {
      {"a whole input", whole_, 0, 0, nullptr},
      {"a truncated input", truncated_, 0, 0, "短于输入的 10.0 秒"},
      {"a trim inside the data that is there", truncated_, 1'000'000, 2'000'000, nullptr},
      {"a trim that runs past the data", truncated_, 3'000'000, 5'000'000, "短于输入的 5.0 秒"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTaskRecord record = Record(c.input);
    if (c.trimLength > 0) {
      record.TrimEnabled = 1;
      record.TrimStart = c.trimStart;
      record.TrimLength = c.trimLength;
    }
    ASSERT_EQ(session_.AddTask(record), 0) << session_.LastError();
    const TaskEnd end = Run();
    EXPECT_TRUE(end.finished) << end.message;
    EXPECT_FALSE(end.exception) << end.message;
    EXPECT_EQ(end.warning, c.expected != nullptr) << end.message;
    if (c.expected) {
      EXPECT_TRUE(end.message.starts_with("输出时长 ")) << end.message;
      EXPECT_TRUE(Contains(end.message, c.expected)) << end.message;
      EXPECT_TRUE(Contains(end.message, "输入文件可能已损坏或不完整")) << end.message;
    } else {
      EXPECT_EQ(end.message, "");
    }
  }
}

// A join expects its members' durations together.
TEST_F(OutputWarningsConvert, AJoinExpectsItsMembersTogether) {
  TTaskRecord record = Record(whole_);
  ASSERT_EQ(session_.AddJoinTask(record, whole_ + "|" + whole_ + "|"), 0) << session_.LastError();
  TaskEnd end = Run();
  EXPECT_TRUE(end.finished && !end.warning) << end.message;

  record = Record(whole_);
  ASSERT_EQ(session_.AddJoinTask(record, whole_ + "|" + truncated_ + "|"), 0)
      << session_.LastError();
  end = Run();
  EXPECT_TRUE(end.finished && !end.exception) << end.message;
  EXPECT_TRUE(end.warning);
  // 2 s and 10 s, each a little over (its sound ends after its pictures).
  EXPECT_TRUE(Contains(end.message, "短于输入的 12.")) << end.message;
}

}  // namespace
}  // namespace vidora
