// The codec lock: one process-wide mutex that serialises every codec open and
// close across the conversion threads, the player and the main thread's
// decoder.  FFmpeg 5.1 has no lock-manager registration, so the engine keeps
// the manager itself and takes the lock around avcodec_open2 / free.
#pragma once

extern "C" {
struct AVCodecContext;
struct AVCodec;
struct AVDictionary;
}

namespace vidora {

enum TCodecLockOp { lockCreate = 0, lockObtain = 1, lockRelease = 2, lockDestroy = 3 };

// The lock-manager operation on a mutex slot: 0 success, -1 failure.  Every
// operation logs its message through the process-wide logger.
int CodecLockManager(void** mutexSlot, int op);

// Creates the engine's codec mutex (destroying an earlier one): called when
// avcodec is bound.  Unregister destroys it: called before avcodec is freed.
void RegisterCodecLockManager();
void UnregisterCodecLockManager();

// Scoped hold of the codec lock.  Ok() is false when the mutex is not
// available (the failure is logged).
class TCodecLockGuard {
 public:
  TCodecLockGuard();
  ~TCodecLockGuard();
  TCodecLockGuard(const TCodecLockGuard&) = delete;
  TCodecLockGuard& operator=(const TCodecLockGuard&) = delete;
  bool Ok() const { return held_; }

 private:
  bool held_ = false;
};

// avcodec_open2 under the codec lock; AVERROR(EPERM) when the lock fails.
int OpenCodecLocked(AVCodecContext* context, const AVCodec* codec, AVDictionary** options);
// avcodec_free_context under the codec lock.
void FreeCodecLocked(AVCodecContext** context);

}  // namespace vidora
