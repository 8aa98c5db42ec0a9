// Vidora: the desktop converter.  `Vidora [FILE...]` starts the window and
// adds the files as if they had been dropped on it.
#include <QApplication>
#include <QStringList>

#include <cstdio>

#include "AppTheme.h"
#include "AppTranslations.h"
#include "MainWindowParts.h"
#include "ProgramFolders.h"
#include "UserFolders.h"
#include "VidoraProgram.h"

namespace {

// Qt ends the process when it finds no display; say why in one line first.
bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fputs("Vidora: no display to show the window on; convert on the command line with "
               "vidora-cli (./scripts/run.sh --help)\n",
               stderr);
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vidora"));
  // The desktop entry (vidora.desktop) whose icon and name the desktop shows
  // for the window.
  QGuiApplication::setDesktopFileName(QStringLiteral("vidora"));
  vidora::ApplyAppTheme(app);
  vidora::InstallQtChineseTranslations(app);

  vidora::TMainWindowSetup setup;
  setup.Folders = vidora::ChooseProgramFolders(vidora::ExecutableFolder(), vidora::CurrentFolderEnvironment());
  if (setup.Folders.BaseFolder.empty()) {
    std::fputs("Vidora: no writable folder for the profile (VIDORA_HOME, the program's folder, "
               "XDG_DATA_HOME)\n",
               stderr);
    return 1;
  }
  vidora::SeedCatalogue(setup.Folders);
  setup.DocumentsFolder = vidora::XdgDocumentsFolder();
  setup.Parts = vidora::ProgramParts();
  setup.ServerBaseUrl = qEnvironmentVariable("VIDORA_WEB_SERVER");

  vidora::TVidoraProgram program(std::move(setup));
  return program.Run(QApplication::arguments().mid(1));
}
