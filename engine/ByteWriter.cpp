/*
 * Two byte sinks share one interface of SetPosition and Write: a memory writer that grows a byte
 * vector and a file writer over a POSIX descriptor. Both report failure by returning false rather
 * than throwing. The file writer opens its file in the constructor; when that fails, its fd_ stays
 * negative, every later call returns false, and errorText_ keeps the path with the system message.
 */
#include "ByteWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace vidora {

bool TMemoryByteWriter::SetPosition(int64_t position) {
  // A position past the current end is accepted; it has no effect until the next Write.
  if (position < 0 || uint64_t(position) > std::numeric_limits<size_t>::max()) return false;
  position_ = size_t(position);
  return true;
}

bool TMemoryByteWriter::Write(const void* data, size_t size) {
  if (size == 0) return true;
  // Refuses a write whose end offset would wrap around size_t.
  if (position_ > std::numeric_limits<size_t>::max() - size) return false;
  const size_t end = position_ + size;
  // Allocation failures from resize are turned into a false result, and position_ is not moved.
  try {
    if (end > bytes_.size()) bytes_.resize(end);  // a gap left by SetPosition becomes zeros
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  std::memcpy(bytes_.data() + position_, data, size);
  position_ = end;
  return true;
}

void TMemoryByteWriter::Clear() {
  bytes_.clear();
  position_ = 0;
}

TFileByteWriter::TFileByteWriter(const std::string& path) {
  // O_TRUNC empties an existing file; the mode 0666 is further reduced by the process umask.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) errorText_ = path + ": " + std::strerror(errno);
}

TFileByteWriter::~TFileByteWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool TFileByteWriter::SetPosition(int64_t position) {
  if (fd_ < 0 || position < 0) return false;
  if (::lseek(fd_, off_t(position), SEEK_SET) < 0) {
    // Replaces errorText_ with the system message alone, without the path.
    errorText_ = std::strerror(errno);
    return false;
  }
  return true;
}

bool TFileByteWriter::Write(const void* data, size_t size) {
  if (fd_ < 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // write may store fewer bytes than asked, so the loop advances by the count it returns; an
    // interrupted call (EINTR) is retried.
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      errorText_ = std::strerror(errno);
      return false;
    }
    bytes += written;
    size -= size_t(written);
  }
  return true;
}

}  // namespace vidora
