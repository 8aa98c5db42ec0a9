/*
 * Keeps the list of transcoder tasks and sets each one up before a batch runs. AddTask makes a
 * task with NewTask, opens its first input through OpenInput and SetUpInput (which store the input
 * record and apply it before the open), then connects the progress and terminate callbacks and
 * adds the task to the list. AddInputFile appends inputs, and SetOutputFile opens outputs through
 * SetUpOutput, which runs the TOutputPass steps around the open. Each successful setup call is
 * recorded in the task's SetupCalls. Failures leave their reason in lastError_, and the
 * list-changing members throw EEncoderBusy while a batch works.
 */
#include "FFEncoder.h"

#include <optional>

#include "EncoderOptions.h"
#include "FFmpegFiles.h"

namespace vidora {

// ---- Hook pictures ----

TBitmapView ViewOf(TBitmap& bitmap) {
  // The view holds the bitmap's own pixel pointer, so it is only valid while that bitmap lives.
  return TBitmapView{bitmap.Width(), bitmap.Height(), bitmap.BitsPerPixel(), bitmap.RowBytes(),
                     bitmap.Bits()};
}

int THookPicture::Width() const { return bitmap_.Width(); }

int THookPicture::Height() const { return bitmap_.Height(); }

// view_ is overwritten on each call and info_.Bitmap points at it, so every pointer handed out
// describes the bitmap lent last.
TBitmapView* THookPicture::Lend(TBitmap& bitmap) {
  view_ = ViewOf(bitmap);
  info_.Bitmap = &view_;
  return &view_;
}

const TBitmapView* THookPicture::Read() {
  // Read-only use: the pixels are lent, but not written back.
  return Lend(const_cast<TBitmap&>(bitmap_.Read()));
}

// Lends the writable bitmap that bitmap_.Edit returns.
TBitmapView* THookPicture::Edit() { return Lend(bitmap_.Edit()); }

// ---- Life cycle ----

TCustomEncoder::TCustomEncoder() : TFFBaseComponent(EncoderLibraries) {}

// ShutDown runs before the tasks are freed, so no conversion or event still uses a task being
// destroyed.
TCustomEncoder::~TCustomEncoder() {
  ShutDown();
  tasks_.Clear();
}

void TCustomEncoder::ShutDown() {
  destroying_ = true;
  // Conversions may be waiting for the main thread or for a lock: let them
  // end first (Stop serves the main-thread queue while it waits).
  Stop(true);
  // Events already on their way are delivered before the handlers below are cleared.
  deliveries_.WaitAll();
  // An event still inside a lock ends before its handler goes.
  {
    std::lock_guard lock(audioHookLock_);
    OnAudioHook = nullptr;
  }
  {
    std::lock_guard lock(videoHookLock_);
    OnVideoInputHook = nullptr;
    OnVideoOutputHook = nullptr;
  }
  {
    std::lock_guard lock(previewLock_);
    OnPreviewBitmap = nullptr;
  }
  {
    std::lock_guard lock(progressLock_);
    OnProgress = nullptr;
  }
  {
    std::lock_guard lock(terminateLock_);
    OnTerminate = nullptr;
  }
  OnBeforeFindStreamInfo = nullptr;
}

// ShutDown runs here while the derived object still exists; the base destructor then calls it
// again.
TFFEncoder::~TFFEncoder() { ShutDown(); }

bool TCustomEncoder::LoadAVLib(const std::string& folder) {
  if (TFFBaseComponent::LoadAVLib(folder)) return true;
  // Copies the loader's message so the encoder's own error text holds the reason.
  lastError_ = LastErrMsg();
  return false;
}

void TCustomEncoder::CheckNotWorking(const char* operation) const {
  // For example, CheckNotWorking("AddTask") throws "Cannot AddTask while working.".
  if (working_) throw EEncoderBusy(FormatText("Cannot %s while working.", operation));
}

TFFmpeg& TCustomEncoder::Task(int index) const {
  // The index goes through tasks_.Check before the list is indexed.
  tasks_.Check(index);
  return tasks_[index];
}

// ---- Properties ----

uint8_t TCustomEncoder::PreviewFlags() const {
  // With both on, the result is PreviewWindowFlag | PreviewBitmapFlag; tasks made later start from
  // it in NewTask.
  return uint8_t((preview_ ? PreviewWindowFlag : 0) | (previewBitmap_ ? PreviewBitmapFlag : 0));
}

void TCustomEncoder::ApplyPreviewFlag(uint8_t flag, bool on) {
  // The transcoders guard their flags with the shared preview lock; a flag a
  // conversion turns off at the same moment may come back, which only costs
  // it one more attempt.
  for (int i = 0; i < tasks_.Count(); ++i) {
    THookState& hooks = tasks_[i].Hooks;
    uint8_t flags = hooks.PreviewFlags();
    // Only the one flag changes: flags holding both, with the bitmap flag turned off, keep just
    // the window flag.
    hooks.SetPreviewFlags(on ? uint8_t(flags | flag) : uint8_t(flags & ~flag));
  }
}

void TCustomEncoder::SetPreview(bool on) {
  // The stored value serves tasks made later; ApplyPreviewFlag updates the tasks already listed.
  preview_ = on;
  ApplyPreviewFlag(PreviewWindowFlag, on);
}

void TCustomEncoder::SetPreviewBitmap(bool on) {
  previewBitmap_ = on;
  ApplyPreviewFlag(PreviewBitmapFlag, on);
}

void TCustomEncoder::SetProgressInterval(int milliseconds) {
  // Values of 100 ms or less become 100: 50 gives 100, while 500 stays 500.
  progressInterval_ = milliseconds <= 100 ? 100 : milliseconds;
}

// ---- Adding tasks ----

std::unique_ptr<TFFmpeg> TCustomEncoder::NewTask() {
  // The task takes the encoder's settings as they are now; RaiseOnOptionError is copied again
  // before each later input or output.
  auto task = std::make_unique<TFFmpeg>(*this, maxFiles_);
  task->Settings.RaiseOnOptionError = raiseOnOptionError_;
  task->SetVerbosity(verbosity_);
  task->Hooks.SetPreviewFlags(PreviewFlags());
  // OnBeforeFindStreamInfo is read at every call, so replacing it later still takes effect.
  task->BeforeFindStreamInfoProc = [this](TCustomFFmpeg& sender, AVFormatContext* context) {
    if (OnBeforeFindStreamInfo) OnBeforeFindStreamInfo(sender, context);
  };
  // The raw pointer stays valid after ownership passes to the list, because moving the unique_ptr
  // keeps the object where it is.
  TFFmpeg* self = task.get();
  task->Hooks.PreviewBitmapProc = [this, self](void*, const TBitmap& bitmap, int64_t pts,
                                               int frameNumber) {
    DoPreviewBitmap(*self, bitmap, pts, frameNumber);
  };
  return task;
}

void TCustomEncoder::ConnectRunCallbacks(TFFmpeg& task) {
  TFFmpeg* self = &task;
  // Connected in AddTask only after the first input has opened, so a task that failed to open gets
  // no run callbacks.
  task.ProgressProc = [this, self](TCustomFFmpeg&, int currentInput, int64_t totalDuration,
                                   int64_t currentTime, int64_t outputSize, float bitRate,
                                   float quality, int fps, int frameNumber) {
    DoProgress(*self, currentInput, totalDuration, currentTime, outputSize, bitRate, quality, fps,
               frameNumber);
  };
  task.TerminateProc = [this, self](TCustomFFmpeg&) { DoTerminate(*self); };
}

bool TCustomEncoder::SetUpInput(TFFmpeg& task, int slot, const std::string& fileName,
                                const TInputOptions* options) {
  std::string file = fileName;
  if (options) {
    TInputOptions& stored = task.InputOptions[size_t(slot)];
    stored = *options;
    // An empty FileName in the record falls back to the argument, and the file opened is the
    // record's name, which may differ from fileName.
    if (stored.FileName.empty()) stored.FileName = fileName;
    ApplyInputOptions(task, stored);
    file = stored.FileName;
  } else {
    // Without a record the slot is reset to defaults, so no earlier input's options remain.
    task.InputOptions[size_t(slot)] = TInputOptions{};
  }
  task.IoTimeout = ioTimeout_;
  return task.OpenInputFile(file);
}

bool TCustomEncoder::OpenInput(TFFmpeg& task, int slot, const std::string& fileName,
                               const TInputOptions* options) {
  if (SetUpInput(task, slot, fileName, options)) {
    // The first field is false for inputs and true for outputs; the last tells whether a record
    // was passed.
    task.SetupCalls.push_back({false, slot, fileName, options != nullptr});
    return true;
  }
  // A failed open leaves the slot empty and no SetupCalls entry.
  task.InputOptions[size_t(slot)] = TInputOptions{};
  lastError_ = task.FailureText();
  return false;
}

int TCustomEncoder::AddTask(const std::string& fileName, const TInputOptions* options) {
  CheckNotWorking("AddTask");
  // Without the libraries a transcoder could not even be set up.
  if (!AVLibLoaded()) {
    lastError_ = "libav not loaded.";
    return -1;
  }
  // The tasks added before wait: their files close.
  CloseWaitingTasks(nullptr);
  try {
    std::unique_ptr<TFFmpeg> task = NewTask();
    // On failure the unique_ptr frees the half-made task.
    if (!OpenInput(*task, 0, fileName, options)) return -1;
    ConnectRunCallbacks(*task);
    return tasks_.Add(std::move(task));
  } catch (const std::exception& error) {
    lastError_ = error.what();
    return -1;
  }
}

bool TCustomEncoder::AddInputFile(int index, const std::string& fileName,
                                  const TInputOptions* options) {
  CheckNotWorking("AddInputFile");
  TFFmpeg& task = Task(index);
  if (!OpenForSetup(task)) return false;
  // With maxFiles_ inputs already open, the reason reads "max input files N reached" with N =
  // maxFiles_.
  if (task.InputCount() >= maxFiles_) {
    lastError_ = FormatText("max input files %d reached", maxFiles_);
    return false;
  }
  try {
    task.Settings.RaiseOnOptionError = raiseOnOptionError_;
    // The next free slot is the current input count.
    return OpenInput(task, task.InputCount(), fileName, options);
  } catch (const std::exception& error) {
    lastError_ = error.what();
    return false;
  }
}

void TCustomEncoder::ConnectHooks(TFFmpeg& task, const TOutputOptions& options) {
  TFFmpeg* self = &task;
  if (options.AudioHook)
    task.Hooks.AudioHookProc = [this, self](void*, uint8_t* samples, AVSampleFormat format,
                                            int channels, int sampleRate, int size, int64_t pts) {
      DoAudioHook(*self, samples, format, channels, sampleRate, size, pts);
    };
  if (options.VideoInputHook)
    task.Hooks.VideoInputHookProc = [this, self](void*, THookBitmap& bitmap, bool& stop,
                                                 bool& update, int64_t pts, int frameNumber) {
      DoVideoInputHook(*self, bitmap, stop, update, pts, frameNumber);
    };
  if (options.VideoOutputHook)
    task.Hooks.VideoOutputHookProc = [this, self](void*, THookBitmap& bitmap, bool& stop,
                                                  bool& update, int64_t pts, int frameNumber) {
      DoVideoOutputHook(*self, bitmap, stop, update, pts, frameNumber);
    };
  // The bit depth is set even when no hook is requested.
  task.Hooks.SetBitsPixel(options.HookBitDepth);
}

bool TCustomEncoder::SetUpOutput(TFFmpeg& task, size_t slot, const std::string& fileName,
                                 const TOutputOptions* options) {
  std::string file = fileName;
  bool join = false;
  // The pass must live across OpenOutputFile, because AddExtraStreams runs after the open.
  std::optional<TOutputPass> pass;
  if (options) {
    TOutputOptions& stored = task.OutputOptions[slot];
    stored = *options;
    if (stored.FileName.empty()) stored.FileName = fileName;
    // The pass refers to the record stored in the task, which outlives it.
    pass.emplace(task, stored);
    pass->Prepare();
    pass->ApplyFields();
    pass->ApplyFrameDefaults();
    ConnectHooks(task, stored);
    join = stored.Join;
    file = stored.FileName;
  } else {
    task.OutputOptions[slot] = TOutputOptions{};
  }
  task.IoTimeout = ioTimeout_;
  // The empty file the task left while it waited is created anew.
  task.DropPlaceholder(file);
  // A negative result means failure, and the pass's later steps are skipped.
  if (task.OpenOutputFile(file, join) < 0) return false;
  if (pass) {
    pass->AddExtraStreams();
    // Joining is only set up when a record asked for it and the output opened.
    if (join) task.SetupJoin();
  }
  return true;
}

bool TCustomEncoder::SetOutputFile(int index, const std::string& fileName,
                                   const TOutputOptions* options) {
  CheckNotWorking("SetOutputFile");
  // Reset on every call, so the flag describes only this call's failure.
  outputExists_ = false;
  TFFmpeg& task = Task(index);
  if (!OpenForSetup(task)) return false;
  if (task.OutputCount() >= maxFiles_) {
    lastError_ = FormatText("max output files %d reached", maxFiles_);
    return false;
  }
  // The new output takes the next free slot.
  const size_t slot = size_t(task.OutputCount());
  try {
    task.Settings.RaiseOnOptionError = raiseOnOptionError_;
    if (!SetUpOutput(task, slot, fileName, options)) {
      lastError_ = task.FailureText();
      outputExists_ = task.OutputFileExists();
      task.OutputOptions[slot] = TOutputOptions{};
      return false;
    }
    task.SetupCalls.push_back({true, int(slot), fileName, options != nullptr});
    return true;
  } catch (const std::exception& error) {
    lastError_ = error.what();
    return false;
  }
}

// ---- Arranging tasks ----

void TCustomEncoder::RemoveTask(int index) {
  CheckNotWorking("RemoveTask");
  tasks_.Delete(index);
}

void TCustomEncoder::Exchange(int i, int j) {
  CheckNotWorking("Exchange");
  tasks_.Exchange(i, j);
}

void TCustomEncoder::ClearTasks() {
  // A batch that is still flagged working but has finished every task may be cleared.
  if (working_ && !allDone_) throw EEncoderBusy("Cannot ClearTasks while working.");
  // The final event may still be on its way; its thread goes before the tasks.
  deliveries_.WaitAll();
  tasks_.Clear();
  // The counters and state flags are reset while terminateLock_ is held, the same lock ShutDown
  // takes to clear OnTerminate.
  std::lock_guard lock(terminateLock_);
  lastError_.clear();
  finishedCount_ = 0;
  nextIndex_ = -1;
  remaining_ = 0;
  allDone_ = false;
  threaded_ = false;
  working_ = false;
  paused_ = false;
}

}  // namespace vidora
