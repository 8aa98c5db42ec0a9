// The codec lock: one process-wide mutex that serialises every codec open and
// close across the conversion threads, the player and the main thread's
// decoder.  FFmpeg 5.1 has no lock-manager registration, so the engine keeps
// the manager itself and takes the lock around avcodec_open2 / free.
//
// Locking hierarchy of the engine.  A thread holding a lock may take only
// locks further down this list; the main thread counts as a lock of its own
// (a worker that waits for a main-thread call in RunInMainThread "holds"
// everything it holds while it waits), so a lock held while waiting for the
// main thread must be one the main thread never waits for while workers run.
//
//   1. Encoder terminate lock (engine/FFEncoder.h, recursive): the
//      terminate dispatch, batch start and stop.  Under it: the pause lock,
//      the terminate deliveries' lock, and a transcoder's start and release
//      (which free codecs and inputs).  In a batch run in the caller the
//      terminate handler runs under it.
//   2. Encoder pause lock: task pause and resume (a transcoder's state lock).
//   3. Encoder progress, preview, video-hook and audio-hook locks: each held
//      alone while its handler runs (progress and preview possibly on the
//      main thread while the worker waits).  The main thread takes them only
//      once the batch has ended.
//   4. Codec lock (this file): codec open and free.  The library logs from
//      inside: the log callback runs under it.
//   5. Interrupt registry lock (InterruptCB.h): its callbacks run under it
//      and may log.
//   6. Leaves, which call nothing that takes a lock: the transcoder's
//      codec-list lock (open flags only: codecs are opened and freed outside
//      it), state lock, preview lock and run-log lock (the log collector's
//      sink runs under whatever the logging thread holds, the codec lock
//      included, after the logger lock is released); the terminate
//      deliveries' lock; the
//      session's handler lock (engine/door/EngineSession.h); the loader's
//      on-demand lock (FFLoad.h: only the dynamic loader runs under it);
//      the URL opener's source registry (openers run after it is released);
//      the frame-hook module list (errors are logged after it is released); the block
//      store of task records; the logger lock (FFLog.cpp: lines are handed
//      out after it is released); innermost the main-thread queue lock.
//
// Log lines.  The logger's handler runs on the thread that logs, under
// whatever that thread holds, unless the lines go to the main thread: lines
// for the main thread are held back (TLogDeliveryHold, FFLog.h) while the
// thread holds the codec lock, the interrupt registry lock or the encoder's
// terminate lock, and handed over once it released them.  A handler called on
// the logging thread must therefore not call back into the engine.
#pragma once

#include "FFLog.h"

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
  // Outlives the hold of the mutex: what is logged meanwhile for the main
  // thread waits until the mutex is released (the main thread's decoder may
  // be waiting for it).
  TLogDeliveryHold logHold_;
  bool held_ = false;
};

// avcodec_open2 under the codec lock; AVERROR(EPERM) when the lock fails.
int OpenCodecLocked(AVCodecContext* context, const AVCodec* codec, AVDictionary** options);
// avcodec_free_context under the codec lock.
void FreeCodecLocked(AVCodecContext** context);

}  // namespace vidora
