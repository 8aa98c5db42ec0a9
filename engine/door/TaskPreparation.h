// How an input becomes a task: the one rule every host follows (the window,
// vidora-cli and hosts of the Core library through CorePrepareTask), so the
// same input, format and settings give the same task record and therefore
// the same conversion.
//
//   Prepare          probes the input (RealMedia and MTS through a script
//                    over it), merges the catalogue format (FormatMerge.h),
//                    and fills the output folder, format name and class, the
//                    subtitle (the one the settings name, else one beside the
//                    input) and the default output name.  The task's volume
//                    is "not set", its encoder threads automatic, its status
//                    New, not yet handed to the engine.
//   BurnInSubtitle   reads the task's subtitle burnt into the picture: its
//                    input becomes a frame-server script over the real input
//                    and the subtitle.  Everything the task was set to (by
//                    the format or by the user) stays as it was.
//
// A host changes a task after Prepare as its user asks (vidora-cli applies
// its options on top); the window burns subtitles in when a batch starts,
// since the user may pick another subtitle until then.
//
// Plain C++ over the engine session, on the session's thread.
#pragma once

#include <memory>
#include <string>

#include "TaskRecord.h"

namespace vidora {

class TEngineSession;
class TFFDecoder;
struct TFormatRow;

// The user's settings that shape a task beside its format.
struct TPreparationSettings {
  std::string OutputFolder;
  // "当输出设置高于原始视频参数时，程序自动优化" (FormatMerge.h).
  bool AutoOptimise = true;
  // A subtitle to burn in; empty: the one beside the input, if any.
  std::string SubtitleFile;
  // False: no subtitle beside the input is taken.
  bool SubtitleBesideInput = true;
};

class TTaskPreparer {
 public:
  explicit TTaskPreparer(TEngineSession& engine);
  ~TTaskPreparer();
  TTaskPreparer(const TTaskPreparer&) = delete;
  TTaskPreparer& operator=(const TTaskPreparer&) = delete;

  // Makes `task` (a fresh, zero-filled record) the task converting `input`
  // into `format`.  False when the input is no file, its path does not fit
  // the record, it cannot be probed or has no duration; Error() says why.
  bool Prepare(const std::string& input, const TFormatRow& format,
               const TPreparationSettings& settings, TTaskRecord& task);

  // Makes the task read its SubtitleFile burnt in (nothing to do without one
  // or when it already reads it so).  False when the script cannot be written
  // or probed; the task is then unchanged and Error() says why.
  bool BurnInSubtitle(TTaskRecord& task);

  const std::string& Error() const { return error_; }

 private:
  TFFDecoder& Decoder();

  TEngineSession& engine_;
  std::unique_ptr<TFFDecoder> decoder_;  // looks into RealMedia and MTS inputs
  std::string error_;
};

// Merges the catalogue format's parameters into the task's conversion block
// with the user's auto-optimise choice (the rules of prepare/FormatMerge.h).
void MergeTaskFormat(TTaskRecord& task, const TFormatRow& format, bool autoOptimise);

// The same, and the task takes the format's name and class (FormatName,
// FormatClassId).
void ApplyFormat(TTaskRecord& task, const TFormatRow& format, bool autoOptimise);

// What Prepare does after probing, for a record its host filled (a DVD
// title's task): OutputFolder, the format (ApplyFormat), X264Threads 0,
// status New, not handed.  The output name stays the host's.
void ApplyPreparation(TTaskRecord& task, const TFormatRow& format,
                      const TPreparationSettings& settings);

// The first of "<path without extension>" + ".sub", ".srt", ".ssa", ".ass"
// that exists as a file; empty when none does.
std::string SubtitleBeside(const std::string& path);

}  // namespace vidora
