/*
 * The constructor blocks SIGINT, SIGTERM, SIGHUP and SIGUSR2 in the calling thread, ignores
 * SIGPIPE and starts a watcher thread that takes those signals with sigwait. Each signal the
 * watcher takes, and each Interrupt call, goes to Count: it either wakes the registered descriptor
 * or quits at once through QuitAtOnce. QuitAtOnce unlinks the noted parts under the mutex, reports
 * on standard error and exits. The destructor sets stopping_ before sending the stop signal, so
 * the watcher returns and can be joined.
 */
#include "CliSignals.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "CliArgs.h"

namespace vidora::cli {
namespace {

// Tells the watcher to end (only with stopping_ set; otherwise ignored).
constexpr int kStopSignal = SIGUSR2;

// write may take fewer bytes than asked, so this loops; an error or a zero-byte write ends it
// without a report.
void WriteAll(int fd, const char* text) {
  for (size_t left = std::strlen(text); left > 0;) {
    const ssize_t written = write(fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= size_t(written);
  }
}

}  // namespace

TSignalWatch::TSignalWatch() {
  sigemptyset(&signals_);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, kStopSignal}) sigaddset(&signals_, signal);
  pthread_sigmask(SIG_BLOCK, &signals_, &oldMask_);
  ::signal(SIGPIPE, SIG_IGN);
  // Started after the mask is set, so the watcher inherits the blocked set that sigwait needs.
  watcher_ = std::thread([this] { Watch(); });
}

TSignalWatch::~TSignalWatch() {
  // Set before the signal is sent, so the watcher sees it and returns; a stop signal without it is
  // ignored.
  stopping_ = true;
  pthread_kill(watcher_.native_handle(), kStopSignal);
  watcher_.join();
  pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

void TSignalWatch::Watch() {
  for (;;) {
    int signal = 0;
    if (sigwait(&signals_, &signal) != 0) continue;
    if (signal == kStopSignal) {
      if (stopping_) return;
      continue;
    }
    Count();
  }
}

void TSignalWatch::Interrupt() { Count(); }

void TSignalWatch::Count() {
  // With handled_ true, the first signal makes the count 1 and only writes the byte; the second
  // makes it 2 and quits. With handled_ false, the first already quits.
  if (++interruptions_ > 1 || !handled_) QuitAtOnce();
  std::lock_guard lock(mutex_);
  if (wakeUp_ < 0) return;
  const char byte = 'i';
  // A full pipe wakes its reader anyway.
  [[maybe_unused]] const ssize_t written = write(wakeUp_, &byte, 1);
}

void TSignalWatch::SetWakeUp(int fd) {
  std::lock_guard lock(mutex_);
  wakeUp_ = fd;
}

void TSignalWatch::AddOutput(const std::string& path) {
  std::lock_guard lock(mutex_);
  outputs_.push_back(path);
}

void TSignalWatch::OutputEnded(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto found = std::find(outputs_.begin(), outputs_.end(), path);
  if (found != outputs_.end()) outputs_.erase(found);
}

void TSignalWatch::QuitAtOnce() {
  {
    // Whatever the other threads are writing goes into parts no longer
    // linked under their names.
    std::lock_guard lock(mutex_);
    for (const std::string& path : outputs_) unlink(path.c_str());
  }
  WriteAll(STDERR_FILENO, interruptions_ > 1
                              ? "vidora-cli: interrupted again: quit, unfinished parts removed\n"
                              : "vidora-cli: interrupted\n");
  // Ends the process at once without running destructors, so the watcher never reaches a join of
  // itself.
  _exit(ExitInterrupted);
}

}  // namespace vidora::cli
