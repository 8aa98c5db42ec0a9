// User journeys: the real program, started as a user starts it (a fresh
// home, its own base folder, an X display), driven through its window as a
// person drives it, and what it wrote checked as the user would find it.
//
// Each journey is one row of kJourneys: the media it starts from, the runs
// of the program with the steps the driver does in each (driver/JourneySteps.h),
// checks made while a run waits at a mark or after a signal at one, and
// the files the user must end up with.  Every output is checked by one
// helper (OutputFaults: streams, duration, picture, display aspect, mean
// volume against the source); the output folder must hold exactly the
// expected files, the folder the window shows must be the one they are in,
// and no temporary file may stay behind.
//
// One journey alone: ctest -R 'UserJourney.*<Name>' (or the test program with
// --gtest_filter='*<Name>').  Screenshots of the steps: VIDORA_SCREENSHOT_DIR.
// The journey's files (steps, the driver's reports, the program's logs, the
// outputs) kept for a look: VIDORA_JOURNEY_KEEP names a folder to copy them to.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DvdFixtures.h"
#include "JourneyProgram.h"
#include "MediaFixtures.h"
#include "OutputChecks.h"
#include "SubtitleFixtures.h"

namespace vidora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRunTimeout = 300s;
// How soon a program told to end (SIGTERM, as a session ends) must be gone:
// a few seconds, with room for a loaded machine.
constexpr auto kTermGrace = 8s;
// A sine of this peak has a mean square of -21 dB of full scale.
constexpr double kToneAmplitude = 0.1259;
const std::string kAllDone = "转换完成: 所有任务已转换完成。";
const std::string kWaiting = "等待转换";
const std::string kFinished = "转换完成";
const std::string kFailed = "转换出现错误";

// --- The X server all journeys share --------------------------------------------------

class XServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { server_ = std::make_unique<TXServer>(); }
  void TearDown() override { server_.reset(); }
  static const TXServer& Server() { return *server_; }

 private:
  static std::unique_ptr<TXServer> server_;
};
std::unique_ptr<TXServer> XServerEnvironment::server_;
::testing::Environment* const kXServer = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

// --- Media ---------------------------------------------------------------------------------

// What the journeys know of a source: where it is and how it plays.
struct TSource {
  std::string path;
  double seconds = 0;
  double meanVolumeDb = 0;
  double displayAspect = 0;
  std::string Stem() const { return fs::path(path).stem().string(); }
};

TSource Measured(const std::string& path, double seconds) {
  TSource source{path, seconds, MeanVolumeDb(path), ProbePictureShape(path).DisplayAspect()};
  return source;
}

// The test pattern with a -21 dB tone, MPEG-4 and MP3 in AVI.
TSource Clip(const TJourneyWorld& world, const std::string& name, double seconds, int width = 320, int height = 240) {
  MediaSpec media = AviMpeg4Mp3Spec();
  media.seconds = seconds;
  media.video->width = width;
  media.video->height = height;
  media.audio[0].amplitude = kToneAmplitude;
  return Measured(MakeMedia(world.Sources + "/" + name, media), seconds);
}

// The same as H.264 and AAC in MP4.
TSource Mp4Clip(const TJourneyWorld& world, const std::string& name, double seconds) {
  MediaSpec media = Mp4H264AacSpec();
  media.seconds = seconds;
  media.audio[0].amplitude = kToneAmplitude;
  return Measured(MakeMedia(world.Sources + "/" + name, media), seconds);
}

// What an output of `source` converted whole keeps: its length, its sound
// and the shape of its picture.
OutputExpectation Keeps(const TSource& source) {
  OutputExpectation expected;
  expected.seconds = source.seconds;
  expected.displayAspect = source.displayAspect;
  expected.sourceMeanVolumeDb = source.meanVolumeDb;
  return expected;
}

// --- Journeys ----------------------------------------------------------------------------------

struct TJourneyContext;

struct TRunPlan {
  std::vector<std::string> steps;
  // Checks made while the driver waits at a mark; the mark is answered after.
  std::map<std::string, std::function<void()>> atMark;
  // At this mark the program gets `signal` instead of an answer.
  std::string signalMark;
  int signal = 0;
};

struct TExpectedFile {
  std::string name;
  OutputExpectation expected;
};

struct TJourney {
  std::vector<TRunPlan> runs;
  std::string outputFolder;            // where the outputs belong and what the window shows
  std::vector<TExpectedFile> outputs;  // exactly what the folder holds at the end
  // The program was ended before it could write them all: an output may be
  // missing, but one that is there must be whole (and nothing else is there).
  bool outputsMayBeMissing = false;
  // A conversion was stopped: its playable part may stay beside the outputs
  // under the name that says so, "<stem>.unfinished<ext>".
  bool unfinishedMayRemain = false;
  std::vector<std::string> untouchedFolders;           // folders that must stay without files
  std::function<void(const TJourneyContext&)> checks;  // what else the journey checks
};

struct TJourneyContext {
  TJourneyWorld world;
  std::vector<TDriverReport> reports;  // one per run
  const TDriverReport& Last() const { return reports.back(); }
};

struct JourneyCase {
  const char* name;
  std::function<TJourney(TJourneyContext&)> prepare;
};

// The journey's name in test listings (ctest names the cases after it).
void PrintTo(const JourneyCase& journey, std::ostream* out) { *out << journey.name; }

std::string Join(const std::vector<std::string>& items, const std::string& separator = ", ") {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

std::string RowsText(const std::optional<std::vector<TReportRow>>& rows) {
  if (!rows) return "(no list reported)";
  std::vector<std::string> texts;
  for (const TReportRow& row : *rows) texts.push_back(row.Status + " " + row.Cell("输入文件"));
  return std::to_string(rows->size()) + " rows [" + Join(texts) + "]";
}

// A file of the folder, if it exists, with how long it plays.
std::string Describe(const std::string& path) {
  if (!fs::exists(path)) return "none";
  std::string text = fs::path(path).filename().string() + " (" + std::to_string(fs::file_size(path)) + " bytes";
  try {
    text += ", plays " + Fixed(ProbeDurationSeconds(path), 2) + " s";
  } catch (const std::exception&) {
    text += ", unreadable";
  }
  return text + ")";
}

// No file is under the final name `name` of `folder` (at a mark).
std::function<void()> NoFinalName(const std::string& folder, const std::string& name, const std::string& when) {
  return [folder, name, when] {
    EXPECT_FALSE(fs::exists(folder + "/" + name))
        << when << ": a file is already under the final name: " << Describe(folder + "/" + name);
  };
}

// A run that does its steps and stops where they end.
TRunPlan Steps(std::initializer_list<std::string> steps) {
  TRunPlan plan;
  plan.steps = steps;
  return plan;
}

// A run that does its steps, then converts: 开始, the end message answered,
// the list and the output folder reported, a screenshot, 退出.
TRunPlan ConvertAfter(std::initializer_list<std::string> steps) {
  TRunPlan plan = Steps(steps);
  plan.steps.insert(plan.steps.end(), {Step({"start"}), Step({"wait-end"}), Step({"rows", "ended"}),
                                       Step({"folder", "shown"}), Step({"screenshot", "ended"}), Step({"quit"})});
  return plan;
}

// 1. Three files added through 添加文件, the default format, 开始.
TJourney DefaultConversion(TJourneyContext& context) {
  const TJourneyWorld& world = context.world;
  const TSource a = Clip(world, "first.avi", 3);
  const TSource b = Clip(world, "second.avi", 2);
  const TSource c = Mp4Clip(world, "third.mp4", 2.5);
  TJourney journey;
  journey.outputFolder = world.DefaultOutputFolder();
  journey.runs.push_back(ConvertAfter({Step({"add-files", a.path, b.path, c.path}), Step({"rows", "added"})}));
  for (const TSource* source : {&a, &b, &c}) journey.outputs.push_back({source->Stem() + ".mp4", Keeps(*source)});
  journey.checks = [](const TJourneyContext& done) {
    const std::vector<std::string> messages = done.Last().Messages();
    EXPECT_TRUE(messages == std::vector<std::string>{kAllDone})
        << "the messages shown: " << Join(messages, " | ") << "; expected only \"" << kAllDone << "\"";
  };
  return journey;
}

// 2. Files added, then another class, a format of it and another folder,
// then 开始.
TJourney FormatAndFolder(TJourneyContext& context) {
  const TJourneyWorld& world = context.world;
  const TSource a = Clip(world, "first.avi", 2);
  const TSource b = Clip(world, "second.avi", 3);
  const std::string chosen = world.Root.File("chosen");
  fs::create_directories(chosen);
  TJourney journey;
  journey.outputFolder = chosen;
  journey.untouchedFolders = {world.DefaultOutputFolder()};
  journey.runs.push_back(ConvertAfter({Step({"add-files", a.path, b.path}), Step({"format", "音频", "MP3"}),
                                       Step({"output-folder", chosen}), Step({"folder", "chosen"})}));
  for (const TSource* source : {&a, &b}) {
    OutputExpectation sound = Keeps(*source);
    sound.video = false;
    sound.displayAspect = 0;
    sound.container = "mp3";
    journey.outputs.push_back({source->Stem() + ".mp3", sound});
  }
  return journey;
}

// 3. The iPhone format (1280x720) chosen, then a 4:3 clip and a 333x211 one
// dropped on the window.
TJourney DeviceFormat(TJourneyContext& context) {
  const TJourneyWorld& world = context.world;
  const TSource square = Clip(world, "four-three.avi", 2);
  const TSource odd = Clip(world, "odd-size.avi", 2, 333, 211);
  TJourney journey;
  journey.outputFolder = world.DefaultOutputFolder();
  journey.runs.push_back(
      // The files first, then the format: a format picked for listed tasks
      // takes its frame size as it is (adding fits it to the source instead).
      ConvertAfter({Step({"drop", square.path, odd.path}), Step({"format", "移动设备", "iPhone (H.264/AAC)"})}));
  for (const TSource* source : {&square, &odd}) {
    OutputExpectation device = Keeps(*source);
    device.width = 1280;
    device.height = 720;
    device.displayAspect = 1280.0 / 720.0;
    journey.outputs.push_back({source->Stem() + ".mp4", device});
  }
  journey.checks = [folder = journey.outputFolder, square, odd](const TJourneyContext&) {
    // The picture keeps its shape inside black bars: measured in a decoded frame.
    for (const TSource* source : {&square, &odd}) {
      SCOPED_TRACE(source->Stem());
      const std::string output = folder + "/" + source->Stem() + ".mp4";
      if (!fs::exists(output)) continue;
      const std::vector<GreyPicture> pictures = DecodeGreyPictures(output);
      const GreyPicture* picture = PictureAt(pictures, 1.0);
      ASSERT_NE(picture, nullptr);
      const PictureContent content = ContentInsideBars(*picture);
      const double aspect = double(content.Width()) / content.Height();
      EXPECT_NEAR(aspect, source->displayAspect, 0.02 * source->displayAspect)
          << "the picture fills " << content.Width() << "x" << content.Height() << " at (" << content.left << ","
          << content.top << ") of " << picture->width << "x" << picture->height << ": aspect " << Fixed(aspect, 3)
          << ", source " << Fixed(source->displayAspect, 3);
      // Bars on two opposite sides, the same on both.
      EXPECT_LE(std::abs(content.left - (picture->width - content.right)), 4) << "left and right bars differ";
      EXPECT_LE(std::abs(content.top - (picture->height - content.bottom)), 4) << "top and bottom bars differ";
    }
  };
  return journey;
}

// 4. 停止 in the middle of a long clip, then 开始 again.
TJourney StopAndRetry(TJourneyContext& context) {
  const TJourneyWorld& world = context.world;
  const TSource longer = Clip(world, "long.avi", 60, 160, 120);
  TJourney journey;
  journey.outputFolder = world.DefaultOutputFolder();
  const std::string name = longer.Stem() + ".mp4";
  TRunPlan run = ConvertAfter({Step({"add-files", longer.path}), Step({"start"}), Step({"wait-progress", "10"}),
                               Step({"mark", "converting"}), Step({"stop"}), Step({"rows", "stopped"}),
                               Step({"mark", "stopped"})});
  run.atMark = {{"converting", NoFinalName(journey.outputFolder, name, "while converting")},
                {"stopped", NoFinalName(journey.outputFolder, name, "after 停止")}};
  journey.runs.push_back(run);
  journey.outputs.push_back({name, Keeps(longer)});
  journey.unfinishedMayRemain = true;
  return journey;
}

// 5. kill -9 in the middle of a batch; the program started again converts.
TJourney KillAndRestart(TJourneyContext& context) {
  const TJourneyWorld& world = context.world;
  const TSource a = Clip(world, "first.avi", 20, 160, 120);
  const TSource b = Clip(world, "second.avi", 3);
  const TSource c = Clip(world, "third.avi", 3);
  TJourney journey;
  journey.outputFolder = world.DefaultOutputFolder();
  TRunPlan killed = Steps({Step({"add-files", a.path, b.path, c.path}), Step({"start"}), Step({"wait-progress", "5"}),
                           Step({"mark", "converting"})});
  killed.signalMark = "converting";
  killed.signal = SIGKILL;
  journey.runs.push_back(killed);
  journey.runs.push_back(ConvertAfter({Step({"rows", "restarted"})}));
  for (const TSource* source : {&a, &b, &c}) journey.outputs.push_back({source->Stem() + ".mp4", Keeps(*source)});
  journey.checks = [](const TJourneyContext& done) {
    const auto rows = done.reports[1].Rows("restarted");
    ASSERT_TRUE(rows && rows->size() == 3)
        << "after the restart the list shows " << RowsText(rows) << ", expected the 3 tasks of the killed batch";
    for (const TReportRow& row : *rows)
      EXPECT_TRUE(row.Status == kWaiting) << row.Cell("输入文件") << " shows \"" << row.Status << "\"";
  };
  return journey;
}

// 6. SIGTERM in the middle of a batch: the program ends on its own.
TJourney TermDuringBatch(TJourneyContext& context) {
  const TJourneyWorld& world = context.world;
  const TSource a = Clip(world, "first.avi", 20, 160, 120);
  const TSource b = Clip(world, "second.avi", 3);
  TJourney journey;
  journey.outputFolder = world.DefaultOutputFolder();
  TRunPlan ended = Steps({Step({"add-files", a.path, b.path}), Step({"start"}), Step({"wait-progress", "5"}),
                          Step({"mark", "converting"})});
  ended.signalMark = "converting";
  ended.signal = SIGTERM;
  journey.runs.push_back(ended);
  journey.runs.push_back(Steps({Step({"rows", "restarted"}), Step({"quit"})}));
  // Nothing incomplete under a final name: what is there is whole.
  for (const TSource* source : {&a, &b}) journey.outputs.push_back({source->Stem() + ".mp4", Keeps(*source)});
  journey.outputsMayBeMissing = true;
  journey.unfinishedMayRemain = true;
  journey.checks = [](const TJourneyContext& done) {
    const auto rows = done.reports[1].Rows("restarted");
    EXPECT_TRUE(rows && rows->size() == 2)
        << "the task list was not saved: after a restart the list shows " << RowsText(rows);
    // The program asked nothing on its way out.
    EXPECT_TRUE(done.reports[0].Messages().empty()) << "it showed " << Join(done.reports[0].Messages(), " | ");
  };
  return journey;
}

// 7. An input whose header promises 10 s and whose data ends at about 5 s.
TJourney TruncatedInput(TJourneyContext& context) {
  const TJourneyWorld& world = context.world;
  // Matroska keeps the duration in its header, written there at the end.
  MediaSpec media = AviMpeg4Mp3Spec();
  media.format = "matroska";
  media.seconds = 10;
  media.audio[0].amplitude = kToneAmplitude;
  const std::string whole = MakeMedia(world.Root.File("whole.mkv"), media);
  const std::string bytes = ReadFileBytes(whole);
  const std::string cut = world.Sources + "/cut.mkv";
  WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2));
  EXPECT_NEAR(ProbeDurationSeconds(cut), 10, 0.1) << "the cut file's header no longer says 10 s";
  // What the data holds: the pictures that decode.
  const TSource truncated = Measured(cut, double(DecodeVideoFrames(cut).size()) / 25.0);
  TJourney journey;
  journey.outputFolder = world.DefaultOutputFolder();
  journey.runs.push_back(ConvertAfter({Step({"add-files", cut})}));
  OutputExpectation expected = Keeps(truncated);
  // The data ends inside a cluster: sound and picture may end apart.
  expected.secondsTolerance = 0.5;
  journey.outputs.push_back({"cut.mp4", expected});
  journey.checks = [](const TJourneyContext& done) {
    const auto rows = done.Last().Rows("ended");
    ASSERT_TRUE(rows && rows->size() == 1) << RowsText(rows);
    const std::string status = rows->front().Status;
    EXPECT_TRUE(status != kFinished && status != kFailed)
        << "the row shows \"" << status << "\", plain " << (status == kFinished ? "success" : "failure")
        << ", not a warning";
    const std::vector<std::string> messages = done.Last().Messages();
    ASSERT_EQ(messages.size(), 1u) << Join(messages, " | ");
    EXPECT_TRUE(messages[0] != kAllDone) << "the end message gives no reason: \"" << messages[0] << "\"";
  };
  return journey;
}

// 8. 编辑: a trim from 1 s to 3.5 s.
TJourney EditedTrim(TJourneyContext& context) {
  const TJourneyWorld& world = context.world;
  const TSource clip = Clip(world, "clip.avi", 5);
  TJourney journey;
  journey.outputFolder = world.DefaultOutputFolder();
  journey.runs.push_back(ConvertAfter(
      {Step({"add-files", clip.path}), Step({"select", "1"}), Step({"edit-trim", "00:00:01.000", "00:00:03.500"})}));
  OutputExpectation trimmed = Keeps(clip);
  trimmed.seconds = 2.5;
  journey.outputs.push_back({"clip.mp4", trimmed});
  return journey;
}

// 9. Two rows selected and joined (合并选中文件).
TJourney JoinTwo(TJourneyContext& context) {
  const TJourneyWorld& world = context.world;
  const TSource a = Clip(world, "first.avi", 2);
  const TSource b = Clip(world, "second.avi", 3);
  TJourney journey;
  journey.outputFolder = world.DefaultOutputFolder();
  journey.runs.push_back(ConvertAfter({Step({"add-files", a.path, b.path}), Step({"select", "1", "2"}),
                                       Step({"join", "joined"}), Step({"rows", "joined"})}));
  OutputExpectation joined = Keeps(a);
  joined.seconds = a.seconds + b.seconds;
  journey.outputs.push_back({"joined.mp4", joined});
  return journey;
}

// 10. A SubRip file given to the task (字幕 -> 添加外挂字幕): burnt in.
TJourney Subtitles(TJourneyContext& context) {
  const TJourneyWorld& world = context.world;
  const TSource clip = Clip(world, "clip.avi", 4);
  const std::string subtitles = world.Root.File("words.srt");
  WriteFileBytes(subtitles, SrtText({{0.5, 3.5, "SUBTITLE TEXT 字幕"}}));
  TJourney journey;
  journey.outputFolder = world.DefaultOutputFolder();
  journey.runs.push_back(ConvertAfter({Step({"add-files", clip.path}), Step({"select", "1"}),
                                       Step({"subtitle", subtitles}), Step({"rows", "subtitled"})}));
  journey.outputs.push_back({"clip.mp4", Keeps(clip)});
  journey.checks = [folder = journey.outputFolder, clip](const TJourneyContext&) {
    const std::string output = folder + "/clip.mp4";
    if (!fs::exists(output)) return;
    // The same moment of the source and of the output: the text makes the
    // lower half differ far more than the coding does in the upper half.
    const std::vector<GreyPicture> with = DecodeGreyPictures(output);
    const std::vector<GreyPicture> without = DecodeGreyPictures(clip.path);
    const GreyPicture* shown = PictureAt(with, 2.0);
    const GreyPicture* plain = PictureAt(without, 2.0);
    ASSERT_TRUE(shown && plain);
    ASSERT_EQ(shown->width, plain->width);
    ASSERT_EQ(shown->height, plain->height);
    const auto differing = [&](int top, int bottom) {
      int count = 0;
      for (int y = top; y < bottom; ++y)
        for (int x = 0; x < shown->width; ++x) {
          const size_t at = size_t(y) * size_t(shown->width) + size_t(x);
          count += std::abs(int(shown->pixels[at]) - int(plain->pixels[at])) > 48;
        }
      return count;
    };
    const int upper = differing(0, shown->height / 2);
    const int lower = differing(shown->height / 2, shown->height);
    EXPECT_GT(lower, 300) << "no subtitle text in the picture (" << lower << " pixels differ in the lower half)";
    EXPECT_GT(lower, 5 * upper) << lower << " pixels differ in the lower half, " << upper << " in the upper";
  };
  return journey;
}

// 11. A DVD folder through 文件 -> 选择DVD目录, with VIDORA_HOME set.
TJourney DvdFolder(TJourneyContext& context) {
  const TJourneyWorld& world = context.world;
  const DvdFixture disc = MakeTwoTitleDvd(world.Sources);
  const std::string vob = disc.folder + "/VIDEO_TS/VTS_01_1.VOB";
  const TSource title = Measured(vob, TwoTitleDvdTitles()[0].seconds);
  TJourney journey;
  journey.outputFolder = world.DefaultOutputFolder();
  journey.runs.push_back(ConvertAfter({Step({"dvd-folder", disc.folder, "movie"}), Step({"rows", "added"})}));
  journey.outputs.push_back({"movie.mp4", Keeps(title)});
  return journey;
}

const JourneyCase kJourneys[] = {
    {"DefaultConversion", DefaultConversion},
    {"FormatAndFolder", FormatAndFolder},
    {"DeviceFormat", DeviceFormat},
    {"StopAndRetry", StopAndRetry},
    {"KillAndRestart", KillAndRestart},
    {"TermDuringBatch", TermDuringBatch},
    {"TruncatedInput", TruncatedInput},
    {"EditedTrim", EditedTrim},
    {"JoinTwo", JoinTwo},
    {"Subtitles", Subtitles},
    {"DvdFolder", DvdFolder},
};

// --- Running and checking ------------------------------------------------------------------

// The last lines of a log, for failure messages.
std::string Tail(const std::string& log, size_t lines = 25) {
  size_t at = log.size();
  for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = log.rfind('\n', at - 1);
  return at == std::string::npos ? log : log.substr(at + 1);
}

// The sanitizers' reports in the program's log.
void CheckLog(const std::string& log) {
  for (const char* error : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"}) {
    const size_t at = log.find(error);
    if (at != std::string::npos) ADD_FAILURE() << log.substr(at, 3000);
  }
}

// Runs the program once through `plan`; the driver's report is kept.
void RunOnce(TJourneyContext& context, const TRunPlan& plan, const std::string& name) {
  SCOPED_TRACE(name);
  TProgramRun run(XServerEnvironment::Server(), context.world, name, plan.steps);
  bool signalled = false;
  for (const std::string& step : plan.steps) {
    if (step.rfind("mark\t", 0) != 0) continue;
    const std::string mark = step.substr(5);
    if (!run.WaitForMark(mark, kRunTimeout)) {
      ADD_FAILURE() << "the journey never reached \"" << mark << "\"";
      break;
    }
    if (mark == plan.signalMark) {
      run.Signal(plan.signal);
      signalled = true;
      break;
    }
    if (const auto check = plan.atMark.find(mark); check != plan.atMark.end()) check->second();
    run.Answer(mark);
  }
  std::optional<int> status;
  if (signalled && plan.signal == SIGTERM) {
    // A user's session ends this way: the program must go by itself, soon.
    status = run.WaitForEnd(kTermGrace);
    EXPECT_TRUE(status.has_value()) << "still running " << kTermGrace.count() << " s after SIGTERM";
    // Ending by itself: its own shut-down, not the signal's default death.
    if (status) {
      EXPECT_NE(*status, -1) << "SIGTERM killed the program: it did not shut down on its own";
    }
  } else {
    status = run.WaitForEnd(signalled ? 30s : kRunTimeout);
    EXPECT_TRUE(status.has_value()) << "the program did not end";
  }
  if (!status) {
    run.Signal(SIGKILL);
    run.WaitForEnd(30s);
  }
  context.reports.push_back(run.Report());
  const TDriverReport& report = context.reports.back();
  const std::string log = run.Log();
  for (const std::string& failure : report.Failures())
    ADD_FAILURE() << failure << "\n  the list: " << RowsText(report.Rows("failure"))
                  << "\n  messages: " << (report.Messages().empty() ? "none" : Join(report.Messages(), " | "));
  for (const std::string& shown : report.Unexpected()) ADD_FAILURE() << "the program showed an unasked-for " << shown;
  if (!signalled) {
    // A driver that reported no failure and no end: the program went first.
    if (report.Failures().empty()) {
      EXPECT_TRUE(report.Done()) << "the program ended in the middle of the journey:\n" << report.Text() << Tail(log);
    }
    if (status) {
      EXPECT_EQ(*status, 0) << "the program ended with status " << *status << "\n" << Tail(log);
    }
  }
  CheckLog(log);
}

// Where a file named `name` was written instead, if anywhere below `root`.
std::vector<std::string> FoundElsewhere(const TJourneyWorld& world, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& file : FilesBelow(world.Root.Path())) {
    const std::string path = world.Root.File(file);
    if (fs::path(file).filename() == name && path.rfind(world.Sources + "/", 0) != 0) found.push_back(path);
  }
  return found;
}

void CheckOutputs(const TJourneyContext& context, const TJourney& journey) {
  std::vector<std::string> expectedNames;
  for (const TExpectedFile& file : journey.outputs) {
    expectedNames.push_back(file.name);
    const std::string path = journey.outputFolder + "/" + file.name;
    if (journey.outputsMayBeMissing && !fs::exists(path)) continue;
    std::vector<std::string> faults = OutputFaults(path, file.expected);
    if (faults == std::vector<std::string>{"no file"}) {
      const std::vector<std::string> elsewhere = FoundElsewhere(context.world, file.name);
      std::vector<std::string> held;
      for (const std::string& name : FilesBelow(journey.outputFolder))
        held.push_back(Describe(journey.outputFolder + "/" + name));
      faults = {elsewhere.empty()
                    ? "never written (the output folder holds " + (held.empty() ? "nothing" : Join(held)) + ")"
                    : "not in the output folder; written to " + Join(elsewhere)};
    }
    EXPECT_TRUE(faults.empty()) << file.name << ": " << Join(faults, "; ");
  }
  std::sort(expectedNames.begin(), expectedNames.end());
  std::vector<std::string> held = FilesBelow(journey.outputFolder);
  if (journey.unfinishedMayRemain) {
    std::erase_if(held, [&](const std::string& name) {
      for (const TExpectedFile& file : journey.outputs) {
        const fs::path expected(file.name);
        if (name != expected.stem().string() + ".unfinished" + expected.extension().string()) continue;
        EXPECT_GT(ProbeDurationSeconds(journey.outputFolder + "/" + name), 0.0) << name << " does not play";
        return true;
      }
      return false;
    });
  }
  if (journey.outputsMayBeMissing)
    std::erase_if(expectedNames,
                  [&held](const std::string& name) { return !std::count(held.begin(), held.end(), name); });
  EXPECT_EQ(held, expectedNames) << "the output folder " << journey.outputFolder
                                 << " does not hold exactly the outputs";
  for (const std::string& folder : journey.untouchedFolders)
    EXPECT_EQ(FilesBelow(folder), std::vector<std::string>{}) << folder << " got files";
}

// The local path of a "file://" address, its %XX escapes decoded.
std::string LocalPath(const std::string& address) {
  const std::string prefix = "file://";
  const std::string escaped = address.rfind(prefix, 0) == 0 ? address.substr(prefix.size()) : address;
  std::string path;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%' && i + 2 < escaped.size()) {
      path += char(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += escaped[i];
    }
  }
  return path;
}

// The same folder, whether or not written with a trailing "/".
bool SameFolder(const std::string& a, const std::string& b) {
  return fs::path(a + "/").lexically_normal() == fs::path(b + "/").lexically_normal();
}

void CheckWindowAndLeftovers(const TJourneyContext& context, const TJourney& journey) {
  const std::string shown = context.Last().Folder("shown");
  EXPECT_TRUE(shown.empty() || SameFolder(shown, journey.outputFolder))
      << "the window shows " << shown << " as the output folder, the outputs belong in " << journey.outputFolder;
  // The folder opener, when the program asked for one, got the output folder.
  const std::string opened = ReadFileBytes(context.world.OpenedList);
  for (size_t start = 0, end; start < opened.size(); start = end + 1) {
    end = opened.find('\n', start);
    if (end == std::string::npos) end = opened.size();
    const std::string address = opened.substr(start, end - start);
    EXPECT_TRUE(SameFolder(LocalPath(address), journey.outputFolder))
        << "the after-batch action opened " << LocalPath(address) << ", not the output folder " << journey.outputFolder;
  }
  EXPECT_EQ(FilesBelow(context.world.Tmp), std::vector<std::string>{}) << "temporary files left behind";
  EXPECT_EQ(FilesBelow(context.world.VidoraHome + "/temp"), std::vector<std::string>{})
      << "files left in the program's temp folder";
}

class UserJourney : public ::testing::TestWithParam<JourneyCase> {};

TEST_P(UserJourney, GivesTheUserWhatTheyAskedFor) {
  TJourneyContext context;
  TJourney journey = GetParam().prepare(context);
  for (size_t run = 0; run < journey.runs.size(); ++run)
    RunOnce(context, journey.runs[run], std::string(GetParam().name) + "-" + std::to_string(run + 1));
  CheckOutputs(context, journey);
  CheckWindowAndLeftovers(context, journey);
  if (journey.checks) journey.checks(context);
  // For a look afterwards: the steps, reports, logs and files of the journey.
  if (const char* keep = std::getenv("VIDORA_JOURNEY_KEEP")) {
    const fs::path kept = fs::path(keep) / GetParam().name;
    std::error_code error;
    fs::create_directories(kept, error);
    fs::copy(context.world.Root.Path(), kept, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             error);
    EXPECT_FALSE(error) << "the journey's files were not kept in " << kept << ": " << error.message();
  }
}

INSTANTIATE_TEST_SUITE_P(Window, UserJourney, ::testing::ValuesIn(kJourneys),
                         [](const ::testing::TestParamInfo<JourneyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vidora::test
