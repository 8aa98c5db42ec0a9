/*
 * Implements a codec lock manager whose slot stores an integer handle for one process-wide mutex,
 * with create, obtain, release and destroy operations. A binding hook creates the mutex when
 * libavcodec is bound and destroys it when it is unbound. TCodecLockGuard obtains the lock in its
 * constructor and releases it in its destructor, and OpenCodecLocked and FreeCodecLocked wrap
 * their calls in such a guard.
 */
#include "CodecLock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "FFApi.h"
#include "FFLoad.h"
#include "FFLog.h"

namespace vidora {

namespace {

struct CodecMutex {
  int handle;
  std::mutex mutex;
};

// The one codec mutex ("global handle").  A slot holds the handle number of
// the mutex it was given, never a pointer: when the mutex is replaced, a stale
// slot then fails its waits instead of touching freed memory.
// Written only while loading/unloading (main thread) and by the manager ops.
std::unique_ptr<CodecMutex> globalMutex;
void* registeredSlot = nullptr;
int nextHandle = 1;

// The handle is stored as the pointer value itself; a null slot reads as 0, meaning no mutex.
int SlotHandle(void* const* slot) { return int(reinterpret_cast<intptr_t>(*slot)); }

void LogCodec(TLogLevel level, const char* format, int value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, value);
  DefaultLogger().Log(nullptr, level, buffer);
}

void LogCodec2(TLogLevel level, const char* format, int value, const char* text) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value, text);
  DefaultLogger().Log(nullptr, level, buffer);
}

CodecMutex* MutexOfSlot(void* const* slot) {
  int handle = SlotHandle(slot);
  // A handle from before a replacement no longer matches, so it yields nullptr.
  return globalMutex && globalMutex->handle == handle ? globalMutex.get() : nullptr;
}

}  // namespace

int CodecLockManager(void** mutexSlot, int op) {
  // While LoaderFinalizing() is true, every operation reports success without touching any state.
  if (LoaderFinalizing()) return 0;
  int handle = SlotHandle(mutexSlot);
  switch (op) {
    case lockCreate:
      // Create refuses a slot that already holds a handle.
      if (handle) {
        LogCodec(llError, "error, codec mutex [%d] already exist.", handle);
        return -1;
      }
      if (globalMutex) {
        LogCodec(llWarning, "warning, local codec mutex [%d] not destroyed.", globalMutex->handle);
        globalMutex.reset();
      }
      globalMutex = std::make_unique<CodecMutex>();
      // Handles start at 1 and only increase, so 0 always means an empty slot.
      globalMutex->handle = nextHandle++;
      LogCodec(llDebug, "create codec mutex [%d].", globalMutex->handle);
      *mutexSlot = reinterpret_cast<void*>(intptr_t(globalMutex->handle));
      return 0;
    case lockObtain:
    case lockRelease: {
      if (!handle) {
        DefaultLogger().Log(nullptr, llError, "error, codec mutex not available.");
        return -1;
      }
      CodecMutex* mutex = MutexOfSlot(mutexSlot);
      if (op == lockObtain) {
        if (!mutex) {
          LogCodec2(llError, "error, could not wait on codec mutex [%d]: %s.", handle,
                    std::strerror(EINVAL));
          return -1;
        }
        // This blocks until the mutex is free; the obtain is logged only after it is held.
        mutex->mutex.lock();
        LogCodec(llDebug, "obtain codec mutex [%d].", handle);
        return 0;
      }
      if (!mutex) {
        LogCodec2(llError, "error, could not release codec mutex [%d]: %s.", handle,
                  std::strerror(EINVAL));
        return -1;
      }
      // The release is logged while the mutex is still held, before unlocking.
      LogCodec(llDebug, "release codec mutex [%d].", handle);
      mutex->mutex.unlock();
      return 0;
    }
    case lockDestroy:
      if (handle) {
        LogCodec(llDebug, "destory codec mutex [%d].", handle);
        // The mutex is freed only if the slot's handle is current, but the slot is cleared either
        // way. An empty slot also returns 0.
        if (MutexOfSlot(mutexSlot)) globalMutex.reset();
        *mutexSlot = nullptr;
      }
      return 0;
    default:
      LogCodec(llError, "error, invalid codec mutex operation %d.", op);
      return -1;
  }
}

void RegisterCodecLockManager() {
  // Destroying first is required, because create fails on a slot that still holds a handle.
  if (registeredSlot) CodecLockManager(&registeredSlot, lockDestroy);
  CodecLockManager(&registeredSlot, lockCreate);
}

void UnregisterCodecLockManager() { CodecLockManager(&registeredSlot, lockDestroy); }

// held_ is true only if the obtain succeeded, so the destructor never releases a lock it did not
// take.
TCodecLockGuard::TCodecLockGuard() { held_ = CodecLockManager(&registeredSlot, lockObtain) == 0; }

TCodecLockGuard::~TCodecLockGuard() {
  if (held_) CodecLockManager(&registeredSlot, lockRelease);
}

int OpenCodecLocked(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
  TCodecLockGuard lock;
  // If the lock cannot be obtained, EPERM is returned and the codec is not opened.
  if (!lock.Ok()) return AVERROR(EPERM);
  return ff::avcodec_open2(context, codec, options);
}

void FreeCodecLocked(AVCodecContext** context) {
  // Does nothing for a null pointer, an already freed context, or an unbound avcodec_free_context.
  if (!context || !*context || !ff::avcodec_free_context) return;
  TCodecLockGuard lock;
  ff::avcodec_free_context(context);
}

// The codec lock exists while libavcodec is bound.
const bool codecLockHooked =
    RegisterBindingHook({libAVCodec, &RegisterCodecLockManager, &UnregisterCodecLockManager});

}  // namespace vidora
