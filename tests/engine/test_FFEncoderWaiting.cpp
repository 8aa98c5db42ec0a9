// Tasks waiting in the encoder hold no open files: each set-up call opens and
// checks its files, the tasks the caller has moved on from close theirs
// (leaving their output files empty in place), and each task opens them again
// when it starts.  What happens to a waiting task's files in between decides
// how it ends; set-up calls on a task that waits reopen it first.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EncoderTestSupport.h"
#include "OutputParts.h"

namespace vidora::test {
namespace {

namespace fs = std::filesystem;

class FFEncoderWaitingTest : public EncoderTest {
 protected:
  // Runs the batch with `threads` conversions at a time to its final event.
  void Run(TFFEncoder& encoder, TerminateLog& log, int threads = 1) {
    log.Attach(encoder);
    encoder.StartTask(threads);
    ASSERT_TRUE(log.WaitFinal());
  }
};

// Descriptors open in this process.
int OpenFileCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    --count;  // the listing's own
  }
  return count;
}

bool IsEmptyFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && fs::file_size(path, error) == 0 && !error;
}

TEST_F(FFEncoderWaitingTest, AQueueHoldsTheFilesOfOneTaskAndEveryTaskConverts) {
  constexpr int kTasks = 8;
  TFFEncoder encoder;
  const int before = OpenFileCount();
  std::vector<int> openAfter;
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_EQ(AddConversion(encoder, Source(), dir.File("out" + std::to_string(i) + ".avi")), i);
    openAfter.push_back(OpenFileCount() - before);
  }
  // The task being set up holds its input and output; every other one none.
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(openAfter[size_t(i)], openAfter[0]) << "task " << i;
  EXPECT_LE(openAfter[0], 2);
  // A waiting task keeps no file either: an output part nothing was written
  // to is removed when its task is parked and created again when the task
  // starts.  No output has its own name before it is complete.
  for (int i = 0; i + 1 < kTasks; ++i) {
    const std::string output = dir.File("out" + std::to_string(i) + ".avi");
    EXPECT_FALSE(fs::exists(output)) << "task " << i;
    EXPECT_FALSE(fs::exists(PartPath(output))) << "task " << i;
  }
  const std::string last = dir.File("out" + std::to_string(kTasks - 1) + ".avi");
  EXPECT_TRUE(IsEmptyFile(PartPath(last)));
  EXPECT_FALSE(fs::exists(last));

  TerminateLog log;
  Run(encoder, log, 2);
  ExpectOneEventPerTaskThenFinal(log.Records(), kTasks);
  for (const TerminateRecord& record : log.Records()) {
    EXPECT_TRUE(record.finished) << record.index << ": " << record.message;
    EXPECT_FALSE(record.exception) << record.index << ": " << record.message;
  }
  for (int i = 0; i < kTasks; ++i) {
    const std::string output = dir.File("out" + std::to_string(i) + ".avi");
    EXPECT_EQ(DecodeVideoFrames(output).size(), 25u) << output;
  }
  EXPECT_EQ(AllFilesIn(dir.Path()).size(), FilesIn(dir.Path()).size()) << "no part is left";
}

TEST_F(FFEncoderWaitingTest, WhatBecomesOfAWaitingTasksFilesDecidesItsEnd) {
  struct Case {
    const char* name;
    void (*change)(const std::string& input, const std::string& output);
    bool converts;
    const char* message;  // part of the error text when it does not
    const char* atOutput = nullptr;  // what is at the output's name after a failure
  };
  const Case cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}, true, ""},
      {"input removed", [](const std::string& input, const std::string&) { fs::remove(input); },
       false, "No such file or directory"},
      {"input truncated to nothing",
       [](const std::string& input, const std::string&) { fs::resize_file(input, 0); }, false,
       "input.avi"},
      {"a file takes the output's name",
       [](const std::string&, const std::string& output) { WriteFileBytes(output, "theirs"); },
       false, "File exists", "theirs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string input = work.File("input.avi");
    const std::string output = work.File("output.avi");
    fs::copy_file(Source(), input);
    TFFEncoder encoder;
    ASSERT_EQ(AddConversion(encoder, input, output), 0);
    // A neighbour after it: the task waits with its files closed.
    ASSERT_EQ(AddConversion(encoder, Source(), work.File("neighbour.avi")), 1);
    c.change(input, output);

    TerminateLog log;
    Run(encoder, log);
    const std::vector<TerminateRecord> records = log.Records();
    ExpectOneEventPerTaskThenFinal(records, 2);
    for (const TerminateRecord& record : records) {
      if (record.index == 1) {
        EXPECT_TRUE(record.finished) << "the neighbour converts";
        continue;
      }
      if (record.index != 0) continue;
      EXPECT_EQ(record.finished, c.converts) << record.message;
      EXPECT_EQ(record.exception, !c.converts) << record.message;
      EXPECT_NE(record.message.find(c.message), std::string::npos) << record.message;
    }
    if (c.converts)
      EXPECT_EQ(DecodeVideoFrames(output).size(), 25u);
    else if (c.atOutput)
      EXPECT_EQ(ReadFileBytes(output), c.atOutput) << "left as it was";
    else
      EXPECT_FALSE(fs::exists(output)) << "no empty file left under the output's name";
    EXPECT_FALSE(fs::exists(PartPath(output)));
  }
}

TEST_F(FFEncoderWaitingTest, SetUpCallsOnAWaitingTaskOpenItAgainFirst) {
  TFFEncoder encoder;
  ASSERT_EQ(encoder.AddTask(Source()), 0) << encoder.LastErrorText();
  ASSERT_EQ(encoder.AddTask(Source()), 1) << encoder.LastErrorText();
  // Task 0 waits closed; a second input and its output reopen it.
  ASSERT_TRUE(encoder.AddInputFile(0, Source())) << encoder.LastErrorText();
  EXPECT_EQ(encoder.Task(0).InputCount(), 2);
  TOutputOptions joined = AviOutput();
  joined.Join = true;
  ASSERT_TRUE(encoder.SetOutputFile(0, dir.File("joined.avi"), &joined)) << encoder.LastErrorText();
  ASSERT_TRUE(encoder.SetOutputFile(1, dir.File("single.avi"), &joined)) << encoder.LastErrorText();

  // Its input gone while it waits: the next set-up call says why and adds
  // nothing, and no empty output is left behind.
  const std::string vanishing = dir.File("vanishing.avi");
  fs::copy_file(Source(), vanishing);
  ASSERT_EQ(AddConversion(encoder, vanishing, dir.File("first.avi")), 2);
  ASSERT_EQ(AddConversion(encoder, Source(), dir.File("other.avi")), 3);
  fs::remove(vanishing);
  EXPECT_FALSE(encoder.SetOutputFile(2, dir.File("second.avi"), &joined));
  EXPECT_NE(encoder.LastErrorText().find("vanishing.avi"), std::string::npos)
      << encoder.LastErrorText();
  for (const char* name : {"first.avi", "second.avi"}) {
    EXPECT_FALSE(fs::exists(dir.File(name))) << name;
    EXPECT_FALSE(fs::exists(PartPath(dir.File(name)))) << name;
  }
  encoder.RemoveTask(2);

  TerminateLog log;
  Run(encoder, log);
  ExpectOneEventPerTaskThenFinal(log.Records(), 3);
  for (const TerminateRecord& record : log.Records())
    EXPECT_FALSE(record.exception) << record.index << ": " << record.message;
  EXPECT_EQ(DecodeVideoFrames(dir.File("joined.avi")).size(), 50u);
  EXPECT_EQ(DecodeVideoFrames(dir.File("single.avi")).size(), 25u);
  EXPECT_EQ(DecodeVideoFrames(dir.File("other.avi")).size(), 25u);
}

TEST_F(FFEncoderWaitingTest, TasksFreedBeforeTheyStartLeaveNoOutputFiles) {
  TFFEncoder encoder;
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(AddConversion(encoder, Source(), dir.File("out" + std::to_string(i) + ".avi")), i);
  encoder.RemoveTask(0);
  EXPECT_FALSE(fs::exists(PartPath(dir.File("out0.avi"))));
  EXPECT_FALSE(fs::exists(PartPath(dir.File("out1.avi"))));
  EXPECT_TRUE(IsEmptyFile(PartPath(dir.File("out2.avi"))));
  encoder.ClearTasks();
  for (int i = 0; i < 3; ++i) {
    const std::string output = dir.File("out" + std::to_string(i) + ".avi");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(PartPath(output)));
  }
}

}  // namespace
}  // namespace vidora::test
