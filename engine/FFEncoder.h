// The encoder component: the batch engine over the transcoder.
//
// TFFEncoder keeps a list of tasks, each one transcoder object (TFFmpeg) with
// its inputs and outputs; applies the option records of each input and
// output to it; runs the tasks one after another in the caller, or N at a
// time on conversion threads (each ending task starts the next); and turns
// the transcoders' callbacks into events with the fixed records of
// EncoderEvents.h.
//
// Threads.  The component is used from one thread, the caller's (normally
// the main thread).  While a batch works, the transcoders call in from their
// conversion threads:
//  - progress and preview events run on the main thread while the
//    conversion thread waits, when TriggerEventInMainThread is set and the
//    report comes from another thread; directly otherwise;
//  - video and audio hook events run on the conversion thread, under the
//    component's hook locks (one at a time across all tasks);
//  - terminate events run on short-lived delivery threads in a threaded
//    batch, on the caller's thread in an in-caller batch; either way one at a
//    time, in the order the tasks ended, and the final event (TaskIndex -1)
//    exactly once, after every task's event.
// Set the handlers before StartTask.  A handler must not free the component.
// A progress or preview handler must not call Stop(true) (the conversion it
// would wait for is waiting for the handler); a terminate handler of an
// in-caller batch must not either.
//
// Waiting tasks.  A task that waits behind others holds no open file, codec
// or analysis buffer: AddTask, AddInputFile and SetOutputFile open and check
// their files as they always did, and when the caller moves on to another
// task (or starts a batch in which the task does not start at once) the
// task's files are closed; output files it created stay, empty, so their
// names remain taken.  Its conversion, on its own thread, makes the same
// set-up calls again before it converts; when they fail, the task ends with
// their error.  A set-up call on such a task first makes them again on the
// caller's thread.  Tasks are therefore set up through those three calls
// only; what a host changes directly on Task(i) would not be made again.
//
// A task that runs to its end with an output much shorter than its input
// promised (a truncated input) still finishes; its terminate event has
// Warning set and the warning's text (OutputWarnings.h).
//
// Errors.  Misuse raises EEncoderError (EncoderHost.h): EEncoderBusy
// "Cannot %s while working.", EEncoderIndexError for bad task indices.
// Failures of AddTask, AddInputFile and SetOutputFile are reported by their
// result with the reason in LastErrorText.  An exception thrown by a progress
// handler ends that task's conversion with its text as the error (Exception
// set in the task's terminate event); the transcoder logs those of hook and
// preview handlers and goes on; those of terminate handlers are dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "EncoderEvents.h"
#include "EncoderHost.h"
#include "FFLoad.h"
#include "FFEncoderTasks.h"
#include "FFmpeg.h"
#include "OptionBuilder.h"
#include "VideoHooks.h"

extern "C" {
#include <libavutil/samplefmt.h>
struct AVFormatContext;
}

namespace vidora {

// The view of an engine bitmap (borrowed pixels).
TBitmapView ViewOf(TBitmap& bitmap);

// Events besides those of EncoderHost.h.  The sender is the component,
// except for OnBeforeFindStreamInfo (the task's transcoder).  Records are the
// component's; copy what you keep.
// Interleaved samples (changeable in place), size in bytes, pts in microseconds.
using TAudioHookEvent =
    std::function<void(TCustomEncoder& sender, int taskIndex, int64_t pts, uint8_t* samples,
                       int size, int sampleRate, int channels, AVSampleFormat sampleFormat)>;
using TBeforeFindStreamInfoEvent =
    std::function<void(TCustomFFmpeg& sender, AVFormatContext* context)>;

class TCustomEncoder : public TFFBaseComponent {
 public:
  TCustomEncoder();
  // Stops a working batch and waits for it (no event reaches a handler from
  // then on), then frees the tasks.
  ~TCustomEncoder() override;
  TCustomEncoder(const TCustomEncoder&) = delete;
  TCustomEncoder& operator=(const TCustomEncoder&) = delete;

  const char* Version() const { return "3.9"; }

  // Loads the encoder library set from `folder`; on failure LastErrorText is
  // the loader's error.
  bool LoadAVLib(const std::string& folder);

  // ---- Tasks (refused while working) ----

  int TaskCount() const { return tasks_.Count(); }
  // A new task reading `fileName` (or options->FileName when not empty);
  // its index, or -1 with LastErrorText set ("libav not loaded." while the
  // encoder library set is not loaded).
  int AddTask(const std::string& fileName, const TInputOptions* options = nullptr);
  // One more input of task `index`; false with LastErrorText set.
  bool AddInputFile(int index, const std::string& fileName, const TInputOptions* options = nullptr);
  // One more output of task `index`; false with LastErrorText set.  An output
  // file is created exclusively: when a file is already at its name the call
  // fails and OutputFileExists() is true until the next SetOutputFile.
  bool SetOutputFile(int index, const std::string& fileName,
                     const TOutputOptions* options = nullptr);
  bool OutputFileExists() const { return outputExists_; }
  void RemoveTask(int index);
  void Exchange(int i, int j);
  // Frees every task and makes the component idle again.  Refused while a
  // batch works and its final event has not been issued.
  void ClearTasks();
  // The task at `index` (EEncoderError when out of range).
  TFFmpeg& Task(int index) const;

  // ---- The batch ----

  // threadCount > 0: starts that many tasks on conversion threads and
  // returns; each ending task starts the next.  threadCount <= 0: converts
  // every task in turn on the calling thread and returns at the end.
  void StartTask(int threadCount);
  // Halts / continues every running conversion of a threaded batch (at the
  // next safe point of its loop; a halted conversion holds no lock and uses
  // no processor time).  Tasks started while the batch is paused start
  // halted.  An in-caller batch cannot be paused.
  void Pause();
  void Resume();
  // Starts no more tasks and asks every task to end: running conversions
  // stop, tasks that never started deliver their terminate event from a new
  // thread.  With wait, returns when all of that is done (serving the
  // main-thread call queue meanwhile when called on the main thread).
  void Stop(bool wait);

  const std::string& LastErrorText() const { return lastError_; }

  // Batch state.
  bool Working() const { return working_; }
  bool AllDone() const { return allDone_; }
  bool Paused() const { return paused_; }
  bool Threaded() const { return threaded_; }

  // Settings fixed at creation.
  int MaxFiles() const { return maxFiles_; }
  bool RaiseOnOptionError() const { return raiseOnOptionError_; }
  int IoTimeout() const { return ioTimeout_; }
  int Verbosity() const { return verbosity_; }

 protected:
  // ---- Properties (published by TFFEncoder) ----
  bool Preview() const { return preview_; }
  void SetPreview(bool on);
  bool PreviewBitmap() const { return previewBitmap_; }
  void SetPreviewBitmap(bool on);
  int ProgressInterval() const { return progressInterval_; }
  // Milliseconds; 100 or less is stored as 100.
  void SetProgressInterval(int milliseconds);
  TThreadPriority ThreadPriority() const { return threadPriority_; }
  void SetThreadPriority(TThreadPriority priority) { threadPriority_ = priority; }
  bool TriggerEventInMainThread() const { return triggerEventInMainThread_; }
  void SetTriggerEventInMainThread(bool on) { triggerEventInMainThread_ = on; }

  // ---- Events (published by TFFEncoder) ----
  TAudioHookEvent OnAudioHook;
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;
  TPreviewBitmapEvent OnPreviewBitmap;
  TProgressEvent OnProgress;
  TTerminateEvent OnTerminate;
  TVideoHookEvent OnVideoInputHook;
  TVideoHookEvent OnVideoOutputHook;

  // ---- Dispatchers (the transcoders' callbacks land here) ----
  virtual void DoVideoInputHook(TFFmpeg& task, THookBitmap& bitmap, bool& stop, bool& update,
                                int64_t pts, int frameNumber);
  virtual void DoVideoOutputHook(TFFmpeg& task, THookBitmap& bitmap, bool& stop, bool& update,
                                 int64_t pts, int frameNumber);
  virtual void DoPreviewBitmap(TFFmpeg& task, const TBitmap& bitmap, int64_t pts,
                               int frameNumber);
  virtual void DoProgress(TFFmpeg& task, int currentInput, int64_t totalDuration,
                          int64_t currentTime, int64_t outputSize, float bitRate, float quality,
                          int fps, int frameNumber);
  virtual void DoTerminate(TFFmpeg& task);
  void DoAudioHook(TFFmpeg& task, uint8_t* samples, AVSampleFormat format, int channels,
                   int sampleRate, int size, int64_t pts);

  // Stops a working batch, waits for it and drops every handler; no event is
  // dispatched afterwards.  Conversion threads call the virtual dispatchers,
  // so every class that can be the most derived one calls this first thing
  // in its destructor, before its own part of the object goes.  Idempotent.
  void ShutDown();

 private:
  void CheckNotWorking(const char* operation) const;
  std::unique_ptr<TFFmpeg> NewTask();
  // Input pass and open of input slot `slot`; false with LastError set.
  bool OpenInput(TFFmpeg& task, int slot, const std::string& fileName,
                 const TInputOptions* options);
  // The set-up calls' work without LastError: false with the task's
  // FailureText set; option errors pass as exceptions.
  bool SetUpInput(TFFmpeg& task, int slot, const std::string& fileName,
                  const TInputOptions* options);
  bool SetUpOutput(TFFmpeg& task, size_t slot, const std::string& fileName,
                   const TOutputOptions* options);

  // Waiting tasks (FFEncoderWaiting.cpp).
  // Makes the task's set-up calls again; throws FFmpegException on failure.
  void SetUpAgain(TFFmpeg& task);
  // Closes the task's files until it starts (whatever its state of set-up).
  void CloseUntilStart(TFFmpeg& task);
  // Closes the files of every task that can close them, except `keep`.
  void CloseWaitingTasks(const TFFmpeg* keep);
  // Before a set-up call on `task`: the others close their files, the task
  // opens its own again; false with LastError set when that fails.
  bool OpenForSetup(TFFmpeg& task);
  void ConnectRunCallbacks(TFFmpeg& task);
  void ConnectHooks(TFFmpeg& task, const TOutputOptions& options);
  void ApplyPreviewFlag(uint8_t flag, bool on);
  uint8_t PreviewFlags() const;

  // Batch (FFEncoderBatch.cpp).  *Locked: the caller holds terminateLock_.
  TFFmpeg* TakeNextTaskLocked();
  void StartNextTaskLocked();
  void IssueFinalEventLocked();
  void DeliverTerminateLocked(const TTerminateInfo& info, const std::string& message);
  void VideoHook(const TVideoHookEvent& handler, TFFmpeg& task, THookBitmap& bitmap, bool& stop,
                 bool& update, int64_t pts, int frameNumber);
  // Runs an event handler call on the main thread when the events go there.
  void RunEvent(const std::function<void()>& call);

  // Settings fixed at creation.
  const int maxFiles_ = 20;
  const bool raiseOnOptionError_ = true;
  const int ioTimeout_ = 10000;  // ms
  const int verbosity_ = 1;

  // Properties.  Read by conversion threads: atomic.
  bool preview_ = false;
  bool previewBitmap_ = false;
  std::atomic<int> progressInterval_{500};
  std::atomic<TThreadPriority> threadPriority_{tpNormal};
  std::atomic<bool> triggerEventInMainThread_{true};

  std::string lastError_;  // caller's thread only
  bool outputExists_ = false;  // caller's thread only
  TFFmpegList tasks_;      // changed only while not working

  // Batch state.  finishedCount_, nextIndex_ and remaining_ are protected by
  // terminateLock_ (written by the caller and by ending tasks); the flags are
  // written under it too and read anywhere.
  int finishedCount_ = 0;
  int nextIndex_ = -1;
  int remaining_ = 0;
  std::atomic<bool> allDone_{false};
  std::atomic<bool> threaded_{false};
  std::atomic<bool> working_{false};
  std::atomic<bool> paused_{false};  // written under pauseLock_
  // Set first thing by the destructor: no handler is called from then on.
  std::atomic<bool> destroying_{false};

  // The five event locks.  terminateLock_ is recursive: a task that cannot
  // start terminates inside Start, under the lock of the dispatch or of
  // StartTask that started it.  Lock order (CodecLock.h): terminateLock_
  // before pauseLock_, both before everything of the transcoders; each of
  // the other four is held alone, while its handler runs.
  std::mutex audioHookLock_;
  std::mutex videoHookLock_;
  std::mutex previewLock_;
  std::mutex progressLock_;
  std::recursive_mutex terminateLock_;
  // Orders Pause/Resume against tasks started meanwhile.
  std::mutex pauseLock_;

  // The records refilled for each event, under their locks.
  TProgressInfo progressInfo_{};
  TPreviewInfo previewInfo_{};
  TBitmapView previewView_{};
  THookInfo hookInfo_{};

  encoder::TTerminateDeliveries deliveries_;
};

// The component as hosts use it: publishes the properties and events.
class TFFEncoder : public TCustomEncoder {
 public:
  TFFEncoder() = default;
  ~TFFEncoder() override;

  using TCustomEncoder::Preview;
  using TCustomEncoder::SetPreview;
  using TCustomEncoder::PreviewBitmap;
  using TCustomEncoder::SetPreviewBitmap;
  using TCustomEncoder::ProgressInterval;
  using TCustomEncoder::SetProgressInterval;
  using TCustomEncoder::ThreadPriority;
  using TCustomEncoder::SetThreadPriority;
  using TCustomEncoder::TriggerEventInMainThread;
  using TCustomEncoder::SetTriggerEventInMainThread;

  using TCustomEncoder::OnAudioHook;
  using TCustomEncoder::OnBeforeFindStreamInfo;
  using TCustomEncoder::OnPreviewBitmap;
  using TCustomEncoder::OnProgress;
  using TCustomEncoder::OnTerminate;
  using TCustomEncoder::OnVideoInputHook;
  using TCustomEncoder::OnVideoOutputHook;
};

}  // namespace vidora
