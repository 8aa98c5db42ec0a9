#include "BatchRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vidora::cli {
namespace {

// Waits at most this long between clock refreshes of the progress view.
constexpr int kPollMs = 250;

// The failure texts that send the reader to the log.
bool PointsToTheLog(const std::string& message) {
  return message.find("error log") != std::string::npos;
}

// Clears the watcher's wake-up descriptor when the batch ends.
class TWakeUpScope {
 public:
  TWakeUpScope(TSignalWatch& signals, int fd) : signals_(signals) { signals_.SetWakeUp(fd); }
  ~TWakeUpScope() { signals_.SetWakeUp(-1); }
  TWakeUpScope(const TWakeUpScope&) = delete;
  TWakeUpScope& operator=(const TWakeUpScope&) = delete;

 private:
  TSignalWatch& signals_;
};

}  // namespace

TBatchRunner::TBatchRunner(TProgressView& view, TSignalWatch& signals)
    : view_(view), signals_(signals) {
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
    // Ended, whichever way: the engine has settled its part, which a quit at
    // once leaves alone.
    const int task = self->PlanIndex(info->TaskIndex);
    if (task >= 0) self->signals_.OutputEnded(self->tasks_[size_t(task)].partPath);
    std::lock_guard lock(self->endsMutex_);
    self->ends_.push_back({info->TaskIndex, info->Finished, info->Exception, info->Warning,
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
    // A stopped task's line names the unfinished file its part was kept as.
    const std::string detail = kind == TTaskEnd::Stopped ? KeptFile(end.taskIndex) : end.message;
    view_.Ended(size_t(task), kind, detail, TProgressView::Clock::now());
    // It finished all the same: the exit status does not change.
    if (kind == TTaskEnd::Finished && end.warning) view_.Warning(size_t(task), end.message);
    if (kind == TTaskEnd::Failed && PointsToTheLog(end.message)) ShowLog(end.taskIndex, end.message);
  }
  return batchOver;
}

std::string TBatchRunner::KeptFile(int32_t engineIndex) {
  const size_t length = CoreGetTaskOutputFile(engineIndex, nullptr, 0);
  if (length == 0) return "";
  std::string path(length + 1, '\0');
  CoreGetTaskOutputFile(engineIndex, path.data(), path.size());
  path.resize(length);
  return path;
}

void TBatchRunner::ShowLog(int32_t engineIndex, const std::string& message) {
  const size_t length = CoreGetTaskLog(engineIndex, nullptr, 0);
  if (length == 0) return;
  std::string text(length + 1, '\0');
  CoreGetTaskLog(engineIndex, text.data(), text.size());
  text.resize(length);
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The failure itself is logged too: it has been shown.
    if (!line.empty() && line != message) lines.push_back(std::move(line));
    start = end + 1;
  }
  view_.Details(lines);
}

TBatchResult TBatchRunner::Run(const std::vector<TPlannedTask>& tasks, int jobs) {
  tasks_ = tasks;
  succeeded_.assign(tasks.size(), false);
  std::vector<std::string> labels;
  for (const TPlannedTask& task : tasks) labels.push_back(task.label);
  view_.SetTasks(std::move(labels));

  TWakeUpScope wakeUps(signals_, pipe_[1]);
  if (signals_.Interrupted()) return {false, true};
  // Worker threads always: the main thread keeps serving events and Ctrl-C.
  StartTask(CoreThreadNormal, jobs < 1 ? 1 : jobs, WakeUp, this, nullptr, nullptr, OnProgress, this,
            OnTerminate, this);
  // StartTask has no result: its call code says whether the batch started.
  if (CoreGetLastErrorCode() != CORE_ERR_NONE) {
    const char* reason = GetLastError();
    view_.Error(std::string("vidora-cli: ") + (reason ? reason : "the batch could not start"));
    return {};
  }
  bool stopping = false;
  for (bool over = false; !over;) {
    WaitForEvents();
    // A reader that went away interrupts like Ctrl-C (once).
    if (view_.OutputClosed() && !signals_.Interrupted()) signals_.Interrupt();
    if (signals_.Interrupted() && !stopping) {
      stopping = true;
      view_.Notice("Stopping (press Ctrl-C again to quit at once)...");
      StopTask();
    }
    SyncUIShow();
    over = TakeEnds();
    view_.Tick(TProgressView::Clock::now());
  }
  TBatchResult result;
  result.interrupted = stopping;
  result.allFinished = !stopping;
  for (bool ok : succeeded_) result.allFinished = result.allFinished && ok;
  return result;
}

}  // namespace vidora::cli
