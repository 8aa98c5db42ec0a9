// The option builder's picture edits carried out for real: a task with pad,
// flips, rotation and a watermark overlay is added through the engine session
// (option builder, then the transcoder) and converted in the caller; the
// decoded output must have the size the edits give, about a second of frames,
// the blue borders on the side the flips and rotation move them to, and the
// watermark's pixels in the top-right corner.  The watermark path holds graph
// syntax characters, so a wrongly escaped path fails the conversion.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "CommonHelpers.h"
#include "EngineSession.h"
#include "FFEncoder.h"
#include "FFLoad.h"
#include "LibavHelpers.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::TempDir;

constexpr int kMarkWidth = 40;
constexpr int kMarkHeight = 24;
constexpr int kMarkMargin = 10;  // from the right and from the top
constexpr int kFps = 25;

struct Rgb {
  int r, g, b;
};
constexpr Rgb kBlue{0, 0, 255};  // the pad colour
constexpr Rgb kRed{255, 0, 0};   // the watermark

// One decoded picture as packed RGB24.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  Rgb At(int x, int y) const {
    const uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

bool Near(Rgb a, Rgb b) {
  constexpr int kTolerance = 60;  // 4:2:0 lossy coding of a flat colour
  return std::abs(a.r - b.r) < kTolerance && std::abs(a.g - b.g) < kTolerance &&
         std::abs(a.b - b.b) < kTolerance;
}

std::ostream& operator<<(std::ostream& out, Rgb c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Writes a kMarkWidth x kMarkHeight PNG of plain red.
void WriteWatermarkPng(const std::string& path) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  ASSERT_NE(codec, nullptr);
  test::av::CodecContextPtr encoder(avcodec_alloc_context3(codec));
  encoder->width = kMarkWidth;
  encoder->height = kMarkHeight;
  encoder->pix_fmt = AV_PIX_FMT_RGB24;
  encoder->time_base = {1, 1};
  test::av::Check(avcodec_open2(encoder.get(), codec, nullptr), "open the PNG encoder");

  test::av::FramePtr frame = test::av::NewFrame();
  frame->width = kMarkWidth;
  frame->height = kMarkHeight;
  frame->format = AV_PIX_FMT_RGB24;
  test::av::Check(av_frame_get_buffer(frame.get(), 0), "allocate the watermark");
  for (int y = 0; y < kMarkHeight; ++y) {
    uint8_t* row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
    for (int x = 0; x < kMarkWidth; ++x) {
      row[3 * x] = uint8_t(kRed.r);
      row[3 * x + 1] = uint8_t(kRed.g);
      row[3 * x + 2] = uint8_t(kRed.b);
    }
  }
  test::av::Check(avcodec_send_frame(encoder.get(), frame.get()), "encode the watermark");
  test::av::PacketPtr packet = test::av::NewPacket();
  test::av::Check(avcodec_receive_packet(encoder.get(), packet.get()), "take the PNG");
  test::WriteFileBytes(path, std::string(reinterpret_cast<const char*>(packet->data),
                                         size_t(packet->size)));
}

// Every picture of the first video stream of `path`, as RGB24.
std::vector<RgbPicture> DecodeRgbPictures(const std::string& path) {
  test::InputFile input = test::OpenProbed(path);
  const AVCodec* codec = nullptr;
  const int stream =
      av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  test::av::Check(stream, "find the video stream of " + path);
  test::av::CodecContextPtr decoder(avcodec_alloc_context3(codec));
  test::av::Check(
      avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar),
      "decoder parameters");
  test::av::Check(avcodec_open2(decoder.get(), codec, nullptr), "open the decoder");

  std::vector<RgbPicture> pictures;
  test::av::FramePtr frame = test::av::NewFrame();
  auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      RgbPicture picture;
      picture.width = frame->width;
      picture.height = frame->height;
      picture.pixels.resize(size_t(frame->width) * frame->height * 3);
      test::av::SwsPtr sws(sws_getContext(frame->width, frame->height,
                                          AVPixelFormat(frame->format), frame->width,
                                          frame->height, AV_PIX_FMT_RGB24, SWS_POINT,
                                          nullptr, nullptr, nullptr));
      uint8_t* planes[1] = {picture.pixels.data()};
      const int strides[1] = {frame->width * 3};
      sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
      pictures.push_back(std::move(picture));
      av_frame_unref(frame.get());
    }
  };
  test::av::PacketPtr packet = test::av::NewPacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream) avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    drain();
  }
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return pictures;
}

// A point of the output picture and the colour it must show.
struct Probe {
  int x, y;
  Rgb colour;
  const char* what;
};

struct ConvertCase {
  const char* name;
  // Picture size given in the task (0: the source's, as probed).
  int width = 0, height = 0;
  int padTop = 0, padBottom = 0, padLeft = 0, padRight = 0;  // 0 for all: no pad
  bool vflip = false, hflip = false;
  int rotate = 0;  // 0: no rotation
  bool overlay = false;
  int expectedWidth, expectedHeight;
  std::vector<Probe> probes;  // besides the watermark's, checked for overlay cases
};

std::ostream& operator<<(std::ostream& out, const ConvertCase& c) { return out << c.name; }

// The source is 320x240.  Pad widths are rounded toward zero to even numbers
// by the builder; the pad is blue, drawn before flips and rotation move it.
const std::vector<ConvertCase> kCases = {
    {.name = "pad with odd widths",
     .padTop = 11, .padBottom = 7, .padLeft = 5, .padRight = 3,
     .expectedWidth = 320 + 4 + 2, .expectedHeight = 240 + 10 + 6,
     .probes = {{163, 4, kBlue, "top border"}, {1, 128, kBlue, "left border"}}},
    {.name = "pad then both flips",
     .padTop = 20, .vflip = true, .hflip = true,
     .expectedWidth = 320, .expectedHeight = 260,
     .probes = {{160, 255, kBlue, "top border flipped to the bottom"}}},
    {.name = "pad then a clockwise quarter turn",
     .padTop = 12, .rotate = 90,
     .expectedWidth = 252, .expectedHeight = 320,
     .probes = {{246, 160, kBlue, "top border turned to the right"}}},
    // Bounding box of 360x240 turned by 30 degrees, rounded up to even sizes:
    // 360 cos + 240 sin = 431.8, 360 sin + 240 cos = 387.8.
    {.name = "pad then a 30 degree turn",
     .padLeft = 20, .padRight = 20, .rotate = 30,
     .expectedWidth = 432, .expectedHeight = 388,
     .probes = {{2, 2, {0, 0, 0}, "black ground in the corner"}}},
    {.name = "watermark only", .overlay = true, .expectedWidth = 320, .expectedHeight = 240,
     .probes = {}},
    // 160x120, +20 on top = 160x140, flipped (border at the bottom), turned
    // clockwise (bottom goes left): 140x160 with the border on the left.
    {.name = "scale, pad, flips, quarter turn and watermark",
     .width = 160, .height = 120, .padTop = 21, .vflip = true, .hflip = true, .rotate = 90,
     .overlay = true, .expectedWidth = 140, .expectedHeight = 160,
     .probes = {{5, 80, kBlue, "border on the left"}}},
};

class OptionBuilderConvert : public ::testing::TestWithParam<ConvertCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)) << FFLoader().LastErrorText();
    test::MediaSpec clipSpec = test::AviMpeg4Mp3Spec();
    clipSpec.seconds = 1.0;
    source_ = test::MakeMedia(dir_->File("source.avi"), clipSpec);
    // Graph syntax in the name: it must still be read as this one file.
    watermark_ = dir_->File("mark,a;b[x]c'd: e.png");
    WriteWatermarkPng(watermark_);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::unique_ptr<TempDir> dir_;
  static std::string source_;
  static std::string watermark_;
};

std::unique_ptr<TempDir> OptionBuilderConvert::dir_;
std::string OptionBuilderConvert::source_;
std::string OptionBuilderConvert::watermark_;

// Adds `task` to the session and converts it inside StartTask; "" when it
// finished, otherwise what went wrong.  Frees the task's blocks.
std::string ConvertInCaller(TEngineSession& session, TTaskRecord& task) {
  const int32_t index = session.AddTask(task);
  FreeRunTimeBlocks(task);
  if (index != 0) return std::string("AddTask: ") + session.LastError();
  std::vector<TTerminateInfo> ends;
  std::string failure;
  TSessionHandlers handlers;
  handlers.Terminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
    ends.push_back(info);
    if (info.Exception) failure += info.ExceptionMsg;
  };
  session.StartTask(tpNormal, 0, nullptr, handlers);
  if (ends.empty()) return "no terminate event came inside StartTask";
  if (!ends.front().Finished || ends.front().Exception) return "not finished: " + failure;
  return "";
}

void ApplyEdits(const ConvertCase& c, const std::string& watermark, TTaskRecord& task) {
  if (c.width > 0) {
    task.Width = c.width;
    task.Height = c.height;
  }
  if (c.padTop || c.padBottom || c.padLeft || c.padRight) {
    task.PadEnabled = 1;
    task.PadTop = c.padTop;
    task.PadBottom = c.padBottom;
    task.PadLeft = c.padLeft;
    task.PadRight = c.padRight;
  }
  task.FlipVertical = c.vflip ? 1 : 0;
  task.FlipHorizontal = c.hflip ? 1 : 0;
  if (c.rotate != 0) {
    task.RotateEnabled = 1;
    task.RotateAngle = c.rotate;
  }
  if (c.overlay) {
    task.OverlayEnabled = 1;
    SetText(task.OverlayFile, watermark);
  }
}

TEST_P(OptionBuilderConvert, OutputHasTheSizeAndLookOfTheEdits) {
  const ConvertCase& c = GetParam();
  TempDir out;
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));

  TTaskRecord task{};
  ASSERT_TRUE(session.PreAnalysizeFile(source_, task, false)) << session.LastError();
  ASSERT_EQ(int32_t{task.Width}, 320);  // a copy: the record is packed
  ASSERT_EQ(int32_t{task.Height}, 240);
  SetText(task.FormatKey, "mp4");
  SetText(task.VideoCodec, "h264");
  SetText(task.AudioCodec, "aac");
  SetText(task.OutputFolder, out.Path());
  SetText(task.OutputFileName, "edited.mp4");
  task.Volume = 256;
  ApplyEdits(c, watermark_, task);

  ASSERT_EQ(ConvertInCaller(session, task), "");

  const std::vector<RgbPicture> pictures = DecodeRgbPictures(out.File("edited.mp4"));
  ASSERT_GE(pictures.size(), size_t(kFps - 2));
  EXPECT_LE(pictures.size(), size_t(kFps + 2));
  for (const RgbPicture& picture : pictures) {
    ASSERT_EQ(picture.width, c.expectedWidth);
    ASSERT_EQ(picture.height, c.expectedHeight);
  }

  std::vector<Probe> probes = c.probes;
  if (c.overlay) {
    probes.push_back({c.expectedWidth - kMarkMargin - kMarkWidth / 2,
                      kMarkMargin + kMarkHeight / 2, kRed, "watermark centre"});
    probes.push_back({c.expectedWidth - kMarkMargin - kMarkWidth + 3, kMarkMargin + 3, kRed,
                      "watermark's top-left corner"});
  }
  // The first and the last picture: the watermark stays after its one frame.
  for (const RgbPicture* picture : {&pictures.front(), &pictures.back()}) {
    for (const Probe& probe : probes) {
      EXPECT_TRUE(Near(picture->At(probe.x, probe.y), probe.colour))
          << probe.what << " at " << probe.x << "," << probe.y << " shows "
          << picture->At(probe.x, probe.y) << ", expected " << probe.colour;
    }
  }
}

// A record made zero-filled carries Volume 0, which is "not set": the
// output sounds as loud as the source (the mean volume as "volumedetect"
// measures it), not silent.
TEST_F(OptionBuilderConvert, AZeroFilledVolumeKeepsTheSourcesLoudness) {
  TempDir out;
  TEngineSession session(TEngineBuild::Core);
  ASSERT_TRUE(session.InitFFMPEG(""));
  TTaskRecord task{};
  ASSERT_TRUE(session.PreAnalysizeFile(source_, task, false)) << session.LastError();
  ASSERT_EQ(int32_t{task.Volume}, 0);
  SetText(task.FormatKey, "mp4");
  SetText(task.VideoCodec, "h264");
  SetText(task.AudioCodec, "aac");
  SetText(task.OutputFolder, out.Path());
  SetText(task.OutputFileName, "loud.mp4");
  ASSERT_EQ(ConvertInCaller(session, task), "");

  const double source = test::MeanVolumeDb(source_);
  const double output = test::MeanVolumeDb(out.File("loud.mp4"));
  ASSERT_GT(source, -20.0) << "the source has its tone";
  EXPECT_NEAR(output, source, 1.0);
}

// Where the picture lies in the output frame, measured on the first decoded
// picture: the first and last column of the middle row, and the first row
// of the middle column, that are not black.
struct ContentArea {
  int left = -1, right = -1, top = -1;
};

ContentArea MeasureContent(const test::GreyPicture& picture) {
  constexpr int kBlack = 35;  // bars are 16; the pattern never gets that dark
  const auto at = [&](int x, int y) { return int(picture.pixels[size_t(y) * picture.width + x]); };
  ContentArea area;
  const int row = picture.height / 2, column = picture.width / 2;
  for (int x = 0; x < picture.width && area.left < 0; ++x)
    if (at(x, row) > kBlack) area.left = x;
  for (int x = picture.width - 1; x >= 0 && area.right < 0; --x)
    if (at(x, row) > kBlack) area.right = x + 1;
  for (int y = 0; y < picture.height && area.top < 0; ++y)
    if (at(column, y) > kBlack) area.top = y;
  return area;
}

// (source picture x the task's edits) -> in a 1280x720 frame of square
// pixels (16:9), the picture keeps its display aspect -- the stream's sample
// aspect counted, after the crop -- centred between black bars; a display
// aspect the task sets itself keeps the frame filled as before.
TEST_F(OptionBuilderConvert, AFixedFrameKeepsThePicturesDisplayAspect) {
  struct Case {
    const char* what;
    int width, height;
    AVRational sampleAspect;  // of the source; 0/1: none
    int cropLeft, cropRight;  // 0, 0: no crop
    const char* aspect;       // the task's own display aspect; "": none
    ContentArea expected;
  };
  // 4:3 is 960 wide at 720 high; 333x211 is 1136; 480x480 at 2:1 pixels is
  // 2:1, 640 high at 1280 wide; 320x240 less 80 columns is square, 720x720.
  const Case cases[] = {
      {"4:3", 320, 240, {0, 1}, 0, 0, "", {160, 1120, 0}},
      {"333x211", 333, 211, {0, 1}, 0, 0, "", {72, 1208, 0}},
      {"anamorphic 2:1", 480, 480, {2, 1}, 0, 0, "", {0, 1280, 40}},
      {"4:3 cropped square", 320, 240, {0, 1}, 40, 40, "", {280, 1000, 0}},
      {"the task's own aspect", 320, 240, {0, 1}, 0, 0, "16:9", {0, 1280, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::MediaSpec media;
    media.format = "matroska";
    media.seconds = 0.4;
    media.video = test::VideoSpec{};
    media.video->width = c.width;
    media.video->height = c.height;
    media.video->codec = "ffv1";
    media.video->pixfmt = AV_PIX_FMT_YUV444P;  // odd sizes too
    media.video->sampleAspect = c.sampleAspect;
    TempDir out;
    const std::string source = test::MakeMedia(out.File("source.mkv"), media);

    TEngineSession session(TEngineBuild::Core);
    ASSERT_TRUE(session.InitFFMPEG(""));
    TTaskRecord task{};
    ASSERT_TRUE(session.PreAnalysizeFile(source, task, false)) << session.LastError();
    SetText(task.FormatKey, "mp4");
    SetText(task.VideoCodec, "h264");
    SetText(task.OutputFolder, out.Path());
    SetText(task.OutputFileName, "framed.mp4");
    task.Width = 1280;
    task.Height = 720;
    SetText(task.Aspect, c.aspect);  // a device format's: none
    if (c.cropLeft || c.cropRight) {
      task.CropEnabled = 1;
      task.CropLeft = c.cropLeft;
      task.CropRight = c.cropRight;
    }
    ASSERT_EQ(ConvertInCaller(session, task), "");

    const std::string output = out.File("framed.mp4");
    {
      test::InputFile file = test::OpenProbed(output);
      const AVCodecParameters* par = file->streams[0]->codecpar;
      ASSERT_EQ(par->width, 1280);
      ASSERT_EQ(par->height, 720);
      if (*c.aspect == '\0') {
        const AVRational sar = par->sample_aspect_ratio;
        EXPECT_NEAR(double(sar.num ? av_q2d(sar) : 1.0) * 1280 / 720, 16.0 / 9, 0.001);
      }
    }
    const std::vector<test::GreyPicture> pictures = test::DecodeGreyPictures(output);
    ASSERT_FALSE(pictures.empty());
    const ContentArea area = MeasureContent(pictures.front());
    EXPECT_NEAR(area.left, c.expected.left, 2);
    EXPECT_NEAR(area.right, c.expected.right, 2);
    EXPECT_NEAR(area.top, c.expected.top, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, OptionBuilderConvert, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace vidora
