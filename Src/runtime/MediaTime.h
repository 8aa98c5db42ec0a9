// The time conventions of the media components that their interfaces share
// without a library header: times are int64 microseconds unless a member
// says otherwise, and "no time" is the library's no-timestamp value.
#pragma once

#include <cstdint>
#include <limits>

namespace vidora {

// "No time given" / "time not known": the media library's AV_NOPTS_VALUE
// (checked against it where the library header is included).
inline constexpr int64_t NoTimestamp = std::numeric_limits<int64_t>::min();

}  // namespace vidora
