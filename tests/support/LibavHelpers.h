// Small helpers shared by the test-support units that call FFmpeg directly:
// owning pointers of objects made by direct calls (objects made through the
// engine's bound entry points have the engine's owners, FFOwners.h), error
// checks that throw, sample addressing, and the layout
// of the test pattern's frame-number strip (drawn by MediaFixtures, read back
// by MediaProbe).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vidora::test::av {

struct CodecContextFree {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsFree {
  void operator()(SwsContext* sws) const { sws_freeContext(sws); }
};
struct CodecParametersFree {
  void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
struct DictionaryFree {
  void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};
// A bare format context (with whatever streams and chapters it was given).
struct FormatContextFree {
  void operator()(AVFormatContext* ctx) const { avformat_free_context(ctx); }
};
// An output context: its file closed (unless the muxer manages it), then the
// context with its streams, programs and chapters.
struct OutputFree {
  void operator()(AVFormatContext* ctx) const {
    if (!(ctx->oformat->flags & AVFMT_NOFILE)) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
  }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using CodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersFree>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryFree>;
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextFree>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

inline std::string ErrorText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

[[noreturn]] inline void Fail(const std::string& what) { throw std::runtime_error(what); }

// Throws "what: <library message>" for a negative library result.
inline void Check(int err, const std::string& what) {
  if (err < 0) Fail(what + ": " + ErrorText(err));
}

template <typename T>
T* Allocated(T* object, const char* what) {
  if (!object) Fail(std::string("out of memory allocating ") + what);
  return object;
}

inline FramePtr NewFrame() { return FramePtr(Allocated(av_frame_alloc(), "a frame")); }
inline PacketPtr NewPacket() { return PacketPtr(Allocated(av_packet_alloc(), "a packet")); }

// Address of sample `i` of channel `ch`, for planar and interleaved layouts.
inline uint8_t* SampleAddress(const AVFrame* frame, int ch, int i) {
  const auto format = AVSampleFormat(frame->format);
  const int bytes = av_get_bytes_per_sample(format);
  if (av_sample_fmt_is_planar(format)) return frame->extended_data[ch] + ptrdiff_t(i) * bytes;
  return frame->extended_data[0] + (ptrdiff_t(i) * frame->ch_layout.nb_channels + ch) * bytes;
}

// How much a picture combs: the sum of |sample(x, y) - sample(x, y + 1)| of
// the first component (luma, or red of packed RGB), 8-bit formats.  Interlaced pictures of moving content score high.
inline int64_t Combing(const AVFrame* picture) {
  const AVComponentDescriptor& first = av_pix_fmt_desc_get(AVPixelFormat(picture->format))->comp[0];
  const int step = first.step;
  int64_t sum = 0;
  for (int y = 0; y + 1 < picture->height; ++y) {
    const uint8_t* row = picture->data[first.plane] + ptrdiff_t(y) * picture->linesize[first.plane] +
                         first.offset;
    const uint8_t* next = row + picture->linesize[first.plane];
    for (int x = 0; x < picture->width; ++x) sum += std::abs(row[x * step] - next[x * step]);
  }
  return sum;
}

// The test pattern spells the frame number in binary along the bottom rows:
// bit k (least significant first) is a white (1) or black (0) block over the
// k-th sixteenth of the width.  Positions are proportional so the strip can
// still be read after scaling.
constexpr int kPatternBits = 16;
inline int PatternStripHeight(int height) { return std::max(1, height / 12); }
inline int PatternBitAt(int x, int width) { return x * kPatternBits / width; }

}  // namespace vidora::test::av
