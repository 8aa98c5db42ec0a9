// The task manager over a real engine session (TSessionTaskEngine): the
// engine's own task list follows the list through out-of-order submissions
// and moves, and the session's refusals while a batch works come back as
// failure results with the reason in its error text, never as exceptions.
#include "TaskEngine.h"

#include <gtest/gtest.h>

#include <atomic>

#include "EncoderTestSupport.h"
#include "EngineSession.h"
#include "FFEncoder.h"
#include "TaskManager.h"
#include "TaskTestSupport.h"

namespace vidora {
namespace {

using test::Gate;
using test::TempDir;

// Each test gets a fresh session, engine wrapper and manager, while the fixture AVI is built once
// for the suite; members are built in declaration order, so session_ exists before engine_ takes
// it and engine_ before manager_ does.
class SessionTaskEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    // The encoder libraries must load before the fixture can be written; on failure the loader's
    // error text is shown.
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)) << FFLoader().LastErrorText();
    avi_ = test::AviMpeg4Mp3(dir_->Path());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  // Every test starts on a newly initialised session, so no engine tasks carry over between tests.
  void SetUp() override { ASSERT_TRUE(session_.InitFFMPEG("")); }

  // A New task converting the fixture into "<name>.avi".
  int32_t Append(const std::string& name) {
    auto entry = std::make_unique<TTaskEntry>();
    TTaskRecord& task = entry->Record();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void.
    EXPECT_TRUE(session_.PreAnalysizeFile(avi_, task, false)) << session_.LastError();
    SetText(task.FormatKey, "avi");
    SetText(task.VideoCodec, "mpeg4");
    SetText(task.AudioCodec, "mp3");
    SetText(task.OutputFolder, out_.Path());
    SetText(task.OutputFileName, name + ".avi");
    task.Volume = 256;
    task.Status = TaskStatus::New;
    task.EngineIndex = EngineIndexNotHanded;
    // AppendTask returns the new TaskId; appended in order, the tests get ids 0, 1, 2, 3.
    return manager_.AppendTask(std::move(entry));
  }
  // The output names of the engine's tasks, in its order.
  std::vector<std::string> EngineOrder() const {
    std::vector<std::string> names;
    const TFFEncoder& encoder = *session_.Encoder();
    for (int i = 0; i < encoder.TaskCount(); ++i) {
      std::string path;
      // The output file is the last setup call flagged Output; rfind yielding npos plus one gives
      // 0, so a path without a slash is kept whole.
      for (const TSetupCall& call : encoder.Task(i).SetupCalls)
        if (call.Output) path = call.FileName;
      names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
  }
  // The id must name an existing task, since FindTask's result is dereferenced unchecked.
  TTaskRecord& Task(int32_t id) { return *manager_.FindTask(id); }

  static std::unique_ptr<TempDir> dir_;
  static std::string avi_;
  TempDir out_;
  TEngineSession session_{TEngineBuild::Gui};
  TSessionTaskEngine engine_{session_};
  TTaskManager manager_{engine_};
};

std::unique_ptr<TempDir> SessionTaskEngineTest::dir_;
std::string SessionTaskEngineTest::avi_;

TEST_F(SessionTaskEngineTest, TheEnginesListFollowsTheTaskList) {
  for (const char* name : {"a", "b", "c", "d"}) Append(name);
  // The submissions come in the order 2, 0, 3, 1, yet the engine must hold a, b, c, d, the list's
  // order.
  for (const int32_t id : {2, 0, 3, 1}) manager_.SubmitTask(Task(id));
  EXPECT_EQ(EngineOrder(), (std::vector<std::string>{"a.avi", "b.avi", "c.avi", "d.avi"}));
  // Tracing the list: 0,1,2,3, then moving 0 down gives 1,0,2,3, then moving 3 up gives 1,0,3,2.
  EXPECT_TRUE(manager_.MoveTaskDown(Task(0)));
  EXPECT_TRUE(manager_.MoveTaskUp(Task(3)));
  EXPECT_EQ(test::ListOrder(manager_), (std::vector<int32_t>{1, 0, 3, 2}));
  EXPECT_EQ(EngineOrder(), (std::vector<std::string>{"b.avi", "a.avi", "d.avi", "c.avi"}));
  // Each task's EngineIndex must still point at its own output after the swaps.
  for (const int32_t id : {1, 0, 3, 2}) {
    const int32_t index = Task(id).EngineIndex;
    EXPECT_EQ(EngineOrder().at(size_t(index)), GetText(Task(id).OutputFileName));
  }
}

TEST_F(SessionTaskEngineTest, RefusalsOfAWorkingBatchAreResultsNotExceptions) {
  Append("a");
  Append("b");
  manager_.SubmitAll();
  ASSERT_TRUE(manager_.StartOrResume());
  Gate gate;
  // The conversion waits at the gate until the test is over, however it ends.
  struct TOpenAtEnd {
    Gate& gate;
    ~TOpenAtEnd() { gate.Open(); }
  } openAtEnd{gate};
  std::atomic<bool> batchOver{false};
  TSessionHandlers handlers;
  // The first input picture parks the conversion at the gate, so the batch is certainly working
  // while the refusals below are tried.
  handlers.VideoInputHook = [&](TCustomEncoder&, THookInfo* info, THookPicture&) {
    info->StopHook = true;
    gate.Arrive();
  };
  handlers.Terminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
    // A TaskIndex of -1 marks the end of the whole batch, not of one task.
    if (info.TaskIndex == -1) batchOver = true;
    NotifyMainThreadWaiters();
  };
  session_.StartTask(tpNormal, 1, nullptr, handlers);
  ASSERT_TRUE(gate.WaitArrived());

  // While the batch works, each call reports failure (false, or -1 from AddTask) with "while
  // working" in the error text, and none throws.
  EXPECT_FALSE(engine_.MoveForward(1));
  EXPECT_NE(std::string(session_.LastError()).find("while working"), std::string::npos)
      << session_.LastError();
  EXPECT_FALSE(engine_.MoveBackward(0));
  EXPECT_FALSE(engine_.RemoveTask(1));
  TTaskRecord extra{};
  EXPECT_EQ(engine_.AddTask(extra), -1);
  // The refused calls leave the engine's list untouched.
  EXPECT_EQ(EngineOrder(), (std::vector<std::string>{"a.avi", "b.avi"}));
  gate.Open();
  ASSERT_TRUE(test::WaitServing([&] { return batchOver.load(); }));
  // Only after the batch has ended does ResetBatch empty the encoder's task list.
  manager_.ResetBatch();
  EXPECT_EQ(session_.Encoder()->TaskCount(), 0);
}

}  // namespace
}  // namespace vidora
