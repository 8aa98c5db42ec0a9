// The set-up of a conversion (the TTranscode members defined in
// FFmpegSetup.cpp) and the helpers it uses.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/rational.h>
struct AVFormatContext;
}

namespace vidora {

// Copies the chapters of `input` into `output`, shifted back by `offset` and
// cut at `limit` (both microseconds; limit INT64_MAX = none): chapters ending
// before the offset are skipped, the copy stops at the first chapter starting
// after limit + offset, each copied chapter starts at max(0, start - offset)
// and ends at min(limit, end - offset).  Metadata goes along when
// copyMetadata.  Throws FFmpegException on allocation failure.
void CopyChaptersBetween(AVFormatContext* input, AVFormatContext* output, int64_t offset,
                         int64_t limit, bool copyMetadata);

// The two-pass log file name of output stream `index`: prefix (or
// "ffmpeg2pass") + "-" + index + ".log", at most 1023 characters.
std::string PassLogFileName(const std::string& prefix, int index);

}  // namespace vidora
