/*
 * Recognises the scripts the engine writes by matching their lines, one for one, against fixed
 * patterns of each writer's output, and pulls the quoted paths out of the lines that match.
 * ParseScriptText tries four sequences in turn: the index reader or DirectShow, each with and
 * without a subtitle line. Each try fills a fresh TScriptRequest, so a partial match leaves
 * nothing behind. ReadScriptFile adds a size limit around the parse, and CheckScriptSubtitle and
 * VobSubIndexFile then look for the subtitle files on disk.
 */
#include "FrameServerScript.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace vidora {

namespace {

// A generated script is a few hundred bytes plus four paths.
constexpr std::streamsize MaxScriptBytes = 64 * 1024;

// One expected line: fixed text, or a quoted value between a prefix that ends
// with the line's first quote and a suffix that starts with its last quote.
struct TLinePattern {
  // Exact compares the whole line with Prefix, Quoted takes the text between Prefix and Suffix,
  // and SubtitleLine accepts either the TextSub or the VobSub form and fills Subtitle and
  // SubtitlePath.
  enum TType { Exact, Quoted, SubtitleLine } Type;
  std::string_view Prefix;  // Exact: the whole line
  std::string_view Suffix;
  // A pointer to member lets one Quoted pattern store its value in the request field it names;
  // without a target the line's shape is checked and its value dropped, as for the
  // working-directory and index-file lines.
  std::string TScriptRequest::*Target = nullptr;  // Quoted: where the value goes; null: ignored
};

constexpr std::string_view TextSubPrefix = "clip=TextSub(clip,\"";
constexpr std::string_view VobSubPrefix = "clip=VobSub(clip,\"";
constexpr std::string_view SubtitleSuffix = "\")";

TLinePattern Exact(std::string_view text) { return {TLinePattern::Exact, text, {}}; }
TLinePattern Quoted(std::string_view prefix, std::string_view suffix,
                    std::string TScriptRequest::*target = nullptr) {
  return {TLinePattern::Quoted, prefix, suffix, target};
}

// The lines both writers share at their start (after which the VSFilter line
// may follow) and the input lines.
const TLinePattern TryLine = Exact("Try{SetMemoryMax(32)");
const TLinePattern WorkingDirLine = Quoted("SetWorkingDir(\"", "\")");
const TLinePattern VsFilterLine = Exact("LoadPlugin(\"VSFilter.dll\")");
const TLinePattern FilesLine = Quoted("files = \"", "\"", &TScriptRequest::Input);
const TLinePattern IndexFileLine = Quoted("ffindexfile = \"", "\"");
const TLinePattern SubtitleLine = {TLinePattern::SubtitleLine, {}, {}};

// In this sequence the VSFilter line always follows the working directory, so only the subtitle
// line depends on `subtitle`.
std::vector<TLinePattern> IndexReaderLines(bool subtitle) {
  std::vector<TLinePattern> lines = {
      TryLine, WorkingDirLine, VsFilterLine, FilesLine, IndexFileLine,
      Exact("LoadPlugin(\"ffms2.dll\")"), Exact("FFIndex(files,cachefile =ffindexfile)"),
      Exact("A = FFAudioSource(files)"), Exact("V = FFVideoSource(files)"),
      Exact("clip=AudioDub(V, A)")};
  if (subtitle) lines.push_back(SubtitleLine);
  lines.push_back(Exact("return clip"));
  lines.push_back(Exact("}Catch(err_msg){Blackness.Subtitle(\"视频文件存在错误！请与我们联系解决。\","
                        "text_color=$FF0000,size=23, x=5, y=280).FlipVertical()}"));
  return lines;
}

// Here the VSFilter line is present only with a subtitle, and the index-reader lines sit inside
// the Eval text that runs when the DirectShow clip has no size.
std::vector<TLinePattern> DirectShowLines(bool subtitle) {
  std::vector<TLinePattern> lines = {TryLine, WorkingDirLine};
  if (subtitle) lines.push_back(VsFilterLine);
  for (const TLinePattern& line :
       {FilesLine, IndexFileLine, Exact("clip=DirectShowSource(files,convertfps=true)"),
        Exact("clip=(Height(clip)>0&&Width(clip)>0)? clip:Eval(\"\"\""),
        Exact("LoadPlugin(\"ffms2.dll\")"), Exact("FFIndex(files,cachefile =ffindexfile)"),
        Exact("A = FFAudioSource(files)"), Exact("V = FFVideoSource(files)"),
        Exact("clip=AudioDub(V, A)"),
        Exact("return IsYV12(clip)?clip.crop(0,0,Width(clip)-(Width(clip)%4),Height(clip)):clip"),
        Exact("\"\"\")")})
    lines.push_back(line);
  if (subtitle) lines.push_back(SubtitleLine);
  lines.push_back(Exact("return clip"));
  lines.push_back(Exact("}Catch(err_msg){Blackness.Subtitle(\"视频文件存在信息错误！请与我们联系解决。\","
                        "text_color=$FF0000,size=23, x=5, y=280).FlipVertical()}"));
  return lines;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A CR before the LF is dropped, so "a\r\nb\n" gives "a" and "b". A trailing newline adds no
    // empty last line because the loop stops once the text is used up, while "a\n\nb" keeps its
    // empty middle line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The value between prefix and suffix; false when the line has another shape.
bool QuotedValue(std::string_view line, std::string_view prefix, std::string_view suffix,
                 std::string& value) {
  // The length test stops prefix and suffix from overlapping: with prefix `files = "` and suffix
  // `"`, the line `files = "` is too short and fails, while `files = ""` gives an empty value.
  if (line.size() < prefix.size() + suffix.size()) return false;
  if (line.substr(0, prefix.size()) != prefix) return false;
  if (line.substr(line.size() - suffix.size()) != suffix) return false;
  value.assign(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
  return true;
}

bool MatchLine(std::string_view line, const TLinePattern& pattern, TScriptRequest& request) {
  std::string value;
  switch (pattern.Type) {
    case TLinePattern::Exact:
      return line == pattern.Prefix;
    case TLinePattern::Quoted:
      if (!QuotedValue(line, pattern.Prefix, pattern.Suffix, value)) return false;
      if (pattern.Target) request.*pattern.Target = value;
      return true;
    case TLinePattern::SubtitleLine:
      if (QuotedValue(line, TextSubPrefix, SubtitleSuffix, value))
        request.Subtitle = TScriptSubtitle::Text;
      else if (QuotedValue(line, VobSubPrefix, SubtitleSuffix, value))
        request.Subtitle = TScriptSubtitle::VobSub;
      else
        return false;
      request.SubtitlePath = value;
      // An empty subtitle path fails the line even though its shape matched.
      return !value.empty();
  }
  return false;
}

// Matches every line against one writer's sequence; on a mismatch `failedLine`
// is the 1-based number of the first line that differs.
bool MatchScript(const std::vector<std::string_view>& lines,
                 const std::vector<TLinePattern>& patterns, TScriptRequest& request,
                 size_t& failedLine) {
  for (size_t i = 0; i < patterns.size(); ++i) {
    // Running out of lines before the patterns end reports the first missing line.
    if (i >= lines.size() || !MatchLine(lines[i], patterns[i], request)) {
      failedLine = i + 1;
      return false;
    }
  }
  failedLine = patterns.size() + 1;
  return lines.size() == patterns.size();
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool IsScriptName(std::string_view fileName) {
  // The ending is compared without regard to case, so "Movie.AVS" becomes ".avs" and is accepted.
  if (fileName.size() < 4) return false;
  std::string_view ending = fileName.substr(fileName.size() - 4);
  const char* wanted = ".avs";
  for (size_t i = 0; i < 4; ++i) {
    char c = ending[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != wanted[i]) return false;
  }
  return true;
}

bool ParseScriptText(std::string_view text, TScriptRequest& request, std::string& errorText) {
  const std::vector<std::string_view> lines = SplitLines(text);
  struct TCandidate {
    TScriptKind kind;
    bool subtitle;
  };
  size_t furthest = 0;
  for (TCandidate candidate : {TCandidate{TScriptKind::IndexReader, false},
                               TCandidate{TScriptKind::IndexReader, true},
                               TCandidate{TScriptKind::DirectShow, false},
                               TCandidate{TScriptKind::DirectShow, true}}) {
    // Each candidate parses into its own request, and `request` is assigned only on success, so a
    // failed parse leaves the caller's request as it was.
    TScriptRequest parsed;
    parsed.Kind = candidate.kind;
    parsed.CropToMultipleOf4 = candidate.kind == TScriptKind::DirectShow;
    const std::vector<TLinePattern> patterns = candidate.kind == TScriptKind::IndexReader
                                                   ? IndexReaderLines(candidate.subtitle)
                                                   : DirectShowLines(candidate.subtitle);
    size_t failedLine = 0;
    if (MatchScript(lines, patterns, parsed, failedLine)) {
      // The files line can match with an empty value; such a script is refused although every line
      // matches.
      if (parsed.Input.empty()) {
        errorText = "the script names no input file";
        return false;
      }
      request = std::move(parsed);
      return true;
    }
    furthest = std::max(furthest, failedLine);
  }
  errorText = "not a script written by this program (line " + std::to_string(furthest) +
              " differs)";
  return false;
}

bool ReadScriptFile(const std::string& fileName, TScriptRequest& request, std::string& errorText) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) {
    errorText = fileName + ": cannot read the script";
    return false;
  }
  // One byte more than the limit is requested: a gcount of MaxScriptBytes + 1 shows the file is
  // too long without the rest of it being read.
  std::string text(size_t(MaxScriptBytes) + 1, '\0');
  file.read(text.data(), MaxScriptBytes + 1);
  text.resize(size_t(file.gcount()));
  // Hitting end of file sets eofbit and failbit but not badbit, so a short file is normal here;
  // only badbit means the read itself failed.
  if (file.bad()) {
    errorText = fileName + ": cannot read the script";
    return false;
  }
  if (text.size() > size_t(MaxScriptBytes)) {
    errorText = fileName + ": not a script written by this program (too long)";
    return false;
  }
  std::string reason;
  if (!ParseScriptText(text, request, reason)) {
    errorText = fileName + ": " + reason;
    return false;
  }
  return true;
}

bool CheckScriptSubtitle(const TScriptRequest& request, std::string& errorText) {
  if (request.Subtitle == TScriptSubtitle::Text && !FileExists(request.SubtitlePath)) {
    errorText = request.SubtitlePath + ": subtitle file not found";
    return false;
  }
  if (request.Subtitle == TScriptSubtitle::VobSub) {
    const std::string index = VobSubIndexFile(request.SubtitlePath);
    if (index.empty()) {
      errorText = request.SubtitlePath + ".idx: VobSub index file not found";
      return false;
    }
    // The demuxer finds the pictures beside the index, in the index's case.
    const bool upper = index.compare(index.size() - 4, 4, ".IDX") == 0;
    const std::string pictures = request.SubtitlePath + (upper ? ".SUB" : ".sub");
    if (!FileExists(pictures)) {
      errorText = pictures + ": VobSub picture file not found";
      return false;
    }
  }
  return true;
}

std::string VobSubIndexFile(const std::string& base) {
  // The lower-case ending is tried first, so when both files exist the ".idx" one is returned.
  for (const char* ending : {".idx", ".IDX"})
    if (FileExists(base + ending)) return base + ending;
  return "";
}

}  // namespace vidora
