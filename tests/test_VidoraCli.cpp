// The vidora-cli program as a user runs it: exit statuses of usage errors,
// --info on a fixture and on a missing file, and DVD title listing and
// selection errors on the two-title DVD fixture.  The program finds its DVD
// plug-in in the Lib folder beside it (VIDORA_HOME names that folder's
// parent).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

#include "DvdFixtures.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

// status is the program's exit code, or -1 when it could not be started or did not exit normally.
struct CliRun {
  int status = -1;
  std::string out;  // stdout and stderr together
};

// VIDORA_HOME names the folder holding the program, so the program finds its Lib folder beside it.
// The arguments are pasted in unquoted, so callers quote paths with ShellQuote. Output is read in
// 4 KiB chunks until end of file, and pclose waits for the program and gives its wait status.
CliRun RunCli(const std::string& arguments) {
  const std::string program = VIDORA_CLI;
  const std::string home = program.substr(0, program.rfind('/'));
  const std::string command = "VIDORA_HOME=" + test::ShellQuote(home) + " " +
                              test::ShellQuote(program) + " " + arguments + " 2>&1";
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  size_t read = 0;
  while ((read = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, read);
  const int status = pclose(pipe);
  // A program killed by a signal has no exit code, so the status stays at -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every malformed command line must exit with 2 and point to --help. --help itself exits with 0
// and prints the usage line.
TEST(VidoraCli, UsageErrorsExitWithTwo) {
  const char* cases[] = {"", "-f nope a.avi", "--vb", "--dvd /x", "--join x.mp4 a.avi"};
  for (const char* arguments : cases) {
    const CliRun run = RunCli(arguments);
    EXPECT_EQ(run.status, 2) << arguments << "\n" << run.out;
    EXPECT_TRUE(Contains(run.out, "--help")) << run.out;
  }
  const CliRun help = RunCli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "Usage: vidora-cli [options] INPUT...")) << help.out;
}

// --info must print the fixture's 320x240 picture and 44100 Hz audio. A missing file exits with 1
// and its name appears in the output.
TEST(VidoraCli, InfoPrintsTheFilesInformationText) {
  test::TempDir dir;
  const std::string avi = test::AviMpeg4Mp3(dir.Path());
  const CliRun run = RunCli("-q --info " + test::ShellQuote(avi));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Contains(run.out, "320x240")) << run.out;
  EXPECT_TRUE(Contains(run.out, "44100 Hz")) << run.out;

  const CliRun missing = RunCli("--info " + test::ShellQuote(dir.File("missing.avi")));
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.out, "missing.avi")) << missing.out;
}

// The two-title ISO is built once and shared by the DVD tests.
class VidoraCliDvd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    iso_ = test::MakeTwoTitleDvd(dir_->Path()).iso;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::unique_ptr<test::TempDir> dir_;
  static std::string iso_;
};

std::unique_ptr<test::TempDir> VidoraCliDvd::dir_;
std::string VidoraCliDvd::iso_;

// The output must show each title's duration, its chapter count and its stream ids in hex. "1
// chapter\n" also checks the singular, since "1 chapters" would not match.
TEST_F(VidoraCliDvd, ListShowsTitlesChaptersAndStreamIds) {
  const CliRun run = RunCli("--dvd " + test::ShellQuote(iso_) + " --list");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Contains(run.out, "Title 1: 00:00:06")) << run.out;
  EXPECT_TRUE(Contains(run.out, "3 chapters")) << run.out;
  EXPECT_TRUE(Contains(run.out, "audio     [0xc0]")) << run.out;
  EXPECT_TRUE(Contains(run.out, "audio     [0xc1]")) << run.out;
  EXPECT_TRUE(Contains(run.out, "subtitle  [0x20]")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Title 2: 00:00:03")) << run.out;
  EXPECT_TRUE(Contains(run.out, "1 chapter\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "audio     [0x80]")) << run.out;
}

// Each selection the title lacks must exit with 1 and explain why: a third title, chapters past 3,
// an unknown audio id, or a subtitle on a title without one. A plain folder given as the disc
// exits with 1 and says "No DVD title".
TEST_F(VidoraCliDvd, SelectionsTheTitleDoesNotHaveAreRefused) {
  struct Case {
    std::string arguments;
    const char* message;
  };
  const Case cases[] = {
      {"--title 3", "no readable title 3"},
      {"--title 1 --chapters 2-4", "has 3 chapters"},
      {"--title 1 --audio 0x99", "no audio stream [0x99]"},
      {"--title 2 --subtitle 0x20", "no subtitle stream [0x20]"},
  };
  test::TempDir out;
  for (const Case& c : cases) {
    const CliRun run = RunCli("-o " + test::ShellQuote(out.Path()) + " --dvd " +
                              test::ShellQuote(iso_) + " " + c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments << "\n" << run.out;
    EXPECT_TRUE(Contains(run.out, c.message)) << c.arguments << "\n" << run.out;
  }
  const CliRun notADisc = RunCli("--dvd " + test::ShellQuote(out.Path()) + " --list");
  EXPECT_EQ(notADisc.status, 1) << notADisc.out;
  EXPECT_TRUE(Contains(notADisc.out, "No DVD title")) << notADisc.out;
}

}  // namespace
}  // namespace vidora
