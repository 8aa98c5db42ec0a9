// Helpers of the frame viewer tests: a main that runs GoogleTest inside a
// QApplication (offscreen unless QT_QPA_PLATFORM says otherwise), the frame
// number the fixtures' test pattern spells in a QImage, and screenshots.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include "LibavHelpers.h"

namespace vidora::test {

// The frame number the test pattern's bottom strip spells in `picture` (any
// format); -1 when a block is neither clearly dark nor clearly light.
inline int PatternIndex(const QImage& picture) {
  const int w = picture.width();
  const int h = picture.height();
  if (w < 2 * av::kPatternBits || h < 12) return -1;
  const int centreY = h - av::PatternStripHeight(h) / 2 - 1;
  int index = 0;
  for (int bit = 0; bit < av::kPatternBits; ++bit) {
    const QColor colour = picture.pixelColor((2 * bit + 1) * w / (2 * av::kPatternBits), centreY);
    const int level = (colour.red() + colour.green() + colour.blue()) / 3;
    if (level > 176)
      index |= 1 << bit;
    else if (level >= 80)
      return -1;
  }
  return index;
}

// Saves a picture of the widget as <dir>/<name>.png when VIDORA_SCREENSHOT_DIR
// names a folder (default /tmp/shots); a failed save fails the test.
inline void SaveScreenshot(QWidget& widget, const QString& name) {
  QString dir = qEnvironmentVariable("VIDORA_SCREENSHOT_DIR");
  if (dir.isEmpty()) dir = QStringLiteral("/tmp/shots");
  QDir().mkpath(dir);
  EXPECT_TRUE(widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")))
      << name.toStdString();
}

}  // namespace vidora::test

// The main of a frame viewer test program.
#define VIDORA_PREVIEW_TEST_MAIN()                          \
  int main(int argc, char** argv) {                         \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))     \
      qputenv("QT_QPA_PLATFORM", "offscreen");              \
    QApplication app(argc, argv);                           \
    ::testing::InitGoogleTest(&argc, argv);                 \
    return RUN_ALL_TESTS();                                 \
  }
