// File names handed to the media libraries, and the "unicode" byte-stream
// source behind "unicode:utf8:<name>".
//
// A name that the C library's character set cannot represent reaches the
// libraries as "unicode:utf8:" + its UTF-8 bytes; the engine's URL opener
// (UrlOpener.h) serves such names itself through a custom I/O context, so the
// bytes never pass through a locale conversion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vidora {

constexpr const char* WideNamePrefix = "unicode:utf8:";

// False for names of the pass-through protocols (unicode, stream, gopher,
// http, pipe, rtp, tcp, udp followed by ':'); otherwise true when the name has
// characters the current character set cannot represent.
bool NeedsWideName(const std::string& name);

// The name to hand to the library's open calls (at most 2047 bytes).  Each
// call returns its own copy.
std::string ToLibraryName(const std::string& name);

// The file name behind a library name: strips "unicode:utf8:".
std::string FromLibraryName(const std::string& libraryName);

// A readable/writable byte stream served to the libraries through a custom
// I/O context.  Results follow the protocol operations: byte counts or -1.
class TCustomIoStream {
 public:
  virtual ~TCustomIoStream() = default;
  // Bytes read; 0 at end of stream; -1 on failure.
  virtual int Read(uint8_t* buffer, int size) = 0;
  // Bytes written; -1 on failure.
  virtual int Write(const uint8_t* buffer, int size) = 0;
  // whence 0/1/2 (SEEK_SET/CUR/END): the new position, or -1.
  virtual int64_t Seek(int64_t position, int whence) = 0;
  // Size in bytes, or -1.
  virtual int64_t Size() = 0;
  // Ends a written stream: 0, or a negative AVERROR code when the system
  // reports a failure only now.  Streams with nothing to report keep this.
  virtual int Close() { return 0; }
};

// Opens the file behind a "unicode:utf8:" name.  flags: AVIO_FLAG_READ (the
// file must exist), AVIO_FLAG_WRITE or AVIO_FLAG_READ_WRITE (created or
// truncated).  Returns 0, or a negative AVERROR code (AVERROR(ENOENT) for a
// missing file).
int OpenWideNameFile(const std::string& libraryName, int flags,
                     std::unique_ptr<TCustomIoStream>& out);

// Registers the "unicode:" source with the URL opener unless it is there.
void RegisterWideNameProtocol();

}  // namespace vidora
