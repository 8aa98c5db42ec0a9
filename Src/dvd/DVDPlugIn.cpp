#include "DVDPlugIn.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "FFApi.h"
#include "FFLoad.h"
#include "UrlOpener.h"

namespace vidora {

namespace {

// The plug-in's entry points.  Stream handles are the plug-in's own objects;
// a handle is used by one thread at a time.
struct TDVDEntries {
  bool (*Initialize)(const char* text) = nullptr;
  int32_t (*EnumTitle)(const char* path) = nullptr;
  int32_t (*GetTitle)(int32_t index, void* info) = nullptr;
  int32_t (*SetParam)(const char* name, const char* value) = nullptr;
  int32_t (*GetLibVersion)() = nullptr;
  void* (*StreamOpen)(const char* source) = nullptr;
  int32_t (*StreamRead)(void* stream, uint8_t* buffer, int32_t size) = nullptr;
  int64_t (*StreamSeek)(void* stream, int64_t offset, int32_t whence) = nullptr;
  int64_t (*StreamSize)(void* stream) = nullptr;
  void (*StreamClose)(void* stream) = nullptr;
};

// Written only by LoadDVDPlugin/UnloadDVDPlugin on the main thread.  Stream
// openers on other threads copy the stream entry points when they open; the
// URL opener's lock orders registration before any such open.
TModulePtr pluginModule;
TDVDEntries entries;
std::string errorText;

template <typename F>
bool Bind(void* module, const char* name, F* entry) {
  *entry = reinterpret_cast<F>(dlsym(module, name));
  if (!*entry) errorText = std::string("Entry point ") + name + " not found in " + DVDPluginFileName;
  return *entry != nullptr;
}

bool BindRest(void* module, TDVDEntries* e) {
  return Bind(module, "DVDEnumTitle", &e->EnumTitle) &&
         Bind(module, "DVDGetTitle", &e->GetTitle) &&
         Bind(module, "DVDSetParam", &e->SetParam) &&
         Bind(module, "DVDGetLibVersion", &e->GetLibVersion) &&
         Bind(module, "DVDStreamOpen", &e->StreamOpen) &&
         Bind(module, "DVDStreamRead", &e->StreamRead) &&
         Bind(module, "DVDStreamSeek", &e->StreamSeek) &&
         Bind(module, "DVDStreamSize", &e->StreamSize) &&
         Bind(module, "DVDStreamClose", &e->StreamClose);
}

// One title range of a DVD as a read-only TCustomIoStream.
class TDVDByteStream : public TCustomIoStream {
 public:
  TDVDByteStream(const TDVDEntries& api, void* handle) : api_(api), handle_(handle) {}
  ~TDVDByteStream() override { api_.StreamClose(handle_); }
  TDVDByteStream(const TDVDByteStream&) = delete;
  TDVDByteStream& operator=(const TDVDByteStream&) = delete;

  int Read(uint8_t* buffer, int size) override { return api_.StreamRead(handle_, buffer, size); }
  int Write(const uint8_t*, int) override { return -1; }
  int64_t Seek(int64_t position, int whence) override {
    return api_.StreamSeek(handle_, position, whence);
  }
  int64_t Size() override { return api_.StreamSize(handle_); }

 private:
  TDVDEntries api_;
  void* handle_;
};

bool PathExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

int OpenDVDSource(const std::string& name, int flags, std::unique_ptr<TCustomIoStream>& out) {
  if (flags & AVIO_FLAG_WRITE) return AVERROR(EACCES);
  TDVDSource source;
  if (!ParseDVDSource(name, &source)) return AVERROR(EINVAL);
  if (!PathExists(source.path)) return AVERROR(ENOENT);
  const TDVDEntries api = entries;
  if (!api.StreamOpen) return AVERROR(ENOSYS);
  void* handle = api.StreamOpen(name.c_str());
  // The source exists but is no DVD, or lacks the title or chapters.
  if (!handle) return AVERROR_INVALIDDATA;
  out = std::make_unique<TDVDByteStream>(api, handle);
  return 0;
}

// Reads "Name=<int32>" at the front of rest plus the separator after it
// ('\0': the text must end there).
bool TakeField(std::string_view& rest, std::string_view name, char separator, int* value) {
  if (rest.substr(0, name.size()) != name) return false;
  rest.remove_prefix(name.size());
  if (rest.empty() || rest.front() != '=') return false;
  rest.remove_prefix(1);
  auto [next, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), *value);
  if (ec != std::errc() || next == rest.data()) return false;
  rest.remove_prefix(size_t(next - rest.data()));
  if (separator == '\0') return rest.empty();
  if (rest.empty() || rest.front() != separator) return false;
  rest.remove_prefix(1);
  return true;
}

// "sr" and a number: the kernel's names for SCSI/ATAPI optical drives.
bool IsDriveName(std::string_view name) {
  if (name.size() < 3 || name.substr(0, 2) != "sr") return false;
  return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Orders "/dev/sr2" before "/dev/sr10".
bool DriveLess(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::vector<std::string> ScanDevSr() {
  std::vector<std::string> drives;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/dev"), &closedir);
  if (!dir) return drives;
  while (const dirent* entry = readdir(dir.get()))
    if (IsDriveName(entry->d_name)) drives.push_back(std::string("/dev/") + entry->d_name);
  std::sort(drives.begin(), drives.end(), DriveLess);
  return drives;
}

}  // namespace

bool LoadDVDPlugin(const std::string& folder, const std::string& initText) {
  if (pluginModule) return true;
  std::string loadError;
  TModulePtr module(LoadLibraryInFolder(folder, DVDPluginFileName, loadError));
  if (!module) {
    errorText = std::string("Load library ") + DVDPluginFileName + " error: " + loadError;
    return false;
  }
  TDVDEntries bound;
  if (!Bind(module.get(), "DVDInitialize", &bound.Initialize)) return false;
  if (!bound.Initialize(initText.c_str())) {
    errorText = std::string("DVDInitialize of ") + DVDPluginFileName + " failed";
    return false;
  }
  if (!BindRest(module.get(), &bound)) return false;
  pluginModule = std::move(module);
  entries = bound;
  errorText.clear();
  RegisterStreamSource(DVDSourcePrefix, &OpenDVDSource);
  return true;
}

bool DVDPluginLoaded() { return pluginModule != nullptr; }

const std::string& DVDPluginErrorText() { return errorText; }

void UnloadDVDPlugin() {
  UnregisterStreamSource(DVDSourcePrefix);
  entries = TDVDEntries{};
  pluginModule.reset();
}

int EnumDVDTitles(const std::string& path) {
  assert(DVDPluginLoaded() && "DVD plug-in library is not loaded.");
  if (!entries.EnumTitle) return -1;
  return entries.EnumTitle(path.c_str());
}

bool GetDVDTitle(int index, TDVDTitleInfo& info) {
  assert(DVDPluginLoaded() && "DVD plug-in library is not loaded.");
  std::memset(&info, 0, sizeof info);
  if (!entries.GetTitle) return false;
  return entries.GetTitle(index, &info) != 0;
}

std::vector<std::string> ParseCdromInfo(const std::string& text) {
  std::vector<std::string> drives;
  std::istringstream lines(text);
  std::string line;
  constexpr std::string_view Key = "drive name:";
  while (std::getline(lines, line)) {
    if (line.compare(0, Key.size(), Key) != 0) continue;
    std::istringstream names(line.substr(Key.size()));
    std::string name;
    while (names >> name)
      if (IsDriveName(name)) drives.push_back("/dev/" + name);
    break;
  }
  std::sort(drives.begin(), drives.end(), DriveLess);
  return drives;
}

int ListDVDDrives(std::vector<std::string>* list) {
  std::ifstream info("/proc/sys/dev/cdrom/info");
  std::stringstream text;
  text << info.rdbuf();
  std::vector<std::string> drives = ParseCdromInfo(text.str());
  if (drives.empty()) drives = ScanDevSr();
  if (list) list->insert(list->end(), drives.begin(), drives.end());
  return int(drives.size());
}

std::string FormatDVDSource(const TDVDSource& source) {
  char fields[256];
  std::snprintf(fields, sizeof fields,
                "|Title=%d,FromChapter=%d,ToChapter=%d,AudioID=%d,SubtitleID=%d,"
                "AudioChannels=%d,Deinterlace=%d",
                source.title, source.fromChapter, source.toChapter, source.audioId,
                source.subtitleId, source.audioChannels, source.deinterlace ? -1 : 0);
  return DVDSourcePrefix + source.path + fields;
}

bool ParseDVDSource(const std::string& text, TDVDSource* out) {
  std::string_view rest(text);
  const std::string_view prefix(DVDSourcePrefix);
  if (rest.substr(0, prefix.size()) != prefix) return false;
  rest.remove_prefix(prefix.size());
  const size_t bar = rest.rfind('|');
  if (bar == std::string_view::npos || bar == 0) return false;
  TDVDSource s;
  s.path = std::string(rest.substr(0, bar));
  rest.remove_prefix(bar + 1);
  int deinterlace = 0;
  const std::array<std::pair<std::string_view, int*>, 7> fields{{
      {"Title", &s.title},
      {"FromChapter", &s.fromChapter},
      {"ToChapter", &s.toChapter},
      {"AudioID", &s.audioId},
      {"SubtitleID", &s.subtitleId},
      {"AudioChannels", &s.audioChannels},
      {"Deinterlace", &deinterlace},
  }};
  for (size_t i = 0; i < fields.size(); ++i) {
    const char separator = i + 1 < fields.size() ? ',' : '\0';
    if (!TakeField(rest, fields[i].first, separator, fields[i].second)) return false;
  }
  if (s.title < 1 || s.fromChapter < 1 || s.toChapter < s.fromChapter || s.audioId < 0 ||
      s.subtitleId < 0 || s.audioChannels < 0 || (deinterlace != 0 && deinterlace != -1))
    return false;
  s.deinterlace = deinterlace == -1;
  *out = std::move(s);
  return true;
}

bool DVDStreamIdMatches(int entryId, int avStreamId) {
  if (entryId <= 0) return false;
  if (entryId >= 0xC0 && entryId <= 0xDF) return avStreamId == 0x100 + entryId;
  return avStreamId == entryId;
}

TDVDStreamSelection FindDVDStreams(const AVFormatContext* input, const TDVDSource& source) {
  TDVDStreamSelection selection;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream* stream = input->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO && selection.videoIndex < 0) {
      selection.videoIndex = int(i);
      if (stream->start_time != AV_NOPTS_VALUE)
        selection.startTime = ff::av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q);
    }
    if (type == AVMEDIA_TYPE_AUDIO && selection.audioIndex < 0 &&
        DVDStreamIdMatches(source.audioId, stream->id))
      selection.audioIndex = int(i);
    if (type == AVMEDIA_TYPE_SUBTITLE && selection.subtitleIndex < 0 &&
        DVDStreamIdMatches(source.subtitleId, stream->id))
      selection.subtitleIndex = int(i);
  }
  return selection;
}

}  // namespace vidora
