// Player benchmark: plays a generated 1920x1080 25 fps H.264 + AAC clip of
// 20 s into a video output that only counts the pictures (fitted to a panel
// of W x H, 640 x 360 by default) with SDL's dummy audio driver, and reports
//   - pictures shown against the clip's 500 (none may be dropped),
//   - the largest difference between the audio clock and the time of each
//     picture when it was shown (target: within 40 ms throughout),
//   - the CPU time per second of playback, next to the FFmpeg command-line
//     tool decoding and scaling the same clip to the same size
//     (ffmpeg -i clip -vf scale=W:H -f null -), run side by side
//     (target: at most 1.3x the tool's CPU time).
// Each playback runs in a fresh child process (this program again, with
// --play) so its CPU time is its own; player and tool take turns `repeat`
// times and the lowest CPU time of each is kept.
//
// Usage: bench_FFPlayer [--repeat N] [--size WxH] [work folder]
//          (default: 2 runs, 640x360, a temporary folder; a kept folder
//          keeps the clip for later runs)
//        bench_FFPlayer --play CLIP W H RESULT   (internal: one playback)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DecoderFixtures.h"
#include "FFLoad.h"
#include "FFLog.h"
#include "FFPlayer.h"
#include "MainThreadQueue.h"
#include "MediaFixtures.h"
#include "RemuxFixtures.h"
#include "TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int Seconds = 20;
constexpr int FrameRate = 25;
constexpr int Pictures = Seconds * FrameRate;

// ---- the child: one playback ----

class CountingOutput : public vidora::TVideoOutput {
 public:
  CountingOutput(int width, int height) : width_(width), height_(height) {}
  void ClientSize(int& width, int& height) const override {
    width = width_;
    height = height_;
  }
  void Present(const vidora::TVideoImage& image) override {
    if (image.Width == width_ && image.Height == height_) shown.fetch_add(1);
  }
  std::atomic<int> shown{0};

 private:
  const int width_;
  const int height_;
};

int PlayOne(const std::string& clip, int width, int height, const std::string& resultFile) {
  using namespace vidora;
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  DefaultLogger().SetLogLevel(llError);
  TFFPlayer player;
  if (!player.LoadAVLib("", true)) {
    std::fprintf(stderr, "loading the libraries failed: %s\n", player.LastErrMsg().c_str());
    return 2;
  }
  CountingOutput output(width, height);
  bool ended = false;
  player.OnState = [&](TFFPlayer&, TPlayState state) { ended = ended || state == psEnd; };
  if (!player.Open(clip, &output, false)) {
    std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    return 1;
  }
  while (!WaitServingMainThreadCalls([&] { return ended; }, std::chrono::seconds(1))) {
  }
  const TPlayerStatistics statistics = player.Statistics();
  player.Stop(true);
  std::ofstream result(resultFile);
  result << output.shown.load() << ' ' << statistics.PicturesShown << ' '
         << statistics.PicturesSkipped << ' ' << statistics.MaxSyncError << ' '
         << statistics.SyncSamples << ' ' << statistics.SyncMisses << '\n';
  return result ? 0 : 1;
}

// ---- the parent ----

struct Measure {
  bool ok = false;
  double wall = 0;
  double cpu = 0;  // user + system of the child
};

Measure Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Measure measure;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return measure;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return measure;
  measure.wall = std::chrono::duration<double>(Clock::now() - start).count();
  measure.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  measure.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measure;
}

std::string Prepare(const std::string& folder) {
  using namespace vidora::test;
  const std::string clip = folder + "/player_1080p.mp4";
  if (fs::exists(clip)) return clip;
  std::printf("making the 1080p clip (a few minutes)...\n");
  std::fflush(stdout);
  const std::string video = folder + "/player_video.mp4";
  const std::string tone = folder + "/player_tone.m4a";
  NoisyClipSpec clipSpec;
  clipSpec.width = 1920;
  clipSpec.height = 1080;
  clipSpec.fps = FrameRate;
  clipSpec.seconds = Seconds;
  clipSpec.gop = 50;
  clipSpec.bitRate = 8000000;
  MakeNoisyClip(video, clipSpec);
  MediaSpec audio;
  audio.format = "mp4";
  audio.seconds = Seconds;
  AudioSpec aac;
  aac.codec = "aac";
  aac.bitRate = 128000;
  audio.audio = {aac};
  MakeMedia(tone, audio);
  // A temporary name, so that a cut run leaves no clip behind.
  MuxFirstStreams({video, tone}, clip + ".part", "mp4");
  fs::rename(clip + ".part", clip);
  return clip;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--play")
    return PlayOne(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);

  int repeat = 2, width = 640, height = 360;
  std::optional<std::string> folderArg;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--size" && i + 1 < argc && std::sscanf(argv[++i], "%dx%d", &width, &height) == 2)
      continue;
    else
      folderArg = arg;
  }
  std::unique_ptr<vidora::test::TempDir> temp;
  std::string folder;
  if (folderArg) {
    folder = *folderArg;
    fs::create_directories(folder);
  } else {
    temp = std::make_unique<vidora::test::TempDir>();
    folder = temp->Path();
  }
  std::string clip;
  try {
    clip = Prepare(folder);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "preparing the clip failed: %s\n", error.what());
    return 1;
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string resultFile = folder + "/player_result.txt";
  const std::string size = std::to_string(width) + ":" + std::to_string(height);
  std::printf("1920x1080 %d fps %d s H.264 + AAC into a %dx%d panel, %d runs each\n", FrameRate,
              Seconds, width, height, repeat);

  Measure player, tool;
  bool toolThere = true;
  int shown = 0, skipped = 0, samples = 0, misses = 0;
  double worstSync = 0;
  for (int run = 0; run < repeat; ++run) {
    const Measure p = Spawn({self, "--play", clip, std::to_string(width), std::to_string(height),
                             resultFile});
    std::ifstream result(resultFile);
    int outputShown = 0, statShown = 0, statSkipped = 0, syncSamples = 0, syncMisses = 0;
    double maxSync = 0;
    if (p.ok && (result >> outputShown >> statShown >> statSkipped >> maxSync >> syncSamples >>
                 syncMisses)) {
      if (!player.ok || p.cpu < player.cpu) player = p;
      shown = run == 0 ? outputShown : std::min(shown, outputShown);
      skipped = std::max(skipped, statSkipped);
      worstSync = std::max(worstSync, maxSync);
      samples = syncSamples;
      misses = std::max(misses, syncMisses);
      // Each run's own figures: on a busy machine a starved run shows as
      // late pictures, and the load average tells why.
      double load[1] = {0};
      getloadavg(load, 1);
      std::printf("  run %d: player cpu %5.2f s, %d shown, sync worst %5.1f ms, %d beyond 40 ms"
                  " (load average %.1f)\n",
                  run + 1, p.cpu, outputShown, maxSync * 1000, syncMisses, load[0]);
    } else {
      std::printf("  player run %d failed\n", run + 1);
    }
    if (!toolThere) continue;
    const Measure t = Spawn({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                             clip, "-vf", "scale=" + size, "-f", "null", "-"});
    if (!t.ok) {
      toolThere = false;
      std::printf("  (the ffmpeg tool is not there or failed: player figures only)\n");
      continue;
    }
    if (!tool.ok || t.cpu < tool.cpu) tool = t;
  }
  if (!player.ok) return 1;
  std::printf("  player : wall %6.2f s  cpu %6.2f s  = %.3f s cpu per second of playback\n",
              player.wall, player.cpu, player.cpu / Seconds);
  std::printf("           pictures shown %d of %d (fewest of the runs), stale skipped %d\n",
              shown, Pictures, skipped);
  std::printf("           largest |audio clock - picture time| %.1f ms over %d pictures, "
              "%d beyond 40 ms (target: none)\n",
              worstSync * 1000, samples, misses);
  if (tool.ok) {
    std::printf("  ffmpeg : wall %6.2f s  cpu %6.2f s  = %.3f s cpu per second of clip\n",
                tool.wall, tool.cpu, tool.cpu / Seconds);
    std::printf("  ratio  : cpu %.3fx the tool's   (target: <= 1.30x)\n", player.cpu / tool.cpu);
  }
  return 0;
}
