#include "TaskPreparation.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "CommonHelpers.h"
#include "EngineSession.h"
#include "FFDecode.h"
#include "FormatMerge.h"
#include "FormatRecord.h"
#include "ScriptInput.h"
#include "ScriptWriter.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;

bool IsFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::path(path), error);
}

// Keeps the real input's probe values while the task reads a script instead.
void SaveProbeFields(TTaskRecord& task) {
  task.SavedWidth = task.SourceWidth;
  task.SavedHeight = task.SourceHeight;
  task.SavedFileSize = task.FileSize;
  task.SavedDuration = task.Duration;
  SetText(task.SavedFormat, GetText(task.SourceFormat));
  SetText(task.SavedVideoCodec, GetText(task.SourceVideoCodec));
  SetText(task.SavedAudioCodec, GetText(task.SourceAudioCodec));
  task.SavedFrameRate = task.SourceFrameRate;
  task.SavedVideoBitRate = task.SourceVideoBitRate;
  task.SavedAudioBitRate = task.SourceAudioBitRate;
  task.SavedSampleRate = task.SourceSampleRate;
}

// What the task was set to and a probe writes over: the output name (the
// probe names it after the input) and the conversion block, whose output
// side of the picture and sound (size, rate, aspect, codecs, bit rates,
// channels) the probe fills from the input.
class TTaskSettings {
 public:
  explicit TTaskSettings(const TTaskRecord& task) : outputFileName_(GetText(task.OutputFileName)) {
    std::memcpy(block_, reinterpret_cast<const char*>(&task) + ConversionBlockOffset, sizeof block_);
  }

  void PutBack(TTaskRecord& task) const {
    SetText(task.OutputFileName, outputFileName_);
    std::memcpy(reinterpret_cast<char*>(&task) + ConversionBlockOffset, block_, sizeof block_);
  }

 private:
  std::string outputFileName_;
  char block_[FormatParameterBlockSize];
};

}  // namespace

std::string SubtitleBeside(const std::string& path) {
  const std::string extension = FileExtension(path);
  const std::string stem = path.substr(0, path.size() - extension.size());
  for (const char* candidate : {".sub", ".srt", ".ssa", ".ass"})
    if (IsFile(stem + candidate)) return stem + candidate;
  return {};
}

void MergeTaskFormat(TTaskRecord& task, const TFormatRow& format, bool autoOptimise) {
  MergeFormatIntoTask(task, format, autoOptimise);
}

void ApplyFormat(TTaskRecord& task, const TFormatRow& format, bool autoOptimise) {
  SetText(task.FormatName, format.Name());
  task.FormatClassId = format.Record.ClassId;
  MergeTaskFormat(task, format, autoOptimise);
}

void ApplyPreparation(TTaskRecord& task, const TFormatRow& format,
                      const TPreparationSettings& settings) {
  SetText(task.OutputFolder, settings.OutputFolder);
  // The index-based reader's frame rate runs ahead of the stream's.
  if (task.NeedsFFMS && task.SourceFrameRate > 0) {
    task.SourceFrameRate = task.SourceFrameRate + 5.0;
    task.FrameRate = task.SourceFrameRate;
  }
  ApplyFormat(task, format, settings.AutoOptimise);
  // The library's automatic codec thread count: a count tied to the number
  // of simultaneous tasks left a one-task batch single-threaded.
  task.X264Threads = 0;
  task.EngineIndex = EngineIndexNotHanded;
  task.Status = TaskStatus::New;
  task.DisplayFlags = DisplayFlagsCreated;
}

TTaskPreparer::TTaskPreparer(TEngineSession& engine) : engine_(engine) {}

TTaskPreparer::~TTaskPreparer() = default;

TFFDecoder& TTaskPreparer::Decoder() {
  if (!decoder_) decoder_ = std::make_unique<TFFDecoder>();
  return *decoder_;
}

bool TTaskPreparer::Prepare(const std::string& input, const TFormatRow& format,
                            const TPreparationSettings& settings, TTaskRecord& task) {
  error_.clear();
  auto refuse = [&](const std::string& why) {
    error_ = input + ": " + why;
    engine_.SetLastError(error_);
    return false;
  };
  // A longer path could not be converted under its name; other entries than
  // files (folders, pipes, devices) are no input (a pipe would block the
  // probe).
  if (input.size() >= sizeof task.SourceFile) return refuse("the path is too long");
  if (!IsFile(input)) {
    std::error_code error;
    return refuse(fs::exists(fs::path(input), error) ? "not a file" : "No such file or directory");
  }
  task.Volume = -1;  // the source's level unless the user sets one
  const std::string subtitle = !settings.SubtitleFile.empty() ? settings.SubtitleFile
                               : settings.SubtitleBesideInput ? SubtitleBeside(input)
                                                              : std::string();
  SetText(task.SubtitleFile, subtitle);
  SetText(task.SourceFile, input);
  if (NeedsScriptInput(input)) WrapInScript(Decoder(), task);
  if (!engine_.PreAnalysizeFile(GetText(task.SourceFile), task, task.IsScript != 0)) {
    const char* reason = engine_.LastError();
    error_ = reason && *reason ? reason : input + ": cannot be read";
    return false;
  }
  if (task.Duration <= 0) return refuse("the file has no duration");
  ApplyPreparation(task, format, settings);
  // A disc format picks its norm by the input pictures' rate; a file without
  // pictures has none to pick by (the conversion would stop), and the sound
  // is the same in both: PAL.
  const std::string key = GetText(task.FormatKey);
  if (task.VideoStreamCount == 0 && task.VideoNorm == 0 &&
      (key == "vcd" || key == "svcd" || key == "dvd"))
    task.VideoNorm = 1;
  engine_.GenerateDefaultOutputFileName(task);
  return true;
}

bool TTaskPreparer::BurnInSubtitle(TTaskRecord& task) {
  error_.clear();
  const std::string subtitle = GetText(task.SubtitleFile);
  if (subtitle.empty()) return true;
  const std::string original = GetText(task.OriginalSource);
  const std::string input = original.empty() ? GetText(task.SourceFile) : original;
  std::string script;
  try {
    std::error_code ignored;  // a folder that cannot be made fails the writing below
    fs::create_directories(ScratchFolder(), ignored);
    script = task.NeedsFFMS ? WriteFfmsScript(input, subtitle) : WriteDirectShowScript(input, subtitle);
  } catch (const std::exception& failure) {
    error_ = failure.what();
    engine_.SetLastError(error_);
    return false;
  }
  if (!original.empty()) {
    // Already a script (RealMedia, MTS, or a subtitle burnt in before): the
    // new one reads the same real input, which the task describes already.
    SetText(task.SourceFile, script);
    return true;
  }
  TTaskRecord probed = task;
  SaveProbeFields(probed);
  SetText(probed.OriginalSource, input);
  SetText(probed.SourceFile, script);
  probed.IsScript = 1;
  const TTaskSettings settings(task);
  const bool read = engine_.PreAnalysizeFile(script, probed, true);
  if (read) {
    // The probe replaced the information text's block and freed the old one.
    task.InfoText = probed.InfoText;
    task.InfoTextSize = probed.InfoTextSize;
  }
  if (!read || probed.Duration <= 0) {
    const char* reason = read ? "the script has no duration" : engine_.LastError();
    error_ = input + " with " + subtitle + ": " + (reason && *reason ? reason : "cannot be read");
    engine_.SetLastError(error_);
    return false;
  }
  settings.PutBack(probed);
  task = probed;
  return true;
}

}  // namespace vidora
