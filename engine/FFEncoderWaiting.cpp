// The encoder component's waiting tasks: closing the files of tasks that wait
// behind others, and setting them up again when they start.
//
// A queue of any length then holds at most the files of the task being set
// up and of the conversions running.  The set-up calls a task recorded
// (TFFmpeg::SetupCalls) are made again in the same order from the stored
// records, on a transcoder whose options are back to their initial values,
// so the task comes out as it was set up the first time.
#include <exception>
#include <vector>

#include "FFEncoder.h"

namespace vidora {

void TCustomEncoder::SetUpAgain(TFFmpeg& task) {
  task.Settings.RaiseOnOptionError = raiseOnOptionError_;
  task.SetVerbosity(verbosity_);
  // A copy: the calls below do not record themselves, but the records they
  // read are the task's own, which they write back.
  const std::vector<TSetupCall> calls = task.SetupCalls;
  try {
    for (const TSetupCall& call : calls) {
      const size_t slot = size_t(call.Slot);
      bool opened;
      if (call.Output) {
        const TOutputOptions options = task.OutputOptions[slot];
        opened = SetUpOutput(task, slot, call.FileName, call.WithOptions ? &options : nullptr);
      } else {
        const TInputOptions options = task.InputOptions[slot];
        opened = SetUpInput(task, call.Slot, call.FileName, call.WithOptions ? &options : nullptr);
      }
      if (!opened) throw FFmpegException(task.FailureText());
    }
  } catch (...) {
    // A task that cannot start leaves no empty file under its output names.
    task.DropPlaceholders();
    throw;
  }
}

void TCustomEncoder::CloseUntilStart(TFFmpeg& task) {
  // The conversion thread makes the calls again; the encoder outlives its
  // tasks' conversions (its destructor stops and waits for them).
  TFFmpeg* self = &task;
  task.KeepPlaceholders(task.CloseUntilStart([this, self](TCustomFFmpeg&) { SetUpAgain(*self); }));
}

void TCustomEncoder::CloseWaitingTasks(const TFFmpeg* keep) {
  for (int i = 0; i < tasks_.Count(); ++i) {
    TFFmpeg& task = tasks_[i];
    if (&task != keep && task.CanCloseUntilStart()) CloseUntilStart(task);
  }
}

bool TCustomEncoder::OpenForSetup(TFFmpeg& task) {
  CloseWaitingTasks(&task);
  if (!task.ClosedUntilStart()) return true;
  try {
    task.ReopenNow();
    return true;
  } catch (const std::exception& error) {
    lastError_ = error.what();
  }
  // Closed again as far as it got: its start fails with the same reason.
  CloseUntilStart(task);
  return false;
}

}  // namespace vidora
