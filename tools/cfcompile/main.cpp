// vidora-cfcompile: compiles the catalogue's readable source into the
// scrambled catalogue file the program loads.
//
//   vidora-cfcompile SOURCE.txt OUTPUT.dat [--plain PLAIN.dat]
//
// --plain also writes the unscrambled content (the fuzz corpus uses it).
// Any error in the source fails the run and writes nothing.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "CatalogueText.h"
#include "FileScrambler.h"
#include "OutputFormatList.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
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
  if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--plain") == 0)) {
    std::fprintf(stderr, "usage: vidora-cfcompile SOURCE.txt OUTPUT.dat [--plain PLAIN.dat]\n");
    return 2;
  }
  try {
    vidora::TOutputFormatList catalogue;
    const vidora::TCatalogueTextResult result =
        vidora::CompileCatalogueText(ReadText(argv[1]), catalogue);
    for (const std::string& error : result.Errors)
      std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    if (!result.Ok) return 1;
    std::vector<uint8_t> content = catalogue.Content();
    if (argc == 5) WriteFile(argv[4], content);
    if (!vidora::ScrambleBytes(content)) throw std::runtime_error("cannot scramble the catalogue");
    WriteFile(argv[2], content);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vidora-cfcompile: %s\n", error.what());
    return 1;
  }
}
