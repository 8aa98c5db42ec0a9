// Files put together from the streams of other files, packets copied: a
// video fixture with the subtitles of a VobSub pair, a long clip with the
// tone of another file.  Test code only; throws std::runtime_error naming the
// failing step.
#pragma once

#include <string>
#include <vector>

namespace vidora::test {

// Writes the first stream of each input, in that order, into `output` with
// the muxer `format` ("matroska", "mp4", ...), the packets interleaved by
// their decoding times.
void MuxFirstStreams(const std::vector<std::string>& inputs, const std::string& output,
                     const std::string& format);

}  // namespace vidora::test
