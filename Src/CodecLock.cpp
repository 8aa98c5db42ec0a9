/*
 * Serializes codec opening and freeing across the process through one mutex, driven by a manager
 * function with create, obtain, release and destroy operations on a slot. RegisterCodecLockManager
 * creates the mutex in registeredSlot, TCodecLockGuard holds it for its lifetime, and
 * OpenCodecLocked and FreeCodecLocked wrap the library calls in such a guard. globalMutex owns the
 * mutex and the slot only points at it. While the loader is finalizing, every operation returns 0
 * and does nothing, so a guard then counts as held without locking.
 */
#include "CodecLock.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "FFApi.h"
#include "FFLoad.h"
#include "FFLog.h"

namespace vidora {

namespace {

// handle is a sequence number used only in log messages.
struct CodecMutex {
  int handle;
  std::mutex mutex;
};

// The one codec mutex ("global handle") and the slot the engine registered.
// Written only while loading/unloading (main thread) and by the manager ops.
std::unique_ptr<CodecMutex> globalMutex;
void* registeredSlot = nullptr;
// Grows by one per create: the first mutex is [1], and registering again makes [2].
int nextHandle = 1;

// Messages longer than 255 characters are cut off by snprintf.
void LogCodec(TLogLevel level, const char* format, int value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, value);
  DefaultLogger().Log(nullptr, level, buffer);
}

}  // namespace

int CodecLockManager(void** mutexSlot, int op) {
  if (LoaderFinalizing()) return 0;
  auto* held = static_cast<CodecMutex*>(*mutexSlot);
  switch (op) {
    case lockCreate:
      if (held) {
        LogCodec(llError, "error, codec mutex [%d] already exist.", held->handle);
        return -1;
      }
      if (globalMutex) {
        LogCodec(llWarning, "warning, local codec mutex [%d] not destroyed.", globalMutex->handle);
        globalMutex.reset();
      }
      globalMutex = std::make_unique<CodecMutex>();
      globalMutex->handle = nextHandle++;
      LogCodec(llDebug, "create codec mutex [%d].", globalMutex->handle);
      *mutexSlot = globalMutex.get();
      return 0;
    case lockObtain:
      if (!held) {
        DefaultLogger().Log(nullptr, llError, "error, codec mutex not available.");
        return -1;
      }
      held->mutex.lock();
      LogCodec(llDebug, "obtain codec mutex [%d].", held->handle);
      return 0;
    case lockRelease:
      if (!held) {
        DefaultLogger().Log(nullptr, llError, "error, codec mutex not available.");
        return -1;
      }
      LogCodec(llDebug, "release codec mutex [%d].", held->handle);
      held->mutex.unlock();
      return 0;
    case lockDestroy:
      if (held) {
        LogCodec(llDebug, "destory codec mutex [%d].", held->handle);
        // Only a slot pointing at globalMutex frees it; any other slot is just cleared.
        if (globalMutex.get() == held) globalMutex.reset();
        *mutexSlot = nullptr;
      }
      return 0;
    default:
      LogCodec(llError, "error, invalid codec mutex operation %d.", op);
      return -1;
  }
}

void RegisterCodecLockManager() {
  // Destroying first keeps the create below from failing with "already exist".
  if (registeredSlot) CodecLockManager(&registeredSlot, lockDestroy);
  CodecLockManager(&registeredSlot, lockCreate);
}

void UnregisterCodecLockManager() { CodecLockManager(&registeredSlot, lockDestroy); }

// Without a registered mutex, obtain fails and Ok() is false, so OpenCodecLocked returns
// AVERROR(EPERM).
TCodecLockGuard::TCodecLockGuard() { held_ = CodecLockManager(&registeredSlot, lockObtain) == 0; }

TCodecLockGuard::~TCodecLockGuard() {
  if (held_) CodecLockManager(&registeredSlot, lockRelease);
}

int OpenCodecLocked(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
  TCodecLockGuard lock;
  if (!lock.Ok()) return AVERROR(EPERM);
  return ff::avcodec_open2(context, codec, options);
}

void FreeCodecLocked(AVCodecContext** context) {
  if (!context || !*context) return;
  TCodecLockGuard lock;
  ff::avcodec_free_context(context);
}

}  // namespace vidora
