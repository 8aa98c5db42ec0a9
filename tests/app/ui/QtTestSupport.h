// The widget tests' application: one QApplication on Qt's offscreen platform
// (unless a platform is chosen, e.g. xcb under Xvfb) with the Noto CJK font,
// and the folder where the tests leave their screenshots.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QString>

#include <string>

namespace vidora::test {

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "vidora-tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* application = [] {
    auto* app = new QApplication(argc, argv);  // lives as long as the process
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSize(9);
    QApplication::setFont(font);
    return app;
  }();
  return *application;
}

// Saves image as <VIDORA_SCREENSHOT_DIR>/<name>.png and returns the path.
inline std::string SaveScreenshot(const QImage& image, const std::string& name) {
  QDir().mkpath(QStringLiteral(VIDORA_SCREENSHOT_DIR));
  const QString path = QStringLiteral(VIDORA_SCREENSHOT_DIR) + "/" + QString::fromStdString(name) +
                       ".png";
  image.save(path, "PNG");
  return path.toStdString();
}

}  // namespace vidora::test
