// Interruptions of a vidora-cli run: SIGINT (Ctrl-C), SIGTERM, SIGHUP, and a
// standard output that was closed.
//
// The three signals are blocked in every thread -- the engine's threads,
// started later, inherit the mask -- and taken by one watcher thread with
// sigwait, so no code of the program runs inside a signal handler.  During
// a conversion command the first interruption is noted and wakes the main
// thread through the descriptor it registered; the main thread then stops
// the run the way Ctrl-C always has: conversions end with their files
// finalised, each kept under its unfinished name.  A second interruption
// quits at once: the hidden parts of tasks that have not ended are removed
// first (no final name ever held a half-written file), and the process
// exits with ExitInterrupted.  SIGPIPE is ignored: a closed
// standard output shows as a failed write, which the progress view reports
// and the run treats as the first interruption.
//
// Threads: the watcher thread, and any thread calling the members (a mutex
// guards the wake-up descriptor and the list of outputs).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace vidora::cli {

class TSignalWatch {
 public:
  // Blocks the signals in the calling thread (call it before any other
  // thread starts), ignores SIGPIPE and starts the watcher.
  TSignalWatch();
  // Stops the watcher and unblocks the signals again.
  ~TSignalWatch();
  TSignalWatch(const TSignalWatch&) = delete;
  TSignalWatch& operator=(const TSignalWatch&) = delete;

  // An interruption came.
  bool Interrupted() const { return interruptions_ > 0; }
  // Counts an interruption that came another way (a closed standard output)
  // like a signal: the second one quits at once.
  void Interrupt();

  // One byte is written to `fd` at each interruption; -1: none.
  void SetWakeUp(int fd);

  // While a conversion command runs, the main thread handles the first
  // interruption (it stops the run cleanly).  Outside of one there is
  // nothing to finish, and the first interruption quits at once.
  void HandleInterrupts(bool handled) { handled_ = handled; }

  // The parts a quit at once removes: added when a task is handed to the
  // engine, taken off when it has ended (the engine then gave its part its
  // final or unfinished name, or removed it after a failure).
  void AddOutput(const std::string& path);
  void OutputEnded(const std::string& path);

 private:
  void Watch();
  void Count();
  [[noreturn]] void QuitAtOnce();

  sigset_t signals_{};
  sigset_t oldMask_{};
  std::atomic<int> interruptions_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> handled_{false};
  std::mutex mutex_;  // guards wakeUp_ and outputs_
  int wakeUp_ = -1;
  std::vector<std::string> outputs_;
  std::thread watcher_;
};

}  // namespace vidora::cli
