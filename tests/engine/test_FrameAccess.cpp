// Frame access over the session decoder: stepping, seeking to a time, the end
// of the file, and the bitmap file image each call writes into the host's
// stream.
//
// Written images are parsed here by hand (headers and bottom-up rows) and
// compared with the pictures an independent decoder copies for the same
// frames; the fixtures' test pattern also spells each frame's number.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BitmapTestSupport.h"
#include "BmpWriter.h"
#include "ByteWriter.h"
#include "FFDecode.h"
#include "FFLoad.h"
#include "FrameAccess.h"
#include "LibavHelpers.h"
#include "LogCapture.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::Get16;
using test::Get32;
using test::PatternIndex;
using test::TempDir;

constexpr int64_t FrameMicroseconds = 40000;  // 25 frames per second
constexpr int FixtureFrames = 50;             // 2 s

// Reads a 24-bit uncompressed bottom-up bitmap file image into a top-down
// bitmap; fails the test and gives an empty bitmap for anything else.
TBitmap ParseBmp(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
    ADD_FAILURE() << "no bitmap file header";
    return {};
  }
  const uint32_t fileSize = Get32(bytes, 2);
  const uint32_t pixelOffset = Get32(bytes, 10);
  const auto width = int32_t(Get32(bytes, 18));
  const auto height = int32_t(Get32(bytes, 22));
  EXPECT_EQ(Get32(bytes, 14), 40u) << "information header size";
  EXPECT_EQ(Get16(bytes, 26), 1) << "planes";
  EXPECT_EQ(Get16(bytes, 28), 24) << "bits per pixel";
  EXPECT_EQ(Get32(bytes, 30), 0u) << "compression";
  EXPECT_EQ(pixelOffset, 54u);
  const size_t rowBytes = (size_t(width) * 3 + 3) / 4 * 4;
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0) << "rows must be stored bottom-up";
  if (width <= 0 || height <= 0 || fileSize > bytes.size() ||
      fileSize != pixelOffset + rowBytes * size_t(height)) {
    ADD_FAILURE() << "sizes do not add up: file " << fileSize << ", stream " << bytes.size();
    return {};
  }
  TBitmap bitmap(width, height, bf24Bit);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bytes.data() + pixelOffset + size_t(height - 1 - y) * rowBytes;
    std::copy(row, row + size_t(width) * 3, bitmap.Scanline(y));
  }
  return bitmap;
}

// True when both bitmaps have the same size and the same pixels (padding
// bytes aside).
::testing::AssertionResult SamePixels(const TBitmap& actual, const TBitmap& expected) {
  if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
    return ::testing::AssertionFailure()
           << actual.Width() << "x" << actual.Height() << " instead of " << expected.Width()
           << "x" << expected.Height();
  const size_t used = size_t(expected.Width()) * size_t(expected.BytesPerPixel());
  for (int y = 0; y < expected.Height(); ++y) {
    if (!std::equal(expected.Scanline(y), expected.Scanline(y) + used, actual.Scanline(y)))
      return ::testing::AssertionFailure() << "row " << y << " differs";
  }
  return ::testing::AssertionSuccess();
}

// Bytes a host's stream held before a call, to show what a call left alone.
std::vector<uint8_t> Previous(size_t size) { return std::vector<uint8_t>(size, 0xA5); }

TMemoryByteWriter WriterHolding(const std::vector<uint8_t>& bytes) {
  TMemoryByteWriter writer;
  writer.Write(bytes.data(), bytes.size());
  return writer;
}

// Refuses to move, so nothing can be written.
class UnseekableWriter : public TByteWriter {
 public:
  bool SetPosition(int64_t) override { return false; }
  bool Write(const void*, size_t) override {
    ++writes;
    return true;
  }
  int writes = 0;
};

class FrameAccessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
    dir = std::make_unique<TempDir>();
    avi = test::AviMpeg4Mp3(dir->Path());  // 320x240, 25 fps, key frame every 12
    test::MediaSpec small;
    small.format = "avi";
    small.seconds = 0.4;
    small.video = test::VideoSpec{};
    small.video->width = 160;
    small.video->height = 96;
    smallAvi = test::MakeMedia(dir->File("small.avi"), small);
    garbage = test::Garbage(dir->Path());

    // Every frame as an independent decoder copies it.
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(avi)) << decoder.LastErrMsg();
    while (decoder.DecodeFrame()) {
      reference.emplace_back();
      ASSERT_TRUE(decoder.CopyToBitmap(reference.back()));
      referencePts.push_back(decoder.FramePTS());
    }
    ASSERT_EQ(reference.size(), size_t(FixtureFrames));
  }
  static void TearDownTestSuite() {
    reference.clear();
    referencePts.clear();
    dir.reset();
  }

  // Checks that the writer holds the image of reference frame `frame` from
  // position 0 and that the session shows that frame.
  static void ExpectFrame(const TProbeSession& session, const TMemoryByteWriter& writer,
                          int frame) {
    EXPECT_EQ(session.GetCurrentPTS(), referencePts[size_t(frame)]);
    const TBitmap written = ParseBmp(writer.Bytes());
    EXPECT_TRUE(SamePixels(written, reference[size_t(frame)]));
    EXPECT_EQ(PatternIndex(written), frame);
  }

  static inline std::unique_ptr<TempDir> dir;
  static inline std::string avi, smallAvi, garbage;
  static inline std::vector<TBitmap> reference;
  static inline std::vector<int64_t> referencePts;
};

TEST_F(FrameAccessTest, WithoutAFileEveryCallFails) {
  TProbeSession session;
  TMemoryByteWriter writer;
  EXPECT_FALSE(session.GetSiblingFrame(writer, 1));
  EXPECT_FALSE(session.GetSiblingFrame(writer, 0));
  EXPECT_FALSE(session.GetDesireFrame(0, writer));
  EXPECT_EQ(session.GetCurrentPTS(), 0);
  EXPECT_FALSE(session.IsLastFrame());
  EXPECT_TRUE(writer.Bytes().empty());
}

TEST_F(FrameAccessTest, UnopenableInputKeepsTheReasonAndRefusesFrames) {
  for (const std::string& path : {garbage, dir->File("no such file.avi")}) {
    SCOPED_TRACE(path);
    TProbeSession session;
    EXPECT_FALSE(session.OpenVideoFile(path));
    ASSERT_NE(session.Decoder(), nullptr);
    EXPECT_NE(session.Decoder()->LastErrMsg(), "");
    TMemoryByteWriter writer;
    EXPECT_FALSE(session.GetSiblingFrame(writer, 1));
    EXPECT_FALSE(session.GetDesireFrame(0, writer));
    EXPECT_EQ(session.GetCurrentPTS(), 0);
    EXPECT_FALSE(session.IsLastFrame());
    EXPECT_TRUE(writer.Bytes().empty());
  }
}

TEST_F(FrameAccessTest, SteppingForwardWritesEachFrameToTheEnd) {
  TProbeSession session;
  ASSERT_TRUE(session.OpenVideoFile(avi)) << session.Decoder()->LastErrMsg();
  TMemoryByteWriter writer;
  for (int frame = 0; frame < FixtureFrames; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_TRUE(session.GetSiblingFrame(writer, NextFrameDirection));
    if (frame < 3 || frame == FixtureFrames - 1) ExpectFrame(session, writer, frame);
    EXPECT_FALSE(session.IsLastFrame());
  }
  const std::vector<uint8_t> last = writer.Bytes();
  EXPECT_FALSE(session.GetSiblingFrame(writer, NextFrameDirection));
  EXPECT_TRUE(session.IsLastFrame());
  EXPECT_EQ(writer.Bytes(), last) << "a failed step must write nothing";
}

TEST_F(FrameAccessTest, StepBackAtTheFirstPictureFailsAndWritesNothing) {
  TProbeSession session;
  ASSERT_TRUE(session.OpenVideoFile(avi));
  TMemoryByteWriter writer;
  ASSERT_TRUE(session.GetSiblingFrame(writer, NextFrameDirection));
  const std::vector<uint8_t> first = writer.Bytes();
  EXPECT_FALSE(session.GetSiblingFrame(writer, 0));
  EXPECT_EQ(writer.Bytes(), first);
  EXPECT_EQ(writer.Position(), int64_t(first.size()));
}

TEST_F(FrameAccessTest, EveryDirectionButOneStepsBack) {
  for (int32_t direction : {0, -1, 2}) {
    SCOPED_TRACE("direction " + std::to_string(direction));
    TProbeSession session;
    ASSERT_TRUE(session.OpenVideoFile(avi));
    TMemoryByteWriter writer;
    for (int i = 0; i <= 14; ++i) ASSERT_TRUE(session.GetSiblingFrame(writer, NextFrameDirection));
    ASSERT_TRUE(session.GetSiblingFrame(writer, direction));
    ExpectFrame(session, writer, 13);
  }
}

// Steps back after a jump, and back across a key frame, show the exact
// frames; the session's decoder keeps what it decoded since the key frame, so
// only the first step behind those pictures seeks and decodes.
TEST_F(FrameAccessTest, StepsBackAfterAJumpComeFromTheKeptPictures) {
  TProbeSession session;
  ASSERT_TRUE(session.OpenVideoFile(avi));
  EXPECT_EQ(session.Decoder()->KeptPictureBudget(), FrameAccessKeptPictureBytes);
  TMemoryByteWriter writer;
  ASSERT_TRUE(session.GetDesireFrame(40 * FrameMicroseconds, writer));  // key frame 36
  ExpectFrame(session, writer, 40);

  test::LogCapture log(llDebug);
  const TFFDecoder* decoder = session.Decoder();
  for (int frame = 39; frame >= 20; --frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_TRUE(session.GetSiblingFrame(writer, 0));
    ExpectFrame(session, writer, frame);
    // One seek when crossing into each earlier group (from 24, from 12).
    EXPECT_EQ(log.CountFrom(decoder, "seek to position"), frame >= 36 ? 0 : frame >= 24 ? 1 : 2);
  }
  EXPECT_EQ(log.CountFrom(decoder, "decode PTS:"), 24) << "frames 12 to 35, each once";
  for (int frame = 21; frame <= 41; ++frame) {
    ASSERT_TRUE(session.GetSiblingFrame(writer, NextFrameDirection));
    ExpectFrame(session, writer, frame);
  }
  // 21 to 23 are kept; the group from 24 was left behind by the last refill.
  EXPECT_EQ(log.CountFrom(decoder, "decode PTS:"), 24 + 18);
  EXPECT_EQ(log.CountFrom(decoder, "seek to position"), 2);
}

TEST_F(FrameAccessTest, DesiredTimeGivesTheFirstPictureAtOrAfterIt) {
  struct Case {
    int64_t time;
    int frame;
  };
  // In an order that seeks forward and back.
  const Case cases[] = {{24 * FrameMicroseconds, 24},
                        {0, 0},
                        {48 * FrameMicroseconds, 48},
                        {-5, 0},
                        {12 * FrameMicroseconds, 12}};
  TProbeSession session;
  ASSERT_TRUE(session.OpenVideoFile(avi));
  for (const Case& c : cases) {
    SCOPED_TRACE("time " + std::to_string(c.time));
    TMemoryByteWriter writer;
    ASSERT_TRUE(session.GetDesireFrame(c.time, writer));
    ExpectFrame(session, writer, c.frame);
    EXPECT_FALSE(session.IsLastFrame());
  }
}

// Between key frames the picture is decoded from the key frame before it, so
// it is the exact frame, not one decoded without its references.
TEST_F(FrameAccessTest, DesiredTimeBetweenKeyFramesGivesTheExactFrame) {
  TProbeSession session;
  ASSERT_TRUE(session.OpenVideoFile(avi));
  for (int frame : {31, 17, 43}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    TMemoryByteWriter writer;
    ASSERT_TRUE(session.GetDesireFrame((frame - 1) * FrameMicroseconds + 1, writer));
    ExpectFrame(session, writer, frame);
  }
}

TEST_F(FrameAccessTest, TimeBeyondTheEndFailsAtTheLastFrame) {
  TProbeSession session;
  ASSERT_TRUE(session.OpenVideoFile(avi));
  const std::vector<uint8_t> before = Previous(64);
  TMemoryByteWriter writer = WriterHolding(before);
  EXPECT_FALSE(session.GetDesireFrame(10 * 1000000, writer));
  EXPECT_TRUE(session.IsLastFrame());
  EXPECT_EQ(writer.Bytes(), before);

  // A later seek leaves the end again.
  ASSERT_TRUE(session.GetDesireFrame(0, writer));
  EXPECT_FALSE(session.IsLastFrame());
  ExpectFrame(session, writer, 0);
}

TEST_F(FrameAccessTest, ImageIsWrittenFromPositionZeroOverWhatTheStreamHeld) {
  TProbeSession session;
  ASSERT_TRUE(session.OpenVideoFile(avi));
  const std::vector<uint8_t> image = BmpFileImage(reference[0]);
  const std::vector<uint8_t> before = Previous(image.size() + 1000);
  TMemoryByteWriter writer = WriterHolding(before);
  ASSERT_TRUE(session.GetSiblingFrame(writer, NextFrameDirection));
  ASSERT_EQ(writer.Bytes().size(), before.size()) << "the stream's tail is left as it was";
  EXPECT_TRUE(std::equal(image.begin(), image.end(), writer.Bytes().begin()));
  EXPECT_EQ(writer.Position(), int64_t(image.size()));
  ExpectFrame(session, writer, 0);
}

TEST_F(FrameAccessTest, FileStreamReceivesAReadableImage) {
  TProbeSession session;
  ASSERT_TRUE(session.OpenVideoFile(avi));
  const std::string path = dir->File("frame.bmp");
  {
    TFileByteWriter writer(path);
    ASSERT_TRUE(writer.IsOpen()) << writer.ErrorText();
    ASSERT_TRUE(session.GetDesireFrame(24 * FrameMicroseconds, writer));
  }
  const std::string bytes = test::ReadFileBytes(path);
  EXPECT_TRUE(SamePixels(ParseBmp(std::vector<uint8_t>(bytes.begin(), bytes.end())), reference[24]));
}

TEST_F(FrameAccessTest, StreamThatCannotBePositionedFails) {
  TProbeSession session;
  ASSERT_TRUE(session.OpenVideoFile(avi));
  UnseekableWriter writer;
  EXPECT_FALSE(session.GetSiblingFrame(writer, NextFrameDirection));
  EXPECT_EQ(writer.writes, 0);
}

TEST_F(FrameAccessTest, OpeningAnotherFileReplacesTheOpenOne) {
  TProbeSession session;
  ASSERT_TRUE(session.OpenVideoFile(avi));
  TMemoryByteWriter writer;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(session.GetSiblingFrame(writer, NextFrameDirection));

  ASSERT_TRUE(session.OpenVideoFile(smallAvi));
  EXPECT_EQ(session.GetCurrentPTS(), AV_NOPTS_VALUE) << "no picture of the new file yet";
  ASSERT_TRUE(session.GetSiblingFrame(writer, NextFrameDirection));
  EXPECT_EQ(session.GetCurrentPTS(), 0);
  const TBitmap written = ParseBmp(writer.Bytes());
  EXPECT_EQ(written.Width(), 160);
  EXPECT_EQ(written.Height(), 96);
  EXPECT_EQ(PatternIndex(written), 0);

  session.CloseVideoFile();
  EXPECT_EQ(session.Decoder(), nullptr);
  EXPECT_EQ(session.GetCurrentPTS(), 0);
  EXPECT_FALSE(session.GetSiblingFrame(writer, NextFrameDirection));
}

}  // namespace
}  // namespace vidora
