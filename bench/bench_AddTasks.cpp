// Adding files to the main window's list: 100 generated short clips of mixed
// containers (AVI, MP4, Matroska, MPEG-TS, QuickTime) added through the window's
// adding routine (duplicate check, subtitle look-up, probe, format merge,
// output name, row, with the progress dialog pumped after every file),
// against running `ffprobe` on each of them one after another, measured in
// the same run.
//
//   ./build/release/bench/bench_AddTasks [--clips N] [work folder]
//
// The window is the program's own (fresh base folder, offscreen unless
// QT_QPA_PLATFORM says otherwise).  The clips are made first (a few seconds);
// a work folder that already holds them reuses them.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AppTheme.h"
#include "MainWindowTestSupport.h"
#include "MediaFixtures.h"
#include "TaskManager.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::vector<std::string> MakeClips(const std::string& folder, int count) {
  const char* const containers[][2] = {
      {"avi", "avi"}, {"mp4", "mp4"}, {"matroska", "mkv"}, {"mpegts", "ts"}, {"mov", "mov"}};
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    const auto& container = containers[i % 5];
    const std::string path = folder + "/clip" + std::to_string(i) + "." + container[1];
    if (!std::filesystem::exists(path)) {
      vidora::test::MediaSpec clipShape = vidora::test::AviMpeg4Mp3Spec();
      clipShape.format = container[0];
      clipShape.seconds = 1;
      vidora::test::MakeMedia(path, clipShape);
    }
    paths.push_back(path);
  }
  return paths;
}

double RunFfprobe(const std::vector<std::string>& paths) {
  const auto start = Clock::now();
  for (const std::string& path : paths) {
    const std::string command =
        "ffprobe -v error -show_format -show_streams '" + path + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ffprobe failed on %s\n", path.c_str());
  }
  return Seconds(start);
}

double RunAdding(const std::vector<std::string>& paths, size_t& added) {
  vidora::test::TPartsProbe probe;
  vidora::test::TFreshHome home;
  vidora::TVidoraProgram program(home.Setup(probe, false));
  if (!program.Start()) {
    std::fprintf(stderr, "the program did not start\n");
    return -1;
  }
  program.ShowMainWindow({});
  vidora::Tfrm_main* window = program.MainWindow();
  QStringList list;
  for (const std::string& path : paths) list << QString::fromStdString(path);
  QCoreApplication::processEvents();
  const auto start = Clock::now();
  window->AddFileList(list);
  const double seconds = Seconds(start);
  added = window->Tasks().Count();
  program.Finish();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vidora::ApplyAppTheme(app);
  int count = 100;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--clips" && i + 1 < argc)
      count = std::atoi(argv[++i]);
    else
      folder = arg;
  }
  std::unique_ptr<vidora::test::TempDir> scratch;
  if (folder.empty()) {
    scratch = std::make_unique<vidora::test::TempDir>();
    folder = scratch->Path();
  }
  std::filesystem::create_directories(folder);
  std::printf("making %d clips in %s ...\n", count, folder.c_str());
  const std::vector<std::string> clips = MakeClips(folder, count);

  // ffprobe first, so both find the files in the page cache.
  const double ffprobe = RunFfprobe(clips);
  size_t added = 0;
  const double adding = RunAdding(clips, added);
  if (adding < 0 || added != clips.size()) {
    std::fprintf(stderr, "adding took %zu of %zu clips\n", added, clips.size());
    return 1;
  }
  std::printf("ffprobe, one after another: %.3f s (%.1f ms per clip)\n", ffprobe, 1000 * ffprobe / count);
  std::printf("adding routine:             %.3f s (%.1f ms per clip)\n", adding, 1000 * adding / count);
  std::printf("ratio adding / ffprobe:     %.2f (target at most 1.30)\n", adding / ffprobe);
  return 0;
}
