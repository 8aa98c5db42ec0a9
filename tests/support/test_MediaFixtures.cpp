// The media fixtures are what every media test trusts, so each one is checked
// here with libavformat/libavcodec directly: streams, codecs, durations, and
// the decoded pictures and tones.
#include "MediaFixtures.h"

#include "LibavHelpers.h"
#include "TempDir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>

namespace vidora::test {
namespace {

// An absent key gives an empty string, the same as a tag whose value is empty.
std::string Tag(const AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(dict, key, nullptr, 0);
  return entry ? entry->value : "";
}

// One row of the parameterised fixture test: the generator to run and what its file must hold.
struct FixtureCase {
  const char* name;
  std::string (*make)(const std::string& dir);
  std::vector<AVCodecID> codecs;  // every stream, in order
  double seconds;                 // container duration; < 0: not checked
  size_t frames;                  // decoded frames of the first video stream; 0: no video
  double tone;                    // tone of the first audio stream; 0: no audio
};

// Lets gtest print a parameter by its name instead of its bytes.
void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.name; }

class NamedFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(NamedFixture, HasItsStreamsAndDecodesToPatternAndTone) {
  const FixtureCase& c = GetParam();
  TempDir dir;
  const std::string path = c.make(dir.Path());

  InputFile input = OpenProbed(path);
  // The stream count is asserted first so the codec loop below cannot index past the streams.
  ASSERT_EQ(input->nb_streams, c.codecs.size());
  for (size_t i = 0; i < c.codecs.size(); ++i) {
    EXPECT_EQ(input->streams[i]->codecpar->codec_id, c.codecs[i])
        << "stream " << i << " is " << avcodec_get_name(input->streams[i]->codecpar->codec_id);
  }
  if (c.seconds >= 0) {
    // The container duration may differ from the nominal length by up to 0.2 s.
    EXPECT_NEAR(ProbeDurationSeconds(path), c.seconds, 0.2);
  }

  if (c.frames > 0) {
    const std::vector<FrameInfo> frames = DecodeVideoFrames(path);
    ASSERT_EQ(frames.size(), c.frames);
    // Only the first frame's size is checked here; SizeChangeMidway's later frames differ and are
    // checked in their own test.
    EXPECT_EQ(frames[0].width, 320);
    EXPECT_EQ(frames[0].height, 240);
    EXPECT_TRUE(frames[0].keyFrame);
    // Each frame shows its own index in the test pattern, and frames are 0.04 s apart, 25 per
    // second: 2.0 s gives 50 frames and 3.0 s gives 75.
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].patternIndex, int(i)) << "frame " << i;
      if (i > 0) {
        EXPECT_NEAR(frames[i].seconds - frames[i - 1].seconds, 0.04, 1e-3) << "frame " << i;
      }
    }
  }
  // Rows with a tone compare their decoded length with their seconds within 0.1 s, so such a row
  // needs a non-negative seconds.
  if (c.tone > 0) {
    int rate = 0;
    const std::vector<float> samples = DecodeAudioMono(path, -1, &rate);
    ASSERT_GT(rate, 0);
    // Codecs add priming and padding of up to about two frames.
    EXPECT_NEAR(double(samples.size()) / rate, c.seconds, 0.1);
    // The tolerance is half a percent of the tone: within 2.2 Hz of 440.
    EXPECT_NEAR(DominantFrequency(samples, rate), c.tone, c.tone * 0.005);
  }
}

// The name generator makes each row's name the test's suffix, so a failure reads
// All/NamedFixture.HasItsStreamsAndDecodesToPatternAndTone/Mp4H264Aac; the names must stay letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    All, NamedFixture,
    ::testing::Values(
        FixtureCase{"AviMpeg4Mp3", AviMpeg4Mp3, {AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3}, 2.0, 50, 440},
        FixtureCase{"Mp4H264Aac", Mp4H264Aac, {AV_CODEC_ID_H264, AV_CODEC_ID_AAC}, 2.0, 50, 440},
        FixtureCase{"MkvChaptersTwoAudioSubs",
                    MkvChaptersTwoAudioSubs,
                    {AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, AV_CODEC_ID_MP3, AV_CODEC_ID_SUBRIP},
                    3.0,
                    75,
                    440},
        FixtureCase{"TsTwoPrograms",
                    TsTwoPrograms,
                    {AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2},
                    2.0,
                    50,
                    440},
        FixtureCase{"Mp3Audio", Mp3Audio, {AV_CODEC_ID_MP3}, 2.0, 0, 440},
        FixtureCase{"WavAudio", WavAudio, {AV_CODEC_ID_PCM_S16LE}, 2.0, 0, 440},
        FixtureCase{"FlacAudio", FlacAudio, {AV_CODEC_ID_FLAC}, 2.0, 0, 440},
        FixtureCase{"PngStill", PngStill, {AV_CODEC_ID_PNG}, -1, 1, 0},
        FixtureCase{"SizeChangeMidway", SizeChangeMidway, {AV_CODEC_ID_MPEG2VIDEO}, 2.0, 50, 0}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.name); });

TEST(MediaFixtures, MkvCarriesChaptersTagsLanguagesAndCues) {
  TempDir dir;
  const std::string path = MkvChaptersTwoAudioSubs(dir.Path());
  InputFile input = OpenProbed(path);

  // There are three chapters, each one second long: chapter i runs from i to i + 1 seconds,
  // converted with its own time base.
  ASSERT_EQ(input->nb_chapters, 3u);
  const char* titles[] = {"Opening", "第二章", "Ending"};
  for (unsigned i = 0; i < 3; ++i) {
    const AVChapter* chapter = input->chapters[i];
    EXPECT_EQ(Tag(chapter->metadata, "title"), titles[i]);
    EXPECT_NEAR(double(chapter->start) * av_q2d(chapter->time_base), i, 1e-3);
    EXPECT_NEAR(double(chapter->end) * av_q2d(chapter->time_base), i + 1, 1e-3);
  }
  EXPECT_EQ(Tag(input->metadata, "title"), "测试影片");
  EXPECT_EQ(Tag(input->metadata, "artist"), "Vidora Tests");
  EXPECT_EQ(Tag(input->metadata, "comment"), "fixture");
  EXPECT_EQ(Tag(input->streams[1]->metadata, "language"), "eng");
  EXPECT_EQ(Tag(input->streams[2]->metadata, "language"), "chi");
  EXPECT_EQ(Tag(input->streams[3]->metadata, "language"), "chi");

  // SubRip packets in Matroska hold the cue text.  Their times are the cue's,
  // counted from the video's start: the muxer shifts every stream by the AAC
  // encoder's priming delay.
  const AVStream* video = input->streams[0];
  // Cue times are compared relative to this start, so the priming shift cancels out.
  const double videoStart = double(video->start_time) * av_q2d(video->time_base);
  av::PacketPtr packet = av::NewPacket();
  std::vector<std::pair<double, std::string>> cues;
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const AVStream* stream = input->streams[packet->stream_index];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      cues.emplace_back(double(packet->pts) * av_q2d(stream->time_base),
                        std::string(reinterpret_cast<const char*>(packet->data), size_t(packet->size)));
    }
    // Unreferencing every packet, kept or not, lets the one packet be reused for each read.
    av_packet_unref(packet.get());
  }
  // The count must match kMkvCues before the loop indexes both with the same i.
  ASSERT_EQ(cues.size(), kMkvCues.size());
  for (size_t i = 0; i < cues.size(); ++i) {
    EXPECT_NEAR(cues[i].first - videoStart, kMkvCues[i].start, 1e-3) << "cue " << i;
  }
  EXPECT_EQ(cues[0].second, "Hello");
  EXPECT_EQ(cues[1].second, "你好，世界");
  // Only a word of the third cue is checked, not its whole text.
  EXPECT_NE(cues[2].second.find("lines"), std::string::npos);
}

TEST(MediaFixtures, MkvAudioTracksCarryTheirOwnTones) {
  TempDir dir;
  const std::string path = MkvChaptersTwoAudioSubs(dir.Path());
  int rate = 0;
  // Stream 1 is the English track at 44100 Hz with a 440 Hz tone, and stream 2 the Chinese one at
  // 48000 Hz with 880 Hz; the tolerances scale with the tone.
  const std::vector<float> english = DecodeAudioMono(path, 1, &rate);
  EXPECT_EQ(rate, 44100);
  EXPECT_NEAR(DominantFrequency(english, rate), 440, 2);
  const std::vector<float> chinese = DecodeAudioMono(path, 2, &rate);
  EXPECT_EQ(rate, 48000);
  EXPECT_NEAR(DominantFrequency(chinese, rate), 880, 4);
}

TEST(MediaFixtures, TsHasTwoProgramsEachWithVideoAndAudio) {
  TempDir dir;
  const std::string path = TsTwoPrograms(dir.Path());
  InputFile input = OpenProbed(path);
  ASSERT_EQ(input->nb_programs, 2u);
  for (unsigned p = 0; p < 2; ++p) {
    const AVProgram* program = input->programs[p];
    // Program ids are 1 and 2, and the service names follow them: "Service 1" and "Service 2".
    EXPECT_EQ(program->id, int(p + 1));
    EXPECT_EQ(Tag(program->metadata, "service_name"), "Service " + std::to_string(p + 1));
    ASSERT_EQ(program->nb_stream_indexes, 2u);
    // A multiset checks for one video and one audio stream per program, whatever order the program
    // lists them in.
    std::multiset<AVMediaType> types;
    for (unsigned i = 0; i < 2; ++i) {
      types.insert(input->streams[program->stream_index[i]]->codecpar->codec_type);
    }
    EXPECT_EQ(types, (std::multiset<AVMediaType>{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}));
  }
  // Streams are written program by program: 0-1 are program 1, 2-3 program 2.
  int rate = 0;
  const std::vector<float> second = DecodeAudioMono(path, 3, &rate);
  EXPECT_NEAR(DominantFrequency(second, rate), 880, 4);
  // Stream 2 is program 2's video, decoded on its own to 50 frames.
  EXPECT_EQ(DecodeVideoFrames(path, 2).size(), 50u);
}

TEST(MediaFixtures, SizeChangeShowsBothSizesWhenDecoded) {
  TempDir dir;
  const std::vector<FrameInfo> frames = DecodeVideoFrames(SizeChangeMidway(dir.Path()));
  ASSERT_EQ(frames.size(), 50u);
  for (size_t i = 0; i < frames.size(); ++i) {
    // Frames 0 to 24 are 320x240 and frames 25 to 49 are 640x360, while the pattern index keeps
    // counting across the change.
    const bool second = i >= 25;
    EXPECT_EQ(frames[i].width, second ? 640 : 320) << "frame " << i;
    EXPECT_EQ(frames[i].height, second ? 360 : 240) << "frame " << i;
    EXPECT_EQ(frames[i].patternIndex, int(i)) << "frame " << i;
  }
  // The change comes exactly 1.0 s after the first frame, on a key frame.
  EXPECT_NEAR(frames[25].seconds - frames[0].seconds, 1.0, 1e-3);
  EXPECT_TRUE(frames[25].keyFrame);
}

TEST(MediaFixtures, TruncatedFileIsACutCopyThatDecodesOnlyPartly) {
  TempDir dir;
  const std::string whole = AviMpeg4Mp3(dir.Path());
  const std::string cut = Truncated(dir.Path());
  const auto wholeSize = double(std::filesystem::file_size(whole));
  // The cut copy is 40% of the whole file, within 1% of the whole's size, and byte for byte its
  // prefix.
  EXPECT_NEAR(double(std::filesystem::file_size(cut)), wholeSize * 0.4, wholeSize * 0.01);
  EXPECT_EQ(ReadFileBytes(cut), ReadFileBytes(whole).substr(0, std::filesystem::file_size(cut)));

  const size_t frames = DecodeVideoFrames(cut).size();
  EXPECT_GT(frames, 0u);
  // Some frames decode, but fewer than 40 of the whole's 50.
  EXPECT_LT(frames, 40u);
}

TEST(MediaFixtures, GarbageIsNotMedia) {
  TempDir dir;
  const std::string path = Garbage(dir.Path());
  EXPECT_EQ(std::filesystem::file_size(path), 64u * 1024);
  EXPECT_EQ(path.substr(path.size() - 4), ".avi");
  // Whatever a prober makes of random bytes, no picture or sound comes out.
  bool decodedSomething = false;
  // Opening or decoding may throw; either way the search ends, and whatever was decoded before a
  // throw still counts.
  try {
    InputFile input = OpenProbed(path);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      const AVMediaType type = input->streams[i]->codecpar->codec_type;
      if (type == AVMEDIA_TYPE_VIDEO) decodedSomething |= !DecodeVideoFrames(path, int(i)).empty();
      if (type == AVMEDIA_TYPE_AUDIO) decodedSomething |= !DecodeAudioMono(path, int(i)).empty();
    }
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(decodedSomething);
}

// The general generator honours its parameters.
TEST(MediaFixtures, KeyFramesFollowTheGop) {
  TempDir dir;
  MediaSpec clipSpec = AviMpeg4Mp3Spec();
  clipSpec.seconds = 1.0;
  clipSpec.video->gop = 5;
  // A width that is no multiple of the strip's 16 blocks.
  clipSpec.video->width = 200;
  clipSpec.video->height = 150;
  // With audio cleared the file has video only, and one second gives the 25 frames asserted below.
  clipSpec.audio.clear();
  const std::vector<FrameInfo> frames = DecodeVideoFrames(MakeMedia(dir.File("gop5.avi"), clipSpec));
  ASSERT_EQ(frames.size(), 25u);
  for (size_t i = 0; i < frames.size(); ++i) {
    // With a GOP of 5, frames 0, 5, 10, 15 and 20 are key frames, and only those.
    EXPECT_EQ(frames[i].keyFrame, i % 5 == 0) << "frame " << i;
    EXPECT_EQ(frames[i].patternIndex, int(i)) << "frame " << i;
  }
}

TEST(MediaFixtures, InterlacedSizeAndRateAreHonoured) {
  TempDir dir;
  MediaSpec clipSpec;
  clipSpec.format = "mpegts";
  clipSpec.seconds = 1.0;
  clipSpec.video = VideoSpec{};
  clipSpec.video->width = 352;
  clipSpec.video->height = 288;
  clipSpec.video->fps = {30000, 1001};
  clipSpec.video->codec = "mpeg2video";
  clipSpec.video->interlaced = true;
  const std::vector<FrameInfo> frames = DecodeVideoFrames(MakeMedia(dir.File("interlaced.ts"), clipSpec));
  // One second at 30000/1001 yields 30 frames here, and the spacing checked below is 1001/30000,
  // about 0.03337 s.
  ASSERT_EQ(frames.size(), 30u);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(frames[i].interlaced) << "frame " << i;
    EXPECT_EQ(frames[i].width, 352);
    EXPECT_EQ(frames[i].height, 288);
    EXPECT_EQ(frames[i].patternIndex, int(i));
  }
  EXPECT_NEAR(frames[1].seconds - frames[0].seconds, 1001.0 / 30000, 1e-4);
}

TEST(MediaFixtures, LosslessToneKeepsRateLengthAndFrequency) {
  TempDir dir;
  MediaSpec clipSpec;
  clipSpec.format = "wav";
  clipSpec.seconds = 0.5;
  clipSpec.audio = {AudioSpec{}};
  clipSpec.audio[0].codec = "pcm_s16le";
  clipSpec.audio[0].sampleRate = 22050;
  clipSpec.audio[0].channels = 1;
  clipSpec.audio[0].frequency = 1000;
  clipSpec.audio[0].amplitude = 0.25;
  int rate = 0;
  const std::vector<float> samples = DecodeAudioMono(MakeMedia(dir.File("tone.wav"), clipSpec), -1, &rate);
  EXPECT_EQ(rate, 22050);
  // PCM has no priming or padding, so 0.5 s at 22050 Hz is exactly 11025 samples.
  ASSERT_EQ(samples.size(), 11025u);
  EXPECT_NEAR(DominantFrequency(samples, rate), 1000, 1);
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  // The peak sample matches the requested amplitude of 0.25 within 0.001.
  EXPECT_NEAR(peak, 0.25, 0.001);
}

struct BadSpecCase {
  const char* name;
  MediaSpec clipSpec;
  const char* message;  // part of the error text
};

void PrintTo(const BadSpecCase& c, std::ostream* out) { *out << c.name; }

class BadSpec : public ::testing::TestWithParam<BadSpecCase> {};

TEST_P(BadSpec, ThrowsNamingFileAndCause) {
  TempDir dir;
  const std::string path = dir.File("bad.mkv");
  try {
    MakeMedia(path, GetParam().clipSpec);
    // FAIL() returns from the test body instead of throwing, so the catch below does not swallow
    // it; an exception other than std::runtime_error goes on to gtest.
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    // The error text must name both the file and the cause.
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().message), std::string::npos) << text;
  }
}

// Only the container, the video codec and its pixel format are set; everything else keeps
// MediaSpec's defaults.
MediaSpec MatroskaWithVideo(const char* codec, AVPixelFormat pixfmt = AV_PIX_FMT_YUV420P) {
  MediaSpec clipSpec;
  clipSpec.format = "matroska";
  clipSpec.video = VideoSpec{};
  clipSpec.video->codec = codec;
  clipSpec.video->pixfmt = pixfmt;
  return clipSpec;
}

// The spec is taken by value, so the changed copy is returned and the argument is untouched;
// captureless lambdas convert to the function pointer.
MediaSpec With(MediaSpec clipSpec, void (*change)(MediaSpec&)) {
  change(clipSpec);
  return clipSpec;
}

// Each row pairs a spec with a fragment its error text must hold: an unknown or non-video encoder,
// an unknown container, a pixel format the encoder refuses, a size change, or no stream.
INSTANTIATE_TEST_SUITE_P(
    All, BadSpec,
    ::testing::Values(
        BadSpecCase{"UnknownEncoder", MatroskaWithVideo("no_such_codec"),
                    "\"no_such_codec\" is not available"},
        BadSpecCase{"AudioEncoderForVideo", MatroskaWithVideo("aac"), "not a video encoder"},
        BadSpecCase{"UnknownFormat",
                    With(MatroskaWithVideo("mpeg4"), [](MediaSpec& s) { s.format = "no_such_format"; }),
                    "no_such_format"},
        BadSpecCase{"PixelFormatTheEncoderRefuses", MatroskaWithVideo("mpeg4", AV_PIX_FMT_RGB24),
                    "pixel format rgb24"},
        BadSpecCase{"SizeChangeWithGlobalHeaders",
                    With(MatroskaWithVideo("mpeg4"),
                         [](MediaSpec& s) { s.sizeChange = SizeChange{1.0, 640, 360}; }),
                    "size change"},
        BadSpecCase{"NoStreams", With(MatroskaWithVideo("mpeg4"), [](MediaSpec& s) { s.video.reset(); }),
                    "no stream"}),
    [](const ::testing::TestParamInfo<BadSpecCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vidora::test
