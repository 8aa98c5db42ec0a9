// The watermark picture of a task: the key colour (as the colour picker
// stores it, 0x00BBGGRR) becomes transparent, every other pixel takes the
// task's alpha; a file that is no picture gives none.
#include "TaskPicture.h"

#include <gtest/gtest.h>

#include <QImage>

#include "TempDir.h"

namespace vidora {
namespace {

QImage RedBlueGrey() {
  QImage image(3, 1, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(1, 0, qRgb(0, 0, 255));
  image.setPixel(2, 0, qRgb(128, 128, 128));
  return image;
}

// Each case runs on a fresh RedBlueGrey picture, so a case only sees what its own MakeTransparent
// call did; transparentPixel is the index into red, blue, grey, and -1 means no pixel should
// become transparent.
TEST(TaskPicture, TheKeyColourBecomesTransparentAndTheRestTakesTheAlpha) {
  struct TCase {
    const char* what;
    int32_t keyBgr;
    int transparentPixel;
  };
  const TCase cases[] = {
      {"red (0x000000FF)", 0x000000FF, 0},
      {"blue (0x00FF0000): not the red its raw number reads as", 0x00FF0000, 1},
      {"grey", 0x00808080, 2},
      {"a colour the picture lacks", 0x00123456, -1},
  };
  for (const TCase& c : cases) {
    QImage image = RedBlueGrey();
    MakeTransparent(image, c.keyBgr, 200);
    // The picture has to become a format with an alpha channel, or the alpha values written would
    // be lost.
    ASSERT_EQ(image.format(), QImage::Format_ARGB32);
    for (int x = 0; x < 3; ++x) {
      const QRgb pixel = image.pixel(x, 0);
      EXPECT_EQ(qAlpha(pixel), x == c.transparentPixel ? 0 : 200) << c.what << ", pixel " << x;
      // Masking off the alpha byte checks that only alpha changes, even on the pixel made
      // transparent.
      EXPECT_EQ(pixel & 0xFFFFFF, RedBlueGrey().pixel(x, 0) & 0xFFFFFF) << "colours stay";
    }
  }
  QImage image = RedBlueGrey();
  // Key 0 is black, which none of the three pixels has, so pixel 0 shows the clamped alpha: 999
  // becomes 255.
  MakeTransparent(image, 0, 999);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255) << "alpha limited to 255";
}

TEST(TaskPicture, ATaskLoadsItsOwnWatermark) {
  test::TempDir dir;
  const std::string file = dir.File("logo.png");
  ASSERT_TRUE(RedBlueGrey().save(QString::fromStdString(file)));
  TTaskRecord task{};
  SetText(task.PictureMarkFile, file);
  task.PictureMarkKeyColor = 0x00FF0000;  // blue
  task.PictureMarkAlpha = 90;
  const std::unique_ptr<TTaskPicture> picture = LoadTaskWatermark(task);
  ASSERT_NE(picture, nullptr);
  // The test reads the pixels through TTaskWatermark, so it expects the loader to return that
  // type.
  const QImage& image = static_cast<const TTaskWatermark&>(*picture).Image();
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 90);
  EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0);

  // Both a missing file and a file of text bytes with a .png name must give nullptr rather than an
  // empty picture.
  SetText(task.PictureMarkFile, dir.File("missing.png"));
  EXPECT_EQ(LoadTaskWatermark(task), nullptr);
  test::WriteFileBytes(dir.File("text.png"), "not a picture");
  SetText(task.PictureMarkFile, dir.File("text.png"));
  EXPECT_EQ(LoadTaskWatermark(task), nullptr);
}

}  // namespace
}  // namespace vidora
