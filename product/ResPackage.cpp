/*
 * Reads and writes the resource package, held wholly in memory. Each folder is a chain of headers
 * linked by Next and ended by a zeroed header, a file's data follows its header, and FirstChild
 * points at a folder's chain. The top chain starts at offset 0. Find and ListFolder walk these
 * chains under step budgets. TPackageWriter writes each header first and patches it once its
 * offsets are known.
 */
#include "ResPackage.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace vidora {
namespace {

constexpr std::string_view kSeparator = "\\";
// Folder nesting a listing follows; deeper chains are taken as damage.
constexpr int kMaxListingDepth = 64;

// Empty components are kept: "\a\b\" gives "", "a", "b", "", and an empty path gives one "".
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  while (true) {
    const size_t end = path.find(kSeparator, start);
    components.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return components;
}

// Hands out the path's components for a lookup: empty ones are skipped, and
// once the path is used up the last non-empty component is repeated (a path
// that ends in a folder goes on looking for that name inside it).
class TComponentSource {
 public:
  explicit TComponentSource(std::string_view path) : components_(SplitPath(path)) {
    for (std::string_view component : components_)
      if (!component.empty()) last_ = component;
  }
  std::optional<std::string_view> Next() {
    while (index_ < components_.size()) {
      const std::string_view component = components_[index_++];
      if (!component.empty()) return component;
    }
    // Once the components are used up, every call returns last_, so a path with no named component
    // yields nothing.
    return last_;
  }
  size_t Count() const { return components_.size(); }

 private:
  std::vector<std::string_view> components_;
  size_t index_ = 0;
  std::optional<std::string_view> last_;
};

bool IsKnownKind(int32_t attributes) {
  return attributes == ResFolderAttribute || attributes == ResFileAttribute;
}

}  // namespace

std::string ResEntryName(const TResEntryHeader& header) {
  return std::string(header.Name, strnlen(header.Name, sizeof header.Name));
}

bool TCompressRes::Open(const std::string& path, std::string* error) {
  bytes_.clear();
  open_ = false;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  if (file.bad()) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  OpenBytes(std::move(bytes));
  return true;
}

void TCompressRes::OpenBytes(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  open_ = true;
}

std::optional<TResEntryHeader> TCompressRes::HeaderAt(int64_t position) const {
  // Rejects any header not wholly inside the bytes, including one at an offset taken from a
  // damaged header.
  if (position < 0 || uint64_t(position) + ResEntryHeaderSize > bytes_.size()) return std::nullopt;
  TResEntryHeader header;
  std::memcpy(&header, bytes_.data() + position, sizeof header);
  return header;
}

std::optional<TResEntryHeader> TCompressRes::Find(std::string_view path) const {
  TComponentSource source(path);
  std::optional<std::string_view> component = source.Next();
  int64_t folderStart = 0;  // first entry of the current folder's chain
  int64_t reading = 0;      // header read next
  // Every step reads one header or takes one component; a damaged package
  // (a chain that loops, a folder that contains itself) runs out of steps.
  const size_t headers = bytes_.size() / ResEntryHeaderSize;
  // With 10 headers' worth of bytes and path "a\b", the walk has 11 × 4 = 44 steps.
  size_t steps = (headers + 1) * (source.Count() + 2);
  while (component) {
    if (steps-- == 0) return std::nullopt;
    // "." restarts the current chain: "a\.\b" finds b inside a.
    if (*component == ".") {
      reading = folderStart;
      component = source.Next();
      continue;
    }
    if (*component == "..") return std::nullopt;
    const std::optional<TResEntryHeader> header = HeaderAt(reading);
    // Next is zero only in a chain's closing header, so the name is not in this folder.
    if (!header || header->Next == 0) return std::nullopt;
    if (!IsKnownKind(header->Attributes) || ResEntryName(*header) != *component) {
      reading = header->Next;
      continue;
    }
    if (header->Attributes == ResFileAttribute) return header;
    // If the path has ended, the repeated last component is sought inside the folder, so "d" finds
    // a file d within folder d.
    folderStart = header->FirstChild;
    reading = folderStart;
    component = source.Next();
  }
  return std::nullopt;
}

bool TCompressRes::Extract(const TResEntryHeader& header, std::vector<uint8_t>& out) const {
  out.clear();
  const int64_t start = int64_t(header.Position) + int64_t(ResEntryHeaderSize);
  if (header.Size < 0 || header.Position < 0 || uint64_t(start) > bytes_.size()) return false;
  // A cut-short package gives what remains: a Size of 100 with 40 bytes left yields 40 bytes and
  // false.
  const uint64_t available = std::min<uint64_t>(uint64_t(header.Size), bytes_.size() - start);
  out.assign(bytes_.begin() + start, bytes_.begin() + start + int64_t(available));
  return available == uint64_t(header.Size);
}

bool TCompressRes::Extract(const TResEntryHeader& header, std::iostream& stream) const {
  std::vector<uint8_t> data;
  const bool complete = Extract(header, data);
  // Flags are cleared so a stream failed by earlier use can still be written. Writing starts at 0,
  // and reading is rewound for the caller.
  stream.clear();
  stream.seekp(0);
  stream.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  stream.flush();
  stream.seekg(0);
  return complete && bool(stream);
}

void TCompressRes::ListFolder(int32_t first, const std::string& prefix, int depth,
                              std::vector<TResListing>& out, size_t& budget) const {
  if (depth > kMaxListingDepth) return;
  int64_t position = first;
  // The budget is shared by all recursive calls, which bounds the whole listing.
  while (budget > 0) {
    --budget;
    const std::optional<TResEntryHeader> header = HeaderAt(position);
    if (!header || header->Next == 0) return;
    // Paths start with the separator: file "a" in folder "f" is listed as "\f\a".
    const std::string path = prefix + std::string(kSeparator) + ResEntryName(*header);
    if (header->Attributes == ResFileAttribute) out.push_back({path, *header});
    if (header->Attributes == ResFolderAttribute)
      ListFolder(header->FirstChild, path, depth + 1, out, budget);
    position = header->Next;
  }
}

std::vector<TResListing> TCompressRes::Files() const {
  std::vector<TResListing> files;
  // Each header is visited once in an intact package; the budget ends loops.
  size_t budget = bytes_.size() / ResEntryHeaderSize + 1;
  ListFolder(0, "", 0, files, budget);
  return files;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

class TPackageWriter {
 public:
  // Since bytes_ starts empty, the top chain begins at 0, where Find and Files start.
  std::vector<uint8_t> Finish(const std::vector<TResNode>& top) {
    WriteChain(top, -1);
    return std::move(bytes_);
  }

 private:
  // Offsets are stored as int32, so a larger package throws rather than wrap.
  int32_t Here() const {
    if (bytes_.size() > size_t(std::numeric_limits<int32_t>::max()))
      throw std::length_error("resource package above 2 GiB");
    return int32_t(bytes_.size());
  }

  int32_t AppendHeader(const TResEntryHeader& header) {
    const int32_t position = Here();
    const auto* raw = reinterpret_cast<const uint8_t*>(&header);
    bytes_.insert(bytes_.end(), raw, raw + sizeof header);
    return position;
  }

  void Patch(int32_t position, const TResEntryHeader& header) {
    std::memcpy(bytes_.data() + position, &header, sizeof header);
  }

  // Writes a folder's chain and returns the position of its first entry.
  int32_t WriteChain(const std::vector<TResNode>& nodes, int32_t parent) {
    const int32_t first = Here();
    int32_t previous = -1;
    TResEntryHeader previousHeader{};
    for (const TResNode& node : nodes) {
      TResEntryHeader header{};
      // The header is zeroed and the name copied without its zero, so the name must be shorter
      // than ResNameSize to stay terminated.
      if (node.Name.size() >= ResNameSize || node.Name.empty())
        throw std::length_error("resource entry name empty or too long: " + node.Name);
      std::memcpy(header.Name, node.Name.data(), node.Name.size());
      header.Attributes = node.Folder ? ResFolderAttribute : ResFileAttribute;
      header.Parent = parent;
      // Appended before its contents, then patched once Position and FirstChild or Size are known.
      const int32_t position = AppendHeader(header);
      header.Position = position;
      if (node.Folder) {
        header.FirstChild = WriteChain(node.Children, position);
      } else {
        if (node.Data.size() > size_t(std::numeric_limits<int32_t>::max()))
          throw std::length_error("resource entry above 2 GiB: " + node.Name);
        header.Size = int32_t(node.Data.size());
        bytes_.insert(bytes_.end(), node.Data.begin(), node.Data.end());
      }
      Patch(position, header);
      LinkPrevious(previous, previousHeader, position);
      previous = position;
      previousHeader = header;
    }
    // Every chain ends in this header with Next zero, the end mark readers stop at. An empty
    // folder's FirstChild points straight at it.
    TResEntryHeader closing{};
    closing.Parent = parent;
    const int32_t position = AppendHeader(closing);
    closing.Position = position;
    Patch(position, closing);
    LinkPrevious(previous, previousHeader, position);
    return first;
  }

  void LinkPrevious(int32_t previous, TResEntryHeader& previousHeader, int32_t next) {
    if (previous < 0) return;
    previousHeader.Next = next;
    Patch(previous, previousHeader);
  }

  std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<uint8_t> BuildResPackage(const std::vector<TResNode>& top) {
  return TPackageWriter().Finish(top);
}

}  // namespace vidora
