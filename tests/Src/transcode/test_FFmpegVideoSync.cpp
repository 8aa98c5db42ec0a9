// Video frame-rate synchronisation: the rule itself and whole conversions
// that repeat or drop frames.
#include <gtest/gtest.h>

#include "FFmpegVideo.h"
#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

struct RuleCase {
  const char* name;
  double ipts;
  int64_t syncOpts;
  int method;
  bool variable;
  int count;
  int64_t newSyncOpts;
  double duration = 1.0;  // of the picture, in output ticks
};

class VideoSyncRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(VideoSyncRule, DecidesCountAndCounter) {
  const RuleCase& c = GetParam();
  TVideoSync result = DecideVideoSync(c.ipts, c.syncOpts, c.method, c.variable, c.duration);
  EXPECT_EQ(result.Count, c.count);
  EXPECT_EQ(result.SyncOpts, c.newSyncOpts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoSyncRule,
    ::testing::Values(
        // Constant rate: a jump ahead by 3 frames writes the frame 3 times.
        RuleCase{"CfrJumpRepeats", 13.0, 10, 1, false, 3, 10},
        RuleCase{"CfrOnTime", 10.2, 10, 1, false, 1, 10},
        RuleCase{"CfrSlightlyAheadIsWrittenOnce", 11.05, 10, 1, false, 1, 10},
        RuleCase{"CfrFarBehindDrops", 8.8, 10, 1, false, 0, 10},
        RuleCase{"CfrSlightlyBehindIsWritten", 9.0, 10, 1, false, 1, 10},
        // Passthrough: written once, the counter follows the frame.
        RuleCase{"PassthroughJump", 13.0, 10, 0, false, 1, 13},
        RuleCase{"PassthroughBehind", 7.4, 10, 0, true, 1, 7},
        // Variable rate (2, or -1 on a variable-rate format).
        RuleCase{"VfrLateDrops", 9.3, 10, 2, false, 0, 10},
        RuleCase{"AutoVfrLateDrops", 9.3, 10, -1, true, 0, 10},
        RuleCase{"AutoVfrHalfLateIsWritten", 9.5, 10, -1, true, 1, 10},
        RuleCase{"AutoVfrEarlyMovesTheCounter", 12.0, 10, -1, true, 1, 12},
        RuleCase{"AutoCfrEarlyRepeats", 12.0, 10, -1, false, 2, 10},
        // Pictures shorter than an output frame (a rate below the input's):
        // one that ends more than a tenth of a tick before the frame is
        // dropped, one that reaches it is written.
        RuleCase{"CfrShortPictureEndingBeforeDrops", 9.4, 10, 1, false, 0, 10, 0.4},
        RuleCase{"CfrShortPictureReachingIsWritten", 9.6, 10, 1, false, 1, 10, 0.4},
        RuleCase{"CfrTinyPictureFarBehindDrops", 9.0, 10, 1, false, 0, 10, 0.04},
        RuleCase{"VfrShortPictureEndingBeforeDrops", 9.5, 10, -1, true, 0, 10, 0.25},
        RuleCase{"VfrShortPictureReachingIsWritten", 9.8, 10, -1, true, 1, 10, 0.25},
        // Longer pictures keep the usual tolerance of 1.1 ticks.
        RuleCase{"CfrLongPictureSlightlyBehindIsWritten", 8.95, 10, 1, false, 1, 10, 3.0},
        RuleCase{"CfrUnknownDurationSlightlyBehindIsWritten", 9.0, 10, 1, false, 1, 10, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Output frame counts for a 2 s, 25 fps source at another rate.
struct RateCase {
  const char* name;
  const char* output;
  const char* options;
  size_t frames;
  const char* dupDrop;  // in the final report line, or "" for none
};

class FrameRateConversion : public TranscodeTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FrameRateConversion, RepeatsOrDropsAsTheMethodSays) {
  const RateCase& c = GetParam();
  std::string out = dir.File(c.output);
  LogCapture log;
  ASSERT_EQ(Convert(AviMpeg4Mp3(dir.Path()), out, std::string("vcodec=mpeg4\nan\n") + c.options), "");
  auto frames = DecodeVideoFrames(out);
  EXPECT_NEAR(double(frames.size()), double(c.frames), 1);
  std::string report;
  for (const auto& line : log.Lines())
    if (line.text.find("Lsize=") != std::string::npos) report = line.text;
  ASSERT_FALSE(report.empty());
  if (*c.dupDrop) {
    EXPECT_NE(report.find(c.dupDrop), std::string::npos) << report;
  } else {
    EXPECT_EQ(report.find("dup="), std::string::npos) << report;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRateConversion,
    ::testing::Values(
        // The first gap of 2 ticks is within the tolerance; every later frame
        // is written twice, the last one included.
        RateCase{"ConstantRateRepeats", "a.avi", "r=50\nvsync=1", 98, " dup=48 drop=0"},
        RateCase{"AutoOnConstantRateFormatRepeats", "b.avi", "r=50", 98, " dup=48 drop=0"},
        RateCase{"AutoOnVariableRateFormatMovesOn", "c.mkv", "r=50", 50, ""},
        RateCase{"VariableRate", "d.avi", "r=50\nvsync=2", 50, ""},
        RateCase{"Passthrough", "e.mkv", "r=50\nvsync=0", 50, ""},
        RateCase{"ConstantRateDrops", "f.avi", "r=25/2\nvsync=1", 26, " dup=0 drop=24"}),
    [](const auto& info) { return std::string(info.param.name); });

// (output rate x format): the video of a 2 s source with sound ends within
// one output frame of the sound (and the sound's last coded frame), also far
// below the input's rate, and starts with it.
struct EndCase {
  const char* name;
  const char* output;
  const char* options;
  double frameSeconds;  // one output frame
};

// One MP3 frame (the longest audio frame of the cases) at 44.1 kHz.
constexpr double kAudioFrameSeconds = 1152.0 / 44100;

class StreamEnds : public TranscodeTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(StreamEnds, VideoAndAudioEndWithinOneFrame) {
  const EndCase& c = GetParam();
  const std::string out = dir.File(c.output);
  ASSERT_EQ(Convert(AviMpeg4Mp3(dir.Path()), out, c.options), "");
  const StreamSpan video = ProbeStreamSpan(out, AVMEDIA_TYPE_VIDEO);
  const StreamSpan audio = ProbeStreamSpan(out, AVMEDIA_TYPE_AUDIO);
  EXPECT_NEAR(video.end, audio.end, c.frameSeconds + kAudioFrameSeconds)
      << "video " << video.end << " s, audio " << audio.end << " s";
  EXPECT_LE(video.end, 2.0 + c.frameSeconds + 1e-6) << "at most one frame after the source";
  EXPECT_NEAR(video.start, 0.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamEnds,
    ::testing::Values(
        EndCase{"OneFrameASecondMkv", "one.mkv", "vcodec=libx264\nacodec=aac\nr=1", 1.0},
        EndCase{"OneFrameASecondAvi", "one.avi", "vcodec=mpeg4\nacodec=libmp3lame\nr=1", 1.0},
        EndCase{"TwoFramesASecondMp4", "two.mp4", "vcodec=libx264\nacodec=aac\nr=2", 0.5},
        EndCase{"FiveFramesASecondAvi", "five.avi", "vcodec=mpeg4\nacodec=libmp3lame\nr=5", 0.2},
        EndCase{"TenFramesASecondMp4", "ten.mp4", "vcodec=libx264\nacodec=aac\nr=10", 0.1},
        EndCase{"SameRateMp4", "same.mp4", "vcodec=libx264\nacodec=aac", 0.04},
        EndCase{"FiftyFramesASecondAvi", "fifty.avi", "vcodec=mpeg4\nacodec=libmp3lame\nr=50", 0.04},
        EndCase{"LowSampleRateMp4", "low.mp4", "vcodec=libx264\nacodec=aac\nar=8000", 0.04}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscodeTest, InputTimestampScaleSlowsTheVideoDown) {
  std::string out = dir.File("slow.avi");
  auto job = MakeJob({{AviMpeg4Mp3(dir.Path()), "itsscale=0:2"}}, out, "vcodec=mpeg4\nan");
  ASSERT_TRUE(job);
  ASSERT_EQ(RunJob(*job), "");
  auto frames = DecodeVideoFrames(out);
  // Every frame lasts twice as long; at 25 fps it is written twice.
  EXPECT_NEAR(double(frames.size()), 98, 1);
  EXPECT_NEAR(frames.back().seconds, 3.9, 0.05);
  EXPECT_EQ(frames.back().patternIndex, 49);
  EXPECT_EQ(frames[50].patternIndex, 26);  // frame k (k >= 2) is output frames 2k-2 and 2k-1
}

}  // namespace
}  // namespace vidora::test
