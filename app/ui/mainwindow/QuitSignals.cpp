/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls on the owning thread. The handler writes the signal
 * number as one byte to a non-blocking pipe, and a socket notifier on the read end drains the pipe
 * and calls onSignal_ once per byte. A process-wide atomic holds the live write end, so only one
 * instance installs handlers.
 */
#include "QuitSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vidora {
namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the live instance's pipe; -1 when none.
std::atomic<int> writeEnd{-1};

extern "C" void OnQuitSignal(int signal) {
  // write may change errno while the interrupted code still depends on its value.
  const int savedErrno = errno;
  const int fd = writeEnd.load();
  const auto byte = static_cast<unsigned char>(signal);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

TQuitSignals::TQuitSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  // With another live instance, or when no pipe can be made, nothing is installed and Installed()
  // stays false.
  if (writeEnd.load() >= 0 || pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) return;
  writeEnd.store(pipe_[1]);
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TQuitSignals::ReadSignals);
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  installed_ = true;
  for (int i = 0; i < 3; ++i)
    if (sigaction(kSignals[i], &action, &previous_[i]) != 0) installed_ = false;
}

TQuitSignals::~TQuitSignals() {
  if (pipe_[1] < 0) return;
  // The handlers are restored before the pipe closes, so no handler writes to a closed descriptor.
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  writeEnd.store(-1);
  close(pipe_[0]);
  close(pipe_[1]);
}

void TQuitSignals::ReadSignals() {
  unsigned char numbers[16];
  ssize_t count;
  // Reads until the non-blocking pipe is empty, at most 16 signal numbers per read.
  while ((count = read(pipe_[0], numbers, sizeof numbers)) > 0)
    for (ssize_t i = 0; i < count; ++i)
      if (onSignal_) onSignal_(numbers[i]);
}

}  // namespace vidora
