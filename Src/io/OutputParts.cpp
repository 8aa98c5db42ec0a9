#include "OutputParts.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace vidora {

namespace {

// The longest file name most file systems take (NAME_MAX).
constexpr size_t MaxNameBytes = 255;
// Unfinished names tried before giving up.
constexpr int MaxUnfinishedNumber = 10000;

struct TSplitPath {
  std::string Folder;  // with its trailing "/", or "" for the current folder
  std::string Stem;
  std::string Extension;  // from the last ".", or ""
};

TSplitPath SplitPath(const std::string& path) {
  TSplitPath split;
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  split.Folder = path.substr(0, nameStart);
  const std::string name = path.substr(nameStart);
  const size_t dot = name.rfind('.');
  split.Stem = dot == std::string::npos ? name : name.substr(0, dot);
  split.Extension = dot == std::string::npos ? "" : name.substr(dot);
  return split;
}

// `stem` cut at a UTF-8 character boundary so that `fixedBytes` more bytes
// still fit in one file name.
std::string FitStem(const std::string& stem, size_t fixedBytes) {
  if (stem.size() + fixedBytes <= MaxNameBytes) return stem;
  size_t length = fixedBytes >= MaxNameBytes ? 0 : MaxNameBytes - fixedBytes;
  while (length > 0 && (static_cast<unsigned char>(stem[length]) & 0xC0) == 0x80) --length;
  return stem.substr(0, length);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The entries of a folder, read before anything in it changes.
bool FolderEntries(const std::string& folder, std::vector<std::string>& names) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()),
                                          &closedir);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) names.emplace_back(entry->d_name);
  return true;
}

// True when a process holds a lock on the file: the writer of a part keeps
// one while it writes (OutputFile.h), also when it runs on another machine
// that shares the folder, where its process id means nothing here.
bool LockedByAWriter(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

bool IsNotSupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EPERM;
}

}  // namespace

std::string PartPath(const std::string& finalPath, pid_t pid) {
  const TSplitPath split = SplitPath(finalPath);
  const std::string tail =
      std::string(PartMarker) + std::to_string(pid) + std::string(PartSuffix) + split.Extension;
  return split.Folder + "." + FitStem(split.Stem, 1 + tail.size()) + tail;
}

std::string PartPath(const std::string& finalPath) { return PartPath(finalPath, getpid()); }

bool IsPartName(std::string_view fileName, pid_t& pid) {
  if (fileName.size() < 2 || fileName.front() != '.') return false;
  const size_t marker = fileName.rfind(PartMarker);
  if (marker == std::string_view::npos || marker < 1) return false;
  std::string_view rest = fileName.substr(marker + PartMarker.size());
  size_t digits = 0;
  long long value = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    value = value * 10 + (rest[digits] - '0');
    if (++digits > 9) return false;  // no pid has that many digits
  }
  if (digits == 0 || value <= 0) return false;
  rest.remove_prefix(digits);
  if (!rest.starts_with(PartSuffix)) return false;
  rest.remove_prefix(PartSuffix.size());
  // Nothing, or the final name's extension: one "." and no other.
  if (!rest.empty() && (rest.front() != '.' || rest.find('.', 1) != std::string_view::npos))
    return false;
  pid = pid_t(value);
  return true;
}

bool ProcessRuns(pid_t pid) {
  // 0 and negative ids name process groups, not a process.
  if (pid <= 0) return false;
  return kill(pid, 0) == 0 || errno != ESRCH;
}

bool RunningPartExists(const std::string& finalPath) {
  const TSplitPath split = SplitPath(finalPath);
  std::vector<std::string> names;
  if (!FolderEntries(split.Folder, names)) return false;
  for (const std::string& name : names) {
    pid_t pid = 0;
    if (IsPartName(name, pid) && NameOf(PartPath(finalPath, pid)) == name &&
        (ProcessRuns(pid) || LockedByAWriter(split.Folder + name)))
      return true;
  }
  return false;
}

std::string UnfinishedPath(const std::string& finalPath, int number) {
  const TSplitPath split = SplitPath(finalPath);
  std::string tail(UnfinishedSuffix);
  if (number > 1) tail += "_" + std::to_string(number);
  tail += split.Extension;
  return split.Folder + FitStem(split.Stem, tail.size()) + tail;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!IsNotSupported(errno)) return -errno;
  // Without the flag: a second link is made only where no name is.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (!IsNotSupported(errno)) return -errno;
  // Without hard links either (FAT and the like): the name is taken first by
  // an empty file of our own, which the rename then replaces.
  const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return -errno;
  close(fd);
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  unlink(to.c_str());
  return -error;
}

namespace {

// A stem that ends in "_<number>" (as numbered default names do): the stem
// before it and the number; otherwise the stem and 1.
std::pair<std::string, int> NumberedStem(const std::string& stem) {
  const size_t underscore = stem.rfind('_');
  if (underscore == std::string::npos || underscore == 0 || stem.size() - underscore > 7)
    return {stem, 1};
  const std::string digits = stem.substr(underscore + 1);
  if (digits.empty() || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return {stem, 1};
  return {stem.substr(0, underscore), std::stoi(digits)};
}

}  // namespace

int CommitPart(const std::string& part, const std::string& finalPath, std::string& committed) {
  const TSplitPath split = SplitPath(finalPath);
  // "clip_1.mkv" taken goes on as "clip_2.mkv", not "clip_1_2.mkv".
  const auto [base, first] = NumberedStem(split.Stem);
  for (int number = first; number < first + MaxUnfinishedNumber; ++number) {
    const bool asPlanned = number == first;
    const std::string tail = asPlanned ? split.Extension : "_" + std::to_string(number) + split.Extension;
    const std::string candidate = asPlanned ? finalPath : split.Folder + FitStem(base, tail.size()) + tail;
    const int rc = RenameNoReplace(part, candidate);
    if (rc == 0) {
      committed = candidate;
      return 0;
    }
    if (rc != -EEXIST) return rc;
  }
  return -EEXIST;
}

int KeepUnfinishedPart(const std::string& part, const std::string& finalPath, std::string& kept) {
  for (int number = 1; number <= MaxUnfinishedNumber; ++number) {
    const std::string candidate = UnfinishedPath(finalPath, number);
    const int rc = RenameNoReplace(part, candidate);
    if (rc == 0) {
      kept = candidate;
      return 0;
    }
    if (rc != -EEXIST) return rc;
  }
  return -EEXIST;
}

int RemoveStaleParts(const std::string& folder) {
  std::vector<std::string> names;
  if (!FolderEntries(folder, names)) return -errno;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  int removed = 0;
  for (const std::string& name : names) {
    pid_t pid = 0;
    if (!IsPartName(name, pid) || ProcessRuns(pid)) continue;
    const std::string path = prefix + name;
    struct stat st {};
    // Only files: a folder or link of that name is none of ours.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (LockedByAWriter(path)) continue;
    if (unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace vidora
