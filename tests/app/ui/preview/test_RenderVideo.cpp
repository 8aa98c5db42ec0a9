// The preview renderer over a real engine session: stepping forward and back
// and jumping show the right frames (the fixtures' test pattern spells each
// frame's number, read here from the delivered picture), the frame callback
// sees each fetch once and in order, snapshots in the five kinds read back,
// and inputs that cannot be opened or have no pictures fail cleanly.
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>

#include <memory>
#include <string>
#include <vector>

#include "BmpWriter.h"
#include "EngineSession.h"
#include "MediaFixtures.h"
#include "PreviewTestSupport.h"
#include "UiTestSupport.h"
#include "RenderVideo.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::PatternIndex;
using test::TempDir;

// 1,000,000 / 25 = 40,000 microseconds, so frame n has pts n × 40000.
constexpr int64_t FrameMicroseconds = 40000;  // 25 frames per second

// What one frame callback saw: the frame number read from the pattern and the pts passed in.
struct Delivered {
  int index;
  int64_t pts;
};

class RenderVideoTest : public ::testing::Test {
 protected:
  // One engine and its FFmpeg libraries are shared by every test, and the fixture files are made
  // once in a temporary folder.
  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    engine = std::make_unique<TEngineSession>(TEngineBuild::Gui);
    ASSERT_TRUE(engine->InitFFMPEG("")) << engine->LastError();
    avi = QString::fromStdString(test::AviMpeg4Mp3(dir->Path()));  // 50 frames, keys every 12
    mp3 = QString::fromStdString(test::Mp3Audio(dir->Path()));
    garbage = QString::fromStdString(test::Garbage(dir->Path()));
    test::MediaSpec blink;
    blink.format = "avi";
    // 0.01 s is under one 40 ms frame at 25 per second, so the clip holds a single picture.
    blink.seconds = 0.01;  // less than one frame: the clip has one picture
    blink.video = test::VideoSpec{};
    oneFrame = QString::fromStdString(test::MakeMedia(dir->File("blink.avi"), blink));
  }
  static void TearDownTestSuite() {
    // The libraries are finalised before the engine that loaded them is destroyed, and the folder
    // goes last.
    engine->FinalizeFFMPEG();
    engine.reset();
    dir.reset();
  }

  // Each test gets a fresh renderer bound to the shared engine; its callback records the pattern
  // number and pts of every delivery.
  void SetUp() override {
    renderer = std::make_unique<TRenderVideo>(*engine);
    renderer->SetOnFrame([this](const QImage& frame, int64_t pts) {
      delivered.push_back({PatternIndex(frame), pts});
    });
  }

  std::vector<int> Indexes() const {
    std::vector<int> indexes;
    for (const Delivered& d : delivered) indexes.push_back(d.index);
    return indexes;
  }

  static inline std::unique_ptr<TempDir> dir;
  static inline std::unique_ptr<TEngineSession> engine;
  static inline QString avi, mp3, garbage, oneFrame;
  std::unique_ptr<TRenderVideo> renderer;
  std::vector<Delivered> delivered;
};

TEST_F(RenderVideoTest, StepsForwardAndBackShowTheNeighbouringFrames) {
  ASSERT_TRUE(renderer->OpenFile(avi));
  EXPECT_TRUE(renderer->IsOpen());
  EXPECT_EQ(renderer->OpenedFile(), avi);
  // Opening shows nothing yet; the first NextFrame delivers frame 0.
  EXPECT_TRUE(renderer->FrameBitmap().isNull());
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(renderer->NextFrame());
  // From frame 13, stepping back to 12, 11 and 10 crosses the key frame at 12, so reaching 11
  // needs decoding from the previous key frame at 0.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(renderer->PreviousFrame());  // back across key frame 12
  ASSERT_TRUE(renderer->NextFrame());

  // Fourteen steps give 0 to 13, three steps back give 12, 11 and 10, and one step forward returns
  // to 11.
  const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 12, 11, 10, 11};
  EXPECT_EQ(Indexes(), expected);
  for (size_t i = 0; i < delivered.size(); ++i)
    EXPECT_EQ(delivered[i].pts, expected[i] * FrameMicroseconds) << "delivery " << i;
  EXPECT_EQ(renderer->CurrentPTS(), 11 * FrameMicroseconds);
  EXPECT_EQ(renderer->FrameBitmap().size(), QSize(320, 240));
  EXPECT_EQ(PatternIndex(renderer->FrameBitmap()), 11);
}

TEST_F(RenderVideoTest, JumpsGiveTheFirstFrameAtOrAfterTheTime) {
  ASSERT_TRUE(renderer->OpenFile(avi));
  // 1,000,000 µs / 40000 is exactly frame 25; 17 × 40000 − 1 falls just before frame 17, so the
  // first frame at or after it is 17.
  ASSERT_TRUE(renderer->FrameAt(1000000));
  ASSERT_TRUE(renderer->FrameAt(17 * FrameMicroseconds - 1));
  ASSERT_TRUE(renderer->FrameAt(0));
  EXPECT_FALSE(renderer->PreviousFrame()) << "nothing before the first frame";
  EXPECT_EQ(Indexes(), (std::vector<int>{25, 17, 0}));
  // 60 s is far past the two-second, 50-frame clip, and a failed jump must deliver nothing.
  EXPECT_FALSE(renderer->FrameAt(60 * 1000000)) << "beyond the end";
  EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(RenderVideoTest, PreviousFrameBeforeAnyFrameShowsOneOfTheLast) {
  ASSERT_TRUE(renderer->OpenFile(avi));
  // With no current frame, a step back lands near the end: with key frames every 12, 48 is the
  // last key frame and 49 the last frame.
  ASSERT_TRUE(renderer->PreviousFrame());
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_GE(delivered[0].index, 48);
}

TEST_F(RenderVideoTest, AFetchAskedForDuringDeliveryIsRefused) {
  ASSERT_TRUE(renderer->OpenFile(avi));
  std::vector<bool> nested;
  // The callback asks for another frame while a delivery is still running; each nested request
  // must return false without delivering, so the outer steps still give 0 and 1.
  renderer->SetOnFrame([&](const QImage& frame, int64_t) {
    delivered.push_back({PatternIndex(frame), 0});
    nested.push_back(renderer->NextFrame());
  });
  ASSERT_TRUE(renderer->NextFrame());
  ASSERT_TRUE(renderer->NextFrame());
  EXPECT_EQ(Indexes(), (std::vector<int>{0, 1}));
  EXPECT_EQ(nested, (std::vector<bool>{false, false}));
}

TEST_F(RenderVideoTest, OpeningAnotherFileStartsAfresh) {
  ASSERT_TRUE(renderer->OpenFile(avi));
  ASSERT_TRUE(renderer->FrameAt(30 * FrameMicroseconds));
  ASSERT_TRUE(renderer->OpenFile(oneFrame));
  // The new file shows no picture until asked, and the old file's frame 30 does not carry over.
  EXPECT_TRUE(renderer->FrameBitmap().isNull());
  EXPECT_EQ(renderer->OpenedFile(), oneFrame);
  ASSERT_TRUE(renderer->NextFrame());
  EXPECT_FALSE(renderer->NextFrame()) << "a clip shorter than a frame has one picture";
  EXPECT_EQ(Indexes(), (std::vector<int>{30, 0}));
}

TEST_F(RenderVideoTest, InputsThatCannotBeOpenedOrHaveNoPictures) {
  ASSERT_TRUE(renderer->OpenFile(avi));
  for (const QString& path : {garbage, QString::fromStdString(dir->File("missing.avi"))}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_FALSE(renderer->OpenFile(path));
    EXPECT_FALSE(renderer->IsOpen());
    // A failed open leaves the renderer closed but keeps the name of the last file that opened,
    // and every fetch then fails.
    EXPECT_EQ(renderer->OpenedFile(), avi) << "the last file opened successfully";
    EXPECT_FALSE(renderer->NextFrame());
    EXPECT_FALSE(renderer->PreviousFrame());
    EXPECT_FALSE(renderer->FrameAt(0));
  }
  // Sound only: it opens, but there is no picture to show.
  ASSERT_TRUE(renderer->OpenFile(mp3));
  // The sound-only file opens, yet no fetch, jump or snapshot succeeds and the callback never
  // runs.
  EXPECT_FALSE(renderer->NextFrame());
  EXPECT_FALSE(renderer->FrameAt(500000));
  EXPECT_FALSE(renderer->SaveSnapshot(int(TSnapshotKind::Png), QString::fromStdString(dir->File("x.png"))));
  EXPECT_TRUE(delivered.empty());
}

TEST_F(RenderVideoTest, SnapshotsInEveryKindReadBack) {
  ASSERT_TRUE(renderer->OpenFile(avi));
  TempDir out;
  const QString early = QString::fromStdString(out.File("early.png"));
  // A snapshot needs a shown frame, and a refused one must leave no file behind.
  EXPECT_FALSE(renderer->SaveSnapshot(int(TSnapshotKind::Png), early)) << "no frame shown yet";
  EXPECT_FALSE(QFile::exists(early));
  ASSERT_TRUE(renderer->FrameAt(21 * FrameMicroseconds));

  // Indexed by TSnapshotKind value; the names are what QImageReader reports for each format.
  const char* const formats[SnapshotFormatCount] = {"bmp", "jpeg", "gif", "tiff", "png"};
  for (int kind = 0; kind < SnapshotFormatCount; ++kind) {
    SCOPED_TRACE(formats[kind]);
    // The paths have no extension, so the reader below detects the format from the file's
    // contents, which proves the kind written rather than a name.
    const QString path = QString::fromStdString(out.File("snapshot" + std::to_string(kind)));
    ASSERT_TRUE(renderer->SaveSnapshot(kind, path));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray(formats[kind])) << "the file is of the kind asked for";
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(back.size(), QSize(320, 240));
    EXPECT_EQ(PatternIndex(back), 21);
    // Only BMP, PNG and TIFF are compared pixel by pixel; JPEG is lossy and GIF limits the
    // colours, so those are checked only through the pattern number.
    if (kind == int(TSnapshotKind::Bmp) || kind == int(TSnapshotKind::Png) ||
        kind == int(TSnapshotKind::Tiff)) {
      EXPECT_EQ(back.convertToFormat(QImage::Format_RGB888),
                renderer->FrameBitmap().convertToFormat(QImage::Format_RGB888))
          << "lossless kinds keep every pixel";
    }
  }
  // -1 and SnapshotFormatCount lie just outside the valid kinds 0 to 4.
  for (int kind : {-1, SnapshotFormatCount})
    EXPECT_FALSE(renderer->SaveSnapshot(kind, QString::fromStdString(out.File("bad"))));
  // A folder that does not exist must make both the GIF and the PNG save fail.
  EXPECT_FALSE(renderer->SaveSnapshot(int(TSnapshotKind::Gif),
                                      QString::fromStdString(out.File("no/such/folder.gif"))));
  EXPECT_FALSE(renderer->SaveSnapshot(int(TSnapshotKind::Png),
                                      QString::fromStdString(out.File("no/such/folder.png"))));
}

// Bitmap file images the engine would never write are refused, not misread.
TEST(BitmapFileImage, OnlyWholeTwentyFourBitImagesAreRead) {
  // 5 × 3 at 24 bits: each 15-byte row is padded to 16 in a BMP, so reading back also exercises
  // row padding.
  TBitmap bitmap(5, 3, bf24Bit);
  bitmap.Fill(0x40);
  const std::vector<uint8_t> good = BmpFileImage(bitmap);
  const QImage read = ReadBitmapFileImage(good.data(), good.size());
  ASSERT_EQ(read.size(), QSize(5, 3));
  EXPECT_EQ(read.pixelColor(4, 2), QColor(0x40, 0x40, 0x40));

  struct Case {
    const char* what;
    size_t at;  // byte changed (or the size cut to this when cut is set)
    uint8_t value;
    bool cut;
  };
  // The offsets are in the BMP headers: 28 holds bits per pixel, 30 the compression, and 25 the
  // top byte of the height, so 0xFF makes it negative; 40 bytes stop inside the 54 bytes of
  // headers.
  const Case cases[] = {{"no magic", 0, 'X', false},
                        {"32 bits per pixel", 28, 32, false},
                        {"compressed", 30, 1, false},
                        {"negative height", 25, 0xFF, false},
                        {"pixels cut short", good.size() - 1, 0, true},
                        {"headers cut short", 40, 0, true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    if (c.cut)
      bytes.resize(c.at);
    else
      bytes[c.at] = c.value;
    EXPECT_TRUE(ReadBitmapFileImage(bytes.data(), bytes.size()).isNull()) << c.what;
  }
  // A null buffer must be refused even with a nonzero size.
  EXPECT_TRUE(ReadBitmapFileImage(nullptr, 100).isNull());
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
