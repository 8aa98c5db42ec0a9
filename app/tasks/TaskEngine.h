// The engine as the task manager uses it: the task calls of the engine
// interface, behind a small interface so that the manager's rules can be
// checked against an engine whose task order a test reads directly.
//
// TSessionTaskEngine is the program's: it forwards to the engine session.
// The session throws EEncoderBusy / EEncoderIndexError when a batch is
// working or an index is out of range; here those become failure results, so
// that no exception reaches the GUI's handlers.
#pragma once

#include <cstdint>
#include <string>

#include "TaskRecord.h"

namespace vidora {

class TEngineSession;

class ITaskEngine {
 public:
  virtual ~ITaskEngine() = default;

  // The task's index in the engine's list (always its last position), or a
  // negative value when refused; AddTaskOutputExists (-1000) when a file is
  // at the task's output name.
  virtual int32_t AddTask(TTaskRecord& task) = 0;
  // The same for a join of `members` ("a|b|").
  virtual int32_t AddJoinTask(TTaskRecord& task, const std::string& members) = 0;
  // False when the engine refused (a batch is working, a bad index).
  virtual bool RemoveTask(int32_t index) = 0;
  // Exchange the tasks at index and index - 1 (index + 1); false when
  // refused or out of range.
  virtual bool MoveForward(int32_t index) = 0;
  virtual bool MoveBackward(int32_t index) = 0;
  virtual void StopTask() = 0;
  virtual void ResumeTask() = 0;
  // Stops a working batch, waits for it and empties the list.
  virtual void ClearTaskList() = 0;
};

class TSessionTaskEngine : public ITaskEngine {
 public:
  explicit TSessionTaskEngine(TEngineSession& session) : session_(session) {}

  int32_t AddTask(TTaskRecord& task) override;
  int32_t AddJoinTask(TTaskRecord& task, const std::string& members) override;
  bool RemoveTask(int32_t index) override;
  bool MoveForward(int32_t index) override;
  bool MoveBackward(int32_t index) override;
  void StopTask() override;
  void ResumeTask() override;
  void ClearTaskList() override;

 private:
  TEngineSession& session_;
};

}  // namespace vidora
