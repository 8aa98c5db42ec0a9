/*
 * Implements the task-arranging rules: folder scanning with std::filesystem, splitting out
 * duplicates, rename and join checks, and the field updates that joining performs. ScanFolder
 * lists one folder through ListFolder, which swallows errors and sorts by path. The recursive form
 * goes through ScanRecursive, which records each canonical folder in a set before descending.
 * Extension matching runs through FolderScanTakes against FolderScanPatterns, and the join helpers
 * change the join task and its members in place through spans of pointers.
 */
#include "TaskArrangeRules.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "CommonHelpers.h"

namespace vidora {
namespace fs = std::filesystem;

namespace {

std::string UpperAscii(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Lists one folder: its entries sorted by name; nothing when it cannot be
// read (no permission, gone, not a folder).
std::vector<fs::directory_entry> ListFolder(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  // The error-code overloads keep a missing or unreadable folder from throwing; on error the loop
  // never starts and an empty list is returned.
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  // An error while stepping ends the listing but keeps the entries already read.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
  // Every entry shares the same parent, so sorting by whole path gives name order.
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  return entries;
}

bool IsFolder(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_directory(error);
}

// Recursive scan; `visited` holds the real paths of the folders entered.
void ScanRecursive(const fs::path& folder, std::set<fs::path>& visited, std::vector<std::string>& found) {
  std::error_code error;
  // canonical resolves links, so two routes to the same folder give one key; a folder that cannot
  // be resolved is skipped.
  const fs::path real = fs::canonical(folder, error);
  // insert fails for a folder already entered, which ends a link loop at its second visit.
  if (error || !visited.insert(real).second) return;
  for (const fs::directory_entry& entry : ListFolder(folder)) {
    // is_directory follows links, so a link to a folder is entered (once, by its canonical path),
    // and an error counts as not a folder.
    if (IsFolder(entry))
      ScanRecursive(entry.path(), visited, found);
    else if (FolderScanTakes(entry.path().filename().string()))
      found.push_back(entry.path().string());
  }
}

}  // namespace

bool FolderScanTakes(std::string_view name) {
  // Example from the pattern list: "clip.mkv" becomes "*.MKV", which occurs in it, so the entry is
  // taken.
  const std::string key = "*" + UpperAscii(FileExtension(name));
  return FolderScanPatterns.find(key) != std::string_view::npos;
}

std::vector<std::string> ScanFolder(const std::string& folder, bool recursive) {
  std::vector<std::string> found;
  // An empty path returns at once without listing anything.
  if (folder.empty()) return found;
  if (recursive) {
    std::set<fs::path> visited;
    ScanRecursive(fs::path(folder), visited, found);
    return found;
  }
  // The flat scan tests every entry's name, folders included, and never descends.
  for (const fs::directory_entry& entry : ListFolder(fs::path(folder)))
    if (FolderScanTakes(entry.path().filename().string())) found.push_back(entry.path().string());
  return found;
}

TPathSplit SplitDuplicates(std::span<const std::string> paths, std::span<const std::string> known) {
  TPathSplit split;
  // Example: paths {a, b, a} with known {b} give Work {a} and Duplicates {b, a}.
  std::set<std::string> seen(known.begin(), known.end());
  for (const std::string& path : paths) {
    if (seen.insert(path).second)
      split.Work.push_back(path);
    else
      split.Duplicates.push_back(path);
  }
  return split;
}

std::string RefusedFilesText(std::span<const std::string> paths) {
  // Lines end with "\n" here where the message of the first build used CR.
  std::string text = "以下文件无法被接受进行转换...\n";
  // Each path is preceded by a newline, so a blank line separates the heading from the first path.
  for (const std::string& path : paths) text += "\n" + path;
  return text;
}

bool IsUsableRenameText(std::string_view text) {
  // "." and ".." are rejected separately from IsValidFileName's character rule.
  return !text.empty() && text != "." && text != ".." && IsValidFileName(text);
}

std::string RenamedOutput(std::string_view oldName, std::string_view text) {
  // Example: old name "movie.mp4" with text "clip" gives "clip.mp4"; the text "clip.avi" gives
  // "clip.avi.mp4".
  return std::string(text) + FileExtension(oldName);
}

std::string OutputBaseName(std::string_view name) {
  // Cuts the extension's length off the end, so "movie.mp4" gives "movie".
  return std::string(name.substr(0, name.size() - FileExtension(name).size()));
}

TJoinRefusal CheckJoinSelection(std::span<const TTaskRecord* const> selected) {
  // The count is checked before the kinds, so a single non-Plain selection reports TooFew.
  if (selected.size() < 2) return TJoinRefusal::TooFew;
  for (const TTaskRecord* task : selected)
    if (!task || task->TaskKind != TaskKind::Plain) return TJoinRefusal::AlreadyJoined;
  return TJoinRefusal::None;
}

bool AnyScriptInput(std::span<const TTaskRecord* const> selected) {
  // Null entries are skipped rather than counted as script inputs.
  return std::any_of(selected.begin(), selected.end(),
                     [](const TTaskRecord* task) { return task && !GetText(task->OriginalSource).empty(); });
}

// An existing file refuses the name whatever its characters are.
bool IsAcceptedJoinName(std::string_view name, bool fileExists) { return !fileExists && IsValidFileName(name); }

void TakeLargestSourceValues(TTaskRecord& join, std::span<const TTaskRecord* const> members) {
  // Packed fields: read and write them by value.
  double frameRate = join.SourceFrameRate;
  // The join's own values are the starting point, so each result is at least what the join already
  // had.
  int32_t width = join.SourceWidth, height = join.SourceHeight;
  int32_t videoBitRate = join.SourceVideoBitRate, sampleRate = join.SourceSampleRate;
  for (const TTaskRecord* member : members) {
    const double memberFrameRate = member->SourceFrameRate;
    const int32_t memberWidth = member->SourceWidth, memberHeight = member->SourceHeight;
    const int32_t memberVideoBitRate = member->SourceVideoBitRate, memberSampleRate = member->SourceSampleRate;
    // Each field is maximised on its own, so the width and the height may come from different
    // members.
    frameRate = std::max(frameRate, memberFrameRate);
    width = std::max(width, memberWidth);
    height = std::max(height, memberHeight);
    videoBitRate = std::max(videoBitRate, memberVideoBitRate);
    sampleRate = std::max(sampleRate, memberSampleRate);
  }
  // Written into both the source and the output field, so the join's output settings start from
  // these maxima.
  join.SourceFrameRate = join.FrameRate = frameRate;
  join.SourceWidth = join.Width = width;
  join.SourceHeight = join.Height = height;
  join.SourceVideoBitRate = join.VideoBitRate = videoBitRate;
  join.SourceSampleRate = join.SampleRate = sampleRate;
}

bool MarkJoinMembers(TTaskRecord& join, std::span<TTaskRecord* const> members) {
  // The ids are collected in member order, which is the order SetMembers receives.
  std::vector<int32_t> ids;
  for (const TTaskRecord* member : members) ids.push_back(member->TaskId);
  // A failed SetMembers returns before any member is marked, so the members stay untouched.
  if (!SetMembers(join, ids)) return false;
  const int32_t joinId = join.TaskId;
  for (TTaskRecord* member : members) {
    // Members become Finished JoinInput tasks grouped under the join's id, which
    // CheckJoinSelection then refuses as AlreadyJoined.
    member->TaskKind = TaskKind::JoinInput;
    member->Status = TaskStatus::Finished;
    member->DisplayFlags = DisplayFlagsDone;
    member->GroupId = joinId;
  }
  return true;
}

}  // namespace vidora
