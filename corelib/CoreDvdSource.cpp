// CoreFormatDVDSource: the engine's DVD source string formatter for hosts.
//
// A pure function over DVDSource.h: it needs no session and touches no
// engine state, so it is safe on any thread.  The selection is checked with
// the parser's own rules first, so every string it hands out is one the
// engine and the plug-in read back.
#include <algorithm>
#include <cstring>
#include <string>

#include <vidora/Core.h>

#include "DVDSource.h"

namespace {

// snprintf's contract over an already formatted text.
size_t CopyOut(const std::string& text, char* buffer, size_t bufferSize) {
  if (buffer && bufferSize > 0) {
    const size_t copied = std::min(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return text.size();
}

}  // namespace

size_t CoreFormatDVDSource(const char* path, const TDVDTitleSelection* selection, char* buffer,
                           size_t bufferSize) {
  try {
    if (!path || !selection) return CopyOut("", buffer, bufferSize);
    const vidora::TDVDSource source{path, *selection};
    if (!vidora::DVDSourceValid(source)) return CopyOut("", buffer, bufferSize);
    return CopyOut(vidora::FormatDVDSource(source), buffer, bufferSize);
  } catch (...) {
    // Out of memory for the text: the failure value must do.
    if (buffer && bufferSize > 0) buffer[0] = '\0';
    return 0;
  }
}
