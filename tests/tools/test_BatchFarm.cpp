// The farm patterns of docs/batch-farm.md run on this machine: GNU parallel
// with two local workers (`--sshlogin 2/:`) converting four generated files
// with vidora-cli as the worker on shared storage; the same without shared
// storage, where parallel copies each file to a worker's scratch folder and
// the output back (two workers whose "ssh" runs the command here, in a home
// folder of the test's own); and the Slurm array job script run as its four
// array tasks.  vidora-cli of this build is first on the PATH, as an
// installed one is on a worker.  Nothing connects anywhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DvdFixtures.h"  // ShellQuote
#include "MediaFixtures.h"
#include "MediaProbe.h"
#include "TempDir.h"

namespace vidora {
namespace {

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs a shell command with this build's vidora-cli as `vidora-cli`.
CommandResult RunWithCli(const std::string& command) {
  const std::string program = VIDORA_CLI;
  const std::string folder = program.substr(0, program.rfind('/'));
  const std::string line = "export PATH=" + test::ShellQuote(folder) + ":\"$PATH\" VIDORA_HOME=" +
                           test::ShellQuote(folder) + "; { " + command + "; } 2>&1";
  CommandResult result;
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return result;
  char chunk[4096];
  for (size_t read; (read = fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.output.append(chunk, read);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Four short clips of different lengths in dir/in, named clip1.avi ... clip4.avi.
std::vector<std::string> FourClips(const test::TempDir& dir) {
  EXPECT_EQ(mkdir(dir.File("in").c_str(), 0755), 0);
  std::vector<std::string> clips;
  for (int n = 1; n <= 4; ++n) {
    test::MediaSpec clipShape = test::AviMpeg4Mp3Spec();
    clipShape.seconds = 0.5 * (n + 1);
    clips.push_back(test::MakeMedia(dir.File("in/clip" + std::to_string(n) + ".avi"), clipShape));
  }
  return clips;
}

// Each clip converted into out/clipN.mp4 with its length.  `log` is what
// the farm printed, shown when an output is missing.
void ExpectEveryOutput(const test::TempDir& dir, const std::string& log = "") {
  for (int n = 1; n <= 4; ++n) {
    const std::string output = dir.File("out/clip" + std::to_string(n) + ".mp4");
    SCOPED_TRACE(output);
    struct stat file {};
    if (stat(output.c_str(), &file) != 0) {
      ADD_FAILURE() << "missing; the farm printed:\n" << log;
      continue;
    }
    EXPECT_NEAR(test::ProbeDurationSeconds(output), 0.5 * (n + 1), 0.15);
    EXPECT_GE(test::DecodeVideoFrames(output).size(), size_t(12 * (n + 1)));
  }
}

TEST(BatchFarm, GnuParallelWithTwoLocalWorkersConvertsEveryFile) {
  test::TempDir dir;
  FourClips(dir);
  ASSERT_EQ(mkdir(dir.File("out").c_str(), 0755), 0);
  const std::string log = dir.File("farm.log");
  // parallel keeps its state under $HOME: one of the test's own.
  test::TempDir home;
  const std::string parallel = "HOME=" + test::ShellQuote(home.Path()) + " parallel";
  const CommandResult run = RunWithCli(
      parallel + " --will-cite --sshlogin 2/: --joblog " + test::ShellQuote(log) +
      " --resume-failed vidora-cli -q -f mp4 -o " + test::ShellQuote(dir.File("out")) + " {} ::: " +
      test::ShellQuote(dir.Path()) + "/in/*.avi");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "") << "quiet workers";
  ExpectEveryOutput(dir, run.output);

  // The job log: a header and one line per file, each with exit status 0
  // (column 7) and the file in its command.
  std::ifstream lines(log);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.rfind("Seq\tHost", 0), 0u) << line;
  int jobs = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
    ASSERT_EQ(columns.size(), 9u) << line;
    EXPECT_EQ(columns[6], "0") << line;
    EXPECT_NE(columns[8].find("/in/clip"), std::string::npos) << line;
    ++jobs;
  }
  EXPECT_EQ(jobs, 4);

  // Run again: --resume-failed finds nothing left to do.
  const CommandResult again = RunWithCli(
      parallel + " --will-cite --sshlogin 2/: --joblog " + test::ShellQuote(log) +
      " --resume-failed vidora-cli -q -f mp4 -o " + test::ShellQuote(dir.File("out")) + " {} ::: " +
      test::ShellQuote(dir.Path()) + "/in/*.avi");
  EXPECT_EQ(again.status, 0) << again.output;
  std::ifstream after(log);
  int count = 0;
  while (std::getline(after, line)) ++count;
  EXPECT_EQ(count, 5) << "no job ran twice";
}

// Stands in for ssh: drops the options and the host name and runs the
// command in the home folder with a login shell in SHELL, as sshd does on
// the host.  parallel runs the remote job with $SHELL: without it the job
// silently does nothing and still counts as a success.
constexpr const char* kLocalSsh = R"(#!/bin/sh
while [ $# -gt 0 ]; do
  case "$1" in
    -l|-p|-o|-i|-F) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
shift
[ "${1:-}" = "--" ] && shift
export SHELL="${SHELL:-/bin/sh}"
cd "$HOME" && exec sh -c "$*"
)";

TEST(BatchFarm, WithoutSharedStorageParallelCopiesEachFileToAWorkerAndBack) {
  test::TempDir dir;
  FourClips(dir);
  test::TempDir workerHome;
  const std::string ssh = dir.File("local-ssh");
  test::WriteFileBytes(ssh, kLocalSsh);
  ASSERT_EQ(chmod(ssh.c_str(), 0755), 0);
  const CommandResult run = RunWithCli(
      "cd " + test::ShellQuote(dir.Path()) + " && HOME=" + test::ShellQuote(workerHome.Path()) +
      " parallel --will-cite --ssh " + test::ShellQuote(ssh) +
      " --sshlogin 2/node1,2/node2 --workdir ... --transferfile {} --return out/{/.}.mp4 --cleanup"
      " 'mkdir -p out && vidora-cli -q -f mp4 -o out {}' ::: in/*.avi");
  ASSERT_EQ(run.status, 0) << run.output;
  ExpectEveryOutput(dir, run.output);
  // --cleanup removed the workers' scratch folders with the copies in them.
  const CommandResult left =
      RunWithCli("find " + test::ShellQuote(workerHome.Path()) + " -name '*.avi' -o -name '*.mp4'");
  EXPECT_EQ(left.output, "");
}

TEST(BatchFarm, TheSlurmArrayScriptConvertsOneLineOfTheListPerTask) {
  test::TempDir dir;
  const std::vector<std::string> clips = FourClips(dir);
  {
    std::ofstream list(dir.File("files.txt"));
    for (const std::string& clip : clips) list << clip << "\n";
  }
  const std::string script = VIDORA_SOURCE_DIR "/docs/farm/vidora-array.sbatch";
  for (int task = 0; task < 4; ++task) {
    const CommandResult run =
        RunWithCli("SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " bash " + test::ShellQuote(script) + " " +
                   test::ShellQuote(dir.File("files.txt")) + " " + test::ShellQuote(dir.File("out")) + " mp4");
    EXPECT_EQ(run.status, 0) << run.output;
  }
  ExpectEveryOutput(dir);
  // An index past the list is a usage error, not a silent success.
  const CommandResult past = RunWithCli("SLURM_ARRAY_TASK_ID=4 bash " + test::ShellQuote(script) + " " +
                                        test::ShellQuote(dir.File("files.txt")) + " " +
                                        test::ShellQuote(dir.File("out")) + " mp4");
  EXPECT_EQ(past.status, 2) << past.output;
}

}  // namespace
}  // namespace vidora
