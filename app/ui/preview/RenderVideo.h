// The preview renderer of the edit window: a frame-by-frame view of a task's
// source through the engine's frame access (open, next and previous frame,
// jump to a time, the time of the frame shown) and snapshots of the frame
// shown.
//
// Every operation runs synchronously on the main thread, the thread of the
// engine session; each fetched frame is handed to the frame callback before
// the call returns.  A fetch asked for while one runs (from inside the frame
// callback) is refused, so two fetches never overlap and frames arrive in
// the order they were asked for.
//
// The engine writes each frame as a bitmap file image into the renderer's
// memory stream; the renderer reads it back into a 24-bit QImage
// (QImage::Format_BGR888, the file's own byte order).
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>

#include "ByteWriter.h"

namespace vidora {

class TEngineSession;

// Snapshot kinds, by index: bmp, jpeg, gif, tiff, png.
enum class TSnapshotKind : int { Bmp = 0, Jpeg = 1, Gif = 2, Tiff = 3, Png = 4 };
inline constexpr int SnapshotFormatCount = 5;

// Saves `bitmap` as a picture file of kind `formatIndex` (TSnapshotKind).
// False for an index outside 0..4, a null bitmap, or a file that cannot be
// written.
bool SaveBitmapAs(const QImage& bitmap, int formatIndex, const QString& fileName);

// The picture in a bitmap file image as the engine writes it (24 bits,
// uncompressed, rows bottom-up), top row first; null for anything else or
// when the bytes are too few.
QImage ReadBitmapFileImage(const uint8_t* bytes, size_t size);

class TRenderVideo {
 public:
  // The frame shown and its time (microseconds from the stream start).
  using TFrameEvent = std::function<void(const QImage& frame, int64_t pts)>;

  explicit TRenderVideo(TEngineSession& engine);
  TRenderVideo(const TRenderVideo&) = delete;
  TRenderVideo& operator=(const TRenderVideo&) = delete;

  void SetOnFrame(TFrameEvent handler) { onFrame_ = std::move(handler); }

  // Closes the engine's video file when one is open, forgets the frame shown
  // and opens fileName for frame access; on success the file is open and
  // remembered as OpenedFile.
  bool OpenFile(const QString& fileName);
  // The engine's time of the frame shown (GetCurrentPTS).
  int64_t CurrentPTS() const;
  // Fetch the next frame, the one before the frame shown (before any frame
  // was shown: one of the last of the file), or the first frame at or after
  // `time`; each delivers it to the frame callback.  False when the engine
  // gives no frame or a fetch is running.
  bool NextFrame();
  bool PreviousFrame();
  bool FrameAt(int64_t time);
  bool IsOpen() const { return fileOpen_; }
  // Saves the frame shown (SaveBitmapAs); false before the first fetch.
  bool SaveSnapshot(int formatIndex, const QString& fileName) const;
  const QString& OpenedFile() const { return openedFile_; }
  // The frame shown; null before the first fetch after opening.
  const QImage& FrameBitmap() const { return frameBitmap_; }

 private:
  // Runs one engine fetch into the frame stream, reads the frame and
  // delivers it.
  bool Fetch(const std::function<bool(TByteWriter&)>& fetch);

  TEngineSession& engine_;
  QString openedFile_;
  TMemoryByteWriter frameStream_;
  QImage frameBitmap_;
  TFrameEvent onFrame_;
  bool fileOpen_ = false;
  bool fetching_ = false;
};

}  // namespace vidora
