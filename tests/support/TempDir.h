// A temporary folder for one test, removed with everything in it.
#pragma once

#include <string>
#include <vector>

namespace vidora::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path + "/" + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The names in `folder` that do not start with '.', sorted; empty when it
// cannot be read.
std::vector<std::string> FilesIn(const std::string& folder);
// Every name in `folder` but "." and "..", hidden ones too, sorted.
std::vector<std::string> AllFilesIn(const std::string& folder);

}  // namespace vidora::test
