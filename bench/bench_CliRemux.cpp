// vidora-cli against the FFmpeg command-line tool on a stream-copy remux, a
// job whose packet loop is short, so that what a program does before the
// loop shows:
//
//   vidora-cli -q --vcodec copy --acodec copy -f mkv -o OUT in.mp4
//   ffmpeg -v error -y -i in.mp4 -c copy OUT/in.mkv
//
// in.mp4 is 30 s of 1280x720 25 fps H.264 (moving content under grain, so
// that x264 spends its 4 Mbit/s) with an AAC tone.
// Target: vidora-cli's wall time at most the tool's (ratio <= 1.00).
//
// Usage: bench_CliRemux [--rounds N] [--cli PATH] [work folder]
//   (default 15 rounds; a kept work folder reuses its source.  --cli measures
//   another build's vidora-cli, with its catalogue and Lib folder beside it.)
//
// Both run as child processes, in turns (which one goes first alternates
// from round to round), after one round that is not counted (it fills the
// page cache).  The medians of the wall time and of the CPU time (user +
// system of the child's rusage) are printed with their ratios; the start-up
// of `vidora-cli --help` and `ffmpeg -version` alone is printed too.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempDir.h"
#include "W1Source.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Measure {
  bool ok = false;
  double wall = 0;
  double cpu = 0;  // user + system
};

double Seconds(const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; }

// Runs a program to its end with its output thrown away.
Measure Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  Measure m;
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return m;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  m.wall = std::chrono::duration<double>(Clock::now() - start).count();
  m.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// The runs of one command line and their medians.
struct Series {
  std::vector<Measure> runs;
  bool failed = false;

  void Add(const Measure& m) {
    if (!m.ok) failed = true;
    runs.push_back(m);
  }
  double Median(double Measure::*field) const {
    std::vector<double> values;
    for (const Measure& m : runs) values.push_back(m.*field);
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }
  double Fastest() const {
    double best = runs.empty() ? 0 : runs.front().wall;
    for (const Measure& m : runs) best = std::min(best, m.wall);
    return best;
  }
};

// The source is made once; a kept work folder reuses it.
std::string MakeSource(const std::string& folder) {
  const std::string source = folder + "/in.mp4";
  if (fs::exists(source)) return source;
  std::printf("making the 30 s 720p source...\n");
  std::fflush(stdout);
  vidora::test::NoisyClipSpec clipSpec;
  clipSpec.seconds = 30;
  clipSpec.gop = 50;
  clipSpec.bitRate = 4000000;
  vidora::bench::MakeGrainSource(source, folder + "/video.mp4", folder + "/tone.m4a", clipSpec);
  return source;
}

// Each program writes into a folder of its own, emptied before every run, so
// that every run writes the same new file.  `cli` is the vidora-cli to run;
// empty: the tool.
Measure Remux(const std::string& cli, const std::string& source, const std::string& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  if (!cli.empty())
    return Spawn({cli, "-q", "--vcodec", "copy", "--acodec", "copy", "-f", "mkv", "-o", out, source});
  return Spawn({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source, "-c", "copy", out + "/in.mkv"});
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void Print(const char* who, const Series& series) {
  if (series.failed) {
    std::printf("  %-22s failed\n", who);
    return;
  }
  std::printf("  %-22s wall %6.1f ms (fastest %6.1f)  cpu %6.1f ms\n", who,
              1000 * series.Median(&Measure::wall), 1000 * series.Fastest(),
              1000 * series.Median(&Measure::cpu));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  std::string folder, program = VIDORA_CLI;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--cli" && i + 1 < argc)
      program = fs::absolute(argv[++i]).string();
    else
      folder = arg;
  }
  std::unique_ptr<vidora::test::TempDir> scratch;
  if (folder.empty()) {
    scratch = std::make_unique<vidora::test::TempDir>();
    folder = scratch->Path();
  }
  fs::create_directories(folder);
  std::string source;
  try {
    source = MakeSource(folder);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "making the source failed: %s\n", error.what());
    return 1;
  }
  // vidora-cli finds its catalogue and libraries beside it.
  setenv("VIDORA_HOME", program.substr(0, program.rfind('/')).c_str(), 1);
  const bool tool = Spawn({"ffmpeg", "-hide_banner", "-loglevel", "quiet", "-version"}).ok;
  if (!tool) std::printf("ffmpeg is not installed: vidora-cli alone\n");

  const std::string cliOut = folder + "/cli_out", toolOut = folder + "/tool_out";
  Remux(program, source, cliOut);
  if (tool) Remux("", source, toolOut);
  Series cli, ffmpeg, cliHelp, toolVersion;
  for (int round = 0; round < rounds; ++round) {
    const bool cliFirst = round % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == cliFirst)
        cli.Add(Remux(program, source, cliOut));
      else if (tool)
        ffmpeg.Add(Remux("", source, toolOut));
    }
    cliHelp.Add(Spawn({program, "--help"}));
    if (tool) toolVersion.Add(Spawn({"ffmpeg", "-hide_banner", "-version"}));
  }

  std::printf("%s\nstream-copy remux of 30 s, median of %d rounds (load average %.2f)\n",
              program.c_str(), rounds, LoadAverage());
  Print("vidora-cli", cli);
  if (tool) Print("ffmpeg", ffmpeg);
  if (tool && !cli.failed && !ffmpeg.failed)
    std::printf("  ratio vidora-cli / ffmpeg: wall %.2f  cpu %.2f (target: wall at most 1.00)\n",
                cli.Median(&Measure::wall) / ffmpeg.Median(&Measure::wall),
                cli.Median(&Measure::cpu) / ffmpeg.Median(&Measure::cpu));
  std::printf("start-up alone\n");
  Print("vidora-cli --help", cliHelp);
  if (tool) Print("ffmpeg -version", toolVersion);
  return cli.failed || (tool && ffmpeg.failed) ? 1 : 0;
}
