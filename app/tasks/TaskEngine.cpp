/*
 * Forwards each task call of TSessionTaskEngine to the engine session; calls the session may
 * refuse run through Guarded, which turns an EEncoderError into a failure value and keeps its text
 * as the session's last error.
 */
#include "TaskEngine.h"

#include "EngineSession.h"

namespace vidora {
namespace {

// Runs an engine call; a refusal of the encoder (busy, bad index) becomes
// `failure`, its text the session's last error.
template <typename Call, typename Result>
Result Guarded(TEngineSession& session, Call call, Result failure) {
  try {
    return call();
  } catch (const EEncoderError& error) {
    session.SetLastError(error.what());
    return failure;
  }
}

}  // namespace

int32_t TSessionTaskEngine::AddTask(TTaskRecord& task) {
  return Guarded(session_, [&] { return session_.AddTask(task); }, int32_t{-1});
}

int32_t TSessionTaskEngine::AddJoinTask(TTaskRecord& task, const std::string& members) {
  return Guarded(session_, [&] { return session_.AddJoinTask(task, members); }, int32_t{-1});
}

bool TSessionTaskEngine::RemoveTask(int32_t index) {
  return Guarded(session_, [&] {
    session_.RemoveTask(index);
    return true;
  }, false);
}

bool TSessionTaskEngine::MoveForward(int32_t index) {
  // Only a session result of exactly 1 counts as a successful exchange.
  return Guarded(session_, [&] { return session_.MoveForward(index) == 1; }, false);
}

bool TSessionTaskEngine::MoveBackward(int32_t index) {
  return Guarded(session_, [&] { return session_.MoveBackward(index); }, false);
}

// Not guarded, so anything StopTask throws reaches the caller.
void TSessionTaskEngine::StopTask() {
  session_.StopTask();
}

void TSessionTaskEngine::ResumeTask() {
  Guarded(session_, [&] {
    session_.ResumeTask();
    return true;
  }, false);
}

void TSessionTaskEngine::ClearTaskList() {
  session_.ClearTaskList();
}

}  // namespace vidora
