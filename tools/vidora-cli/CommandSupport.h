// Pieces the vidora-cli commands share: owned task records, the output
// folder, probing with error reports, and running a planned batch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vidora/Core.h>

#include "BatchRunner.h"
#include "Conversions.h"

namespace vidora::cli {

// A zero-filled task record that frees its engine-kept blocks with it.
class TOwnedRecord {
 public:
  TOwnedRecord() = default;
  ~TOwnedRecord() { CoreFreeRunTimeBlocks(&record_); }
  TOwnedRecord(const TOwnedRecord&) = delete;
  TOwnedRecord& operator=(const TOwnedRecord&) = delete;
  TOwnedRecord(TOwnedRecord&& other) noexcept : record_(other.record_) {
    CoreClearRunTimeSlots(&other.record_);
  }
  TOwnedRecord& operator=(TOwnedRecord&& other) noexcept {
    if (this != &other) {
      CoreFreeRunTimeBlocks(&record_);
      record_ = other.record_;
      CoreClearRunTimeSlots(&other.record_);
    }
    return *this;
  }

  TTaskRecord& get() { return record_; }

 private:
  TTaskRecord record_{};
};

// The session's error text, or "unknown error".
std::string EngineError();

// The absolute output folder of -o (the current folder by default), made
// when missing, without the parts of output files that killed runs left in
// it.  False, with the reason reported, when it cannot be used.
bool ResolveOutputFolder(const TCliContext& context, std::string& folder);

// Probes an input into a record; false with the engine's reason reported.
bool ProbeInput(const TCliContext& context, const std::string& input, TTaskRecord& record);

// Makes `record` the task of `input` (empty: a record filled by the caller,
// a DVD title's) in the -f format in `folder` with the command line's
// settings over it (PrepareCliTask); false with the engine's reason reported.
bool PrepareInput(const TCliContext& context, const std::string& input, const std::string& folder,
                  const std::string& subtitle, TTaskRecord& record);

// Microseconds the task's output will reach (the trim length or the input's
// duration); 0 when unknown.
int64_t PlannedDuration(const TTaskRecord& record);

// Adds a task with `add` (AddTask, AddJoinTask, ...).  While the engine
// answers that a file is at the output name -- it appeared after the name was
// chosen, for instance another vidora-cli converting an input of the same
// name into this folder -- `rename` names the task afresh and it is added
// again.  The engine's last answer.
template <typename Add, typename Rename>
int32_t AddTakingFreeName(Add add, Rename rename) {
  constexpr int kRenames = 100;
  for (int renamed = 0;; ++renamed) {
    const int32_t index = add();
    if (index != CORE_ADD_TASK_OUTPUT_EXISTS || renamed == kRenames) return index;
    rename();
  }
}

// Runs the planned tasks (already in the engine) and clears the engine's
// list.  The exit status: interrupted (also before the batch could start),
// all finished and nothing failed before, or not.
int RunPlanned(const TCliContext& context, const std::vector<TPlannedTask>& plan,
               bool failedBefore);

// The file a task added with `record` writes.
std::string OutputPathOf(const TTaskRecord& record);

// The hidden part under which the engine writes `output` until its task
// ends (Core.h, "Output files").
std::string PartPathOf(const std::string& output);

// A task handed to the engine: planned, and its part noted for a quit at
// once.
void PlanTask(const TCliContext& context, std::vector<TPlannedTask>& plan, int32_t index,
              const std::string& label, const TTaskRecord& record);

// Handles interruptions while a conversion command runs (CliSignals.h).
class TInterruptHandling {
 public:
  explicit TInterruptHandling(TSignalWatch& signals) : signals_(signals) {
    signals_.HandleInterrupts(true);
  }
  ~TInterruptHandling() { signals_.HandleInterrupts(false); }
  TInterruptHandling(const TInterruptHandling&) = delete;
  TInterruptHandling& operator=(const TInterruptHandling&) = delete;

 private:
  TSignalWatch& signals_;
};

}  // namespace vidora::cli
