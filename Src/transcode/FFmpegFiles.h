// The transcoder's file tables: the opened inputs with one decoder context
// per stream, the muxers with one codec context per stream, and the output
// table whose entries refer to a muxer (several entries share one muxer in
// join mode).  Every library object is held by its owner (FFOwners.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CodecLock.h"
#include "DVDPlugIn.h"
#include "FFOwners.h"
#include "FFmpegOptions.h"
#include "ScriptPictureFilter.h"
#include "UrlOpener.h"

extern "C" {
#include <libavutil/avutil.h>
struct AVAudioFifo;
struct AVBSFContext;
struct AVCodec;
struct AVCodecContext;
struct AVFilterGraph;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;
struct AVChannelLayout;
}

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace vidora {

// printf-style text of at most 1023 bytes.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Frees the contexts first to last (encoders before decoders, as they were
// taken out of the tables).
void FreeInOrder(std::vector<TCodecContextPtr>& contexts);

// Allocations that throw FFmpegException(message) when the library has no memory.
TFramePtr NewFrame(const char* message = "av_frame_alloc failed");
TPacketPtr NewPacket(const char* message = "av_packet_alloc failed");

// A few frames with buffers of one geometry, reused: a frame still referenced
// by an encoder is skipped, so a picture is never overwritten while in use and
// nothing is allocated per frame once the pool has warmed up.
class TFramePool {
 public:
  // A writable video frame of this geometry.
  AVFrame* Video(int width, int height, AVPixelFormat format);
  // A writable audio frame holding at least `samples` samples (nb_samples is
  // set to `samples`).
  AVFrame* Audio(int samples, AVSampleFormat format, const AVChannelLayout& layout, int rate);
  void Clear() { entries_.clear(); }

 private:
  struct TEntry {
    TFramePtr Frame;
    int Capacity = 0;  // samples allocated (audio)
  };
  std::vector<TEntry> entries_;
};

// ---- Inputs ----

// One stream of an opened input.
struct TInputStreamSlot {
  // The decoder chosen by name when the input was opened, or nullptr (then
  // the decoder is found by codec id at set-up).
  const AVCodec* ForcedDecoder = nullptr;
  // Decoder context: the stream's parameters, the thread count and the
  // recorded generic options.  Opened at set-up when the stream is decoded.
  TCodecContextPtr Decoder;
  bool DecoderOpen = false;  // protected by the unit's codec-list lock
};

// The pending video and audio settings an input set when it was opened (its
// first video and audio streams): a join takes its output's shape from its
// first members, not from the last one opened.
struct TInputShape {
  bool Video = false;
  int FrameWidth = 0;
  int FrameHeight = 0;
  float FrameAspectRatio = 0;
  AVPixelFormat FramePixFmt = AV_PIX_FMT_NONE;
  AVRational FrameRate{0, 0};
  bool Audio = false;
  int AudioSampleRate = 0;
  int AudioChannels = 0;
  uint64_t AudioChannelLayout = 0;
  AVSampleFormat AudioSampleFmt = AV_SAMPLE_FMT_NONE;
};

struct TInputFile {
  TInputContextPtr Context;
  std::string FileName;        // as the caller gave it
  int64_t TsOffset = 0;        // microseconds, added to every timestamp
  int64_t StartTime = 0;       // microseconds into the input where reading starts
  int ProgramId = 0;           // the program selected at opening; 0 = all
  std::vector<double> TsScales;  // by stream; 0 = none
  std::vector<TInputStreamSlot> Streams;
  // Decoders chosen by name for video, audio and subtitle streams (or nullptr).
  std::array<const AVCodec*, 3> Forced{};
  // The streams an "opendvd:" source selects (its other streams are
  // discarded); empty for any other input.
  std::optional<TDVDStreamSelection> Dvd;
  // The frame-server script this input was opened through (FileName is then
  // its real input), or nullptr.
  std::shared_ptr<const TScriptSource> Script;
  TInputShape Shape;
};

// ---- Outputs ----

// One stream of a muxer.  Shared by every output entry of a join, so the
// encoder runs on across the join segments.
struct TMuxStream {
  TMuxStream();
  ~TMuxStream();
  TMuxStream(const TMuxStream&) = delete;
  TMuxStream& operator=(const TMuxStream&) = delete;

  AVStream* Stream = nullptr;   // owned by the muxer
  AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
  bool Copy = false;            // stream copy: no encoder
  // The encoder chosen by name or by the format's default; nullptr for a copy
  // or when the library has no encoder for the default codec.
  const AVCodec* Encoder = nullptr;
  // Encoder settings (and for a copy the type, tag and flags); opened at set-up.
  TCodecContextPtr Context;
  bool EncoderOpen = false;     // protected by the unit's codec-list lock
  // Bitstream filters: names from the options, contexts made at set-up.
  std::vector<std::string> BitstreamFilterNames;
  std::vector<TBsfPtr> BitstreamFilters;
  // Forced key frame times in the encoder time base, and the next one.
  std::vector<int64_t> ForcedKeyFrames;
  size_t NextForcedKeyFrame = 0;
  // Two-pass: the pass-1 log (written) or nothing (pass 2 reads stats_in).
  TFilePtr PassLogFile;
  // Audio: samples waiting for a whole encoder frame, in the encoder's format.
  // Kept here so that a join's segments hand the remainder on.
  TAudioFifoPtr Fifo;
  // Output position of a copied stream, for the input choice and the report (seconds).
  double Position = 0;
  // Video of a join: the geometry of the pictures that entered the first
  // segment's filter graph (after the size option, before the user's
  // filters); later segments' pictures are fitted into it.  Settled once the
  // first segment with pictures has set the encoder's size.
  bool GeometrySettled = false;
  int ReferenceWidth = 0;
  int ReferenceHeight = 0;
  AVRational ReferenceAspect{1, 1};
  // Video in a frame that keeps the picture's display aspect
  // (TFFmpegSettings::FitPicture): every segment's pictures, cut by FitCrop,
  // are fitted into FitWidth x FitHeight square pixels before the user's
  // filters, the same way a join fits its later segments.
  bool Fit = false;
  TCropMargins FitCrop;
  int FitWidth = 0;
  int FitHeight = 0;
  // The encoder was sent the end of its input (once per conversion).
  bool Drained = false;
  // What reached the muxer (microseconds): the earliest presentation time
  // and the latest presentation end of the packets written; AV_NOPTS_VALUE
  // before the first packet with a time.
  int64_t WrittenStart = AV_NOPTS_VALUE;
  int64_t WrittenEnd = AV_NOPTS_VALUE;
};

// One muxer with its streams.
struct TMuxer {
  TMuxer();
  ~TMuxer();
  TMuxer(const TMuxer&) = delete;
  TMuxer& operator=(const TMuxer&) = delete;

  TOutputContextPtr Context;
  std::string FileName;        // as the caller gave it
  bool FileCreated = false;    // the byte stream was opened for writing
  // The file this output created (never one that was there before), or "":
  // it goes again when the conversion fails or leaves it empty.  For a local
  // file this is its part (OutputParts.h), until it is given a name of its own.
  std::string CreatedFile;
  // The path the part takes when the conversion finishes (the output's own
  // name); "" when the output is written where it goes (a device, a FIFO, a
  // network address).
  std::string FinalFile;
  // Where the output is once the conversion has ended: its final name, the
  // unfinished name of a stopped part, or "" when nothing stays.
  std::string KeptFile;
  bool HeaderWritten = false;
  // The filter graph text in force when the output was opened (empty: none).
  std::string VideoFilters;
  std::vector<std::unique_ptr<TMuxStream>> Streams;
};

// An entry of the output table.
struct TOutputFile {
  std::shared_ptr<TMuxer> Muxer;
};

}  // namespace vidora
