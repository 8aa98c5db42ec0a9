// A task's output name taken after it was chosen: AddTask and AddJoinTask
// answer AddTaskOutputExists (the host's "output exists" code) with the
// file's name in the error text, the file that took the name keeps its bytes,
// no task stays behind, and the task renamed by the host is added.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "CommonHelpers.h"
#include "EngineSession.h"
#include "FFEncoder.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

class EngineOutputNamesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)) << FFLoader().LastErrorText();
    avi_ = test::AviMpeg4Mp3(dir_->Path());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { ASSERT_TRUE(session_.InitFFMPEG("")); }
  void TearDown() override { session_.FinalizeFFMPEG(); }

  static std::unique_ptr<test::TempDir> dir_;
  static std::string avi_;
  TEngineSession session_{TEngineBuild::Core};
  test::TempDir out_;
};

std::unique_ptr<test::TempDir> EngineOutputNamesTest::dir_;
std::string EngineOutputNamesTest::avi_;

TEST_F(EngineOutputNamesTest, ANameTakenAfterItWasChosenIsReportedAndTheFileKept) {
  static_assert(AddTaskOutputExists == EngineIndexNotHanded);
  struct Case {
    const char* what;
    std::function<int32_t(TEngineSession&, TTaskRecord&)> add;
  };
  const Case cases[] = {
      {"AddTask", [](TEngineSession& s, TTaskRecord& r) { return s.AddTask(r); }},
      {"AddJoinTask",
       [](TEngineSession& s, TTaskRecord& r) { return s.AddJoinTask(r, avi_ + "|" + avi_ + "|"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTaskRecord record{};
    ASSERT_TRUE(session_.PreAnalysizeFile(avi_, record, false)) << session_.LastError();
    SetText(record.FormatKey, "mkv");
    SetText(record.VideoCodec, "mpeg4");
    SetText(record.AudioCodec, "mp3");
    SetText(record.OutputFolder, out_.Path());
    record.Volume = 256;
    session_.GenerateDefaultOutputFileName(record);
    const std::string chosen = out_.File(GetText(record.OutputFileName));
    // Another program takes the name between the choice and the add.
    test::WriteFileBytes(chosen, "another program's file");

    EXPECT_EQ(c.add(session_, record), AddTaskOutputExists);
    EXPECT_EQ(std::string(session_.LastError()), chosen + ": File exists");
    EXPECT_EQ(session_.Encoder()->TaskCount(), 0);
    EXPECT_EQ(test::ReadFileBytes(chosen), "another program's file");

    // The host names the task afresh: it goes in under the next free name.
    session_.GenerateDefaultOutputFileName(record);
    const std::string renamed = out_.File(GetText(record.OutputFileName));
    EXPECT_NE(renamed, chosen);
    EXPECT_EQ(c.add(session_, record), 0) << session_.LastError();
    EXPECT_EQ(test::ReadFileBytes(chosen), "another program's file");
    session_.ClearTaskList();
    FreeRunTimeBlocks(record);
    std::remove(chosen.c_str());
  }
}

}  // namespace
}  // namespace vidora
