// The batch's rules without a toolkit: the texts of a converting task's
// cells ("消耗时间", remaining time, output size so far), the remaining time
// with pauses left out, the batch's progress in the window title, where a
// conversion preview goes inside the preview picture, and what a batch end
// leads to.  Tfrm_main applies them (MainWindowBatch.cpp); tests check them
// in tables without a window.
//
// Times are milliseconds of a monotonic tick counter (TTickSource) that the
// window reads; tests give it a clock of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TaskRecord.h"

namespace vidora {

// Milliseconds of a monotonic clock; only differences count.
using TTickSource = std::function<int64_t()>;
// The steady clock of the system, in milliseconds.
TTickSource SystemTicks();

// --- Cell texts ------------------------------------------------------------------

// "%.2d:%.2d:%.2d" of whole hours (not wrapped), minutes and seconds:
// 3 725 000 gives "01:02:05", 100 hours "100:00:00".
std::string ElapsedText(int64_t milliseconds);
// bytes / 1024 as "%.2fK", again / 1024 as "%.2fM" above 1024 K, again as
// "%.2fG" above 1024 M: 512 000 gives "500.00K", 3 145 728 "3.00M".
std::string OutputSizeText(int64_t bytes);

// --- Time spent converting -----------------------------------------------------------

// A task's StartTick as the record keeps it: the low 32 bits of the tick,
// never 0 (0 means "not started").
uint32_t StartTickOf(int64_t now);
// Wall time since the start tick, + 1 ms as the elapsed cell counts it
// (32-bit tick arithmetic, so a wrapped counter still subtracts right).
int64_t ElapsedSince(uint32_t startTick, int64_t now);

// The remaining time of a task: the time it spent converting (elapsed less
// the time the batch stood paused since the task started) scaled by what is
// left: converting x (total - current) / current.  Nothing unless both
// times are above zero.
std::optional<int64_t> RemainingTime(int64_t elapsed, int64_t pausedSinceStart, int64_t currentTime,
                                     int64_t totalDuration);

// The pauses of one batch: how long it stood paused in all, so that each
// task's remaining time leaves out the pauses since it started.  Main thread.
class TBatchPauses {
 public:
  // A new batch: no pause, no task started.
  void Reset();
  void Pause(int64_t now);
  void Resume(int64_t now);
  bool Paused() const { return pausedAt_.has_value(); }
  // Paused time of the batch until now (a running pause counts up to now).
  int64_t PausedTotal(int64_t now) const;
  // Remembers the paused total when a task starts (its first progress).
  void TaskStarted(int32_t taskId, int64_t now);
  // Paused time since the task started; all of the batch's when unknown.
  int64_t PausedSince(int32_t taskId, int64_t now) const;
  // Converting time of the batch since `batchStart` (pauses left out).
  int64_t ConvertingSince(int64_t batchStart, int64_t now) const;

 private:
  int64_t pausedTotal_ = 0;
  std::optional<int64_t> pausedAt_;
  std::map<int32_t, int64_t> pausedAtTaskStart_;
};

// --- The batch in the window title ---------------------------------------------------

// One task of the running batch as the title sees it.
struct TBatchTitleTask {
  TaskStatus Status = TaskStatus::Queued;
  int64_t Duration = 0;  // microseconds of media to convert
  float Progress = 0;    // 0 ... 1
};

// "<caption> - <ended>/<count> - <percent>% - 剩余 hh:mm:ss": tasks ended
// (Finished or Failed) of the batch's tasks, the share of the batch's media
// duration converted, and the time still to go at the batch's rate so far
// (media converted per millisecond spent converting, pauses left out);
// without a rate yet the remaining part is left off.  The caption alone when
// the batch has no task.
std::string BatchTitle(const std::string& caption, const std::vector<TBatchTitleTask>& tasks,
                       int64_t convertingMs);

// --- The end of a batch -----------------------------------------------------------------

enum class TBatchEndStep {
  NextBatch,         // tasks added meanwhile start as a new batch
  ActionAndMessage,  // the after-batch action, then the end message
  Nothing,           // a stop hit the batch: neither action nor message
};
// What the end of the whole batch leads to: the next batch when Waiting
// tasks without a stop mark were handed to the engine; otherwise nothing
// when a stop marked any task; otherwise the action and the message.
TBatchEndStep DecideBatchEnd(bool nextBatchStarted, bool stopMarked);

// The end message's argument: 1 when the batch ended with an error (the
// final event's Exception, or a task of the batch that failed), else 0.
int BatchEndMessageArgument(bool finalException, bool taskFailed);

}  // namespace vidora
