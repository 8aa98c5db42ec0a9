/*
 * Writes a synthetic H.264 MP4 for decoder benchmarks. WriteClip sets up an mp4 muxer and a
 * libx264 encoder from the spec, then draws each frame with DrawFrame and hands it to Encode,
 * which moves every packet the encoder releases into the file. One Grain lives across all frames,
 * so the noise changes per frame yet the clip comes out the same on every run. MakeNoisyClip
 * rewraps any exception with the path.
 */
#include "DecoderFixtures.h"

#include "LibavHelpers.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace vidora::test {
namespace {

using namespace av;

// A small fast generator; the grain only has to defeat prediction.
struct Grain {
  uint32_t state = 2463534242u;
  // Three xor-shift steps advance the state, which is then folded into [-amplitude, amplitude]:
  // for Next(14) the modulus is 29, so the remainder 0..28 minus 14 spans -14..14.
  int Next(int amplitude) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return int(state % uint32_t(2 * amplitude + 1)) - amplitude;
  }
};

uint8_t Clamp(int value) { return uint8_t(std::clamp(value, 0, 255)); }

// A diagonal gradient drifting with the frame, a bright box crossing the
// picture, and fresh grain on every pixel.
void DrawFrame(AVFrame* frame, int64_t index, Grain& grain) {
  const int w = frame->width;
  const int h = frame->height;
  const int box = h / 4;
  // The box moves 9 px right and 4 px down per frame and wraps; at 1280x720 the box is 180 px and
  // frame 150 sits at x = 1350 % 1100 = 250. max(1, ...) keeps the modulus nonzero when the box
  // fills the picture.
  const int boxX = int(index * 9 % std::max(1, w - box));
  const int boxY = int(index * 4 % std::max(1, h - box));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
    for (int x = 0; x < w; ++x) {
      const bool inBox = x >= boxX && x < boxX + box && y >= boxY && y < boxY + box;
      // Outside the box, (x + y + 3*index) % 512 / 3 spans 0..170, so luma runs 40..210 before
      // grain.
      const int base = inBox ? 220 : 40 + ((x + y + int(index) * 3) % 512) / 3;
      row[x] = Clamp(base + grain.Next(14));
    }
  }
  // 4:2:0 chroma planes are half size rounded up, so odd sizes still cover every sample; U ramps
  // across, V down, e.g. 128 + 639*64/640 = 191 at the right edge of a 1280 frame.
  for (int plane = 1; plane <= 2; ++plane) {
    for (int y = 0; y < (h + 1) / 2; ++y) {
      uint8_t* row = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
      for (int x = 0; x < (w + 1) / 2; ++x)
        row[x] = Clamp(128 + (plane == 1 ? x : y) * 64 / std::max(1, w / 2) + grain.Next(4));
    }
  }
}

void Encode(AVFormatContext* out, AVStream* stream, AVCodecContext* enc, const AVFrame* frame) {
  Check(avcodec_send_frame(enc, frame), "encoding");
  PacketPtr packet = NewPacket();
  for (;;) {
    const int err = avcodec_receive_packet(enc, packet.get());
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
    Check(err, "encoding");
    // The muxer may change the stream time base in avformat_write_header, so each packet is moved
    // from 1/fps encoder ticks to it.
    av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
    packet->stream_index = stream->index;
    Check(av_interleaved_write_frame(out, packet.get()), "writing a packet");
  }
}

void WriteClip(const std::string& path, const NoisyClipSpec& clipSpec) {
  AVFormatContext* raw = nullptr;
  Check(avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str()), "no mp4 muxer");
  OutputPtr out(raw);
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) Fail("encoder libx264 is not available");
  CodecContextPtr enc(Allocated(avcodec_alloc_context3(codec), "an encoder"));
  enc->width = clipSpec.width;
  enc->height = clipSpec.height;
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->time_base = AVRational{1, clipSpec.fps};
  enc->framerate = AVRational{clipSpec.fps, 1};
  enc->gop_size = clipSpec.gop;
  enc->bit_rate = clipSpec.bitRate;
  enc->thread_count = 0;  // generation speed only; the content does not depend on it
  if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(enc->priv_data, "preset", clipSpec.preset.c_str(), 0);
  // Key frames exactly every gop frames: no extra ones at detected scene cuts.
  av_opt_set(enc->priv_data, "x264-params", "scenecut=0", 0);
  Check(avcodec_open2(enc.get(), codec, nullptr), "opening libx264");

  AVStream* stream = Allocated(avformat_new_stream(out.get(), nullptr), "a stream");
  Check(avcodec_parameters_from_context(stream->codecpar, enc.get()), "copying parameters");
  stream->time_base = enc->time_base;
  stream->avg_frame_rate = enc->framerate;
  Check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "creating the file");
  Check(avformat_write_header(out.get(), nullptr), "writing the header");

  Grain grain;
  // Default spec: 20 s at 25 fps gives 500 frames, pts 0..499 in 1/25 s ticks.
  const int64_t frames = std::llround(clipSpec.seconds * clipSpec.fps);
  for (int64_t i = 0; i < frames; ++i) {
    FramePtr frame = NewFrame();
    frame->format = enc->pix_fmt;
    frame->width = enc->width;
    frame->height = enc->height;
    Check(av_frame_get_buffer(frame.get(), 0), "allocating a frame");
    DrawFrame(frame.get(), i, grain);
    frame->pts = i;
    Encode(out.get(), stream, enc.get(), frame.get());
  }
  // The null frame flushes the encoder so frames held back for B-frame reordering are still
  // written before the trailer.
  Encode(out.get(), stream, enc.get(), nullptr);
  Check(av_write_trailer(out.get()), "writing the trailer");
}

}  // namespace

std::string MakeNoisyClip(const std::string& path, const NoisyClipSpec& clipSpec) {
  try {
    WriteClip(path, clipSpec);
  } catch (const std::exception& e) {
    throw std::runtime_error("making " + path + ": " + e.what());
  }
  return path;
}

}  // namespace vidora::test
