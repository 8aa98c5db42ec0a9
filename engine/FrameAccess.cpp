#include "FrameAccess.h"

#include "Bitmap.h"
#include "BmpWriter.h"

namespace vidora {
namespace {

// Library seek flags, tried in this order: any frame first (lands closest to
// the time), then key frames after the time, then the key frame before it
// (which works even near the end of the file).  A picture decoded from a
// frame that is not a key frame lacks its references, so inter-coded video
// may show damage after the first kind of seek.
constexpr uint8_t SeekAnyFrame = 4;
constexpr uint8_t SeekDefault = 0;
constexpr uint8_t SeekBackward = 1;

}  // namespace

TProbeSession::TProbeSession() = default;

TProbeSession::~TProbeSession() { CloseVideoFile(); }

bool TProbeSession::OpenVideoFile(const std::string& path) {
  CloseVideoFile();
  try {
    decoder_ = std::make_unique<TFFDecoder>();
    decoder_->SetKeptPictureBudget(FrameAccessKeptPictureBytes);
    return decoder_->LoadFile(path);
  } catch (...) {
    decoder_.reset();
    return false;
  }
}

void TProbeSession::CloseVideoFile() {
  if (!decoder_) return;
  decoder_->CloseFile();
  decoder_.reset();
}

int64_t TProbeSession::GetCurrentPTS() const {
  // A decoder whose LoadFile failed is kept for its message but has no file.
  if (!decoder_ || !decoder_->FormatContext()) return 0;
  return decoder_->FramePTS();
}

bool TProbeSession::GetSiblingFrame(TByteWriter& stream, int32_t direction) {
  if (!decoder_) return false;
  const bool stepped = direction == NextFrameDirection ? decoder_->DecodeFrame()
                                                       : decoder_->DecodePreviousFrame();
  if (!stepped) return false;
  return WriteCurrentPicture(stream);
}

bool TProbeSession::GetDesireFrame(int64_t time, TByteWriter& stream) {
  if (!decoder_) return false;
  // Backward first: it lands on the key frame before the time, so decoding
  // forward gives a complete picture.  A seek to any frame would start
  // decoding without references and hand back a damaged picture; it stays
  // the last resort for files that cannot seek otherwise.
  if (!decoder_->Seek(SeekBackward, time) && !decoder_->Seek(SeekDefault, time) &&
      !decoder_->Seek(SeekAnyFrame, time))
    return false;
  // FramePTS without a value is the smallest integer, so such pictures are
  // passed over like early ones.
  do {
    if (!decoder_->DecodeFrame()) return false;
  } while (time > 0 && decoder_->FramePTS() < time);
  return WriteCurrentPicture(stream);
}

bool TProbeSession::IsLastFrame() const { return decoder_ && decoder_->EndOfStream(); }

bool TProbeSession::WriteCurrentPicture(TByteWriter& stream) {
  if (!decoder_->CopyToBitmap(bitmap_)) return false;
  return stream.SetPosition(0) && WriteBmpImage(stream, bitmap_);
}

}  // namespace vidora
