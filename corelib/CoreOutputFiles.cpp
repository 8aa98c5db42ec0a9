// The output-file exports of libCore.so that need no session: the removal of
// stale parts and the name of this process's part of an output.  Both work
// on names and folders only, so they are safe on any thread; they leave the
// call code alone.
#include <algorithm>
#include <cstring>
#include <string>

#include <vidora/Core.h>

#include "CoreSession.h"

int32_t CoreRemoveStaleOutputParts(const char* folder) {
  return vidora::core::Guarded("CoreRemoveStaleOutputParts", int32_t{-1}, [&] {
    return folder ? vidora::RemoveStaleOutputParts(folder) : int32_t{-1};
  });
}

size_t CoreGetOutputPartName(const char* outputPath, char* buffer, size_t bufferSize) {
  const size_t length = vidora::core::Guarded("CoreGetOutputPartName", size_t{0}, [&] {
    const std::string part =
        outputPath && *outputPath ? vidora::OutputPartPath(outputPath) : std::string();
    if (buffer && bufferSize > 0) {
      const size_t copied = std::min(part.size(), bufferSize - 1);
      std::memcpy(buffer, part.data(), copied);
      buffer[copied] = '\0';
    }
    return part.size();
  });
  // A failure (out of memory) leaves an empty text behind.
  if (length == 0 && buffer && bufferSize > 0) buffer[0] = '\0';
  return length;
}
