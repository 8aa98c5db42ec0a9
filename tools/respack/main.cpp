// vidora-respack: packs a folder of assets into a resource package.
//
//   vidora-respack FOLDER OUTPUT.pkg
//
// Every file and folder below FOLDER becomes an entry of the same name
// (names are UTF-8 bytes, compared by the reader byte for byte); entries of a
// folder are packed in byte order of their names, so equal input gives equal
// output.  The package is written next to OUTPUT and renamed over it.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ResPackage.h"

namespace {

namespace fs = std::filesystem;
using vidora::TResNode;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path.string());
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
}

std::vector<TResNode> ReadFolder(const fs::path& folder) {
  std::vector<TResNode> nodes;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    TResNode node;
    node.Name = entry.path().filename().string();
    node.Folder = entry.is_directory();
    if (node.Folder)
      node.Children = ReadFolder(entry.path());
    else
      node.Data = ReadFile(entry.path());
    nodes.push_back(std::move(node));
  }
  std::sort(nodes.begin(), nodes.end(),
            [](const TResNode& a, const TResNode& b) { return a.Name < b.Name; });
  return nodes;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vidora-respack FOLDER OUTPUT.pkg\n");
    return 2;
  }
  try {
    const std::vector<uint8_t> package = vidora::BuildResPackage(ReadFolder(argv[1]));
    WriteFile(argv[2], package);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vidora-respack: %s\n", error.what());
    return 1;
  }
}
