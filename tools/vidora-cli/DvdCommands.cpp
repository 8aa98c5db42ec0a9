// The DVD commands of vidora-cli: --dvd PATH --list and --dvd PATH --title N.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CliText.h"
#include "CommandSupport.h"
#include "Conversions.h"

namespace vidora::cli {
namespace {

// Keeps the plug-in quiet: its messages would break the progress lines.
constexpr const char* kPluginInitText = "LogLevel=0";

// Loads the plug-in and scans the DVD; the title count, or 0 after an error
// report.
int OpenDvd(const TCliContext& context) {
  const std::string& path = context.options.dvdPath;
  // A path that is not there is no "DVD without titles".
  struct stat info {};
  // stat fails for a path that is missing or cannot be reached, and errno's text then gives the
  // reason before any plug-in work is attempted.
  if (stat(path.c_str(), &info) != 0) {
    context.view.Error("vidora-cli: " + path + ": " + std::strerror(errno));
    return 0;
  }
  // The plug-in is looked for first in context.pluginFolder, with its logging turned down by
  // kPluginInitText; EngineError() supplies the engine's reason when loading fails.
  if (!CoreLoadDVDPlugin(context.pluginFolder.c_str(), kPluginInitText)) {
    context.view.Error("vidora-cli: cannot load the DVD plug-in: " + EngineError());
    return 0;
  }
  // Zero and negative counts are both treated as failure, so a disc that yields no titles is
  // reported with the engine's last error and the caller gets 0.
  const int count = CoreEnumDVDTitles(path.c_str());
  if (count <= 0) {
    context.view.Error("vidora-cli: " + EngineError());
    return 0;
  }
  return count;
}

// Counts of the title record, read by value (its fields are unaligned) and
// kept within the record's arrays.
int AudioCount(const TDVDTitleInfo& title) {
  // Clamped to 0..8, the bound every loop over title.Audio relies on: a negative count gives 0,
  // and 12 gives 8.
  const int32_t count = title.AudioCount;
  return std::clamp(count, 0, 8);
}
int SubtitleCount(const TDVDTitleInfo& title) {
  // Clamped to 0..32 in the same way, for the loops over title.Subtitles.
  const int32_t count = title.SubtitleCount;
  return std::clamp(count, 0, 32);
}
int ChapterCount(const TDVDTitleInfo& title) {
  // At least 1, so a title that reports 0 chapters still has the valid default range 1..1.
  const int32_t count = title.ChapterCount;
  return std::max(count, 1);
}

// Gives the id in hexadecimal in brackets, followed by the escaped description read as at most 64
// bytes; for example, id 128 with an empty description gives "[0x80]".
std::string StreamText(int id, const char* description) {
  char text[32];
  std::snprintf(text, sizeof text, "[0x%x]", unsigned(id));
  const std::string name = EscapeControls(ReadTextField(description, 64));
  return name.empty() ? std::string(text) : std::string(text) + " " + name;
}

void PrintTitle(int index, const TDVDTitleInfo& title) {
  const double length = title.Length;
  const int chapters = ChapterCount(title);
  std::printf("Title %d: %s (%.2f s), %d chapter%s\n", index + 1,
              FormatClock(int64_t(length * 1000)).c_str(), length, chapters,
              chapters == 1 ? "" : "s");
  for (int i = 0; i < AudioCount(title); ++i)
    std::printf("  audio     %s\n",
                StreamText(title.Audio[i].Id, title.Audio[i].Description).c_str());
  for (int i = 0; i < SubtitleCount(title); ++i) {
    const TDVDSubtitleStream& stream = title.Subtitles[i];
    std::printf("  subtitle  %s\n", StreamText(stream.Id, stream.Description).c_str());
  }
}

// A linear search of the clamped audio entries for the exact id given on the command line, used to
// refuse an --audio id that the title lacks.
bool HasAudio(const TDVDTitleInfo& title, int id) {
  for (int i = 0; i < AudioCount(title); ++i)
    if (title.Audio[i].Id == id) return true;
  return false;
}

// The same search over the clamped subtitle entries, used for --subtitle.
bool HasSubtitle(const TDVDTitleInfo& title, int id) {
  for (int i = 0; i < SubtitleCount(title); ++i)
    if (title.Subtitles[i].Id == id) return true;
  return false;
}

// The title's selection from the command line; false after an error report.
bool SelectTitle(const TCliContext& context, const TDVDTitleInfo& title,
                 TDVDTitleSelection& selection) {
  const TCliOptions& options = context.options;
  selection.Title = options.dvdTitle;
  // Without --chapters the whole title is taken, from chapter 1 to ChapterCount.
  selection.FromChapter = options.chapters ? options.chapters->from : 1;
  selection.ToChapter = options.chapters ? options.chapters->to : ChapterCount(title);
  // The upper end is checked against the title: --chapters 2-9 on a 6-chapter title is refused
  // with "title N has 6 chapters".
  if (selection.ToChapter > ChapterCount(title)) {
    context.view.Error("vidora-cli: title " + std::to_string(options.dvdTitle) + " has " +
                       std::to_string(ChapterCount(title)) + " chapters");
    return false;
  }
  // Without --audio, the first listed stream's id is used, or 0 when the title lists no audio.
  selection.AudioID = options.audioId ? *options.audioId
                                      : (AudioCount(title) > 0 ? int(title.Audio[0].Id) : 0);
  if (options.audioId && !HasAudio(title, *options.audioId)) {
    context.view.Error("vidora-cli: the title has no audio stream " +
                       StreamText(*options.audioId, ""));
    return false;
  }
  selection.SubtitleID = options.subtitleId ? *options.subtitleId : 0;
  if (options.subtitleId && !HasSubtitle(title, *options.subtitleId)) {
    context.view.Error("vidora-cli: the title has no subtitle stream " +
                       StreamText(*options.subtitleId, ""));
    return false;
  }
  selection.AudioChannels = 2;
  selection.Deinterlace = options.deinterlace ? -1 : 0;
  return true;
}

// "<disc name>_title<N>": the disc's folder or image name without extension.
std::string DvdOutputName(const std::string& path, int title) {
  // Trailing slashes are trimmed but a lone "/" is kept, so a folder path given with a final slash
  // is named like one given without it.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string name = BaseName(trimmed);
  // Only the last extension is dropped, and a leading dot is left in place: "disc.v2.iso" becomes
  // "disc.v2", and ".hidden" stays whole.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  // Falls back to "dvd" when nothing usable remains, such as the root path, which trimming leaves
  // as "/".
  if (name.empty() || name == "/") name = "dvd";
  return name + "_title" + std::to_string(title);
}

}  // namespace

// Titles the engine cannot read are skipped; the command fails only when none of the counted
// titles can be read.
int ListDvdTitles(const TCliContext& context) {
  const int count = OpenDvd(context);
  if (count <= 0) return ExitSomeFailed;
  int listed = 0;
  for (int index = 0; index < count; ++index) {
    TDVDTitleInfo title{};
    if (!CoreGetDVDTitle(index, &title)) continue;
    PrintTitle(index, title);
    ++listed;
  }
  // Flushed before any error is written, so the listing on stdout comes ahead of the message on
  // the error stream.
  std::fflush(stdout);
  if (listed == 0) {
    context.view.Error("vidora-cli: " + context.options.dvdPath + ": no title can be read");
    return ExitSomeFailed;
  }
  return ExitAllFinished;
}

// The interrupt handling covers the whole call, and the output folder is resolved before the
// plug-in is loaded, so a bad folder is reported without touching the disc.
int ConvertDvdTitle(const TCliContext& context) {
  TInterruptHandling interrupts(context.signals);
  std::string folder;
  if (!ResolveOutputFolder(context, folder)) return ExitSomeFailed;
  const int count = OpenDvd(context);
  if (count <= 0) return ExitSomeFailed;
  const int titleNumber = context.options.dvdTitle;
  TDVDTitleInfo title{};
  // titleNumber is one-based, so title 3 of a 5-title disc is fetched as index 2; a number above
  // the count is refused before the engine is asked.
  if (titleNumber > count || !CoreGetDVDTitle(titleNumber - 1, &title)) {
    context.view.Error("vidora-cli: " + context.options.dvdPath + " has no readable title " +
                       std::to_string(titleNumber) + " (titles: " + std::to_string(count) + ")");
    return ExitSomeFailed;
  }
  TDVDTitleSelection selection{};
  if (!SelectTitle(context, title, selection)) return ExitSomeFailed;
  // FormatDVDSource builds, from the disc path and the selection, the source string that
  // AddDVDRipperTask takes; an empty result means no source could be built.
  const std::string source = FormatDVDSource(context.options.dvdPath, selection);
  if (source.empty()) {
    context.view.Error("vidora-cli: no DVD source for title " + std::to_string(titleNumber) +
                       " of " + context.options.dvdPath);
    return ExitSomeFailed;
  }

  // The record gets a fixed source label and the DVD task kind before PrepareInput fills in the
  // rest, since there is no input file name to prepare from.
  TOwnedRecord owned;
  TTaskRecord& record = owned.get();
  StoreText(record.SourceFile, "[DVD源]");
  record.TaskKind = TaskKindDvd;
  // The whole title's length; a chapter range leaves the length to the engine.
  if (!context.options.chapters) record.Duration = int64_t(title.Length * 1000000.0);
  if (!PrepareInput(context, "", folder, "", record)) return ExitSomeFailed;
  // A lambda so that AddTakingFreeName can produce the name again; each time it resets
  // OutputFileName to the disc-based name before GenerateDefaultOutputFileName completes it.
  auto name = [&] {
    StoreText(record.OutputFileName, DvdOutputName(context.options.dvdPath, titleNumber));
    GenerateDefaultOutputFileName(&record);
  };
  name();
  const char* sources[] = {source.c_str()};
  const int32_t index =
      AddTakingFreeName([&] { return AddDVDRipperTask(&record, sources, 1); }, name);
  // A negative index means the engine refused the task.
  if (index < 0) {
    context.view.Error("vidora-cli: " + source + ": " + EngineError());
    return ExitSomeFailed;
  }
  // Read after the add, because the name AddTakingFreeName settled on may differ from the first
  // one produced.
  const std::string label = "title " + std::to_string(titleNumber) + " -> " +
                            ReadText(record.OutputFileName);
  std::vector<TPlannedTask> plan;
  // A single planned task; the status from RunPlanned becomes the command's exit status.
  PlanTask(context, plan, index, label, record);
  return RunPlanned(context, plan, false);
}

}  // namespace vidora::cli
