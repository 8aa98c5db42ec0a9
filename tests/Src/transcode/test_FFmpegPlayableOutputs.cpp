// Outputs that play where their format is meant to play: H.264 and HEVC come
// out 8-bit 4:2:0 whatever the source's depth and chroma (unless a pixel
// format is asked for), picture sizes a subsampled encoder cannot take are
// made even, and frame and sample rates an encoder cannot take become the
// nearest it can, with a warning, instead of failing the conversion.
#include <gtest/gtest.h>

#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

// Adds nothing to TranscodeTest; the parameterised fixtures below derive from it.
class PlayableOutputTest : public TranscodeTest {};

// Size and pixel format of one video stream. A file without video gives the defaults (0 x 0,
// AV_PIX_FMT_NONE), so a comparison fails instead of reading a missing stream.
struct VideoShape {
  int width = 0;
  int height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
};

// Probes the file and returns the shape of its first video stream in stream order. Any further
// video streams are ignored, and a file without one gives the default VideoShape.
VideoShape ShapeOf(const std::string& path) {
  InputFile file = OpenProbed(path);
  for (unsigned i = 0; i < file->nb_streams; ++i) {
    const AVCodecParameters* par = file->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO)
      return {par->width, par->height, AVPixelFormat(par->format)};
  }
  return {};
}

// One row of the picture table. A Matroska source of the given size, format and encoder, with a
// FLAC audio track, is converted to the named output using the option text. The option text holds
// one key=value pair per line, and the result must have the expected shape.
struct PictureCase {
  const char* name;
  int width;                   // source picture
  int height;
  AVPixelFormat sourceFormat;
  const char* sourceCodec;     // fixture encoder (Matroska source)
  const char* output;          // output file name
  const char* options;         // output option text
  VideoShape expected;
};

class PictureCases : public PlayableOutputTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureCases, ConvertToAPlayableShape) {
  const PictureCase& c = GetParam();
  MediaSpec source;
  source.video = VideoSpec{};
  source.video->width = c.width;
  source.video->height = c.height;
  source.video->pixfmt = c.sourceFormat;
  source.video->codec = c.sourceCodec;
  source.audio.push_back(AudioSpec{});
  source.audio[0].codec = "flac";
  const std::string input = MakeMedia(dir.File("source.mkv"), source);
  // Checks the fixture first: if the source already came out 8-bit 4:2:0, the cases that expect
  // yuv420p would pass without the conversion doing anything.
  ASSERT_EQ(ShapeOf(input).format, c.sourceFormat) << "the fixture has the source's format";

  const std::string output = dir.File(c.output);
  ASSERT_EQ(Convert(input, output, c.options), "");
  const VideoShape shape = ShapeOf(output);
  EXPECT_EQ(shape.width, c.expected.width);
  EXPECT_EQ(shape.height, c.expected.height);
  // Compared by name so that a failure prints readable format names; equal enum values give equal
  // names.
  EXPECT_STREQ(av_get_pix_fmt_name(shape.format), av_get_pix_fmt_name(c.expected.format));
  const std::vector<FrameInfo> frames = DecodeVideoFrames(output);
  // The tolerance of 1 lets the output have 49 to 51 pictures.
  EXPECT_NEAR(double(frames.size()), 50, 1) << "every picture converted";
}

// Worked cases: 321 x 241 becomes 320 x 240 for the 4:2:0 encoders, each side losing one.
// scale=161:121 in the filter graph gives 160 x 120, so the size is made even after filtering. An
// asked yuv444p keeps both its format and the odd 321 x 241. The lambda uses each case's name as
// its test suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureCases,
    ::testing::Values(
        PictureCase{"TenBit444ToH264", 320, 240, AV_PIX_FMT_YUV444P10LE, "libx264", "h264.mp4",
                    "vcodec=libx264", {320, 240, AV_PIX_FMT_YUV420P}},
        PictureCase{"TenBit444ToHevc", 320, 240, AV_PIX_FMT_YUV444P10LE, "libx264", "hevc.mp4",
                    "vcodec=libx265", {320, 240, AV_PIX_FMT_YUV420P}},
        PictureCase{"TenBit420ToH264", 320, 240, AV_PIX_FMT_YUV420P10LE, "libx264", "h264.mkv",
                    "vcodec=libx264", {320, 240, AV_PIX_FMT_YUV420P}},
        PictureCase{"AskedFormatStays", 320, 240, AV_PIX_FMT_YUV444P10LE, "libx264", "asked.mp4",
                    "vcodec=libx264\npix_fmt=yuv444p", {320, 240, AV_PIX_FMT_YUV444P}},
        PictureCase{"OddSizeToH264", 321, 241, AV_PIX_FMT_YUV444P, "ffv1", "odd.mp4",
                    "vcodec=libx264", {320, 240, AV_PIX_FMT_YUV420P}},
        PictureCase{"OddSizeToMpeg4", 321, 241, AV_PIX_FMT_YUV444P, "ffv1", "odd.avi",
                    "vcodec=mpeg4", {320, 240, AV_PIX_FMT_YUV420P}},
        PictureCase{"OddSizeToWmv", 321, 241, AV_PIX_FMT_YUV444P, "ffv1", "odd.wmv",
                    "vcodec=wmv2", {320, 240, AV_PIX_FMT_YUV420P}},
        PictureCase{"OddSizeFromTheFilterGraph", 320, 240, AV_PIX_FMT_YUV420P, "ffv1", "graph.mp4",
                    "vcodec=libx264\nvf=scale=161:121", {160, 120, AV_PIX_FMT_YUV420P}},
        PictureCase{"OddSizeKeptFor444", 321, 241, AV_PIX_FMT_YUV444P, "ffv1", "odd444.mkv",
                    "vcodec=libx264\npix_fmt=yuv444p", {321, 241, AV_PIX_FMT_YUV444P}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayableOutputTest, AnOddSizeKeepsItsDisplayAspect) {
  MediaSpec source;
  source.video = VideoSpec{};
  source.video->width = 321;
  source.video->height = 241;
  source.video->pixfmt = AV_PIX_FMT_YUV444P;
  source.video->codec = "ffv1";
  source.video->sampleAspect = {4, 3};  // 16:9 on a 4:3 raster
  const std::string input = MakeMedia(dir.File("anamorphic.mkv"), source);
  const std::string output = dir.File("anamorphic.mp4");
  ASSERT_EQ(Convert(input, output, "vcodec=libx264"), "");
  InputFile file = OpenProbed(output);
  const AVCodecParameters* par = file->streams[0]->codecpar;
  ASSERT_EQ(par->width, 320);
  ASSERT_EQ(par->height, 240);
  // Display aspect is sample aspect times width over height. The source's is 321 x 4/3 / 241,
  // about 1.776, and the 320 x 240 output must match it to within 0.01.
  const double displayAspect = av_q2d(par->sample_aspect_ratio) * par->width / par->height;
  EXPECT_NEAR(displayAspect, 321.0 * 4 / 3 / 241, 0.01);
}

// (encoder x asked rate): the rate the output gets and the warning.
struct RateCase {
  const char* name;
  const char* output;
  const char* options;
  AVMediaType type;
  double rate;          // frames or samples a second in the output
  const char* warning;  // in the log at llWarning; "" for none
  int frames;           // pictures of the 2 s source in a constant-rate output; 0 unchecked
};

class RateCases : public PlayableOutputTest, public ::testing::WithParamInterface<RateCase> {};

// Returns a rate for the first stream of the given type in stream order. Audio gives the sample
// rate and video the average frame rate as a double; a file with no such stream gives 0.
double RateOf(const std::string& path, AVMediaType type) {
  InputFile file = OpenProbed(path);
  for (unsigned i = 0; i < file->nb_streams; ++i) {
    const AVStream* stream = file->streams[i];
    if (stream->codecpar->codec_type != type) continue;
    return type == AVMEDIA_TYPE_AUDIO ? double(stream->codecpar->sample_rate)
                                      : av_q2d(stream->avg_frame_rate);
  }
  return 0;
}

// Converts the AviMpeg4Mp3 fixture and accepts a rate within a relative 1e-4, so 23.9761 allows
// about 0.0024 either way and 44140/1841, about 23.97610, passes. When no warning is expected, no
// log line may contain the closest-rate phrase. Pictures are counted only where frames is above 0.
TEST_P(RateCases, TakeTheNearestRateTheEncoderTakes) {
  const RateCase& c = GetParam();
  const std::string output = dir.File(c.output);
  // Created before the conversion so that the warnings it logs are captured.
  LogCapture log;
  ASSERT_EQ(Convert(AviMpeg4Mp3(dir.Path()), output, c.options), "");
  EXPECT_NEAR(RateOf(output, c.type), c.rate, c.rate * 1e-4);
  if (*c.warning) {
    EXPECT_TRUE(log.Has(llWarning, c.warning)) << c.warning;
  } else {
    for (const auto& line : log.Lines())
      EXPECT_EQ(line.text.find("unsupported using closest"), std::string::npos) << line.text;
  }
  if (c.frames > 0) {
    EXPECT_NEAR(double(DecodeVideoFrames(output).size()), c.frames, 1);
  }
}

// Worked rows: 2 s at 50 frames a second is 100 pictures, hence 99 within 1, and 2 s at 16 gives
// 32. At 23.9761 it is about 47.95, hence 48. 239761/10000 has a numerator above 65535 and becomes
// 44140/1841, whose terms both fit in 16 bits. Sample rates move the same way: 96000 falls to
// 48000 for wmav2, and 44000 rises to 44100 for mp2.
INSTANTIATE_TEST_SUITE_P(
    Cases, RateCases,
    ::testing::Values(
        RateCase{"Mpeg1ListedRate", "mpeg1.mpg", "vcodec=mpeg1video\nr=45\nan", AVMEDIA_TYPE_VIDEO,
                 50, "Requested frame rate 45/1 unsupported using closest supported (50/1)", 99},
        RateCase{"Mpeg2ListedRate", "mpeg2.mpg", "vcodec=mpeg2video\nr=17\nan", AVMEDIA_TYPE_VIDEO,
                 16, "Requested frame rate 17/1 unsupported using closest supported (16/1)", 32},
        RateCase{"Mpeg2ExactRateStays", "exact.mpg", "vcodec=mpeg2video\nr=15\nan",
                 AVMEDIA_TYPE_VIDEO, 15, "", 30},
        RateCase{"Mpeg4SixteenBitTimeBase", "mpeg4.avi", "vcodec=mpeg4\nr=239761/10000\nan",
                 AVMEDIA_TYPE_VIDEO, 23.9761,
                 "Requested frame rate 239761/10000 unsupported using closest supported (44140/1841)",
                 48},
        RateCase{"SvtAv1AtMost240", "av1.mkv", "vcodec=libsvtav1\nr=300\nan", AVMEDIA_TYPE_VIDEO,
                 240, "Requested frame rate 300/1 unsupported using closest supported (240/1)", 0},
        RateCase{"H264AnyRate", "h264.avi", "vcodec=libx264\nr=239761/10000\nan",
                 AVMEDIA_TYPE_VIDEO, 23.9761, "", 48},
        RateCase{"WmaAtMost48k", "wma.wma", "vn\nacodec=wmav2\nar=96000", AVMEDIA_TYPE_AUDIO,
                 48000, "Requested sampling rate unsupported using closest supported (48000)", 0},
        RateCase{"Mp2ListedRate", "mp2.mp2", "vn\nacodec=mp2\nar=44000", AVMEDIA_TYPE_AUDIO, 44100,
                 "Requested sampling rate unsupported using closest supported (44100)", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vidora::test
