// The task and batch exports of libCore.so: adding, removing and moving
// tasks, and starting, stopping, pausing and resuming the batch with the
// host's C handlers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CoreSession.h"

namespace vidora::core {
namespace {

// A task index from the session: a negative one is a failure, a refusal
// while working when the session says so.
int32_t CheckedIndex(int32_t index) {
  if (index < 0) SetCallCode(Session().LastErrorBusy() ? CORE_ERR_BUSY : CORE_ERR_FAILED);
  return index;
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
    record.Warning = info.Warning;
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
}  // namespace vidora::core

using namespace vidora::core;

// --- Tasks -------------------------------------------------------------------

int32_t AddTask(TTaskRecord* task) {
  return SessionCall("AddTask", int32_t{-1}, [&] {
    if (!Session().HasSession()) return NoSession(int32_t{-1});
    if (!task) return Refuse("AddTask", "no task record", int32_t{-1});
    TRecordCopy record(task);
    return CheckedIndex(Session().AddTask(*record));
  });
}

int32_t AddJoinTask(TTaskRecord* task, const char* members) {
  return SessionCall("AddJoinTask", int32_t{-1}, [&] {
    if (!Session().HasSession()) return NoSession(int32_t{-1});
    if (!task || !members)
      return Refuse("AddJoinTask", "no task record or no member list", int32_t{-1});
    TRecordCopy record(task);
    return CheckedIndex(Session().AddJoinTask(*record, members));
  });
}

int32_t AddDVDRipperTask(TTaskRecord* task, const char* const* sources, int32_t count) {
  return SessionCall("AddDVDRipperTask", int32_t{-1}, [&] {
    if (!Session().HasSession()) return NoSession(int32_t{-1});
    if (!task || !sources || count < 1)
      return Refuse("AddDVDRipperTask", "no task record or no DVD source", int32_t{-1});
    std::vector<std::string> list;
    for (int32_t i = 0; i < count; ++i) {
      if (!sources[i]) return Refuse("AddDVDRipperTask", "a DVD source is null", int32_t{-1});
      list.emplace_back(sources[i]);
    }
    TRecordCopy record(task);
    return CheckedIndex(Session().AddDVDRipperTask(*record, list));
  });
}

void RemoveTask(int32_t index) {
  SessionCallVoid("RemoveTask", [&] {
    if (!Session().HasSession()) return NoSession();
    Session().RemoveTask(index);
  });
}

void ClearTaskList(void) {
  SessionCallVoid("ClearTaskList", [] {
    if (!Session().HasSession()) return NoSession();
    Session().ClearTaskList();
  });
}

int32_t MoveForward(int32_t index) {
  return SessionCall("MoveForward", int32_t{0}, [&] {
    if (!Session().HasSession()) return NoSession(int32_t{0});
    const int32_t moved = Session().MoveForward(index);
    if (moved == 0) SetCallCode(CORE_ERR_BAD_ARGUMENT);
    return moved;
  });
}

bool MoveBackward(int32_t index) {
  return SessionCall("MoveBackward", false, [&] {
    if (!Session().HasSession()) return NoSession(false);
    const bool moved = Session().MoveBackward(index);
    if (!moved) SetCallCode(CORE_ERR_BAD_ARGUMENT);
    return moved;
  });
}

size_t CoreGetTaskLog(int32_t index, char* buffer, size_t bufferSize) {
  return SessionCall("CoreGetTaskLog", size_t{0}, [&] {
    if (!Session().HasSession()) return NoSession(size_t{0});
    const std::string text = Session().TaskLog(index);
    if (buffer && bufferSize > 0) {
      const size_t copied = std::min(text.size(), bufferSize - 1);
      std::memcpy(buffer, text.data(), copied);
      buffer[copied] = '\0';
    }
    return text.size();
  });
}

size_t CoreGetTaskOutputFile(int32_t index, char* buffer, size_t bufferSize) {
  return SessionCall("CoreGetTaskOutputFile", size_t{0}, [&] {
    if (!Session().HasSession()) return NoSession(size_t{0});
    const std::string path = Session().TaskOutputFile(index);
    if (buffer && bufferSize > 0) {
      const size_t copied = std::min(path.size(), bufferSize - 1);
      std::memcpy(buffer, path.data(), copied);
      buffer[copied] = '\0';
    }
    return path.size();
  });
}

// --- The batch ---------------------------------------------------------------

void StartTask(uint8_t priority, int32_t threadCount, TCoreWakeUpCallback wakeUp,
               void* wakeUpContext, TCoreVideoHookEvent videoInputHook,
               void* videoInputHookContext, TCoreProgressEvent progress, void* progressContext,
               TCoreTerminateEvent terminate, void* terminateContext) {
  SessionCallVoid("StartTask", [&] {
    if (!Session().HasSession()) return NoSession();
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
  SessionCallVoid("StopTask", [] {
    if (!Session().HasSession()) return NoSession();
    Session().StopTask();
  });
}

void PauseTask(void) {
  SessionCallVoid("PauseTask", [] {
    if (!Session().HasSession()) return NoSession();
    Session().PauseTask();
  });
}

void ResumeTask(void) {
  SessionCallVoid("ResumeTask", [] {
    if (!Session().HasSession()) return NoSession();
    Session().ResumeTask();
  });
}
