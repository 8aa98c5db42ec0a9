// The program's run: the start-up sequence behind the splash window, the
// message loop and the shut-down.
//
//   1. (main) the application object with its theme;
//   2. the splash window, shown at once;
//   3./4. the main window: catalogue, task manager, profile;
//   5./6. the splash window's two steps (dialogs and resource package; the
//      window's initialisation with the libraries);
//   7. the silent update check;
//   8. on success, unless the update check asked to end, the main window is
//      shown, the files of the command line are added as if dropped, and the
//      message loop runs.
// In every case the run ends with the main window's shut-down.
//
// Start and Finish are separate so that tests drive the started window
// themselves; Run does it all.
#pragma once

#include <QElapsedTimer>
#include <QStringList>

#include <memory>

#include "MainWindow.h"

namespace vidora {

// Where the start-up spent its time (milliseconds), for the benchmark.
struct TStartupTimes {
  qint64 WindowCreated = 0;  // splash shown, main window built, profile read
  qint64 StepOne = 0;        // dialogs, DVD window, resource package
  qint64 StepTwo = 0;        // pictures, libraries, engine
  qint64 Total = 0;          // to the end of Start
};

class TVidoraProgram {
 public:
  explicit TVidoraProgram(TMainWindowSetup setup);
  ~TVidoraProgram();

  // Steps 2 to 7; true when the message loop is to run.
  bool Start();
  // Shows the main window and queues the files to be added once the loop runs.
  void ShowMainWindow(const QStringList& files);
  // The shut-down; the window is released.
  void Finish();
  // All of it: the program's exit code.
  int Run(const QStringList& files);

  Tfrm_main* MainWindow() const { return window_.get(); }
  const TStartupTimes& Times() const { return times_; }

 private:
  TMainWindowSetup setup_;
  std::unique_ptr<Tfrm_main> window_;
  TStartupTimes times_;
  QElapsedTimer clock_;  // from the start of Start
};

}  // namespace vidora
