/*
 * Decides when a file name must reach the media libraries as "unicode:utf8:" plus its bytes, and
 * serves such names itself. ToLibraryName adds the prefix to names the locale cannot carry and
 * caps them at 2047 bytes. FromLibraryName strips it again, and OpenWideNameFile opens the bare
 * path with open(2) and wraps the descriptor in a TWideNameFile stream. The source is registered
 * with the URL opener under "unicode:" once libavformat is bound.
 */
#include "UnicodeProtocol.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FFApi.h"
#include "FFLoad.h"
#include "UrlOpener.h"

namespace vidora {

namespace {

constexpr size_t MaxLibraryName = 2047;

bool IsUtf8Charset() {
  const char* codeset = nl_langinfo(CODESET);
  // Only the spellings "UTF-8" and "utf8" count; any other codeset name, or a null result, is
  // taken as non-UTF-8.
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

bool HasNonAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return true;
  return false;
}

// Cuts a UTF-8 text to at most max bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

class TWideNameFile : public TCustomIoStream {
 public:
  explicit TWideNameFile(int fd) : fd_(fd) {}
  ~TWideNameFile() override { ::close(fd_); }

  int Read(uint8_t* buffer, int size) override {
    ssize_t n = ::read(fd_, buffer, size_t(size));
    return n < 0 ? -1 : int(n);
  }
  int Write(const uint8_t* buffer, int size) override {
    ssize_t n = ::write(fd_, buffer, size_t(size));
    return n < 0 ? -1 : int(n);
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

 private:
  int fd_;
};

}  // namespace

bool NeedsWideName(const std::string& name) {
  // Searching from index 1 skips a leading colon; wrapping the probe in colons matches whole
  // entries only, so "ht:x" gives ":ht:", which is not found.
  size_t colon = name.find(':', 1);
  if (colon != std::string::npos) {
    std::string probe = ":" + name.substr(0, colon) + ":";
    if (std::string(":unicode:stream:gopher:http:pipe:rtp:tcp:udp:").find(probe) !=
        std::string::npos)
      return false;
  }
  // Under a UTF-8 locale every name is representable; under any other locale
  // (including the default "C" locale) only ASCII survives the conversion.
  if (IsUtf8Charset()) return false;
  return HasNonAscii(name);
}

std::string ToLibraryName(const std::string& name) {
  // The prefix is added before the cut, so the 2047-byte cap counts it too.
  if (NeedsWideName(name)) return CutUtf8(std::string(WideNamePrefix) + name, MaxLibraryName);
  return CutUtf8(name, MaxLibraryName);
}

std::string FromLibraryName(const std::string& libraryName) {
  const size_t prefixLength = std::strlen(WideNamePrefix);
  if (libraryName.size() > prefixLength && libraryName.compare(0, prefixLength, WideNamePrefix) == 0)
    return libraryName.substr(prefixLength);
  return libraryName;
}

int OpenWideNameFile(const std::string& libraryName, int flags,
                     std::unique_ptr<TCustomIoStream>& out) {
  std::string path = FromLibraryName(libraryName);
  int openFlags = O_RDONLY;
  // READ_WRITE is tested first because it contains the WRITE bit.
  if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE)
    openFlags = O_RDWR | O_CREAT | O_TRUNC;
  else if (flags & AVIO_FLAG_WRITE)
    openFlags = O_WRONLY | O_CREAT | O_TRUNC;
  int fd = ::open(path.c_str(), openFlags | O_CLOEXEC, 0666);
  if (fd < 0) return AVERROR(errno);
  out = std::make_unique<TWideNameFile>(fd);
  return 0;
}

void RegisterWideNameProtocol() { RegisterStreamSource("unicode:", &OpenWideNameFile); }

// Wide names open once libavformat is bound.
const bool wideNamesHooked = RegisterBindingHook({libAVFormat, &RegisterWideNameProtocol, nullptr});

}  // namespace vidora
