/*
 * Loads a DVD plug-in shared library at run time, binds its entry points and registers a stream
 * source so that DVD names open as byte streams through the URL opener. LoadDVDPlugin binds and
 * calls DVDInitialize first, then binds the rest. Only on full success does it publish the module
 * and entry table to the file-level state and register OpenDVDSource; UnloadDVDPlugin unregisters
 * the source before clearing both. Each opened stream copies the entry table and wraps the plug-in
 * handle in TDVDByteStream, which closes it on destruction. The file also lists optical drives and
 * matches the DVD selection's ids to demuxer streams.
 */
#include "DVDPlugIn.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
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

// The entry points the binding looks up after DVDInitialize, in binding
// order; each is typed by its declaration in DVDPlugInApi.h.
#define DVD_PLUGIN_LATER_ENTRIES(X)                                           \
  X(DVDEnumTitle) X(DVDGetTitle) X(DVDSetParam) X(DVDGetLibVersion)           \
  X(DVDStreamOpen) X(DVDStreamRead) X(DVDStreamSeek) X(DVDStreamSize)         \
  X(DVDStreamClose)
// This X-macro list declares the fields of TDVDEntries; the later list drives BindRest. A new
// entry point goes here and needs a declaration of the same name.
#define DVD_PLUGIN_ENTRIES(X) X(DVDInitialize) DVD_PLUGIN_LATER_ENTRIES(X)

// The plug-in's bound entry points.  Stream handles are the plug-in's own
// objects; a handle is used by one thread at a time.
struct TDVDEntries {
// Each field is a pointer typed like the function declared under the same name, and is null until
// bound.
#define DVD_ENTRY_FIELD(name) decltype(&::name) name = nullptr;
  DVD_PLUGIN_ENTRIES(DVD_ENTRY_FIELD)
#undef DVD_ENTRY_FIELD
};

// Written only by LoadDVDPlugin/UnloadDVDPlugin on the main thread.  Stream
// openers on other threads copy the stream entry points when they open; the
// URL opener's lock orders registration before any such open.
TModulePtr pluginModule;
// Reset to nulls on unload, so the null checks in EnumDVDTitles, GetDVDTitle and OpenDVDSource
// return errors rather than make a call.
TDVDEntries entries;
// Holds the last load or bind failure; a successful load clears it.
std::string errorText;

// Looks the symbol up with dlsym and casts it to the entry's pointer type. On a miss it records
// which name failed and returns false.
template <typename F>
bool Bind(void* module, const char* name, F* entry) {
  *entry = reinterpret_cast<F>(dlsym(module, name));
  if (!*entry) errorText = std::string("Entry point ") + name + " not found in " + DVDPluginFileName;
  return *entry != nullptr;
}

// Binds every entry point but DVDInitialize, which LoadDVDPlugin binds and
// calls first.
bool BindRest(void* module, TDVDEntries* e) {
// Expands to Bind(...) && … && true, so binding stops at the first missing symbol and errorText
// names that symbol.
#define DVD_BIND_ENTRY(name) Bind(module, #name, &e->name) &&
  return DVD_PLUGIN_LATER_ENTRIES(DVD_BIND_ENTRY) true;
#undef DVD_BIND_ENTRY
}

// One title range of a DVD as a read-only TCustomIoStream.
class TDVDByteStream : public TCustomIoStream {
 public:
  // The stream keeps its own copy of the entry points, taken when it was opened.
  TDVDByteStream(const TDVDEntries& api, void* handle) : api_(api), handle_(handle) {}
  ~TDVDByteStream() override { api_.DVDStreamClose(handle_); }
  // Copying is deleted so that the handle is closed by exactly one destructor.
  TDVDByteStream(const TDVDByteStream&) = delete;
  TDVDByteStream& operator=(const TDVDByteStream&) = delete;

  int Read(uint8_t* buffer, int size) override {
    return api_.DVDStreamRead(handle_, buffer, size);
  }
  // Writing always fails, which makes the stream read-only.
  int Write(const uint8_t*, int) override { return -1; }
  int64_t Seek(int64_t position, int whence) override {
    return api_.DVDStreamSeek(handle_, position, whence);
  }
  int64_t Size() override { return api_.DVDStreamSize(handle_); }

 private:
  TDVDEntries api_;
  void* handle_;
};

bool PathExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

int OpenDVDSource(const std::string& name, int flags, std::unique_ptr<TCustomIoStream>& out) {
  // The checks run in a fixed order, each with its own code: write access gives EACCES, an
  // unparsable name EINVAL, a missing path ENOENT, no bound entry ENOSYS, and a refused open
  // INVALIDDATA.
  if (flags & AVIO_FLAG_WRITE) return AVERROR(EACCES);
  TDVDSource source;
  if (!ParseDVDSource(name, &source)) return AVERROR(EINVAL);
  if (!PathExists(source.path)) return AVERROR(ENOENT);
  // One snapshot is taken, so the null check and the call use the same pointer.
  const TDVDEntries api = entries;
  if (!api.DVDStreamOpen) return AVERROR(ENOSYS);
  void* handle = api.DVDStreamOpen(name.c_str());
  // The source exists but is no DVD, or lacks the title or chapters.
  if (!handle) return AVERROR_INVALIDDATA;
  out = std::make_unique<TDVDByteStream>(api, handle);
  return 0;
}

// "sr" and a number: the kernel's names for SCSI/ATAPI optical drives.
bool IsDriveName(std::string_view name) {
  // Matches "sr" followed by at least one digit: "sr0" passes, while "sr" and "sr0a" do not.
  if (name.size() < 3 || name.substr(0, 2) != "sr") return false;
  return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Orders "/dev/sr2" before "/dev/sr10".
bool DriveLess(const std::string& a, const std::string& b) {
  // Shorter names sort first, then the rest lexicographically; this works because every name
  // shares the "/dev/sr" prefix.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Fallback listing from /dev, sorted because readdir order is unspecified.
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
  // An already loaded plug-in returns true at once, and initText is then ignored.
  if (pluginModule) return true;
  std::string loadError;
  TModulePtr module(LoadLibraryInFolder(folder, DVDPluginFileName, loadError));
  if (!module) {
    errorText = std::string("Load library ") + DVDPluginFileName + " error: " + loadError;
    return false;
  }
  // Binding happens into a local table, so any failure leaves pluginModule, entries and the
  // registration unchanged.
  TDVDEntries bound;
  if (!Bind(module.get(), "DVDInitialize", &bound.DVDInitialize)) return false;
  if (!bound.DVDInitialize(initText.c_str())) {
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
  // Unregistering first keeps new opens from finding the source while the entries are being
  // cleared.
  UnregisterStreamSource(DVDSourcePrefix);
  entries = TDVDEntries{};
  pluginModule.reset();
}

int EnumDVDTitles(const std::string& path) {
  // When assertions are compiled out, the null check below returns -1 instead.
  assert(DVDPluginLoaded() && "DVD plug-in library is not loaded.");
  if (!entries.DVDEnumTitle) return -1;
  return entries.DVDEnumTitle(path.c_str());
}

bool GetDVDTitle(int index, TDVDTitleInfo& info) {
  assert(DVDPluginLoaded() && "DVD plug-in library is not loaded.");
  // The record is zeroed so that any failure leaves zeros rather than old contents.
  std::memset(&info, 0, sizeof info);
  if (!entries.DVDGetTitle) return false;
  return entries.DVDGetTitle(index, &info) != 0;
}

// Only the first "drive name:" line is used; its whitespace-separated names become sorted paths,
// e.g. "drive name:\tsr1\tsr0" gives "/dev/sr0", "/dev/sr1".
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
  // An unreadable info file leaves the text empty, so the /dev scan is used instead.
  text << info.rdbuf();
  std::vector<std::string> drives = ParseCdromInfo(text.str());
  if (drives.empty()) drives = ScanDevSr();
  // Drives are appended without clearing the list, and the count is returned even when list is
  // null.
  if (list) list->insert(list->end(), drives.begin(), drives.end());
  return int(drives.size());
}

bool DVDStreamIdMatches(int entryId, int avStreamId) {
  // Zero or a negative id means nothing is selected. Ids from 0xC0 to 0xDF are compared offset by
  // 0x100, so 0xC1 matches stream id 0x1C1.
  if (entryId <= 0) return false;
  if (entryId >= 0xC0 && entryId <= 0xDF) return avStreamId == 0x100 + entryId;
  return avStreamId == entryId;
}

// The first video stream is always taken, with its start time rescaled to AV_TIME_BASE units.
// Audio and subtitle take the first stream whose id matches the selection. Kinds without a match
// keep TDVDStreamSelection's defaults.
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
        DVDStreamIdMatches(source.selection.AudioID, stream->id))
      selection.audioIndex = int(i);
    if (type == AVMEDIA_TYPE_SUBTITLE && selection.subtitleIndex < 0 &&
        DVDStreamIdMatches(source.selection.SubtitleID, stream->id))
      selection.subtitleIndex = int(i);
  }
  return selection;
}

}  // namespace vidora
