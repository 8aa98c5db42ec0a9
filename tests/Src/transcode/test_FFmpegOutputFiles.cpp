// The transcoder's output files: whatever is at an output's name is never
// replaced (a FIFO is written as it is); a file is written under its hidden
// part's name and takes its own name only when complete: a conversion that
// fails takes away the part, one that is stopped keeps a file that plays
// under its unfinished name, one whose part is deleted while it is written
// fails, and one whose name a file took meanwhile takes the next numbered
// name without touching that file; a conversion that writes no picture and no sound fails with a
// message that says why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "OutputParts.h"
#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

namespace fs = std::filesystem;

class OutputFilesTest : public TranscodeTest {};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// (what is at the name) -> the open fails as "File exists" and it is untouched.
TEST_F(OutputFilesTest, WhateverIsAtTheNameIsNeverReplaced) {
  const std::string avi = AviMpeg4Mp3(dir.Path());
  WriteFileBytes(dir.File("target.bin"), "keep me");
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    std::string content;  // the bytes the path reads afterwards; "" for none
  };
  const Case cases[] = {
      {"a file", [&](const std::string& path) { WriteFileBytes(path, "keep me"); }, "keep me"},
      {"an empty file", [&](const std::string& path) { WriteFileBytes(path, ""); }, ""},
      {"a link to a file", [&](const std::string& path) { fs::create_symlink(dir.File("target.bin"), path); },
       "keep me"},
      {"a dangling link", [&](const std::string& path) { fs::create_symlink(dir.File("none.bin"), path); }, ""},
      {"a folder", [&](const std::string& path) { fs::create_directory(path); }, ""},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("taken" + std::to_string(number++) + ".mkv");
    c.make(path);
    TCustomFFmpeg job(4);
    ASSERT_TRUE(job.OpenInputFile(avi)) << job.FailureText();
    EXPECT_LT(job.OpenOutputFile(path, false), 0);
    EXPECT_EQ(job.FailureText(), path + ": File exists");
    EXPECT_TRUE(job.OutputFileExists());
    EXPECT_EQ(job.OutputCount(), 0);
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "still there";
    if (!c.content.empty()) {
      EXPECT_EQ(ReadFileBytes(path), c.content);
    }
  }
  EXPECT_EQ(ReadFileBytes(dir.File("target.bin")), "keep me");

  // A free name opens; the flag goes with the next open.
  TCustomFFmpeg job(4);
  ASSERT_TRUE(job.OpenInputFile(avi));
  EXPECT_EQ(job.OpenOutputFile(dir.File("free.mkv"), false), 1) << job.FailureText();
  EXPECT_FALSE(job.OutputFileExists());
}

// (how the conversion ends) -> which file stays, under which name; never a
// part, and never an unfinished file under the output's own name.
TEST_F(OutputFilesTest, EachEndLeavesItsOwnFileUnderItsOwnName) {
  MediaSpec clipSpec = AviMpeg4Mp3Spec();
  clipSpec.seconds = 3;
  const std::string avi = MakeMedia(dir.File("three.avi"), clipSpec);
  enum class Left { Final, Numbered, Unfinished, Nothing };
  struct Case {
    const char* what;
    int report;  // the progress report that acts (1-based)
    std::function<void(TCustomFFmpeg& job, const std::string& out)> act;
    Left left;
    const char* error;  // part of the run error; "" when none
  };
  const Case cases[] = {
      {"runs to its end", 0, nullptr, Left::Final, ""},
      {"stopped", 2, [](TCustomFFmpeg& job, const std::string&) { job.Stop(false); },
       Left::Unfinished, ""},
      {"a progress handler throws", 2,
       [](TCustomFFmpeg&, const std::string&) { throw std::runtime_error("host failure"); },
       Left::Nothing, "host failure"},
      // Another program chose the same name: neither file is lost.
      {"a file takes the name meanwhile", 2,
       [](TCustomFFmpeg&, const std::string& out) { WriteFileBytes(out, "not yours"); },
       Left::Numbered, ""},
  };
  for (const std::string format : {"mkv", "mp4"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(format + ": " + c.what);
      TempDir folder;
      const std::string out = folder.File("ending." + format);
      auto job = MakeJob({{avi, ""}}, out, "vcodec=mpeg4\nacodec=aac");
      ASSERT_TRUE(job);
      EXPECT_FALSE(fs::exists(out)) << "the name stays free while the file is written";
      EXPECT_TRUE(fs::exists(PartPath(out)));
      job->ReportInterval = 0;
      int reports = 0;
      job->ProgressProc = [&](TCustomFFmpeg& sender, int, int64_t, int64_t, int64_t, float, float, int, int) {
        if (++reports == c.report) c.act(sender, out);
      };
      const std::string error = RunJob(*job);
      EXPECT_EQ(job->RunError(), c.left == Left::Nothing) << error;
      EXPECT_TRUE(Contains(error, c.error)) << error;
      const std::string unfinished = folder.File("ending.unfinished." + format);
      switch (c.left) {
        case Left::Nothing:
          EXPECT_EQ(AllFilesIn(folder.Path()), std::vector<std::string>{});
          EXPECT_EQ(job->KeptFiles(), std::vector<std::string>{""});
          continue;
        case Left::Numbered:
          EXPECT_EQ(AllFilesIn(folder.Path()),
                    (std::vector<std::string>{"ending." + format, "ending_2." + format}));
          EXPECT_EQ(ReadFileBytes(out), "not yours") << "left untouched";
          EXPECT_EQ(job->KeptFiles(), std::vector<std::string>{folder.File("ending_2." + format)});
          break;
        case Left::Final:
          EXPECT_EQ(AllFilesIn(folder.Path()), std::vector<std::string>{"ending." + format});
          EXPECT_EQ(job->KeptFiles(), std::vector<std::string>{out});
          break;
        case Left::Unfinished:
          EXPECT_EQ(AllFilesIn(folder.Path()),
                    std::vector<std::string>{"ending.unfinished." + format});
          EXPECT_EQ(job->KeptFiles(), std::vector<std::string>{unfinished});
          break;
      }
      const std::string kept = c.left == Left::Final      ? out
                               : c.left == Left::Numbered ? folder.File("ending_2." + format)
                                                          : unfinished;
      const std::vector<FrameInfo> frames = DecodeVideoFrames(kept);
      ASSERT_FALSE(frames.empty());
      EXPECT_EQ(frames.front().patternIndex, 0);
      EXPECT_EQ(frames.back().patternIndex, int(frames.size()) - 1) << "every picture up to the end";
      if (c.left != Left::Unfinished) {
        EXPECT_EQ(frames.size(), 75u);
      } else {
        EXPECT_LT(frames.size(), 75u) << "shorter: it stopped";
      }
      EXPECT_GT(ProbeDurationSeconds(kept), 0.0);
    }
  }
}

// A stopped conversion never replaces an unfinished file that is there: it
// takes the next free number.
TEST_F(OutputFilesTest, AStoppedPartTakesTheNextFreeUnfinishedName) {
  MediaSpec clipSpec = AviMpeg4Mp3Spec();
  clipSpec.seconds = 3;
  const std::string avi = MakeMedia(dir.File("three.avi"), clipSpec);
  TempDir folder;
  WriteFileBytes(folder.File("clip.unfinished.mkv"), "first");
  WriteFileBytes(folder.File("clip.unfinished_2.mkv"), "second");
  auto job = MakeJob({{avi, ""}}, folder.File("clip.mkv"), "vcodec=mpeg4\nacodec=aac");
  ASSERT_TRUE(job);
  job->ReportInterval = 0;
  job->ProgressProc = [](TCustomFFmpeg& sender, int, int64_t, int64_t, int64_t, float, float, int, int) {
    sender.Stop(false);
  };
  EXPECT_EQ(RunJob(*job), "");
  EXPECT_EQ(AllFilesIn(folder.Path()),
            (std::vector<std::string>{"clip.unfinished.mkv", "clip.unfinished_2.mkv",
                                      "clip.unfinished_3.mkv"}));
  EXPECT_EQ(ReadFileBytes(folder.File("clip.unfinished.mkv")), "first");
  EXPECT_EQ(ReadFileBytes(folder.File("clip.unfinished_2.mkv")), "second");
  EXPECT_FALSE(DecodeVideoFrames(folder.File("clip.unfinished_3.mkv")).empty());
}

// A name a running conversion writes a part of is taken: a second output of
// that name is refused as if the file were there.
TEST_F(OutputFilesTest, ANameARunningConversionWritesIsTaken) {
  const std::string avi = AviMpeg4Mp3(dir.Path());
  const std::string out = dir.File("shared.mkv");
  auto first = MakeJob({{avi, ""}}, out, "vcodec=mpeg4\nacodec=aac");
  ASSERT_TRUE(first);
  TCustomFFmpeg second(4);
  ASSERT_TRUE(second.OpenInputFile(avi)) << second.FailureText();
  EXPECT_LT(second.OpenOutputFile(out, false), 0);
  EXPECT_EQ(second.FailureText(), out + ": File exists");
  EXPECT_TRUE(second.OutputFileExists());
  EXPECT_EQ(RunJob(*first), "");
  EXPECT_EQ(DecodeVideoFrames(out).size(), 50u);
}

// (what goes while the file is written) -> the conversion fails: the output
// took every byte but is lost.
TEST_F(OutputFilesTest, AnOutputDeletedWhileItIsWrittenFails) {
  MediaSpec clipSpec = AviMpeg4Mp3Spec();
  clipSpec.seconds = 3;
  const std::string avi = MakeMedia(dir.File("three.avi"), clipSpec);
  struct Case {
    const char* what;
    bool folder;  // the output's folder goes, else the file
  };
  const Case cases[] = {{"the file", false}, {"its folder", true}};
  for (const std::string format : {"mkv", "mp4"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(format + ": " + c.what);
      const std::string folder = dir.File(format + (c.folder ? "-folder" : "-file"));
      ASSERT_TRUE(fs::create_directory(folder));
      const std::string out = folder + "/deleted." + format;
      auto job = MakeJob({{avi, ""}}, out, "vcodec=mpeg4\nacodec=aac");
      ASSERT_TRUE(job);
      job->ReportInterval = 0;
      bool removed = false;
      job->ProgressProc = [&](TCustomFFmpeg&, int, int64_t, int64_t, int64_t, float, float, int, int) {
        if (!removed) removed = c.folder ? fs::remove_all(folder) > 0 : fs::remove(PartPath(out));
      };
      const std::string error = RunJob(*job);
      ASSERT_TRUE(removed);
      EXPECT_TRUE(job->RunError()) << "reported as finished";
      EXPECT_TRUE(Contains(error, "No such file or directory")) << error;
    }
  }
}

TEST_F(OutputFilesTest, AFailureAtTheFirstBadPacketRemovesTheFile) {
  // Bytes flipped after the headers: the decoder meets a bad packet.
  std::string bytes = ReadFileBytes(AviMpeg4Mp3(dir.Path()));
  for (size_t at = 8192; at + 64 < bytes.size(); at += 997) bytes[at] = char(~bytes[at]);
  WriteFileBytes(dir.File("damaged.avi"), bytes);
  const std::string out = dir.File("strict.mkv");
  auto job = MakeJob({{dir.File("damaged.avi"), ""}}, out, "vcodec=mpeg4\nacodec=libvorbis\nxerror");
  ASSERT_TRUE(job);
  const std::string error = RunJob(*job);
  EXPECT_TRUE(Contains(error, "Error while decoding stream #0.")) << error;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(PartPath(out)));
}

// (where the conversion starts) -> no picture and no sound, a failure that
// says why, and no file.
TEST_F(OutputFilesTest, NothingConvertedIsAFailure) {
  const std::string avi = AviMpeg4Mp3(dir.Path());  // 2 s
  struct Case {
    const char* what;
    std::string inputOptions;
    std::string outputOptions;
    std::string message;
  };
  const Case cases[] = {
      {"input start after the end", "ss=5", "",
       "Nothing to convert: the conversion starts at 00:00:05.000, after the end of " + avi +
           " (00:00:02."},
      {"output start after the end", "", "\nss=3",
       "Nothing to convert: the conversion starts at 00:00:03.000, after the end of " + avi},
      {"no frame wanted", "", "\nvframes=0\naframes=0",
       "Nothing was converted: the output received no audio and no video frames."},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.File("nothing" + std::to_string(number++) + ".mkv");
    auto job = MakeJob({{avi, c.inputOptions}}, out, "vcodec=mpeg4\nacodec=libvorbis" + c.outputOptions);
    ASSERT_TRUE(job);
    const std::string error = RunJob(*job);
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_FALSE(job->Completed());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(PartPath(out)));
  }
}

// A FIFO at the name is written through as it is and stays a FIFO, also when
// the conversion fails.
TEST_F(OutputFilesTest, AFifoAtTheNameIsWrittenAsItIs) {
  const std::string avi = AviMpeg4Mp3(dir.Path());
  const std::string fifo = dir.File("pipe.mkv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failing" : "converting");
    size_t received = 0;
    std::thread reader([&] {
      int fd = open(fifo.c_str(), O_RDONLY);
      char chunk[65536];
      for (ssize_t n; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0;) received += size_t(n);
      if (fd >= 0) close(fd);
    });
    std::string error;
    {
      auto job = MakeJob({{avi, ""}}, fifo, "vcodec=mpeg4\nacodec=libvorbis");
      if (job) {
        if (fail) {
          job->ReportInterval = 0;
          job->ProgressProc = [](TCustomFFmpeg&, int, int64_t, int64_t, int64_t, float, float, int, int) {
            throw std::runtime_error("host failure");
          };
        }
        error = RunJob(*job);
      } else {
        // Let the reader go.
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd >= 0) close(fd);
      }
    }
    reader.join();
    EXPECT_EQ(error, fail ? "host failure" : "");
    EXPECT_GT(received, 0u);
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
  }
}

}  // namespace
}  // namespace vidora::test
