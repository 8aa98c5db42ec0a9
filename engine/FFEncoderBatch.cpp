// The encoder component's batch: starting tasks, the event dispatchers,
// pause, resume and stop.
#include <utility>

#include "FFEncoder.h"
#include "FFLog.h"
#include "MainThreadQueue.h"
#include "OutputWarnings.h"

namespace vidora {

// ---- Starting ----

void TCustomEncoder::StartTask(int threadCount) {
  CheckNotWorking("StartTask");
  deliveries_.WaitAll();
  // Every task but those that start at once waits: its files close.
  const int startingAtOnce = threadCount > 0 ? threadCount : 1;
  for (int i = startingAtOnce; i < tasks_.Count(); ++i)
    if (tasks_[i].CanCloseUntilStart()) CloseUntilStart(tasks_[i]);
  {
    TLogDeliveryHold logHold;  // a task that cannot start logs under the lock
    std::lock_guard lock(terminateLock_);
    finishedCount_ = 0;
    nextIndex_ = 0;
    remaining_ = tasks_.Count();
    allDone_ = false;
    threaded_ = threadCount > 0;
    working_ = true;
    {
      std::lock_guard pause(pauseLock_);
      paused_ = false;
    }
    // No task will end to issue the final event of an empty batch.
    if (tasks_.Count() == 0) {
      IssueFinalEventLocked();
      return;
    }
    if (threaded_) {
      // A task that cannot start ends at once and its dispatch starts the
      // next one, so N conversions run whenever N tasks are left.
      while (remaining_ > 0) {
        StartNextTaskLocked();
        if (--threadCount == 0) break;
      }
      return;
    }
  }
  // In the caller: each conversion runs outside the terminate lock, so that
  // a stop from one of its events can have the tasks that never started
  // terminate on other threads.
  for (;;) {
    TFFmpeg* task;
    {
      std::lock_guard lock(terminateLock_);
      task = TakeNextTaskLocked();
    }
    if (!task) break;
    task->Start(false, threadPriority_);
  }
}

TFFmpeg* TCustomEncoder::TakeNextTaskLocked() {
  if (remaining_ <= 0) return nullptr;
  --remaining_;
  // NextIndex moves on before the start: a task that cannot start
  // terminates inside Start, and that dispatch may start the next task.
  TFFmpeg& task = tasks_[nextIndex_++];
  task.ReportInterval = int64_t(progressInterval_) * 1000;
  return &task;
}

void TCustomEncoder::StartNextTaskLocked() {
  TFFmpeg* task = TakeNextTaskLocked();
  if (!task) return;
  TConvertThread* thread = task->Start(true, threadPriority_);
  if (!thread) return;  // refused: its terminate event has been dispatched
  {
    // A task started while the batch is paused starts paused.
    std::lock_guard pause(pauseLock_);
    if (paused_) task->Pause();
  }
  thread->Resume();
}

// ---- Terminate ----

void TCustomEncoder::DoTerminate(TFFmpeg& task) {
  // The next task starts (or fails to) under the lock, and may log; the main
  // thread may be waiting for the lock in Stop.
  TLogDeliveryHold logHold;
  std::lock_guard lock(terminateLock_);
  if (OnTerminate && !destroying_) {
    const bool failed = task.RunError();
    TTerminateInfo info{};
    info.TaskIndex = tasks_.IndexOf(&task);
    info.Finished = task.Completed();
    info.Exception = failed;
    std::string text = failed ? task.RunErrorText() : std::string();
    // A finished output much shorter than its input promised: finished all
    // the same, with a word for the host.
    if (info.Finished && !failed) {
      text = ShortOutputWarning(task.WrittenDuration(), task.ExpectedDuration());
      info.Warning = !text.empty();
    }
    DeliverTerminateLocked(info, text);
  }
  ++finishedCount_;
  if (remaining_ == 0 && finishedCount_ >= tasks_.Count())
    IssueFinalEventLocked();
  else if (remaining_ > 0 && threaded_)
    StartNextTaskLocked();
}

void TCustomEncoder::DeliverTerminateLocked(const TTerminateInfo& info,
                                            const std::string& message) {
  if (threaded_ || !working_)
    deliveries_.Launch(*this, OnTerminate, info, message);
  else
    deliveries_.DeliverHere(*this, OnTerminate, info, message);
}

void TCustomEncoder::IssueFinalEventLocked() {
  if (allDone_) return;  // exactly one final event per batch
  // Done before the event goes out: its handler may run on another thread at
  // once and clear the batch or start the next one.
  allDone_ = true;
  if (OnTerminate && !destroying_) {
    TTerminateInfo info{};
    info.TaskIndex = -1;
    info.Finished = true;
    info.Exception = false;
    DeliverTerminateLocked(info, std::string());
  }
}

// ---- Progress and preview ----

void TCustomEncoder::RunEvent(const std::function<void()>& call) {
  if (triggerEventInMainThread_ && !IsMainThread())
    RunInMainThread(call);  // the conversion waits until the main thread ran it
  else
    call();
}

void TCustomEncoder::DoProgress(TFFmpeg& task, int currentInput, int64_t totalDuration,
                                int64_t currentTime, int64_t outputSize, float bitRate,
                                float quality, int fps, int frameNumber) {
  std::lock_guard lock(progressLock_);
  if (!OnProgress || destroying_) return;
  progressInfo_ = TProgressInfo{tasks_.IndexOf(&task), currentInput, frameNumber, fps,
                                quality,               bitRate,      outputSize,  currentTime,
                                totalDuration};
  RunEvent([this] {
    if (!destroying_) OnProgress(*this, &progressInfo_);
  });
}

void TCustomEncoder::DoPreviewBitmap(TFFmpeg& task, const TBitmap& bitmap, int64_t pts,
                                     int frameNumber) {
  std::lock_guard lock(previewLock_);
  if (!OnPreviewBitmap || destroying_) return;
  previewView_ = ViewOf(const_cast<TBitmap&>(bitmap));
  previewInfo_ = TPreviewInfo{};
  previewInfo_.TaskIndex = tasks_.IndexOf(&task);
  previewInfo_.Bitmap = &previewView_;
  previewInfo_.FrameNumber = frameNumber;
  previewInfo_.PTS = pts;
  RunEvent([this] {
    if (!destroying_) OnPreviewBitmap(*this, previewInfo_);
  });
}

// ---- Hooks (conversion thread) ----

void TCustomEncoder::VideoHook(const TVideoHookEvent& handler, TFFmpeg& task,
                               THookBitmap& bitmap, bool& stop, bool& update, int64_t pts,
                               int frameNumber) {
  std::lock_guard lock(videoHookLock_);
  if (!handler || destroying_) return;
  hookInfo_ = THookInfo{};
  hookInfo_.TaskIndex = tasks_.IndexOf(&task);
  hookInfo_.FrameNumber = frameNumber;
  hookInfo_.PTS = pts;
  hookInfo_.Update = update;
  hookInfo_.StopHook = stop;
  THookPicture picture(bitmap, hookInfo_);
  // Update and StopHook go back even when the handler throws (the
  // transcoder then logs the error and keeps the picture).
  struct THandBack {
    THookInfo& info;
    bool& stop;
    bool& update;
    ~THandBack() {
      update = info.Update;
      stop = info.StopHook;
      info.Bitmap = nullptr;
    }
  } handBack{hookInfo_, stop, update};
  handler(*this, &hookInfo_, picture);
}

void TCustomEncoder::DoVideoInputHook(TFFmpeg& task, THookBitmap& bitmap, bool& stop,
                                      bool& update, int64_t pts, int frameNumber) {
  VideoHook(OnVideoInputHook, task, bitmap, stop, update, pts, frameNumber);
}

void TCustomEncoder::DoVideoOutputHook(TFFmpeg& task, THookBitmap& bitmap, bool& stop,
                                       bool& update, int64_t pts, int frameNumber) {
  VideoHook(OnVideoOutputHook, task, bitmap, stop, update, pts, frameNumber);
}

void TCustomEncoder::DoAudioHook(TFFmpeg& task, uint8_t* samples, AVSampleFormat format,
                                 int channels, int sampleRate, int size, int64_t pts) {
  std::lock_guard lock(audioHookLock_);
  if (!OnAudioHook || destroying_) return;
  OnAudioHook(*this, tasks_.IndexOf(&task), pts, samples, size, sampleRate, channels, format);
}

// ---- Pause, resume, stop ----

void TCustomEncoder::Pause() {
  // Only conversion threads halt: a conversion running in the caller would
  // halt the only thread that could resume it.
  if (!working_ || !threaded_) return;
  std::lock_guard pause(pauseLock_);
  if (paused_) return;
  paused_ = true;
  for (int i = 0; i < tasks_.Count(); ++i) tasks_[i].Pause();
}

void TCustomEncoder::Resume() {
  if (!working_) return;
  std::lock_guard pause(pauseLock_);
  if (!paused_) return;
  paused_ = false;
  for (int i = 0; i < tasks_.Count(); ++i) tasks_[i].Resume();
}

void TCustomEncoder::Stop(bool wait) {
  {
    // After this no task starts: every task is either started (and can be
    // stopped) or will never start.
    std::lock_guard lock(terminateLock_);
    remaining_ = 0;
  }
  if (!working_) return;
  {
    // Stopping releases halted conversions.
    std::lock_guard pause(pauseLock_);
    paused_ = false;
  }
  for (int i = 0; i < tasks_.Count(); ++i) tasks_[i].Terminate(wait);
}

}  // namespace vidora
