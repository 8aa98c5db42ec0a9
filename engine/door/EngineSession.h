// The engine session: the one set of engine objects behind the flat engine
// interface (InitFFMPEG ... SyncUIShow).
//
// A deliverable owns exactly one TEngineSession: the GUI program calls its
// members directly, the Core library exports them as C functions.  The
// session holds the encoder (its presence is what "a session exists" means),
// the logger it created, the decoder used for probing and frame access, and
// the handlers of the current batch.  Nothing else is kept between calls.
//
// Threads: every member runs on the host's main thread (the thread that
// called InitFFMPEG).  The session is not locked; callers never use it from
// two threads at once.  Worker threads reach the main thread only through
// the main-thread queue that SyncUIShow drains; the threads that deliver
// events read the batch's handlers, which have a lock of their own.
//
// Errors: members report failure by their result and leave the reason in the
// session's error text (LastError), which mirrors the encoder's last error and
// also receives the reasons of probing, DVD and argument failures so that a
// host finds every failure in one place.
//
// A header of the GUI's door (engine/door): it includes only door headers,
// so a host includes it without the engine's or the media layer's folders.
// The encoder and the frame-access decoder appear only as declared classes
// (include FFEncoder.h to use Encoder()), its events and exceptions come
// from EncoderHost.h, the plug-in's title record (DVDPlugInApi.h) is
// declared for the Core library, which hands it on as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ByteWriter.h"
#include "DVDTitles.h"
#include "EncoderHost.h"
#include "TaskRecord.h"

struct TDVDTitleInfo;

namespace vidora {

class TFFEncoder;
class TFFLogger;
class TProbeSession;
struct TOutputOptions;

// Called by a worker after it queued a call for the main thread: the host
// arranges for SyncUIShow to run there soon (the same type as the
// main-thread queue's, MainThreadQueue.h).
using TWakeUpCallback = std::function<void()>;

// The deliverable a session serves.  The Core library differs from the GUI
// program in a few details: keep-saved probing refreshes InfoText, AddTask
// leaves Volume as it is, and StartTask and FinalizeFFMPEG have no preview
// picture handler.
enum class TEngineBuild : uint8_t { Gui, Core };

// The result of AddTask, AddJoinTask and AddDVDRipperTask when a file is
// already at the task's output name (it appeared after the name was chosen:
// outputs are created exclusively and never replace a file).  The same value
// as the host's "output exists" code and as the EngineIndex of a task not
// handed to the engine: the host names the task afresh and adds it again.
inline constexpr int32_t AddTaskOutputExists = EngineIndexNotHanded;

// The encoder settings InitFFMPEG resets.
inline constexpr int SessionProgressInterval = 500;  // ms

// The event handlers a host gives StartTask; each may be empty (no handler).
// The records they receive are the encoder's (EncoderEvents.h): valid only
// during the call.  Progress and preview handlers run on the main thread
// (through SyncUIShow), the video input hook on the conversion thread, the
// terminate handler on a delivery thread (or in the caller for a batch run
// inside StartTask).
struct TSessionHandlers {
  TVideoHookEvent VideoInputHook;
  TProgressEvent Progress;
  TTerminateEvent Terminate;
  // GUI build only: preview pictures and their switch (PreviewBitmap).
  TPreviewBitmapEvent PreviewBitmap;
  bool PreviewPictures = false;
};

// The input paths of a join list: each path is followed by "|"; text after
// the last "|" is ignored (so a list without "|" has no member).  Empty
// paths are kept: probing them fails like any missing file.
std::vector<std::string> JoinMemberPaths(std::string_view list);

// Output files are written under a hidden part's name until their task ends
// (the exact forms are documented in the media layer's OutputParts.h):
//   part        <folder>/.<stem>.vidora-<pid>.part<ext>
//   finished    <folder>/<stem><ext>, the output's own name
//   stopped     <folder>/<stem>.unfinished<ext>, or <stem>.unfinished_N<ext>
//               (N = 2, 3, ...) when that is taken
//   failed      nothing
// Neither function needs a session; both are safe on any thread.

// Removes the parts in `folder` that processes which no longer run left
// behind (a program killed while it converted): files of the part form
// whose <pid> is no running process.  Parts of running processes, this one
// included, stay.  The number removed, or -1 when the folder cannot be read.
int32_t RemoveStaleOutputParts(const std::string& folder);

// The part under which this process writes the output `outputPath` until
// its task ends.
std::string OutputPartPath(const std::string& outputPath);

class TEngineSession {
 public:
  explicit TEngineSession(TEngineBuild build);
  // Finalises the session when the host did not.
  ~TEngineSession();
  TEngineSession(const TEngineSession&) = delete;
  TEngineSession& operator=(const TEngineSession&) = delete;

  TEngineBuild Build() const { return build_; }
  // True between InitFFMPEG and FinalizeFFMPEG (the encoder exists).
  bool HasSession() const { return encoder_ != nullptr; }
  // The session's encoder; null without a session.
  TFFEncoder* Encoder() const { return encoder_.get(); }

  // --- Session -------------------------------------------------------------

  // Creates the encoder and the logger when missing, loads the encoder's
  // library set from `libraryFolder` when not loaded, makes the calling
  // thread the main thread and resets Preview, PreviewBitmap,
  // ProgressInterval and TriggerEventInMainThread.  False when loading
  // fails; the session then exists and LastError holds the loader's text.
  bool InitFFMPEG(const std::string& libraryFolder);
  // Closes the probing decoder; drops the handlers (no handler is called
  // from then on), stops every conversion and waits for it, empties the task
  // list and frees the encoder, then the session's logger; forgets the host's
  // wake-up callback.  Nothing without a session.
  void FinalizeFFMPEG();
  // The error text; null without a session.  Valid until the next member
  // call.
  const char* LastError() const;
  // Stores a failure reason found outside the encoder (ignored without a
  // session).
  void SetLastError(std::string text);
  // True when the failure LastError describes was a refusal because a batch
  // is working that a member reported by its result instead of throwing
  // EEncoderBusy (AddDVDRipperTask); false once any other reason is stored.
  // Lets a host tell "later" from "never" without reading the text.
  bool LastErrorBusy() const { return lastErrorBusy_; }

  // --- Probing and frame access (FrameAccess.h, PreAnalyze.h) --------------

  bool OpenVideoFile(const std::string& path);
  void CloseVideoFile();
  // False without a session.  The Core build refreshes InfoText also when
  // keepSaved is set.
  bool PreAnalysizeFile(const std::string& path, TTaskRecord& task, bool keepSaved);
  int64_t GetCurrentPTS() const;
  bool GetSiblingFrame(TByteWriter& stream, int32_t direction);
  bool GetDesireFrame(int64_t time, TByteWriter& stream);
  bool IsLastFrame() const;
  // Needs no session (OutputNames.h).
  void GenerateDefaultOutputFileName(TTaskRecord& task);

  // --- Tasks -----------------------------------------------------------------
  // Without a session each does nothing and gives its failure value.  The
  // encoder refuses to add, remove, exchange or start tasks while a batch is
  // working: it throws EEncoderBusy "Cannot %s while working." (bad task
  // indexes throw EEncoderIndexError); the Core exports turn that into their
  // failure value and the error text.

  // Output options from the record (subtitles off), input options from
  // SourceFile / SourceFormat (GUI build: Volume -1 or 0 becomes 256), the trim
  // start, libx264's thread count; adds the task and sets its output.  The
  // task index, the encoder's negative result, or -1 after the output could
  // not be set (the task is removed again) -- AddTaskOutputExists when that
  // was because a file is at the output name.
  int32_t AddTask(TTaskRecord& task);
  // One task joining the paths of `members` ("a|b|", JoinMemberPaths), each
  // probed on its own; the record gives the output.  -1 when the list has no
  // member or a step fails: a member that cannot be added leaves the task
  // made for the members before it in the list, without an output; an
  // output that cannot be set takes the task away again (AddTaskOutputExists
  // when a file is at its name).
  int32_t AddJoinTask(TTaskRecord& task, const std::string& members);
  // Empties the task list, then adds one task reading the DVD source strings
  // in turn (joined when several).  -1 while a batch is working (the batch
  // goes on untouched), for an empty list, or when a step fails;
  // AddTaskOutputExists when a file is at the output name.
  int32_t AddDVDRipperTask(TTaskRecord& task, const std::vector<std::string>& sources);
  // Removes the task at `index` when the list is not empty.
  void RemoveTask(int32_t index);
  // Stops a working batch and waits for it, then empties the list.
  void ClearTaskList();
  // Stores the priority (CoreThread* / TThreadPriority values; others count
  // as normal) and the handlers, makes `wakeUp` the callback of workers that
  // queue main-thread calls, and starts the batch: threadCount N > 0 runs up
  // to N conversions on worker threads and returns, 0 or less runs every
  // task in turn inside this call.  The Core build ignores the preview
  // handler and switch.
  void StartTask(uint8_t priority, int32_t threadCount, TWakeUpCallback wakeUp,
                 TSessionHandlers handlers);
  // Asks every conversion of a working batch to stop; returns at once.
  void StopTask();
  void PauseTask();
  void ResumeTask();
  // Exchanges tasks index and index - 1: 1, or 0 when index - 1 < 0.
  int32_t MoveForward(int32_t index);
  // Exchanges tasks index and index + 1: false when index + 1 is not below
  // the task count.
  bool MoveBackward(int32_t index);

  // The warnings and errors logged while task `index` ran, one per line
  // (TCustomFFmpeg::RunLog); empty before it ran.  Throws EEncoderIndexError
  // for an index outside the list.
  std::string TaskLog(int32_t index) const;
  // Where the output of task `index` is once the task has ended: its own
  // name when it finished, the unfinished name its part was kept under when
  // it was stopped, "" when it failed (nothing stays) or has not ended.
  // Throws EEncoderIndexError for an index outside the list.
  std::string TaskOutputFile(int32_t index) const;

  // Runs the calls workers queued for the main thread; true when any ran.
  bool SyncUIShow();
  // Makes `wakeUp` the process-wide callback of workers (the engine's and
  // the player's) that queue main-thread calls, before any batch; StartTask
  // sets it again and FinalizeFFMPEG forgets it.
  void SetWakeUpCallback(TWakeUpCallback wakeUp);

  // --- DVD titles (DVDPlugIn.h) ----------------------------------------------
  // False / -1 without a session; reasons go to LastError.

  bool LoadDVDPlugin(const std::string& folder, const std::string& initText);
  int32_t EnumDVDTitles(const std::string& path);
  // The plug-in's record of a title of the last EnumDVDTitles, as it is.
  bool GetDVDTitle(int32_t index, ::TDVDTitleInfo& info);
  // The same title as the door's record (DVDTitleOf, DVDTitles.h).
  bool GetDVDTitle(int32_t index, TDVDTitle& title);

 private:
  // LastError after a failed open of the probing decoder.
  void TakeDecoderError(const std::string& path);
  // LastError := the encoder's last error text.
  void TakeEncoderError();
  // Sets the task's output: the index, or on failure -1 or
  // AddTaskOutputExists after removing the task again.
  int32_t SetTaskOutput(int index, const TOutputOptions& options);
  // The option builder with its failure text in LastError.
  bool BuildOutput(TTaskRecord& task, TOutputOptions& options, bool subtitlesOff);

  // The handlers of the current batch.  The encoder calls them through
  // trampolines that read this slot, so dropping them never races with a
  // conversion thread reading the encoder's own event properties.
  std::shared_ptr<const TSessionHandlers> Handlers() const;
  void SetHandlers(std::shared_ptr<const TSessionHandlers> handlers);
  void ConnectHandlers(const TSessionHandlers& handlers);

  const TEngineBuild build_;
  std::unique_ptr<TFFEncoder> encoder_;
  std::unique_ptr<TFFLogger> logger_;  // only when the session created it
  std::unique_ptr<TProbeSession> probe_;  // never null
  std::string lastError_;
  bool lastErrorBusy_ = false;
  // Written on the main thread, read by every thread that delivers an event.
  // A leaf lock (CodecLock.h), taken under the encoder's event locks.
  mutable std::mutex handlersLock_;
  std::shared_ptr<const TSessionHandlers> handlers_;
};

}  // namespace vidora
