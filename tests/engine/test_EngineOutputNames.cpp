// A task's output name taken after it was chosen: AddTask and AddJoinTask
// answer AddTaskOutputExists (the host's "output exists" code) with the
// file's name in the error text, the file that took the name keeps its bytes,
// no task stays behind, and the task renamed by the host is added.  A task's
// output is written under its part's name, which holds the name; the session
// tells where each end left the output, and removes stale parts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

// The part of the task being set up holds its name: the next task of that
// input is named past it.  (A task that waits behind others has its files
// closed, its empty part included, until it starts.)
TEST_F(EngineOutputNamesTest, ANameWhosePartIsBeingWrittenIsTaken) {
  TTaskRecord first{};
  ASSERT_TRUE(session_.PreAnalysizeFile(avi_, first, false)) << session_.LastError();
  SetText(first.FormatKey, "mkv");
  SetText(first.VideoCodec, "mpeg4");
  SetText(first.AudioCodec, "mp3");
  SetText(first.OutputFolder, out_.Path());
  TTaskRecord second = first;
  session_.GenerateDefaultOutputFileName(first);
  ASSERT_EQ(session_.AddTask(first), 0) << session_.LastError();
  const std::string firstName = GetText(first.OutputFileName);
  EXPECT_EQ(test::FilesIn(out_.Path()), std::vector<std::string>{}) << "no file has its name yet";
  const std::string part = OutputPartPath(out_.File(firstName));
  EXPECT_EQ(test::AllFilesIn(out_.Path()), std::vector<std::string>{part.substr(part.rfind('/') + 1)});

  session_.GenerateDefaultOutputFileName(second);
  EXPECT_NE(GetText(second.OutputFileName), firstName);
  EXPECT_EQ(session_.AddTask(second), 1) << session_.LastError();
  session_.ClearTaskList();
  EXPECT_EQ(test::AllFilesIn(out_.Path()), std::vector<std::string>{}) << "the parts went with them";
  for (TTaskRecord* record : {&first, &second}) FreeRunTimeBlocks(*record);
}

// Where each task's output is after its end, as the session tells the host.
TEST_F(EngineOutputNamesTest, TheSessionNamesTheFileEachEndLeaves) {
  struct Case {
    const char* what;
    bool stop;      // stopped at its first progress report
    bool fail;      // made to fail at its first progress report
    const char* kept;  // the name left in the folder; "" for none
  };
  const Case cases[] = {
      {"finished", false, false, "clip.mkv"},
      {"stopped", true, false, "clip.unfinished.mkv"},
      {"failed", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir out;
    TTaskRecord record{};
    ASSERT_TRUE(session_.PreAnalysizeFile(avi_, record, false)) << session_.LastError();
    SetText(record.FormatKey, "mkv");
    SetText(record.VideoCodec, "mpeg4");
    SetText(record.AudioCodec, "mp3");
    SetText(record.OutputFolder, out.Path());
    SetText(record.OutputFileName, "clip.mkv");
    ASSERT_EQ(session_.AddTask(record), 0) << session_.LastError();
    FreeRunTimeBlocks(record);
    EXPECT_EQ(session_.TaskOutputFile(0), "") << "not ended yet";
    TSessionHandlers handlers;
    bool acted = false;
    handlers.Progress = [&](TCustomEncoder&, const TProgressInfo*) {
      if (acted) return;
      acted = true;
      if (c.stop) session_.StopTask();
      if (c.fail) throw std::runtime_error("the host gives up");
    };
    session_.StartTask(tpNormal, 0, nullptr, handlers);
    const std::string kept = *c.kept ? out.File(c.kept) : "";
    EXPECT_EQ(session_.TaskOutputFile(0), kept);
    const std::vector<std::string> left =
        *c.kept ? std::vector<std::string>{c.kept} : std::vector<std::string>{};
    EXPECT_EQ(test::AllFilesIn(out.Path()), left);
    if (*c.kept) {
      EXPECT_FALSE(test::DecodeVideoFrames(kept).empty());
    }
    EXPECT_THROW(session_.TaskOutputFile(1), EEncoderIndexError);
    session_.ClearTaskList();
  }
}

// The clean-up a host runs for its output folders: parts of processes that
// are gone go, those of running processes (this one) stay.
TEST_F(EngineOutputNamesTest, StalePartsAreRemovedRunningOnesKept) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string stale = out_.File(".clip.vidora-" + std::to_string(child) + ".part.mkv");
  test::WriteFileBytes(stale, "left by a killed run");
  const std::string ours = OutputPartPath(out_.File("clip.mkv"));
  EXPECT_EQ(ours, out_.File(".clip.vidora-" + std::to_string(getpid()) + ".part.mkv"));
  test::WriteFileBytes(ours, "being written");
  EXPECT_EQ(RemoveStaleOutputParts(out_.Path()), 1);
  EXPECT_EQ(test::AllFilesIn(out_.Path()),
            std::vector<std::string>{ours.substr(ours.rfind('/') + 1)});
  EXPECT_EQ(RemoveStaleOutputParts(out_.File("missing")), -1);
}

}  // namespace
}  // namespace vidora
