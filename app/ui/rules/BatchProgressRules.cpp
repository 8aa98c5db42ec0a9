/*
 * Computes the batch window's times and texts from plain numbers. TBatchPauses records pause
 * intervals so that RemainingTime can leave out the pauses after a task's start. BatchTitle sums
 * task durations weighted by progress to get the percentage and the remaining time. DecideBatchEnd
 * and BatchEndMessageArgument turn end-of-batch flags into a step and a message argument.
 */
#include "BatchProgressRules.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "CommonHelpers.h"

namespace vidora {

TTickSource SystemTicks() {
  return [] {
    return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
  };
}

std::string ElapsedText(int64_t milliseconds) { return FormatMilliseconds(milliseconds); }

std::string OutputSizeText(int64_t bytes) { return FormatSize(bytes); }

uint32_t StartTickOf(int64_t now) {
  const uint32_t tick = uint32_t(uint64_t(now));
  // 0 is mapped to 1 because 0 marks a task that never started.
  return tick == 0 ? 1 : tick;
}

int64_t ElapsedSince(uint32_t startTick, int64_t now) {
  // The subtraction is done in 32 bits: start 0xFFFFFF00 and a now whose low bits are 0x100 give
  // 512, returned as 513.
  return int64_t(uint32_t(uint32_t(uint64_t(now)) - startTick)) + 1;
}

std::optional<int64_t> RemainingTime(int64_t elapsed, int64_t pausedSinceStart, int64_t currentTime,
                                     int64_t totalDuration) {
  if (totalDuration <= 0 || currentTime <= 0) return std::nullopt;
  // A pause can never leave less than a millisecond of work behind a
  // progress report.
  const int64_t converting = std::max<int64_t>(1, elapsed - std::max<int64_t>(0, pausedSinceStart));
  const int64_t left = std::max<int64_t>(0, totalDuration - currentTime);
  // converting x left / current without overflow for long media: the
  // quotient first, then the remainder's share.
  const int64_t whole = left / currentTime;
  const int64_t rest = left % currentTime;
  // With converting 60 000, current 30 and total 100: left 70, whole 2, rest 10, giving 120 000 +
  // 20 000 = 140 000.
  return converting * whole + int64_t((__int128)converting * rest / currentTime);
}

// --- TBatchPauses ---------------------------------------------------------------------

void TBatchPauses::Reset() {
  pausedTotal_ = 0;
  pausedAt_.reset();
  pausedAtTaskStart_.clear();
}

void TBatchPauses::Pause(int64_t now) {
  // A second Pause keeps the earlier start.
  if (!pausedAt_) pausedAt_ = now;
}

void TBatchPauses::Resume(int64_t now) {
  if (!pausedAt_) return;
  // A now before the pause start adds nothing rather than shrinking the total.
  pausedTotal_ += std::max<int64_t>(0, now - *pausedAt_);
  pausedAt_.reset();
}

int64_t TBatchPauses::PausedTotal(int64_t now) const {
  return pausedTotal_ + (pausedAt_ ? std::max<int64_t>(0, now - *pausedAt_) : 0);
}

// Stores the paused total at that moment; PausedSince subtracts it, so only later pauses count
// against the task.
void TBatchPauses::TaskStarted(int32_t taskId, int64_t now) { pausedAtTaskStart_[taskId] = PausedTotal(now); }

int64_t TBatchPauses::PausedSince(int32_t taskId, int64_t now) const {
  const auto found = pausedAtTaskStart_.find(taskId);
  // A task never recorded counts from 0, so every pause of the batch counts against it.
  const int64_t atStart = found == pausedAtTaskStart_.end() ? 0 : found->second;
  return PausedTotal(now) - atStart;
}

int64_t TBatchPauses::ConvertingSince(int64_t batchStart, int64_t now) const {
  return std::max<int64_t>(0, now - batchStart - PausedTotal(now));
}

// --- Title ------------------------------------------------------------------------------

std::string BatchTitle(const std::string& caption, const std::vector<TBatchTitleTask>& tasks,
                       int64_t convertingMs) {
  if (tasks.empty()) return caption;
  int ended = 0;
  double total = 0;
  double converted = 0;
  for (const TBatchTitleTask& task : tasks) {
    const bool done = task.Status == TaskStatus::Finished || task.Status == TaskStatus::Failed;
    if (done) ++ended;
    const double duration = double(std::max<int64_t>(0, task.Duration));
    total += duration;
    // Finished and Failed tasks count their whole duration; the others count their duration times
    // progress, clamped to 0..1.
    converted += done ? duration : duration * std::clamp(double(task.Progress), 0.0, 1.0);
  }
  // Take durations 100 and 300, the first finished and the second at 0.5: 250 of 400 is converted,
  // and the percent is floor(62.5) = 62.
  const int percent = total > 0 ? int(std::floor(converted * 100.0 / total)) : 0;
  std::string title = caption + " - " + std::to_string(ended) + "/" + std::to_string(tasks.size()) + " - " +
                      std::to_string(percent) + "%";
  if (converted > 0 && convertingMs > 0 && total > converted) {
    // At 10 000 ms spent converting those 250, the remaining 150 take 150 x 10 000 / 250 = 6 000
    // ms.
    const double remaining = (total - converted) * double(convertingMs) / converted;
    title += " - 剩余 " + ElapsedText(int64_t(std::llround(remaining)));
  }
  return title;
}

// --- Fitting ----------------------------------------------------------------------------

// --- Batch end --------------------------------------------------------------------------

TBatchEndStep DecideBatchEnd(bool nextBatchStarted, bool stopMarked) {
  // A started next batch wins over a stop mark.
  if (nextBatchStarted) return TBatchEndStep::NextBatch;
  return stopMarked ? TBatchEndStep::Nothing : TBatchEndStep::ActionAndMessage;
}

int BatchEndMessageArgument(bool finalException, bool taskFailed) { return finalException || taskFailed ? 1 : 0; }

}  // namespace vidora
