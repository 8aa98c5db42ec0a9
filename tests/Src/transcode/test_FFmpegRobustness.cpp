// Bad input and stops: damaged files end cleanly, a truncated file still
// gives a usable output, and a stop at any point ends the conversion with the
// terminate callback delivered once.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <random>

#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

class RobustnessTest : public TranscodeTest {};

// Opens and converts; returns false when the input could not even be opened.
// Any other end is fine as long as it is clean: the run ends, the terminate
// callback comes once, no exception leaves.
bool ConvertsCleanly(const std::string& input, const std::string& output, const std::string& options) {
  auto job = std::make_unique<TCustomFFmpeg>(4);
  try {
    if (!job->OpenInputFile(input)) {
      EXPECT_FALSE(job->FailureText().empty());
      return false;
    }
  } catch (const FFmpegException& error) {
    // A stream of no known type: the open raises and keeps nothing open.
    EXPECT_STREQ(error.what(), "invalid codec_type");
    EXPECT_EQ(job->InputCount(), 0);
    return false;
  }
  job->SetOptionText(options);
  if (job->OpenOutputFile(output, false) < 0) return false;
  int terminations = 0;
  job->TerminateProc = [&](TCustomFFmpeg&) { ++terminations; };
  job->Start(false);
  EXPECT_EQ(terminations, 1);
  EXPECT_FALSE(job->Running());
  return true;
}

std::string Flipped(const std::string& source, const std::string& target, unsigned seed) {
  std::string bytes = ReadFileBytes(source);
  std::mt19937 random(seed);
  // Keep the first 4 kB (headers) intact so that most copies still open.
  std::uniform_int_distribution<size_t> where(4096, bytes.size() - 1);
  for (int i = 0; i < int(bytes.size() / 200); ++i) bytes[where(random)] ^= char(1 + random() % 255);
  WriteFileBytes(target, bytes);
  return target;
}

TEST_F(RobustnessTest, GarbageDoesNotOpen) {
  EXPECT_FALSE(ConvertsCleanly(Garbage(dir.Path()), dir.File("out.mp4"), "vcodec=mpeg4"));
}

TEST_F(RobustnessTest, TruncatedInputGivesAUsableOutput) {
  std::string truncated = Truncated(dir.Path());
  std::string out = dir.File("rescued.mp4");
  auto job = MakeJob({{truncated, ""}}, out, "vcodec=mpeg4\nacodec=aac");
  ASSERT_TRUE(job);
  EXPECT_EQ(RunJob(*job), "");
  EXPECT_TRUE(job->Completed());
  auto frames = DecodeVideoFrames(out);
  EXPECT_GT(frames.size(), 5u);
  EXPECT_LT(frames.size(), 50u);
  for (const FrameInfo& frame : frames) EXPECT_GE(frame.patternIndex, 0);
}

TEST_F(RobustnessTest, ByteFlippedCopiesEndCleanly) {
  std::vector<std::string> sources = {AviMpeg4Mp3(dir.Path()), Mp4H264Aac(dir.Path()),
                                      MkvChaptersTwoAudioSubs(dir.Path()), TsTwoPrograms(dir.Path()),
                                      Mp3Audio(dir.Path())};
  int opened = 0;
  for (size_t s = 0; s < sources.size(); ++s)
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(sources[s] + " seed " + std::to_string(seed));
      std::string damaged = Flipped(sources[s], dir.File("damaged" + std::to_string(s) + ".bin"), seed);
      // Outputs are created exclusively: every conversion gets a name of its own.
      const std::string out = "out" + std::to_string(s) + "_" + std::to_string(seed) + ".mkv";
      opened += ConvertsCleanly(damaged, dir.File(out),
                                "vcodec=mpeg4\nacodec=libvorbis\nsn");
    }
  EXPECT_GT(opened, 5);
}

TEST_F(RobustnessTest, ExitOnErrorEndsAtTheFirstBadPacket) {
  std::string damaged = Flipped(AviMpeg4Mp3(dir.Path()), dir.File("damaged.avi"), 7);
  auto job = MakeJob({{damaged, ""}}, dir.File("strict.mkv"), "vcodec=mpeg4\nacodec=libvorbis\nxerror");
  ASSERT_TRUE(job);
  std::string error = RunJob(*job);
  EXPECT_EQ(error.rfind("Error while decoding stream #0.", 0), 0u) << error;
  EXPECT_FALSE(job->Completed());
}

// A stop requested from the progress callback at the n-th report.
TEST_F(RobustnessTest, StopAtAnyReportEndsIncompleteWithOneTermination) {
  MediaSpec clipSpec = AviMpeg4Mp3Spec();
  clipSpec.seconds = 3;
  std::string avi = MakeMedia(dir.File("three.avi"), clipSpec);
  for (int stopAt : {1, 3, 8}) {
    SCOPED_TRACE(stopAt);
    std::string out = dir.File("stopped" + std::to_string(stopAt) + ".mp4");
    auto job = MakeJob({{avi, ""}}, out, "vcodec=mpeg4\nacodec=aac");
    ASSERT_TRUE(job);
    job->ReportInterval = 0;
    int reports = 0;
    int terminations = 0;
    std::promise<void> ended;
    job->ProgressProc = [&](TCustomFFmpeg& sender, int, int64_t, int64_t, int64_t, float, float, int, int) {
      if (++reports == stopAt) sender.Stop(false);
    };
    job->TerminateProc = [&](TCustomFFmpeg&) {
      ++terminations;
      ended.set_value();
    };
    job->Start(true)->Resume();
    ended.get_future().wait();
    job->Stop(true);
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(job->Completed());
    EXPECT_FALSE(job->RunError()) << job->RunErrorText();
    // What was written is a finished file, kept under its unfinished name.
    EXPECT_FALSE(std::filesystem::exists(out));
    auto frames = DecodeVideoFrames(dir.File("stopped" + std::to_string(stopAt) + ".unfinished.mp4"));
    EXPECT_LT(frames.size(), 75u);
  }
}

TEST_F(RobustnessTest, StopFromAnotherThreadWhileConverting) {
  auto job = MakeJob({{AviMpeg4Mp3(dir.Path()), "re"}}, dir.File("stopped.mkv"), "vcodec=mpeg4");
  ASSERT_TRUE(job);
  job->ReportInterval = 0;
  std::promise<void> converting;
  bool told = false;
  job->ProgressProc = [&](TCustomFFmpeg&, int input, int64_t, int64_t, int64_t, float, float, int, int) {
    if (!told && input >= 0) {
      told = true;
      converting.set_value();
    }
  };
  job->Start(true)->Resume();
  converting.get_future().wait();
  job->Stop(true);
  EXPECT_FALSE(job->Running());
  EXPECT_FALSE(job->Completed());
}

}  // namespace
}  // namespace vidora::test
