// SIGTERM, SIGINT and SIGHUP as requests to close the program.
//
// A log-out, `kill` or Ctrl-C in the starting terminal must end the program
// the way closing its window does -- the batch stopped, unfinished outputs
// put aside, the task list saved -- not in the middle of writing a file.  The
// handler only writes the signal's number to a pipe; a socket notifier reads
// it on the main thread and calls the owner's function there.
//
// One instance at a time (the handlers are process-wide); the previous
// handlers come back when it is destroyed.
#pragma once

#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

namespace vidora {

class TQuitSignals : public QObject {
 public:
  // `onSignal` runs on the thread that made the object, once per signal.
  explicit TQuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  ~TQuitSignals() override;
  TQuitSignals(const TQuitSignals&) = delete;
  TQuitSignals& operator=(const TQuitSignals&) = delete;

  // False when the pipe or a handler could not be set up (the signals then
  // keep their previous meaning).
  bool Installed() const { return installed_; }

 private:
  void ReadSignals();

  std::function<void(int)> onSignal_;
  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  bool installed_ = false;
  struct sigaction previous_[3] = {};
};

}  // namespace vidora
