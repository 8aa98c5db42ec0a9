// Start-up of the program Vidora: the time from starting the program on a
// fresh base folder until its main window is shown and idle, split into
// library loading, resource loading and window creation, and the resident
// memory of the idle window.
//
//   xvfb-run -a ./build/release/bench/bench_Startup [--runs N]
//
// Each run starts the program with an empty VIDORA_HOME (the shipped
// catalogue is seeded into it, as on a first start) and VIDORA_EXIT_WHEN_IDLE,
// which makes the program print its split and its memory once the shown
// window has nothing left to do, and end.  The wall time is taken here, from
// the start of the process to that line, with the processor time of the whole
// run (which a busy machine hardly changes).  Without a display the program runs
// on Qt's offscreen platform (said in the output).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

struct TRun {
  double Wall = 0;  // ms, process start to the report
  double Cpu = 0;   // ms of processor time (user + system) of the whole run
  long Libraries = 0, Resources = 0, Window = 0, Total = 0, Rss = 0;
};

bool RunOnce(const std::string& home, TRun& run) {
  int out[2];
  if (pipe(out) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    setenv("VIDORA_HOME", home.c_str(), 1);
    setenv("VIDORA_EXIT_WHEN_IDLE", "1", 1);
    execl(VIDORA_PROGRAM, VIDORA_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  double wall = -1;
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, size_t(got));
    if (wall < 0 && text.find('\n') != std::string::npos)
      wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.Wall = wall;
  run.Cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  return wall >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(text.c_str(),
                     "window shown: libraries %ld ms, resources %ld ms, window %ld ms, total %ld ms, rss %ld KiB",
                     &run.Libraries, &run.Resources, &run.Window, &run.Total, &run.Rss) == 5;
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::printf("no display: running on Qt's offscreen platform (use xvfb-run -a for the X11 figures)\n");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  std::vector<TRun> results;
  for (int i = 0; i < runs; ++i) {
    vidora::test::TempDir home;
    TRun run;
    if (!RunOnce(home.Path(), run)) {
      std::fprintf(stderr, "run %d: the program did not report its start-up\n", i + 1);
      return 1;
    }
    results.push_back(run);
  }
  const auto column = [&results](auto member) {
    std::vector<double> values;
    for (const TRun& run : results) values.push_back(double(run.*member));
    return std::make_pair(Median(values), *std::max_element(values.begin(), values.end()));
  };
  double load[3] = {0, 0, 0};
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
    std::fclose(file);
  }
  std::printf("Vidora start-up, %d runs, fresh base folder each (load average %.2f)\n", runs, load[0]);
  std::printf("%-22s %10s %10s\n", "", "median", "worst");
  const std::pair<const char*, double TRun::*> wall = {"shown and idle (wall)", &TRun::Wall};
  const auto [wallMedian, wallWorst] = column(wall.second);
  std::printf("%-22s %8.0f ms %7.0f ms   (goal: 1000 ms)\n", wall.first, wallMedian, wallWorst);
  // Processor time hardly depends on what else the machine runs.
  const auto [cpuMedian, cpuWorst] = column(&TRun::Cpu);
  std::printf("%-22s %8.0f ms %7.0f ms   (whole run, user + system)\n", "processor time", cpuMedian, cpuWorst);
  const std::pair<const char*, long TRun::*> parts[] = {{"  inside the program", &TRun::Total},
                                                        {"    library loading", &TRun::Libraries},
                                                        {"    resource loading", &TRun::Resources},
                                                        {"    window creation", &TRun::Window}};
  for (const auto& [name, member] : parts) {
    const auto [median, worst] = column(member);
    std::printf("%-22s %8.0f ms %7.0f ms\n", name, median, worst);
  }
  const auto [rssMedian, rssWorst] = column(&TRun::Rss);
  std::printf("%-22s %7.1f MiB %6.1f MiB   (goal: 150 MiB)\n", "idle window memory", rssMedian / 1024,
              rssWorst / 1024);
  return 0;
}
