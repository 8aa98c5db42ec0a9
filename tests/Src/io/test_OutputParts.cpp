// The names of output files before they are complete: the part's name and
// how it is read back, the unfinished names, renames that never replace a
// file, and the removal of parts whose process is gone.
#include "OutputParts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "TempDir.h"

namespace vidora {
namespace {

using test::AllFilesIn;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The id of a process that has ended and been reaped: no process has it now
// (it is not reused this soon).
pid_t GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST(OutputParts, ThePartIsHiddenBesideTheOutputAndKeepsItsExtension) {
  const struct {
    std::string output;
    pid_t pid;
    std::string part;
  } cases[] = {
      {"/out/movie.mp4", 4242, "/out/.movie.vidora-4242.part.mp4"},
      {"/out/a.b.mkv", 7, "/out/.a.b.vidora-7.part.mkv"},
      {"/out/noextension", 12, "/out/.noextension.vidora-12.part"},
      {"relative.avi", 3, ".relative.vidora-3.part.avi"},
      {"/out/视频.mp4", 99, "/out/.视频.vidora-99.part.mp4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PartPath(c.output, c.pid), c.part) << c.output;
    pid_t pid = 0;
    const std::string name = c.part.substr(c.part.rfind('/') + 1);
    EXPECT_TRUE(IsPartName(name, pid)) << name;
    EXPECT_EQ(pid, c.pid) << name;
  }
  EXPECT_EQ(PartPath("/out/x.mp4"), "/out/.x.vidora-" + std::to_string(getpid()) + ".part.mp4");
}

TEST(OutputParts, ALongNameIsCutToFitAndStaysWholeUtf8) {
  const std::string stem(120, 'a');
  // 3-byte characters: a cut in the middle of one would leave a broken name.
  std::string wide;
  for (int i = 0; i < 90; ++i) wide += "视";
  const std::string tail = ".vidora-123456.part.mp4";
  for (const std::string& name : {stem + stem + ".mp4", wide + ".mp4"}) {
    const std::string partName = PartPath("/out/" + name, 123456).substr(5);
    EXPECT_EQ(partName.size(), 255u) << name;
    ASSERT_TRUE(partName.ends_with(tail)) << partName;
    const std::string cutStem = partName.substr(1, partName.size() - 1 - tail.size());
    EXPECT_TRUE(name.starts_with(cutStem)) << partName;
    EXPECT_NE(static_cast<unsigned char>(name[cutStem.size()]) & 0xC0, 0x80)
        << "whole characters only";
    pid_t pid = 0;
    EXPECT_TRUE(IsPartName(partName, pid));
    EXPECT_LE(UnfinishedPath("/out/" + name, 12).size() - 5, 255u);
  }
}

TEST(OutputParts, OnlyPartNamesAreTakenForParts) {
  const char* const others[] = {
      "movie.mp4",                        // a plain output
      "movie.vidora-12.part.mp4",         // not hidden
      ".movie.vidora-.part.mp4",          // no process id
      ".movie.vidora-0.part.mp4",         // no process has id 0
      ".movie.vidora-12x.part.mp4",       // not a number
      ".movie.vidora-12.mp4",             // no part suffix
      ".movie.vidora-12.part.tar.gz",     // more than one extension after it
      ".movie.vidora-1234567890.part.mp4",  // too long for a process id
      ".vidora-12.part.mp4",              // the marker must follow a stem's dot
      ".movie.unfinished.mp4",
  };
  for (const char* name : others) {
    pid_t pid = -1;
    EXPECT_FALSE(IsPartName(name, pid)) << name;
  }
  pid_t pid = 0;
  EXPECT_TRUE(IsPartName(".x.vidora-5.part", pid));
  EXPECT_EQ(pid, 5);
  EXPECT_TRUE(IsPartName(".x.part.vidora-6.part.part", pid)) << "the last marker counts";
  EXPECT_EQ(pid, 6);
}

TEST(OutputParts, UnfinishedNamesAreNumberedFromTheSecond) {
  EXPECT_EQ(UnfinishedPath("/out/movie.mp4", 1), "/out/movie.unfinished.mp4");
  EXPECT_EQ(UnfinishedPath("/out/movie.mp4", 2), "/out/movie.unfinished_2.mp4");
  EXPECT_EQ(UnfinishedPath("/out/movie", 3), "/out/movie.unfinished_3");
}

TEST(OutputParts, ARenameNeverReplacesAFile) {
  TempDir dir;
  WriteFileBytes(dir.File("from"), "new");
  WriteFileBytes(dir.File("to"), "old");
  EXPECT_EQ(RenameNoReplace(dir.File("from"), dir.File("to")), -EEXIST);
  EXPECT_EQ(ReadFileBytes(dir.File("to")), "old");
  EXPECT_EQ(ReadFileBytes(dir.File("from")), "new");
  EXPECT_EQ(RenameNoReplace(dir.File("from"), dir.File("free")), 0);
  EXPECT_EQ(AllFilesIn(dir.Path()), (std::vector<std::string>{"free", "to"}));
  EXPECT_EQ(RenameNoReplace(dir.File("missing"), dir.File("other")), -ENOENT);
}

TEST(OutputParts, AFinishedPartTakesItsNameAStoppedOneTheNextFreeUnfinishedName) {
  TempDir dir;
  const std::string output = dir.File("clip.mkv");
  WriteFileBytes(PartPath(output), "complete");
  std::string committed;
  EXPECT_EQ(CommitPart(PartPath(output), output, committed), 0);
  EXPECT_EQ(committed, output);
  EXPECT_EQ(AllFilesIn(dir.Path()), std::vector<std::string>{"clip.mkv"});

  // The name was taken meanwhile: the result takes the next free number.
  WriteFileBytes(PartPath(output), "second");
  EXPECT_EQ(CommitPart(PartPath(output), output, committed), 0);
  EXPECT_EQ(committed, dir.File("clip_2.mkv"));
  EXPECT_EQ(ReadFileBytes(output), "complete");
  EXPECT_EQ(ReadFileBytes(committed), "second");

  // A numbered name goes on from its number.
  const std::string numbered = dir.File("clip_2.mkv");
  WriteFileBytes(PartPath(numbered), "third");
  EXPECT_EQ(CommitPart(PartPath(numbered), numbered, committed), 0);
  EXPECT_EQ(committed, dir.File("clip_3.mkv"));
  std::filesystem::remove(dir.File("clip_2.mkv"));
  std::filesystem::remove(dir.File("clip_3.mkv"));

  WriteFileBytes(PartPath(output), "second");
  std::string kept;
  ASSERT_EQ(KeepUnfinishedPart(PartPath(output), output, kept), 0);
  EXPECT_EQ(kept, dir.File("clip.unfinished.mkv"));
  WriteFileBytes(PartPath(output), "third");
  ASSERT_EQ(KeepUnfinishedPart(PartPath(output), output, kept), 0);
  EXPECT_EQ(kept, dir.File("clip.unfinished_2.mkv"));
  EXPECT_EQ(AllFilesIn(dir.Path()),
            (std::vector<std::string>{"clip.mkv", "clip.unfinished.mkv", "clip.unfinished_2.mkv"}));
  EXPECT_EQ(ReadFileBytes(dir.File("clip.unfinished.mkv")), "second");
}

TEST(OutputParts, OnlyThePartsOfProcessesThatAreGoneAreRemoved) {
  TempDir dir;
  const pid_t gone = GonePid();
  const std::string output = dir.File("clip.mp4");
  WriteFileBytes(PartPath(output, gone), "stale");
  WriteFileBytes(PartPath(output), "ours");                    // this process runs
  WriteFileBytes(PartPath(dir.File("other.mkv"), 1), "init's");  // so does process 1
  WriteFileBytes(dir.File(".hidden"), "not a part");
  WriteFileBytes(dir.File("clip.unfinished.mp4"), "kept");

  EXPECT_FALSE(ProcessRuns(gone));
  EXPECT_TRUE(ProcessRuns(getpid()));
  EXPECT_TRUE(RunningPartExists(output));
  EXPECT_EQ(RemoveStaleParts(dir.Path()), 1);
  EXPECT_EQ(AllFilesIn(dir.Path()),
            (std::vector<std::string>{".clip.vidora-" + std::to_string(getpid()) + ".part.mp4",
                                      ".hidden", ".other.vidora-1.part.mkv",
                                      "clip.unfinished.mp4"}));
  EXPECT_EQ(RemoveStaleParts(dir.Path()), 0);
  EXPECT_LT(RemoveStaleParts(dir.File("no such folder")), 0);
}

// A process on another machine sharing the folder: its id means nothing
// here, but it holds its part locked while it writes.
TEST(OutputParts, ALockedPartIsNeverStale) {
  TempDir dir;
  const std::string output = dir.File("shared.mkv");
  const std::string part = PartPath(output, GonePid());
  WriteFileBytes(part, "written elsewhere");
  const int fd = open(part.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(RunningPartExists(output));
  EXPECT_EQ(RemoveStaleParts(dir.Path()), 0);
  EXPECT_EQ(ReadFileBytes(part), "written elsewhere");
  close(fd);  // the writer is gone
  EXPECT_FALSE(RunningPartExists(output));
  EXPECT_EQ(RemoveStaleParts(dir.Path()), 1);
  EXPECT_EQ(AllFilesIn(dir.Path()), std::vector<std::string>{});
}

TEST(OutputParts, ANameIsTakenOnlyByARunningProcesssPart) {
  TempDir dir;
  const std::string output = dir.File("clip.mp4");
  EXPECT_FALSE(RunningPartExists(output));
  WriteFileBytes(PartPath(output, GonePid()), "stale");
  EXPECT_FALSE(RunningPartExists(output)) << "a stale part holds no name";
  WriteFileBytes(PartPath(dir.File("clip.mkv")), "another extension");
  WriteFileBytes(PartPath(dir.File("clip2.mp4")), "another stem");
  EXPECT_FALSE(RunningPartExists(output));
  WriteFileBytes(PartPath(output, 1), "process 1's");
  EXPECT_TRUE(RunningPartExists(output));
}

}  // namespace
}  // namespace vidora
