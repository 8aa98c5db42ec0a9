// The names an output file goes by before its conversion is complete.
//
// An output never carries its final name before it is complete.  The
// transcoder writes a local output file under a hidden temporary name, its
// part, in the output folder itself (so that renaming it is atomic):
//
//   <folder>/.<stem>.vidora-<pid>.part<ext>
//
// where <stem><ext> is the final file name (<ext> its extension from the last
// ".", with the dot, possibly empty) and <pid> the writing process's id in
// decimal.  The final extension stays last, so the muxer and any other tool
// take the part for a file of its format.  When the part's name would be
// longer than a file name may be (255 bytes), <stem> is cut at a UTF-8
// character boundary.  Example: "movie.mp4" written by process 4242 is
// ".movie.vidora-4242.part.mp4" until it is complete.
//
// When its task ends, the part becomes:
//  - finished: the final name, by a rename that never replaces a file
//    (renameat2 RENAME_NOREPLACE, or link and unlink); when a file took the
//    final name meanwhile, the first free numbered name (CommitPart);
//  - stopped by the user (its trailer written, so it plays): the unfinished
//    name <folder>/<stem>.unfinished<ext>, or the first of
//    <stem>.unfinished_2<ext>, <stem>.unfinished_3<ext>, ... that is free,
//    never replacing a file;
//  - failed: nothing, the part is removed.
// A part whose process no longer runs (it was killed: kill(pid, 0) fails
// with ESRCH) is stale: RemoveStaleParts deletes such parts.  Its writer
// keeps the part locked (flock, OutputFile.h) while it writes, so a part that
// a process on another machine sharing the folder writes -- its id means
// nothing here -- is never taken for a stale one.  While a running or
// locking process (this one included) has a part of a final name, that name
// counts as taken.
//
// Plain POSIX file functions, any thread.  Paths are UTF-8 bytes.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vidora {

// The fixed marker between the stem and the process id.
inline constexpr std::string_view PartMarker = ".vidora-";
// What follows the process id, before the final extension.
inline constexpr std::string_view PartSuffix = ".part";
// What the unfinished name puts between the stem and the extension.
inline constexpr std::string_view UnfinishedSuffix = ".unfinished";

// The part of the output `finalPath` written by process `pid`, in the same
// folder.
std::string PartPath(const std::string& finalPath, pid_t pid);
// The part written by this process.
std::string PartPath(const std::string& finalPath);

// True when `fileName` (a name without folder) has the form of a part; its
// process id goes to `pid`.
bool IsPartName(std::string_view fileName, pid_t& pid);

// True when the process runs (kill(pid, 0) does not fail with ESRCH).
bool ProcessRuns(pid_t pid);

// True when a process that runs (this one included), or one that holds its
// part locked, has a part of `finalPath` in its folder.
bool RunningPartExists(const std::string& finalPath);

// The unfinished name of `finalPath` with number `number`: 1 gives
// <stem>.unfinished<ext>, N above 1 <stem>.unfinished_N<ext>.
std::string UnfinishedPath(const std::string& finalPath, int number);

// Renames `from` to `to` unless something is at `to`: 0, -EEXIST when the
// name is taken, or another negative errno.  Atomic where the file system
// allows it (renameat2 RENAME_NOREPLACE, else link and unlink); on a file
// system without either, `to` is created exclusively first and replaced.
int RenameNoReplace(const std::string& from, const std::string& to);

// Gives a finished part its final name (RenameNoReplace).  When a file took
// that name during the conversion (another program writing into the same
// folder chose it too), the result is not lost: it takes the first free
// <stem>_2<ext>, <stem>_3<ext>, ... instead (a stem numbered already, such
// as "clip_1", goes on from its number: "clip_2", not "clip_1_2").  0 with the name given in
// `committed`, or a negative errno (the part stays).
int CommitPart(const std::string& part, const std::string& finalPath, std::string& committed);

// Keeps a stopped part under the first free unfinished name of `finalPath`;
// 0 with the name in `kept`, or a negative errno (the part stays).
int KeepUnfinishedPart(const std::string& part, const std::string& finalPath, std::string& kept);

// Removes the parts in `folder` whose process no longer runs and that no
// process holds locked.  The number removed, or a negative errno when the
// folder cannot be read.
int RemoveStaleParts(const std::string& folder);

}  // namespace vidora
