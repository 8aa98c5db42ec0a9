// The engine session: the one set of engine objects behind the flat engine
// interface (InitFFMPEG ... SyncUIShow).
//
// A deliverable owns exactly one TEngineSession: the GUI program calls its
// members directly, the Core library exports them as C functions.  The
// session holds the encoder (its presence is what "a session exists" means),
// the logger it created, and the decoder used for probing and frame access.
// Nothing else is kept between calls.
//
// Threads: every member runs on the host's main thread (the thread that
// called InitFFMPEG).  The session is not locked; callers never use it from
// two threads at once.  Worker threads reach the main thread only through
// the main-thread queue that SyncUIShow drains.
//
// Errors: members report failure by their result and leave the reason in the
// session's error text (LastError), which mirrors the encoder's last error and
// also receives the reasons of probing, DVD and argument failures so that a
// host finds every failure in one place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ByteWriter.h"
#include "DVDPlugIn.h"
#include "FFLoad.h"
#include "FrameAccess.h"
#include "MainThreadQueue.h"
#include "TaskRecord.h"

namespace vidora {

class TFFLogger;

// The deliverable a session serves.  The Core library differs from the GUI
// program in a few details: keep-saved probing refreshes InfoText, AddTask
// leaves Volume as it is, and StartTask and FinalizeFFMPEG have no preview
// picture handler.
enum class TEngineBuild : uint8_t { Gui, Core };

// The encoder settings InitFFMPEG resets.
inline constexpr int SessionProgressInterval = 500;  // ms

// The part of the encoder component the session holds while the batch
// engine is not wired in: the encoder's library set, its settings and its
// last error.  The task members below report "not available yet" until the
// session holds the encoder component itself; the members then keep their
// signatures and failure values.
class TSessionEncoder : public TFFBaseComponent {
 public:
  TSessionEncoder() : TFFBaseComponent(EncoderLibraries) {}

  bool Preview = false;
  bool PreviewBitmap = false;
  int ProgressInterval = SessionProgressInterval;
  bool TriggerEventInMainThread = true;
};

// The input paths of a join list: each path is followed by "|"; text after
// the last "|" is ignored (so a list without "|" has no member).  Empty
// paths are kept: probing them fails like any missing file.
std::vector<std::string> JoinMemberPaths(std::string_view list);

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
  TSessionEncoder* Encoder() const { return encoder_.get(); }

  // --- Session -------------------------------------------------------------

  // Creates the encoder and the logger when missing, loads the encoder's
  // library set from `libraryFolder` when not loaded, makes the calling
  // thread the main thread and resets Preview, PreviewBitmap,
  // ProgressInterval and TriggerEventInMainThread.  False when loading
  // fails; the session then exists and LastError holds the loader's text.
  bool InitFFMPEG(const std::string& libraryFolder);
  // Closes the probing decoder, frees the encoder and the session's logger,
  // and forgets the host's wake-up callback.  Nothing without a session.
  void FinalizeFFMPEG();
  // The error text; null without a session.  Valid until the next member
  // call.
  const char* LastError() const;
  // Stores a failure reason found outside the encoder (ignored without a
  // session).
  void SetLastError(std::string text);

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
  // Pending the encoder component: each reports its failure value and, with
  // a session, "<name>: not available yet" in LastError.

  int32_t AddTask(TTaskRecord& task);
  int32_t AddJoinTask(TTaskRecord& task, const std::string& members);
  int32_t AddDVDRipperTask(TTaskRecord& task, const std::vector<std::string>& sources);
  void RemoveTask(int32_t index);
  void ClearTaskList();
  void StartTask(uint8_t priority, int32_t threadCount, TWakeUpCallback wakeUp);
  void StopTask();
  void PauseTask();
  void ResumeTask();
  int32_t MoveForward(int32_t index);
  bool MoveBackward(int32_t index);

  // Runs the calls workers queued for the main thread; true when any ran.
  bool SyncUIShow();

  // --- DVD titles (DVDPlugIn.h) ----------------------------------------------
  // False / -1 without a session; reasons go to LastError.

  bool LoadDVDPlugin(const std::string& folder, const std::string& initText);
  int32_t EnumDVDTitles(const std::string& path);
  bool GetDVDTitle(int32_t index, TDVDTitleInfo& info);

 private:
  // Records that the named task function cannot run yet.
  void ReportPending(const char* name);
  // LastError after a failed open of the probing decoder.
  void TakeDecoderError(const std::string& path);

  const TEngineBuild build_;
  std::unique_ptr<TSessionEncoder> encoder_;
  std::unique_ptr<TFFLogger> logger_;  // only when the session created it
  TProbeSession probe_;
  std::string lastError_;
};

}  // namespace vidora
