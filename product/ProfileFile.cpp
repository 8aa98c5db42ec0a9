/*
 * Builds, stores, reads back and repairs the profile's folder tree and settings block in the
 * layouts ProfileFile.h fixes. WriteFolderTree writes nodes in the order TreeOrder gives and
 * renumbers each parent to its written position. ReadFolderTree reads through a bounded
 * TByteReader and moves a node whose parent is not an earlier node to the top level.
 * RepairProfileSettings uses the values of DefaultProfileSettings for choices that are out of
 * range.
 */
#include "ProfileFile.h"

#include "CommonHelpers.h"

namespace vidora {
namespace {

// Smallest stored node: parent, image, data, length and a one-byte text.
constexpr size_t MinimumStoredNodeSize = 4 + 4 + FolderNodeDataSize + 4 + 1;

// The rows of the default tree: parent row, kind code, text, subfolder of
// the output folder (empty: the output folder itself; null: no folder).  A
// node's image index is its row number.
struct TDefaultNode {
  int32_t Parent;
  int32_t Kind;
  std::string_view Text;
  const char* Subfolder;
};
// Each row's parent must be an earlier row, because Add turns any other parent into -1.
constexpr TDefaultNode DefaultNodes[] = {
    {-1, 65536, "视频转换", ""},
    {0, 65537, "正在转换", "/converting/"},
    {0, 65535, "视频文件", "/converted/"},
    {2, 2, "高清电影", "/hd/"},
    {2, 3, "iPod视频", "/ipod/"},
    {2, 4, "iPhone视频", "/iphone/"},
    {2, 5, "手机视频", "/mobile/"},
    {2, 6, "AVI视频", "/avi/"},
    {2, 7, "其他视频", "/others/"},
    {0, 65546, "视频快照", "/snapshot/"},
    {-1, 65547, "官方网站", nullptr},
};

// The nodes in tree order: depth first, children in the order they were
// added.  Iterative, so that a deep chain of nodes read from a file cannot
// exhaust the stack.
std::vector<int32_t> TreeOrder(const TFolderTree& tree) {
  const size_t count = tree.Nodes.size();
  std::vector<std::vector<int32_t>> children(count + 1);  // last: the top level
  for (size_t i = 0; i < count; ++i) {
    const int32_t parent = tree.Nodes[i].Parent;
    // A parent that is negative or not earlier than the node counts as top level, the rule
    // WriteFolderTree also applies. So each node lands in exactly one list and no cycle can form.
    const bool valid = parent >= 0 && size_t(parent) < i;
    children[valid ? size_t(parent) : count].push_back(int32_t(i));
  }
  std::vector<int32_t> order;
  order.reserve(count);
  // Each entry is a node and the index of its next child. For nodes 0 (top), 1 (under 0), 2 (top)
  // and 3 (under 1), the order is 0, 1, 3, 2.
  std::vector<std::pair<size_t, size_t>> stack{{count, 0}};  // (node, next child)
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == children[node].size()) {
      stack.pop_back();
      continue;
    }
    // next is advanced before emplace_back, which can move the stack and leave the bound
    // references dangling.
    const int32_t child = children[node][next++];
    order.push_back(child);
    stack.emplace_back(size_t(child), 0);
  }
  return order;
}

// Rewrites a fixed field with the text read from it, which gives a field read from a file its
// terminator.
template <size_t N>
void Terminate(char (&field)[N]) {
  SetFieldText(field, FieldText(field));
}

}  // namespace

int32_t TFolderTree::Add(int32_t parent, int32_t image, int32_t kind, std::string_view text,
                         std::string_view folder) {
  TFolderNode node;
  // A parent that names no existing node, say 5 in a three-node tree, becomes -1.
  node.Parent = parent >= 0 && size_t(parent) < Nodes.size() ? parent : -1;
  node.ImageIndex = image;
  node.Data.Kind = kind;
  SetFieldText(node.Data.Name, text);
  SetFieldText(node.Data.Folder, folder);
  node.Text = std::string(text);
  Nodes.push_back(std::move(node));
  return int32_t(Nodes.size() - 1);
}

std::vector<int32_t> TFolderTree::Children(int32_t parent) const {
  std::vector<int32_t> children;
  for (size_t i = 0; i < Nodes.size(); ++i)
    if (Nodes[i].Parent == parent) children.push_back(int32_t(i));
  return children;
}

TFolderTree BuildDefaultFolderTree(std::string_view outputFolder) {
  TFolderTree tree;
  for (const TDefaultNode& row : DefaultNodes) {
    std::string folder;
    // A non-empty subfolder is joined to the output folder, an empty one means the output folder
    // itself, and a null one leaves the folder empty.
    if (row.Subfolder && *row.Subfolder) folder = JoinPath(outputFolder, row.Subfolder);
    else if (row.Subfolder) folder = std::string(outputFolder);
    tree.Add(row.Parent, int32_t(tree.Nodes.size()), row.Kind, row.Text, folder);
  }
  return tree;
}

void WriteFolderTree(const TFolderTree& tree, TByteBuffer& out) {
  const std::vector<int32_t> order = TreeOrder(tree);
  // Stored parents are positions in the written order.
  std::vector<int32_t> position(tree.Nodes.size(), -1);
  // With order 0, 1, 3, 2, node 3 gets slot 2 and node 2 gets slot 3, while node 1's slot stays 1.
  for (size_t i = 0; i < order.size(); ++i) position[size_t(order[i])] = int32_t(i);
  out.Int32(int32_t(order.size()));
  for (const int32_t index : order) {
    const TFolderNode& node = tree.Nodes[size_t(index)];
    const bool hasParent = node.Parent >= 0 && node.Parent < index;
    out.Int32(hasParent ? position[size_t(node.Parent)] : -1);
    out.Int32(node.ImageIndex);
    out.Record(node.Data);
    // The length counts the zero written after the text: "ab" is stored as 3, 'a', 'b', 0.
    out.Int32(int32_t(node.Text.size() + 1));
    out.Raw(node.Text.data(), node.Text.size());
    out.Raw("", 1);
  }
}

bool ReadFolderTree(TByteReader& in, TFolderTree& tree, std::vector<std::string>& problems) {
  tree.Nodes.clear();
  int32_t count = 0;
  // Each node needs at least 337 bytes, so the count is refused before reserve allocates anything.
  // With 1000 bytes left, at most 2 nodes are accepted.
  if (!in.Int32(count) || count < 0 || size_t(count) > in.Remaining() / MinimumStoredNodeSize)
    return false;
  tree.Nodes.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    TFolderNode node;
    int32_t length = 0;
    if (!in.Int32(node.Parent) || !in.Int32(node.ImageIndex) || !in.Record(node.Data) ||
        !in.Int32(length) || length < 1 || !in.Text(size_t(length), node.Text)) {
      tree.Nodes.clear();
      return false;
    }
    // The text ends at its zero; a text stored without one loses its last
    // byte, where the zero belongs.
    const size_t zero = node.Text.find('\0');
    // A stored "ab\0d" becomes "ab", and "abcd" becomes "abc".
    node.Text.resize(zero == std::string::npos ? node.Text.size() - 1 : zero);
    Terminate(node.Data.Name);
    Terminate(node.Data.Folder);
    // Stored parents are written positions, so they are checked against the read index i.
    if (node.Parent < -1 || node.Parent >= i) {
      problems.push_back("folder tree node " + std::to_string(i) + " names no earlier parent (" +
                         std::to_string(node.Parent) + "); it is kept at the top level");
      node.Parent = -1;
    }
    tree.Nodes.push_back(std::move(node));
  }
  return true;
}

TProfileSettings DefaultProfileSettings(std::string_view outputFolder,
                                        std::string_view snapshotFolder) {
  TProfileSettings settings{};
  SetFieldText(settings.OutputFolder, outputFolder);
  SetFieldText(settings.SnapshotFolder, snapshotFolder);
  settings.SnapshotKind = 1;
  settings.ThreadPriority = 3;
  settings.ThreadCountChoice = 1;
  SetFieldText(settings.DefaultFormat.FormatKey, "MP4");
  settings.DefaultFormat.Volume = -1;
  settings.DefaultFormat.VideoBitRate = -1;
  settings.DefaultFormat.AudioBitRate = -1.0f;
  settings.MinimizeToTray = 1;
  settings.PreviewOnConvert = 1;
  settings.AutoOptimize = 1;
  return settings;
}

void RepairProfileSettings(TProfileSettings& settings, std::vector<std::string>& problems) {
  Terminate(settings.LastFolder);
  Terminate(settings.OutputFolder);
  Terminate(settings.SnapshotFolder);
  const TProfileSettings defaults = DefaultProfileSettings("", "");
  // SnapshotKind is unsigned, so only the upper bound needs checking.
  if (settings.SnapshotKind >= SnapshotKindCount) {
    problems.push_back("snapshot kind " + std::to_string(settings.SnapshotKind) +
                       " is out of range; the default is used");
    settings.SnapshotKind = defaults.SnapshotKind;
  }
  const int32_t priority = settings.ThreadPriority;
  if (priority < 0 || priority >= ThreadPriorityCount) {
    problems.push_back("thread priority " + std::to_string(priority) +
                       " is out of range; the default is used");
    settings.ThreadPriority = defaults.ThreadPriority;
  }
  const int32_t threads = settings.ThreadCountChoice;
  if (threads < 0 || threads >= ThreadCountChoiceCount) {
    problems.push_back("thread count choice " + std::to_string(threads) +
                       " is out of range; the default is used");
    settings.ThreadCountChoice = defaults.ThreadCountChoice;
  }
}

}  // namespace vidora
