// Whole-file reads and writes for the program's data files (catalogue,
// profile).
//
// A data file is never written in place: the new content goes into a
// temporary file in the same folder (".<name>.XXXXXX"), which is flushed to
// the disk and then renamed over the old file.  A crash, a kill or a full disk
// at any point therefore leaves either the old file or the new one, never a
// mixture; a killed write may leave its temporary file behind, which nothing
// reads.
//
// Plain C++ (POSIX).  The functions keep no state; each file by one thread at
// a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vidora {

// The whole content of a file; nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

// The permission bits of an existing file, else `fallback`.
mode_t ExistingFileMode(const std::string& path, mode_t fallback = 0644);

// Writes bytes into a new temporary file ".<baseName>.XXXXXX" in the folder,
// with the given permission bits, flushed to the disk.  Its path, or nothing
// (and no file left behind) when any step fails; `error` then says why.
std::optional<std::string> WriteTemporaryFile(const std::string& folder, std::string_view baseName,
                                              std::span<const uint8_t> bytes, mode_t mode,
                                              std::string* error = nullptr);

// Renames the temporary file over `path` and flushes the folder entry.  On
// failure the temporary file is removed, `path` is left as it was and
// `error` says why.
bool ReplaceWithTemporary(const std::string& temporary, const std::string& path,
                          std::string* error = nullptr);

// Both steps: `path` gets the bytes or keeps its old content.  The folder
// must exist; a new file gets mode 0644, an existing one keeps its mode.
bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);

}  // namespace vidora
