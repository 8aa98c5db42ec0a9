#include "OutputFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FFApi.h"

namespace vidora {

namespace {

constexpr const char* FilePrefix = "file:";

// A file descriptor opened for writing.  Close reports what closing found (a
// write the system could only complete then); the destructor closes a stream
// nobody closed.
class TOutputFileStream : public TCustomIoStream {
 public:
  explicit TOutputFileStream(int fd) : fd_(fd) {}
  ~TOutputFileStream() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int Read(uint8_t*, int) override {
    errno = EBADF;  // written only
    return -1;
  }
  int Write(const uint8_t* buffer, int size) override {
    int done = 0;
    while (done < size) {
      ssize_t n = ::write(fd_, buffer + done, size_t(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return -1;  // errno holds the reason
      }
      done += int(n);
    }
    return done;
  }
  int64_t Seek(int64_t position, int whence) override {
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    off_t at = ::lseek(fd_, off_t(position), whence);
    return at < 0 ? -1 : int64_t(at);
  }
  int64_t Size() override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
  }
  int Close() override {
    if (fd_ < 0) return 0;
    // A file whose last name went while it was written (deleted, or its
    // folder removed) took every byte and is lost all the same.
    struct stat st;
    const bool removed = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0;
    int rc = ::close(fd_);
    fd_ = -1;
    if (removed) return AVERROR(ENOENT);
    // The descriptor is gone whatever close says; EINTR lost nothing.
    return rc == 0 || errno == EINTR ? 0 : AVERROR(errno);
  }

 private:
  int fd_;
};

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Character devices and FIFOs take output without losing anything; files,
// folders, block devices and dangling links are "taken".
bool WritableAsItIs(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode); }

// Opens what is already at `path` when it is a device or FIFO.
int OpenExisting(const std::string& path, std::unique_ptr<TCustomIoStream>& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !WritableAsItIs(st)) return AVERROR(EEXIST);
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? AVERROR(EEXIST) : AVERROR(errno);
  // Something else may have taken the device's place since the check.
  if (::fstat(fd, &st) != 0 || !WritableAsItIs(st)) {
    ::close(fd);
    return AVERROR(EEXIST);
  }
  out = std::make_unique<TOutputFileStream>(fd);
  return 0;
}

}  // namespace

bool LocalOutputPath(const std::string& libraryName, std::string& path) {
  if (StartsWith(libraryName, "unicode:")) {
    path = FromLibraryName(libraryName);
    return true;
  }
  const char* protocol = ff::avio_find_protocol_name(libraryName.c_str());
  if (protocol && std::strcmp(protocol, "file") != 0) return false;
  path = protocol && StartsWith(libraryName, FilePrefix)
             ? libraryName.substr(std::strlen(FilePrefix))
             : libraryName;
  return true;
}

int OpenExclusiveOutput(const std::string& path, std::unique_ptr<TCustomIoStream>& out,
                        bool& created) {
  created = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno != EEXIST) return AVERROR(errno);
    return OpenExisting(path, out);
  }
  // Held until the stream closes: a clean-up of stale parts (OutputParts.h),
  // on this machine or another sharing the folder, leaves a locked file be.
  // Best effort: a file system without locks is written all the same.
  ::flock(fd, LOCK_EX | LOCK_NB);
  out = std::make_unique<TOutputFileStream>(fd);
  created = true;
  return 0;
}

}  // namespace vidora
