#include "UrlOpener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <vector>

#include "FFApi.h"
#include "InterruptCB.h"
#include "OutputFile.h"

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

// Guards sources; a leaf lock (CodecLock.h): openers run after it is released.
std::mutex sourcesMutex;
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
  std::unique_ptr<TCustomIoStream> stream;
};

int AdapterRead(void* opaque, uint8_t* buffer, int size) {
  int n = static_cast<IoAdapter*>(opaque)->stream->Read(buffer, size);
  if (n == 0) return AVERROR_EOF;
  return n < 0 ? AVERROR(EIO) : n;
}

int AdapterWrite(void* opaque, uint8_t* buffer, int size) {
  // A failing stream leaves the system's reason in errno: a full disk must
  // reach the conversion as itself, not as a general I/O error.
  errno = 0;
  int n = static_cast<IoAdapter*>(opaque)->stream->Write(buffer, size);
  return n < 0 ? AVERROR(errno ? errno : EIO) : n;
}

int64_t AdapterSeek(void* opaque, int64_t position, int whence) {
  TCustomIoStream& stream = *static_cast<IoAdapter*>(opaque)->stream;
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

// A custom I/O context over `adapter`'s stream, which it then owns.

int WrapStream(std::unique_ptr<IoAdapter> adapter, int flags, AVIOContext** pb) {
  TAvMemoryPtr<unsigned char> buffer(static_cast<unsigned char*>(ff::av_malloc(IoBufferSize)));
  if (!buffer) return AVERROR(ENOMEM);
  bool writable = flags & AVIO_FLAG_WRITE;
  *pb = ff::avio_alloc_context(buffer.get(), IoBufferSize, writable ? 1 : 0, adapter.get(),
                               &AdapterRead, writable ? &AdapterWrite : nullptr, &AdapterSeek);
  if (!*pb) return AVERROR(ENOMEM);
  // Both belong to the context now; FreeCustomIo frees them with it.
  buffer.release();
  adapter.release();
  return 0;
}

// Opens name through its registered source; 1 when no source serves it.
// Opens name through its registered source; 1 when no source serves it.
int OpenCustomIo(const std::string& name, int flags, AVIOContext** pb) {
  TStreamOpener opener = FindOpener(name);
  if (!opener) return 1;
  auto adapter = std::make_unique<IoAdapter>();
  int rc = opener(name, flags, adapter->stream);
  if (rc < 0) return rc;
  return WrapStream(std::move(adapter), flags, pb);
}

// Creates a local output file exclusively; *createdPath names it when this
// call created it.
int OpenLocalOutput(const std::string& path, AVIOContext** pb, std::string* createdPath) {
  auto adapter = std::make_unique<IoAdapter>();
  bool created = false;
  int rc = OpenExclusiveOutput(path, adapter->stream, created);
  if (rc < 0) return rc;
  // A FIFO cannot seek: muxers must not count on going back.
  bool seekable = adapter->stream->Seek(0, SEEK_CUR) >= 0;
  rc = WrapStream(std::move(adapter), AVIO_FLAG_WRITE, pb);
  if (rc >= 0 && !seekable) (*pb)->seekable = 0;
  if (rc < 0 && created) ::unlink(path.c_str());  // nothing was written
  if (rc >= 0 && created && createdPath) *createdPath = path;
  return rc;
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
  if (!*ctx || !ff::avformat_close_input) return;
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

int OpenOutputIo(AVFormatContext* ctx, const std::string& libraryName, AVDictionary** options,
                 std::string* createdPath) {
  ctx->interrupt_callback = EngineInterruptCallback();
  if (createdPath) createdPath->clear();
  AVIOContext* pb = nullptr;
  std::string path;
  int rc = LocalOutputPath(libraryName, path) ? OpenLocalOutput(path, &pb, createdPath)
                                               : OpenCustomIo(libraryName, AVIO_FLAG_WRITE, &pb);
  if (rc < 0) return rc;
  if (pb) {
    ctx->pb = pb;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    return 0;
  }
  return ff::avio_open2(&ctx->pb, libraryName.c_str(), AVIO_FLAG_WRITE, &ctx->interrupt_callback,
                        options);
}

int OpenLocalOutputIo(AVFormatContext* ctx, const std::string& path, std::string* createdPath) {
  ctx->interrupt_callback = EngineInterruptCallback();
  if (createdPath) createdPath->clear();
  AVIOContext* pb = nullptr;
  int rc = OpenLocalOutput(path, &pb, createdPath);
  if (rc < 0) return rc;
  ctx->pb = pb;
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  return 0;
}

int CloseOutputIo(AVFormatContext* ctx) {
  if (!ctx || !ctx->pb || !ff::avio_closep) return 0;
  int rc = 0;
  if (ctx->flags & AVFMT_FLAG_CUSTOM_IO) {
    ff::avio_flush(ctx->pb);
    rc = ctx->pb->error;
    int closed = static_cast<IoAdapter*>(ctx->pb->opaque)->stream->Close();
    if (rc >= 0) rc = closed;
    FreeCustomIo(&ctx->pb);
    ctx->flags &= ~AVFMT_FLAG_CUSTOM_IO;
  } else if (!(ctx->oformat && (ctx->oformat->flags & AVFMT_NOFILE))) {
    rc = ff::avio_closep(&ctx->pb);
  }
  return rc < 0 ? rc : 0;
}

void FreeOutput(AVFormatContext** ctx) {
  if (!*ctx || !ff::avformat_free_context) return;
  CloseOutputIo(*ctx);
  ff::avformat_free_context(*ctx);
  *ctx = nullptr;
}

void TInputContextFree::operator()(AVFormatContext* context) const { CloseInput(&context); }

void TOutputContextFree::operator()(AVFormatContext* context) const { FreeOutput(&context); }

}  // namespace vidora
