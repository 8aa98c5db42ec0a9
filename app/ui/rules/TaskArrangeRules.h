// The rules of the main window's commands that add and arrange tasks, without
// a toolkit (MainWindowTasks.cpp and MainWindowJoin.cpp apply them):
//   - which entries a folder scan takes, and the scan itself (flat, as the
//     command does, or recursive with protection against link loops);
//   - the subtitle lying beside an input, and which inputs are wrapped in a
//     frame-server script (RealMedia, MTS);
//   - which dropped or chosen paths are duplicates;
//   - which texts may become output names (rename, join);
//   - whether the selected tasks may be joined, and what joining writes into
//     the join task and its members;
//   - the text of the refused-files message.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TaskRecord.h"

namespace vidora {

// The folder scan's pattern list: an entry is taken when "*" + its
// upper-cased extension occurs anywhere in it (so an entry without extension,
// "*", is always taken; so is "x.T", a part of "*.TP").
inline constexpr std::string_view FolderScanPatterns =
    "*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;*.NSV;*.OGM;*.RM;"
    "*.RMVB;*.TP;*.TS;*.VOB;*.WMV;";

bool FolderScanTakes(std::string_view name);

// The entries of a folder the scan takes, as full paths sorted by name.
// Flat (recursive false): every entry but "." and "..", folders included.
// Recursive: subfolders are entered (each real folder once, so a link back
// to a folder above ends nothing but itself) and only files are matched.
// A folder that cannot be listed yields nothing; the scan never throws.
std::vector<std::string> ScanFolder(const std::string& folder, bool recursive);


// Splits the paths into those to add and the duplicates: a path equal (as
// text) to one of `known` (the tasks' OriginalSource and SourceFile), or to
// an earlier path of the same list.
struct TPathSplit {
  std::vector<std::string> Work;
  std::vector<std::string> Duplicates;
};
TPathSplit SplitDuplicates(std::span<const std::string> paths, std::span<const std::string> known);

// The refused-files message: the heading, then one line per path.
std::string RefusedFilesText(std::span<const std::string> paths);

// Rename: a non-empty text passing the valid-name rule (no \ / : * ? " < > |)
// that is not "." or ".." (it becomes a file name inside the output folder).
bool IsUsableRenameText(std::string_view text);
// The output name after a rename: the text plus the old name's extension.
std::string RenamedOutput(std::string_view oldName, std::string_view text);
// The old output name without its extension (the rename prompt's start).
std::string OutputBaseName(std::string_view name);

// Join.
enum class TJoinRefusal {
  None,
  TooFew,         // fewer than two rows selected
  AlreadyJoined,  // a selected task is not Plain
};
TJoinRefusal CheckJoinSelection(std::span<const TTaskRecord* const> selected);
// A script input among the selected tasks (OriginalSource not empty).
bool AnyScriptInput(std::span<const TTaskRecord* const> selected);
// The join's name is refused when it fails the valid-name rule or names an
// existing file.
bool IsAcceptedJoinName(std::string_view name, bool fileExists);
// Takes over the largest source frame rate, size, video bit rate and sample
// rate of the members, each into the source field and the output field.
void TakeLargestSourceValues(TTaskRecord& join, std::span<const TTaskRecord* const> members);
// Lists the members in the join (false when memory runs out) and marks each
// member: JoinInput, Finished, done display flags, GroupId = the join's id.
bool MarkJoinMembers(TTaskRecord& join, std::span<TTaskRecord* const> members);

}  // namespace vidora
