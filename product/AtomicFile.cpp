/*
 * Implements whole-file reading and crash-safe replacement. WriteFileAtomically splits the path
 * and keeps the old file's mode through ExistingFileMode. It writes and flushes a mkstemp
 * temporary beside the target with WriteTemporaryFile, then ReplaceWithTemporary renames it over
 * the target and flushes the folder. A failing step removes the temporary and reports through
 * SetError, which reads errno, so errno must still hold the failing call's code when SetError
 * runs.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vidora {
namespace {

void SetError(std::string* error, const std::string& what, const std::string& path) {
  if (error) *error = what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t result = write(fd, bytes.data() + written, bytes.size() - written);
    // An interrupted write is retried; a short write continues from where it stopped.
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) {
      // A write of zero bytes would loop forever, so it fails with EIO to give SetError a code.
      if (result == 0) errno = EIO;
      return false;
    }
    written += size_t(result);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Examples: "data.bin" gives ".", "/data.bin" gives "/", "/a/b" gives "/a".
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is durable only once the folder's entry reaches the disk.  A
// folder that cannot be flushed does not undo the rename.
void FlushFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

mode_t ExistingFileMode(const std::string& path, mode_t fallback) {
  struct stat current {};
  // The 07777 mask keeps the setuid, setgid and sticky bits along with the permissions.
  return stat(path.c_str(), &current) == 0 ? (current.st_mode & 07777) : fallback;
}

std::optional<std::string> WriteTemporaryFile(const std::string& folder, std::string_view baseName,
                                              std::span<const uint8_t> bytes, mode_t mode,
                                              std::string* error) {
  std::string path = folder + "/." + std::string(baseName) + ".XXXXXX";
  // mkstemp replaces the XXXXXX in path in place, so path then names the created file.
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    SetError(error, "cannot create a temporary file in", folder);
    return std::nullopt;
  }
  bool written = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  // errno is saved before close, which may change it whether it fails or succeeds.
  const int writeErrno = errno;
  // A close failure after a good write still fails, with close's errno; an earlier failure keeps
  // its own errno.
  if (close(fd) != 0 && written) written = false;
  else if (!written) errno = writeErrno;
  if (!written) {
    SetError(error, "cannot write", path);
    unlink(path.c_str());
    return std::nullopt;
  }
  return path;
}

bool ReplaceWithTemporary(const std::string& temporary, const std::string& path,
                          std::string* error) {
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    SetError(error, "cannot replace", path);
    unlink(temporary.c_str());
    return false;
  }
  FlushFolder(FolderOf(path));
  return true;
}

bool WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                         std::string* error) {
  const size_t slash = path.rfind('/');
  const std::string folder = FolderOf(path);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::optional<std::string> temporary =
      WriteTemporaryFile(folder, name, bytes, ExistingFileMode(path), error);
  return temporary && ReplaceWithTemporary(*temporary, path, error);
}

}  // namespace vidora
