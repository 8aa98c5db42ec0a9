// vidora-cli interrupted and misled as a user's shell would do it: each way a
// run is interrupted (Ctrl-C, SIGTERM, SIGHUP, a reader of the standard
// output that goes away, Ctrl-C twice) exits 130 and leaves a file that
// plays under its unfinished name, or nothing at all (no hidden part either,
// and never a file under the final name); file names with control characters are shown escaped; a
// DVD that is not there says so; a failure that points to "the error log"
// shows the log's lines.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::FilesIn;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class VidoraCliInterrupts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    test::MediaSpec clipSpec = test::AviMpeg4Mp3Spec();
    clipSpec.seconds = 20;
    long_ = test::MakeMedia(dir_->File("long.avi"), clipSpec);
    avi_ = test::AviMpeg4Mp3(dir_->Path());
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::unique_ptr<test::TempDir> dir_;
  static std::string long_;  // 20 s, 320x240, 440 Hz
  static std::string avi_;   // 2 s
};

std::unique_ptr<test::TempDir> VidoraCliInterrupts::dir_;
std::string VidoraCliInterrupts::long_;
std::string VidoraCliInterrupts::avi_;

// How a run is interrupted.
struct InterruptCase {
  const char* name;
  int signal;         // sent to the program; 0: its standard output is closed
  bool twice;         // the signal comes again at once (Ctrl-C, Ctrl-C)
  const char* said;   // in what the program wrote (its error stream when the output closed)
};

class Interruptions : public VidoraCliInterrupts,
                      public ::testing::WithParamInterface<InterruptCase> {};

// The conversion stops; its file, if any, plays from the first picture on,
// every picture in turn up to where it stopped.
TEST_P(Interruptions, ExitWith130AndLeaveAPlayableFileOrNone) {
  const InterruptCase& c = GetParam();
  test::TempDir out;
  test::TempDir scratch;
  test::ChildOptions options;
  if (c.signal == 0) options.errorFile = scratch.File("stderr.txt");
  // Upscaled (to the input's 4:3: the picture fills the frame, its pattern
  // reads back) so that the conversion takes far longer than the test waits;
  // two tasks, so that one is still waiting when the run is interrupted.
  test::ChildProcess cli = test::VidoraCli(
      {"-f", "mkv", "--size", "1280x960", "-o", out.Path(), long_, long_}, options);
  ASSERT_GT(cli.Pid(), 0);
  ASSERT_TRUE(cli.ReadUntil("%  elapsed", std::chrono::seconds(60))) << cli.Output();

  const auto interrupted = std::chrono::steady_clock::now();
  if (c.signal == 0) {
    cli.CloseOutput();
  } else {
    ASSERT_EQ(kill(cli.Pid(), c.signal), 0);
    if (c.twice) {
      ASSERT_EQ(kill(cli.Pid(), c.signal), 0);
    }
    EXPECT_TRUE(cli.ReadUntil("", std::chrono::seconds(30))) << cli.Output();
  }
  EXPECT_EQ(cli.Wait(), 130) << cli.Output();
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(30));
  std::string said = cli.Output();
  if (c.signal == 0) {
    std::ifstream errors(options.errorFile);
    said.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  }
  EXPECT_TRUE(Contains(said, c.said)) << said;
  EXPECT_FALSE(Contains(said, "finished in")) << said;
  EXPECT_FALSE(Contains(said, "failed")) << said;

  const std::vector<std::string> files = test::AllFilesIn(out.Path());
  if (c.twice) {
    // The quit removes the part being written, unless the stop had already
    // kept it under its unfinished name.
    EXPECT_TRUE(files.empty() || files == std::vector<std::string>{"long.unfinished.mkv"})
        << testing::PrintToString(files);
  } else {
    ASSERT_EQ(files, std::vector<std::string>{"long.unfinished.mkv"})
        << "the waiting task leaves no file";
    if (c.signal != 0) {
      EXPECT_TRUE(Contains(said, "kept as " + out.File("long.unfinished.mkv"))) << said;
    }
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::vector<test::FrameInfo> frames = test::DecodeVideoFrames(out.File(file));
    ASSERT_GT(frames.size(), 0u);
    EXPECT_LT(frames.size(), 500u);
    EXPECT_EQ(frames[0].patternIndex, 0);
    EXPECT_EQ(frames.back().patternIndex, int(frames.size()) - 1) << "every picture up to the stop";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Interruptions,
    ::testing::Values(InterruptCase{"CtrlC", SIGINT, false, "stopped after"},
                      InterruptCase{"Term", SIGTERM, false, "stopped after"},
                      InterruptCase{"HangUp", SIGHUP, false, "stopped after"},
                      InterruptCase{"OutputClosed", 0, false, ""},
                      InterruptCase{"CtrlCTwice", SIGINT, true, "quit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VidoraCliInterrupts, ControlCharactersInNamesAreShownEscaped) {
  test::TempDir out;
  const std::string tricky = dir_->File("bad\nname\x1b[31m\x7f.avi");
  std::filesystem::copy_file(avi_, tricky, std::filesystem::copy_options::overwrite_existing);
  test::ChildProcess cli = test::VidoraCli({"-f", "mkv", "-o", out.Path(), tricky});
  EXPECT_EQ(cli.Finish(), 0) << cli.Output();
  for (unsigned char c : cli.Output())
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << "control character " << int(c) << " in\n"
                                                      << cli.Output();
  EXPECT_TRUE(Contains(cli.Output(), "bad\\nname\\x1B[31m\\x7F.avi -> bad\\nname\\x1B[31m\\x7F.mkv"))
      << cli.Output();
  EXPECT_EQ(FilesIn(out.Path()), std::vector<std::string>{"bad\nname\x1b[31m\x7f.mkv"})
      << "the file keeps its name";

  // Errors naming the file escape it too.
  const std::string missing = dir_->File("gone\r\x1b[2J.avi");
  test::ChildProcess gone = test::VidoraCli({"-q", "-f", "mkv", "-o", out.Path(), missing});
  EXPECT_EQ(gone.Finish(), 1) << gone.Output();
  EXPECT_TRUE(Contains(gone.Output(), "gone\\r\\x1B[2J.avi")) << gone.Output();
  EXPECT_FALSE(Contains(gone.Output(), "\x1b")) << gone.Output();
}

TEST_F(VidoraCliInterrupts, AMissingDvdSaysItDoesNotExist) {
  test::TempDir out;
  const std::string missing = out.File("no such disc.iso");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--dvd", missing, "--list"},
        std::vector<std::string>{"-o", out.Path(), "--dvd", missing, "--title", "1"}}) {
    test::ChildProcess cli = test::VidoraCli(arguments);
    EXPECT_EQ(cli.Finish(), 1) << cli.Output();
    EXPECT_TRUE(Contains(cli.Output(), missing + ": No such file or directory")) << cli.Output();
  }
}

// (failure that points to the log): the lines of the log that explain it
// follow, indented, without addresses.
TEST_F(VidoraCliInterrupts, AFailurePointingToTheErrorLogShowsItsLines) {
  struct Case {
    std::vector<std::string> arguments;
    const char* line;  // the log line shown
  };
  const Case cases[] = {
      {{"-f", "mp3", "--ac", "8"}, "    [libmp3lame] Specified channel layout '7.1' is not supported"},
      {{"-f", "ogg", "--ar", "8000"}, "    [libvorbis] encoder setup failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    test::TempDir out;
    std::vector<std::string> arguments = {"-q", "-o", out.Path()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.push_back(avi_);
    test::ChildProcess cli = test::VidoraCli(arguments);
    EXPECT_EQ(cli.Finish(), 1) << cli.Output();
    EXPECT_TRUE(Contains(cli.Output(), "Please check error log")) << cli.Output();
    EXPECT_TRUE(Contains(cli.Output(), std::string(c.line) + "\n")) << cli.Output();
    EXPECT_FALSE(Contains(cli.Output(), " @ 0x")) << cli.Output();
    EXPECT_EQ(FilesIn(out.Path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vidora
