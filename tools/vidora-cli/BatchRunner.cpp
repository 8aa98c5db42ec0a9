#include "BatchRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace vidora::cli {
namespace {

// Written by the signal handler, read by the main thread.
volatile sig_atomic_t g_interrupted = 0;
// The pipe end the signal handler writes to; -1 outside Run.
std::atomic<int> g_signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

extern "C" void OnInterruptSignal(int) {
  g_interrupted = 1;
  const int fd = g_signalPipe.load();
  if (fd >= 0) {
    const char byte = 'i';
    // Nothing to do when the pipe is full: the main thread wakes anyway.
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
}

// SIGINT and SIGTERM handlers for the time of one batch.  The handlers reset
// themselves, so a second interrupt ends the process the default way.
class TInterruptScope {
 public:
  explicit TInterruptScope(int pipeFd) {
    g_interrupted = 0;
    g_signalPipe = pipeFd;
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~TInterruptScope() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    g_signalPipe = -1;
  }
  TInterruptScope(const TInterruptScope&) = delete;
  TInterruptScope& operator=(const TInterruptScope&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

// Waits at most this long between clock refreshes of the progress view.
constexpr int kPollMs = 250;

}  // namespace

TBatchRunner::TBatchRunner(TProgressView& view) : view_(view) {
  if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
}

TBatchRunner::~TBatchRunner() {
  close(pipe_[0]);
  close(pipe_[1]);
}

void TBatchRunner::Poke() {
  const char byte = 'w';
  [[maybe_unused]] const ssize_t written = write(pipe_[1], &byte, 1);
}

void TBatchRunner::WakeUp(void* context) { static_cast<TBatchRunner*>(context)->Poke(); }

void TBatchRunner::OnProgress(void* context, void*, const TProgressInfo* info) {
  auto* self = static_cast<TBatchRunner*>(context);
  const int task = self->PlanIndex(info->TaskIndex);
  if (task < 0) return;
  int64_t total = info->TotalDuration;
  if (total <= 0) total = self->tasks_[size_t(task)].duration;
  const double fraction = total > 0 ? double(info->CurrentTime) / double(total) : -1.0;
  self->view_.Progress(size_t(task), fraction, TProgressView::Clock::now());
}

void TBatchRunner::OnTerminate(void* context, void*, const TTerminateInfo* info) {
  auto* self = static_cast<TBatchRunner*>(context);
  try {
    std::lock_guard lock(self->endsMutex_);
    self->ends_.push_back({info->TaskIndex, info->Finished, info->Exception,
                           info->ExceptionMsg ? info->ExceptionMsg : ""});
  } catch (...) {
    // Out of memory on a delivery thread: the end is lost, the run goes on.
  }
  self->Poke();
}

int TBatchRunner::PlanIndex(int32_t engineIndex) const {
  for (size_t i = 0; i < tasks_.size(); ++i)
    if (tasks_[i].engineIndex == engineIndex) return int(i);
  return -1;
}

void TBatchRunner::WaitForEvents() {
  pollfd wait{pipe_[0], POLLIN, 0};
  poll(&wait, 1, kPollMs);
  char bytes[64];
  while (read(pipe_[0], bytes, sizeof bytes) > 0) {
  }
}

bool TBatchRunner::TakeEnds() {
  std::vector<TTaskEndInfo> ends;
  {
    std::lock_guard lock(endsMutex_);
    ends.swap(ends_);
  }
  bool batchOver = false;
  for (const TTaskEndInfo& end : ends) {
    if (end.taskIndex == -1) {
      batchOver = true;
      continue;
    }
    const int task = PlanIndex(end.taskIndex);
    if (task < 0) continue;
    const TTaskEnd kind = end.failed    ? TTaskEnd::Failed
                          : end.finished ? TTaskEnd::Finished
                                         : TTaskEnd::Stopped;
    succeeded_[size_t(task)] = kind == TTaskEnd::Finished;
    view_.Ended(size_t(task), kind, end.message, TProgressView::Clock::now());
  }
  return batchOver;
}

bool TBatchRunner::Run(const std::vector<TPlannedTask>& tasks, int jobs) {
  tasks_ = tasks;
  succeeded_.assign(tasks.size(), false);
  std::vector<std::string> labels;
  for (const TPlannedTask& task : tasks) labels.push_back(task.label);
  view_.SetTasks(std::move(labels));

  TInterruptScope interrupts(pipe_[1]);
  // Worker threads always: the main thread keeps serving events and Ctrl-C.
  StartTask(CoreThreadNormal, jobs < 1 ? 1 : jobs, WakeUp, this, nullptr, nullptr, OnProgress, this,
            OnTerminate, this);
  // StartTask has no result: its call code says whether the batch started.
  if (CoreGetLastErrorCode() != CORE_ERR_NONE) {
    const char* reason = GetLastError();
    view_.Error(std::string("vidora-cli: ") + (reason ? reason : "the batch could not start"));
    return false;
  }
  bool stopping = false;
  for (bool over = false; !over;) {
    WaitForEvents();
    if (g_interrupted && !stopping) {
      stopping = true;
      view_.Notice("Stopping (press Ctrl-C again to quit at once)...");
      StopTask();
    }
    SyncUIShow();
    over = TakeEnds();
    view_.Tick(TProgressView::Clock::now());
  }
  for (bool ok : succeeded_)
    if (!ok) return false;
  return !stopping;
}

}  // namespace vidora::cli
