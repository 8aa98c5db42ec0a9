// The session exports of libCore.so: opening and closing the session, its
// error text and call code, the interface version, and the main-thread
// queue that SyncUIShow drains.
#include <atomic>
#include <string>

#include "CoreSession.h"
#include "ScriptWriter.h"
#include "FFLoad.h"

namespace vidora::core {
namespace {

std::atomic<int32_t> g_callCode{CORE_ERR_NONE};

}  // namespace

// The loader is made first so that it outlives the session's teardown at
// process exit.
TEngineSession& Session() {
  static TEngineSession& session = []() -> TEngineSession& {
    vidora::FFLoader();
    static TEngineSession instance(vidora::TEngineBuild::Core);
    return instance;
  }();
  return session;
}

void SetCallCode(int32_t code) noexcept { g_callCode.store(code, std::memory_order_relaxed); }

int32_t CallCode() noexcept { return g_callCode.load(std::memory_order_relaxed); }

void NoteFailure(const char* function, const char* reason) noexcept {
  try {
    Session().SetLastError(std::string(function) + ": " + reason);
  } catch (...) {
    // Out of memory for the text itself: the failure value must do.
  }
}

}  // namespace vidora::core

using namespace vidora::core;

bool InitFFMPEG(const char* libraryFolder) {
  return SessionCall("InitFFMPEG", false, [&] {
    return Checked(Session().InitFFMPEG(libraryFolder ? libraryFolder : ""));
  });
}

void FinalizeFFMPEG(void) {
  SessionCallVoid("FinalizeFFMPEG", [] {
    Session().FinalizeFFMPEG();
    // The subtitle scripts CorePrepareTask wrote for the session's tasks.
    vidora::DeleteScripts();
  });
}

const char* GetLastError(void) {
  return Guarded("GetLastError", static_cast<const char*>(nullptr),
                 [] { return Session().LastError(); });
}

int32_t CoreGetLastErrorCode(void) { return CallCode(); }

int32_t CoreGetApiVersion(void) { return CORE_API_VERSION; }

bool SyncUIShow(void) {
  return SessionCall("SyncUIShow", false, [] { return Session().SyncUIShow(); });
}
