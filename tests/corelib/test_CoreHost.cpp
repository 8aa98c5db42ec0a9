// libCore.so as other programs see it: a host written in plain C
// (corehost/CoreHost.c) loads it with dlopen and drives a session over a
// fixture made here, converting it on two worker threads; the outputs it
// names are decoded here.  The library's dynamic symbol table holds exactly
// the functions of Core.h, and the file carries its versioned SONAME.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DvdFixtures.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command, capturing stdout and stderr together.
CommandResult RunShell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char chunk[4096];
  size_t read = 0;
  while ((read = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, read);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quote(const std::string& text) { return test::ShellQuote(text); }

TEST(CoreHost, APlainCHostDrivesTheLibrary) {
  test::TempDir dir;
  const std::string fixture = test::AviMpeg4Mp3(dir.Path());
  const std::string outdir = dir.File("out");
  ASSERT_EQ(mkdir(outdir.c_str(), 0755), 0);

  const CommandResult run = RunShell(Quote(VIDORA_COREHOST) + " " + Quote(VIDORA_LIBCORE) + " " +
                                Quote(fixture) + " " + Quote(outdir));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("all checks passed"), std::string::npos) << run.output;

  // "output N PATH" lines name the converted files.
  std::map<int, std::string> outputs;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, path;
    int index = -1;
    if (words >> word >> index && word == "output" && std::getline(words >> std::ws, path))
      outputs[index] = path;
  }
  ASSERT_EQ(outputs.size(), 2u) << run.output;
  for (const auto& [index, path] : outputs) {
    SCOPED_TRACE(path);
    EXPECT_NEAR(test::ProbeDurationSeconds(path), 2.0, 0.2);
    int rate = 0;
    const std::vector<float> samples = test::DecodeAudioMono(path, -1, &rate);
    EXPECT_NEAR(test::DominantFrequency(samples, rate), 440.0, 2.0);
    const std::vector<test::FrameInfo> frames = test::DecodeVideoFrames(path);
    ASSERT_GE(frames.size(), 48u);
    int patterned = 0;
    for (const test::FrameInfo& frame : frames) patterned += frame.patternIndex >= 0;
    if (index == 0) {
      EXPECT_EQ(patterned, int(frames.size())) << "the looked-at picture is left as it was";
    } else {
      EXPECT_EQ(patterned, 0) << "the hook painted every picture grey";
    }
  }
}

TEST(CoreHost, TheLibraryExportsExactlyItsInterface) {
  const CommandResult run = RunShell("nm -D --defined-only " + Quote(VIDORA_LIBCORE));
  ASSERT_EQ(run.status, 0) << run.output;
  std::set<std::string> exported;
  std::istringstream lines(run.output);
  std::string address, type, name;
  while (lines >> address >> type >> name) exported.insert(name);

  const std::set<std::string> expected = {
      // The engine interface.
      "InitFFMPEG", "FinalizeFFMPEG", "GetLastError", "OpenVideoFile", "CloseVideoFile",
      "PreAnalysizeFile", "GetCurrentPTS", "GetSiblingFrame", "GetDesireFrame", "IsLastFrame",
      "GenerateDefaultOutputFileName", "AddTask", "AddJoinTask", "AddDVDRipperTask",
      "RemoveTask", "ClearTaskList", "StartTask", "StopTask", "PauseTask", "ResumeTask",
      "MoveForward", "MoveBackward", "SyncUIShow",
      // Run-time slots of the task record.
      "CoreAllocBlock", "CoreBlockSize", "CoreReadBlock", "CoreReplaceBlock", "CoreFreeBlock",
      "CoreSetInfoText", "CoreGetInfoText", "CoreSetMembers", "CoreGetMembers",
      "CoreFreeRunTimeBlocks", "CoreClearRunTimeSlots",
      // DVD titles.
      "CoreLoadDVDPlugin", "CoreEnumDVDTitles", "CoreGetDVDTitle", "CoreFormatDVDSource",
      // Outcome of a call, version of the interface, a task's log.
      "CoreGetLastErrorCode", "CoreGetApiVersion", "CoreGetTaskLog",
      // Output files: where a task's output is, parts and their clean-up.
      "CoreGetTaskOutputFile", "CoreRemoveStaleOutputParts", "CoreGetOutputPartName",
      // Tasks made as the window makes them.
      "CorePrepareTask"};
  EXPECT_EQ(exported, expected) << run.output;
}

// Hosts load the library by its SONAME, libCore.so.1; libCore.so, beside it,
// is the name a host is linked against, and leads to the same file.
TEST(CoreHost, TheLibraryIsVersionedBySoname) {
  const CommandResult run = RunShell("readelf -d " + Quote(VIDORA_LIBCORE));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Library soname: [libCore.so.1]"), std::string::npos) << run.output;

  const std::filesystem::path library = VIDORA_LIBCORE;
  const std::filesystem::path folder = library.parent_path();
  for (const char* name : {"libCore.so.1", "libCore.so"}) {
    std::error_code error;
    EXPECT_TRUE(std::filesystem::equivalent(folder / name, library, error))
        << name << ": " << error.message();
  }
}

}  // namespace
}  // namespace vidora
