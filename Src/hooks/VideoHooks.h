// Hooks and previews of one conversion: what the transcoder's owner and the
// frame-hook plug-ins get to see and change while a conversion runs.
//
// THookState belongs to one transcoder object.  The transcoder calls it at
// four points of its loop (all on the conversion thread):
//   - PreprocessDecodedPicture: each decoded video picture (deinterlace, then
//     the video input hook or else the frame-hook plug-ins);
//   - EncodePicture (= OutputHook + Preview): each picture about to be encoded;
//   - AudioHook: each decoded audio block, before the volume is applied;
//   - Release: after the conversion.
// and asks CheckCopyCompatibility at set-up for every copied stream.
//
// Pictures reach a video hook handler as a THookBitmap that converts to the
// engine's bitmap only when the handler reads or draws on it, and is written
// back into the picture only when the handler drew on it and left `update`
// set: a handler that looks at nothing costs no colour conversion.
//
// Failures of hooks and previews never stop a conversion: they are logged
// (process-wide logger) and the hook or preview concerned is turned off.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
struct AVFrame;
}

#include "Bitmap.h"
#include "Deinterlacer.h"
#include "FormatConverter.h"
#include "FrameHooks.h"

namespace vidora {

// Work counters of a THookState (conversion thread only).
struct THookCounters {
  int64_t ToBitmap = 0;    // pictures converted into a bitmap (hooks and previews)
  int64_t FromBitmap = 0;  // bitmaps written back into a picture
  int64_t Previews = 0;    // preview bitmaps handed to the preview callback
};

// Raised by THookBitmap when the picture cannot be converted; the handler may
// let it pass (CallVideoHook reports it) or catch it.
class THookBitmapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The picture offered to a video hook handler, as a bitmap made on first use.
// Lives for one handler call.  The bitmap is the converter's own; do not keep
// a reference to it after the handler returns, and do not change its size or
// pixel format.
class THookBitmap {
 public:
  THookBitmap(TFormatConverter& converter, const AVFrame& picture, THookCounters* counters);
  THookBitmap(const THookBitmap&) = delete;
  THookBitmap& operator=(const THookBitmap&) = delete;

  // Size of the picture (no conversion needed).
  int Width() const;
  int Height() const;

  // The picture as a bitmap, for looking at.  Throws THookBitmapError with the
  // converter's error text when it cannot be converted.
  const TBitmap& Read();
  // The picture as a bitmap, for drawing on: written back into the picture
  // when the handler leaves `update` set.  Throws like Read.
  TBitmap& Edit();

  bool Converted() const { return converted_; }
  bool Edited() const { return edited_; }
  bool Failed() const { return failed_; }

 private:
  void Convert();

  TFormatConverter& converter_;
  const AVFrame& picture_;
  THookCounters* counters_;
  bool converted_ = false;
  bool edited_ = false;
  bool failed_ = false;
};

// Video input and output hooks.  stop comes in false: set it to have the hook
// removed for the rest of the conversion.  update comes in true: clear it when
// the picture must stay as it was.  pts in microseconds (AV_NOPTS_VALUE when
// unknown); frameNumber counts from 1.
using TVideoHookProc = std::function<void(void* sender, THookBitmap& bitmap, bool& stop,
                                          bool& update, int64_t pts, int frameNumber)>;
// Audio hook: interleaved samples of `format` (always a packed format), which
// the handler may change in place; size in bytes; pts in microseconds.
using TAudioHookProc = std::function<void(void* sender, uint8_t* samples, AVSampleFormat format,
                                          int channels, int sampleRate, int size, int64_t pts)>;
// Preview bitmaps (at most one per PreviewInterval).
using TPreviewBitmapProc =
    std::function<void(void* sender, const TBitmap& bitmap, int64_t pts, int frameNumber)>;

// A writable picture owned by the hooks, reused from picture to picture.
class THookBuffer {
 public:
  // Makes Frame() a writable picture of like's format and size carrying
  // like's properties (timing, flags, side data); the pixels are undefined.
  // Keeps the pixel memory when the geometry is unchanged and nobody else
  // holds it.  False when memory runs out.
  bool Prepare(const AVFrame& like);
  // Prepare, then copies like's pixels.
  bool CopyFrom(const AVFrame& like);
  // The frame (allocated on first use; nullptr when memory runs out).
  AVFrame* Frame();
  bool Holds(const AVFrame* picture) const { return picture && picture == frame_.get(); }
  void Free() { frame_.reset(); }

 private:
  TFramePtr frame_;
};

// The shared video hook step.  Calls `callback` with the picture as a lazy
// bitmap made by `converter`.  An exception of the handler is logged as
// "Error occurs VideoHook event: <message>" and clears update; a failed
// conversion logs the converter's error text and stops the hook.  When the
// handler drew on the bitmap and update stays set, the bitmap is written back:
// into `picture` itself when it is `buffer`'s frame, otherwise into `buffer`
// ("hook buf malloc error." when that fails).  When stop is set at the end,
// `callback` is cleared.  bitmapCurrent tells whether converter.Bitmap() now
// shows the picture handed on.  Returns that picture: `picture` or `buffer`'s.
AVFrame* CallVideoHook(TVideoHookProc& callback, void* sender, TFormatConverter& converter,
                       bool& bitmapCurrent, int64_t pts, int frameNumber, AVFrame* picture,
                       THookBuffer& buffer, THookCounters* counters = nullptr);

// Preview flag bits.
constexpr uint8_t PreviewWindowFlag = 1;  // own preview window (not on this platform)
constexpr uint8_t PreviewBitmapFlag = 2;  // preview bitmaps to PreviewBitmapProc

// The lock over the preview flags of every THookState in the process (a leaf
// lock, CodecLock.h: logging and the preview callback run outside it), so an
// owner may change them from its own thread while conversions run.
std::mutex& VideoPreviewLock();

class THookState {
 public:
  // sender is handed to every callback (the transcoder object).
  explicit THookState(void* sender = nullptr);
  ~THookState();
  THookState(const THookState&) = delete;
  THookState& operator=(const THookState&) = delete;

  // ---- Set by the owner before the conversion starts ----
  void* Sender;
  TVideoHookProc VideoInputHookProc;
  TVideoHookProc VideoOutputHookProc;
  TAudioHookProc AudioHookProc;
  TPreviewBitmapProc PreviewBitmapProc;
  bool Deinterlace = false;          // "deinterlace": decoded pictures are deinterlaced
  int64_t PreviewInterval = 100000;  // us between two preview bitmaps
  // Monotonic clock in microseconds for the preview interval (tests inject
  // their own); empty means the library's relative clock.
  std::function<int64_t()> Clock;

  // The hook converter (input hook) and the preview converter (output hook
  // and previews).  Their bitmap depth is the hooks' (24 unless set).
  TFormatConverter& HookConverter() { return hookConverter_; }
  TFormatConverter& PreviewConverter() { return previewConverter_; }
  // Sets both converters' bitmap depth; throws like TFormatConverter::SetBitsPixel.
  void SetBitsPixel(int bits);

  // "vhook": adds a plug-in instance (AddFrameHook of FrameHooks.h).  0 on
  // success; a negative result means the option fails with
  // "Failed to add video hook function: " + value.
  int AddFrameHook(const std::string& value);
  const TFrameHookChain& FrameHooks() const { return frameHooks_; }

  // ---- Set-up checks ----
  bool HasAudioHook() const { return bool(AudioHookProc); }
  bool HasVideoHooks() const { return VideoInputHookProc || VideoOutputHookProc; }
  bool HasFrameHooks() const { return !frameHooks_.Empty(); }
  bool PreviewOn() const { return PreviewFlags() != 0; }
  // Anything that needs the decoded pictures of a video stream.
  bool HasAnyVideoHook() const { return HasVideoHooks() || HasFrameHooks() || PreviewOn(); }

  // ---- Previews (any thread, under VideoPreviewLock) ----
  void SetPreviewFlags(uint8_t flags);
  uint8_t PreviewFlags() const;

  // ---- Call points (conversion thread) ----

  // A decoded video picture: deinterlaced when Deinterlace is set, then
  // offered to the video input hook, or else run through the frame-hook
  // plug-ins.  Returns the picture to hand on: `picture` itself when nothing
  // changed it, else a picture owned by this object, valid until the next
  // call or Release.  pts is the input stream's current time (us),
  // frameNumber its hook frame counter.
  AVFrame* PreprocessDecodedPicture(AVFrame* picture, int64_t pts, int frameNumber);
  // A picture about to be encoded, offered to the video output hook.  Same
  // contract for the result.  bitmapCurrent: the preview converter's bitmap
  // shows the result (false without an output hook).
  AVFrame* OutputHook(AVFrame* picture, int64_t pts, int frameNumber, bool& bitmapCurrent);
  // A preview bitmap of the picture to be encoded when the bitmap preview is
  // on and PreviewInterval has passed since the last one.  bitmapCurrent as
  // given by OutputHook for this picture (saves converting it again).
  void Preview(const AVFrame& picture, int64_t pts, int frameNumber, bool bitmapCurrent);
  // OutputHook, then Preview of the picture it returns; returns that picture.
  AVFrame* EncodePicture(AVFrame* picture, int64_t pts, int frameNumber);
  // A decoded audio block, before the volume: the audio hook sees (and may
  // change) its samples interleaved.  The frame is made writable first.
  void AudioHook(AVFrame& samples, int64_t pts);

  // The release after a conversion: plug-in instances, buffers, deinterlacer,
  // preview timing.  Callbacks and flags stay as the owner set them.
  void Release();

  const THookCounters& Counters() const { return counters_; }

 private:
  AVFrame* RunFrameHookChain(AVFrame* picture, int64_t pts);
  int64_t Now() const;
  void DeliverPreview(const AVFrame& picture, int64_t pts, int frameNumber, bool reuseBitmap);

  TFormatConverter hookConverter_;
  TFormatConverter previewConverter_;
  TFrameHookChain frameHooks_;
  TDeinterlacer deinterlacer_;
  THookBuffer decodedBuffer_;  // pre-processing picture
  THookBuffer outputBuffer_;   // output hook picture
  std::vector<uint8_t> audioScratch_;
  THookCounters counters_;

  // Protected by VideoPreviewLock().
  uint8_t previewFlags_ = 0;
  bool previewFlagsChanged_ = false;
  bool previewed_ = false;  // lastPreview_ is valid
  int64_t lastPreview_ = 0;
  bool windowNoticeGiven_ = false;
};

// The reason a stream of `type` cannot be copied (its frames are not decoded)
// while these hooks are on, or "" when it can.  The texts are the set-up
// errors of the transcoder.
std::string CheckCopyCompatibility(const THookState& hooks, AVMediaType type);

}  // namespace vidora
