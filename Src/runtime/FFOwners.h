// Owning pointers of the objects the media layer gets from the libraries.
//
// Every library object the engine holds has exactly one owner type here, and
// each owner frees its object the one way the library wants it freed:
//  - through the bound entry points (FFApi.h).  While the library is not
//    loaded its entry points are null and the owner frees nothing: there is
//    nothing left to call, and with a loaded library nothing is ever leaked;
//  - codec contexts under the codec lock (CodecLock.h), so closing a codec
//    never overlaps opening or closing one on another thread; the owner also
//    frees the context's stats_in, which the library leaves to its user;
//  - format contexts the way they were made: a bare context with
//    avformat_free_context; an input opened by OpenInput with CloseInput (the
//    demuxer's close plus the engine's own I/O, if any); an output with
//    FreeOutput (its byte stream closed first).  The two opened kinds are
//    freed by the URL opener (UrlOpener.h, library vidora_io), which made
//    them: a unit that owns one links that library.
// Owners take no lock but the codec lock.  What the library logs while it
// frees goes to the logger as usual (FFLog.h).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

extern "C" {
struct AVAudioFifo;
struct AVBSFContext;
struct AVChapter;
struct AVCodecContext;
struct AVDictionary;
struct AVExpr;
struct AVFilterGraph;
struct AVFilterInOut;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVSubtitle;
struct SwrContext;
struct SwsContext;
}

namespace vidora {

struct TCodecContextFree {
  void operator()(AVCodecContext* context) const;
};
struct TFrameFree {
  void operator()(AVFrame* frame) const;
};
struct TPacketFree {
  void operator()(AVPacket* packet) const;
};
struct TSwsFree {
  void operator()(SwsContext* context) const;
};
struct TSwrFree {
  void operator()(SwrContext* context) const;
};
struct TAudioFifoFree {
  void operator()(AVAudioFifo* fifo) const;
};
struct TFilterGraphFree {
  void operator()(AVFilterGraph* graph) const;
};
// Frees the whole list (every entry after this one too).
struct TFilterInOutFree {
  void operator()(AVFilterInOut* list) const;
};
struct TBsfFree {
  void operator()(AVBSFContext* context) const;
};
struct TDictionaryFree {
  void operator()(AVDictionary* dictionary) const;
};
struct TExprFree {
  void operator()(AVExpr* expression) const;
};
// A chapter the engine made (av_mallocz) and has not handed to a muxer yet:
// its metadata, then the record.
struct TChapterFree {
  void operator()(AVChapter* chapter) const;
};
// The contents of a decoded subtitle (avsubtitle_free); the AVSubtitle
// record itself belongs to the caller, normally on its stack.
struct TSubtitleContentsFree {
  void operator()(AVSubtitle* subtitle) const;
};
// Memory from av_malloc / av_mallocz / av_strdup and the like.
struct TAvFree {
  void operator()(void* memory) const;
};
// A context that was allocated but never opened (avformat_free_context).
struct TFormatContextFree {
  void operator()(AVFormatContext* context) const;
};
// An input opened by OpenInput; defined with it in UrlOpener.cpp.
struct TInputContextFree {
  void operator()(AVFormatContext* context) const;
};
// An output made by AllocOutput; defined with it in UrlOpener.cpp.
struct TOutputContextFree {
  void operator()(AVFormatContext* context) const;
};
// A C stream of the engine's own (log files, statistics).
struct TFileClose {
  void operator()(FILE* file) const;
};
// A module handle from LoadLibraryInFolder (FFLoad.h).
struct TModuleClose {
  void operator()(void* module) const;
};

using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextFree>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameFree>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketFree>;
using TSwsPtr = std::unique_ptr<SwsContext, TSwsFree>;
using TSwrPtr = std::unique_ptr<SwrContext, TSwrFree>;
using TAudioFifoPtr = std::unique_ptr<AVAudioFifo, TAudioFifoFree>;
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFilterGraphFree>;
using TFilterInOutPtr = std::unique_ptr<AVFilterInOut, TFilterInOutFree>;
using TBsfPtr = std::unique_ptr<AVBSFContext, TBsfFree>;
using TDictionaryPtr = std::unique_ptr<AVDictionary, TDictionaryFree>;
using TExprPtr = std::unique_ptr<AVExpr, TExprFree>;
using TChapterPtr = std::unique_ptr<AVChapter, TChapterFree>;
using TSubtitleContents = std::unique_ptr<AVSubtitle, TSubtitleContentsFree>;
template <typename T>
using TAvMemoryPtr = std::unique_ptr<T, TAvFree>;
using TFormatContextPtr = std::unique_ptr<AVFormatContext, TFormatContextFree>;
using TInputContextPtr = std::unique_ptr<AVFormatContext, TInputContextFree>;
using TOutputContextPtr = std::unique_ptr<AVFormatContext, TOutputContextFree>;
using TFilePtr = std::unique_ptr<FILE, TFileClose>;
using TModulePtr = std::unique_ptr<void, TModuleClose>;

// Every filter graph starts here: the filter library is loaded on first use
// (FFLoad.h), so a run that filters no picture never loads it.  Empty, with
// the reason in errorText, when the library cannot be loaded or the graph
// not allocated.
TFilterGraphPtr NewFilterGraph(std::string& errorText);

}  // namespace vidora
