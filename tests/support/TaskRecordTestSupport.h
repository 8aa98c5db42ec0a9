// The raw bytes of a task record, to show which fields a call changed.
#pragma once

#include <cstdint>
#include <vector>

#include "TaskRecord.h"

namespace vidora::test {

inline std::vector<uint8_t> Bytes(const TTaskRecord& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(bytes, bytes + sizeof record);
}

}  // namespace vidora::test
