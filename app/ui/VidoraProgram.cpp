/*
 * Drives a run of the program: a splash window is shown while the main window is built and its two
 * start-up steps run, and the time of each phase is recorded in times_. When start-up succeeds,
 * the main window is shown, the command-line files are queued for it and the event loop runs.
 * Finish shuts the window down once; later calls, including the destructor's, find window_ empty
 * and return.
 */
#include "VidoraProgram.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include "SplashWindow.h"

namespace vidora {

TVidoraProgram::TVidoraProgram(TMainWindowSetup setup) : setup_(std::move(setup)) {}

TVidoraProgram::~TVidoraProgram() { Finish(); }

bool TVidoraProgram::Start() {
  QElapsedTimer clock;
  clock.start();
  auto splash = std::make_unique<Tfrm_Splasher>();
  splash->show();
  // Lets the splash paint before the main window's construction blocks the thread.
  QCoreApplication::processEvents();

  window_ = std::make_unique<Tfrm_main>(setup_);
  times_.WindowCreated = clock.elapsed();
  Tfrm_main* window = window_.get();
  qint64 stepOneEnd = 0;
  const bool started = splash->RunStartUp(
      [window, &clock, &stepOneEnd] {
        const bool ok = window->SplashStepOne();
        stepOneEnd = clock.elapsed();
        return ok;
      },
      [window] { return window->SplashStepTwo(); });
  // StepOne is measured from window creation to the end of step one and StepTwo runs to now. With
  // WindowCreated 120 ms, step one ending at 500 and step two at 900, they come to 380 and 400.
  times_.StepOne = stepOneEnd - times_.WindowCreated;
  times_.StepTwo = clock.elapsed() - stepOneEnd;
  times_.Total = clock.elapsed();
  window_->StartUpdateCheck(false);
  splash.reset();
  return started && !window_->UpdateRequestedExit();
}

void TVidoraProgram::ShowMainWindow(const QStringList& files) {
  window_->show();
  QStringList paths;
  for (const QString& file : files) paths << QFileInfo(file).absoluteFilePath();
  if (paths.isEmpty()) return;
  Tfrm_main* window = window_.get();
  // The zero-delay timer runs AddFileList only once exec has started the event loop; the window as
  // context drops the call if the window is gone first.
  QTimer::singleShot(0, window, [window, paths] { window->AddFileList(paths); });
}

void TVidoraProgram::Finish() {
  if (!window_) return;
  window_->Shutdown();
  window_.reset();
}

int TVidoraProgram::Run(const QStringList& files) {
  const bool started = Start();
  // Exit code 1 when start-up failed; the event loop is then never entered.
  int code = started ? 0 : 1;
  if (started) {
    ShowMainWindow(files);
    code = QApplication::exec();
  }
  Finish();
  return code;
}

}  // namespace vidora
