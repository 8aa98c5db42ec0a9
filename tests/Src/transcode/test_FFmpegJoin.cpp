// Joins of members of every shape: each member keeps its display aspect
// (fitted into the first picture's with black bars, the output's pixel
// aspect that of the first), a member without sound contributes silence and
// one without pictures black, each for its own duration, so the output has
// both streams and the durations add up.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

// What a member holds; every member lasts 2 s.
enum class Member { Picture43, Anamorphic169, SoundOnly, PicturesOnly };
// What its part of the output shows.
enum class Looks { Full, Letterbox, Pillarbox, Black };

constexpr double kMemberSeconds = 2.0;

struct Part {
  Member member;
  Looks looks;
  double tone;  // Hz; 0: silence
};

struct JoinCase {
  const char* name;
  const char* output;
  std::vector<Part> parts;
  double displayAspect;  // of the output
};

std::string MakeMember(const TempDir& dir, Member member, double tone, int index) {
  MediaSpec memberShape;
  memberShape.seconds = kMemberSeconds;
  memberShape.format = "matroska";
  if (member != Member::SoundOnly) {
    memberShape.video = VideoSpec{};
    // 16:9 on a 4:3 raster: the display aspect comes from the pixel aspect.
    if (member == Member::Anamorphic169) memberShape.video->sampleAspect = {4, 3};
  }
  if (member != Member::PicturesOnly) {
    AudioSpec audio;
    audio.codec = "flac";
    audio.frequency = tone;
    memberShape.audio.push_back(audio);
  }
  return MakeMedia(dir.File("member" + std::to_string(index) + ".mkv"), memberShape);
}

// Mean grey level of a rectangle of a picture.
double MeanGrey(const GreyPicture& picture, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
  return sum / (double(x1 - x0) * (y1 - y0));
}

// The look of a picture: black bars are below 25 grey levels, the test
// pattern well above.
Looks LookOf(const GreyPicture& picture) {
  const int w = picture.width, h = picture.height;
  const bool top = MeanGrey(picture, 0, 0, w, h / 12) < 25;
  const bool left = MeanGrey(picture, 0, 0, w / 12, h) < 25;
  const bool middle = MeanGrey(picture, w / 3, h / 3, 2 * w / 3, 2 * h / 3) < 25;
  if (middle) return Looks::Black;
  if (top) return Looks::Letterbox;
  if (left) return Looks::Pillarbox;
  return Looks::Full;
}

const char* LookName(Looks looks) {
  switch (looks) {
    case Looks::Full: return "full";
    case Looks::Letterbox: return "letterbox";
    case Looks::Pillarbox: return "pillarbox";
    case Looks::Black: return "black";
  }
  return "?";
}

class JoinShapes : public TranscodeTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(JoinShapes, KeepEveryMembersAspectAndEveryStream) {
  const JoinCase& c = GetParam();
  std::vector<TInputSpec> inputs;
  for (size_t i = 0; i < c.parts.size(); ++i)
    inputs.push_back({MakeMember(dir, c.parts[i].member, c.parts[i].tone, int(i)), ""});
  const std::string out = dir.File(c.output);
  auto job = MakeJob(inputs, out, "vcodec=libx264\nacodec=aac", true);
  ASSERT_TRUE(job);
  ASSERT_EQ(RunJob(*job), "");

  // Both streams, the durations added up, ending together.
  const double total = kMemberSeconds * double(c.parts.size());
  const StreamSpan video = ProbeStreamSpan(out, AVMEDIA_TYPE_VIDEO);
  const StreamSpan audio = ProbeStreamSpan(out, AVMEDIA_TYPE_AUDIO);
  EXPECT_NEAR(video.end, total, 0.05);
  EXPECT_NEAR(audio.end, total, 0.05);
  EXPECT_NEAR(ProbeDurationSeconds(out), total, 0.1);

  // The output's display aspect is the first picture's.
  InputFile file = OpenProbed(out);
  for (unsigned i = 0; i < file->nb_streams; ++i) {
    const AVCodecParameters* par = file->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    const AVRational sar = par->sample_aspect_ratio.num ? par->sample_aspect_ratio : AVRational{1, 1};
    EXPECT_NEAR(av_q2d(sar) * par->width / par->height, c.displayAspect, 0.01);
  }

  // Each part looks as its member does, at the middle of its time.
  const std::vector<GreyPicture> pictures = DecodeGreyPictures(out);
  EXPECT_NEAR(double(pictures.size()), total * 25, 2);
  int rate = 0;
  const std::vector<float> samples = DecodeAudioMono(out, -1, &rate);
  ASSERT_GT(rate, 0);
  for (size_t i = 0; i < c.parts.size(); ++i) {
    SCOPED_TRACE("member " + std::to_string(i));
    const double from = kMemberSeconds * double(i);
    const size_t middle = size_t((from + kMemberSeconds / 2) * 25);
    ASSERT_LT(middle, pictures.size());
    EXPECT_STREQ(LookName(LookOf(pictures[middle])), LookName(c.parts[i].looks));
    const size_t begin = size_t((from + 0.4) * rate), end = size_t((from + kMemberSeconds - 0.4) * rate);
    if (c.parts[i].tone > 0) {
      EXPECT_NEAR(DominantFrequency({samples.begin() + ptrdiff_t(begin), samples.begin() + ptrdiff_t(end)},
                                    rate),
                  c.parts[i].tone, 3);
    } else {
      EXPECT_LT(Rms(samples, begin, end), 0.01) << "silence";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinShapes,
    ::testing::Values(
        JoinCase{"FourByThreeFirst",
                 "first43.mp4",
                 {{Member::Picture43, Looks::Full, 440},
                  {Member::Anamorphic169, Looks::Letterbox, 660},
                  {Member::SoundOnly, Looks::Black, 880},
                  {Member::PicturesOnly, Looks::Full, 0}},
                 4.0 / 3},
        JoinCase{"SoundFirstThenWide",
                 "first169.mkv",
                 {{Member::SoundOnly, Looks::Black, 880},
                  {Member::Anamorphic169, Looks::Full, 660},
                  {Member::PicturesOnly, Looks::Pillarbox, 0},
                  {Member::Picture43, Looks::Pillarbox, 440}},
                 16.0 / 9}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vidora::test
