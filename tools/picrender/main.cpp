// vidora-picrender: paints the shipped pictures at build time.
//
//   vidora-picrender render MANIFEST ASSETS PACKAGE_DIR DESKTOP_DIR
//   vidora-picrender sheet PACKAGE.pkg OUTPUT.png
//
// render: empties the two output folders and paints every picture the
// manifest lists.  A manifest line is "KIND DESTINATION ARGUMENTS...":
//   svg    DEST  SOURCE.svg SIZE        (SIZE is N or WxH)
//   badge  DEST  TILE.svg LABEL         (32 x 32 catalogue icon)
//   intro  DEST                         (the 556 x 300 introduction picture)
// A destination starting with "\" is a resource package path (written below
// PACKAGE_DIR, which the package builder packs); any other destination is a
// file below DESKTOP_DIR (application icons for the desktop).  Sources are
// relative to ASSETS.  "#" starts a comment line.
//
// sheet: the contact sheet of every picture in a package.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "Pictures.h"

namespace {

using namespace vidora::pictures;

struct TRenderFolders {
  QString assets;
  QString package;
  QString desktop;
};

QSize ParseSize(const QString& text) {
  const QStringList parts = text.split('x');
  bool wideOk = false, highOk = false;
  const int width = parts.value(0).toInt(&wideOk);
  const int height = parts.size() == 2 ? parts[1].toInt(&highOk) : width;
  if (!wideOk || (parts.size() == 2 && !highOk) || parts.size() > 2 || width <= 0 || height <= 0)
    throw std::runtime_error("bad picture size " + text.toStdString());
  return {width, height};
}

QString Destination(const TRenderFolders& folders, const QString& destination) {
  if (!destination.startsWith('\\')) return folders.desktop + "/" + destination;
  QString relative = destination.mid(1);
  relative.replace('\\', '/');
  return folders.package + "/" + relative;
}

QImage PaintLine(const TRenderFolders& folders, const QStringList& fields) {
  const QString& kind = fields[0];
  if (kind == "svg" && fields.size() == 4) {
    const QSize size = ParseSize(fields[3]);
    return RenderSvg(folders.assets + "/" + fields[2], size.width(), size.height());
  }
  if (kind == "badge" && fields.size() == 4)
    return RenderBadge(folders.assets + "/" + fields[2], fields[3]);
  if (kind == "intro" && fields.size() == 2) return PaintIntroPicture(folders.assets);
  throw std::runtime_error("bad manifest line: " + fields.join(' ').toStdString());
}

void ResetFolder(const QString& path) {
  QDir folder(path);
  if (folder.exists() && !folder.removeRecursively())
    throw std::runtime_error("cannot empty " + path.toStdString());
  if (!QDir().mkpath(path)) throw std::runtime_error("cannot create " + path.toStdString());
}

void Render(const QString& manifest, const TRenderFolders& folders) {
  RequireTextFont();
  QFile file(manifest);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    throw std::runtime_error("cannot open " + manifest.toStdString());
  ResetFolder(folders.package);
  ResetFolder(folders.desktop);
  QTextStream lines(&file);
  int number = 0;
  while (!lines.atEnd()) {
    const QString line = lines.readLine().trimmed();
    ++number;
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
    try {
      SavePicture(PaintLine(folders, fields), Destination(folders, fields.value(1)));
    } catch (const std::exception& error) {
      throw std::runtime_error(manifest.toStdString() + ":" + std::to_string(number) + ": " +
                               error.what());
    }
  }
}

int Run(const QStringList& arguments) {
  if (arguments.size() == 6 && arguments[1] == "render") {
    Render(arguments[2], {arguments[3], arguments[4], arguments[5]});
    return 0;
  }
  if (arguments.size() == 4 && arguments[1] == "sheet") {
    RequireTextFont();
    SavePicture(PaintContactSheet(arguments[2]), arguments[3]);
    return 0;
  }
  std::fprintf(stderr,
               "usage: vidora-picrender render MANIFEST ASSETS PACKAGE_DIR DESKTOP_DIR\n"
               "       vidora-picrender sheet PACKAGE.pkg OUTPUT.png\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Build machines have no display: paint without one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  try {
    return Run(QGuiApplication::arguments());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vidora-picrender: %s\n", error.what());
    return 1;
  }
}
