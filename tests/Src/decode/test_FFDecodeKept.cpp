// The decoder's kept pictures: steps back and forth through the pictures
// decoded since the last key frame cost no seek and no decoding, show the
// same pixels as decoding did, stay within their memory budget, and are
// dropped whenever the next picture would not follow them.
//
// The work a step costs is read from the decoder's debug lines: "seek to
// position" once per seek, "decode PTS:" once per picture decoded, "kept
// PTS:" once per kept picture shown again.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>
#include <vector>

#include "BitmapTestSupport.h"
#include "FFDecode.h"
#include "FFLoad.h"
#include "FFLog.h"
#include "LogCapture.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::PatternIndex;
using test::TempDir;

constexpr int64_t FrameMicroseconds = 40000;  // 25 frames per second
constexpr size_t Unlimited = size_t(1) << 40;
constexpr const char* PreviousKeyFramePrefix = "Could not seek to the previous key-frame. ";

struct Shown {
  int64_t pts;
  TBitmap bitmap;
};

Shown Current(TFFDecoder& decoder) {
  Shown shown{decoder.FramePTS(), {}};
  EXPECT_TRUE(decoder.CopyToBitmap(shown.bitmap));
  return shown;
}

// What the steps of one scope cost.
struct Cost {
  int seeks;
  int decoded;
  int kept;
};

Cost CostOf(const test::LogCapture& log, const TFFDecoder& decoder) {
  return {log.CountFrom(&decoder, "seek to position"), log.CountFrom(&decoder, "decode PTS:"),
          log.CountFrom(&decoder, "kept PTS:")};
}

class KeptPicturesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
    dir = std::make_unique<TempDir>();
    avi = test::AviMpeg4Mp3(dir->Path());  // key frames every 12
    ts = test::TsTwoPrograms(dir->Path());
    test::MediaSpec bframes = test::Mp4H264AacSpec();
    bframes.video->bFrames = 2;
    bframes.audio.clear();
    mp4BFrames = test::MakeMedia(dir->File("bframes.mp4"), bframes);
  }
  static void TearDownTestSuite() { dir.reset(); }

  // Every picture of the file as decoding without kept pictures shows it.
  static std::vector<Shown> Reference(const std::string& path) {
    TFFDecoder decoder;
    EXPECT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg();
    std::vector<Shown> frames;
    while (decoder.DecodeFrame()) frames.push_back(Current(decoder));
    return frames;
  }

  static void ExpectShows(TFFDecoder& decoder, const Shown& expected, int index) {
    EXPECT_EQ(decoder.FramePTS(), expected.pts) << "frame " << index;
    TBitmap bitmap;
    ASSERT_TRUE(decoder.CopyToBitmap(bitmap)) << "frame " << index;
    EXPECT_EQ(PatternIndex(bitmap), index);
    EXPECT_TRUE(bitmap == expected.bitmap) << "pixels of frame " << index;
  }

  static inline std::unique_ptr<TempDir> dir;
  static inline std::string avi, ts, mp4BFrames;
};

TEST_F(KeptPicturesTest, StepsBackAndForthWithinThemNeitherSeekNorDecode) {
  for (const std::string* path : {&avi, &mp4BFrames, &ts}) {
    SCOPED_TRACE(*path);
    const std::vector<Shown> reference = Reference(*path);
    ASSERT_GE(reference.size(), 32u);
    TFFDecoder decoder;
    decoder.SetKeptPictureBudget(Unlimited);
    ASSERT_TRUE(decoder.LoadFile(*path));
    for (int i = 0; i <= 30; ++i) ASSERT_TRUE(decoder.DecodeFrame());
    EXPECT_EQ(decoder.KeptPictureCount(), 31u);

    {
      test::LogCapture log(llDebug);
      for (int shown = 30; shown > 0; --shown) {
        ASSERT_TRUE(decoder.DecodePreviousFrame()) << "from " << shown;
        ExpectShows(decoder, reference[size_t(shown - 1)], shown - 1);
      }
      const Cost cost = CostOf(log, decoder);
      EXPECT_EQ(cost.seeks, 0);
      EXPECT_EQ(cost.decoded, 0);
      EXPECT_EQ(cost.kept, 30);
    }
    {
      test::LogCapture log(llDebug);
      for (int shown = 0; shown < 30; ++shown) {
        ASSERT_TRUE(decoder.DecodeFrame()) << "from " << shown;
        ExpectShows(decoder, reference[size_t(shown + 1)], shown + 1);
      }
      ASSERT_TRUE(decoder.DecodeFrame());  // past the kept ones: decoded anew
      ExpectShows(decoder, reference[31], 31);
      const Cost cost = CostOf(log, decoder);
      EXPECT_EQ(cost.seeks, 0);
      EXPECT_EQ(cost.decoded, 1);
      EXPECT_EQ(cost.kept, 30);
    }
  }
}

TEST_F(KeptPicturesTest, FirstPictureStillHasNoPreviousFrame) {
  TFFDecoder decoder;
  decoder.SetKeptPictureBudget(Unlimited);
  ASSERT_TRUE(decoder.LoadFile(avi));
  ASSERT_TRUE(decoder.DecodeFrame());
  ASSERT_TRUE(decoder.DecodeFrame());
  ASSERT_TRUE(decoder.DecodePreviousFrame());
  EXPECT_EQ(decoder.FramePTS(), 0);
  EXPECT_FALSE(decoder.DecodePreviousFrame());
  EXPECT_EQ(decoder.LastErrMsg().rfind(PreviousKeyFramePrefix, 0), 0u) << decoder.LastErrMsg();
}

// With room for five pictures, the sixth step back seeks once, decodes from
// the key frame and keeps the five pictures before the one shown.
TEST_F(KeptPicturesTest, BudgetBoundsThemAndARefillKeepsThePicturesBeforeTheShownOne) {
  const std::vector<Shown> reference = Reference(avi);
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(avi));
  ASSERT_TRUE(decoder.DecodeFrame());
  TFFDecoder probe;  // one picture's bytes, from a decoder keeping one
  probe.SetKeptPictureBudget(1);
  ASSERT_TRUE(probe.LoadFile(avi));
  ASSERT_TRUE(probe.DecodeFrame());
  const size_t pictureBytes = probe.KeptPictureBytes();
  ASSERT_GT(pictureBytes, 0u);
  EXPECT_EQ(probe.KeptPictureCount(), 1u) << "the shown picture stays whatever the budget";

  decoder.SetKeptPictureBudget(5 * pictureBytes);
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(decoder.DecodeFrame());  // frames 1..20; keys 0, 12
  EXPECT_EQ(decoder.KeptPictureCount(), 5u);
  EXPECT_LE(decoder.KeptPictureBytes(), 5 * pictureBytes);

  int shown = 20;
  {
    test::LogCapture log(llDebug);
    for (; shown > 16; --shown) ASSERT_TRUE(decoder.DecodePreviousFrame());
    EXPECT_EQ(CostOf(log, decoder).seeks, 0);
    EXPECT_EQ(CostOf(log, decoder).decoded, 0);
  }
  ExpectShows(decoder, reference[16], 16);
  {
    test::LogCapture log(llDebug);
    ASSERT_TRUE(decoder.DecodePreviousFrame());
    --shown;
    ExpectShows(decoder, reference[15], 15);
    EXPECT_EQ(CostOf(log, decoder).seeks, 1);
    EXPECT_EQ(CostOf(log, decoder).decoded, 4);  // frames 12 to 15
  }
  // 12 to 15 are kept now: three more steps without a seek, then across the
  // key frame at 12 another refill.
  {
    test::LogCapture log(llDebug);
    for (; shown > 12; --shown) ASSERT_TRUE(decoder.DecodePreviousFrame());
    EXPECT_EQ(CostOf(log, decoder).seeks, 0);
  }
  for (; shown > 0; --shown) {
    ASSERT_TRUE(decoder.DecodePreviousFrame()) << "from " << shown;
    ExpectShows(decoder, reference[size_t(shown - 1)], shown - 1);
    EXPECT_LE(decoder.KeptPictureBytes(), 5 * pictureBytes);
  }
}

// Once the budget is full, stepping reuses the buffers of the pictures let
// go; memory stays within the budget and one picture, and closing frees it.
TEST_F(KeptPicturesTest, MemoryStaysWithinTheBudgetAndOnePicture) {
  TFFDecoder probe;
  probe.SetKeptPictureBudget(1);
  ASSERT_TRUE(probe.LoadFile(avi));
  ASSERT_TRUE(probe.DecodeFrame());
  const size_t picture = probe.KeptPictureBytes();

  TFFDecoder decoder;
  decoder.SetKeptPictureBudget(4 * picture);
  ASSERT_TRUE(decoder.LoadFile(avi));
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(decoder.DecodeFrame());
    EXPECT_LE(decoder.KeptPictureMemory(), 5 * picture) << "frame " << i;
  }
  EXPECT_EQ(decoder.KeptPictureCount(), 4u);
  ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_BACKWARD, 0));
  EXPECT_EQ(decoder.KeptPictureCount(), 0u);
  EXPECT_LE(decoder.KeptPictureMemory(), 5 * picture) << "buffers wait for the next pictures";
  EXPECT_GT(decoder.KeptPictureMemory(), 0u);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_LE(decoder.KeptPictureMemory(), 5 * picture);
  decoder.CloseFile();
  EXPECT_EQ(decoder.KeptPictureMemory(), 0u);
  decoder.SetKeptPictureBudget(0);
  EXPECT_EQ(decoder.KeptPictureMemory(), 0u);
}

TEST_F(KeptPicturesTest, SeekStreamChangeAndCloseDropThem) {
  TFFDecoder decoder;
  decoder.SetKeptPictureBudget(Unlimited);
  ASSERT_TRUE(decoder.LoadFile(ts));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.KeptPictureCount(), 5u);

  ASSERT_TRUE(decoder.Seek(0, 0));
  EXPECT_EQ(decoder.KeptPictureCount(), 0u);
  EXPECT_FALSE(decoder.PictureReady());
  ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.KeptPictureCount(), 1u);

  for (int i = 0; i < 4; ++i) ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.KeptPictureCount(), 5u);
  // The second program's video stream starts afresh: at most its own
  // picture (none when it is not a key frame).
  ASSERT_TRUE(decoder.DecodeFrame(2));
  EXPECT_EQ(decoder.CurrentVideoStream(), 2);
  EXPECT_LE(decoder.KeptPictureCount(), 1u);

  decoder.CloseFile();
  EXPECT_EQ(decoder.KeptPictureCount(), 0u);
  EXPECT_EQ(decoder.KeptPictureBytes(), 0u);
}

// A seek to any frame lands between key frames: those pictures lack their
// references and are not kept; keeping starts at the next key frame.
TEST_F(KeptPicturesTest, KeepingStartsAtAKeyFrame) {
  TFFDecoder decoder;
  decoder.SetKeptPictureBudget(Unlimited);
  ASSERT_TRUE(decoder.LoadFile(avi));
  ASSERT_TRUE(decoder.Seek(AVSEEK_FLAG_ANY, 30 * FrameMicroseconds)) << decoder.LastErrMsg();
  ASSERT_TRUE(decoder.DecodeFrame());
  ASSERT_FALSE(decoder.KeyFrame()) << "the seek should land between key frames";
  while (!decoder.KeyFrame()) {
    EXPECT_EQ(decoder.KeptPictureCount(), 0u) << decoder.FramePTS();
    ASSERT_TRUE(decoder.DecodeFrame());
  }
  EXPECT_EQ(decoder.FramePTS(), 36 * FrameMicroseconds);
  ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.KeptPictureCount(), 2u);
}

TEST_F(KeptPicturesTest, StepsBackFromTheEndLeaveItAndFindItAgain) {
  TFFDecoder decoder;
  decoder.SetKeptPictureBudget(Unlimited);
  ASSERT_TRUE(decoder.LoadFile(avi));
  int frames = 0;
  while (decoder.DecodeFrame()) ++frames;
  ASSERT_TRUE(decoder.EndOfStream());
  const int64_t last = decoder.FramePTS();

  ASSERT_TRUE(decoder.DecodePreviousFrame());
  EXPECT_FALSE(decoder.EndOfStream());
  EXPECT_EQ(decoder.FramePTS(), last - FrameMicroseconds);
  ASSERT_TRUE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.FramePTS(), last);
  EXPECT_FALSE(decoder.DecodeFrame());
  EXPECT_TRUE(decoder.EndOfStream());
  EXPECT_EQ(decoder.LastErrMsg(), "stream eof reached.");
  EXPECT_EQ(frames, 50);
}

TEST_F(KeptPicturesTest, LoweringTheBudgetKeepsTheShownPicture) {
  const std::vector<Shown> reference = Reference(avi);
  TFFDecoder decoder;
  decoder.SetKeptPictureBudget(Unlimited);
  ASSERT_TRUE(decoder.LoadFile(avi));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(decoder.DecodeFrame());
  ASSERT_TRUE(decoder.DecodePreviousFrame());  // frame 6, kept

  decoder.SetKeptPictureBudget(0);
  EXPECT_EQ(decoder.KeptPictureCount(), 2u) << "the shown picture and the one after it";
  ExpectShows(decoder, reference[6], 6);
  ASSERT_TRUE(decoder.DecodeFrame());  // the kept frame 7
  ExpectShows(decoder, reference[7], 7);
  ASSERT_TRUE(decoder.DecodeFrame());  // decoded and copied: nothing kept any more
  ExpectShows(decoder, reference[8], 8);
  EXPECT_EQ(decoder.KeptPictureCount(), 0u);
  ASSERT_TRUE(decoder.DecodePreviousFrame());
  ExpectShows(decoder, reference[7], 7);
}

}  // namespace
}  // namespace vidora
