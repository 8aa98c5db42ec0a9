// TTaskManager's rows and formats: the texts of a new row, refreshing (join
// members never get rows, rows of removed tasks go), removing by rows,
// moving the first movable selected row up or down,
// applying a picked format to the selected tasks and merging a format with
// auto-optimise.
#include <gtest/gtest.h>

#include "CatalogueTestSupport.h"
#include "TaskManager.h"
#include "TaskTestSupport.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::NewTask;
using test::TFakeTaskEngine;
using test::TMemoryRows;

std::string Cell(const TTaskRowTexts& texts, TTaskColumn column) {
  return texts[size_t(column) - 1];
}

TEST(TaskManagerRows, ANewRowShowsTheTaskAsTheListDescribesIt) {
  struct TCase {
    TaskKind kind;
    const char* source;
    const char* original;
    const char* input;
  };
  const TCase cases[] = {
      {TaskKind::Plain, "/in/clip.avi", "", "clip.avi"},
      {TaskKind::Plain, "/tmp/qztmp/~temp0.avs", "/films/原片.mkv", "原片.mkv"},
      {TaskKind::Join, "", "", "[合并文件]"},
      {TaskKind::Dvd, "[DVD源]", "", "[DVD源]"},
  };
  for (const TCase& c : cases) {
    auto entry = NewTask(c.source, c.kind);
    TTaskRecord& task = entry->Record();
    SetText(task.OriginalSource, c.original);
    task.Duration = 65'900'000;  // 65.9 s
    task.FileSize = 1536;
    task.VideoBitRate = 800'000;  // 100 000 bytes a second over 65.9 s
    SetText(task.SubtitleFile, "/subs/clip.srt");
    const TTaskRowTexts texts = TTaskManager::RowTexts(task);
    EXPECT_EQ(Cell(texts, TTaskColumn::InputFile), c.input);
    EXPECT_EQ(Cell(texts, TTaskColumn::Duration), "00:1:5") << "whole seconds";
    EXPECT_EQ(Cell(texts, TTaskColumn::FileSize), "1.50K");
    EXPECT_EQ(Cell(texts, TTaskColumn::OutputFile), "clip.mp4");
    EXPECT_EQ(Cell(texts, TTaskColumn::Progress), "0");
    EXPECT_EQ(Cell(texts, TTaskColumn::Elapsed), "00:00:00");
    EXPECT_EQ(Cell(texts, TTaskColumn::Remaining), "00:00:00");
    EXPECT_EQ(Cell(texts, TTaskColumn::OutputSize), FormatSize(6'590'000));
    EXPECT_EQ(Cell(texts, TTaskColumn::Subtitle), "clip.srt");
  }
  auto finished = NewTask();
  finished->Record().Status = TaskStatus::Finished;
  finished->Record().Duration = INT64_MIN;  // no duration
  const TTaskRowTexts texts = TTaskManager::RowTexts(finished->Record());
  EXPECT_EQ(Cell(texts, TTaskColumn::Progress), "100");
  EXPECT_EQ(Cell(texts, TTaskColumn::Duration), "00:00:0");
}

class TaskRowsTest : public ::testing::Test {
 protected:
  TTaskRecord& Task(int32_t id) { return *manager_.FindTask(id); }

  // A join (0) with two members (1, 2) and two plain tasks (3, 4).
  void AppendJoinAndPlainTasks() {
    manager_.AppendTask(NewTask("", TaskKind::Join));
    manager_.AppendTask(NewTask("/in/a.avi", TaskKind::JoinInput));
    manager_.AppendTask(NewTask("/in/b.avi", TaskKind::JoinOutput));
    manager_.AppendTask(NewTask("/in/c.avi"));
    manager_.AppendTask(NewTask("/in/d.avi"));
    const std::vector<int32_t> members = {1, 2};
    ASSERT_TRUE(SetMembers(Task(0), members));
    Task(0).GroupId = -1;
    Task(1).GroupId = 0;
    Task(2).GroupId = 0;
  }

  TFakeTaskEngine engine_;
  TTaskManager manager_{engine_};
  TMemoryRows rows_;
};

TEST_F(TaskRowsTest, RefreshingGivesRowsToAllButJoinMembers) {
  AppendJoinAndPlainTasks();
  manager_.RefreshRows(rows_, true);
  EXPECT_EQ(rows_.Tasks(), (std::vector<int32_t>{0, 3, 4}));
  EXPECT_EQ(rows_.repaints, 0) << "a cleared view is drawn by its own change";

  // Rows of members and of tasks no longer known go; the others update.
  rows_.AppendRow(1, {});
  rows_.AppendRow(99, {});
  Task(3).TrimEnabled = 1;
  Task(3).TrimLength = 5'000'000;
  Task(3).Duration = 60'000'000;
  SetText(Task(4).OutputFileName, "renamed.mkv");
  Task(4).Status = TaskStatus::Finished;
  manager_.AppendTask(NewTask("/in/e.avi"));  // 5
  manager_.RefreshRows(rows_, false);
  EXPECT_EQ(rows_.Tasks(), (std::vector<int32_t>{0, 3, 4, 5}));
  EXPECT_EQ(rows_.CellText(1, TTaskColumn::Duration), "00:00:5") << "the trimmed length";
  EXPECT_EQ(rows_.CellText(2, TTaskColumn::OutputFile), "renamed.mkv");
  EXPECT_EQ(rows_.CellText(2, TTaskColumn::Progress), "100");
  EXPECT_EQ(rows_.repaints, 1);
}

TEST_F(TaskRowsTest, RemovingRowsRemovesTheirTasksAndAJoinsMembers) {
  AppendJoinAndPlainTasks();
  manager_.RefreshRows(rows_, true);
  Task(4).Status = TaskStatus::Converting;
  rows_.Select({0, 2});
  manager_.RemoveTasks(rows_, false);
  EXPECT_EQ(rows_.Tasks(), (std::vector<int32_t>{3, 4})) << "the converting task keeps its row";
  EXPECT_EQ(test::ListOrder(manager_), (std::vector<int32_t>{3, 4}));
  manager_.RemoveTasks(rows_, true);
  EXPECT_EQ(rows_.Tasks(), (std::vector<int32_t>{4}));
  EXPECT_EQ(test::ListOrder(manager_), (std::vector<int32_t>{4}));
}

TEST_F(TaskRowsTest, MovingRowsFollowsTheManagersMoves) {
  // Tasks 0 ... 3, all New; rows in list order, texts kept by the move.
  for (const char* source : {"/in/a.avi", "/in/b.avi", "/in/c.avi", "/in/d.avi"})
    manager_.AppendTask(NewTask(source));
  manager_.RefreshRows(rows_, true);
  struct TStep {
    std::initializer_list<int> selected;
    bool up;
    int movedTo;
    std::vector<int32_t> rows;  // the tasks of the rows afterwards
  };
  const TStep steps[] = {
      {{2}, true, 1, {0, 2, 1, 3}},
      {{1}, false, 2, {0, 1, 2, 3}},
      // The first selected row that moves is the only one that moves.
      {{1, 2}, true, 0, {1, 0, 2, 3}},
      {{2, 3}, false, 3, {1, 0, 3, 2}},
      // The first row cannot go up, the last not down; the next selected does.
      {{0, 2}, true, 1, {1, 3, 0, 2}},
      {{0}, true, -1, {1, 3, 0, 2}},
      {{3}, false, -1, {1, 3, 0, 2}},
  };
  for (const TStep& step : steps) {
    rows_.Select(step.selected);
    EXPECT_EQ(manager_.MoveSelectedRow(rows_, step.up), step.movedTo);
    EXPECT_EQ(rows_.Tasks(), step.rows);
    EXPECT_EQ(test::ListOrder(manager_), step.rows) << "the rows follow the manager's order";
  }
  EXPECT_EQ(rows_.CellText(0, TTaskColumn::InputFile), "b.avi");
  EXPECT_EQ(rows_.CellText(3, TTaskColumn::InputFile), "c.avi");

  // A running task does not move; a finished one cannot be passed.
  Task(3).Status = TaskStatus::Converting;
  rows_.Select({1});
  EXPECT_EQ(manager_.MoveSelectedRow(rows_, true), -1);
  Task(3).Status = TaskStatus::New;
  Task(1).Status = TaskStatus::Finished;
  EXPECT_EQ(manager_.MoveSelectedRow(rows_, true), -1) << "nothing it may pass above it";
  EXPECT_EQ(rows_.Tasks(), (std::vector<int32_t>{1, 3, 0, 2}));
}

TEST_F(TaskRowsTest, AMoveOverJoinMembersMovesTheRowOnePlace) {
  // List: join 0, members 1 and 2 (no rows), plain 3 and 4.
  AppendJoinAndPlainTasks();
  manager_.RefreshRows(rows_, true);
  Task(1).Status = TaskStatus::Finished;
  Task(2).Status = TaskStatus::Finished;
  rows_.Select({1});
  EXPECT_EQ(manager_.MoveSelectedRow(rows_, true), 0);
  EXPECT_EQ(rows_.Tasks(), (std::vector<int32_t>{3, 0, 4}));
  EXPECT_EQ(test::ListOrder(manager_), (std::vector<int32_t>{3, 0, 1, 2, 4}));
}

TEST_F(TaskRowsTest, APickedFormatGoesToTheSelectedNewAndWaitingTasks) {
  for (int i = 0; i < 4; ++i) manager_.AppendTask(NewTask());
  Task(1).Status = TaskStatus::Waiting;
  Task(2).Status = TaskStatus::Finished;
  for (int32_t id = 0; id < 4; ++id) {
    SetText(Task(id).FormatKey, "mp4");
    SetText(Task(id).OutputFileName, "clip.part.mp4");
    Task(id).Width = 800;
    Task(id).Height = 600;
  }
  manager_.RefreshRows(rows_, true);
  rows_.Select({0, 1, 2});
  TFormatRow mkv = test::FormatRow("MKV 高清", 4, "mkv");
  mkv.Record.Parameters.Width = 640;
  mkv.Record.Parameters.Height = 480;
  manager_.ApplyFormat(rows_, mkv, false);
  for (const int32_t id : {0, 1}) {
    EXPECT_EQ(GetText(Task(id).FormatName), "MKV 高清");
    EXPECT_EQ(int32_t(Task(id).FormatClassId), 4);
    EXPECT_EQ(GetText(Task(id).FormatKey), "mkv");
    EXPECT_EQ(GetText(Task(id).OutputFileName), "clip.part.mkv");
    EXPECT_EQ(int32_t(Task(id).Width), 640) << "merged without auto-optimise";
  }
  EXPECT_EQ(GetText(Task(2).OutputFileName), "clip.part.mp4") << "a finished task keeps its format";
  EXPECT_EQ(GetText(Task(3).FormatKey), "mp4") << "not selected";

  // The same key again: the name stays as the user may have changed it.
  SetText(Task(0).OutputFileName, "mine.MKV");
  manager_.ApplyFormat(rows_, mkv, false);
  EXPECT_EQ(GetText(Task(0).OutputFileName), "mine.MKV");
}

// 应用到所有 ticked: every task that can start takes the format, whatever
// is selected; a stopped or failed one too (it is converted again).
TEST_F(TaskRowsTest, APickedFormatForAllGoesToEveryTaskThatCanStart) {
  for (int i = 0; i < 4; ++i) manager_.AppendTask(NewTask());
  Task(1).Status = TaskStatus::Failed;
  Task(2).Status = TaskStatus::Finished;
  for (int32_t id = 0; id < 4; ++id) {
    SetText(Task(id).FormatKey, "mp4");
    SetText(Task(id).OutputFileName, "clip.mp4");
  }
  manager_.RefreshRows(rows_, true);
  rows_.Select({2});
  const TFormatRow mkv = test::FormatRow("MKV 高清", 4, "mkv");
  manager_.ApplyFormat(rows_, mkv, true);
  for (const int32_t id : {0, 1, 3}) EXPECT_EQ(GetText(Task(id).OutputFileName), "clip.mkv") << id;
  EXPECT_EQ(GetText(Task(2).OutputFileName), "clip.mp4") << "finished, though selected";
}

// A new output folder moves every task still to convert, its default name
// made again there (a file of that name in the new folder gets a number);
// finished tasks and DVD tasks (their output opened when added) stay.
TEST_F(TaskRowsTest, ANewOutputFolderMovesTheTasksStillToConvert) {
  test::TempDir folder;
  test::WriteFileBytes(folder.File("taken.mp4"), "x");
  const std::string target = folder.Path() + "/";
  const struct {
    TaskStatus status;
    TaskKind kind;
    const char* name;
    bool moves;
    const char* movedName;
  } cases[] = {
      {TaskStatus::New, TaskKind::Plain, "free.mp4", true, "free.mp4"},
      {TaskStatus::Waiting, TaskKind::Plain, "taken.mp4", true, "taken_1.mp4"},
      {TaskStatus::Failed, TaskKind::Plain, "again.mp4", true, "again.mp4"},
      {TaskStatus::Finished, TaskKind::Plain, "done.mp4", false, "done.mp4"},
      {TaskStatus::New, TaskKind::Dvd, "title.mp4", false, "title.mp4"},
      {TaskStatus::New, TaskKind::Join, "joined.mp4", true, "joined.mp4"},
  };
  for (const auto& c : cases) {
    auto entry = NewTask("/in/clip.avi", c.kind);
    entry->Record().Status = c.status;
    SetText(entry->Record().OutputFolder, "/old/");
    SetText(entry->Record().FormatKey, "mp4");
    SetText(entry->Record().OutputFileName, c.name);
    manager_.AppendTask(std::move(entry));
  }
  EXPECT_EQ(manager_.MoveToFolder(target), 4);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(GetText(manager_.Task(i).OutputFolder), cases[i].moves ? target : "/old/");
    EXPECT_EQ(GetText(manager_.Task(i).OutputFileName), cases[i].movedName);
  }
  EXPECT_EQ(manager_.MoveToFolder(target), 0) << "already there";
}

TEST(TaskManagerFormats, AutoOptimiseFitsTheTaskIntoASmallerFormat) {
  struct TCase {
    int32_t width, height;
    int32_t fittedWidth, fittedHeight;
  };
  const TCase cases[] = {{800, 600, 640, 480}, {600, 800, 360, 480}, {320, 240, 320, 240}};
  TFormatRow format = test::FormatRow("MP4 640", 0, "mp4");
  format.Record.Parameters.Width = 640;
  format.Record.Parameters.Height = 480;
  SetFieldText(format.Record.Parameters.VideoCodec, "mpeg4");
  for (const TCase& c : cases) {
    TTaskRecord task{};
    task.Width = c.width;
    task.Height = c.height;
    TTaskManager::MergeFormat(task, format, true);
    EXPECT_EQ(int32_t(task.Width), c.fittedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(int32_t(task.Height), c.fittedHeight) << c.width << "x" << c.height;
    EXPECT_EQ(GetText(task.FormatKey), "mp4");
  }
}

}  // namespace
}  // namespace vidora
