// The plug-in's exported entry points (DVDPlugInApi.h): thin wrappers that
// keep every C++ exception inside the library.
//
// Everything is read through libdvdread: titles with their length, chapters
// and streams from the IFO files, and a title's chapter range as one MPEG
// program stream (the VOB sectors of the chosen cells, in program-chain
// order).
#include <vidora/DVDPlugInApi.h>

#include <dvdread/version.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "DVDDisc.h"
#include "DVDSource.h"
#include "DVDStream.h"

namespace {

// The source of the last successful DVDEnumTitle; guarded by enumMutex.
std::mutex enumMutex;
std::unique_ptr<dvddec::TDVDDisc> currentDisc;

bool SetParam(std::string_view name, std::string_view value) {
  if (name == "LogLevel") {
    int level = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), level);
    if (ec != std::errc() || end != value.data() + value.size() || level < 0 || level > 3)
      return false;
    dvddec::SetLogLevel(level);
    return true;
  }
  return false;
}

bool ApplyInitText(std::string_view text) {
  while (!text.empty()) {
    const size_t end = std::min(text.find(';'), text.size());
    const std::string_view item = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) return false;
    if (!SetParam(item.substr(0, equals), item.substr(equals + 1))) return false;
  }
  return true;
}

dvddec::TDVDStream* AsStream(void* handle) { return static_cast<dvddec::TDVDStream*>(handle); }

}  // namespace

extern "C" bool DVDInitialize(const char* text) {
  try {
    return ApplyInitText(text ? std::string_view(text) : std::string_view());
  } catch (...) {
    return false;
  }
}

extern "C" int32_t DVDEnumTitle(const char* path) {
  try {
    std::lock_guard lock(enumMutex);
    currentDisc.reset();
    if (!path || !*path) return -1;
    currentDisc = dvddec::TDVDDisc::Open(path);
    return currentDisc ? currentDisc->TitleCount() : -1;
  } catch (...) {
    currentDisc.reset();
    return -1;
  }
}

extern "C" int32_t DVDGetTitle(int32_t index, TDVDTitleInfo* record) {
  if (!record) return 0;
  try {
    std::lock_guard lock(enumMutex);
    if (!currentDisc) {
      std::memset(record, 0, sizeof *record);
      return 0;
    }
    return currentDisc->DescribeTitle(index, record) ? 1 : 0;
  } catch (...) {
    std::memset(record, 0, sizeof *record);
    return 0;
  }
}

extern "C" int32_t DVDSetParam(const char* name, const char* value) {
  try {
    if (!name || !value) return 0;
    return SetParam(name, value) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int32_t DVDGetLibVersion(void) { return DVDREAD_VERSION; }

extern "C" void* DVDStreamOpen(const char* source) {
  try {
    vidora::TDVDSource parsed;
    if (!source || !vidora::ParseDVDSource(source, &parsed)) return nullptr;
    return dvddec::TDVDStream::Open(parsed).release();
  } catch (...) {
    return nullptr;
  }
}

extern "C" int32_t DVDStreamRead(void* stream, uint8_t* buffer, int32_t size) {
  if (!stream || !buffer || size < 0) return -1;
  try {
    return AsStream(stream)->Read(buffer, size);
  } catch (...) {
    return -1;
  }
}

extern "C" int64_t DVDStreamSeek(void* stream, int64_t offset, int32_t whence) {
  if (!stream) return -1;
  return AsStream(stream)->Seek(offset, whence);
}

extern "C" int64_t DVDStreamSize(void* stream) {
  return stream ? AsStream(stream)->Size() : -1;
}

extern "C" void DVDStreamClose(void* stream) {
  // Ownership returns from the host: the one place a stream is deleted.
  std::unique_ptr<dvddec::TDVDStream> owned(AsStream(stream));
}
