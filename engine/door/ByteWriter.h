// The writable byte stream the engine hands pictures to.
//
// Frame access writes each picture as a bitmap file image into a stream the
// host owns.  TByteWriter is the whole contract the engine needs: move the
// write position and write bytes there.  It is deliberately small so that the
// flat C interface can wrap a host's own stream (a callback pair) in it, and
// so that a GUI can pass an in-memory buffer.
//
// Writers are not thread-safe; the engine uses a writer only for the duration
// of one call and keeps no pointer to it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vidora {

// The direction of frame access's GetSiblingFrame (engine session) that
// decodes the next picture into the writer; every other value steps back one
// picture.
inline constexpr int32_t NextFrameDirection = 1;

class TByteWriter {
 public:
  virtual ~TByteWriter() = default;

  // Moves the write position to `position` bytes from the start.  A position
  // past the current end is allowed where the medium allows it (the gap reads
  // as zero bytes); a negative position fails.  False on failure.
  virtual bool SetPosition(int64_t position) = 0;
  // Writes `size` bytes at the write position and advances it, overwriting
  // what is there and extending the stream at its end.  False when not every
  // byte was written.
  virtual bool Write(const void* data, size_t size) = 0;
};

// A stream in memory: a growing byte buffer.
class TMemoryByteWriter : public TByteWriter {
 public:
  bool SetPosition(int64_t position) override;
  bool Write(const void* data, size_t size) override;

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  int64_t Position() const { return int64_t(position_); }
  // Empties the buffer and moves the position to 0.
  void Clear();

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

// A stream over a file, created (or emptied) when the writer is made and
// closed with it.  Writes go straight to the file; there is no buffer to flush.
class TFileByteWriter : public TByteWriter {
 public:
  // Opens `path` (UTF-8) for writing, creating it or truncating it.  When that
  // fails, IsOpen() is false, ErrorText() says why and every call fails.
  explicit TFileByteWriter(const std::string& path);
  ~TFileByteWriter() override;
  TFileByteWriter(const TFileByteWriter&) = delete;
  TFileByteWriter& operator=(const TFileByteWriter&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& ErrorText() const { return errorText_; }

  bool SetPosition(int64_t position) override;
  bool Write(const void* data, size_t size) override;

 private:
  int fd_ = -1;
  std::string errorText_;
};

}  // namespace vidora
