// Frame access: the engine session's one decoder, which keeps an input open
// so that a host can step through its pictures and fetch each as a bitmap
// file image.
//
// TProbeSession owns at most one TFFDecoder.  The engine session owns one
// TProbeSession; its flat functions (OpenVideoFile, CloseVideoFile,
// GetCurrentPTS, GetSiblingFrame, GetDesireFrame, IsLastFrame) forward to the
// members of the same names, and PreAnalysizeFile (PreAnalyze.h) probes
// through the same decoder, closing any file open for frame access.
//
// Failures are reported by results only; the reason stays in the decoder's
// LastErrMsg() while the decoder exists (a failed OpenVideoFile keeps its
// decoder for that).  Called on the host's main thread only; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Bitmap.h"
#include "ByteWriter.h"
#include "FFDecode.h"

namespace vidora {

// Picture memory the frame-access decoder keeps of the pictures it decoded
// since the last key frame (TFFDecoder::SetKeptPictureBudget): about 60
// pictures of 1920x1080, so a run of steps back after a jump or a step back
// across a key frame decodes that group of pictures once, not once per step.
inline constexpr size_t FrameAccessKeptPictureBytes = size_t(192) << 20;

class TProbeSession {
 public:
  TProbeSession();
  ~TProbeSession();
  TProbeSession(const TProbeSession&) = delete;
  TProbeSession& operator=(const TProbeSession&) = delete;

  // Closes any open file, makes a new decoder keeping
  // FrameAccessKeptPictureBytes of pictures and opens `path` (UTF-8) with
  // a detected format.  When making or opening the decoder throws (e.g. the
  // media libraries are not loaded) there is no decoder afterwards and the
  // result is false.
  bool OpenVideoFile(const std::string& path);
  // Closes the file and frees the decoder, when there is one.
  void CloseVideoFile();

  // FramePTS (microseconds from the stream start) of the current picture; 0
  // without an open file.  A file with no picture decoded yet gives the
  // no-value marker (NoTimestamp, the library's AV_NOPTS_VALUE).
  int64_t GetCurrentPTS() const;
  // Decodes the next picture (direction 1) or steps back one picture (any
  // other direction) of the current video stream and writes it into `stream`
  // from position 0 as a bitmap file image.  False, with nothing written,
  // without a decoder or when the step or the bitmap copy fails; false too
  // when the stream refuses the bytes.
  bool GetSiblingFrame(TByteWriter& stream, int32_t direction);
  // Seeks to `time` (microseconds from the stream start), decodes up to the
  // first picture at or after it (one picture for a time of 0 or less) and
  // writes it like GetSiblingFrame.  False, with nothing written, when no
  // seek succeeds or decoding meets the end (IsLastFrame() is then true).
  bool GetDesireFrame(int64_t time, TByteWriter& stream);
  // EndOfStream of the open file; false without a decoder.
  bool IsLastFrame() const;

  // The session's decoder (null without one): for its LastErrMsg and for
  // probing.  Borrowed; valid until the next OpenVideoFile or CloseVideoFile.
  TFFDecoder* Decoder() const { return decoder_.get(); }

 private:
  // Copies the current picture and writes it into `stream` from position 0.
  bool WriteCurrentPicture(TByteWriter& stream);

  std::unique_ptr<TFFDecoder> decoder_;
  // The picture being written, kept so that a step allocates nothing.
  TBitmap bitmap_;
};

}  // namespace vidora
