/*
 * Tests THookState, which hands decoded pictures and audio to user callbacks.
 * PreprocessDecodedPicture runs deinterlacing, frame-hook plug-ins or the video input hook on a
 * decoded picture; OutputHook and EncodePicture run the output hook and timed bitmap previews;
 * AudioHook passes interleaved samples to the audio callback. Callbacks get a THookBitmap that
 * converts to a 24-bit bitmap only when Read or Edit is called, and an Edit with update left set
 * yields a new picture while the decoder's one is never written. Counters records each conversion,
 * so tests can show which paths convert, and failures or throwing callbacks are checked through
 * the captured log.
 */
#include "VideoHooks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include "FFLoad.h"
#include "FFLog.h"
#include "LibavHelpers.h"
#include "LogCapture.h"
#include "TempDir.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;
using test::av::Combing;
using test::av::FramePtr;

// Default picture size; with 4:2:0 chroma, the U and V planes are 32x24.
constexpr int W = 64;
constexpr int H = 48;

// A flat yuv420p picture (limited range grey by default).
FramePtr MakeYuv(int width = W, int height = H, uint8_t y = 128, uint8_t u = 128, uint8_t v = 128) {
  // Chroma rows are (height + 1) / 2, so odd heights keep their last row; each row is filled
  // across its whole linesize, padding included. pts 4242 lets tests check that a new picture
  // keeps the decoded picture's timestamp.
  FramePtr frame = test::av::NewFrame();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  test::av::Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
  const uint8_t values[3] = {y, u, v};
  for (int p = 0; p < 3; ++p) {
    const int rows = p ? (height + 1) / 2 : height;
    for (int r = 0; r < rows; ++r)
      std::memset(frame->data[p] + r * frame->linesize[p], values[p], frame->linesize[p]);
  }
  frame->pts = 4242;
  return frame;
}

// A grey BGR24 picture whose rows have no padding (usable by the converter in place).
FramePtr MakeBgr(int width = W, int height = H) {
  FramePtr frame = test::av::NewFrame();
  frame->format = AV_PIX_FMT_BGR24;
  frame->width = width;
  frame->height = height;
  // Alignment 1 makes linesize exactly width * 3 (192 bytes at W); every channel byte is 100.
  test::av::Check(av_frame_get_buffer(frame.get(), 1), "av_frame_get_buffer");
  for (int r = 0; r < height; ++r)
    std::memset(frame->data[0] + r * frame->linesize[0], 100, width * 3);
  return frame;
}

// A picture the scaler cannot take (a hardware format without its frames).
FramePtr MakeUnconvertible() {
  // No buffer is allocated, so the data pointers stay null; the tests expect bitmap conversion and
  // deinterlacing to fail on it and fall back to the input picture.
  FramePtr frame = test::av::NewFrame();
  frame->format = AV_PIX_FMT_VAAPI;
  frame->width = 16;
  frame->height = 16;
  return frame;
}

// Reads one byte of a plane; for chroma planes, callers pass halved coordinates.
uint8_t Sample(const AVFrame* frame, int plane, int x, int y) {
  return frame->data[plane][y * frame->linesize[plane] + x];
}

bool SamePixels(const AVFrame* a, const AVFrame* b) {
  if (a->format != b->format || a->width != b->width || a->height != b->height) return false;
  // Compares only the visible bytes of each row, so padding differences between frames do not
  // count: for 64-wide yuv420p that is 64 luma bytes and 32 per chroma row, and any other format
  // is compared as one packed plane.
  const int planes = a->format == AV_PIX_FMT_YUV420P ? 3 : 1;
  for (int p = 0; p < planes; ++p) {
    const int rows = p ? (a->height + 1) / 2 : a->height;
    const int bytes = av_image_get_linesize(AVPixelFormat(a->format), a->width, p);
    for (int r = 0; r < rows; ++r)
      if (std::memcmp(a->data[p] + r * a->linesize[p], b->data[p] + r * b->linesize[p], bytes))
        return false;
  }
  return true;
}

// Draws a pure red rectangle (x0..x1, y0..y1 exclusive) on a 24-bit bitmap.
void DrawRed(TBitmap& bitmap, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      // Bitmap bytes run blue, green, red, so red sets byte 2 to 255 and the other two to 0.
      uint8_t* pixel = bitmap.Scanline(y) + x * 3;
      pixel[0] = 0;
      pixel[1] = 0;
      pixel[2] = 255;
    }
}

class VideoHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)) << FFLoader().LastErrorText();
    ResetLogLines();
    logger_.SetLogLevel(llInfo);
    log_.Clear();
  }
  void TearDown() override { ResetLogLines(); }

  int CountLogged(TLogLevel level, const std::string& text) { return log_.Count(level, text); }

  TFFLogger logger_;
  test::LogCapture log_;  // of logger_
  int sender_ = 0;
  // hooks_ is built with the address of sender_, and handlers check that this pointer comes back
  // as their sender argument.
  THookState hooks_{&sender_};
};

// ---- Video input hook ----

TEST_F(VideoHooksTest, InputHookRectangleIsWrittenIntoThePictureHandedOn) {
  FramePtr decoded = MakeYuv();
  // An identical picture, used to prove that decoded itself was not written.
  FramePtr untouched = MakeYuv();
  int calls = 0;
  hooks_.VideoInputHookProc = [&](void* sender, THookBitmap& bitmap, bool& stop, bool& update,
                                  int64_t pts, int frameNumber) {
    ++calls;
    EXPECT_EQ(sender, &sender_);
    EXPECT_FALSE(stop);
    EXPECT_TRUE(update);
    EXPECT_EQ(pts, 777);
    EXPECT_EQ(frameNumber, 5);
    // Edit, with update left set, makes the state convert the bitmap back into the new picture
    // returned below.
    DrawRed(bitmap.Edit(), 16, 8, 48, 40);
  };
  // pts 777 and frame number 5 go only to the hook; the returned picture keeps the frame's own pts
  // 4242.
  AVFrame* out = hooks_.PreprocessDecodedPicture(decoded.get(), 777, 5);
  ASSERT_EQ(calls, 1);
  ASSERT_NE(out, decoded.get());
  EXPECT_TRUE(SamePixels(decoded.get(), untouched.get())) << "the decoder's picture was written";
  EXPECT_EQ(out->pts, 4242);
  ASSERT_EQ(out->format, AV_PIX_FMT_YUV420P);

  // Red in limited-range BT.601 is about Y 82, U 90, V 240; grey stays 128.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Red covers x 16..47 and y 8..39; inside trims 4 pixels from each side and outside keeps 4
      // pixels away, skipping the band where 2x2 chroma subsampling mixes red and grey.
      const bool inside = x >= 20 && x < 44 && y >= 12 && y < 36;
      const bool outside = x < 12 || x >= 52 || y < 4 || y >= 44;
      if (!inside && !outside) continue;  // edges blur in the chroma
      const int ey = inside ? 82 : 128, eu = inside ? 90 : 128, ev = inside ? 240 : 128;
      ASSERT_NEAR(Sample(out, 0, x, y), ey, 3) << x << "," << y;
      ASSERT_NEAR(Sample(out, 1, x / 2, y / 2), eu, 4) << x << "," << y;
      ASSERT_NEAR(Sample(out, 2, x / 2, y / 2), ev, 4) << x << "," << y;
    }
  // One conversion each way: to a bitmap for Edit, and back into a picture.
  EXPECT_EQ(hooks_.Counters().ToBitmap, 1);
  EXPECT_EQ(hooks_.Counters().FromBitmap, 1);
}

TEST_F(VideoHooksTest, PictureInBitmapFormatIsDrawnWithoutConversion) {
  FramePtr decoded = MakeBgr();
  hooks_.VideoInputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool&, int64_t, int) {
    DrawRed(bitmap.Edit(), 4, 4, 8, 6);
  };
  AVFrame* out = hooks_.PreprocessDecodedPicture(decoded.get(), 0, 1);
  ASSERT_NE(out, decoded.get());
  // A fresh MakeBgr picture is the reference, so the decoded frame must still hold 100 everywhere.
  EXPECT_TRUE(SamePixels(decoded.get(), MakeBgr().get()));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool inside = x >= 4 && x < 8 && y >= 4 && y < 6;
      const uint8_t* pixel = out->data[0] + y * out->linesize[0] + x * 3;
      // Only the blue and red bytes are checked: 0 and 255 inside, 100 outside.
      ASSERT_EQ(pixel[0], inside ? 0 : 100) << x << "," << y;
      ASSERT_EQ(pixel[2], inside ? 255 : 100) << x << "," << y;
    }
}

TEST_F(VideoHooksTest, HandlerThatLooksAtNothingCostsNoConversion) {
  FramePtr decoded = MakeYuv();
  int calls = 0;
  hooks_.VideoInputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool&, int64_t, int) {
    ++calls;
    // Width and Height come from the picture without converting: both counters stay 0, the
    // converter holds no picture, and the decoded picture itself is returned.
    EXPECT_EQ(bitmap.Width(), W);
    EXPECT_EQ(bitmap.Height(), H);
  };
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(hooks_.PreprocessDecodedPicture(decoded.get(), 0, i), decoded.get());
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(hooks_.Counters().ToBitmap, 0);
  EXPECT_EQ(hooks_.Counters().FromBitmap, 0);
  EXPECT_EQ(hooks_.HookConverter().CurrentPicture(), nullptr);
}

TEST_F(VideoHooksTest, ReadingOnlyConvertsOnceAndWritesNothingBack) {
  FramePtr decoded = MakeYuv(W, H, 200);
  int brightRows = 0;
  hooks_.VideoInputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool&, int64_t, int) {
    // A second Read returns the same bitmap object, so only one conversion happens.
    const TBitmap& first = bitmap.Read();
    const TBitmap& second = bitmap.Read();
    EXPECT_EQ(&first, &second);
    // Limited-range luma 200 with grey chroma expands to about (200 - 16) * 255 / 219 = 214 in
    // every channel, so each row's first byte exceeds 200.
    for (int y = 0; y < first.Height(); ++y) brightRows += first.Scanline(y)[0] > 200;
  };
  // Reading alone hands back the decoded picture and converts nothing back.
  EXPECT_EQ(hooks_.PreprocessDecodedPicture(decoded.get(), 0, 1), decoded.get());
  EXPECT_EQ(brightRows, H);
  EXPECT_EQ(hooks_.Counters().ToBitmap, 1);
  EXPECT_EQ(hooks_.Counters().FromBitmap, 0);
}

TEST_F(VideoHooksTest, ClearingUpdateLeavesEveryPictureUnchanged) {
  hooks_.VideoInputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool& update, int64_t, int) {
    // The whole bitmap is edited but update is cleared, so the edit is dropped: each call returns
    // the untouched decoded picture and FromBitmap stays 0.
    DrawRed(bitmap.Edit(), 0, 0, W, H);
    update = false;
  };
  for (int i = 1; i <= 3; ++i) {
    FramePtr decoded = MakeYuv();
    EXPECT_EQ(hooks_.PreprocessDecodedPicture(decoded.get(), 0, i), decoded.get());
    EXPECT_TRUE(SamePixels(decoded.get(), MakeYuv().get()));
  }
  EXPECT_EQ(hooks_.Counters().FromBitmap, 0);
}

TEST_F(VideoHooksTest, HookThatSetsStopRunsOnce) {
  FramePtr decoded = MakeYuv();
  int calls = 0;
  hooks_.VideoInputHookProc = [&](void*, THookBitmap&, bool& stop, bool&, int64_t, int) {
    ++calls;
    stop = true;
  };
  // Four pictures are offered but the hook runs only for the first; setting stop also clears
  // VideoInputHookProc.
  for (int i = 1; i <= 4; ++i) hooks_.PreprocessDecodedPicture(decoded.get(), 0, i);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(hooks_.VideoInputHookProc);
}

TEST_F(VideoHooksTest, ThrowingHookKeepsBeingCalledAndEachMessageIsLogged) {
  int calls = 0;
  hooks_.VideoInputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool&, int64_t, int) {
    ++calls;
    DrawRed(bitmap.Edit(), 0, 0, 8, 8);
    // Each message carries the call count, so three distinct log lines prove that every throw is
    // logged once.
    throw std::runtime_error("watermark missing " + std::to_string(calls));
  };
  for (int i = 1; i <= 3; ++i) {
    FramePtr decoded = MakeYuv();
    // The edit made before the throw is discarded, and the decoded picture is returned unchanged.
    EXPECT_EQ(hooks_.PreprocessDecodedPicture(decoded.get(), 0, i), decoded.get());
    EXPECT_TRUE(SamePixels(decoded.get(), MakeYuv().get()));
  }
  EXPECT_EQ(calls, 3);
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(CountLogged(llError,
                          "Error occurs VideoHook event: watermark missing " + std::to_string(i)),
              1);
}

TEST_F(VideoHooksTest, FailedConversionIsLoggedAndStopsTheHook) {
  FramePtr picture = MakeUnconvertible();
  int calls = 0;
  hooks_.VideoInputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool&, int64_t, int) {
    ++calls;
    bitmap.Read();  // throws; the handler lets it pass
  };
  // Both calls return the input picture; after the failed conversion the hook is not called again,
  // and the error line appears once.
  EXPECT_EQ(hooks_.PreprocessDecodedPicture(picture.get(), 0, 1), picture.get());
  EXPECT_EQ(hooks_.PreprocessDecodedPicture(picture.get(), 0, 2), picture.get());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(CountLogged(llError, "Cannot initialize the toRGB conversion context"), 1);
}

// ---- Output hook and previews ----

TEST_F(VideoHooksTest, OutputHookReportsWhetherItsBitmapShowsThePicture) {
  FramePtr picture = MakeYuv();
  bool clearUpdate = false;
  bool read = true;
  // read and clearUpdate steer the handler per case; current reports whether the bitmap the
  // handler saw shows this picture.
  hooks_.VideoOutputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool& update, int64_t, int) {
    if (read) bitmap.Read();
    update = !clearUpdate;
  };
  struct Case {
    bool read, clearUpdate, current;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    read = c.read;
    clearUpdate = c.clearUpdate;
    // Starts at the opposite of the expected value, so the check proves that OutputHook wrote it.
    bool current = !c.current;
    EXPECT_EQ(hooks_.OutputHook(picture.get(), 0, 1, current), picture.get());
    EXPECT_EQ(current, c.current) << c.read << c.clearUpdate;
  }
  // Without an output hook there is no bitmap, so current comes back false.
  hooks_.VideoOutputHookProc = nullptr;
  bool current = true;
  hooks_.OutputHook(picture.get(), 0, 1, current);
  EXPECT_FALSE(current);
}

class PreviewTest : public VideoHooksTest {
 protected:
  void SetUp() override {
    VideoHooksTest::SetUp();
    // Clock returns now_, which EncodeFrames advances, so preview timing does not depend on real
    // time.
    hooks_.Clock = [this] { return now_; };
    // Each delivered preview records the clock, pts and frame number for the interval checks.
    hooks_.PreviewBitmapProc = [this](void* sender, const TBitmap& bitmap, int64_t pts, int n) {
      EXPECT_EQ(sender, &sender_);
      EXPECT_EQ(bitmap.Width(), W);
      previews_.push_back({now_, pts, n});
    };
  }
  // Encodes `count` pictures 40 ms apart (25 frames per second).
  void EncodeFrames(int count) {
    for (int i = 0; i < count; ++i) {
      ++frameNumber_;
      // Frame n gets pts n * 40000 and is encoded at clock 1000000 + (n - 1) * 40000.
      hooks_.EncodePicture(picture_.get(), frameNumber_ * 40000, frameNumber_);
      now_ += 40000;
    }
  }
  struct Delivered {
    int64_t clock, pts;
    int frameNumber;
  };
  int64_t now_ = 1000000;
  int frameNumber_ = 0;
  FramePtr picture_ = MakeYuv();
  std::vector<Delivered> previews_;
};

TEST_F(PreviewTest, BitmapPreviewsComeNoMoreOftenThanTheInterval) {
  hooks_.SetPreviewFlags(PreviewBitmapFlag);
  EncodeFrames(25);
  // 0, 120, 240, ... ms: the first picture, then every third one.
  ASSERT_EQ(previews_.size(), 9u);
  for (size_t i = 1; i < previews_.size(); ++i) {
    EXPECT_GT(previews_[i].clock - previews_[i - 1].clock, hooks_.PreviewInterval);
    EXPECT_EQ(previews_[i].frameNumber, previews_[i - 1].frameNumber + 3);
    EXPECT_EQ(previews_[i].pts, previews_[i].frameNumber * 40000);
  }
  EXPECT_EQ(hooks_.Counters().Previews, 9);
  // No output hook is set, so each preview needs its own conversion: 9 previews, 9 conversions.
  EXPECT_EQ(hooks_.Counters().ToBitmap, 9);
}

TEST_F(PreviewTest, BitmapPreviewCanBeSwitchedOnDuringTheConversion) {
  int hookCalls = 0;
  hooks_.VideoOutputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool&, int64_t, int) {
    ++hookCalls;
    bitmap.Read();
  };
  // With no preview flag set, only the output hook converts, once for each of frames 1 to 5.
  EncodeFrames(5);
  EXPECT_TRUE(previews_.empty());
  EXPECT_EQ(hooks_.Counters().ToBitmap, 5);

  // The owner switches it on from its own thread.
  std::thread owner([this] { hooks_.SetPreviewFlags(PreviewBitmapFlag); });
  owner.join();
  EncodeFrames(1);
  ASSERT_EQ(previews_.size(), 1u);
  EXPECT_EQ(previews_[0].frameNumber, 6);
  // A fresh conversion for the first preview after the change ...
  EXPECT_EQ(hooks_.Counters().ToBitmap, 7);
  // ... later previews reuse the output hook's bitmap of the same picture.
  EncodeFrames(3);
  ASSERT_EQ(previews_.size(), 2u);
  // Frames 7 to 9 add one conversion each (10 in all); frame 9, 120000 after frame 6, brings the
  // second preview, and the hook ran for all 9 frames.
  EXPECT_EQ(hooks_.Counters().ToBitmap, 10);
  EXPECT_EQ(hookCalls, 9);
}

TEST_F(PreviewTest, WindowPreviewIsNotAvailableAndTurnsItselfOff) {
  const std::string notice = "The preview window is not available; use preview bitmaps instead.";
  hooks_.SetPreviewFlags(PreviewWindowFlag);
  // PreviewOn reports true while only the window flag is set; the first encoded frame then clears
  // the flag and logs the notice.
  EXPECT_TRUE(hooks_.PreviewOn());
  EncodeFrames(1);
  EXPECT_EQ(hooks_.PreviewFlags(), 0);
  EXPECT_EQ(CountLogged(llWarning, notice), 1);

  hooks_.SetPreviewFlags(PreviewWindowFlag | PreviewBitmapFlag);
  EncodeFrames(1);
  // With both flags set, only the window flag is dropped and the bitmap preview is delivered; the
  // notice count stays 1, so it is not repeated.
  EXPECT_EQ(hooks_.PreviewFlags(), PreviewBitmapFlag);
  EXPECT_EQ(previews_.size(), 1u);
  EXPECT_EQ(CountLogged(llWarning, notice), 1);
}

TEST_F(PreviewTest, FailedPreviewConversionTurnsTheBitmapPreviewOff) {
  picture_ = MakeUnconvertible();
  hooks_.SetPreviewFlags(PreviewBitmapFlag);
  // The first conversion fails, the bitmap flag is cleared, and the other four frames attempt no
  // preview, so the error is logged once.
  EncodeFrames(5);
  EXPECT_TRUE(previews_.empty());
  EXPECT_EQ(hooks_.PreviewFlags(), 0);
  EXPECT_EQ(CountLogged(llError, "Cannot initialize the toRGB conversion context"), 1);
}

// ---- Audio hook ----

TEST_F(VideoHooksTest, AudioHookSeesEveryBlockInterleavedAndCanSilenceIt) {
  struct Case {
    AVSampleFormat format;
    AVSampleFormat seen;
    int bytesPerSample;
  } cases[] = {{AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16, 2},
               {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, 4}};
  for (const Case& c : cases) {
    std::vector<int64_t> seenPts;
    hooks_.AudioHookProc = [&](void* sender, uint8_t* samples, AVSampleFormat format, int channels,
                               int sampleRate, int size, int64_t pts) {
      EXPECT_EQ(sender, &sender_);
      EXPECT_EQ(format, c.seen);
      EXPECT_EQ(channels, 2);
      EXPECT_EQ(sampleRate, 44100);
      EXPECT_EQ(size, 256 * 2 * c.bytesPerSample);
      // Interleaved: left i, right -i.
      for (int i = 0; i < 256; ++i) {
        double left, right;
        if (format == AV_SAMPLE_FMT_S16) {
          left = reinterpret_cast<int16_t*>(samples)[2 * i];
          right = reinterpret_cast<int16_t*>(samples)[2 * i + 1];
        } else {
          left = reinterpret_cast<float*>(samples)[2 * i];
          right = reinterpret_cast<float*>(samples)[2 * i + 1];
        }
        ASSERT_EQ(left, i);
        ASSERT_EQ(right, -i);
      }
      // Zeroing the block tests that the hook's changes reach the frame, including the planar
      // frame the interleaved samples came from.
      std::memset(samples, 0, size_t(size));
      seenPts.push_back(pts);
    };
    for (int block = 0; block < 4; ++block) {
      FramePtr frame = test::av::NewFrame();
      frame->format = c.format;
      frame->nb_samples = 256;
      frame->sample_rate = 44100;
      av_channel_layout_default(&frame->ch_layout, 2);
      test::av::Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
      for (int i = 0; i < 256; ++i)
        for (int ch = 0; ch < 2; ++ch) {
          uint8_t* at = test::av::SampleAddress(frame.get(), ch, i);
          if (c.format == AV_SAMPLE_FMT_S16)
            *reinterpret_cast<int16_t*>(at) = int16_t(ch ? -i : i);
          else
            *reinterpret_cast<float*>(at) = float(ch ? -i : i);
        }
      // Block pts step by 5805; the handler collects them to check that they pass unchanged.
      hooks_.AudioHook(*frame, block * 5805);
      for (int i = 0; i < 256; ++i)
        for (int ch = 0; ch < 2; ++ch)
          ASSERT_EQ(std::memcmp(test::av::SampleAddress(frame.get(), ch, i), "\0\0\0\0",
                                size_t(c.bytesPerSample)),
                    0);
    }
    EXPECT_EQ(seenPts, (std::vector<int64_t>{0, 5805, 11610, 17415}));
  }
}

TEST_F(VideoHooksTest, ThrowingAudioHookIsLogged) {
  hooks_.AudioHookProc = [](void*, uint8_t*, AVSampleFormat, int, int, int, int64_t) {
    throw std::runtime_error("meter closed");
  };
  FramePtr frame = test::av::NewFrame();
  frame->format = AV_SAMPLE_FMT_S16;
  frame->nb_samples = 32;
  frame->sample_rate = 8000;
  av_channel_layout_default(&frame->ch_layout, 1);
  test::av::Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
  // The thrown message is logged once, with an AudioHook prefix.
  hooks_.AudioHook(*frame, 0);
  EXPECT_EQ(CountLogged(llError, "Error occurs AudioHook event: meter closed"), 1);
}

// ---- Frame-hook plug-ins and deinterlacing in the pre-processing ----

TEST_F(VideoHooksTest, FrameHookPluginsChangeACopyOfTheDecodedPicture) {
  test::TempDir temp;
  const std::string plugin = temp.File("invert.so");
  // The copy under a new path loads as a module of its own, so its counters start with this test.
  fs::copy_file(std::string(VIDORA_HOOKPLUGIN_DIR) + "/libinvertrect.so", plugin);
  ASSERT_EQ(hooks_.AddFrameHook(plugin + " -x 2 -y 2 -w 4 -h 4"), 0);
  EXPECT_TRUE(hooks_.HasFrameHooks());

  // Luma is 10, and the rectangle -x 2 -y 2 -w 4 -h 4 covers columns and rows 2..5, so (3, 3)
  // becomes 255 - 10 = 245 in the copy while (7, 3) stays 10.
  FramePtr decoded = MakeYuv(16, 16, 10);
  AVFrame* out = hooks_.PreprocessDecodedPicture(decoded.get(), 9000, 1);
  ASSERT_NE(out, decoded.get());
  EXPECT_EQ(Sample(decoded.get(), 0, 3, 3), 10);
  EXPECT_EQ(Sample(out, 0, 3, 3), 245);
  EXPECT_EQ(Sample(out, 0, 7, 3), 10);
  EXPECT_EQ(out->pts, decoded->pts);

  // RTLD_NOLOAD gives a handle only if the module is already loaded, which shows that AddFrameHook
  // keeps it open; the lookups below read its counters.
  void* module = dlopen(plugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto processCalls = reinterpret_cast<int (*)()>(dlsym(module, "InspectProcessCalls"));
  auto liveContexts = reinterpret_cast<int (*)()>(dlsym(module, "InspectLiveContexts"));
  auto lastPts = reinterpret_cast<int64_t (*)()>(dlsym(module, "InspectLastPts"));
  EXPECT_EQ(processCalls(), 1);
  EXPECT_EQ(lastPts(), 9000);

  // With a video input hook the plug-ins are left out.
  hooks_.VideoInputHookProc = [](void*, THookBitmap&, bool&, bool&, int64_t, int) {};
  // The decoded picture is returned, and the plug-in's call count stays 1.
  EXPECT_EQ(hooks_.PreprocessDecodedPicture(decoded.get(), 0, 2), decoded.get());
  EXPECT_EQ(processCalls(), 1);

  // Release frees every instance and empties the hook list; dlclose then drops the reference taken
  // by this test's dlopen.
  hooks_.Release();
  EXPECT_EQ(liveContexts(), 0);
  EXPECT_FALSE(hooks_.HasFrameHooks());
  dlclose(module);
}

// Sum of luma differences between neighbouring rows: large for combing.
TEST_F(VideoHooksTest, DeinterlacedPictureReachesTheInputHook) {
  FramePtr decoded = MakeYuv();
  // Odd luma rows become 200 over a 128 background: a comb pattern for the deinterlacer to smooth.
  for (int y = 1; y < H; y += 2) std::memset(decoded->data[0] + y * decoded->linesize[0], 200, W);
  hooks_.Deinterlace = true;
  int64_t bitmapCombing = -1;
  hooks_.VideoInputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool&, int64_t, int) {
    const TBitmap& b = bitmap.Read();
    bitmapCombing = 0;
    // Sums the blue-byte differences down the middle column (x 32) of the bitmap the hook
    // received.
    for (int y = 0; y + 1 < b.Height(); ++y)
      bitmapCombing += std::abs(b.Scanline(y)[W / 2 * 3] - b.Scanline(y + 1)[W / 2 * 3]);
  };
  AVFrame* out = hooks_.PreprocessDecodedPicture(decoded.get(), 0, 1);
  ASSERT_NE(out, decoded.get());
  EXPECT_EQ(out->width, W);
  EXPECT_EQ(out->height, H);
  EXPECT_EQ(out->pts, decoded->pts);
  // The returned picture must show under a quarter of the decoded picture's combing.
  EXPECT_LT(Combing(out) * 4, Combing(decoded.get()));
  // Combed rows alternate by about 84 in the bitmap; deinterlaced ones do not.
  EXPECT_GE(bitmapCombing, 0);
  // Threshold: 47 row pairs * 84 / 4 = 987, a quarter of what a combed bitmap would give.
  EXPECT_LT(bitmapCombing, (H - 1) * 84 / 4);
}

TEST_F(VideoHooksTest, HookDrawsIntoTheDeinterlacedPictureInPlace) {
  FramePtr decoded = MakeBgr();
  hooks_.Deinterlace = true;
  hooks_.VideoInputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool&, int64_t, int) {
    DrawRed(bitmap.Edit(), 8, 8, 16, 16);
  };
  AVFrame* out = hooks_.PreprocessDecodedPicture(decoded.get(), 0, 1);
  ASSERT_NE(out, decoded.get());
  ASSERT_EQ(out->format, AV_PIX_FMT_BGR24);
  // The hook's square covers 8..15, so (12, 12) is pure red while (30, 30) stays within 2 of 100
  // after deinterlacing.
  const uint8_t* inside = out->data[0] + 12 * out->linesize[0] + 12 * 3;
  EXPECT_EQ(inside[0], 0);
  EXPECT_EQ(inside[2], 255);
  const uint8_t* outside = out->data[0] + 30 * out->linesize[0] + 30 * 3;
  EXPECT_NEAR(outside[0], 100, 2);
  // The decoded frame itself is still untouched.
  EXPECT_TRUE(SamePixels(decoded.get(), MakeBgr().get()));
}

TEST_F(VideoHooksTest, DeinterlacingFailureIsLoggedAndTheDecodedPictureUsed) {
  FramePtr picture = MakeUnconvertible();
  hooks_.Deinterlace = true;
  // Deinterlacing fails on the bufferless picture, so the input is returned and one error is
  // logged.
  EXPECT_EQ(hooks_.PreprocessDecodedPicture(picture.get(), 0, 1), picture.get());
  EXPECT_EQ(CountLogged(llError, "Deinterlacing failed."), 1);
}

// ---- Set-up checks ----

TEST_F(VideoHooksTest, CopyIncompatibilitiesNameTheHook) {
  test::TempDir temp;
  const std::string plugin = temp.File("nc.so");
  fs::copy_file(std::string(VIDORA_HOOKPLUGIN_DIR) + "/libnoconfigure.so", plugin);
  auto noop = [](void*, THookBitmap&, bool&, bool&, int64_t, int) {};

  // With no hooks, both video and audio copies are allowed, shown by an empty message.
  EXPECT_EQ(CheckCopyCompatibility(hooks_, AVMEDIA_TYPE_VIDEO), "");
  EXPECT_EQ(CheckCopyCompatibility(hooks_, AVMEDIA_TYPE_AUDIO), "");
  EXPECT_FALSE(hooks_.HasAnyVideoHook());

  hooks_.SetPreviewFlags(PreviewBitmapFlag);
  // Each added video hook changes the video message: a preview alone names PostHooks, a frame-hook
  // plug-in then names -vhook, and an output hook then names VideoHook.
  EXPECT_EQ(CheckCopyCompatibility(hooks_, AVMEDIA_TYPE_VIDEO),
            "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
  ASSERT_EQ(hooks_.AddFrameHook(plugin), 0);
  EXPECT_EQ(CheckCopyCompatibility(hooks_, AVMEDIA_TYPE_VIDEO),
            "-vcodec copy and -vhook are incompatible (frames are not decoded)");
  hooks_.VideoOutputHookProc = noop;
  EXPECT_EQ(CheckCopyCompatibility(hooks_, AVMEDIA_TYPE_VIDEO),
            "-vcodec copy and VideoHook are incompatible (frames are not decoded)");
  EXPECT_TRUE(hooks_.HasAnyVideoHook());
  // Video hooks do not affect audio or subtitle copies.
  EXPECT_EQ(CheckCopyCompatibility(hooks_, AVMEDIA_TYPE_AUDIO), "");
  EXPECT_EQ(CheckCopyCompatibility(hooks_, AVMEDIA_TYPE_SUBTITLE), "");

  hooks_.AudioHookProc = [](void*, uint8_t*, AVSampleFormat, int, int, int, int64_t) {};
  // Only an audio hook blocks -acodec copy.
  EXPECT_EQ(CheckCopyCompatibility(hooks_, AVMEDIA_TYPE_AUDIO),
            "-acodec copy and AudioHook are incompatible (frames are not decoded)");
}

}  // namespace
}  // namespace vidora
