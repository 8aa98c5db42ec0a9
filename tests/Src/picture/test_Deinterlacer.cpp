/*
 * Tests TDeinterlacer on software pictures. A combed picture must come out less combed, with its
 * size, format and pts unchanged. Each output must match its own input without a one-picture
 * delay, a change of size or format must still work, and a hardware frame must fail without
 * stopping the next picture. MakePicture builds the combed or flat inputs, and Combing and
 * MeanLuma measure the result.
 */
#include "Deinterlacer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

#include "FFLoad.h"
#include "LibavHelpers.h"

namespace vidora {
namespace {

using test::av::Combing;
using test::av::FramePtr;

// A yuv420p picture of flat luma `even` with odd rows at `odd` (combed when
// they differ).
FramePtr MakePicture(int width, int height, uint8_t even, uint8_t odd,
                     AVPixelFormat format = AV_PIX_FMT_YUV420P) {
  FramePtr frame = test::av::NewFrame();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  test::av::Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
  // BGR24 is packed at 3 bytes a pixel, so a whole row gets the same value in every channel.
  const int lumaBytes = format == AV_PIX_FMT_YUV420P ? width : width * 3;
  for (int y = 0; y < height; ++y)
    std::memset(frame->data[0] + y * frame->linesize[0], y % 2 ? odd : even, lumaBytes);
  if (format == AV_PIX_FMT_YUV420P)
    for (int p = 1; p < 3; ++p)
      std::memset(frame->data[p], 128, size_t(frame->linesize[p]) * ((height + 1) / 2));
  frame->interlaced_frame = 1;
  frame->top_field_first = 1;
  return frame;
}

double MeanLuma(const AVFrame* frame) {
  int64_t sum = 0;
  for (int y = 0; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x) sum += frame->data[0][y * frame->linesize[0] + x];
  // Reads plane 0 as one byte per pixel, which is the luma level of a yuv420p picture.
  return double(sum) / (frame->width * frame->height);
}

class DeinterlacerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)) << FFLoader().LastErrorText();
  }
  // One deinterlacer and one output frame are reused across each test's Run calls, so state kept
  // between pictures is tested too.
  TDeinterlacer deinterlacer_;
  FramePtr output_ = test::av::NewFrame();
};

TEST_F(DeinterlacerTest, CombedPictureLosesItsCombingAndKeepsItsFormat) {
  FramePtr picture = MakePicture(64, 48, 40, 200);
  picture->pts = 123;
  ASSERT_TRUE(deinterlacer_.Run(*picture, *output_));
  EXPECT_EQ(output_->width, 64);
  EXPECT_EQ(output_->height, 48);
  EXPECT_EQ(output_->format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(output_->pts, 123);
  EXPECT_EQ(output_->interlaced_frame, 0);
  EXPECT_TRUE(av_frame_is_writable(output_.get()));
  // The comb must drop to less than a quarter of the input's.
  EXPECT_LT(Combing(output_.get()) * 4, Combing(picture.get()));
}

TEST_F(DeinterlacerTest, EveryPictureComesOutInStep) {
  // Progressive pictures of changing brightness: each output must show its
  // own input, not the one before.
  const uint8_t levels[] = {50, 150, 90, 200, 30};
  int64_t pts = 0;
  for (uint8_t level : levels) {
    FramePtr picture = MakePicture(32, 24, level, level);
    picture->pts = pts;
    ASSERT_TRUE(deinterlacer_.Run(*picture, *output_));
    // Flat pictures have no comb to remove, so each output's mean must be within 2 of its own
    // input's level. Showing the previous picture's level, such as 50 in place of 150, would fail.
    EXPECT_NEAR(MeanLuma(output_.get()), level, 2.0) << int(level);
    EXPECT_EQ(output_->pts, pts);
    pts += 40000;
  }
}

TEST_F(DeinterlacerTest, SizeOrFormatChangesRebuildTheGraph) {
  struct Case {
    int width, height;
    AVPixelFormat format;
  } cases[] = {{64, 48, AV_PIX_FMT_YUV420P},
               {32, 18, AV_PIX_FMT_YUV420P},
               {40, 30, AV_PIX_FMT_BGR24},
               {64, 48, AV_PIX_FMT_YUV420P}};
  for (const Case& c : cases) {
    FramePtr picture = MakePicture(c.width, c.height, 60, 180, c.format);
    ASSERT_TRUE(deinterlacer_.Run(*picture, *output_)) << c.width << "x" << c.height;
    EXPECT_EQ(output_->width, c.width);
    EXPECT_EQ(output_->height, c.height);
    EXPECT_EQ(output_->format, c.format);
    EXPECT_LT(Combing(output_.get()) * 2, Combing(picture.get())) << c.width << "x" << c.height;
  }
}

TEST_F(DeinterlacerTest, UnusablePictureFailsAndTheNextOneWorks) {
  FramePtr hardware = test::av::NewFrame();
  hardware->format = AV_PIX_FMT_VAAPI;
  hardware->width = 16;
  hardware->height = 16;
  // A hardware frame with no buffers must fail and leave the output without a buffer. The software
  // picture after it must still succeed.
  EXPECT_FALSE(deinterlacer_.Run(*hardware, *output_));
  EXPECT_EQ(output_->buf[0], nullptr);

  FramePtr picture = MakePicture(16, 16, 10, 10);
  EXPECT_TRUE(deinterlacer_.Run(*picture, *output_));
}

}  // namespace
}  // namespace vidora
