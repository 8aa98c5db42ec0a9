// Pieces the vidora-cli commands share: owned task records, the output
// folder, probing with error reports, and running a planned batch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BatchRunner.h"
#include "Conversions.h"
#include "Core.h"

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
// when missing.  False, with the reason reported, when it cannot be used.
bool ResolveOutputFolder(const TCliContext& context, std::string& folder);

// Probes an input into a record; false with the engine's reason reported.
bool ProbeInput(const TCliContext& context, const std::string& input, TTaskRecord& record);

// Puts the chosen format, the command line's settings and the output folder
// into a record.
void PrepareRecord(const TCliContext& context, TTaskRecord& record, const std::string& folder);

// Microseconds the task's output will reach (the trim length or the input's
// duration); 0 when unknown.
int64_t PlannedDuration(const TTaskRecord& record);

// Runs the planned tasks (already in the engine) and clears the engine's
// list.  The exit status: all finished and nothing failed before, or not.
int RunPlanned(const TCliContext& context, const std::vector<TPlannedTask>& plan,
               bool failedBefore);

}  // namespace vidora::cli
