/*
 * Writes frame-server scripts as CR LF text into numbered scratch files, claiming each name with
 * an exclusive create and keeping an flock on it while the process lives. WriteFfmsScript and
 * WriteDirectShowScript assemble fixed lines and hand them to WriteScript, which claims a name
 * through ClaimScript, writes the text and records the open descriptor in the process-wide
 * OwnScripts table. DeleteScripts walks the same numbered names under that table's mutex, closing
 * and deleting this process's scripts and skipping those another process still locks. Base,
 * plug-in and scratch folders come from environment variables with fixed fallbacks.
 */
#include "ScriptWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vidora {

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string WithSeparator(std::string folder) {
  // Adds "/" only when it is missing, so callers can append names directly; an empty folder
  // becomes "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Case-insensitive test that the file name's last dot starts exactly four characters from its end
// and reads ".sub": "a.SUB" passes, "a.subx" and "a.sub.txt" do not.
bool HasSubExtension(const std::string& path) {
  const std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot != 4) return false;
  std::string ending = name.substr(dot);
  for (char& c : ending)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ending == ".sub";
}

// A dot that comes before the last "/" belongs to a folder name, so "/d.x/file" comes back
// unchanged.
std::string WithoutExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// ".sub" subtitles get a VobSub line that is given the path without its extension; every other
// subtitle goes to TextSub with the full path.
std::string SubtitleLine(const std::string& subtitle) {
  if (HasSubExtension(subtitle)) return "clip=VobSub(clip,\"" + WithoutExtension(subtitle) + "\")";
  return "clip=TextSub(clip,\"" + subtitle + "\")";
}

// The cache name uses only the input's file name, so inputs with the same name in different
// folders map to the same cache file under "<base>/temp/".
std::string IndexCacheLine(const std::string& input) {
  return "ffindexfile = \"" + ProgramBaseFolder() + "temp/" + FileNamePart(input) + ".ffindex\"";
}

// The scripts this process wrote, by name, each with the descriptor that
// holds its lock.  The lock says "in use by a live process" to every other
// program instance sharing the scratch folder; it goes with the process.
struct TOwnScripts {
  std::mutex lock;
  // Script path to the descriptor holding its lock; closing that descriptor releases the lock.
  std::map<std::string, int> descriptors;
};

TOwnScripts& OwnScripts() {
  static TOwnScripts scripts;
  return scripts;
}

// Creates the first free script name exclusively (two instances never get
// the same name) and locks it; the open descriptor, or -1.
int ClaimScript(std::string& name) {
  // Loops because another instance can create the same next name between NextScriptName's
  // existence test and this open; O_EXCL turns that race into EEXIST and the next try.
  for (;;) {
    name = NextScriptName();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Locks the new file without blocking; the descriptor stays open so the lock lasts until it
      // is closed or the process ends.
      flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    // Any error other than a taken name (a missing scratch folder, say) ends the search, and errno
    // is left for the caller's message.
    if (errno != EEXIST) return -1;
  }
}

// write may store fewer bytes than asked, so it repeats from where it stopped; EINTR retries,
// while a zero or negative count fails.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += size_t(written);
  }
  return true;
}

std::string WriteScript(const std::vector<std::string>& lines) {
  std::string name;
  const int fd = ClaimScript(name);
  // errno here still comes from the failed open inside ClaimScript.
  if (fd < 0) throw std::runtime_error("cannot write " + name + ": " + std::strerror(errno));
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  if (!WriteAll(fd, text)) {
    // errno is saved before close and unlink can change it; the half-written file is removed so
    // its name is free again.
    const int error = errno;
    close(fd);
    unlink(name.c_str());
    throw std::runtime_error("cannot write " + name + ": " + std::strerror(error));
  }
  TOwnScripts& own = OwnScripts();
  const std::lock_guard<std::mutex> guard(own.lock);
  // A name already on record, because its file vanished and the number was reused, gets its old
  // descriptor closed first so it does not stay open.
  if (const auto old = own.descriptors.find(name); old != own.descriptors.end()) close(old->second);
  own.descriptors[name] = fd;
  return name;
}

// True when another live process holds the script's lock.
bool LockedElsewhere(const std::string& name) {
  // A file that cannot be opened counts as not locked; a refused non-blocking exclusive lock with
  // EWOULDBLOCK means another descriptor holds it.
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return locked;
}

}  // namespace

std::string ScratchFolder() {
  const char* temp = std::getenv("TMPDIR");
  // "/tmp" is used when TMPDIR is unset or empty.
  return WithSeparator(temp && *temp ? temp : "/tmp") + "qztmp/";
}

std::string ProgramBaseFolder() {
  if (const char* home = std::getenv("VIDORA_HOME"); home && *home) return WithSeparator(home);
  char path[4096];
  // Reads the executable's path from /proc into a buffer one byte short of full; failure gives
  // "./", success keeps everything up to and including the last "/".
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "./";
  const std::string program(path, size_t(length));
  return program.substr(0, program.rfind('/') + 1);
}

std::string PluginFolder() { return ProgramBaseFolder() + "Plugins/"; }

std::string NextScriptName() {
  const std::string folder = ScratchFolder();
  // Numbers count up from 0 and the first missing file wins, so gaps left by deleted scripts are
  // filled first.
  for (unsigned n = 0;; ++n) {
    std::string name = folder + "~temp" + std::to_string(n) + ".avs";
    if (!Exists(name)) return name;
  }
}

void DeleteScripts() {
  const std::string folder = ScratchFolder();
  TOwnScripts& own = OwnScripts();
  const std::lock_guard<std::mutex> guard(own.lock);
  // Stops at the first missing number, so scripts beyond a gap are not reached; the mutex keeps
  // WriteScript from recording a descriptor during the walk.
  for (unsigned n = 0;; ++n) {
    const std::string name = folder + "~temp" + std::to_string(n) + ".avs";
    if (!Exists(name)) return;
    // For this process's own script, closing the descriptor drops the lock before the file is
    // unlinked.
    if (const auto mine = own.descriptors.find(name); mine != own.descriptors.end()) {
      close(mine->second);
      own.descriptors.erase(mine);
    } else if (LockedElsewhere(name)) {
      continue;  // another running instance still reads it
    }
    unlink(name.c_str());
  }
}

std::string WriteFfmsScript(const std::string& input, const std::string& subtitle) {
  std::vector<std::string> lines = {
      "Try{SetMemoryMax(32)",
      "SetWorkingDir(\"" + PluginFolder() + "\")",
      "LoadPlugin(\"VSFilter.dll\")",
      "files = \"" + input + "\"",
      IndexCacheLine(input),
      "LoadPlugin(\"ffms2.dll\")",
      "FFIndex(files,cachefile =ffindexfile)",
      "A = FFAudioSource(files)",
      "V = FFVideoSource(files)",
      "clip=AudioDub(V, A)"};
  // The subtitle is applied to the joined audio and video clip, just before the return.
  if (!subtitle.empty()) lines.push_back(SubtitleLine(subtitle));
  lines.push_back("return clip");
  lines.push_back(
      "}Catch(err_msg){Blackness.Subtitle(\"视频文件存在错误！请与我们联系解决。\","
      "text_color=$FF0000,size=23, x=5, y=280).FlipVertical()}");
  return WriteScript(lines);
}

std::string WriteDirectShowScript(const std::string& input, const std::string& subtitle) {
  std::vector<std::string> lines = {"Try{SetMemoryMax(32)",
                                    "SetWorkingDir(\"" + PluginFolder() + "\")"};
  // VSFilter is loaded here only when a subtitle line will need it, while the FFMS script always
  // loads it.
  if (!subtitle.empty()) lines.push_back("LoadPlugin(\"VSFilter.dll\")");
  // The lines from the Eval opener to the closing triple quote form one string that Eval runs only
  // when DirectShowSource yields a clip with zero width or height.
  for (std::string line : {"files = \"" + input + "\"", IndexCacheLine(input),
                           std::string("clip=DirectShowSource(files,convertfps=true)"),
                           std::string("clip=(Height(clip)>0&&Width(clip)>0)? clip:Eval(\"\"\""),
                           std::string("LoadPlugin(\"ffms2.dll\")"),
                           std::string("FFIndex(files,cachefile =ffindexfile)"),
                           std::string("A = FFAudioSource(files)"),
                           std::string("V = FFVideoSource(files)"),
                           std::string("clip=AudioDub(V, A)"),
                           std::string("return IsYV12(clip)?clip.crop(0,0,Width(clip)-(Width(clip)%4),"
                                       "Height(clip)):clip"),
                           std::string("\"\"\")")})
    lines.push_back(std::move(line));
  if (!subtitle.empty()) lines.push_back(SubtitleLine(subtitle));
  lines.push_back("return clip");
  lines.push_back(
      "}Catch(err_msg){Blackness.Subtitle(\"视频文件存在信息错误！请与我们联系解决。\","
      "text_color=$FF0000,size=23, x=5, y=280).FlipVertical()}");
  return WriteScript(lines);
}

}  // namespace vidora
