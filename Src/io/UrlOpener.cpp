#include "UrlOpener.h"

#include <sys/stat.h>

#include <array>
#include <mutex>
#include <string_view>
#include <vector>

#include "FFApi.h"
#include "InterruptCB.h"

namespace vidora {

namespace {

constexpr int IoBufferSize = 64 * 1024;

// The network schemes an input name may use: the one list of them.  Streaming
// and web addresses only; the library's local and composing protocols
// (file, pipe, concat, subfile, data, crypto, cache, async, ...) are never
// reachable through an input name.
constexpr std::array<std::string_view, 16> NetworkSchemes = {
    "http",  "https",  "rtmp", "rtmps", "rtmpe", "rtmpt", "rtmpte", "rtmpts",
    "rtsp",  "rtsps",  "mmsh", "mmst",  "rtp",   "srt",   "udp",    "tcp"};
// What the library may open underneath a network input besides the schemes
// themselves: transports, proxies, the RTMP helpers, and decryption of
// encrypted HLS segments (the decryptor opens its own source through this
// same list, so it never reaches a local file).
constexpr std::string_view NetworkTransports = "tls,httpproxy,ffrtmpcrypt,ffrtmphttp,srtp,crypto";
// Local files and engine sources: nested opens (playlists, image sequences)
// stay on local files.
constexpr std::string_view LocalWhitelist = "file";

std::string NetworkWhitelist() {
  std::string list;
  for (std::string_view scheme : NetworkSchemes) list.append(scheme).append(",");
  return list.append(NetworkTransports);
}

bool FileExists(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

struct Source {
  std::string prefix;
  TStreamOpener opener;
};

std::mutex sourcesMutex;  // guards sources
std::vector<Source> sources;

TStreamOpener FindOpener(const std::string& name) {
  std::lock_guard lock(sourcesMutex);
  for (const Source& s : sources)
    if (name.compare(0, s.prefix.size(), s.prefix) == 0) return s.opener;
  return nullptr;
}

bool HasSourcePrefix(const std::string& name) { return FindOpener(name) != nullptr; }

// Sets the whitelist on the context and, when the caller passes options, in
// them too, so that a "protocol_whitelist" among the caller's options cannot
// widen it.
int InstallWhitelist(AVFormatContext* ctx, const std::string& whitelist, AVDictionary** options) {
  ff::av_freep(&ctx->protocol_whitelist);
  ctx->protocol_whitelist = ff::av_strdup(whitelist.c_str());
  if (!ctx->protocol_whitelist) return AVERROR(ENOMEM);
  if (options) return ff::av_dict_set(options, "protocol_whitelist", whitelist.c_str(), 0);
  return 0;
}

// Owns the byte stream behind a custom I/O context (its opaque pointer).
struct IoAdapter {
  std::unique_ptr<TByteStream> stream;
};

int AdapterRead(void* opaque, uint8_t* buffer, int size) {
  int n = static_cast<IoAdapter*>(opaque)->stream->Read(buffer, size);
  if (n == 0) return AVERROR_EOF;
  return n < 0 ? AVERROR(EIO) : n;
}

int AdapterWrite(void* opaque, uint8_t* buffer, int size) {
  int n = static_cast<IoAdapter*>(opaque)->stream->Write(buffer, size);
  return n < 0 ? AVERROR(EIO) : n;
}

int64_t AdapterSeek(void* opaque, int64_t position, int whence) {
  TByteStream& stream = *static_cast<IoAdapter*>(opaque)->stream;
  if (whence & AVSEEK_SIZE) return stream.Size();
  int64_t at = stream.Seek(position, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(EIO) : at;
}

void FreeCustomIo(AVIOContext** pb) {
  if (!*pb) return;
  std::unique_ptr<IoAdapter> adapter(static_cast<IoAdapter*>((*pb)->opaque));
  ff::av_freep(&(*pb)->buffer);
  ff::avio_context_free(pb);
}

// Opens name through its registered source; 1 when no source serves it.
int OpenCustomIo(const std::string& name, int flags, AVIOContext** pb) {
  TStreamOpener opener = FindOpener(name);
  if (!opener) return 1;
  auto adapter = std::make_unique<IoAdapter>();
  int rc = opener(name, flags, adapter->stream);
  if (rc < 0) return rc;
  auto* buffer = static_cast<unsigned char*>(ff::av_malloc(IoBufferSize));
  if (!buffer) return AVERROR(ENOMEM);
  bool writable = flags & AVIO_FLAG_WRITE;
  *pb = ff::avio_alloc_context(buffer, IoBufferSize, writable ? 1 : 0, adapter.get(), &AdapterRead,
                               writable ? &AdapterWrite : nullptr, &AdapterSeek);
  if (!*pb) {
    ff::av_free(buffer);
    return AVERROR(ENOMEM);
  }
  adapter.release();  // owned by the context now; freed by FreeCustomIo
  return 0;
}

}  // namespace

void RegisterStreamSource(const std::string& prefix, TStreamOpener opener) {
  std::lock_guard lock(sourcesMutex);
  for (const Source& s : sources)
    if (s.prefix == prefix) return;
  sources.push_back({prefix, opener});
}

void UnregisterStreamSource(const std::string& prefix) {
  std::lock_guard lock(sourcesMutex);
  std::erase_if(sources, [&](const Source& s) { return s.prefix == prefix; });
}

int StreamSourceCount(const std::string& prefix) {
  std::lock_guard lock(sourcesMutex);
  int count = 0;
  for (const Source& s : sources) count += s.prefix == prefix;
  return count;
}

bool IsNetworkUrl(const std::string& name) {
  const size_t separator = name.find("://");
  if (separator == std::string::npos || separator == 0) return false;
  // "http:///x" names no host: not a full URL.
  if (name.size() <= separator + 3 || name[separator + 3] == '/') return false;
  const std::string_view scheme(name.data(), separator);
  for (std::string_view allowed : NetworkSchemes)
    if (scheme == allowed) return true;
  return false;
}

TInputTarget ResolveInputName(const std::string& name) {
  TInputTarget target;
  const bool exists = FileExists(name);
  if (!exists && HasSourcePrefix(name)) {
    target.Route = TInputRoute::EngineSource;
    target.LibraryName = name;
    target.ProtocolWhitelist = LocalWhitelist;
  } else if (!exists && IsNetworkUrl(name)) {
    target.Route = TInputRoute::NetworkUrl;
    target.LibraryName = name;
    target.ProtocolWhitelist = NetworkWhitelist();
  } else {
    // The library takes "xyz:" (and "subfile,...:") in front of a name for a
    // protocol; a name without ':' is always a plain file to it.
    target.Route = TInputRoute::LocalFile;
    const bool protocolLike = name.find(':') != std::string::npos;
    target.LibraryName = protocolLike ? std::string(WideNamePrefix) + name : name;
    target.ProtocolWhitelist = LocalWhitelist;
  }
  return target;
}

int OpenInput(AVFormatContext** ctx, const std::string& libraryName, const AVInputFormat* format,
              AVDictionary** options) {
  const TInputTarget target = ResolveInputName(libraryName);
  *ctx = ff::avformat_alloc_context();
  if (!*ctx) return AVERROR(ENOMEM);
  (*ctx)->interrupt_callback = EngineInterruptCallback();
  AVIOContext* pb = nullptr;
  int rc = InstallWhitelist(*ctx, target.ProtocolWhitelist, options);
  if (rc >= 0) rc = OpenCustomIo(target.LibraryName, AVIO_FLAG_READ, &pb);
  if (rc < 0) {
    ff::avformat_free_context(*ctx);
    *ctx = nullptr;
    return rc;
  }
  if (pb) {
    (*ctx)->pb = pb;
    (*ctx)->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  // On failure avformat_open_input frees the context but leaves custom I/O.
  rc = ff::avformat_open_input(ctx, target.LibraryName.c_str(), format, options);
  if (rc < 0) FreeCustomIo(&pb);
  return rc;
}

void CloseInput(AVFormatContext** ctx) {
  if (!*ctx) return;
  AVIOContext* custom = ((*ctx)->flags & AVFMT_FLAG_CUSTOM_IO) ? (*ctx)->pb : nullptr;
  ff::avformat_close_input(ctx);
  FreeCustomIo(&custom);
}

int AllocOutput(AVFormatContext** ctx, const AVOutputFormat* format, const char* formatName,
                const std::string& libraryName) {
  // Guess the format from the real file name, not the "unicode:utf8:" form.
  std::string guessName = FromLibraryName(libraryName);
  int rc = ff::avformat_alloc_output_context2(ctx, format, formatName, guessName.c_str());
  if (rc < 0) return rc;
  (*ctx)->interrupt_callback = EngineInterruptCallback();
  ff::av_freep(&(*ctx)->url);
  (*ctx)->url = ff::av_strdup(libraryName.c_str());
  return 0;
}

int OpenOutputIo(AVFormatContext* ctx, const std::string& libraryName, AVDictionary** options) {
  ctx->interrupt_callback = EngineInterruptCallback();
  AVIOContext* pb = nullptr;
  int rc = OpenCustomIo(libraryName, AVIO_FLAG_WRITE, &pb);
  if (rc < 0) return rc;
  if (pb) {
    ctx->pb = pb;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    return 0;
  }
  return ff::avio_open2(&ctx->pb, libraryName.c_str(), AVIO_FLAG_WRITE, &ctx->interrupt_callback,
                        options);
}

void CloseOutputIo(AVFormatContext* ctx) {
  if (!ctx || !ctx->pb) return;
  if (ctx->flags & AVFMT_FLAG_CUSTOM_IO) {
    ff::avio_flush(ctx->pb);
    FreeCustomIo(&ctx->pb);
    ctx->flags &= ~AVFMT_FLAG_CUSTOM_IO;
  } else if (!(ctx->oformat && (ctx->oformat->flags & AVFMT_NOFILE))) {
    ff::avio_closep(&ctx->pb);
  }
}

void FreeOutput(AVFormatContext** ctx) {
  if (!*ctx) return;
  CloseOutputIo(*ctx);
  ff::avformat_free_context(*ctx);
  *ctx = nullptr;
}

}  // namespace vidora
