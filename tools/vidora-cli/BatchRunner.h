// Runs the engine's batch for vidora-cli and serves its events.
//
// The main thread waits on a self-pipe.  The engine's wake-up callback (any
// worker thread), the terminate handler (a delivery thread) and the signal
// watcher (CliSignals.h) each write one byte to it; the main thread then
// runs SyncUIShow (which delivers the progress events on this thread), takes
// the task ends the terminate handler stored, and on an interruption -- a
// signal, or a standard output whose reader has gone -- asks the engine to
// stop (StopTask) once.  A second interruption quits at once (the watcher's
// business).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <vidora/Core.h>

#include "CliSignals.h"
#include "ProgressView.h"

namespace vidora::cli {

// One task of the batch as the host planned it.
struct TPlannedTask {
  int32_t engineIndex = -1;  // AddTask's result
  std::string label;         // shown in the progress view
  int64_t duration = 0;      // microseconds the output will reach; 0 unknown
  std::string outputPath;    // the file the task writes
  std::string partPath;      // where it writes it until the task ends (Core.h)
};

// How a batch went.
struct TBatchResult {
  bool allFinished = false;  // every task ran to its end without error
  bool interrupted = false;  // stopped by an interruption
};

class TBatchRunner {
 public:
  TBatchRunner(TProgressView& view, TSignalWatch& signals);
  ~TBatchRunner();
  TBatchRunner(const TBatchRunner&) = delete;
  TBatchRunner& operator=(const TBatchRunner&) = delete;

  // Starts the engine's batch with up to `jobs` conversions at a time and
  // serves it until the final terminate event (nothing starts after an
  // interruption).  The caller clears the engine's task list after.
  TBatchResult Run(const std::vector<TPlannedTask>& tasks, int jobs);

 private:
  struct TTaskEndInfo {
    int32_t taskIndex;
    bool finished;
    bool failed;
    bool warning;  // finished, and the message warns (a much shorter output)
    std::string message;
  };

  static void WakeUp(void* context);
  static void OnProgress(void* context, void* sender, const TProgressInfo* info);
  static void OnTerminate(void* context, void* sender, const TTerminateInfo* info);

  // Position in tasks_ of an engine index; -1 when none.
  int PlanIndex(int32_t engineIndex) const;
  void Poke();
  void WaitForEvents();
  // Handles the task ends stored so far; true once the final event came.
  bool TakeEnds();
  // The lines of the engine's log behind a failure that points to it.
  void ShowLog(int32_t engineIndex, const std::string& message);
  // Where the engine left the output of a task that has ended.
  static std::string KeptFile(int32_t engineIndex);

  TProgressView& view_;
  TSignalWatch& signals_;
  int pipe_[2] = {-1, -1};     // [0] read by the main thread, [1] written by anyone
  std::vector<TPlannedTask> tasks_;
  std::vector<bool> succeeded_;
  std::mutex endsMutex_;       // guards ends_: written by delivery threads
  std::vector<TTaskEndInfo> ends_;
};

}  // namespace vidora::cli
