#include "Conversions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "BatchRunner.h"
#include "CliText.h"
#include "CommandSupport.h"
#include "FormatTable.h"
#include "SubtitleScripts.h"

namespace vidora::cli {
namespace {

// Gives the record a name no other task of this run has: tasks are named
// before any output exists, so the engine's "is this name taken" cannot see
// them.
void MakeNameUnique(TTaskRecord& record, std::set<std::string>& taken) {
  const std::string name = ReadText(record.OutputFileName);
  std::string candidate = name;
  if (taken.count(candidate) > 0) {
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ending = dot == std::string::npos ? "" : name.substr(dot);
    const std::string folder = ReadText(record.OutputFolder);
    for (int number = 2;; ++number) {
      candidate = stem + "_" + std::to_string(number) + ending;
      if (taken.count(candidate) == 0 && access((folder + "/" + candidate).c_str(), F_OK) != 0)
        break;
    }
    StoreText(record.OutputFileName, candidate);
  }
  taken.insert(candidate);
}

// The input's absolute path; the path as given when it cannot be resolved
// (the preparation then says why).
std::string AbsolutePath(const std::string& input) {
  char resolved[PATH_MAX];
  return realpath(input.c_str(), resolved) ? std::string(resolved) : input;
}

std::string OutputLabel(const std::string& input, const TTaskRecord& record) {
  return BaseName(input) + " -> " + ReadText(record.OutputFileName);
}

// The join's member list: every path followed by "|".
bool MemberList(const std::vector<std::string>& inputs, std::string& list,
                TProgressView& view) {
  for (const std::string& input : inputs) {
    if (input.find('|') != std::string::npos) {
      view.Error("vidora-cli: " + input + ": a file to join cannot have \"|\" in its path");
      return false;
    }
    list += input + "|";
  }
  return true;
}

}  // namespace

// --- Shared by the commands -------------------------------------------------

std::string EngineError() {
  const char* text = GetLastError();
  return text && *text ? text : "unknown error";
}

bool ResolveOutputFolder(const TCliContext& context, std::string& folder) {
  const std::string wanted =
      context.options.outputFolder.empty() ? "." : context.options.outputFolder;
  if (mkdir(wanted.c_str(), 0777) != 0 && errno != EEXIST) {
    context.view.Error("vidora-cli: cannot create the output folder " + wanted + ": " +
                       std::strerror(errno));
    return false;
  }
  char resolved[PATH_MAX];
  struct stat info {};
  if (!realpath(wanted.c_str(), resolved) || stat(resolved, &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    context.view.Error("vidora-cli: " + wanted + " is not a folder");
    return false;
  }
  folder = resolved;
  if (folder.size() >= sizeof(TTaskRecord{}.OutputFolder)) {
    context.view.Error("vidora-cli: the output folder's path is too long: " + folder);
    return false;
  }
  // Parts an earlier run left when it was killed go before this one writes.
  CoreRemoveStaleOutputParts(folder.c_str());
  return true;
}

bool ProbeInput(const TCliContext& context, const std::string& input, TTaskRecord& record) {
  if (input.size() >= sizeof record.SourceFile) {
    context.view.Error("vidora-cli: " + input + ": the path is too long");
    return false;
  }
  if (!PreAnalysizeFile(input.c_str(), &record, 0)) {
    // The engine's reason names the input already (Core.h).
    context.view.Error("vidora-cli: " + EngineError());
    return false;
  }
  return true;
}

bool PrepareInput(const TCliContext& context, const std::string& input, const std::string& folder,
                  const std::string& subtitle, TTaskRecord& record) {
  if (PrepareCliTask(context.options, input, folder, subtitle, record)) return true;
  // The engine's reason names the input already.
  context.view.Error("vidora-cli: " + EngineError());
  return false;
}

int64_t PlannedDuration(const TTaskRecord& record) {
  const int64_t duration = record.TrimEnabled == 1 ? record.TrimLength : record.Duration;
  return duration > 0 ? duration : 0;
}

std::string OutputPathOf(const TTaskRecord& record) {
  return ReadText(record.OutputFolder) + "/" + ReadText(record.OutputFileName);
}

std::string PartPathOf(const std::string& output) {
  const size_t length = CoreGetOutputPartName(output.c_str(), nullptr, 0);
  std::string part(length + 1, '\0');
  CoreGetOutputPartName(output.c_str(), part.data(), part.size());
  part.resize(length);
  return part;
}

void PlanTask(const TCliContext& context, std::vector<TPlannedTask>& plan, int32_t index,
              const std::string& label, const TTaskRecord& record) {
  const std::string output = OutputPathOf(record);
  const std::string part = PartPathOf(output);
  context.signals.AddOutput(part);
  plan.push_back({index, label, PlannedDuration(record), output, part});
}

int RunPlanned(const TCliContext& context, const std::vector<TPlannedTask>& plan,
               bool failedBefore) {
  TBatchResult result;
  if (context.signals.Interrupted()) {
    result.interrupted = true;
  } else if (!plan.empty()) {
    TBatchRunner runner(context.view, context.signals);
    result = runner.Run(plan, context.options.jobs);
  }
  // Tasks that never ran give back their parts' names here.
  ClearTaskList();
  for (const TPlannedTask& task : plan) context.signals.OutputEnded(task.partPath);
  if (result.interrupted) return ExitInterrupted;
  if (plan.empty()) return ExitSomeFailed;
  return result.allFinished && !failedBefore ? ExitAllFinished : ExitSomeFailed;
}

// --- Commands ------------------------------------------------------------------

int ConvertFiles(const TCliContext& context) {
  TInterruptHandling interrupts(context.signals);
  std::string folder;
  if (!ResolveOutputFolder(context, folder)) return ExitSomeFailed;
  // Checks the subtitle and recodes it when a character set is named; the
  // copy goes when the run ends.
  TSubtitleScripts subtitles(context);
  if (!subtitles.Prepare()) return ExitSomeFailed;
  std::vector<TOwnedRecord> records(context.options.inputs.size());
  std::vector<TPlannedTask> plan;
  std::set<std::string> names;
  bool failed = false;
  // An interruption while the tasks are added adds no more.
  for (size_t i = 0; i < context.options.inputs.size() && !context.signals.Interrupted(); ++i) {
    const std::string& input = context.options.inputs[i];
    TTaskRecord& record = records[i].get();
    // Scripts over the input name it by its full path.
    const std::string path = AbsolutePath(input);
    if (!PrepareInput(context, path, folder, subtitles.Subtitle(), record)) {
      failed = true;
      continue;
    }
    auto name = [&] {
      StoreText(record.OutputFileName, BaseName(path));
      GenerateDefaultOutputFileName(&record);
      MakeNameUnique(record, names);
    };
    MakeNameUnique(record, names);
    const int32_t index = AddTakingFreeName([&] { return AddTask(&record); }, name);
    if (index < 0) {
      context.view.Error("vidora-cli: " + input + ": " + EngineError());
      failed = true;
      continue;
    }
    PlanTask(context, plan, index, OutputLabel(input, record), record);
  }
  return RunPlanned(context, plan, failed);
}

int JoinFiles(const TCliContext& context) {
  TInterruptHandling interrupts(context.signals);
  std::string folder;
  std::string members;
  if (!ResolveOutputFolder(context, folder) ||
      !MemberList(context.options.inputs, members, context.view))
    return ExitSomeFailed;
  // Each member is probed for its duration.
  int64_t total = 0;
  for (const std::string& input : context.options.inputs) {
    TOwnedRecord member;
    if (!ProbeInput(context, input, member.get())) return ExitSomeFailed;
    total += PlannedDuration(member.get());
  }
  TOwnedRecord join;
  // The joined output takes the first member's picture and sound, no
  // subtitle.
  TCliOptions options = context.options;
  options.noSubtitles = true;
  TTaskRecord& record = join.get();
  const TCliContext joinContext{options, context.view, context.libraryFolder, context.pluginFolder,
                                context.signals};
  if (!PrepareInput(joinContext, AbsolutePath(context.options.inputs.front()), folder, "", record))
    return ExitSomeFailed;
  record.TaskKind = TaskKindJoin;
  record.GroupId = -1;
  auto name = [&] {
    StoreText(record.OutputFileName, context.options.joinName);
    GenerateDefaultOutputFileName(&record);
  };
  name();
  const int32_t index =
      AddTakingFreeName([&] { return AddJoinTask(&record, members.c_str()); }, name);
  if (index < 0) {
    context.view.Error("vidora-cli: cannot join the files: " + EngineError());
    // A task made for the first members stays without an output: drop it.
    ClearTaskList();
    return ExitSomeFailed;
  }
  const std::string label = std::to_string(context.options.inputs.size()) + " files -> " +
                            ReadText(record.OutputFileName);
  std::vector<TPlannedTask> plan;
  PlanTask(context, plan, index, label, record);
  if (record.TrimEnabled != 1) plan.back().duration = total;
  return RunPlanned(context, plan, false);
}

int PrintInfo(const TCliContext& context) {
  TOwnedRecord record;
  if (!ProbeInput(context, context.options.infoFile, record.get())) return ExitSomeFailed;
  const size_t length = CoreGetInfoText(&record.get(), nullptr, 0);
  std::string text(length + 1, '\0');
  CoreGetInfoText(&record.get(), text.data(), text.size());
  text.resize(length);
  // The text names the file and carries its tags: shown, not obeyed.
  text = EscapeControls(text, true);
  std::fputs(text.c_str(), stdout);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
  return ExitAllFinished;
}

}  // namespace vidora::cli
