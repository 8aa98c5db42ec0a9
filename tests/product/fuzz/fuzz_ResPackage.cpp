// Fuzz target: the resource package reader on any bytes.  Every lookup,
// listing and extraction must end and stay inside the bytes (the sanitizers
// judge); each listed file is looked up again by its path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ResPackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vidora::TCompressRes package;
  package.OpenBytes(std::vector<uint8_t>(data, data + size));
  std::vector<uint8_t> bytes;
  for (const vidora::TResListing& file : package.Files()) {
    package.Extract(file.Header, bytes);
    if (const auto header = package.Find(file.Path)) package.Extract(*header, bytes);
  }
  for (const char* path : {"\\列表和菜单项图标\\等待转换.png", "\\.\\a\\..\\b", "\\\\x\\\\y", "", "\\",
                           "a\\b\\c\\d\\e"}) {
    if (const auto header = package.Find(path)) package.Extract(*header, bytes);
  }
  return 0;
}
