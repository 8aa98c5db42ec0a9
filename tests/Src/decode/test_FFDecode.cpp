// The decoder component's frame part: stepping in both directions, seeking,
// bitmap copies, bad inputs and adopted contexts.  The information records
// and text are tested in test_FFDecodeInfo.cpp.
//
// Frames are identified by what they show: the fixtures' test pattern spells
// the frame number in a strip of blocks along the bottom, read back here from
// the decoder's own bitmap.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BitmapTestSupport.h"
#include "FFDecode.h"
#include "FFLoad.h"
#include "FFLog.h"
#include "FFUtils.h"
#include "FormatConverter.h"
#include "LibavHelpers.h"
#include "LogCapture.h"
#include "MediaFixtures.h"
#include "MediaProbe.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::PatternIndex;
using test::TempDir;

constexpr const char* PreviousKeyFramePrefix = "Could not seek to the previous key-frame. ";

// One decoded frame of a forward pass.
struct Frame {
  // FramePTS of the frame; in these fixtures frame n is expected near n * 40000, and a seek
  // position of 1000000 stands for 1 s.
  int64_t pts;
  bool key;
  // Stays -1 until PatternIndex has read the number from the copied bitmap.
  int index;  // pattern frame number
  TBitmap bitmap;
};

// Decodes every frame from the current position on.
std::vector<Frame> DecodeAll(TFFDecoder& decoder, int limit = 1000) {
  std::vector<Frame> frames;
  // The limit is what stops the loop on inputs where DecodeFrame never returns false, such as the
  // image2 still, which repeats its picture (see Image2StillKeepsItsPictureAndCannotSeek).
  while (int(frames.size()) < limit && decoder.DecodeFrame()) {
    Frame frame{decoder.FramePTS(), decoder.KeyFrame(), -1, {}};
    // EXPECT rather than ASSERT: gtest's fatal ASSERT macros can only be used in functions
    // returning void, and this one returns the frames.
    EXPECT_TRUE(decoder.CopyToBitmap(frame.bitmap));
    frame.index = PatternIndex(frame.bitmap);
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The fixture files are made once for the whole suite and shared through static members, so no
// test may change them; tests that need a changed file copy it or make their own under dir.
class DecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The libraries are loaded before any fixture is made or decoded; a failed ASSERT here fails
    // every test of the suite.
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
    dir = std::make_unique<TempDir>();
    const std::string& d = dir->Path();
    avi = test::AviMpeg4Mp3(d);
    mp4 = test::Mp4H264Aac(d);
    mkv = test::MkvChaptersTwoAudioSubs(d);
    ts = test::TsTwoPrograms(d);
    png = test::PngStill(d);
    // H.264 with B-frames: pictures leave the decoder in another order than
    // their packets arrive.
    test::MediaSpec bframes = test::Mp4H264AacSpec();
    // Two B-frames between reference pictures make the decoder reorder its output, so the forward
    // and step-back tests also cover pictures leaving in display order.
    bframes.video->bFrames = 2;
    // Video only: the file has no audio packets to skip.
    bframes.audio.clear();
    mp4BFrames = test::MakeMedia(dir->File("bframes.mp4"), bframes);
  }
  static void TearDownTestSuite() { dir.reset(); }

  // Released in TearDownTestSuite; the path strings below point into it.
  static inline std::unique_ptr<TempDir> dir;
  static inline std::string avi, mp4, mkv, ts, png, mp4BFrames;
};

// ---- Closed decoder, file names ----

TEST_F(DecoderTest, ClosedDecoderHasNoInformationAndRefusesWork) {
  TFFDecoder decoder;
  EXPECT_EQ(decoder.FileSize(), -1);
  for (int value : {decoder.StreamCount(), decoder.ProgramCount(), decoder.AudioStreamCount(),
                    decoder.VideoStreamCount(), decoder.SubtitleStreamCount(),
                    decoder.FirstAudioStream(), decoder.FirstVideoStream(),
                    decoder.FirstSubtitleStream(), decoder.DefaultStream()})
    EXPECT_EQ(value, -1);

  TFileStreamInfo info;
  // Preset to a value other than -1, so the check below shows that GetFileInfo overwrites the
  // field on a closed decoder.
  info.BitRate = 5;
  decoder.GetFileInfo(info);
  EXPECT_EQ(info.StartTime, -1);
  EXPECT_EQ(info.Duration, -1);
  EXPECT_EQ(info.BitRate, -1);
  EXPECT_EQ(decoder.LastErrMsg(), "file not loaded.");
  EXPECT_EQ(decoder.GetFileInfoText(), "");

  TBitmap bitmap;
  EXPECT_FALSE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.LastErrMsg(), "file not loaded.");
  EXPECT_FALSE(decoder.Seek(0, 0));
  EXPECT_FALSE(decoder.DecodePreviousFrame());
  EXPECT_FALSE(decoder.CopyToBitmap(bitmap));
  EXPECT_EQ(decoder.LastErrMsg(), "picture not ready, please decode first");
}

TEST_F(DecoderTest, UnicodeFileNameAndNamedFormat) {
  // A non-ASCII name with a space, copied from the avi fixture, so the decoder must pass the path
  // through unchanged.
  const std::string path = dir->File("视频 文件.avi");
  std::filesystem::copy_file(avi, path, std::filesystem::copy_options::overwrite_existing);
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(path, "avi")) << decoder.LastErrMsg();
  EXPECT_EQ(decoder.ForcedFormat(), "avi");
  EXPECT_EQ(decoder.FileSize(), int64_t(std::filesystem::file_size(path)));
  // rfind(text, 0) == 0 is a starts-with test: the information text begins with the file name and
  // the forced format name, each line ending in "\r\n".
  EXPECT_EQ(decoder.GetFileInfoText().rfind("File Name: " + path + "\r\nFormat Name: avi\r\n", 0),
            0u);
  ASSERT_TRUE(decoder.DecodeFrame());
  // Key frames lie every 12 frames (0, 12, 24 ...). A backward seek to 1000000 lands on frame 24,
  // at 24 * 40000 = 960000, the last key frame not after 1 s.
  ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, 1000000));
  ASSERT_TRUE(decoder.DecodeFrame());
  TBitmap bitmap;
  ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
  EXPECT_EQ(PatternIndex(bitmap), 24);
  // Closing clears the forced format and returns the counts to their closed value of -1.
  decoder.CloseFile();
  EXPECT_EQ(decoder.ForcedFormat(), "");
  EXPECT_EQ(decoder.StreamCount(), -1);
}

// ---- Decoding forward ----

TEST_F(DecoderTest, ForwardSteppingReturnsEveryFrameOnce) {
  for (const std::string* path : {&avi, &mp4, &mp4BFrames, &ts, &mkv}) {
    SCOPED_TRACE(*path);
    // The expected count comes from test::DecodeVideoFrames, decoding the file independently of
    // TFFDecoder.
    const size_t expectedFrames = test::DecodeVideoFrames(*path).size();
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(*path)) << decoder.LastErrMsg();
    const std::vector<Frame> frames = DecodeAll(decoder);
    ASSERT_EQ(frames.size(), expectedFrames);
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].index, int(i)) << "frame " << i;
      // Each frame is allowed 1000 off its nominal time of i * 40000.
      EXPECT_NEAR(double(frames[i].pts), double(i) * 40000, 1000) << "frame " << i;
      if (i > 0) {
        // The times must also rise strictly, which the B-frame file only meets when pictures come
        // out in display order.
        EXPECT_GT(frames[i].pts, frames[i - 1].pts) << "frame " << i;
      }
    }
    EXPECT_TRUE(frames.front().key);
    EXPECT_TRUE(decoder.EndOfStream());
    // At the end the message is set and stays the same on further failed DecodeFrame calls.
    EXPECT_EQ(decoder.LastErrMsg(), "stream eof reached.");
    EXPECT_FALSE(decoder.DecodeFrame());
    EXPECT_EQ(decoder.LastErrMsg(), "stream eof reached.");
    // The last picture stays available after the end.
    TBitmap bitmap;
    EXPECT_TRUE(decoder.CopyToBitmap(bitmap));
    EXPECT_EQ(PatternIndex(bitmap), int(expectedFrames) - 1);
  }
}

TEST_F(DecoderTest, FrameFieldsDescribeTheDecodedPicture) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(ts));
  ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.CurrentVideoStream(), 0);
  EXPECT_EQ(decoder.PacketStreamIndex(), 0);
  EXPECT_EQ(decoder.Width(), 320);
  EXPECT_EQ(decoder.Height(), 240);
  EXPECT_EQ(decoder.PixelFormat(), AV_PIX_FMT_YUV420P);
  EXPECT_TRUE(decoder.KeyFrame());
  EXPECT_EQ(decoder.PictureType(), AV_PICTURE_TYPE_I);
  // The packet's DTS of 3600 ticks of the 90 kHz transport stream clock is 0.04 s, the stream
  // start; FramePTS subtracts that start, so it reads 0.
  EXPECT_EQ(decoder.FramePTS(), 0);  // measured from the stream start (0.04 s)
  EXPECT_EQ(decoder.PacketDTS(), 3600);
  // No earlier frame has been decoded yet, so the previous PTS holds the libav "no value" marker.
  EXPECT_EQ(decoder.PreviousPTS(), AV_NOPTS_VALUE);
  EXPECT_GE(decoder.FramePosition(), 0);
  EXPECT_EQ(decoder.LastErrMsg(), "decode PTS: 0.000");
  ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_FALSE(decoder.KeyFrame());
  EXPECT_EQ(decoder.PictureType(), AV_PICTURE_TYPE_P);
  EXPECT_EQ(decoder.FramePTS(), 40000);
  EXPECT_EQ(decoder.PreviousPTS(), 0);
  EXPECT_GE(decoder.PreviousPosition(), 0);

  // Another video stream starts from its own frame information.
  ASSERT_TRUE(decoder.DecodeFrame(2));
  EXPECT_EQ(decoder.CurrentVideoStream(), 2);
  EXPECT_EQ(decoder.PacketStreamIndex(), 2);
}

TEST_F(DecoderTest, FrameSizeChangeMidway) {
  const std::string path = test::SizeChangeMidway(dir->Path());
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg();
  const std::vector<Frame> frames = DecodeAll(decoder);
  // The fixture has 50 frames: 0 ... 24 at 320x240, 25 ... 49 at 640x360; every bitmap must follow
  // the size of its own frame.
  ASSERT_EQ(frames.size(), 50u);
  for (size_t i = 0; i < frames.size(); ++i) {
    const bool small = i < 25;
    EXPECT_EQ(frames[i].bitmap.Width(), small ? 320 : 640) << i;
    EXPECT_EQ(frames[i].bitmap.Height(), small ? 240 : 360) << i;
    EXPECT_EQ(frames[i].index, int(i)) << i;
  }
}

// ---- Stepping back and seeking ----

TEST_F(DecoderTest, DecodePreviousFrameReturnsTheFrameBefore) {
  for (const std::string* path : {&avi, &mp4BFrames, &ts}) {
    SCOPED_TRACE(*path);
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(*path)) << decoder.LastErrMsg();
    // Frames 0 ... 30, so the walk back crosses the key frames at 24 and 12.
    const std::vector<Frame> forward = DecodeAll(decoder, 31);
    ASSERT_EQ(forward.size(), 31u);

    // From frame 30 back to frame 0, across the key frames at 24 and 12.
    for (int shown = 30; shown > 0; --shown) {
      ASSERT_EQ(decoder.FramePTS(), forward[shown].pts);
      ASSERT_TRUE(decoder.DecodePreviousFrame()) << "from " << shown << ": " << decoder.LastErrMsg();
      EXPECT_EQ(decoder.FramePTS(), forward[shown - 1].pts) << "from " << shown;
      TBitmap bitmap;
      ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
      EXPECT_EQ(PatternIndex(bitmap), shown - 1);
      // Besides the pattern number, the pixels must equal those of the forward pass, so the frame
      // rebuilt from the key frame is the same picture.
      EXPECT_TRUE(bitmap == forward[shown - 1].bitmap) << "pixels differ from " << shown - 1;
    }
    // At frame 0 there is nothing earlier, so the step fails with the previous-key-frame message.
    EXPECT_FALSE(decoder.DecodePreviousFrame());
    EXPECT_EQ(decoder.LastErrMsg().rfind(PreviousKeyFramePrefix, 0), 0u) << decoder.LastErrMsg();
  }
}

TEST_F(DecoderTest, StepBackCostsOneSeekAndTheFramesFromTheKeyFrame) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(avi));
  // 19 calls leave frame 18 shown. Stepping back to 17 seeks once to the key frame at 12 and
  // decodes 12, 13, 14, 15, 16 and 17: the 6 decodes counted below.
  for (int i = 0; i <= 18; ++i) ASSERT_TRUE(decoder.DecodeFrame());  // key frames: 0, 12, 24
  // The capture starts after the forward pass, so only the step back's messages are counted, each
  // matched to this decoder as sender.
  test::LogCapture log(llDebug);
  ASSERT_TRUE(decoder.DecodePreviousFrame());
  EXPECT_EQ(decoder.FramePTS(), 17 * 40000);
  EXPECT_EQ(log.CountFrom(&decoder, "seek to position"), 1);
  EXPECT_EQ(log.CountFrom(&decoder, "decode PTS:"), 6);  // frames 12 to 17
}

TEST_F(DecoderTest, DecodePreviousFrameRightAfterOpeningShowsTheLastFrames) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(avi));
  // No frame has been decoded yet, so the step back starts from the end of the file.
  ASSERT_TRUE(decoder.DecodePreviousFrame()) << decoder.LastErrMsg();
  TBitmap bitmap;
  ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
  EXPECT_GE(PatternIndex(bitmap), 48);  // the last group of pictures starts at 48
}

TEST_F(DecoderTest, SeekToStartAndMiddle) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(avi));
  TBitmap bitmap;
  // Decodes to the end; 60 calls are enough for the avi fixture, and the loop cannot run on
  // forever.
  for (int i = 0; i < 60 && decoder.DecodeFrame(); ++i) {
  }
  ASSERT_TRUE(decoder.EndOfStream());

  // A successful seek clears the end-of-stream state and the ready picture, and leaves a message
  // starting "seek to position ".
  ASSERT_TRUE(decoder.Seek(0, 0)) << decoder.LastErrMsg();
  EXPECT_FALSE(decoder.EndOfStream());
  EXPECT_FALSE(decoder.PictureReady());
  EXPECT_EQ(decoder.LastErrMsg().rfind("seek to position ", 0), 0u);
  ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.FramePTS(), 0);
  ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
  EXPECT_EQ(PatternIndex(bitmap), 0);

  // Backward: the key frame at or before 1 s (frame 24); forward: after it (36).
  ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, 1000000)) << decoder.LastErrMsg();
  ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_TRUE(decoder.KeyFrame());
  EXPECT_EQ(decoder.FramePTS(), 24 * 40000);
  ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
  EXPECT_EQ(PatternIndex(bitmap), 24);

  // Without AVSEEK_FLAG_BACKWARD the seek goes to the next key frame after 1 s: frame 36 at
  // 1440000.
  ASSERT_TRUE(decoder.Seek(0, 1000000)) << decoder.LastErrMsg();
  ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.FramePTS(), 36 * 40000);

  // A negative position goes to the start too.
  ASSERT_TRUE(decoder.Seek(0, -5));
  ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.FramePTS(), 0);
  // With AVSEEK_FLAG_BYTE the position is a byte offset; offset 0 must still lead to a decodable
  // frame.
  ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BYTE, 0));
  EXPECT_TRUE(decoder.DecodeFrame());

  // No key frame after the end to go to.
  EXPECT_FALSE(decoder.Seek(0, 60000000));
  EXPECT_EQ(decoder.LastErrMsg().rfind("seek to position ", 0), 0u);
}

TEST_F(DecoderTest, Image2StillKeepsItsPictureAndCannotSeek) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(png, "image2")) << decoder.LastErrMsg();
  EXPECT_EQ(decoder.ForcedFormat(), "image2");
  ASSERT_TRUE(decoder.DecodeFrame());
  TBitmap first, again;
  ASSERT_TRUE(decoder.CopyToBitmap(first));
  EXPECT_EQ(PatternIndex(first), 0);
  // Each call succeeds again without reaching the end; the picture stays the same, compared below.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(decoder.DecodeFrame());
    EXPECT_FALSE(decoder.EndOfStream());
  }
  ASSERT_TRUE(decoder.CopyToBitmap(again));
  EXPECT_TRUE(first == again);
  // The image2 format refuses seeking, and the refused seek leaves the current picture ready.
  EXPECT_FALSE(decoder.Seek(0, 0));
  EXPECT_EQ(decoder.LastErrMsg(), "\"image2\" format cannot to be seeked.");
  EXPECT_TRUE(decoder.PictureReady());
}

// ---- Bitmaps ----

TEST_F(DecoderTest, CopyToBitmapMatchesADirectConversionOfThePicture) {
  for (const std::string* path : {&mp4, &png}) {
    SCOPED_TRACE(*path);
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(*path));
    ASSERT_TRUE(decoder.DecodeFrame());
    if (*path == mp4) {
      // For mp4 the second frame is compared, so the conversion is checked on a predicted picture
      // as well as on a key frame.
      ASSERT_TRUE(decoder.DecodeFrame());  // a P-frame
    }
    TBitmap bitmap;
    ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
    ASSERT_EQ(bitmap.Format(), bf24Bit);
    ASSERT_EQ(bitmap.Width(), decoder.Width());
    ASSERT_EQ(bitmap.Height(), decoder.Height());

    const int w = decoder.Width();
    const int h = decoder.Height();
    uint8_t* dst[4] = {};
    int dstLines[4] = {};
    // Rows are aligned to 32 bytes, so dstLines[0] may exceed w * 3; the comparison below walks
    // rows by that stride and compares only w * 3 bytes each.
    ASSERT_GE(av_image_alloc(dst, dstLines, w, h, AV_PIX_FMT_BGR24, 32), 0);
    // Byte-for-byte equality with this same-size BGR24 bicubic conversion requires CopyToBitmap to
    // produce exactly the same pixels.
    SwsContext* sws = sws_getContext(w, h, AVPixelFormat(decoder.PixelFormat()), w, h,
                                     AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    sws_scale(sws, decoder.Picture().data, decoder.Picture().linesize, 0, h, dst, dstLines);
    sws_freeContext(sws);
    for (int y = 0; y < h; ++y)
      ASSERT_EQ(std::memcmp(bitmap.Scanline(y), dst[0] + y * dstLines[0], size_t(w) * 3), 0)
          << "row " << y;
    // av_image_alloc makes one buffer for all planes, so freeing dst[0] frees it all.
    av_freep(&dst[0]);
  }
}

TEST_F(DecoderTest, CopyToBitmapGives24BitsWhateverTheConverterWasSetTo) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(avi));
  ASSERT_TRUE(decoder.DecodeFrame());
  // The converter is set to 32 bits and the bitmap starts 8x8 at 16 bits: CopyToBitmap must resize
  // the bitmap, give 24 bits and set the converter back to 24.
  decoder.Converter().SetBitsPixel(32);
  TBitmap bitmap(8, 8, bf16Bit);
  ASSERT_TRUE(decoder.CopyToBitmap(bitmap));
  EXPECT_EQ(bitmap.Format(), bf24Bit);
  EXPECT_EQ(bitmap.Width(), 320);
  EXPECT_EQ(PatternIndex(bitmap), 0);
  EXPECT_EQ(decoder.Converter().BitsPixel(), 24);
}

// ---- Bad inputs ----

// Every operation on a decoder that holds no file fails quietly.
void ExpectEveryOperationFails(TFFDecoder& decoder) {
  TBitmap bitmap;
  TFileStreamInfo file;
  TVideoStreamInfo video;
  EXPECT_FALSE(decoder.DecodeFrame());
  EXPECT_FALSE(decoder.DecodePreviousFrame());
  // The list covers every kind of work: none may succeed, and the information calls report -1 or
  // empty text.
  EXPECT_FALSE(decoder.SeekToPreviousKeyFrame());
  EXPECT_FALSE(decoder.Seek(0, 1000000));
  EXPECT_FALSE(decoder.CopyToBitmap(bitmap));
  EXPECT_FALSE(decoder.GetVideoStreamInfo(video));
  decoder.GetFileInfo(file);
  EXPECT_EQ(file.Duration, -1);
  EXPECT_EQ(decoder.GetFileInfoText(), "");
  EXPECT_EQ(decoder.StreamCount(), -1);
  EXPECT_EQ(decoder.FileSize(), -1);
}

TEST_F(DecoderTest, FilesThatCannotBeOpened) {
  const std::string garbage = test::Garbage(dir->Path());
  const std::string missing = dir->File("missing.avi");
  struct Case {
    std::string path;
    std::string format;
    std::string message;
  };
  const Case cases[] = {
      {garbage, "", ErrorText(garbage, AVERROR_INVALIDDATA)},
      {missing, "", missing + ": No such file or directory"},
      {avi, "nosuchformat", "Unknown input format: nosuchformat"},
      {avi, "wav", ErrorText(avi, AVERROR_INVALIDDATA)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.format);
    TFFDecoder decoder;
    // Loading mp4 first shows that a failed load also closes the file held before: the context is
    // null afterwards.
    ASSERT_TRUE(decoder.LoadFile(mp4));  // a failed load closes the previous file
    EXPECT_FALSE(decoder.LoadFile(c.path, c.format));
    EXPECT_EQ(decoder.LastErrMsg(), c.message);
    EXPECT_EQ(decoder.FormatContext(), nullptr);
    ExpectEveryOperationFails(decoder);
  }
}

TEST_F(DecoderTest, StreamsThatCannotBeDecoded) {
  struct Case {
    // A plain function pointer: the lambdas below capture nothing, so they convert to it.
    void (*spoil)(AVCodecParameters* parameters);
    const char* message;
  };
  const Case cases[] = {
      {[](AVCodecParameters* p) { p->width = 0; }, "frame size of codec is invalid."},
      {[](AVCodecParameters* p) { p->height = 0; }, "frame size of codec is invalid."},
      {[](AVCodecParameters* p) { p->codec_id = AV_CODEC_ID_NONE; },
       "Unsupported codec (id=0) for input file stream #0"},
  };
  for (const Case& c : cases) {
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(avi));
    // The parameters are spoiled after LoadFile succeeded, so each failure comes from DecodeFrame
    // setting up the codec, which leaves no codec and no picture.
    c.spoil(decoder.FormatContext()->streams[0]->codecpar);
    EXPECT_FALSE(decoder.DecodeFrame());
    EXPECT_EQ(decoder.LastErrMsg(), c.message);
    EXPECT_EQ(decoder.VideoCodec(), nullptr);
    EXPECT_FALSE(decoder.PictureReady());
  }
}

TEST_F(DecoderTest, TruncatedFileDecodesWhatItHas) {
  const std::string path = test::Truncated(dir->Path());
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg();
  EXPECT_NE(decoder.GetFileInfoText(), "");
  std::vector<Frame> frames = DecodeAll(decoder);
  // The fixture is cut short, so fewer than its 50 frames decode, yet more than 5, each in order.
  ASSERT_GT(frames.size(), 5u);
  ASSERT_LT(frames.size(), 50u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].index, int(i));
  EXPECT_TRUE(decoder.EndOfStream());

  ASSERT_TRUE(decoder.DecodePreviousFrame()) << decoder.LastErrMsg();
  // Stepping back from the last decoded frame gives the one before it, at index size - 2.
  EXPECT_EQ(decoder.FramePTS(), frames[frames.size() - 2].pts);
  EXPECT_TRUE(decoder.Seek(0, 0));
  ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.FramePTS(), 0);
  decoder.Seek(AVSEEK_FLAG_BACKWARD, 1900000);  // beyond the data: either result, no hang
  DecodeAll(decoder);
  EXPECT_TRUE(decoder.EndOfStream());
}

TEST_F(DecoderTest, AdoptedContextIsReadOnly) {
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(OpenInput(&raw, avi, nullptr, nullptr), 0);
  // The test's smart pointer owns the context; the decoder only borrows it.
  TInputContextPtr context(raw);
  // The decoder is handed a context that is already opened and probed, so the test calls
  // avformat_find_stream_info itself.
  ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
  {
    TFFDecoder decoder;
    decoder.SetFormatContext(raw);
    EXPECT_FALSE(decoder.OwnsContext());
    EXPECT_EQ(decoder.StreamCount(), 2);
    EXPECT_EQ(decoder.DefaultStream(), 0);
    EXPECT_NE(decoder.GetFileInfoText().find("Format Name: avi"), std::string::npos);
    TVideoStreamInfo video;
    EXPECT_TRUE(decoder.GetVideoStreamInfo(video));
    // try/catch rather than EXPECT_THROW, so the exception text can be checked too.
    try {
      decoder.DecodeFrame();
      ADD_FAILURE() << "decoding an adopted context must raise";
    } catch (const EDecoderError& e) {
      EXPECT_STREQ(e.what(), "file cannot be seeked, handle is readonly.");
    }
    EXPECT_THROW(decoder.Seek(0, 0), EDecoderError);
    EXPECT_THROW(decoder.DecodePreviousFrame(), EDecoderError);
    EXPECT_EQ(decoder.LastErrMsg(), "file cannot be seeked, handle is readonly.");
    decoder.CloseFile();
    EXPECT_EQ(decoder.FormatContext(), nullptr);
    // Adopting again and letting the decoder be destroyed while holding the context checks that
    // destruction, like CloseFile, leaves it open; the read below proves it.
    decoder.SetFormatContext(raw);  // again, then destroyed while holding it
  }
  // The context is still open and readable.
  AVPacket* packet = av_packet_alloc();
  EXPECT_GE(av_read_frame(raw, packet), 0);
  av_packet_free(&packet);
}

TEST_F(DecoderTest, MessagesReachTheLoggerAtTheirLevels) {
  TFFDecoder decoder;
  test::LogCapture log(llDebug);
  // A missing file gives an error; the DecodeFrame that follows gives the closed-decoder warning.
  decoder.LoadFile(dir->File("missing.mkv"));
  decoder.DecodeFrame();
  ASSERT_TRUE(decoder.LoadFile(avi));
  while (decoder.DecodeFrame()) {
  }
  const std::map<std::string, TLogLevel> expected = {
      {dir->File("missing.mkv") + ": No such file or directory", llError},
      {"file not loaded.", llWarning},
      {"decode PTS: 0.000", llDebug},
      {"stream eof reached.", llInfo},
  };
  for (const auto& [text, level] : expected) {
    bool found = false;
    // A line counts only when both text and sender match; each match must carry the expected
    // level.
    for (const test::LogCapture::Line& e : log.Lines())
      if (e.text == text && e.sender == &decoder) {
        found = true;
        EXPECT_EQ(e.level, level) << text;
      }
    EXPECT_TRUE(found) << text;
  }
}

}  // namespace
}  // namespace vidora
