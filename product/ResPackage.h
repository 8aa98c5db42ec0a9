// The resource package "res.pkg": a small read-only file system holding the
// pictures the GUI shows (introduction picture, status and menu icons, the
// catalogue's class and format icons), addressed by paths such as
// "\列表和菜单项图标\等待转换.png".
//
// Layout.  The package is a sequence of 336-byte entry headers, each file
// header followed by the file's bytes (stored as they are, no compression).
// The entries of one folder form a chain through their Next positions; the
// top folder's chain starts at position 0.  Every chain ends with a closing
// entry whose Next is 0: it only ends the chain and is never matched.
//
// TCompressRes loads a whole package into memory and reads it with bounds
// checks everywhere: a damaged package (positions outside the file, chains
// that loop, names without terminator, sizes beyond the end) makes lookups
// fail or extraction report failure, never reads outside the loaded bytes.
// Plain C++ without Qt: the package tools use it too.  Not thread-safe for
// Open; lookups on an opened package may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vidora {

inline constexpr size_t ResEntryHeaderSize = 336;
inline constexpr int32_t ResFolderAttribute = 16;
inline constexpr int32_t ResFileAttribute = 32;
inline constexpr size_t ResNameSize = 260;

#pragma pack(push, 1)
// Bytes 0 to 317 have the layout of the Windows find-data record.
struct TResEntryHeader {
  int32_t Attributes;       // 16 folder, 32 file; other values are skipped
  uint8_t FileTimes[24];    // not used
  int32_t SizeHigh;         // not used
  int32_t Size;             // bytes of a file's data
  uint8_t Reserved36[8];
  char Name[ResNameSize];   // zero-terminated
  char ShortName[14];       // not used
  uint8_t Filler[2];
  int32_t Position;         // of this header; a file's data starts at Position + 336
  int32_t Next;             // next entry of the same folder; 0 ends the chain
  int32_t FirstChild;       // folders: first entry of the folder's own chain
  int32_t Parent;           // header of the containing folder (-1 for the top folder)
};
#pragma pack(pop)

static_assert(sizeof(TResEntryHeader) == ResEntryHeaderSize);
static_assert(std::is_trivially_copyable_v<TResEntryHeader>);
static_assert(offsetof(TResEntryHeader, Size) == 32);
static_assert(offsetof(TResEntryHeader, Name) == 44);
static_assert(offsetof(TResEntryHeader, ShortName) == 304);
static_assert(offsetof(TResEntryHeader, Position) == 320);
static_assert(offsetof(TResEntryHeader, Next) == 324);
static_assert(offsetof(TResEntryHeader, FirstChild) == 328);
static_assert(offsetof(TResEntryHeader, Parent) == 332);

// The entry name of a header (up to its terminator or the field's end).
std::string ResEntryName(const TResEntryHeader& header);

// One file of the package, for listings.
struct TResListing {
  std::string Path;         // "\folder\name.png"
  TResEntryHeader Header;
};

class TCompressRes {
 public:
  // Loads the whole file.  False, with the reason in `error` when given,
  // when the file cannot be read; the package is then empty.
  bool Open(const std::string& path, std::string* error = nullptr);
  // Uses bytes already in memory as the package.
  void OpenBytes(std::vector<uint8_t> bytes);
  bool IsOpen() const { return open_; }
  size_t ByteSize() const { return bytes_.size(); }

  // Looks a path up: components split at "\", empty ones skipped; "." goes
  // back to the start of the current folder's chain; ".." fails.  Names are
  // compared byte for byte (letter case counts).  A path whose last
  // component names a folder repeats that component inside the folder.
  // The file's header, or nothing (missing entry, damaged package).
  std::optional<TResEntryHeader> Find(std::string_view path) const;

  // The header's data: true when all Size bytes lie inside the package.
  // `out` receives the bytes that do (all of them on success).
  bool Extract(const TResEntryHeader& header, std::vector<uint8_t>& out) const;
  // The same into a read-write stream (an empty std::stringstream, say): the
  // data is written from position 0 and the stream rewound for reading.
  bool Extract(const TResEntryHeader& header, std::iostream& stream) const;

  // Every file reachable from the top folder, depth first in chain order.
  // Damaged chains end the walk of their folder.
  std::vector<TResListing> Files() const;

 private:
  // The header at a position; nothing when it does not lie in the package.
  std::optional<TResEntryHeader> HeaderAt(int64_t position) const;
  void ListFolder(int32_t first, const std::string& prefix, int depth,
                  std::vector<TResListing>& out, size_t& budget) const;

  std::vector<uint8_t> bytes_;
  bool open_ = false;
};

// ---------------------------------------------------------------------------
// Writing packages (build tools and tests).

// A file or folder to pack.
struct TResNode {
  std::string Name;                // at most 259 bytes
  bool Folder = false;
  std::vector<uint8_t> Data;       // files
  std::vector<TResNode> Children;  // folders, in chain order
};

// The package bytes of the top folder's nodes, in the layout above: each
// folder's entries in the given order, each chain closed by a closing entry
// (attributes 0, empty name).  File times stay zero so that equal input gives
// equal bytes.  Throws std::length_error for a name that does not fit or a
// package above 2 GiB.
std::vector<uint8_t> BuildResPackage(const std::vector<TResNode>& top);

}  // namespace vidora
