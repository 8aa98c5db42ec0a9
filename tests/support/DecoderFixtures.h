// Demanding video clips for the decoder benchmark: the kind of picture a
// camera gives (fine grain everywhere) coded the way real files are coded
// (H.264 with CABAC, deblocking and B-frames at a camera-like bit rate), so
// that decoding costs what it costs on real footage.  The test pattern of
// MediaFixtures compresses to almost nothing and decodes unrealistically fast.
//
// Uses the system's FFmpeg directly: test and benchmark code only.  Throws
// std::runtime_error naming the file when it cannot make the clip.
#pragma once

#include <cstdint>
#include <string>

namespace vidora::test {

struct NoisyClipSpec {
  int width = 1280;
  int height = 720;
  int fps = 25;
  double seconds = 20;
  int gop = 250;                // key frame interval (no extra key frames at scene cuts)
  int64_t bitRate = 5000000;    // bits/s
  std::string preset = "veryfast";  // libx264 preset: CABAC, deblocking, 3 B-frames
};

// Writes an MP4 with one H.264 stream: a moving gradient and box under
// per-frame random grain.  Returns `path`.
std::string MakeNoisyClip(const std::string& path, const NoisyClipSpec& clipSpec);

}  // namespace vidora::test
