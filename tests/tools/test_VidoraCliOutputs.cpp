// vidora-cli's outputs when things go wrong around a conversion: a disk that
// fills (a file-size limit on the program, early and at the very end) fails
// the task in every output format and leaves no file at all; programs
// converting inputs of the same name into one folder at the same time each
// finish with an output of their own; a trim range beyond the input fails;
// a stopped conversion keeps a file that plays under its unfinished name; a
// killed one leaves only a hidden part, which the next run removes; a
// truncated input finishes with a warning.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "EngineSession.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::FilesIn;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// vidora-cli as a child (stdout and stderr on one pipe), with a file-size
// limit of its own when given: writes beyond it fail as on a full disk.
test::ChildProcess Cli(const std::vector<std::string>& arguments,
                       rlim_t fileSizeLimit = RLIM_INFINITY) {
  test::ChildOptions options;
  options.fileSizeLimit = fileSizeLimit;
  return test::VidoraCli(arguments, options);
}

off_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

class VidoraCliOutputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    avi_ = test::AviMpeg4Mp3(dir_->Path());
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::unique_ptr<test::TempDir> dir_;
  static std::string avi_;  // 2 s, 320x240, 440 Hz
};

std::unique_ptr<test::TempDir> VidoraCliOutputs::dir_;
std::string VidoraCliOutputs::avi_;

// (format x where the disk fills): the first writes, or the last bytes of
// the file (for most formats the trailer).  Each fails with the system's
// reason and leaves the folder empty.
TEST_F(VidoraCliOutputs, AFullDiskFailsEveryFormatAndLeavesNoFile) {
  const char* formats[] = {"mp4", "mkv", "webm", "avi", "mp3"};
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    // The size the whole output takes.
    test::TempDir whole;
    test::ChildProcess full = Cli({"-q", "-f", format, "-o", whole.Path(), avi_});
    ASSERT_EQ(full.Finish(), 0) << full.Output();
    const std::vector<std::string> written = FilesIn(whole.Path());
    ASSERT_EQ(written.size(), 1u);
    const off_t size = FileSize(whole.File(written[0]));
    ASSERT_GT(size, 16 * 1024) << "the output must outgrow the early limit";

    struct Limit {
      const char* where;
      rlim_t bytes;
    };
    const Limit limits[] = {{"early", 16 * 1024}, {"at the end", rlim_t(size) - 256}};
    for (const Limit& limit : limits) {
      SCOPED_TRACE(limit.where);
      test::TempDir out;
      test::ChildProcess cut = Cli({"-q", "-f", format, "-o", out.Path(), avi_}, limit.bytes);
      EXPECT_EQ(cut.Finish(), 1) << cut.Output();
      EXPECT_TRUE(Contains(cut.Output(), "File too large")) << cut.Output();
      EXPECT_FALSE(Contains(cut.Output(), "finished")) << cut.Output();
      EXPECT_EQ(test::AllFilesIn(out.Path()), std::vector<std::string>{}) << "no file, no part";
    }
  }
}

// Three programs at once, each converting its own "clip.avi" (other tones)
// into the same folder: each output keeps its own content.
TEST_F(VidoraCliOutputs, ProgramsConvertingTheSameNameIntoOneFolderEachGetAnOutput) {
  const double tones[] = {440, 660, 880};
  std::vector<std::unique_ptr<test::TempDir>> sources;
  std::vector<std::string> inputs;
  for (double tone : tones) {
    sources.push_back(std::make_unique<test::TempDir>());
    test::MediaSpec clipSpec = test::AviMpeg4Mp3Spec();
    clipSpec.audio[0].frequency = tone;
    inputs.push_back(test::MakeMedia(sources.back()->File("clip.avi"), clipSpec));
  }
  test::TempDir out;
  std::vector<std::unique_ptr<test::ChildProcess>> programs;
  for (const std::string& input : inputs)
    programs.push_back(std::make_unique<test::ChildProcess>(Cli({"-q", "-f", "mkv", "-o", out.Path(), input})));
  for (auto& program : programs) EXPECT_EQ(program->Finish(), 0) << program->Output();

  const std::vector<std::string> files = FilesIn(out.Path());
  ASSERT_EQ(files, (std::vector<std::string>{"clip.mkv", "clip_1.mkv", "clip_2.mkv"}));
  std::vector<double> found;
  for (const std::string& file : files) {
    const std::string output = out.File(file);
    EXPECT_NEAR(test::ProbeDurationSeconds(output), 2.0, 0.2) << file;
    int rate = 0;
    const std::vector<float> samples = test::DecodeAudioMono(output, -1, &rate);
    found.push_back(std::round(test::DominantFrequency(samples, rate) / 10) * 10);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<double>{440, 660, 880})) << "no output was written twice";
}

TEST_F(VidoraCliOutputs, ATrimRangeBeyondTheInputFails) {
  test::TempDir out;
  test::ChildProcess cli = Cli({"-q", "-f", "mp4", "--trim", "00:00:05.000,00:00:06.000", "-o", out.Path(), avi_});
  EXPECT_EQ(cli.Finish(), 1) << cli.Output();
  EXPECT_TRUE(Contains(cli.Output(), "after the end of")) << cli.Output();
  EXPECT_EQ(FilesIn(out.Path()), std::vector<std::string>{});
}

TEST_F(VidoraCliOutputs, AStoppedConversionKeepsAFileThatPlays) {
  test::MediaSpec clipSpec = test::AviMpeg4Mp3Spec();
  clipSpec.seconds = 20;
  const std::string longInput = test::MakeMedia(dir_->File("long.avi"), clipSpec);
  test::TempDir out;
  // Upscaled (to the input's 4:3: the picture fills the frame) so that the
  // conversion takes far longer than the test waits.
  test::ChildProcess cli = Cli({"-f", "mkv", "--size", "1280x960", "-o", out.Path(), longInput});
  ASSERT_GT(cli.Pid(), 0);
  ASSERT_TRUE(cli.ReadUntil("%  elapsed", std::chrono::seconds(60))) << cli.Output();
  ASSERT_EQ(kill(cli.Pid(), SIGINT), 0);
  EXPECT_NE(cli.Finish(), 0) << cli.Output();
  const std::string output = out.File("long.unfinished.mkv");
  EXPECT_TRUE(Contains(cli.Output(), "stopped after")) << cli.Output();
  EXPECT_TRUE(Contains(cli.Output(), "kept as " + output + "\n")) << cli.Output();

  ASSERT_EQ(test::AllFilesIn(out.Path()), std::vector<std::string>{"long.unfinished.mkv"});
  const std::vector<test::FrameInfo> frames = test::DecodeVideoFrames(output);
  ASSERT_GT(frames.size(), 0u);
  EXPECT_LT(frames.size(), 500u);
  EXPECT_EQ(frames[0].patternIndex, 0);
  EXPECT_EQ(frames.back().patternIndex, int(frames.size()) - 1) << "every picture up to the stop";
  EXPECT_GT(test::ProbeDurationSeconds(output), 0.0);
}

// A truncated input (its header says 10 s, its data ends at about 4.8 s)
// converts and finishes, with a warning line naming both durations, shown
// even when quiet; the exit status stays that of a finished run.
TEST_F(VidoraCliOutputs, ATruncatedInputFinishesWithAWarning) {
  const std::string truncated = test::TruncatedMkv(dir_->Path());
  test::TempDir out;
  test::ChildProcess cli = Cli({"-q", "-f", "mkv", "-o", out.Path(), truncated});
  EXPECT_EQ(cli.Finish(), 0) << cli.Output();
  EXPECT_TRUE(Contains(cli.Output(), "[1/1] truncated.mkv -> truncated.mkv: warning: 输出时长 "))
      << cli.Output();
  EXPECT_TRUE(Contains(cli.Output(), "短于输入的 10.0 秒：输入文件可能已损坏或不完整\n"))
      << cli.Output();
  ASSERT_EQ(FilesIn(out.Path()), std::vector<std::string>{"truncated.mkv"});
  EXPECT_NEAR(test::ProbeDurationSeconds(out.File("truncated.mkv")), 4.8, 0.6);

  test::ChildProcess whole = Cli({"-q", "-f", "mkv", "-o", out.Path(), avi_});
  EXPECT_EQ(whole.Finish(), 0) << whole.Output();
  EXPECT_EQ(whole.Output(), "") << "a whole input warns of nothing";
}

// A run killed outright (kill -9) leaves no file under a final name, only its
// hidden part.  The clean-up removes it and leaves the part of a process that
// still runs alone; vidora-cli runs it on its output folder before it
// converts.
TEST_F(VidoraCliOutputs, AKilledRunLeavesOnlyAPartWhichTheCleanUpRemoves) {
  test::MediaSpec clipSpec = test::AviMpeg4Mp3Spec();
  clipSpec.seconds = 20;
  const std::string longInput = test::MakeMedia(dir_->File("killed.avi"), clipSpec);
  test::TempDir out;
  test::ChildProcess cli = Cli({"-f", "mp4", "--size", "1280x960", "-o", out.Path(), longInput});
  ASSERT_GT(cli.Pid(), 0);
  ASSERT_TRUE(cli.ReadUntil("%  elapsed", std::chrono::seconds(60))) << cli.Output();
  const pid_t killed = cli.Pid();
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  EXPECT_EQ(cli.Wait(), -1) << "ended by the signal";
  const std::string stale = ".killed.vidora-" + std::to_string(killed) + ".part.mp4";
  ASSERT_EQ(test::AllFilesIn(out.Path()), std::vector<std::string>{stale});
  EXPECT_GT(FileSize(out.File(stale)), 0);

  // A part this (running) process writes stays.
  const std::string live = ".other.vidora-" + std::to_string(getpid()) + ".part.mkv";
  test::WriteFileBytes(out.File(live), "being written");
  EXPECT_EQ(RemoveStaleOutputParts(out.Path()), 1);
  EXPECT_EQ(test::AllFilesIn(out.Path()), std::vector<std::string>{live});

  test::WriteFileBytes(out.File(stale), "left by the killed run");
  test::ChildProcess next = Cli({"-q", "-f", "mkv", "-o", out.Path(), avi_});
  EXPECT_EQ(next.Finish(), 0) << next.Output();
  EXPECT_EQ(test::AllFilesIn(out.Path()),
            (std::vector<std::string>{live, "avi_mpeg4_mp3.mkv"}));
}

}  // namespace
}  // namespace vidora
