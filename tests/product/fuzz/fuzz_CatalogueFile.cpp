// Fuzz target: the catalogue reader on any (unscrambled) content.  Reading
// must end and stay inside the bytes, and what it read must survive being
// written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "CatalogueFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vidora::TCatalogueData read;
  vidora::ReadCatalogue(std::span<const uint8_t>(data, size), read);
  const std::vector<uint8_t> written = vidora::WriteCatalogue(read);
  vidora::TCatalogueData again;
  const vidora::TCatalogueReadReport report = vidora::ReadCatalogue(written, again);
  // Header texts and list lengths are written within their limits, so the
  // second reading is complete and finds every row and pair again.
  if (!report.Complete || again.Rows.size() != read.Rows.size() ||
      again.CodecPairs.size() != read.CodecPairs.size() || vidora::WriteCatalogue(again) != written)
    __builtin_trap();
  return 0;
}
