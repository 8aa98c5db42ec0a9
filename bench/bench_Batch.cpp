// Batch benchmark: the encoder component converting four files one at a time
// (StartTask(1)) and two at a time (StartTask(2)), measured for wall time,
// with the main thread serving the progress events as the GUI does.
//
// Workloads (sources generated once into the work folder, each copied four
// times):
//   audio  4 x 2.5 min FLAC 44.1 kHz stereo -> MP3 192 kbit/s (the codec uses one core)
//   video  4 x W2: 1920x1080 25 fps 12 s H.264/AAC MP4 -> MPEG-4 Part 2 640x360 + MP3 AVI
//
// Targets on a 2-core machine: audio with 2 threads at most 0.6x the time
// with 1 thread; video with 2 threads no slower than with 1.
//
// Usage: bench_Batch [--repeat N] [work folder]
//   (default: a temporary folder, each batch once; with --repeat the fastest
//   of N runs is kept, which helps on a machine shared with other work)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DecoderFixtures.h"
#include "FFEncoder.h"
#include "FFLoad.h"
#include "FFLog.h"
#include "FFmpeg.h"
#include "MainThreadQueue.h"
#include "MediaFixtures.h"
#include "TempDir.h"
#include "W1Source.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int Files = 4;
constexpr int ProgressIntervalMs = 500;

struct Workload {
  const char* name;
  const char* title;
  std::string source;
  std::string extension;
  vidora::TOutputOptions options;
};

struct BatchResult {
  bool ok = false;
  double wall = 0;
  double cpu = 0;  // user + system time of the process during the batch
  int progressEvents = 0;
  double largestGapMs = 0;  // between two periodic reports of one task, as the main thread saw them
  std::string error;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the four conversions with `threads` at a time; the calling thread is
// the main thread and serves the events until the final one.
BatchResult RunBatch(const Workload& w, int threads, const std::string& outFolder) {
  using namespace vidora;
  BatchResult result;
  std::map<int, Clock::time_point> lastReport;
  bool finished = false;
  std::string errors;
  std::mutex errorLock;
  // Declared last: its delivery threads end before what the handlers touch.
  TFFEncoder encoder;
  encoder.SetProgressInterval(ProgressIntervalMs);
  encoder.OnProgress = [&](TCustomEncoder&, const TProgressInfo* info) {
    ++result.progressEvents;
    Clock::time_point now = Clock::now();
    if (info->CurrentInput < 0) return;  // the final report comes at the end, not on the clock
    auto last = lastReport.find(info->TaskIndex);
    if (last != lastReport.end())
      result.largestGapMs = std::max(
          result.largestGapMs, std::chrono::duration<double, std::milli>(now - last->second).count());
    lastReport[info->TaskIndex] = now;
  };
  encoder.OnTerminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
    std::lock_guard lock(errorLock);
    if (info.TaskIndex < 0) {
      finished = true;
    } else if (info.Exception || !info.Finished) {
      errors += "task " + std::to_string(info.TaskIndex) + ": " + info.ExceptionMsg + "\n";
    }
    NotifyMainThreadWaiters();
  };
  for (int i = 0; i < Files; ++i) {
    std::string input = w.source + "." + std::to_string(i) + fs::path(w.source).extension().string();
    std::string output = outFolder + "/" + w.name + std::to_string(threads) + "_" + std::to_string(i) + w.extension;
    fs::remove(output);  // a repeated run: outputs never replace a file
    int index = encoder.AddTask(input);
    if (index < 0 || !encoder.SetOutputFile(index, output, &w.options)) {
      result.error = encoder.LastErrorText();
      return result;
    }
  }
  auto start = Clock::now();
  double cpuStart = CpuSeconds();
  encoder.StartTask(threads);
  while (!WaitServingMainThreadCalls(
      [&] {
        std::lock_guard lock(errorLock);
        return finished;
      },
      std::chrono::seconds(1))) {
  }
  result.wall = std::chrono::duration<double>(Clock::now() - start).count();
  result.cpu = CpuSeconds() - cpuStart;
  result.error = errors;
  result.ok = errors.empty();
  return result;
}

BatchResult Fastest(const Workload& w, int threads, const std::string& outFolder, int repeat) {
  BatchResult best;
  for (int i = 0; i < repeat; ++i) {
    BatchResult run = RunBatch(w, threads, outFolder);
    if (!run.ok) return run;
    if (!best.ok || run.wall < best.wall) best = run;
  }
  return best;
}

void MakeCopies(const std::string& source) {
  for (int i = 0; i < Files; ++i) {
    std::string copy = source + "." + std::to_string(i) + fs::path(source).extension().string();
    if (!fs::exists(copy)) fs::copy_file(source, copy);
  }
}

std::string PrepareAudio(const std::string& folder) {
  std::string flac = folder + "/batch_audio.flac";
  if (!fs::exists(flac)) {
    std::printf("making the 2.5-minute FLAC source...\n");
    std::fflush(stdout);
    vidora::test::MediaSpec clipSpec;
    clipSpec.format = "flac";
    clipSpec.seconds = 150;
    vidora::test::AudioSpec audio;
    audio.codec = "flac";
    clipSpec.audio = {audio};
    vidora::test::MakeMedia(flac, clipSpec);
  }
  MakeCopies(flac);
  return flac;
}

std::string PrepareVideo(const std::string& folder) {
  std::string source = folder + "/batch_w2.mp4";
  if (!fs::exists(source)) {
    std::printf("making the 1080p 12 s source (a minute or two)...\n");
    std::fflush(stdout);
    std::string video = folder + "/batch_w2_video.mp4";
    std::string tone = folder + "/batch_w2_tone.m4a";
    vidora::bench::MakeW1Source(source, video, tone, 12);
  }
  MakeCopies(source);
  return source;
}

void Report(const char* label, const BatchResult& r) {
  if (!r.ok) {
    std::printf("  %-9s: failed %s\n", label, r.error.c_str());
    return;
  }
  std::printf("  %-9s: wall %7.2f s  cpu %7.2f s (%.2f cores)  progress events %3d, largest gap %4.0f ms"
              " (interval %d ms)\n",
              label, r.wall, r.cpu, r.cpu / r.wall, r.progressEvents, r.largestGapMs,
              ProgressIntervalMs);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vidora;
  std::unique_ptr<test::TempDir> temp;
  std::string folder;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else
      folder = arg;
  }
  if (!folder.empty()) {
    fs::create_directories(folder);
  } else {
    temp = std::make_unique<test::TempDir>();
    folder = temp->Path();
  }
  if (!FFLoader().LoadLibraries(EncoderLibraries)) {
    std::fprintf(stderr, "loading the libraries failed: %s\n", FFLoader().LastErrorText().c_str());
    return 2;
  }
  DefaultLogger().SetLogLevel(llError);
  SetMainThread();

  std::vector<Workload> workloads(2);
  try {
    Workload& audio = workloads[0];
    audio.name = "audio";
    audio.title = "4 x 2.5 min FLAC -> MP3 192 kbit/s";
    audio.source = PrepareAudio(folder);
    audio.extension = ".mp3";
    audio.options.AudioCodec = "libmp3lame";
    audio.options.AudioBitRate = 192000;
    Workload& video = workloads[1];
    video.name = "video";
    video.title = "4 x W2: 1080p 12 s H.264/AAC MP4 -> MPEG-4 Part 2 640x360 + MP3 AVI";
    video.source = PrepareVideo(folder);
    video.extension = ".avi";
    video.options.FrameSize = "640x360";
    video.options.VideoCodec = "mpeg4";
    video.options.AudioCodec = "libmp3lame";
  } catch (const std::exception& error) {
    std::fprintf(stderr, "making the sources failed: %s\n", error.what());
    return 2;
  }
  std::string out = folder + "/out";
  fs::create_directories(out);

  std::printf("%u hardware threads\n", std::thread::hardware_concurrency());
  const double targets[] = {0.6, 1.0};
  bool allMet = true;
  for (size_t i = 0; i < workloads.size(); ++i) {
    const Workload& w = workloads[i];
    std::printf("\n%s: %s\n", w.name, w.title);
    BatchResult one = Fastest(w, 1, out, repeat);
    Report("1 thread", one);
    BatchResult two = Fastest(w, 2, out, repeat);
    Report("2 threads", two);
    if (!one.ok || !two.ok) {
      allMet = false;
      continue;
    }
    double ratio = two.wall / one.wall;
    bool met = ratio <= targets[i];
    allMet = allMet && met;
    std::printf("  ratio 2/1: %.2f (target <= %.2f) %s\n", ratio, targets[i], met ? "met" : "MISSED");
  }
  return allMet ? 0 : 1;
}
