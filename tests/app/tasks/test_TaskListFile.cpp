// The saved task list: a round trip through SaveTasks and LoadTasks (every
// record byte but the run-time slots, members, texts, statuses, formats made
// known to the catalogue, watermark pictures), the numbering of an empty
// list, and streams that are refused with a reason instead of trusted.
#include "TaskListFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "CatalogueTestSupport.h"
#include "OutputFormatList.h"
#include "TaskManager.h"
#include "TaskTestSupport.h"

namespace vidora {
namespace {

using test::NewTask;
using test::TFakeTaskEngine;

// Remembers the file it was made from, so a loaded picture can be traced back to its task.
class TPicture : public TTaskPicture {
 public:
  explicit TPicture(std::string file) : file(std::move(file)) {}
  std::string file;
};

// Record bytes with the four run-time slots blanked.
std::vector<uint8_t> BytesWithoutSlots(TTaskRecord record) {
  // Blanking the run-time slots lets two records be compared byte for byte even though those slots
  // differ between runs.
  ClearRunTimeSlots(record);
  std::vector<uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

class TaskListFileTest : public ::testing::Test {
 protected:
  TaskListFileTest() {
    catalogue_.AppendRow(test::ClassRow("视频", 0));
    catalogue_.AppendRow(test::FormatRow("MP4", 0, "mp4"));
  }
  std::vector<uint8_t> Saved(TTaskManager& manager) {
    TByteBuffer out;
    manager.SaveTasks(out);
    return out.Bytes();
  }
  bool Load(const std::vector<uint8_t>& bytes, std::string& error) {
    TByteReader in(bytes);
    return loaded_.LoadTasks(in, catalogue_, error);
  }

  TOutputFormatList catalogue_;
  TFakeTaskEngine engine_;
  // Both managers share the one fake engine; only loaded_ is filled by LoadTasks.
  TTaskManager saved_{engine_};
  TTaskManager loaded_{engine_};
};

TEST_F(TaskListFileTest, TasksWithMembersAndTextsComeBackWhole) {
  // The eight status tasks take ids 0 to 7 and the join takes 8, which is why the next id after
  // loading is 9.
  const TaskStatus statuses[] = {TaskStatus::New,       TaskStatus::Waiting, TaskStatus::Queued,
                                 TaskStatus::Started,   TaskStatus::Paused,  TaskStatus::Converting,
                                 TaskStatus::Finished,  TaskStatus::Failed};
  for (const TaskStatus status : statuses) {
    auto entry = NewTask("/in/" + std::to_string(int(status)) + ".avi");
    TTaskRecord& task = entry->Record();
    task.Status = status;
    // A distinct duration per status keeps every record's bytes different.
    task.Duration = 1'234'567 + int(status);
    task.Progress = 0.25f;
    SetText(task.FormatName, "MP4");
    SetText(task.TextMarkText, "水印");
    SetInfoText(task, "Input #" + std::to_string(int(status)) + ": 信息");
    saved_.AppendTask(std::move(entry));
  }
  auto join = NewTask("", TaskKind::Join);
  const std::vector<int32_t> members = {2, 5, 7};
  ASSERT_TRUE(SetMembers(join->Record(), members));
  SetText(join->Record().FormatName, "自制格式");
  // 42 is a class id the catalogue does not contain.
  join->Record().FormatClassId = 42;  // a class the catalogue lacks
  join->Record().PictureMarkEnabled = 1;
  SetText(join->Record().PictureMarkFile, "/marks/logo.png");
  saved_.AppendTask(std::move(join));
  std::vector<std::string> picturesLoaded;
  // Only the join has PictureMarkEnabled set, so the loader is expected to run exactly once, for
  // that task.
  loaded_.SetPictureLoader([&](const TTaskRecord& task) {
    picturesLoaded.push_back(GetText(task.PictureMarkFile));
    return std::make_unique<TPicture>(GetText(task.PictureMarkFile));
  });

  std::string error;
  ASSERT_TRUE(Load(Saved(saved_), error)) << error;
  ASSERT_EQ(loaded_.Count(), saved_.Count());
  EXPECT_EQ(loaded_.NextTaskId(), 9);
  for (size_t i = 0; i < saved_.Count(); ++i) {
    TTaskRecord expected = saved_.Task(i);
    const TTaskRecord& got = loaded_.Task(i);
    // Unfinished states come back Waiting; the catalogue may renumber the
    // class of a format it did not know.
    const TaskStatus status = expected.Status;
    // New and Finished survive the round trip; every other status comes back Waiting.
    if (status != TaskStatus::New && status != TaskStatus::Finished) expected.Status = TaskStatus::Waiting;
    // The class id is taken from the loaded record, because the catalogue may assign a new one.
    expected.FormatClassId = got.FormatClassId;
    EXPECT_EQ(BytesWithoutSlots(got), BytesWithoutSlots(expected)) << "task " << i;
    EXPECT_EQ(GetInfoText(got), GetInfoText(saved_.Task(i)));
    EXPECT_EQ(GetMembers(got), GetMembers(saved_.Task(i)));
  }
  // Task 2 was saved Queued and task 6 Finished.
  EXPECT_EQ(loaded_.Task(2).Status, TaskStatus::Waiting);
  EXPECT_EQ(loaded_.Task(6).Status, TaskStatus::Finished);
  const TTaskRecord& restoredJoin = loaded_.Task(8);
  EXPECT_EQ(picturesLoaded, std::vector<std::string>{"/marks/logo.png"});
  ASSERT_NE(loaded_.EntryOf(restoredJoin)->Picture(), nullptr);
  // The record's image slot holds the pointer to the picture owned by its entry.
  EXPECT_EQ(ReadPointerBlock(restoredJoin.PictureMarkImage), loaded_.EntryOf(restoredJoin)->Picture());
  const TFormatRow* custom = catalogue_.FindRow("自制格式");
  ASSERT_NE(custom, nullptr) << "the unknown format joins the catalogue";
  EXPECT_EQ(int32_t(restoredJoin.FormatClassId), catalogue_.FindRow("自定义")->Record.ClassId);
}

// A DVD task's titles were handed to the engine of the run that added it:
// unfinished, it comes back failed and out of the engine; finished, as it was.
TEST_F(TaskListFileTest, AnUnfinishedDvdTaskComesBackFailed) {
  // Three DVD tasks (New, Converting, Finished), each claiming engine slot 3 from the run that
  // saved them.
  for (const TaskStatus status : {TaskStatus::New, TaskStatus::Converting, TaskStatus::Finished}) {
    auto entry = NewTask("opendvd:/media/disc", TaskKind::Dvd);
    entry->Record().Status = status;
    entry->Record().EngineIndex = 3;
    saved_.AppendTask(std::move(entry));
  }
  std::string error;
  ASSERT_TRUE(Load(Saved(saved_), error)) << error;
  // The New and Converting tasks both come back Failed; only the Finished task keeps its status.
  const TaskStatus expected[] = {TaskStatus::Failed, TaskStatus::Failed, TaskStatus::Finished};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(loaded_.Task(i).Status, expected[i]) << i;
  // A task that came back Failed is no longer counted as handed to the engine.
  EXPECT_EQ(int32_t(loaded_.Task(0).EngineIndex), EngineIndexNotHanded);
}

TEST_F(TaskListFileTest, AnEmptyListIsNumberedAgainFromZero) {
  saved_.AppendTask(NewTask());
  saved_.AppendTask(NewTask());
  // Clearing alone does not reset the numbering: two ids were used, so the next is still 2.
  saved_.ClearTasks();
  ASSERT_EQ(saved_.NextTaskId(), 2);
  const std::vector<uint8_t> bytes = Saved(saved_);
  // An empty list is stored as two zero int32s, next id then count, 8 bytes in all.
  EXPECT_EQ(bytes, std::vector<uint8_t>(8, 0)) << "next id 0, count 0";
  // Saving the empty list restarts the numbering, so the next task appended gets id 0.
  EXPECT_EQ(saved_.NextTaskId(), 0);
  EXPECT_EQ(saved_.AppendTask(NewTask()), 0);
}

// Builds stored lists byte by byte.
class TListBytes {
 public:
  TListBytes& Int(int32_t value) {
    buffer_.Int32(value);
    return *this;
  }
  // Writes an all-zero record with only TaskId set.
  TListBytes& Task(int32_t id) {
    TTaskRecord record{};
    record.TaskId = id;
    buffer_.Record(record);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return buffer_.Bytes(); }

 private:
  TByteBuffer buffer_;
};

TEST_F(TaskListFileTest, DamagedListsAreRefusedWithAReason) {
  struct TCase {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  // The stored layout is: next id, task count, then per task a record, the member list's size in
  // bytes and its ids, then the information text's size and its bytes.
  const TCase cases[] = {
      {"cut before the count", TListBytes().Int(3).Bytes(), "cut"},
      {"a count in the millions", TListBytes().Int(1).Int(5'000'000).Task(0).Int(0).Int(0).Bytes(),
       "5000000 tasks"},
      {"a negative count", TListBytes().Int(0).Int(-1).Bytes(), "-1 tasks"},
      {"a cut record", [] {
         // The last 8 bytes are the two sizes, so dropping 100 bytes cuts 92 bytes out of the
         // record itself.
         std::vector<uint8_t> bytes = TListBytes().Int(1).Int(1).Task(0).Int(0).Int(0).Bytes();
         bytes.resize(bytes.size() - 100);
         return bytes;
       }(), "does not fit"},
      {"members beyond the end", TListBytes().Int(1).Int(1).Task(0).Int(1 << 30).Int(0).Bytes(),
       "member list"},
      {"a member size that is not whole ids",
       TListBytes().Int(1).Int(1).Task(0).Int(6).Int(1).Int(2).Int(0).Bytes(), "member list"},
      {"a text without its bytes", TListBytes().Int(1).Int(1).Task(0).Int(0).Int(64).Bytes(),
       "information text"},
      {"a negative text size", TListBytes().Int(1).Int(1).Task(0).Int(0).Int(-5).Bytes(),
       "information text"},
      {"two tasks with one number",
       TListBytes().Int(2).Int(2).Task(4).Int(0).Int(0).Task(4).Int(0).Int(0).Bytes(), "number 4"},
      {"a negative next number", TListBytes().Int(-3).Int(0).Bytes(), "negative"},
  };
  for (const TCase& c : cases) {
    // A task is added first to show that a refused load leaves the list empty rather than keeping
    // the old tasks, and that the catalogue gains no rows.
    loaded_.AppendTask(NewTask());
    const size_t rows = catalogue_.RowCount();
    std::string error;
    EXPECT_FALSE(Load(c.bytes, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(loaded_.Count(), 0u) << c.what << ": the list is left empty";
    EXPECT_EQ(catalogue_.RowCount(), rows) << c.what;
  }
}

TEST_F(TaskListFileTest, MembersNamingNoTaskLoadAndTheNextNumberStaysAboveEveryTask) {
  // Next id 1, two tasks: task 30 with 8 bytes of members (77 and -4) and a 3-byte text, then task
  // 5 with neither.
  std::vector<uint8_t> bytes = TListBytes().Int(1).Int(2).Task(30).Int(8).Int(77).Int(-4).Int(3)
                                   .Bytes();
  const char text[] = {'a', 'b', 0, 'c'};
  // Only 'a', 'b' and the zero are written, matching the stored size 3.
  bytes.insert(bytes.end(), text, text + 3);
  const std::vector<uint8_t> second = TListBytes().Task(5).Int(0).Int(0).Bytes();
  bytes.insert(bytes.end(), second.begin(), second.end());
  std::string error;
  ASSERT_TRUE(Load(bytes, error)) << error;
  // The stored next id is 1, but it is raised past the highest loaded id, 30, to 31.
  EXPECT_EQ(loaded_.NextTaskId(), 31) << "stored as 1, raised above task 30";
  EXPECT_EQ(GetMembers(loaded_.Task(0)), (std::vector<int32_t>{77, -4}));
  EXPECT_EQ(GetInfoText(loaded_.Task(0)), "ab") << "a text ends at its zero";
  // The stored size of 3 is kept even though the text reads as two characters.
  EXPECT_EQ(int32_t(loaded_.Task(0).InfoTextSize), 3);
  // Submitting the join with its unknown members only makes it wait.
  loaded_.Task(0).TaskKind = TaskKind::Join;
  loaded_.SubmitTask(loaded_.Task(0));
  EXPECT_EQ(loaded_.Task(0).Status, TaskStatus::Waiting);
}

}  // namespace
}  // namespace vidora
