// The export table of libCore.so: the C functions of Core.h over the engine
// session.
//
// Every export catches everything: no C++ exception may cross into a C host.
// A caught exception becomes the function's failure value and, with a
// session, the error text.  Task records cross as copies (the host's C
// struct and the engine's record have the same bytes, checked below and by
// the layout tests), so the engine never aliases the host's memory.
#include "Core.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "EngineSession.h"
#include "TaskRecord.h"

namespace {

using vidora::TEngineSession;

static_assert(sizeof(::TTaskRecord) == sizeof(vidora::TTaskRecord));
static_assert(sizeof(::TDVDTitleInfo) == sizeof(vidora::TDVDTitleInfo));
static_assert(std::is_same_v<::TBlockHandle, vidora::TBlockHandle>);
static_assert(CORE_ADD_TASK_OUTPUT_EXISTS == vidora::AddTaskOutputExists);

// The library's one session.  The loader is made first so that it outlives
// the session's teardown at process exit.
TEngineSession& Session() {
  static TEngineSession& session = [] () -> TEngineSession& {
    vidora::FFLoader();
    static TEngineSession instance(vidora::TEngineBuild::Core);
    return instance;
  }();
  return session;
}

void NoteFailure(const char* function, const char* reason) noexcept {
  try {
    Session().SetLastError(std::string(function) + ": " + reason);
  } catch (...) {
    // Out of memory for the text itself: the failure value must do.
  }
}

// Runs body and turns any exception into `failure`.
template <typename Result, typename Body>
Result Guarded(const char* function, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    NoteFailure(function, error.what());
  } catch (...) {
    NoteFailure(function, "unknown error");
  }
  return failure;
}

template <typename Body>
void GuardedVoid(const char* function, Body&& body) noexcept {
  Guarded(function, 0, [&] {
    body();
    return 0;
  });
}

// The engine's view of a host record, written back when the call is over.
class TRecordCopy {
 public:
  explicit TRecordCopy(::TTaskRecord* host) : host_(host) {
    std::memcpy(&record_, host, sizeof record_);
  }
  ~TRecordCopy() { std::memcpy(host_, &record_, sizeof record_); }
  TRecordCopy(const TRecordCopy&) = delete;
  TRecordCopy& operator=(const TRecordCopy&) = delete;

  vidora::TTaskRecord& operator*() { return record_; }

 private:
  ::TTaskRecord* host_;
  vidora::TTaskRecord record_;
};

vidora::TTaskRecord ReadRecord(const ::TTaskRecord* host) {
  vidora::TTaskRecord record;
  std::memcpy(&record, host, sizeof record);
  return record;
}

// A host's C stream as the engine's byte writer.
class TCallbackByteWriter final : public vidora::TByteWriter {
 public:
  explicit TCallbackByteWriter(const TByteStream& stream) : stream_(stream) {}

  bool SetPosition(int64_t position) override {
    return stream_.SetPosition && stream_.SetPosition(stream_.Context, position);
  }
  bool Write(const void* data, size_t size) override {
    return stream_.Write && stream_.Write(stream_.Context, data, size);
  }

 private:
  const TByteStream& stream_;
};

// Notes a missing or invalid argument and gives the failure value.
template <typename Result>
Result Refuse(const char* function, const char* what, Result failure) {
  NoteFailure(function, what);
  return failure;
}

// --- Events ------------------------------------------------------------------
// The engine's event records become the C records of Core.h, copied field by
// field (the C records are declared separately; their layouts are the same
// but the copies keep the two declarations apart).  The adapters run on the
// thread of the event.  The one exception an adapter can raise (a picture
// that cannot be converted) is raised before the host's handler is entered,
// so it never unwinds through the host's C frames; the engine catches it.

static_assert(sizeof(::TProgressInfo) == sizeof(vidora::TProgressInfo));
static_assert(sizeof(::TTerminateInfo) == sizeof(vidora::TTerminateInfo));
static_assert(sizeof(::THookInfo) == sizeof(vidora::THookInfo));
static_assert(sizeof(::TBitmapView) == sizeof(vidora::TBitmapView));

// The encoder as the opaque sender of Core.h.
void* SenderOf(vidora::TCustomEncoder& sender) { return &sender; }

vidora::TProgressEvent ProgressAdapter(TCoreProgressEvent handler, void* context) {
  return [handler, context](vidora::TCustomEncoder& sender, const vidora::TProgressInfo* info) {
    const ::TProgressInfo record{info->TaskIndex,  info->CurrentInput, info->FrameNumber,
                                 info->FPS,        info->Quality,      info->BitRate,
                                 info->OutputSize, info->CurrentTime,  info->TotalDuration};
    handler(context, SenderOf(sender), &record);
  };
}

vidora::TTerminateEvent TerminateAdapter(TCoreTerminateEvent handler, void* context) {
  return [handler, context](vidora::TCustomEncoder& sender, const vidora::TTerminateInfo& info) {
    ::TTerminateInfo record{};
    record.TaskIndex = info.TaskIndex;
    record.Finished = info.Finished;
    record.Exception = info.Exception;
    // The delivery owns the text until the handler returns.
    record.ExceptionMsg = info.ExceptionMsg ? info.ExceptionMsg : "";
    handler(context, SenderOf(sender), &record);
  };
}

// A C host cannot ask for the picture lazily, so every hook event lends it
// the bitmap for editing: the engine writes it back into the frame unless
// the handler clears Update.  A picture that cannot be converted throws
// inside the engine, which turns the hook off; the host is not called then.
vidora::TVideoHookEvent HookAdapter(TCoreVideoHookEvent handler, void* context) {
  return [handler, context](vidora::TCustomEncoder& sender, vidora::THookInfo* info,
                            vidora::THookPicture& picture) {
    const vidora::TBitmapView* view = picture.Edit();
    ::TBitmapView bitmap{view->Width, view->Height, view->BitsPerPixel, view->RowBytes,
                         view->Bits};
    ::THookInfo record{};
    record.TaskIndex = info->TaskIndex;
    record.Bitmap = &bitmap;
    record.FrameNumber = info->FrameNumber;
    record.PTS = info->PTS;
    record.Update = info->Update;
    record.StopHook = info->StopHook;
    handler(context, SenderOf(sender), &record);
    info->Update = record.Update;
    info->StopHook = record.StopHook;
  };
}

}  // namespace

// --- Session ---------------------------------------------------------------

bool InitFFMPEG(const char* libraryFolder) {
  return Guarded("InitFFMPEG", false, [&] {
    return Session().InitFFMPEG(libraryFolder ? libraryFolder : "");
  });
}

void FinalizeFFMPEG(void) {
  GuardedVoid("FinalizeFFMPEG", [] { Session().FinalizeFFMPEG(); });
}

const char* GetLastError(void) {
  return Guarded("GetLastError", static_cast<const char*>(nullptr),
                 [] { return Session().LastError(); });
}

// --- Probing and frame access ----------------------------------------------

bool OpenVideoFile(const char* path) {
  return Guarded("OpenVideoFile", false, [&] {
    if (!path) return Refuse("OpenVideoFile", "no path", false);
    return Session().OpenVideoFile(path);
  });
}

void CloseVideoFile(void) {
  GuardedVoid("CloseVideoFile", [] { Session().CloseVideoFile(); });
}

bool PreAnalysizeFile(const char* path, TTaskRecord* task, int32_t keepSaved) {
  return Guarded("PreAnalysizeFile", false, [&] {
    if (!Session().HasSession()) return false;
    if (!path || !task) return Refuse("PreAnalysizeFile", "no path or no task record", false);
    TRecordCopy record(task);
    // Only the low byte carries the flag.
    return Session().PreAnalysizeFile(path, *record, (keepSaved & 0xFF) != 0);
  });
}

int64_t GetCurrentPTS(void) {
  return Guarded("GetCurrentPTS", int64_t{0}, [] { return Session().GetCurrentPTS(); });
}

bool GetSiblingFrame(const TByteStream* stream, int32_t direction) {
  return Guarded("GetSiblingFrame", false, [&] {
    if (!stream) return Refuse("GetSiblingFrame", "no stream", false);
    TCallbackByteWriter writer(*stream);
    return Session().GetSiblingFrame(writer, direction);
  });
}

bool GetDesireFrame(int64_t time, const TByteStream* stream) {
  return Guarded("GetDesireFrame", false, [&] {
    if (!stream) return Refuse("GetDesireFrame", "no stream", false);
    TCallbackByteWriter writer(*stream);
    return Session().GetDesireFrame(time, writer);
  });
}

bool IsLastFrame(void) {
  return Guarded("IsLastFrame", false, [] { return Session().IsLastFrame(); });
}

void GenerateDefaultOutputFileName(TTaskRecord* task) {
  GuardedVoid("GenerateDefaultOutputFileName", [&] {
    if (!task) return;
    TRecordCopy record(task);
    Session().GenerateDefaultOutputFileName(*record);
  });
}

// --- Tasks -----------------------------------------------------------------

int32_t AddTask(TTaskRecord* task) {
  return Guarded("AddTask", int32_t{-1}, [&] {
    if (!Session().HasSession()) return int32_t{-1};
    if (!task) return Refuse("AddTask", "no task record", int32_t{-1});
    TRecordCopy record(task);
    return Session().AddTask(*record);
  });
}

int32_t AddJoinTask(TTaskRecord* task, const char* members) {
  return Guarded("AddJoinTask", int32_t{-1}, [&] {
    if (!Session().HasSession()) return int32_t{-1};
    if (!task || !members)
      return Refuse("AddJoinTask", "no task record or no member list", int32_t{-1});
    TRecordCopy record(task);
    return Session().AddJoinTask(*record, members);
  });
}

int32_t AddDVDRipperTask(TTaskRecord* task, const char* const* sources, int32_t count) {
  return Guarded("AddDVDRipperTask", int32_t{-1}, [&] {
    if (!Session().HasSession()) return int32_t{-1};
    if (!task || !sources || count < 1)
      return Refuse("AddDVDRipperTask", "no task record or no DVD source", int32_t{-1});
    std::vector<std::string> list;
    for (int32_t i = 0; i < count; ++i) {
      if (!sources[i]) return Refuse("AddDVDRipperTask", "a DVD source is null", int32_t{-1});
      list.emplace_back(sources[i]);
    }
    TRecordCopy record(task);
    return Session().AddDVDRipperTask(*record, list);
  });
}

void RemoveTask(int32_t index) {
  GuardedVoid("RemoveTask", [&] { Session().RemoveTask(index); });
}

void ClearTaskList(void) {
  GuardedVoid("ClearTaskList", [] { Session().ClearTaskList(); });
}

void StartTask(uint8_t priority, int32_t threadCount, TCoreWakeUpCallback wakeUp,
               void* wakeUpContext, TCoreVideoHookEvent videoInputHook,
               void* videoInputHookContext, TCoreProgressEvent progress, void* progressContext,
               TCoreTerminateEvent terminate, void* terminateContext) {
  GuardedVoid("StartTask", [&] {
    vidora::TWakeUpCallback hostWakeUp;
    if (wakeUp) hostWakeUp = [wakeUp, wakeUpContext] { wakeUp(wakeUpContext); };
    vidora::TSessionHandlers handlers;
    if (videoInputHook) handlers.VideoInputHook = HookAdapter(videoInputHook, videoInputHookContext);
    if (progress) handlers.Progress = ProgressAdapter(progress, progressContext);
    if (terminate) handlers.Terminate = TerminateAdapter(terminate, terminateContext);
    Session().StartTask(priority, threadCount, std::move(hostWakeUp), std::move(handlers));
  });
}

void StopTask(void) {
  GuardedVoid("StopTask", [] { Session().StopTask(); });
}

void PauseTask(void) {
  GuardedVoid("PauseTask", [] { Session().PauseTask(); });
}

void ResumeTask(void) {
  GuardedVoid("ResumeTask", [] { Session().ResumeTask(); });
}

int32_t MoveForward(int32_t index) {
  return Guarded("MoveForward", int32_t{0}, [&] { return Session().MoveForward(index); });
}

bool MoveBackward(int32_t index) {
  return Guarded("MoveBackward", false, [&] { return Session().MoveBackward(index); });
}

bool SyncUIShow(void) {
  return Guarded("SyncUIShow", false, [] { return Session().SyncUIShow(); });
}

// --- Run-time slots ----------------------------------------------------------

TBlockHandle CoreAllocBlock(const void* bytes, size_t size) {
  return Guarded("CoreAllocBlock", TBlockHandle{0}, [&] {
    if (!bytes && size > 0) return TBlockHandle{0};
    return vidora::AllocBlock({static_cast<const uint8_t*>(bytes), bytes ? size : 0});
  });
}

size_t CoreBlockSize(TBlockHandle block) {
  return Guarded("CoreBlockSize", size_t{0}, [&] { return vidora::BlockSize(block); });
}

size_t CoreReadBlock(TBlockHandle block, void* buffer, size_t bufferSize) {
  return Guarded("CoreReadBlock", size_t{0}, [&] {
    std::vector<uint8_t> bytes;
    if (!buffer || !vidora::ReadBlock(block, bytes)) return size_t{0};
    const size_t copied = std::min(bytes.size(), bufferSize);
    if (copied > 0) std::memcpy(buffer, bytes.data(), copied);
    return copied;
  });
}

bool CoreReplaceBlock(TBlockHandle block, const void* bytes, size_t size) {
  return Guarded("CoreReplaceBlock", false, [&] {
    if (!bytes && size > 0) return false;
    return vidora::ReplaceBlock(block, {static_cast<const uint8_t*>(bytes), bytes ? size : 0});
  });
}

bool CoreFreeBlock(TBlockHandle block) {
  return Guarded("CoreFreeBlock", false, [&] { return vidora::FreeBlock(block); });
}

bool CoreSetInfoText(TTaskRecord* task, const char* text) {
  return Guarded("CoreSetInfoText", false, [&] {
    if (!task) return false;
    TRecordCopy record(task);
    return vidora::SetInfoText(*record, text ? text : "");
  });
}

size_t CoreGetInfoText(const TTaskRecord* task, char* buffer, size_t bufferSize) {
  return Guarded("CoreGetInfoText", size_t{0}, [&] {
    if (!task) return size_t{0};
    const std::string text = vidora::GetInfoText(ReadRecord(task));
    if (buffer && bufferSize > 0) {
      const size_t copied = std::min(text.size(), bufferSize - 1);
      std::memcpy(buffer, text.data(), copied);
      buffer[copied] = '\0';
    }
    return text.size();
  });
}

bool CoreSetMembers(TTaskRecord* task, const int32_t* taskIds, int32_t count) {
  return Guarded("CoreSetMembers", false, [&] {
    if (!task || count < 0 || (!taskIds && count > 0)) return false;
    TRecordCopy record(task);
    return vidora::SetMembers(*record, {taskIds, taskIds ? size_t(count) : 0});
  });
}

int32_t CoreGetMembers(const TTaskRecord* task, int32_t* taskIds, int32_t capacity) {
  return Guarded("CoreGetMembers", int32_t{0}, [&] {
    if (!task) return int32_t{0};
    const std::vector<int32_t> members = vidora::GetMembers(ReadRecord(task));
    if (taskIds && capacity > 0) {
      const size_t copied = std::min(members.size(), size_t(capacity));
      std::memcpy(taskIds, members.data(), copied * sizeof(int32_t));
    }
    return int32_t(members.size());
  });
}

void CoreFreeRunTimeBlocks(TTaskRecord* task) {
  GuardedVoid("CoreFreeRunTimeBlocks", [&] {
    if (!task) return;
    TRecordCopy record(task);
    vidora::FreeRunTimeBlocks(*record);
  });
}

void CoreClearRunTimeSlots(TTaskRecord* task) {
  GuardedVoid("CoreClearRunTimeSlots", [&] {
    if (!task) return;
    TRecordCopy record(task);
    vidora::ClearRunTimeSlots(*record);
  });
}

// --- DVD titles --------------------------------------------------------------

bool CoreLoadDVDPlugin(const char* folder, const char* initText) {
  return Guarded("CoreLoadDVDPlugin", false, [&] {
    return Session().LoadDVDPlugin(folder ? folder : "", initText ? initText : "");
  });
}

int32_t CoreEnumDVDTitles(const char* path) {
  return Guarded("CoreEnumDVDTitles", int32_t{-1}, [&] {
    if (!Session().HasSession()) return int32_t{-1};
    if (!path) return Refuse("CoreEnumDVDTitles", "no path", int32_t{-1});
    return Session().EnumDVDTitles(path);
  });
}

bool CoreGetDVDTitle(int32_t index, TDVDTitleInfo* info) {
  return Guarded("CoreGetDVDTitle", false, [&] {
    if (!info) return Refuse("CoreGetDVDTitle", "no title record", false);
    vidora::TDVDTitleInfo title{};
    const bool read = Session().GetDVDTitle(index, title);
    std::memcpy(info, &title, sizeof title);
    return read;
  });
}
