// Decoder benchmark: how fast frames appear when stepping forward and back.
//
// Generates 1280x720 25 fps clips of 20 s, each once with a key frame every
// 250 frames and once with a key frame every 12:
//   - "pattern": the media fixtures' test pattern (H.264 ultrafast + AAC in
//     MP4); it compresses to almost nothing, so it shows the engine's own
//     overhead rather than decoding cost;
//   - "grain": fine grain over moving content, H.264 veryfast (CABAC,
//     deblocking, B-frames) at 5 Mbit/s, which decodes like camera footage;
// and reports for each:
//   - forward stepping: frames/s of DecodeFrame + CopyToBitmap over the clip;
//   - stepping back: median and worst latency of DecodePreviousFrame from
//     pictures in the middle of a group of pictures, next to the cost of
//     decoding from the previous key frame once (seek + decode up to the
//     target), which is the most a step back should cost;
//   - LoadFile + GetFileInfoText: median time.
// Runs on one core (the process is pinned to the first CPU it may use).
//
// Usage: bench_FFDecode [work folder]   (default: a temporary folder)
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "DecoderFixtures.h"
#include "FFDecode.h"
#include "FFLoad.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using vidora::TBitmap;
using vidora::TFFDecoder;

constexpr int FrameRate = 25;
constexpr int64_t FrameDuration = 1000000 / FrameRate;  // microseconds
constexpr int Seconds = 20;
constexpr int FrameCount = FrameRate * Seconds;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::string MakePatternClip(const std::string& folder, int gop) {
  vidora::test::MediaSpec clipSpec;
  clipSpec.format = "mp4";
  clipSpec.seconds = Seconds;
  vidora::test::VideoSpec video;
  video.codec = "libx264";
  video.width = 1280;
  video.height = 720;
  video.fps = AVRational{FrameRate, 1};
  video.gop = gop;
  clipSpec.video = video;
  vidora::test::AudioSpec audio;
  audio.codec = "aac";
  clipSpec.audio = {audio};
  return vidora::test::MakeMedia(folder + "/pattern_gop" + std::to_string(gop) + ".mp4", clipSpec);
}

std::string MakeGrainClip(const std::string& folder, int gop) {
  vidora::test::NoisyClipSpec clipSpec;
  clipSpec.width = 1280;
  clipSpec.height = 720;
  clipSpec.fps = FrameRate;
  clipSpec.seconds = Seconds;
  clipSpec.gop = gop;
  return vidora::test::MakeNoisyClip(folder + "/grain_gop" + std::to_string(gop) + ".mp4", clipSpec);
}

struct Clip {
  const char* kind;
  int gop;
  std::string path;
};

void PinToOneCore() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) std::printf("pinned to CPU %d\n", cpu);
    return;
  }
}

bool Load(TFFDecoder& decoder, const std::string& path) {
  if (decoder.LoadFile(path)) return true;
  std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(), decoder.LastErrMsg().c_str());
  return false;
}

// Leaves the decoder showing frame `index` (untimed).
bool GoToFrame(TFFDecoder& decoder, int index) {
  const int64_t pts = index * FrameDuration;
  if (!decoder.Seek(1 /* backward */, pts)) return false;
  while (decoder.DecodeFrame())
    if (decoder.FramePTS() >= pts) return decoder.FramePTS() == pts;
  return false;
}

void ForwardStepping(const std::string& path) {
  TFFDecoder decoder;
  if (!Load(decoder, path)) return;
  TBitmap bitmap;
  int frames = 0;
  const Clock::time_point start = Clock::now();
  while (decoder.DecodeFrame() && decoder.CopyToBitmap(bitmap)) ++frames;
  const double ms = MillisecondsSince(start);
  const double fps = frames * 1000.0 / ms;
  std::printf("  forward  DecodeFrame+CopyToBitmap: %d frames in %.0f ms = %.1f frames/s "
              "(%.1fx real time)\n",
              frames, ms, fps, fps / FrameRate);
}

void SteppingBack(const std::string& path, int gop) {
  TFFDecoder decoder;
  if (!Load(decoder, path)) return;
  // Pictures around the middle of each group; with short groups every third
  // group is sampled.
  std::vector<int> targets;
  const int spread = gop >= 50 ? 5 : 1;
  const int perGroup = gop >= 50 ? 7 : 1;
  const int groupStep = gop >= 50 ? 1 : 3;
  for (int key = gop; key + gop <= FrameCount; key += gop * groupStep)
    for (int j = 0; j < perGroup; ++j) targets.push_back(key + gop / 2 + (j - perGroup / 2) * spread);
  if (gop >= 50) targets.insert(targets.begin(), gop / 2);  // the first group too

  std::vector<double> stepBack, fromKeyFrame;
  for (int target : targets) {
    if (!GoToFrame(decoder, target)) {
      std::fprintf(stderr, "  cannot reach frame %d: %s\n", target, decoder.LastErrMsg().c_str());
      continue;
    }
    Clock::time_point start = Clock::now();
    const bool stepped = decoder.DecodePreviousFrame();
    stepBack.push_back(MillisecondsSince(start));
    if (!stepped || decoder.FramePTS() != (target - 1) * FrameDuration) {
      std::fprintf(stderr, "  step back from %d went wrong: %s\n", target,
                   decoder.LastErrMsg().c_str());
    }
    // The reference: seek to the key frame before the target and decode up to it.
    start = Clock::now();
    GoToFrame(decoder, target - 1);
    fromKeyFrame.push_back(MillisecondsSince(start));
  }
  std::printf("  back     DecodePreviousFrame mid-GOP (%zu samples): median %.1f ms, worst %.1f ms\n",
              stepBack.size(), Median(stepBack), Worst(stepBack));
  std::printf("  reference seek + decode from key frame once:      median %.1f ms, worst %.1f ms\n",
              Median(fromKeyFrame), Worst(fromKeyFrame));
}

void LoadAndDescribe(const std::string& path) {
  std::vector<double> times;
  size_t textLength = 0;
  for (int i = 0; i < 20; ++i) {
    TFFDecoder decoder;
    const Clock::time_point start = Clock::now();
    if (!Load(decoder, path)) return;
    textLength = decoder.GetFileInfoText().size();
    times.push_back(MillisecondsSince(start));
  }
  std::printf("  open     LoadFile + GetFileInfoText (%zu chars): median %.2f ms, worst %.2f ms\n",
              textLength, Median(times), Worst(times));
}

}  // namespace

int main(int argc, char** argv) {
  if (!vidora::FFLoader().LoadLibraries(vidora::DecoderLibraries)) {
    std::fprintf(stderr, "cannot load the media libraries: %s\n",
                 vidora::FFLoader().LastErrorText().c_str());
    return 1;
  }
  vidora::test::TempDir scratch;
  const std::string folder = argc > 1 ? argv[1] : scratch.Path();
  std::printf("generating 1280x720 %d fps %d s clips in %s ...\n", FrameRate, Seconds,
              folder.c_str());
  std::fflush(stdout);
  const std::vector<Clip> clips = {
      {"pattern", 250, MakePatternClip(folder, 250)},
      {"pattern", 12, MakePatternClip(folder, 12)},
      {"grain", 250, MakeGrainClip(folder, 250)},
      {"grain", 12, MakeGrainClip(folder, 12)},
  };
  PinToOneCore();
  for (const Clip& clip : clips) {
    std::printf("%s clip, key frame every %d frames (%s):\n", clip.kind, clip.gop,
                clip.path.c_str());
    LoadAndDescribe(clip.path);
    ForwardStepping(clip.path);
    SteppingBack(clip.path, clip.gop);
    std::fflush(stdout);
  }
  return 0;
}
