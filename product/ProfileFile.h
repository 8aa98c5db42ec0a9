// The stored layouts of the user profile (Profiles/default.dat and the user
// data file Profiles/<user>.dat), as they are once unscrambled.
//
// default.dat: the user record (two 20-byte texts).
//
// The user data file, in this order:
//   1. Folder tree: int32 node count; per node in tree order (parents before
//      children): int32 parent (absolute index of an earlier node, -1 at the
//      top level), int32 image index, the 324-byte node data, int32 n = text
//      length + 1, n bytes of text ending in a zero.
//   2. The task list (the task manager's own layout, TaskListFile.h).
//   3. The 1848-byte settings block, the last bytes of the file.
// Integers are 32-bit little-endian; texts are UTF-8, zero-terminated in
// fixed fields.
//
// The records are storage formats: packed, the same bytes in memory and in
// the file, so their layouts never change.  Plain C++ without Qt (the fuzz
// target reads the tree directly).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "FormatRecord.h"
#include "ProfileBytes.h"

namespace vidora {

inline constexpr const char* UserFileName = "default.dat";
inline constexpr std::string_view GuestUserName = "guest";
inline constexpr size_t UserTextSize = 20;

// Snapshot picture kinds, in the order of the settings field.
inline constexpr std::string_view SnapshotExtensions[] = {"bmp", "jpg", "gif", "tif", "png"};
inline constexpr uint8_t SnapshotKindCount = 5;
inline constexpr int32_t ThreadPriorityCount = 7;     // idle ... time-critical
inline constexpr int32_t ThreadCountChoiceCount = 16;  // 1 ... 16 threads

#pragma pack(push, 1)

// default.dat.
struct TUserRecord {
  char UserName[UserTextSize];
  char SecondText[UserTextSize];  // stored and read, used nowhere else
};

// The settings block.
struct TProfileSettings {
  char LastFolder[256];      // last folder of the add-files and add-folder dialogs
  char OutputFolder[256];    // "音视频文件存储路径"
  char SnapshotFolder[256];  // "截图存储路径"
  uint8_t SnapshotKind;      // index into SnapshotExtensions
  int32_t ThreadPriority;    // 0 idle ... 3 normal ... 6 time-critical
  int32_t ThreadCountChoice; // threads = choice + 1
  TFormatParameters DefaultFormat;  // stored and restored, read by nobody
  uint8_t MinimizeToTray;    // "最小化到系统托盘"
  uint8_t PreviewOnConvert;  // "转换过程中实时预览"
  uint8_t AutoOptimize;      // "当输出设置高于原始视频参数时，程序自动优化"
};

// The data of one folder-tree node.
struct TFolderNodeData {
  int32_t Kind;        // kind code (65536 the root, 2 "高清电影", ...)
  char Name[64];
  char Folder[256];
};

#pragma pack(pop)

inline constexpr size_t UserRecordSize = 40;
inline constexpr size_t ProfileSettingsSize = 1848;
inline constexpr size_t FolderNodeDataSize = 324;

static_assert(std::endian::native == std::endian::little,
              "the profile is stored in the machine's byte order");
static_assert(sizeof(TUserRecord) == UserRecordSize);
static_assert(sizeof(TProfileSettings) == ProfileSettingsSize);
static_assert(sizeof(TFolderNodeData) == FolderNodeDataSize);
static_assert(std::is_trivially_copyable_v<TProfileSettings>);
static_assert(offsetof(TProfileSettings, OutputFolder) == 256);
static_assert(offsetof(TProfileSettings, SnapshotFolder) == 512);
static_assert(offsetof(TProfileSettings, SnapshotKind) == 768);
static_assert(offsetof(TProfileSettings, ThreadPriority) == 769);
static_assert(offsetof(TProfileSettings, ThreadCountChoice) == 773);
static_assert(offsetof(TProfileSettings, DefaultFormat) == 777);
static_assert(offsetof(TProfileSettings, MinimizeToTray) == 1845);
static_assert(offsetof(TProfileSettings, PreviewOnConvert) == 1846);
static_assert(offsetof(TProfileSettings, AutoOptimize) == 1847);
static_assert(offsetof(TFolderNodeData, Name) == 4);
static_assert(offsetof(TFolderNodeData, Folder) == 68);

// One node of the folder tree.
struct TFolderNode {
  int32_t Parent = -1;  // index of an earlier node; -1 at the top level
  int32_t ImageIndex = 0;  // also the selected image
  TFolderNodeData Data{};
  std::string Text;
};

// The folder tree: nodes in the order they were added or read, each parent
// before its children.  It is data only: the program never shows it, it is
// kept so that the file keeps its layout.  Writing stores the nodes in tree
// order (depth first, children in the order they were added).
struct TFolderTree {
  std::vector<TFolderNode> Nodes;

  // Appends a node under `parent` (an existing node, or -1 at the top level)
  // and returns its index.
  int32_t Add(int32_t parent, int32_t image, int32_t kind, std::string_view text,
              std::string_view folder);
  // The children of a node, in order (-1: the top-level nodes).
  std::vector<int32_t> Children(int32_t parent) const;
};

// The default tree: "视频转换" with "正在转换", "视频文件" (and its six
// kinds) and "视频快照", then "官方网站"; every folder is the output folder
// joined with the node's subfolder ("/converting/", "/hd/", ...), the root's
// is the output folder itself and the web site's is empty.
TFolderTree BuildDefaultFolderTree(std::string_view outputFolder);

void WriteFolderTree(const TFolderTree& tree, TByteBuffer& out);
// Reads a tree, replacing `tree`.  False when the stored counts or lengths
// do not fit in what remains (the reader's position is then unknown and the
// tree empty); a node whose parent is not an earlier node becomes a top-level
// node and adds a line to `problems`.
bool ReadFolderTree(TByteReader& in, TFolderTree& tree, std::vector<std::string>& problems);

// The settings with the defaults: everything zero except the two folders
// (given), snapshot kind 1 ("jpg"), thread priority 3, thread count choice 1,
// the default format (key "MP4", volume -1, bit rates -1) and the three
// switches on.
TProfileSettings DefaultProfileSettings(std::string_view outputFolder,
                                        std::string_view snapshotFolder);
// Puts fields read from a file back into their ranges: a choice outside its
// range takes its default, each text gets its terminator.  One line per
// change goes to `problems`.
void RepairProfileSettings(TProfileSettings& settings, std::vector<std::string>& problems);

}  // namespace vidora
