/*
 * Fetches preview frames from the engine session and saves snapshots of them. Each request goes
 * through Fetch, which has the engine write a bitmap file image into frameStream_. Fetch then
 * decodes it with ReadBitmapFileImage into frameBitmap_ and passes it to the frame callback.
 * SaveSnapshot writes that frame out through SaveBitmapAs.
 */
#include "RenderVideo.h"

#include <QImageWriter>

#include <cstring>

#include "EngineSession.h"
#include "GifWriter.h"

namespace vidora {
namespace {

// Qt's writer names of the snapshot kinds; GIF has a writer of its own.
constexpr const char* SnapshotFormats[SnapshotFormatCount] = {"bmp", "jpeg", "gif", "tiff", "png"};

// Little-endian, as the bitmap file format stores its fields.
uint32_t Read32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
         uint32_t(bytes[3]) << 24;
}

uint16_t Read16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

}  // namespace

bool SaveBitmapAs(const QImage& bitmap, int formatIndex, const QString& fileName) {
  if (formatIndex < 0 || formatIndex >= SnapshotFormatCount || bitmap.isNull()) return false;
  // Qt has no GIF writer, so this kind goes to WriteGifFile.
  if (formatIndex == int(TSnapshotKind::Gif)) return WriteGifFile(bitmap, fileName);
  QImageWriter writer(fileName, SnapshotFormats[formatIndex]);
  return writer.write(bitmap);
}

QImage ReadBitmapFileImage(const uint8_t* bytes, size_t size) {
  constexpr size_t HeadersSize = 54;
  if (!bytes || size < HeadersSize || bytes[0] != 'B' || bytes[1] != 'M') return {};
  const uint32_t pixelOffset = Read32(bytes + 10);
  const auto width = int32_t(Read32(bytes + 18));
  const auto height = int32_t(Read32(bytes + 22));
  // Offsets follow the bitmap file layout: 14 holds the info header size (40), 28 the bit count
  // (24) and 30 the compression (0, none). Any other layout is refused.
  if (Read32(bytes + 14) != 40 || Read16(bytes + 28) != 24 || Read32(bytes + 30) != 0)
    return {};
  // A negative height would mean top-down rows, so only bottom-up images pass.
  if (width <= 0 || height <= 0) return {};
  // Rows are padded to 4 bytes: width 3 gives 9 bytes of pixels in a 12-byte row.
  const size_t rowBytes = (size_t(width) * 3 + 3) / 4 * 4;
  // Dividing the remaining bytes by rowBytes, rather than multiplying rowBytes by height, keeps
  // this check from overflowing.
  if (pixelOffset < HeadersSize || pixelOffset > size ||
      (size - pixelOffset) / rowBytes < size_t(height))
    return {};
  QImage picture(width, height, QImage::Format_BGR888);
  if (picture.isNull()) return {};
  const uint8_t* bottom = bytes + pixelOffset;
  for (int y = 0; y < height; ++y)
    std::memcpy(picture.scanLine(y), bottom + size_t(height - 1 - y) * rowBytes, size_t(width) * 3);
  return picture;
}

TRenderVideo::TRenderVideo(TEngineSession& engine) : engine_(engine) {}

bool TRenderVideo::OpenFile(const QString& fileName) {
  if (fileOpen_) engine_.CloseVideoFile();
  // Cleared before opening, so a failed open leaves no file open and no frame shown, while
  // openedFile_ keeps the earlier name.
  fileOpen_ = false;
  frameBitmap_ = QImage();
  if (!engine_.OpenVideoFile(fileName.toStdString())) return false;
  fileOpen_ = true;
  openedFile_ = fileName;
  return true;
}

int64_t TRenderVideo::CurrentPTS() const { return engine_.GetCurrentPTS(); }

bool TRenderVideo::NextFrame() {
  return Fetch([this](TByteWriter& stream) {
    return engine_.GetSiblingFrame(stream, NextFrameDirection);
  });
}

bool TRenderVideo::PreviousFrame() {
  return Fetch([this](TByteWriter& stream) { return engine_.GetSiblingFrame(stream, 0); });
}

bool TRenderVideo::FrameAt(int64_t time) {
  return Fetch([this, time](TByteWriter& stream) { return engine_.GetDesireFrame(time, stream); });
}

bool TRenderVideo::SaveSnapshot(int formatIndex, const QString& fileName) const {
  if (frameBitmap_.isNull()) return false;
  return SaveBitmapAs(frameBitmap_, formatIndex, fileName);
}

bool TRenderVideo::Fetch(const std::function<bool(TByteWriter&)>& fetch) {
  if (fetching_) return false;
  fetching_ = true;
  // Resets fetching_ on every return path, including the early failures below.
  struct TRelease {
    bool& flag;
    ~TRelease() { flag = false; }
  } release{fetching_};

  if (!fetch(frameStream_)) return false;
  const std::vector<uint8_t>& bytes = frameStream_.Bytes();
  QImage frame = ReadBitmapFileImage(bytes.data(), bytes.size());
  // On failure frameBitmap_ keeps the frame shown before.
  if (frame.isNull()) return false;
  frameBitmap_ = std::move(frame);
  if (onFrame_) onFrame_(frameBitmap_, CurrentPTS());
  return true;
}

}  // namespace vidora
