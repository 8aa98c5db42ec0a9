// The main window's batch path against vidora-cli on the same conversion:
// 1920x1080 25 fps H.264 (fine grain, 8 Mbit/s) + AAC in MP4 converted to
// 1280x720 H.264 at 2 Mbit/s + AAC 128 kbit/s MP4.
//
//   single  (a) vidora-cli, one task, nothing added;
//           (b) the window (offscreen), one task with the live preview on and
//               both watermarks: a picture with alpha and a key colour, and a
//               text.  Target: b/a wall time at most 1.10.
//   pair    the same two tasks at once with watermarks: the window with two
//           task threads against vidora-cli -j 2.  Drawing the watermarks of
//           parallel tasks must not serialise their encoders.
//
// Usage: bench_BatchWindow [--repeat N] [--seconds S] [work folder]
//   (default: 2 runs each, a 10 s source; --seconds 30 for the full length.
//   A kept work folder reuses its source.)
//
// vidora-cli runs as a child process (its whole run is timed, with the CPU
// time of its rusage); the window runs in this process, from the start
// command to the end message, with the CPU time of this process over that
// span.  The two take turns and the fastest run of each is kept.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppTheme.h"
#include "DecoderFixtures.h"
#include "FFLoad.h"
#include "FFmpeg.h"
#include "MainWindowTestSupport.h"
#include "MediaFixtures.h"
#include "TaskListView.h"
#include "TaskManager.h"
#include "TaskPicture.h"
#include "W1Source.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Measure {
  bool ok = false;
  double wall = -1;
  double cpu = 0;  // user + system
};

double Seconds(const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; }

double ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// The fastest successful run; a failed run marks the result failed.
void Keep(Measure& best, const Measure& run, bool& failed) {
  if (!run.ok) failed = true;
  if (run.ok && (!best.ok || run.wall < best.wall)) best = run;
}

// Runs vidora-cli to its end, as its own user would (its base folder beside
// it, so it finds the build's libraries and catalogue).
Measure RunCli(const std::vector<std::string>& arguments) {
  const std::string program = VIDORA_CLI;
  std::vector<std::string> args = {program, "-q"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  setenv("VIDORA_HOME", program.substr(0, program.rfind('/')).c_str(), 1);
  Measure m;
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return m;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  m.wall = std::chrono::duration<double>(Clock::now() - start).count();
  m.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

Measure CliBatch(const std::vector<std::string>& sources, const std::string& outFolder) {
  fs::remove_all(outFolder);
  fs::create_directories(outFolder);
  std::vector<std::string> args = {"-f", "mp4", "-o", outFolder, "--vcodec", "h264", "--acodec", "aac",
                                   "--size", "1280x720", "--vb", "2000", "--ab", "128",
                                   "-j", std::to_string(sources.size())};
  args.insert(args.end(), sources.begin(), sources.end());
  return RunCli(args);
}

// A 200x80 picture, half of it the key colour (magenta, left out when
// drawn), the rest an opaque gradient; drawn at half alpha.
std::string MakeMarkPicture(const std::string& folder) {
  const std::string file = folder + "/mark.png";
  QImage picture(200, 80, QImage::Format_ARGB32);
  picture.fill(QColor(255, 0, 255));
  QPainter painter(&picture);
  QLinearGradient gradient(0, 0, 200, 0);
  gradient.setColorAt(0, Qt::red);
  gradient.setColorAt(1, Qt::yellow);
  painter.fillRect(QRect(0, 0, 200, 40), gradient);
  painter.end();
  if (!picture.save(QString::fromStdString(file))) throw std::runtime_error("cannot write " + file);
  return file;
}

// The conversion of the cli run on a task of the list, and both watermarks
// unless `markFile` is empty.
void DressTask(vidora::TTaskManager& tasks, vidora::TTaskRecord& task, const std::string& markFile) {
  using vidora::SetText;
  SetText(task.VideoCodec, "h264");
  SetText(task.AudioCodec, "aac");
  task.Width = 1280;
  task.Height = 720;
  task.VideoBitRate = 2000000;
  task.AudioBitRate = 128000.0f;
  if (markFile.empty()) return;
  SetText(task.PictureMarkFile, markFile);
  task.PictureMarkEnabled = 1;
  task.PictureMarkKeyColor = 0x00FF00FF;
  task.PictureMarkAlpha = 128;
  task.PictureMarkX = 40;
  task.PictureMarkY = 40;
  tasks.EntryOf(task)->SetPicture(vidora::LoadTaskWatermark(task));
  task.TextMarkEnabled = 1;
  SetText(task.TextMarkText, "Vidora 水印 2026");
  SetText(task.TextMarkFont.Name, "Noto Sans CJK SC");
  task.TextMarkFont.Color = 0x0000FFFF;
  task.TextMarkFont.Size = 36;
  task.TextMarkX = 600;
  task.TextMarkY = 900;
}

// One batch through a freshly started window: add, dress, start, wait for
// the end message.  Without a mark picture: no watermarks, no live preview.
Measure WindowBatch(const std::vector<std::string>& sources, const std::string& markFile) {
  using namespace vidora;
  test::TPartsProbe probe;
  test::TFreshHome home;
  TVidoraProgram program(home.Setup(probe, false));
  Measure m;
  if (!program.Start()) return m;
  program.ShowMainWindow({});
  Tfrm_main* window = program.MainWindow();
  window->Profile().SetThreadCountChoice(int32_t(sources.size()) - 1);
  window->Profile().SetPreviewOnConvert(!markFile.empty());
  QStringList list;
  for (const std::string& source : sources) list << QString::fromStdString(source);
  window->AddFileList(list);
  if (window->Tasks().Count() != sources.size()) return m;
  for (size_t i = 0; i < sources.size(); ++i) DressTask(window->Tasks(), window->Tasks().Task(i), markFile);
  window->TaskList().selectRow(0);
  window->lsv_TaskListClick();
  QCoreApplication::processEvents();

  QString text;
  auto answer = test::AnswerMessage(text, QMessageBox::Ok);
  const double cpu0 = ProcessCpu();
  const auto start = Clock::now();
  window->act_StartJobExecute();
  // Block between events as the program's own loop does (the timed
  // overload of processEvents returns at once when nothing waits, which
  // turns the wait into a spin that takes a core from the encoders); the
  // tick bounds each wait.
  QTimer tick;
  tick.start(50);
  while (!answer->Done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  tick.stop();
  m.wall = std::chrono::duration<double>(Clock::now() - start).count();
  m.cpu = ProcessCpu() - cpu0;
  m.ok = text == QStringLiteral("所有任务已转换完成。");
  if (!m.ok) std::fprintf(stderr, "window batch ended with: %s\n", text.toUtf8().constData());
  program.Finish();
  return m;
}

// The source is made once; a kept work folder reuses it.
std::string MakeSource(const std::string& folder, int seconds) {
  const std::string tag = std::to_string(seconds) + "s";
  const std::string source = folder + "/source_" + tag + ".mp4";
  if (fs::exists(source)) return source;
  std::printf("making the %d s 1080p source...\n", seconds);
  std::fflush(stdout);
  const std::string video = folder + "/video_" + tag + ".mp4", tone = folder + "/tone_" + tag + ".m4a";
  vidora::bench::MakeW1Source(source, video, tone, seconds);
  return source;
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

void Print(const char* who, const Measure& m, bool failed) {
  if (failed || !m.ok)
    std::printf("  %-28s: failed\n", who);
  else
    std::printf("  %-28s: wall %7.2f s  cpu %7.2f s\n", who, m.wall, m.cpu);
}

// Runs both sides `repeat` times in turns and prints the fastest of each.
void Compare(const char* title, const std::vector<std::string>& sources, const std::string& folder,
             const std::string& markFile, int repeat) {
  Measure cli, window, plain;
  bool cliFailed = false, windowFailed = false, plainFailed = false;
  for (int run = 0; run < repeat; ++run) {
    Keep(cli, CliBatch(sources, folder + "/cli_out"), cliFailed);
    Keep(window, WindowBatch(sources, markFile), windowFailed);
    Keep(plain, WindowBatch(sources, ""), plainFailed);
  }
  std::printf("%s (load average %.2f)\n", title, LoadAverage());
  Print("vidora-cli", cli, cliFailed);
  Print("window, preview + watermarks", window, windowFailed);
  Print("window, plain", plain, plainFailed);
  if (!cliFailed && !windowFailed && cli.ok && window.ok)
    std::printf("  ratio window / cli: wall %.2f  cpu %.2f (target: wall at most 1.10)\n", window.wall / cli.wall,
                window.cpu / cli.cpu);
  if (!plainFailed && !windowFailed && plain.ok && window.ok)
    std::printf("  ratio window / window plain: wall %.2f  cpu %.2f\n", window.wall / plain.wall,
                window.cpu / plain.cpu);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vidora::ApplyAppTheme(app);
  int repeat = 2, seconds = 10;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--seconds" && i + 1 < argc)
      seconds = std::max(1, std::atoi(argv[++i]));
    else
      folder = arg;
  }
  std::unique_ptr<vidora::test::TempDir> scratch;
  if (folder.empty()) {
    scratch = std::make_unique<vidora::test::TempDir>();
    folder = scratch->Path();
  }
  fs::create_directories(folder);
  std::vector<std::string> pair;
  std::string markFile;
  try {
    const std::string source = MakeSource(folder, seconds);
    // Two inputs of distinct names, so that their outputs do not meet.
    pair = {folder + "/task1.mp4", folder + "/task2.mp4"};
    for (const std::string& copy : pair) fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    markFile = MakeMarkPicture(folder);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "preparing the source failed: %s\n", error.what());
    return 1;
  }
  std::printf("%d s source, fastest of %d runs each\n", seconds, repeat);
  Compare("single task", {pair[0]}, folder, markFile, repeat);
  Compare("two tasks at once", pair, folder, markFile, repeat);
  return 0;
}
