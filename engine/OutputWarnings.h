// The warnings a finished task carries to its host.
//
// A conversion can run to its end and still not give what its input
// promised: a truncated file whose header says 10 s but whose data ends at
// 4.8 s converts into 4.8 s without any error.  Such a task still finishes
// (its output is what there was), but its terminate event warns
// (TTerminateInfo::Warning, EncoderEvents.h).
#pragma once

#include <cstdint>
#include <string>

namespace vidora {

// True when an output of `written` microseconds is short of the `expected`
// ones by more than max(1 s, 2 % of expected).  Either value 0 or less
// (unknown, or nothing expected) never warns.
bool OutputMuchShorter(int64_t written, int64_t expected);

// The warning of a task whose output is much shorter than expected, naming
// both durations in seconds with one decimal, e.g.
// "输出时长 4.8 秒，短于输入的 10.0 秒：输入文件可能已损坏或不完整"; "" when
// there is nothing to warn about.
std::string ShortOutputWarning(int64_t written, int64_t expected);

}  // namespace vidora
