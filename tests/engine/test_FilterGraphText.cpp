// The filter texts the option builder produces, run through real libavfilter
// graphs: a hostile watermark path stays one file name, an accepted timestamp
// expression reaches setpts unchanged, and a decoded picture comes out of the
// task's edits with the size, border and watermark it should have.
#include "FilterGraphText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "CommonHelpers.h"
#include "FFApi.h"
#include "FFLoad.h"
#include "FFOwners.h"
#include "LibavHelpers.h"
#include "MediaFixtures.h"
#include "OptionBuilder.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::TempDir;
namespace av = test::av;

TFilterInOutPtr Endpoint(const char* name, AVFilterContext* filter) {
  TFilterInOutPtr endpoint(ff::avfilter_inout_alloc());
  endpoint->name = ff::av_strdup(name);
  endpoint->filter_ctx = filter;
  endpoint->pad_idx = 0;
  endpoint->next = nullptr;
  return endpoint;
}

// A graph description between a buffer source and a buffer sink, the way the
// transcoder places a task's filters: "[in]" is the decoded video, "[out]" the
// pictures to encode.
class TestGraph {
 public:
  // Parses `description` for pictures of the given size and format.  With a
  // sink format, a "format" filter before the sink converts the result to it.
  int Parse(const std::string& description, int width, int height, AVPixelFormat format,
            AVPixelFormat sinkFormat = AV_PIX_FMT_NONE) {
    graph_.reset(ff::avfilter_graph_alloc());
    char args[160];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1",
                  width, height, int(format));
    int err = ff::avfilter_graph_create_filter(&source_, ff::avfilter_get_by_name("buffer"),
                                               "in", args, nullptr, graph_.get());
    if (err < 0) return err;
    err = ff::avfilter_graph_create_filter(&sink_, ff::avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, graph_.get());
    if (err < 0) return err;
    AVFilterContext* end = sink_;
    if (sinkFormat != AV_PIX_FMT_NONE) {
      const std::string formatArgs = std::string("pix_fmts=") + ff::av_get_pix_fmt_name(sinkFormat);
      err = ff::avfilter_graph_create_filter(&end, ff::avfilter_get_by_name("format"), "to_sink",
                                             formatArgs.c_str(), nullptr, graph_.get());
      if (err < 0) return err;
      err = ff::avfilter_link(end, 0, sink_, 0);
      if (err < 0) return err;
    }
    AVFilterInOut* inputs = Endpoint("out", end).release();
    AVFilterInOut* outputs = Endpoint("in", source_).release();
    err = ff::avfilter_graph_parse_ptr(graph_.get(), description.c_str(), &inputs, &outputs,
                                       nullptr);
    ff::avfilter_inout_free(&inputs);
    ff::avfilter_inout_free(&outputs);
    return err;
  }

  // The filter names, sorted; the harness's own filters included.
  std::vector<std::string> FilterNames() const {
    std::vector<std::string> names;
    for (unsigned i = 0; i < graph_->nb_filters; ++i)
      names.push_back(graph_->filters[i]->filter->name);
    std::sort(names.begin(), names.end());
    return names;
  }

  AVFilterContext* Find(const char* filterName) const {
    for (unsigned i = 0; i < graph_->nb_filters; ++i) {
      if (std::string(graph_->filters[i]->filter->name) == filterName) return graph_->filters[i];
    }
    return nullptr;
  }

  static std::string Option(AVFilterContext* filter, const char* name) {
    uint8_t* value = nullptr;
    if (ff::av_opt_get(filter, name, AV_OPT_SEARCH_CHILDREN, &value) < 0) return "<none>";
    std::string text(reinterpret_cast<const char*>(value));
    ff::av_free(value);
    return text;
  }

  // Configures the graph, pushes one picture and the end of the stream, and
  // returns the first picture out (null when none came).
  av::FramePtr Run(const AVFrame* input) {
    if (ff::avfilter_graph_config(graph_.get(), nullptr) < 0) return nullptr;
    av::FramePtr copy(ff::av_frame_clone(input));
    if (ff::av_buffersrc_add_frame_flags(source_, copy.get(), 0) < 0) return nullptr;
    if (ff::av_buffersrc_add_frame_flags(source_, nullptr, 0) < 0) return nullptr;
    av::FramePtr output = av::NewFrame();
    if (ff::av_buffersink_get_frame(sink_, output.get()) < 0) return nullptr;
    return output;
  }

 private:
  TFilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
};

// A PNG picture of one colour, written with the library's PNG encoder.
void WriteSolidPng(const std::string& path, int width, int height, uint8_t red, uint8_t green,
                   uint8_t blue) {
  const AVCodec* png = avcodec_find_encoder(AV_CODEC_ID_PNG);
  av::CodecContextPtr encoder(av::Allocated(avcodec_alloc_context3(png), "a PNG encoder"));
  encoder->width = width;
  encoder->height = height;
  encoder->pix_fmt = AV_PIX_FMT_RGB24;
  encoder->time_base = {1, 25};
  av::Check(avcodec_open2(encoder.get(), png, nullptr), "open the PNG encoder");
  av::FramePtr frame = av::NewFrame();
  frame->width = width;
  frame->height = height;
  frame->format = AV_PIX_FMT_RGB24;
  av::Check(av_frame_get_buffer(frame.get(), 0), "allocate a picture");
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = frame->data[0] + y * frame->linesize[0] + x * 3;
      pixel[0] = red;
      pixel[1] = green;
      pixel[2] = blue;
    }
  }
  av::Check(avcodec_send_frame(encoder.get(), frame.get()), "encode the picture");
  av::Check(avcodec_send_frame(encoder.get(), nullptr), "flush the PNG encoder");
  av::PacketPtr packet = av::NewPacket();
  av::Check(avcodec_receive_packet(encoder.get(), packet.get()), "receive the PNG");
  test::WriteFileBytes(path, std::string(reinterpret_cast<const char*>(packet->data),
                                         size_t(packet->size)));
}

// The first picture of the file's first video stream.
av::FramePtr DecodeFirstPicture(const std::string& path) {
  test::InputFile input = test::OpenProbed(path);
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  av::Check(index, "find the video stream of " + path);
  const AVCodecParameters* parameters = input->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  av::CodecContextPtr decoder(av::Allocated(avcodec_alloc_context3(codec), "a decoder"));
  av::Check(avcodec_parameters_to_context(decoder.get(), parameters), "set up the decoder");
  av::Check(avcodec_open2(decoder.get(), codec, nullptr), "open the decoder");
  av::PacketPtr packet = av::NewPacket();
  av::FramePtr frame = av::NewFrame();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const bool ours = packet->stream_index == index;
    if (ours) av::Check(avcodec_send_packet(decoder.get(), packet.get()), "decode " + path);
    av_packet_unref(packet.get());
    if (ours && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      frame->pts = 0;
      return frame;
    }
  }
  av::Fail("no picture in " + path);
}

struct Rgb {
  int red, green, blue;
};

Rgb PixelAt(const AVFrame* frame, int x, int y) {
  const uint8_t* pixel = frame->data[0] + y * frame->linesize[0] + x * 3;
  return {pixel[0], pixel[1], pixel[2]};
}

bool IsRed(Rgb c) { return c.red > 200 && c.green < 60 && c.blue < 60; }
bool IsBlue(Rgb c) { return c.blue > 200 && c.red < 60 && c.green < 60; }

class FilterGraph : public ::testing::Test {
 protected:
  // The graphs are built here directly, so the filter library is loaded with
  // the set (the transcoder loads it when it builds its first graph).
  void SetUp() override {
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries | LibraryBit(libAVFilter)));
  }

  // The graph alone is run here: a display aspect of the task's own keeps
  // its picture size a scale in the graph (without one the transcoder fits
  // the picture into that frame itself, test_OptionBuilderConvert).
  TTaskRecord Task() const {
    TTaskRecord task{};
    SetText(task.OutputFolder, dir_.Path());
    SetText(task.OutputFileName, "out.mp4");
    SetText(task.FormatKey, "mp4");
    SetText(task.Aspect, "4:3");
    return task;
  }

  std::string VideoFilters(TTaskRecord task) {
    TOutputOptions options;
    std::string error;
    EXPECT_TRUE(BuildOutputOptions(task, options, true, error)) << error;
    return options.VideoFilters;
  }

  TempDir dir_;
};

// File names that are graph syntax, option syntax, escapes, quotes, white
// space or patterns of the image-sequence reader.
class WatermarkPath : public FilterGraph, public ::testing::WithParamInterface<const char*> {};

TEST_P(WatermarkPath, IsReadAsOneFileNameAndAddsNoFilter) {
  const std::string path = dir_.File(GetParam());
  WriteSolidPng(path, 16, 16, 255, 0, 0);
  TTaskRecord task = Task();
  task.FlipHorizontal = 1;
  task.OverlayEnabled = 1;
  SetText(task.OverlayFile, path);

  TestGraph graph;
  // The movie source opens the file while the graph is parsed: success means
  // the file was found under exactly this name.
  ASSERT_GE(graph.Parse(VideoFilters(task), 320, 240, AV_PIX_FMT_YUV420P), 0)
      << VideoFilters(task);
  EXPECT_EQ(graph.FilterNames(),
            (std::vector<std::string>{"buffer", "buffersink", "hflip", "movie", "overlay"}));
  AVFilterContext* movie = graph.Find("movie");
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(TestGraph::Option(movie, "filename"), path);
  EXPECT_EQ(TestGraph::Option(movie, "format_name"), "png_pipe");
}

INSTANTIATE_TEST_SUITE_P(
    Injections, WatermarkPath,
    ::testing::Values("a,b;[x]drawbox.png", "[in]split[a][b];[a]null[out].png",
                      "colon:format_name=image2:si=1.png", "it's 'quoted'.png",
                      "double\"quote\".png", "back\\slash\\,\\;.png", "\\'mixed',\\\\[x].png",
                      "trailing space.png ", "line\nbreak.png", "tab\there.png",
                      "percent%d and *glob?.png", "水印,图片;[1].png"));

TEST(MovieSourceFileName, KeepsAbsolutePathsAndPinsRelativeOnesToFiles) {
  EXPECT_EQ(MovieSourceFileName("/a/b:c.png"), "/a/b:c.png");
  EXPECT_EQ(MovieSourceFileName("http://example.com/x.png"), "file:http://example.com/x.png");
  EXPECT_EQ(MovieSourceFileName("logo.png"), "file:logo.png");
}

// Expressions the check accepts reach setpts exactly as written.
class AcceptedTimestampExpression : public FilterGraph,
                                    public ::testing::WithParamInterface<const char*> {};

TEST_P(AcceptedTimestampExpression, ReachesSetptsUnchanged) {
  std::string error;
  ASSERT_TRUE(CheckTimestampExpression(GetParam(), error)) << error;
  TTaskRecord task = Task();
  task.SetPtsEnabled = 1;
  SetText(task.SetPtsExpr, GetParam());

  TestGraph graph;
  ASSERT_GE(graph.Parse(VideoFilters(task), 320, 240, AV_PIX_FMT_YUV420P), 0);
  EXPECT_EQ(graph.FilterNames(), (std::vector<std::string>{"buffer", "buffersink", "setpts"}));
  EXPECT_EQ(TestGraph::Option(graph.Find("setpts"), "expr"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, AcceptedTimestampExpression,
    ::testing::Values("PTS-STARTPTS", "0.5*PTS", "if(gte(N,2),PTS+1,PTS)",
                      "N/(FRAME_RATE*TB)", "clip(PTS, 0, 1e9)", " 2 * PTS ",
                      "FRAME_RATE", "FR", "INTERLACED", "N", "NB_CONSUMED_SAMPLES", "NB_SAMPLES",
                      "S", "POS", "PREV_INPTS", "PREV_INT", "PREV_OUTPTS", "PREV_OUTT", "PTS",
                      "SAMPLE_RATE", "SR", "STARTPTS", "STARTT", "T", "TB", "RTCTIME",
                      "RTCSTART", "PI*E*PHI"));

// A decoded fixture picture through the whole edit chain of a task.
class EditedPicture : public FilterGraph {
 protected:
  void SetUp() override {
    FilterGraph::SetUp();
    picture_ = DecodeFirstPicture(test::AviMpeg4Mp3(dir_.Path()));
    ASSERT_EQ(picture_->width, 320);
    ASSERT_EQ(picture_->height, 240);
  }

  av::FramePtr Run(const TTaskRecord& task) {
    TestGraph graph;
    // No edits: the transcoder passes the pictures on unfiltered.
    std::string filters = VideoFilters(task);
    if (filters.empty()) filters = "null";
    if (graph.Parse(filters, picture_->width, picture_->height,
                    AVPixelFormat(picture_->format), AV_PIX_FMT_RGB24) < 0) {
      ADD_FAILURE() << "cannot parse " << filters;
      return nullptr;
    }
    av::FramePtr output = graph.Run(picture_.get());
    EXPECT_NE(output, nullptr) << "no picture out of " << filters;
    return output;
  }

  av::FramePtr picture_;
};

TEST_F(EditedPicture, PadFlipsScaleRotateAndWatermarkGiveTheExpectedPicture) {
  TTaskRecord task = Task();
  task.Width = 160;
  task.Height = 120;
  task.PadEnabled = 1;
  task.PadTop = 10;
  task.PadBottom = 11;  // rounded to 10
  task.PadLeft = 20;
  task.PadRight = 20;
  task.FlipVertical = 1;
  task.FlipHorizontal = 1;
  task.ScaleEnabled = 1;
  task.ScaleWidth = 300;
  task.ScaleHeight = 200;
  task.RotateEnabled = 1;
  task.RotateAngle = 90;
  task.SetPtsEnabled = 1;
  SetText(task.SetPtsExpr, "PTS-STARTPTS");

  // 160x120 padded to 200x140, scaled to 300x200, turned a quarter: 200x300.
  // The top border (the former left one) is 30 pixels high.
  const av::FramePtr plain = Run(task);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(plain->width, 200);
  ASSERT_EQ(plain->height, 300);
  EXPECT_TRUE(IsBlue(PixelAt(plain.get(), 2, 2)));
  EXPECT_TRUE(IsBlue(PixelAt(plain.get(), 200 - 26, 26)));

  const std::string logo = dir_.File("logo [wm], 1.png");
  WriteSolidPng(logo, 32, 32, 255, 0, 0);
  task.OverlayEnabled = 1;
  SetText(task.OverlayFile, logo);
  const av::FramePtr marked = Run(task);
  ASSERT_NE(marked, nullptr);
  ASSERT_EQ(marked->width, 200);
  ASSERT_EQ(marked->height, 300);
  // The 32x32 picture lies 10 pixels from the right and the top.
  EXPECT_TRUE(IsRed(PixelAt(marked.get(), 200 - 26, 26)));
  EXPECT_TRUE(IsRed(PixelAt(marked.get(), 200 - 11, 11)));
  EXPECT_FALSE(IsRed(PixelAt(marked.get(), 200 - 5, 26)));
  EXPECT_FALSE(IsRed(PixelAt(marked.get(), 200 - 26, 46)));
  EXPECT_TRUE(IsBlue(PixelAt(marked.get(), 2, 2)));
}

struct SizeCase {
  const char* label;
  int width, height;          // task output size (0: keep the input's)
  int padTop, padLeft;        // padding on both opposite sides
  int rotate;                 // degrees; 0 = off
  bool overlay;
  int expectedWidth, expectedHeight;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.label; }

class EditedSize : public EditedPicture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EditedSize, IsTheSizeTheEditsGive) {
  const SizeCase& c = GetParam();
  TTaskRecord task = Task();
  task.Width = c.width;
  task.Height = c.height;
  if (c.padTop || c.padLeft) {
    task.PadEnabled = 1;
    task.PadTop = task.PadBottom = c.padTop;
    task.PadLeft = task.PadRight = c.padLeft;
  }
  if (c.rotate) {
    task.RotateEnabled = 1;
    task.RotateAngle = c.rotate;
  }
  if (c.overlay) {
    const std::string logo = dir_.File("logo.png");
    WriteSolidPng(logo, 32, 32, 255, 0, 0);
    task.OverlayEnabled = 1;
    SetText(task.OverlayFile, logo);
  }
  const av::FramePtr output = Run(task);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->width, c.expectedWidth);
  EXPECT_EQ(output->height, c.expectedHeight);
}

// The bounding box of a w x h picture turned by `degrees`, rounded up to even.
int RotatedExtent(double w, double h, double degrees, bool width) {
  const double a = degrees * std::numbers::pi / 180.0;
  const double extent = width ? std::abs(w * std::cos(a)) + std::abs(h * std::sin(a))
                              : std::abs(w * std::sin(a)) + std::abs(h * std::cos(a));
  return 2 * int(std::ceil(extent / 2));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditedSize,
    ::testing::Values(
        SizeCase{"overlay_only", 0, 0, 0, 0, 0, true, 320, 240},
        SizeCase{"pad_without_output_size", 0, 0, 10, 20, 0, false, 360, 260},
        SizeCase{"quarter_turn_back", 0, 0, 0, 0, -90, false, 240, 320},
        SizeCase{"half_turn", 0, 0, 0, 0, 180, false, 320, 240},
        SizeCase{"full_turn", 0, 0, 0, 0, 360, false, 320, 240},
        SizeCase{"thirty_degrees", 200, 140, 0, 0, 30, false, RotatedExtent(200, 140, 30, true),
                 RotatedExtent(200, 140, 30, false)},
        SizeCase{"minus_hundred_degrees_with_pad", 200, 140, 4, 6, -100, true,
                 RotatedExtent(212, 148, 100, true), RotatedExtent(212, 148, 100, false)}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.label); });

TEST(CropFilter, CutsEvenMarginsAndNothingWhenNoneIsLeft) {
  EXPECT_EQ(CropFilter(10, 20, 30, 40), "crop=iw-70:ih-30:30:10");
  EXPECT_EQ(CropFilter(3, 0, 7, 1), "crop=iw-6:ih-2:6:2");
  EXPECT_EQ(CropFilter(-4, 0, 0, 0), "");
  EXPECT_EQ(CropFilter(1, 1, 1, 1), "");
  EXPECT_EQ(CropFilter(0, 0, 0, 0), "");
}

TEST(RotateFilters, UseExactQuarterTurnsAndRadiansOtherwise) {
  EXPECT_EQ(RotateFilters(0), "");
  EXPECT_EQ(RotateFilters(720), "");
  EXPECT_EQ(RotateFilters(90), "transpose=clock");
  EXPECT_EQ(RotateFilters(-270), "transpose=clock");
  EXPECT_EQ(RotateFilters(180), "hflip,vflip");
  EXPECT_EQ(RotateFilters(-90), "transpose=cclock");
  EXPECT_EQ(RotateFilters(-30),
            "rotate=angle=330*PI/180:out_w=2*ceil(rotw(330*PI/180)/2)"
            ":out_h=2*ceil(roth(330*PI/180)/2)");
}

}  // namespace
}  // namespace vidora
