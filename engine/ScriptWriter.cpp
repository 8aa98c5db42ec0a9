/*
 * Writes AviSynth scripts that open an input through ffms2 or DirectShowSource, optionally add a
 * subtitle filter, and fall back to a black error clip in Catch. Each script is saved in the
 * scratch folder as ~tempN.avs, using the lowest N not yet present, with CRLF line ends.
 * DeleteScripts removes scripts counting up from 0. Plugin and index-cache paths are built from
 * the program base folder.
 */
#include "ScriptWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace vidora {

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the name after the last "/" is checked. Its last four characters must be ".sub" in any
// ASCII case, so "a.SUB" matches but "a.subx" does not.
bool HasSubExtension(const std::string& path) {
  const std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot != 4) return false;
  std::string ending = name.substr(dot);
  for (char& c : ending)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ending == ".sub";
}

// A dot inside a folder, as in "/a.b/c", leaves the path whole. Otherwise everything from the last
// dot onward is dropped.
std::string WithoutExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// VobSub is given the path without ".sub". Any other subtitle goes to TextSub whole.
std::string SubtitleLine(const std::string& subtitle) {
  if (HasSubExtension(subtitle)) return "clip=VobSub(clip,\"" + WithoutExtension(subtitle) + "\")";
  return "clip=TextSub(clip,\"" + subtitle + "\")";
}

// The cache is named only after the input's file name. So "/v/clip.mp4" and "/w/clip.mp4" share
// "<base>temp/clip.mp4.ffindex".
std::string IndexCacheLine(const std::string& input) {
  return "ffindexfile = \"" + ProgramBaseFolder() + "temp/" + FileNamePart(input) + ".ffindex\"";
}

// Checking after close as well catches failed writes and flushes, not just a failed open. Both
// failures throw std::runtime_error.
std::string WriteScript(const std::vector<std::string>& lines) {
  const std::string name = NextScriptName();
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot write " + name + ": " + std::strerror(errno));
  for (const std::string& line : lines) file << line << "\r\n";
  file.close();
  if (!file) throw std::runtime_error("cannot write " + name);
  return name;
}

}  // namespace

// An unset or empty TMPDIR falls back to /tmp. The "qztmp/" folder is not created here.
std::string ScratchFolder() {
  const char* temp = std::getenv("TMPDIR");
  return WithSeparator(temp && *temp ? temp : "/tmp") + "qztmp/";
}

// A non-empty VIDORA_HOME takes precedence. readlink does not terminate the buffer, so the
// returned length builds the string. The result keeps everything up to the last "/", e.g.
// "/opt/v/bin/app" gives "/opt/v/bin/". A failed readlink gives "./".
std::string ProgramBaseFolder() {
  if (const char* home = std::getenv("VIDORA_HOME"); home && *home) return WithSeparator(home);
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "./";
  const std::string program(path, size_t(length));
  return program.substr(0, program.rfind('/') + 1);
}

std::string PluginFolder() { return ProgramBaseFolder() + "Plugins/"; }

// Nothing is created, so two calls with no write between them return the same name.
std::string NextScriptName() {
  const std::string folder = ScratchFolder();
  for (unsigned n = 0;; ++n) {
    std::string name = folder + "~temp" + std::to_string(n) + ".avs";
    if (!Exists(name)) return name;
  }
}

// Deletion stops at the first missing number. If only ~temp1.avs exists, nothing is deleted.
// Failures from unlink are ignored.
void DeleteScripts() {
  const std::string folder = ScratchFolder();
  for (unsigned n = 0;; ++n) {
    const std::string name = folder + "~temp" + std::to_string(n) + ".avs";
    if (!Exists(name)) return;
    unlink(name.c_str());
  }
}

// The working directory is set before LoadPlugin so the plugins load by bare name. VSFilter is
// loaded even without a subtitle. FFIndex builds or reuses the cache before both sources read it.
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
  // The subtitle is applied after AudioDub, so it draws on the joined clip.
  if (!subtitle.empty()) lines.push_back(SubtitleLine(subtitle));
  lines.push_back("return clip");
  // Any error inside Try returns a black clip with a red caption, flipped vertically.
  lines.push_back(
      "}Catch(err_msg){Blackness.Subtitle(\"视频文件存在错误！请与我们联系解决。\","
      "text_color=$FF0000,size=23, x=5, y=280).FlipVertical()}");
  return WriteScript(lines);
}

// VSFilter is loaded only when there is a subtitle. If DirectShowSource yields a zero width or
// height, the Eval block opens the input through ffms2 instead. A YV12 clip from that path has its
// width cropped to a multiple of 4, e.g. 1366 to 1364.
std::string WriteDirectShowScript(const std::string& input, const std::string& subtitle) {
  std::vector<std::string> lines = {"Try{SetMemoryMax(32)",
                                    "SetWorkingDir(\"" + PluginFolder() + "\")"};
  if (!subtitle.empty()) lines.push_back("LoadPlugin(\"VSFilter.dll\")");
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
  // This is the same fallback clip as in the ffms2 script, with its own message.
  lines.push_back(
      "}Catch(err_msg){Blackness.Subtitle(\"视频文件存在信息错误！请与我们联系解决。\","
      "text_color=$FF0000,size=23, x=5, y=280).FlipVertical()}");
  return WriteScript(lines);
}

}  // namespace vidora
