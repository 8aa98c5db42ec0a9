#include "SubtitleCharset.h"

#include <uchardet.h>

#include <fstream>
#include <memory>

namespace vidora {

namespace {

// Enough text for a confident guess; subtitle files are rarely larger.
constexpr size_t SampleBytes = 1 << 20;

struct TDetectorFree {
  void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};
using TDetectorPtr = std::unique_ptr<std::remove_pointer_t<uchardet_t>, TDetectorFree>;

bool StartsWith(std::string_view bytes, std::string_view mark) {
  return bytes.substr(0, mark.size()) == mark;
}

// Byte-order marks the library's text reader understands itself.
bool HasByteOrderMark(std::string_view bytes) {
  return StartsWith(bytes, "\xEF\xBB\xBF") || StartsWith(bytes, "\xFF\xFE") ||
         StartsWith(bytes, "\xFE\xFF");
}

bool IsUtf8Name(const std::string& name) {
  return name == "UTF-8" || name == "ASCII" || name == "US-ASCII";
}

}  // namespace

std::string DetectSubtitleCharset(std::string_view bytes) {
  if (bytes.empty() || HasByteOrderMark(bytes)) return "";
  TDetectorPtr detector(uchardet_new());
  if (!detector) return "";
  if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return "";
  uchardet_data_end(detector.get());
  const char* found = uchardet_get_charset(detector.get());
  std::string name = found ? found : "";
  // UTF-16 without a mark cannot be split into lines by the library's
  // reader: a guess would not help, so the text is left as it is.
  if (IsUtf8Name(name) || name.rfind("UTF-16", 0) == 0 || name.rfind("UTF-32", 0) == 0) return "";
  return name;
}

std::string SubtitleCharsetOfFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "";
  std::string bytes(SampleBytes, '\0');
  file.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(size_t(file.gcount()));
  return DetectSubtitleCharset(bytes);
}

}  // namespace vidora
