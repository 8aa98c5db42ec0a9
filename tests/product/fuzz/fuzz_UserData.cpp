// Fuzz target: the user's profile file (unscrambled) read the way the
// profile reads it: the folder tree, the saved task list, then the settings
// (at the reader's position, or the file's last bytes when a part before
// them was refused).  Reading must end and stay inside the bytes without
// asking for more memory than they hold, and what was read must survive
// being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "ProfileFile.h"
#include "TaskListFile.h"

namespace {

using namespace vidora;

struct TRead {
  TFolderTree Tree;
  TStoredTaskList Tasks;
  TProfileSettings Settings{};
  bool TreeRead = false;
  bool TasksRead = false;
};

TRead ReadUserData(std::span<const uint8_t> content) {
  TRead read;
  std::vector<std::string> problems;
  std::string error;
  TByteReader in(content);
  read.TreeRead = ReadFolderTree(in, read.Tree, problems);
  read.TasksRead = read.TreeRead && ReadTaskList(in, read.Tasks, error);
  if (read.TasksRead && in.Remaining() >= ProfileSettingsSize) {
    in.Record(read.Settings);
  } else if (content.size() >= ProfileSettingsSize) {
    TByteReader tail(content.subspan(content.size() - ProfileSettingsSize));
    tail.Record(read.Settings);
  } else {
    read.Settings = DefaultProfileSettings("", "");
  }
  RepairProfileSettings(read.Settings, problems);
  return read;
}

std::vector<uint8_t> Written(const TRead& read) {
  TByteBuffer out;
  WriteFolderTree(read.Tree, out);
  WriteTaskList(read.Tasks, out);
  out.Record(read.Settings);
  return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TRead first = ReadUserData(std::span<const uint8_t>(data, size));
  const std::vector<uint8_t> written = Written(first);
  const TRead again = ReadUserData(written);
  // Written parts are always whole: the second reading takes every part and
  // gives the same bytes once more.
  if (!again.TreeRead || !again.TasksRead || again.Tree.Nodes.size() != first.Tree.Nodes.size() ||
      again.Tasks.Tasks.size() != first.Tasks.Tasks.size() || Written(again) != written)
    __builtin_trap();
  return 0;
}
