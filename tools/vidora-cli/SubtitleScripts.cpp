/*
 * Checks the subtitle file named on the command line and resolves it to an absolute path. It also
 * makes the scratch folder, and when a character set is given it recodes a text subtitle into a
 * UTF-8 copy there, which the destructor removes. Prepare must run before Subtitle() is read.
 * VobSub subtitles are never recoded.
 */
#include "SubtitleScripts.h"

#include <iconv.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "CliText.h"
#include "ScriptWriter.h"

namespace vidora::cli {

namespace {

// Empty when realpath fails (for example a missing file), which Prepare reports as no such
// subtitle file.
std::string AbsolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Keeps the dot: "movie.SRT" gives ".SRT", while "/a.b/srt" gives "" because its last dot lies
// before the last slash.
std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

// Compared case-insensitively, so ".IDX" also counts.
bool IsVobSub(const std::string& path) {
  std::string ending = Extension(path);
  for (char& c : ending) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ending == ".sub" || ending == ".idx";
}

}  // namespace

TSubtitleScripts::~TSubtitleScripts() {
  // Also removes a copy that a failed Recode left half-written.
  for (const std::string& file : written_) unlink(file.c_str());
}

bool TSubtitleScripts::Prepare() {
  if (!Active()) return true;
  const std::string& given = context_.options.subtitleFile;
  const std::string subtitle = AbsolutePath(given);
  struct stat info {};
  if (subtitle.empty() || stat(subtitle.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    context_.view.Error("vidora-cli: " + given + ": no such subtitle file");
    return false;
  }
  const std::string scratch = ScratchFolder();
  // An existing folder is accepted, so earlier runs' folder is reused.
  if (mkdir(scratch.c_str(), 0777) != 0 && errno != EEXIST) {
    context_.view.Error("vidora-cli: cannot create " + scratch + ": " + std::strerror(errno));
    return false;
  }
  subtitle_ = subtitle;
  if (context_.options.subtitleCharset.empty() || IsVobSub(subtitle)) return true;
  const std::string copy =
      scratch + "~subtitle" + std::to_string(getpid()) + Extension(subtitle);
  // Recorded before recoding so the destructor removes it even when Recode fails.
  written_.push_back(copy);
  if (!Recode(subtitle, copy)) return false;
  subtitle_ = copy;
  return true;
}

bool TSubtitleScripts::Recode(const std::string& from, const std::string& to) {
  const std::string& charset = context_.options.subtitleCharset;
  std::ifstream in(from, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  iconv_t converter = iconv_open("UTF-8", charset.c_str());
  if (converter == iconv_t(-1)) {
    context_.view.Error("vidora-cli: unknown character set " + charset);
    return false;
  }
  // Leaves room for four output bytes per input byte plus slack: 100 bytes give 416.
  std::string out(text.size() * 4 + 16, '\0');
  char* input = text.data();
  size_t inputLeft = text.size();
  char* output = out.data();
  size_t outputLeft = out.size();
  const size_t rc = iconv(converter, &input, &inputLeft, &output, &outputLeft);
  iconv_close(converter);
  if (rc == size_t(-1)) {
    context_.view.Error("vidora-cli: " + from + " is not " + charset + " text");
    return false;
  }
  // Trims to the bytes iconv actually wrote.
  out.resize(out.size() - outputLeft);
  // The mark tells the subtitle reader the text is UTF-8, whatever it looks like.
  std::ofstream file(to, std::ios::binary | std::ios::trunc);
  file << "\xEF\xBB\xBF" << out;
  // Closing first makes a failed flush show in the stream state checked next.
  file.close();
  if (!file) {
    context_.view.Error("vidora-cli: cannot write " + to);
    return false;
  }
  return true;
}

}  // namespace vidora::cli
