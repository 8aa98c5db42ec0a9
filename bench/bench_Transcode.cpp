// Transcoder benchmark: whole conversions driven by option text, measured for
// wall time, CPU time, frames per second and peak memory, next to the FFmpeg
// command-line tool doing the same job with the same codec settings when it
// is installed.
//
// Workloads (sources generated once into the work folder):
//   W1  1920x1080 25 fps 30 s H.264/AAC MP4 -> 1280x720 H.264 2 Mbit/s + AAC 128 kbit/s MP4
//   W2  the same source -> MPEG-4 Part 2 640x360 + MP3 AVI
//   W3  stream copy of the same streams in MKV -> MP4
//   W4  10 minutes of FLAC -> MP3 192 kbit/s
//   W5  W1 through a frame-server script burning an .ass subtitle in, next to
//       the tool's "subtitles" filter (target: wall <= 1.05x the tool's)
// and two variants of W1 with a video input hook, measured against plain W1:
//   W1+hook       a handler that returns at once (must cost no colour conversion)
//   W1+watermark  a handler that draws a 200x50 rectangle on every picture
//
// Every conversion runs in a fresh child process (this program started again
// with --run, or ffmpeg), so that its peak memory and CPU time are its own.
// Each is run `repeat` times, engine and tool taking turns, and the fastest
// run of each is reported.
//
// Usage: bench_Transcode [--repeat N] [--only W1,W2,...] [work folder]
//          (default: every workload, a temporary folder, 2 runs)
//        bench_Transcode --run INPUT OUTPUT OPTIONS [HOOK]
//          (internal: one engine conversion; HOOK is "hook" or "watermark")
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DecoderFixtures.h"
#include "FFLoad.h"
#include "FFLog.h"
#include "FFmpeg.h"
#include "MediaFixtures.h"
#include "ScriptWriter.h"
#include "SubtitleFixtures.h"
#include "TempDir.h"
#include "W1Source.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The same conversion with a video input hook (engine only).
struct HookVariant {
  const char* name;
  const char* hook;  // the --run HOOK argument
};

struct Workload {
  const char* name;
  const char* title;
  std::string input, output;
  std::string options;                  // the engine's option text
  std::vector<std::string> ffmpegArgs;  // the same job for the command-line tool
  int frames;                           // video frames written (0: audio only)
  std::vector<HookVariant> variants = {};
};

struct Measure {
  bool ok = false;
  double wall = 0, cpu = 0;
  long peakKiB = 0;
};

// ---- The child side: one engine conversion ----

// A watermark as the GUI draws one: a 200x50 box near the top-left corner,
// half-transparent white over the picture.
void DrawWatermark(vidora::TBitmap& bitmap) {
  const int right = std::min(bitmap.Width(), 40 + 200);
  const int bottom = std::min(bitmap.Height(), 40 + 50);
  const int bytes = bitmap.BytesPerPixel();
  for (int y = 40; y < bottom; ++y) {
    uint8_t* row = bitmap.Scanline(y);
    for (int x = 40 * bytes; x < right * bytes; ++x) row[x] = uint8_t((row[x] + 255) / 2);
  }
}

// Installs the video input hook named by the --run HOOK argument.
bool InstallHook(vidora::TCustomFFmpeg& job, const std::string& hook) {
  using namespace vidora;
  if (hook == "hook") {
    job.Hooks.VideoInputHookProc = [](void*, THookBitmap&, bool&, bool&, int64_t, int) {};
  } else if (hook == "watermark") {
    job.Hooks.VideoInputHookProc = [](void*, THookBitmap& bitmap, bool&, bool&, int64_t, int) {
      DrawWatermark(bitmap.Edit());
    };
  } else if (!hook.empty()) {
    std::fprintf(stderr, "unknown hook \"%s\"\n", hook.c_str());
    return false;
  }
  return true;
}

int RunOne(const std::string& input, const std::string& output, const std::string& options,
           const std::string& hook) {
  using namespace vidora;
  if (!FFLoader().LoadLibraries(EncoderLibraries)) {
    std::fprintf(stderr, "loading the libraries failed: %s\n", FFLoader().LastErrorText().c_str());
    return 2;
  }
  DefaultLogger().SetLogLevel(llError);
  TCustomFFmpeg job(4);
  if (!InstallHook(job, hook)) return 2;
  try {
    if (!job.OpenInputFile(input)) throw FFmpegException(job.FailureText());
    job.SetOptionText(options);
    if (job.OpenOutputFile(output, false) < 0) throw FFmpegException(job.FailureText());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  job.Start(false);
  if (job.RunError()) {
    std::fprintf(stderr, "%s\n", job.RunErrorText().c_str());
    return 1;
  }
  return 0;
}

// ---- The parent side ----

// The high-water mark of a running process's memory (VmHWM, KiB); 0 when gone.
long PeakOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Runs a program to its end.  Its peak memory is sampled from /proc while it
// runs: the rusage of a spawned child also counts the memory of this parent
// at the moment of the spawn, which would hide the differences.
Measure Spawn(const std::vector<std::string>& args, bool quiet = false) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  Measure measure;
  auto start = Clock::now();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return measure;
  int status = 0;
  rusage usage{};
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) return measure;
    measure.peakKiB = std::max(measure.peakKiB, PeakOf(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  measure.wall = std::chrono::duration<double>(Clock::now() - start).count();
  measure.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  measure.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measure;
}

// Keeps the fastest of several runs, and the highest peak.
void Keep(Measure& best, const Measure& run) {
  if (!run.ok) {
    best.ok = false;
    best.wall = -1;
    return;
  }
  if (best.wall < 0) return;  // an earlier run failed
  long peak = std::max(best.peakKiB, run.peakKiB);
  if (!best.ok || run.wall < best.wall) best = run;
  best.peakKiB = peak;
}

void Print(const char* who, const Measure& m, int frames) {
  if (!m.ok) {
    std::printf("  %-7s: failed\n", who);
    return;
  }
  std::printf("  %-7s: wall %7.2f s  cpu %7.2f s", who, m.wall, m.cpu);
  if (frames > 0)
    std::printf("  fps %6.1f", frames / m.wall);
  else
    std::printf("  fps      -");
  std::printf("  peak %6.1f MiB\n", double(m.peakKiB) / 1024.0);
}

bool HaveFfmpeg() {
  Measure m = Spawn({"ffmpeg", "-hide_banner", "-loglevel", "quiet", "-version"}, true);
  return m.ok;
}

// Sources are made once; a kept work folder reuses them.
std::string Prepare(const std::string& folder, const std::string& self) {
  using namespace vidora::test;
  std::string video = folder + "/w1_video.mp4";
  std::string tone = folder + "/w1_tone.m4a";
  std::string source = folder + "/w1_source.mp4";
  std::string mkv = folder + "/w3_source.mkv";
  std::string flac = folder + "/w4_source.flac";
  if (!fs::exists(source)) {
    std::printf("making the 1080p source (a few minutes)...\n");
    std::fflush(stdout);
    vidora::bench::MakeW1Source(source, video, tone, 30);
  }
  if (!fs::exists(mkv)) {
    Measure m = Spawn({self, "--run", source, mkv, "vcodec=copy\nacodec=copy"});
    if (!m.ok) throw std::runtime_error("making " + mkv + " failed");
  }
  if (!fs::exists(flac)) {
    std::printf("making the 10-minute FLAC source...\n");
    std::fflush(stdout);
    MediaSpec clipSpec;
    clipSpec.format = "flac";
    clipSpec.seconds = 600;
    AudioSpec audio;
    audio.codec = "flac";
    clipSpec.audio = {audio};
    MakeMedia(flac, clipSpec);
  }
  return source;
}

// The W5 subtitle: a Chinese cue every other second over the 30 s source,
// and the script that burns it into the source.  The script goes to the
// system's scratch folder; the caller removes it.
std::string SubtitleScript(const std::string& folder, const std::string& source,
                           std::string& subtitle) {
  using namespace vidora::test;
  std::vector<SubtitleCue> cues;
  for (int i = 0; i < 15; ++i)
    cues.push_back({2.0 * i, 2.0 * i + 1.5, "第" + std::to_string(i + 1) + "句：繁體中文字幕測試，请勿关机"});
  subtitle = folder + "/w5_subtitle.ass";
  WriteFileBytes(subtitle, AssText(cues, 1920, 1080));
  fs::create_directories(vidora::ScratchFolder());
  return vidora::WriteFfmsScript(source, subtitle);
}

// Whether `name` is in the comma-separated list (an empty list has every name).
bool Selected(const std::string& list, const std::string& name) {
  if (list.empty()) return true;
  std::istringstream names(list);
  std::string item;
  while (std::getline(names, item, ','))
    if (item == name) return true;
  return false;
}

// An idle hook must cost no colour conversion: at most 3% over the plain
// conversion.  A watermark costs two conversions per picture and has no
// target (0).
double VariantTarget(const HookVariant& variant) {
  return std::string(variant.hook) == "hook" ? 1.03 : 0;
}

void PrintRatioToPlain(const char* plain, const Measure& variant, const Measure& base,
                       double target) {
  if (!variant.ok || !base.ok) return;
  std::printf("  ratio  : wall %.3fx  cpu %.3fx  to plain %s", variant.wall / base.wall,
              variant.cpu / base.cpu, plain);
  if (target > 0) std::printf("   (target: wall <= %.2fx)", target);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--run")
    return RunOne(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : "");

  int repeat = 2;
  std::string only;
  std::optional<std::string> folderArg;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--only" && i + 1 < argc)
      only = argv[++i];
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
  std::string self = fs::read_symlink("/proc/self/exe").string();

  std::string source;
  try {
    source = Prepare(folder, self);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "preparing the sources failed: %s\n", error.what());
    return 1;
  }
  const std::string out = folder + "/out_";
  std::vector<std::string> quiet = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  auto ff = [&](std::vector<std::string> args) {
    std::vector<std::string> all = quiet;
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };
  std::vector<Workload> workloads = {
      {"W1", "1080p H.264/AAC MP4 -> 720p H.264 2 Mbit/s + AAC 128 kbit/s MP4", source,
       out + "w1.mp4", "s=1280x720\nvcodec=libx264\nb=2000000\nacodec=aac\nab=128000",
       ff({"-i", source, "-s", "1280x720", "-c:v", "libx264", "-b:v", "2000000", "-c:a", "aac",
           "-b:a", "128000", out + "w1_ffmpeg.mp4"}),
       750,
       {{"W1+hook", "hook"}, {"W1+watermark", "watermark"}}},
      {"W2", "1080p H.264/AAC MP4 -> MPEG-4 Part 2 640x360 + MP3 AVI", source, out + "w2.avi",
       "s=640x360\nvcodec=mpeg4\nacodec=libmp3lame",
       ff({"-i", source, "-s", "640x360", "-c:v", "mpeg4", "-c:a", "libmp3lame", out + "w2_ffmpeg.avi"}),
       750},
      {"W3", "stream copy MKV -> MP4", folder + "/w3_source.mkv", out + "w3.mp4",
       "vcodec=copy\nacodec=copy",
       ff({"-i", folder + "/w3_source.mkv", "-c:v", "copy", "-c:a", "copy", out + "w3_ffmpeg.mp4"}),
       750},
      {"W4", "10 min FLAC -> MP3 192 kbit/s", folder + "/w4_source.flac", out + "w4.mp3",
       "acodec=libmp3lame\nab=192000",
       ff({"-i", folder + "/w4_source.flac", "-c:a", "libmp3lame", "-b:a", "192000", out + "w4_ffmpeg.mp3"}),
       0},
  };

  std::string subtitle;
  const std::string script = SubtitleScript(folder, source, subtitle);
  workloads.push_back(
      {"W5", "W1 with an .ass subtitle burnt in (script input; the tool's subtitles filter)",
       script, out + "w5.mp4", workloads[0].options,
       ff({"-i", source, "-vf", "subtitles=filename='" + subtitle + "',scale=1280:720", "-c:v",
           "libx264", "-b:v", "2000000", "-c:a", "aac", "-b:a", "128000", out + "w5_ffmpeg.mp4"}),
       750});

  bool ffmpeg = HaveFfmpeg();
  std::printf("bench_Transcode: best of %d run(s) per workload; %ld CPU(s)%s\n", repeat,
              sysconf(_SC_NPROCESSORS_ONLN),
              ffmpeg ? "; compared with the ffmpeg command-line tool" : "; ffmpeg not installed");
  for (const Workload& w : workloads) {
    if (!Selected(only, w.name)) continue;
    std::printf("%s %s\n", w.name, w.title);
    std::fflush(stdout);
    // Engine, tool and hook variants take turns, so that all meet the same
    // load of the machine.
    Measure engine, tool;
    std::vector<Measure> variants(w.variants.size());
    for (int i = 0; i < repeat; ++i) {
      fs::remove(w.output);
      Keep(engine, Spawn({self, "--run", w.input, w.output, w.options}));
      for (size_t v = 0; v < w.variants.size(); ++v) {
        fs::remove(w.output);
        Keep(variants[v], Spawn({self, "--run", w.input, w.output, w.options, w.variants[v].hook}));
      }
      if (!ffmpeg) continue;
      fs::remove(w.ffmpegArgs.back());
      Keep(tool, Spawn(w.ffmpegArgs));
    }
    Print("engine", engine, w.frames);
    if (ffmpeg) {
      Print("ffmpeg", tool, w.frames);
      if (engine.ok && tool.ok)
        std::printf("  ratio  : wall %.2fx  cpu %.2fx  peak %.2fx   (targets: wall <= 1.05x, peak <= 1.10x)\n",
                    engine.wall / tool.wall, engine.cpu / tool.cpu,
                    double(engine.peakKiB) / double(tool.peakKiB));
    }
    for (size_t v = 0; v < w.variants.size(); ++v) {
      std::printf("%s (video input hook: %s)\n", w.variants[v].name, w.variants[v].hook);
      Print("engine", variants[v], w.frames);
      PrintRatioToPlain(w.name, variants[v], engine, VariantTarget(w.variants[v]));
    }
    std::fflush(stdout);
  }
  fs::remove(script);
  return 0;
}
