// TTaskManager: numbering, the engine order kept in step with the list
// through submissions and moves, the move and removal rules (joins with
// their members), the submission handler's codes, join member lists and the
// batch states (start, resume, finish, stop marks, resubmission).
#include "TaskManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "TaskTestSupport.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::ExpectEngineInStep;
using test::ListOrder;
using test::NewTask;
using test::TFakeTaskEngine;
using test::TMemoryRows;

class TaskManagerTest : public ::testing::Test {
 protected:
  // Appends `count` New tasks (ids 0, 1, ...).
  void Append(int count) {
    for (int i = 0; i < count; ++i) manager_.AppendTask(NewTask("/in/" + std::to_string(i) + ".avi"));
  }
  TTaskRecord& Task(int32_t id) { return *manager_.FindTask(id); }
  void Submit(std::initializer_list<int32_t> ids) {
    for (const int32_t id : ids) manager_.SubmitTask(Task(id));
  }
  void SetStatus(int32_t id, TaskStatus status) { Task(id).Status = status; }

  TFakeTaskEngine engine_;
  TTaskManager manager_{engine_};
  std::vector<std::pair<int32_t, int32_t>> handlerCalls_;  // (TaskId, code)
};

TEST_F(TaskManagerTest, AppendedTasksAreNumberedFromTheNextId) {
  EXPECT_EQ(manager_.NextTaskId(), 0);
  EXPECT_EQ(manager_.AppendTask(NewTask()), 0);
  EXPECT_EQ(manager_.AppendTask(NewTask()), 1);
  EXPECT_EQ(manager_.NextTaskId(), 2);
  EXPECT_EQ(ListOrder(manager_), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(manager_.FindTask(1), &manager_.Task(1));
  EXPECT_EQ(manager_.FindTask(7), nullptr);
}

// Every order of submitting three tasks leaves the engine with them in list
// order: a later task's submission moves it before those that follow it.
TEST_F(TaskManagerTest, SubmissionsInAnyOrderKeepTheEngineInListOrder) {
  std::array<int32_t, 3> order = {0, 1, 2};
  do {
    TFakeTaskEngine engine;
    TTaskManager manager(engine);
    for (int i = 0; i < 3; ++i) {
      std::unique_ptr<TTaskEntry> task = NewTask();
      task->Record().X264Threads = 3;  // as a saved list may hold it
      manager.AppendTask(std::move(task));
    }
    for (const int32_t id : order) {
      manager.SubmitTask(*manager.FindTask(id));
      ExpectEngineInStep(manager, engine);
    }
    EXPECT_EQ(engine.order, (std::vector<int32_t>{0, 1, 2}))
        << "submitted " << order[0] << order[1] << order[2];
    EXPECT_EQ(manager.QueuedCount(), 3);
    EXPECT_EQ(int32_t(manager.Task(0).X264Threads), 0) << "the library's automatic count";
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(TaskManagerTest, SubmitAllHandsOverNewAndWaitingTasksInListOrder) {
  Append(4);
  SetStatus(1, TaskStatus::Finished);
  SetStatus(2, TaskStatus::Waiting);
  Task(2).StopMark = 1;
  manager_.SubmitAll();
  EXPECT_EQ(engine_.order, (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(Task(1).Status, TaskStatus::Finished);
  EXPECT_EQ(Task(2).StopMark, 0) << "开始 again: the stop no longer holds it back";
  ExpectEngineInStep(manager_, engine_);
}

// 开始 converts a stopped or failed task again from the start, with its
// settings; a failed DVD task (the engine took it when it was added) stays.
TEST_F(TaskManagerTest, StoppedAndFailedTasksStartAgainFromNothing) {
  Append(3);
  SetStatus(0, TaskStatus::Failed);
  Task(0).Progress = 0.4f;
  Task(0).StartTick = 1234;
  Task(0).VideoBitRate = 777000;
  SetStatus(1, TaskStatus::Failed);
  Task(1).TaskKind = TaskKind::Dvd;
  SetStatus(2, TaskStatus::Finished);
  manager_.SubmitAll();
  EXPECT_EQ(engine_.order, (std::vector<int32_t>{0}));
  EXPECT_EQ(Task(0).Status, TaskStatus::Queued);
  EXPECT_EQ(+Task(0).Progress, 0.0f);
  EXPECT_EQ(+Task(0).StartTick, 0u);
  EXPECT_EQ(+Task(0).VideoBitRate, 777000) << "its settings are kept";
  EXPECT_EQ(Task(1).Status, TaskStatus::Failed);
  EXPECT_EQ(Task(2).Status, TaskStatus::Finished);
  ExpectEngineInStep(manager_, engine_);
}

// [A Queued, B New, C Queued]: C passes B (any task for a Queued one) and no
// engine position changes; B cannot move up past a Queued task.
TEST_F(TaskManagerTest, AQueuedTaskPassesANewOneWithoutTouchingTheEngine) {
  Append(3);
  Submit({0, 2});
  ASSERT_EQ(engine_.order, (std::vector<int32_t>{0, 2}));
  EXPECT_FALSE(manager_.MoveTaskUp(Task(1)));
  EXPECT_TRUE(manager_.MoveTaskUp(Task(2)));
  EXPECT_EQ(ListOrder(manager_), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(engine_.order, (std::vector<int32_t>{0, 2}));
  EXPECT_FALSE(manager_.MoveTaskUp(Task(1))) << "still only Queued tasks above it";
  ExpectEngineInStep(manager_, engine_);
}

// Two Queued neighbours change places in the engine too, also when New tasks
// stand before them (engine positions are not list positions).
TEST_F(TaskManagerTest, QueuedNeighboursExchangeTheirEnginePositions) {
  Append(4);
  Submit({1, 2, 3});
  EXPECT_TRUE(manager_.MoveTaskUp(Task(3)));
  EXPECT_EQ(ListOrder(manager_), (std::vector<int32_t>{0, 1, 3, 2}));
  ExpectEngineInStep(manager_, engine_);
  EXPECT_TRUE(manager_.MoveTaskDown(Task(1)));
  EXPECT_EQ(ListOrder(manager_), (std::vector<int32_t>{0, 3, 1, 2}));
  ExpectEngineInStep(manager_, engine_);
  EXPECT_EQ(engine_.order, (std::vector<int32_t>{3, 1, 2}));
  // A later submission still lands at its list position.
  manager_.SubmitTask(Task(0));
  EXPECT_EQ(engine_.order, (std::vector<int32_t>{0, 3, 1, 2}));
  ExpectEngineInStep(manager_, engine_);
}

TEST_F(TaskManagerTest, NewTasksPassOnlyNewOrWaitingTasks) {
  Append(4);
  Submit({1});
  SetStatus(2, TaskStatus::Finished);
  // 3 passes the Finished and the Queued task up to the New task 0.
  EXPECT_TRUE(manager_.MoveTaskUp(Task(3)));
  EXPECT_EQ(ListOrder(manager_), (std::vector<int32_t>{3, 0, 1, 2}));
  // 0 moves down past the Queued and the Finished task: none of them is
  // eligible, and nothing follows that is.
  EXPECT_FALSE(manager_.MoveTaskDown(Task(0)));
  SetStatus(2, TaskStatus::Waiting);
  EXPECT_TRUE(manager_.MoveTaskDown(Task(0)));
  EXPECT_EQ(ListOrder(manager_), (std::vector<int32_t>{3, 1, 2, 0}));
  EXPECT_FALSE(manager_.MoveTaskDown(Task(0))) << "the last entry";
  SetStatus(1, TaskStatus::Converting);
  EXPECT_FALSE(manager_.MoveTaskUp(Task(1))) << "a running task stays";
  EXPECT_EQ(engine_.order, (std::vector<int32_t>{1}));
}

TEST_F(TaskManagerTest, AJoinAndItsMemberNeverPassEachOther) {
  Append(2);  // members 0, 1
  manager_.AppendTask(NewTask("", TaskKind::Join));  // 2
  Append(1);  // 3, a plain task
  for (const int32_t member : {0, 1}) {
    Task(member).TaskKind = TaskKind::JoinInput;
    Task(member).GroupId = 2;
  }
  Task(2).GroupId = -1;
  EXPECT_FALSE(manager_.MoveTaskUp(Task(2))) << "the member just above";
  EXPECT_FALSE(manager_.MoveTaskDown(Task(1))) << "its join just below";
  EXPECT_TRUE(manager_.MoveTaskUp(Task(3))) << "a plain task passes the join";
  EXPECT_EQ(ListOrder(manager_), (std::vector<int32_t>{0, 1, 3, 2}));
}

TEST_F(TaskManagerTest, RunningAndQueuedTasksAreNotRemoved) {
  Append(5);
  SetStatus(0, TaskStatus::Started);
  SetStatus(1, TaskStatus::Paused);
  SetStatus(2, TaskStatus::Converting);
  Submit({3});
  for (const int32_t id : {0, 1, 2, 3}) EXPECT_FALSE(manager_.RemoveTask(Task(id))) << id;
  EXPECT_TRUE(manager_.RemoveTask(Task(4)));
  EXPECT_EQ(ListOrder(manager_), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(engine_.order, (std::vector<int32_t>{3}));

  TTaskRecord outsider{};
  EXPECT_FALSE(manager_.RemoveTask(outsider)) << "a record the manager does not hold";
}

// The join numbered 0 takes its members along, and only them: a plain task's
// GroupId is 0 too.
TEST_F(TaskManagerTest, RemovingAJoinRemovesItsMembersOnly) {
  manager_.AppendTask(NewTask("", TaskKind::Join));  // 0
  Append(3);                                          // 1, 2 members; 3 plain
  for (const int32_t member : {1, 2}) {
    Task(member).TaskKind = member == 1 ? TaskKind::JoinInput : TaskKind::JoinOutput;
    Task(member).GroupId = 0;
  }
  const std::array<int32_t, 2> members = {1, 2};
  ASSERT_TRUE(SetMembers(Task(0), members));
  Task(0).GroupId = -1;
  ASSERT_EQ(int32_t(Task(3).GroupId), 0);
  const size_t blocks = LiveBlockCount();
  EXPECT_TRUE(manager_.RemoveTask(Task(0)));
  EXPECT_EQ(ListOrder(manager_), (std::vector<int32_t>{3}));
  EXPECT_EQ(LiveBlockCount(), blocks - 1) << "the member list is released";
}

TEST_F(TaskManagerTest, TheHandlerDecidesAboutAnExistingOutputFile) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("clip.mp4"), "x");
  Append(2);
  for (const int32_t id : {0, 1}) SetText(Task(id).OutputFolder, dir.Path());
  bool answer = false;
  manager_.SetOnSubmitError([&](TTaskRecord& task, int32_t code) {
    handlerCalls_.emplace_back(task.TaskId, code);
    if (answer) SetText(task.OutputFileName, "clip-1.mp4");
    return answer;
  });
  manager_.SubmitTask(Task(0));
  EXPECT_EQ(Task(0).Status, TaskStatus::New) << "a false answer ends the submission";
  EXPECT_TRUE(engine_.order.empty());
  answer = true;
  manager_.SubmitTask(Task(1));
  EXPECT_EQ(Task(1).Status, TaskStatus::Queued);
  EXPECT_EQ(GetText(Task(1).OutputFileName), "clip-1.mp4");
  EXPECT_EQ(handlerCalls_, (std::vector<std::pair<int32_t, int32_t>>{{0, -1000}, {1, -1000}}));
}

TEST_F(TaskManagerTest, EngineRefusalsReachTheHandler) {
  Append(2);
  manager_.SetOnSubmitError([&](TTaskRecord& task, int32_t code) {
    handlerCalls_.emplace_back(task.TaskId, code);
    return true;
  });
  engine_.refuse = true;
  manager_.SubmitTask(Task(0));
  EXPECT_EQ(Task(0).Status, TaskStatus::New);
  EXPECT_EQ(manager_.QueuedCount(), 0);
  // A file took the output name between the check and the engine: the
  // handler renames the task and the engine takes it on the second try.
  engine_.refuse = false;
  engine_.outputExistsAnswers = 1;
  manager_.SubmitTask(Task(1));
  EXPECT_EQ(Task(1).Status, TaskStatus::Queued);
  EXPECT_EQ(handlerCalls_, (std::vector<std::pair<int32_t, int32_t>>{{0, -1001}, {1, -1000}}));
  ExpectEngineInStep(manager_, engine_);
}

// A join is handed over with the paths of its members, or waits while its
// list is not complete.
TEST(TaskManagerJoins, AJoinGoesToTheEngineOnlyWithEveryMemberReady) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("a.avi"), "a");
  test::WriteFileBytes(dir.File("b.mp4"), "b");
  struct TCase {
    const char* what;
    TaskStatus outputMemberStatus;
    std::string inputMemberFile;
    int32_t inputMemberGroup;
    bool extraUnknownMember;
    bool handedOver;
  };
  const TCase cases[] = {
      {"every member ready", TaskStatus::Finished, "a.avi", 0, false, true},
      {"the output member is not converted yet", TaskStatus::Waiting, "a.avi", 0, false, false},
      {"the input member's file is missing", TaskStatus::Finished, "gone.avi", 0, false, false},
      {"a member of another join", TaskStatus::Finished, "a.avi", 9, false, false},
      {"a member id names no task", TaskStatus::Finished, "a.avi", 0, true, false},
  };
  for (const TCase& c : cases) {
    TFakeTaskEngine engine;
    TTaskManager manager(engine);
    manager.AppendTask(NewTask("", TaskKind::Join));                          // 0
    manager.AppendTask(NewTask(dir.File(c.inputMemberFile), TaskKind::JoinInput));  // 1
    manager.AppendTask(NewTask("/in/b.avi", TaskKind::JoinOutput));           // 2
    TTaskRecord& join = *manager.FindTask(0);
    join.GroupId = -1;
    SetText(join.OutputFolder, dir.Path());
    SetText(join.OutputFileName, "joined.mp4");
    manager.FindTask(1)->GroupId = c.inputMemberGroup;
    TTaskRecord& output = *manager.FindTask(2);
    output.GroupId = 0;
    output.Status = c.outputMemberStatus;
    SetText(output.OutputFolder, dir.Path());
    SetText(output.OutputFileName, "b.mp4");
    std::vector<int32_t> members = {1, 2};
    if (c.extraUnknownMember) members.push_back(77);
    ASSERT_TRUE(SetMembers(join, members));

    manager.SubmitTask(join);
    EXPECT_EQ(join.Status, c.handedOver ? TaskStatus::Queued : TaskStatus::Waiting) << c.what;
    if (c.handedOver) {
      EXPECT_EQ(engine.joinLists,
                std::vector<std::string>{dir.File("a.avi") + "|" + dir.File("b.mp4") + "|"});
      EXPECT_EQ(int32_t(join.EngineIndex), 0);
    } else {
      EXPECT_TRUE(engine.joinLists.empty()) << c.what;
    }
  }
}

TEST_F(TaskManagerTest, StartingTurnsQueuedTasksIntoStartedOnce) {
  EXPECT_FALSE(manager_.StartOrResume()) << "nothing queued";
  Append(2);
  Submit({0, 1});
  EXPECT_FALSE(manager_.IsIdle());
  EXPECT_TRUE(manager_.StartOrResume());
  EXPECT_TRUE(manager_.Started());
  EXPECT_EQ(Task(0).Status, TaskStatus::Started);
  EXPECT_EQ(Task(1).Status, TaskStatus::Started);
  // Started already: resuming without a paused task asks nothing of the
  // engine; with one, the paused tasks convert again and the engine resumes.
  EXPECT_FALSE(manager_.StartOrResume());
  EXPECT_EQ(engine_.resumes, 0);
  SetStatus(1, TaskStatus::Paused);
  EXPECT_FALSE(manager_.StartOrResume());
  EXPECT_EQ(Task(1).Status, TaskStatus::Converting);
  EXPECT_EQ(engine_.resumes, 1);
}

// A submission while a batch runs leaves the task Waiting; once the batch
// is over, ResubmitWaiting hands it to the emptied engine and a new batch
// starts.
TEST_F(TaskManagerTest, TasksSubmittedDuringABatchFollowInTheNextOne) {
  Append(2);
  Submit({0});
  ASSERT_TRUE(manager_.StartOrResume());
  manager_.SubmitTask(Task(1));
  EXPECT_EQ(Task(1).Status, TaskStatus::Waiting);
  EXPECT_EQ(engine_.order, (std::vector<int32_t>{0}));

  SetStatus(0, TaskStatus::Converting);
  EXPECT_FALSE(manager_.ResubmitWaiting(true)) << "a task still converts";
  TMemoryRows rows;
  manager_.RefreshRows(rows, true);
  manager_.MarkFinished(0, rows);
  EXPECT_EQ(Task(0).Status, TaskStatus::Finished);

  EXPECT_TRUE(manager_.ResubmitWaiting(true));
  EXPECT_EQ(engine_.clears, 1);
  EXPECT_EQ(engine_.stops, 1);
  EXPECT_EQ(engine_.order, (std::vector<int32_t>{1}));
  EXPECT_EQ(Task(1).Status, TaskStatus::Queued);
  EXPECT_EQ(int32_t(Task(1).EngineIndex), 0);
  EXPECT_TRUE(manager_.StartOrResume()) << "a fresh batch";
}

TEST_F(TaskManagerTest, StopMarksKeepTasksOutOfTheNextBatch) {
  Append(3);
  for (const int32_t id : {0, 1, 2}) SetStatus(id, TaskStatus::Waiting);
  Task(1).StopMark = 1;
  EXPECT_TRUE(manager_.ResubmitWaiting(false));
  EXPECT_TRUE(engine_.order.empty()) << "counted, not submitted";
  EXPECT_TRUE(manager_.ResubmitWaiting(true));
  EXPECT_EQ(engine_.order, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Task(1).Status, TaskStatus::Waiting);
  EXPECT_TRUE(manager_.TakeStopMarks());
  EXPECT_EQ(Task(1).StopMark, 0);
  EXPECT_FALSE(manager_.TakeStopMarks());
  // A stop mark is cleared by submitting the task by itself.
  Task(1).StopMark = 1;
  manager_.ResetBatch();
  manager_.SubmitTask(Task(1));
  EXPECT_EQ(Task(1).StopMark, 0);
  EXPECT_EQ(Task(1).Status, TaskStatus::Queued);
}

TEST_F(TaskManagerTest, MarkFinishedEndsTheConvertingTaskAtThatPosition) {
  Append(3);
  Submit({0, 1, 2});
  ASSERT_TRUE(manager_.StartOrResume());
  for (const int32_t id : {0, 1, 2}) SetStatus(id, TaskStatus::Converting);
  Task(1).Progress = 0.4f;
  TMemoryRows rows;
  manager_.RefreshRows(rows, true);
  rows.SetCellText(1, TTaskColumn::Progress, "40");
  EXPECT_EQ(manager_.FindRunningRow(rows, 1), 1);
  manager_.MarkFinished(1, rows);
  EXPECT_EQ(Task(1).Status, TaskStatus::Finished);
  EXPECT_EQ(int32_t(Task(1).DisplayFlags), DisplayFlagsDone);
  EXPECT_EQ(float(Task(1).Progress), 1.0f);
  EXPECT_EQ(rows.CellText(1, TTaskColumn::Progress), "");
  EXPECT_EQ(Task(0).Status, TaskStatus::Converting);
  EXPECT_EQ(Task(2).Status, TaskStatus::Converting);
  EXPECT_EQ(manager_.FindRunning(1), nullptr);
  EXPECT_EQ(manager_.FindRunning(2), &Task(2));
  EXPECT_EQ(manager_.FindRunningRow(rows, 1), -1);
}

TEST_F(TaskManagerTest, ABusyEngineRefusesMovesAndTheListStaysAsItWas) {
  Append(2);
  Submit({0, 1});
  engine_.busy = true;
  EXPECT_FALSE(manager_.MoveTaskDown(Task(0)));
  EXPECT_FALSE(manager_.MoveTaskUp(Task(1)));
  EXPECT_EQ(ListOrder(manager_), (std::vector<int32_t>{0, 1}));
  ExpectEngineInStep(manager_, engine_);
}

}  // namespace
}  // namespace vidora
