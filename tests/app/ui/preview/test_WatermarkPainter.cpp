// Drawing a task's watermarks on a frame: the picture at its place with its
// transparency, the text in the task's font colour below and right of its
// position, nothing for watermarks that are off, and the hook's pixels in
// each depth the engine lends.
#include <gtest/gtest.h>

#include <QImage>

#include <vector>

#include "GuiHelpers.h"
#include "PreviewTestSupport.h"
#include "UiTestSupport.h"
#include "WatermarkPainter.h"

namespace vidora {
namespace {

// Any frame pixel still equal to this grey was not drawn over.
const QColor Ground(30, 30, 30);

// The default is a 24-bit format without alpha; the hook test below covers other depths.
QImage Frame(QImage::Format format = QImage::Format_BGR888) {
  QImage frame(320, 240, format);
  frame.fill(Ground);
  return frame;
}

// A 40 x 20 red picture with a 10 x 10 green square in its top-left corner,
// green made transparent, the rest at `alpha`.
QImage Mark(int alpha) {
  QImage mark(40, 20, QImage::Format_RGB32);
  mark.fill(Qt::red);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) mark.setPixelColor(x, y, Qt::green);
  // The key colour goes through ColorToRecord so it reaches MakeTransparent in the record's colour
  // format.
  MakeTransparent(mark, ColorToRecord(Qt::green), alpha);
  return mark;
}

// Pixels of `colour` (each part within 40) inside the rectangle.
int CountNear(const QImage& image, const QRect& area, const QColor& colour) {
  // Each channel must differ by less than 40, so the ground (30, 30, 30) never counts as yellow or
  // red.
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
          std::abs(c.blue() - colour.blue()) < 40)
        ++count;
    }
  return count;
}

TTaskRecord PictureTask(int x, int y) {
  TTaskRecord task{};
  task.PictureMarkEnabled = 1;
  task.PictureMarkX = x;
  task.PictureMarkY = y;
  return task;
}

// The text always sits at (50, 100); size, weight and colour are stored through FontToRecord, so
// the painter must read them back from the record's font field.
TTaskRecord TextTask(const char* text, QColor colour, int points) {
  TTaskRecord task{};
  task.TextMarkEnabled = 1;
  SetText(task.TextMarkText, text);
  task.TextMarkX = 50;
  task.TextMarkY = 100;
  TRecordFont font;
  font.font.setPointSize(points);
  font.font.setBold(true);
  font.color = colour;
  FontToRecord(font, task.TextMarkFont);
  return task;
}

TEST(WatermarkPainter, PictureSitsAtItsPlaceWithItsTransparency) {
  const QImage mark = Mark(255);
  QImage frame = Frame();
  // The 40 x 20 mark at (100, 60) covers x 100..139 and y 60..79; (139, 79) is its last pixel, and
  // x 99 or (140, 80) lie just outside.
  ASSERT_TRUE(DrawWatermarks(PictureTask(100, 60), &mark, frame));
  EXPECT_EQ(frame.pixelColor(100 + 20, 60 + 15), QColor(Qt::red));
  EXPECT_EQ(frame.pixelColor(100 + 39, 60 + 19), QColor(Qt::red)) << "bottom-right corner";
  // (105, 65) falls in the mark's 10 x 10 green square, which MakeTransparent turned fully
  // transparent.
  EXPECT_EQ(frame.pixelColor(100 + 5, 60 + 5), Ground) << "the key colour lets the frame through";
  EXPECT_EQ(frame.pixelColor(99, 60), Ground);
  EXPECT_EQ(frame.pixelColor(140, 80), Ground);

  QImage half = Frame();
  const QImage halfMark = Mark(128);
  ASSERT_TRUE(DrawWatermarks(PictureTask(0, 0), &halfMark, half));
  // At alpha 128 red blends to (255*128 + 30*127)/255, about 143, and green to 30*127/255, about
  // 15; the tolerance of 3 covers rounding.
  const QColor blended = half.pixelColor(20, 15);
  EXPECT_NEAR(blended.red(), (255 + 30) / 2, 3);
  EXPECT_NEAR(blended.green(), 30 / 2, 3);
}

TEST(WatermarkPainter, TextIsDrawnInItsColourBelowAndRightOfItsPosition) {
  const TTaskRecord task = TextTask("视频 Vidora", QColor(255, 255, 0), 20);
  QImage frame = Frame();
  // With no picture only the text watermark is drawn.
  ASSERT_TRUE(DrawWatermarks(task, nullptr, frame));
  // 20 points at 96 dots per inch: about 27 pixels high.
  EXPECT_GT(CountNear(frame, QRect(50, 100, 200, 30), QColor(255, 255, 0)), 150);
  // The rectangle ends at row 97, leaving two rows of slack above y = 100 where glyph tops may
  // reach; the left check likewise ends at column 47.
  EXPECT_EQ(CountNear(frame, QRect(0, 0, 320, 98), QColor(255, 255, 0)), 0) << "nothing above";
  EXPECT_EQ(CountNear(frame, QRect(0, 0, 48, 240), QColor(255, 255, 0)), 0) << "nothing left";
  EXPECT_EQ(CountNear(frame, QRect(50, 140, 270, 100), QColor(255, 255, 0)), 0) << "nor far below";
}

TEST(WatermarkPainter, WatermarksThatAreOffOrEmptyDrawNothing) {
  const QImage mark = Mark(255);
  struct Case {
    const char* what;
    TTaskRecord task;
    const QImage* picture;
  };
  TTaskRecord pictureOff = PictureTask(0, 0);
  pictureOff.PictureMarkEnabled = 0;
  TTaskRecord textOff = TextTask("x", Qt::yellow, 12);
  textOff.TextMarkEnabled = 0;
  // Every case must return false and leave the frame equal to a freshly filled one.
  const Case cases[] = {{"nothing on", TTaskRecord{}, &mark},
                        {"picture off", pictureOff, &mark},
                        {"picture on without a picture", PictureTask(0, 0), nullptr},
                        {"text off", textOff, nullptr},
                        {"empty text", TextTask("", Qt::yellow, 12), nullptr}};
  for (const Case& c : cases) {
    QImage frame = Frame();
    EXPECT_FALSE(DrawWatermarks(c.task, c.picture, frame)) << c.what;
    EXPECT_EQ(frame, Frame()) << c.what;
  }
}

TEST(WatermarkPainter, HookPixelsOfEveryDepthAreDrawnInPlace) {
  struct Case {
    int bits;
    int bytesPerPixel;
  };
  const QImage mark = Mark(255);
  for (const Case& c : {Case{24, 3}, Case{32, 4}, Case{8, 1}}) {
    SCOPED_TRACE(c.bits);
    // Rows are rounded up to a multiple of 4 bytes: 64 pixels at 3 bytes give 192, which is
    // already a multiple.
    const int rowBytes = (64 * c.bytesPerPixel + 3) / 4 * 4;
    std::vector<uint8_t> pixels(size_t(rowBytes) * 48, 0);
    TBitmapView view{64, 48, c.bits, rowBytes, pixels.data()};
    // Drawing must land in the caller's buffer, which the pointer comparison below checks.
    QImage wrapped = WrapBitmapView(view);
    ASSERT_FALSE(wrapped.isNull());
    EXPECT_EQ(wrapped.constBits(), pixels.data()) << "no copy";
    ASSERT_TRUE(DrawWatermarks(PictureTask(10, 10), &mark, wrapped));
    // With the mark at (10, 10), pixel (30, 20) is mark pixel (20, 10): red, just below the
    // transparent green square.
    const uint8_t* drawn = pixels.data() + 20 * rowBytes + 30 * c.bytesPerPixel;
    if (c.bits == 8)
      EXPECT_GT(drawn[0], 40) << "red as grey";
    else
      EXPECT_EQ(drawn[2], 255) << "red in B, G, R order";
    // Byte 0 belongs to pixel (0, 0), outside the mark, so it must stay 0.
    EXPECT_EQ(pixels[0], 0);
  }
  // A 16-bit view is not wrapped and gives a null image.
  TBitmapView odd{64, 48, 16, 128, nullptr};
  EXPECT_TRUE(WrapBitmapView(odd).isNull());
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
