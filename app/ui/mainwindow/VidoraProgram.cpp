/*
 * Drives the program's run. Start shows the splash, builds the main window, runs its two splash
 * steps and times each one. ShowMainWindow shows the window and queues the command-line files. Run
 * adds signal handling, an optional idle report and the message loop. Finish shuts the window down
 * and releases it; it may be called more than once, and the destructor calls it.
 */
#include "VidoraProgram.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "QuitSignals.h"
#include "SplashWindow.h"

#include <cstdio>

namespace vidora {

TVidoraProgram::TVidoraProgram(TMainWindowSetup setup) : setup_(std::move(setup)) {}

TVidoraProgram::~TVidoraProgram() { Finish(); }

bool TVidoraProgram::Start() {
  clock_.start();
  QElapsedTimer& clock = clock_;
  auto splash = std::make_unique<Tfrm_Splasher>();
  splash->show();
  // Lets the splash window paint before the main window is built.
  QCoreApplication::processEvents();

  window_ = std::make_unique<Tfrm_main>(setup_);
  times_.WindowCreated = clock.elapsed();
  Tfrm_main* window = window_.get();
  qint64 stepOneEnd = 0;
  // The step lambdas capture locals by reference; they are called only inside RunStartUp, which
  // returns while those locals still exist.
  const bool started = splash->RunStartUp(
      [window, &clock, &stepOneEnd] {
        const bool ok = window->SplashStepOne();
        stepOneEnd = clock.elapsed();
        return ok;
      },
      [window] { return window->SplashStepTwo(); });
  times_.StepOne = stepOneEnd - times_.WindowCreated;
  times_.StepTwo = clock.elapsed() - stepOneEnd;
  times_.Total = clock.elapsed();
  // Runs whatever the steps returned; an exit requested by the update check also makes Start
  // return false.
  window_->StartUpdateCheck(false);
  splash.reset();
  return started && !window_->UpdateRequestedExit();
}

void TVidoraProgram::ShowMainWindow(const QStringList& files) {
  window_->show();
  QStringList paths;
  // Made absolute now, against the current directory at that moment.
  for (const QString& file : files) paths << QFileInfo(file).absoluteFilePath();
  if (paths.isEmpty()) return;
  Tfrm_main* window = window_.get();
  // Queued with the window as context, so the files are added once the loop runs, and are not
  // added if the window is gone.
  QTimer::singleShot(0, window, [window, paths] { window->AddFileList(paths); });
}

void TVidoraProgram::Finish() {
  if (!window_) return;
  window_->Shutdown();
  window_.reset();
}

namespace {

// Resident memory of the process in KiB; 0 when unknown.
long ResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

}  // namespace

int TVidoraProgram::Run(const QStringList& files) {
  const bool started = Start();
  int code = started ? 0 : 1;
  if (started) {
    Tfrm_main* window = window_.get();
    // Lives through the message loop and is destroyed before Finish, so the previous signal
    // handlers are back during shut-down.
    const TQuitSignals quitSignals([window](int) { window->CloseOnSignal(); });
    ShowMainWindow(files);
    // For the start-up benchmark and the instance tests: report once the
    // shown window has nothing left to do, then end.
    if (qEnvironmentVariableIsSet("VIDORA_EXIT_WHEN_IDLE")) {
      QTimer::singleShot(0, window_.get(), [this] {
        // The window's share is what remains of the total after the libraries and resources times
        // are taken out.
        const TStartupSplit& split = window_->StartupSplit();
        const qint64 total = clock_.elapsed();
        std::printf("window shown: libraries %lld ms, resources %lld ms, window %lld ms, total %lld ms, "
                    "rss %ld KiB\n",
                    static_cast<long long>(split.Libraries), static_cast<long long>(split.Resources),
                    static_cast<long long>(total - split.Libraries - split.Resources),
                    static_cast<long long>(total), ResidentKiB());
        std::fflush(stdout);
        window_->close();
      });
    }
    code = QApplication::exec();
  }
  Finish();
  return code;
}

}  // namespace vidora
