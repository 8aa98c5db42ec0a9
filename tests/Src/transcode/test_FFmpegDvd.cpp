// DVD title sources ("opendvd:" inputs) through the transcoder: the chapter
// range, the chosen audio track, the source string's channel count and the
// join of several titles, checked by decoding the outputs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DVDPlugIn.h"
#include "DvdFixtures.h"
#include "MediaProbe.h"
#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

class FFmpegDvdTest : public TranscodeTest {
 protected:
  static void SetUpTestSuite() {
    TranscodeTest::SetUpTestSuite();
    discDir_ = std::make_unique<TempDir>();
    disc_ = MakeTwoTitleDvd(discDir_->Path());
  }
  static void TearDownTestSuite() { discDir_.reset(); }
  void SetUp() override {
    TranscodeTest::SetUp();
    ASSERT_TRUE(LoadDVDPlugin(VIDORA_DVDDEC_DIR, "LogLevel=0")) << DVDPluginErrorText();
  }

  static TDVDSource Source(int title, int fromChapter, int toChapter, int audioId) {
    TDVDSource source;
    source.path = disc_.folder;
    source.selection.Title = title;
    source.selection.FromChapter = fromChapter;
    source.selection.ToChapter = toChapter;
    source.selection.AudioID = audioId;
    return source;
  }

  static std::unique_ptr<TempDir> discDir_;
  static DvdFixture disc_;
};

std::unique_ptr<TempDir> FFmpegDvdTest::discDir_;
DvdFixture FFmpegDvdTest::disc_;

struct StreamCounts {
  int video = 0, audio = 0, other = 0, audioChannels = 0;
};

StreamCounts CountStreams(const std::string& path) {
  InputFile file = OpenProbed(path);
  StreamCounts counts;
  for (unsigned i = 0; i < file->nb_streams; ++i) {
    const AVCodecParameters* par = file->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++counts.video;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++counts.audio;
      counts.audioChannels = par->ch_layout.nb_channels;
    } else {
      ++counts.other;
    }
  }
  return counts;
}

double ToneBetween(const std::vector<float>& samples, int rate, double from, double to) {
  const auto at = [&](double seconds) {
    return samples.begin() + ptrdiff_t(std::min(samples.size(), size_t(seconds * rate)));
  };
  return DominantFrequency(std::vector<float>(at(from), at(to)), rate);
}

// Chapters 2-3 of title 1 with either audio track: the output holds only the
// title's video and the chosen track, starts with chapter 2's first picture
// and lasts those two chapters.  (The title also carries a subpicture track
// and navigation packets; neither is chosen, so neither reaches the output.)
TEST_F(FFmpegDvdTest, ChapterRangeWithTheChosenAudioTrack) {
  const DvdFixtureTitle& title = TwoTitleDvdTitles()[0];
  for (size_t track = 0; track < title.audioIds.size(); ++track) {
    SCOPED_TRACE("audio track " + std::to_string(track));
    const std::string source = FormatDVDSource(Source(1, 2, 3, title.audioIds[track]));
    const std::string out = dir.File("chapters" + std::to_string(track) + ".mp4");
    ASSERT_EQ(Convert(source, out, "vcodec=libx264\nacodec=aac"), "");

    const StreamCounts counts = CountStreams(out);
    EXPECT_EQ(counts.video, 1);
    EXPECT_EQ(counts.audio, 1);
    EXPECT_EQ(counts.other, 0);
    const double length = title.seconds - title.chapterStarts[1];
    EXPECT_NEAR(ProbeDurationSeconds(out), length, 0.3);

    const std::vector<FrameInfo> frames = DecodeVideoFrames(out);
    ASSERT_FALSE(frames.empty());
    EXPECT_NEAR(frames.front().seconds, 0, 0.05);
    EXPECT_NEAR(frames.front().patternIndex, title.chapterStarts[1] * 25, 1);
    EXPECT_NEAR(double(frames.size()), length * 25, 2);

    int rate = 0;
    const std::vector<float> samples = DecodeAudioMono(out, -1, &rate);
    ASSERT_GT(rate, 0);
    EXPECT_NEAR(DominantFrequency(samples, rate), title.audioTones[track], 5.0);
  }
}

// AudioChannels of the source string gives the output's channel count unless
// the output options name one.
TEST_F(FFmpegDvdTest, SourceChannelCountYieldsToTheOutputOptions) {
  const DvdFixtureTitle& title = TwoTitleDvdTitles()[1];
  struct Case {
    int sourceChannels;
    const char* outputOptions;
    int expected;
  } cases[] = {
      {1, "vcodec=libx264\nacodec=aac", 1},
      {1, "vcodec=libx264\nacodec=aac\nac=2", 2},
      {2, "vcodec=libx264\nacodec=aac", 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.outputOptions) + " from AudioChannels=" +
                 std::to_string(c.sourceChannels));
    TDVDSource source = Source(2, 1, 1, title.audioIds[0]);
    source.selection.AudioChannels = c.sourceChannels;
    const std::string out = dir.File("channels" + std::to_string(n++) + ".mp4");
    ASSERT_EQ(Convert(FormatDVDSource(source), out, c.outputOptions), "");
    EXPECT_EQ(CountStreams(out).audioChannels, c.expected);
    int rate = 0;
    const std::vector<float> samples = DecodeAudioMono(out, -1, &rate);
    ASSERT_GT(rate, 0);
    EXPECT_NEAR(double(samples.size()) / rate, title.seconds, 0.3);
    EXPECT_NEAR(DominantFrequency(samples, rate), title.audioTones[0], 5.0);
  }
}

// Deinterlace=-1 switches the transcoder's deinterlacing on for the task.
TEST_F(FFmpegDvdTest, DeinterlaceFlagOfTheSource) {
  for (bool deinterlace : {false, true}) {
    SCOPED_TRACE(deinterlace ? "Deinterlace=-1" : "Deinterlace=0");
    TDVDSource source = Source(2, 1, 1, TwoTitleDvdTitles()[1].audioIds[0]);
    source.selection.Deinterlace = deinterlace ? -1 : 0;
    const std::string out = dir.File(deinterlace ? "deint.mp4" : "plain.mp4");
    auto job = MakeJob({{FormatDVDSource(source), ""}}, out, "vcodec=libx264\nacodec=aac");
    ASSERT_TRUE(job);
    ASSERT_EQ(RunJob(*job), "");
    EXPECT_EQ(job->Hooks.Deinterlace, deinterlace);
    EXPECT_NEAR(double(DecodeVideoFrames(out).size()), TwoTitleDvdTitles()[1].seconds * 25, 2);
  }
}

// Two titles in join mode, each with its own track choice: title 1 (chapters
// 1-3) plays its first track, then title 2 plays its only one.
TEST_F(FFmpegDvdTest, JoinedTitlesKeepTheirOwnSelection) {
  const auto& titles = TwoTitleDvdTitles();
  const std::string first = FormatDVDSource(Source(1, 1, 3, titles[0].audioIds[0]));
  const std::string second = FormatDVDSource(Source(2, 1, 1, titles[1].audioIds[0]));
  const std::string out = dir.File("joined.mp4");
  auto job = MakeJob({{first, ""}, {second, ""}}, out, "vcodec=libx264\nacodec=aac", true);
  ASSERT_TRUE(job);
  ASSERT_EQ(RunJob(*job), "");

  const StreamCounts counts = CountStreams(out);
  EXPECT_EQ(counts.video, 1);
  EXPECT_EQ(counts.audio, 1);
  EXPECT_EQ(counts.other, 0);
  const double total = titles[0].seconds + titles[1].seconds;
  EXPECT_NEAR(ProbeDurationSeconds(out), total, 0.4);
  int rate = 0;
  const std::vector<float> samples = DecodeAudioMono(out, -1, &rate);
  ASSERT_GT(rate, 0);
  EXPECT_NEAR(ToneBetween(samples, rate, 0.5, titles[0].seconds - 0.5), titles[0].audioTones[0], 5.0);
  EXPECT_NEAR(ToneBetween(samples, rate, titles[0].seconds + 0.5, total - 0.5),
              titles[1].audioTones[0], 5.0);
}

}  // namespace
}  // namespace vidora::test
