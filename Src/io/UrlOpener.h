// The engine's URL opener: every demuxer and muxer context the engine creates
// is opened here.
//
// Names that begin with a registered source prefix ("unicode:", and
// "opendvd:" once the DVD plug-in is loaded) are served by the engine itself
// through a custom I/O context over a TCustomIoStream, and so are outputs
// that are local files (created exclusively, OutputFile.h); any other name
// goes to the library unchanged.  Every context gets the engine's interrupt
// callback, so a blocking open, read or write can be abandoned through the
// interrupt registry (InterruptCB.h).
//
// Input names are file names: OpenInput never lets the library read a name as
// one of its own protocols (concat, subfile, pipe, data, crypto, file, ...).
// ResolveInputName says how a name is reached; only a full URL of one of the
// network schemes listed in UrlOpener.cpp goes to the network, and only when
// no file of that name exists.
#pragma once

#include <memory>
#include <string>

#include "FFOwners.h"
#include "UnicodeProtocol.h"

extern "C" {
struct AVFormatContext;
struct AVInputFormat;
struct AVOutputFormat;
struct AVDictionary;
}

namespace vidora {

using TStreamOpener = int (*)(const std::string& libraryName, int flags,
                              std::unique_ptr<TCustomIoStream>& out);

// Adds a source for names beginning with prefix; a prefix already registered
// keeps its first opener (so repeated registration is harmless).
void RegisterStreamSource(const std::string& prefix, TStreamOpener opener);
void UnregisterStreamSource(const std::string& prefix);
// Number of sources registered under exactly this prefix (0 or 1).
int StreamSourceCount(const std::string& prefix);

// How an input name is reached.
enum class TInputRoute {
  LocalFile,     // a file of the local file system, whatever characters its name has
  EngineSource,  // a name beginning with a registered source prefix
  NetworkUrl,    // a full URL ("scheme://host...") of an allowed network scheme
};

struct TInputTarget {
  TInputRoute Route = TInputRoute::LocalFile;
  // The name handed to the library: the name itself, or for a local file
  // whose name the library could take for a protocol (it has a ':'),
  // "unicode:utf8:" + the name, served by the engine's own file source.
  std::string LibraryName;
  // The protocols the library may open for this input, nested ones included
  // (playlists, segments): "file" for local files and engine sources, the
  // network protocols for a URL.
  std::string ProtocolWhitelist;
};

// True for "scheme://" + something, with a scheme of the allowed network list.
bool IsNetworkUrl(const std::string& name);

// An existing file of that name is always that file; else a registered source
// prefix goes to its source; else an allowed network URL goes to the network;
// anything else is a local file name (which may not exist).
TInputTarget ResolveInputName(const std::string& name);

// Opens an input: resolves the name (ResolveInputName), allocates the context,
// installs the interrupt callback and the protocol whitelist, serves
// registered prefixes through a custom I/O context and calls
// avformat_open_input.  Returns 0 or a negative AVERROR code; on failure *ctx
// is nullptr and nothing stays open.
int OpenInput(AVFormatContext** ctx, const std::string& libraryName, const AVInputFormat* format,
              AVDictionary** options);
// Closes an input opened by OpenInput (also its custom I/O) and sets *ctx to
// nullptr.  TInputContextPtr (FFOwners.h) owns such an input.
void CloseInput(AVFormatContext** ctx);

// Allocates an output context (format by pointer, by name or guessed from the
// file name) with the interrupt callback installed.  Returns 0 or AVERROR.
int AllocOutput(AVFormatContext** ctx, const AVOutputFormat* format, const char* formatName,
                const std::string& libraryName);
// Opens the output's byte stream for writing (skip for AVFMT_NOFILE formats).
// A local file is created exclusively (OutputFile.h): an existing file is
// never truncated, the open fails with AVERROR(EEXIST).  *createdPath, when
// given, receives the path of the file this call created, or "" (a device, a
// FIFO, a network address).
int OpenOutputIo(AVFormatContext* ctx, const std::string& libraryName, AVDictionary** options,
                 std::string* createdPath = nullptr);
// Opens the output's byte stream on the local file `path`, created
// exclusively (OutputFile.h) whatever its name looks like to the library;
// *createdPath as for OpenOutputIo.
int OpenLocalOutputIo(AVFormatContext* ctx, const std::string& path,
                      std::string* createdPath = nullptr);
// Flushes and closes the byte stream opened by OpenOutputIo; safe when none is
// open.  0, or the first write or close error of the stream (AVERROR): the
// caller learns that what it wrote did not all reach the file.
int CloseOutputIo(AVFormatContext* ctx);
// CloseOutputIo + avformat_free_context; sets *ctx to nullptr.
// TOutputContextPtr (FFOwners.h) owns such an output.
void FreeOutput(AVFormatContext** ctx);

}  // namespace vidora
