// What a host of the encoder component handles without the component's own
// header (FFEncoder.h, which brings the transcoder and the media library
// headers with it): the component's exceptions, the handler types of its
// events and the picture a video hook handler receives.  The sender and the
// hook's bitmap appear here only as declared classes.  The records are those
// of EncoderEvents.h; the threads each handler runs on are told in
// FFEncoder.h.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "EncoderEvents.h"

namespace vidora {

class TBitmap;
class TCustomEncoder;
class THookBitmap;

// Misuse of the component: an operation refused while a batch works
// (EEncoderBusy), or a task index out of range (EEncoderIndexError).
class EEncoderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Cannot %s while working.": while a batch works the task list stays as it
// is and no other batch starts.
class EEncoderBusy : public EEncoderError {
 public:
  using EEncoderError::EEncoderError;
};

// "List index out of bounds (%d)".
class EEncoderIndexError : public EEncoderError {
 public:
  using EEncoderError::EEncoderError;
};

// The picture of a video hook event, converted to a bitmap only when the
// handler asks for it.  Read and Edit point info.Bitmap at the view they
// return; Edit also has the bitmap written back into the frame when the
// handler leaves info.Update set.  Both throw THookBitmapError when the
// picture cannot be converted (the hook is then turned off).  Valid during
// the handler call only.
class THookPicture {
 public:
  THookPicture(THookBitmap& bitmap, THookInfo& info) : bitmap_(bitmap), info_(info) {}
  THookPicture(const THookPicture&) = delete;
  THookPicture& operator=(const THookPicture&) = delete;

  int Width() const;
  int Height() const;
  const TBitmapView* Read();
  TBitmapView* Edit();

 private:
  TBitmapView* Lend(TBitmap& bitmap);

  THookBitmap& bitmap_;
  THookInfo& info_;
  TBitmapView view_{};
};

// Events.  The sender is the component; records are the component's, valid
// during the call only: copy what you keep.
using TProgressEvent = std::function<void(TCustomEncoder& sender, const TProgressInfo* info)>;
using TTerminateEvent = std::function<void(TCustomEncoder& sender, const TTerminateInfo& info)>;
using TPreviewBitmapEvent = std::function<void(TCustomEncoder& sender, const TPreviewInfo& info)>;
using TVideoHookEvent =
    std::function<void(TCustomEncoder& sender, THookInfo* info, THookPicture& picture)>;

}  // namespace vidora
