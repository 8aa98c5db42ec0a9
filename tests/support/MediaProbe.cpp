/*
 * Decodes test media so a test can check what a file holds. Each query opens its file with
 * OpenProbed, picks one stream and opens a single-threaded decoder for it (OpenDecoded). DecodeAll
 * then feeds that stream's packets through the decoder and hands every frame to a callback. Video
 * frames are converted to grey through a scaling context kept for the whole call; ReadPatternIndex
 * reads bits from that grey picture. Audio frames become floats through GetSample and are then
 * averaged, squared or searched for a tone with Goertzel scans (TonePower, StrongestIn).
 */
#include "MediaProbe.h"

#include "LibavHelpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vidora::test {
namespace {

using namespace av;

// Copies the bytes out rather than casting the pointer, so `at` need not be aligned for T.
template <typename T>
T Load(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Sample `i` of channel `ch` as a float in -1..1.
float GetSample(const AVFrame* frame, int ch, int i) {
  const uint8_t* at = SampleAddress(frame, ch, i);
  // Planar formats map to their packed counterparts, so one conversion per sample type covers both
  // layouts.
  switch (av_get_packed_sample_fmt(AVSampleFormat(frame->format))) {
    // Unsigned 8-bit is offset by 128: 128 is silence, 0 gives -1.0 and 255 gives about 0.992.
    case AV_SAMPLE_FMT_U8: return float((int(Load<uint8_t>(at)) - 128) / 128.0);
    // Divides by 2^15, so -32768 maps to exactly -1.0 and 32767 to just under 1.
    case AV_SAMPLE_FMT_S16: return float(Load<int16_t>(at) / 32768.0);
    case AV_SAMPLE_FMT_S32: return float(Load<int32_t>(at) / 2147483648.0);
    // The divisor is 2^63, the same full-scale rule as the narrower integer formats.
    case AV_SAMPLE_FMT_S64: return float(double(Load<int64_t>(at)) / 9.2233720368547758e18);
    case AV_SAMPLE_FMT_FLT: return Load<float>(at);
    case AV_SAMPLE_FMT_DBL: return float(Load<double>(at));
    default: Fail("unsupported sample format");
  }
}

// `stream` points into `input`. Members are destroyed in reverse order, so the decoder goes before
// the file that owns the stream.
struct DecodedStream {
  InputFile input;
  AVStream* stream = nullptr;
  CodecContextPtr decoder;
};

// Opens `path` and a decoder for stream `index`, or for the first stream of
// `type` when index < 0.
DecodedStream OpenDecoded(const std::string& path, AVMediaType type, int index) {
  DecodedStream result{OpenProbed(path), nullptr, nullptr};
  AVFormatContext* in = result.input.get();
  if (index < 0) {
    // The `index < 0` test stops the loop at the first stream of `type`.
    for (unsigned i = 0; i < in->nb_streams && index < 0; ++i) {
      if (in->streams[i]->codecpar->codec_type == type) index = int(i);
    }
    if (index < 0) Fail(path + ": no " + av_get_media_type_string(type) + " stream");
  }
  // Also validates an index given by the caller: an index past the end or of another media type
  // throws.
  if (unsigned(index) >= in->nb_streams || in->streams[index]->codecpar->codec_type != type) {
    Fail(path + ": stream " + std::to_string(index) + " is not a " + av_get_media_type_string(type) +
         " stream");
  }
  result.stream = in->streams[index];
  const AVCodec* codec = avcodec_find_decoder(result.stream->codecpar->codec_id);
  if (!codec) Fail(path + ": no decoder for stream " + std::to_string(index));
  result.decoder.reset(Allocated(avcodec_alloc_context3(codec), "a decoder"));
  Check(avcodec_parameters_to_context(result.decoder.get(), result.stream->codecpar),
        path + ": decoder parameters");
  // Decoded timestamps come out in the stream's time base, and the callers convert them with that
  // base.
  result.decoder->pkt_timebase = result.stream->time_base;
  result.decoder->thread_count = 1;
  Check(avcodec_open2(result.decoder.get(), codec, nullptr), path + ": opening decoder " + codec->name);
  return result;
}

// Decodes the stream to its end and hands every frame to `onFrame`.  Damaged
// packets are skipped: a cut or corrupt file yields what can be decoded.
template <typename OnFrame>
void DecodeAll(DecodedStream& decoded, OnFrame&& onFrame) {
  AVCodecContext* dec = decoded.decoder.get();
  FramePtr frame = NewFrame();
  PacketPtr packet = NewPacket();
  // Takes frames until the decoder has none ready. Each frame is unreferenced after the callback,
  // so a callback must copy what it keeps and must not hold the pointer.
  auto drain = [&] {
    while (avcodec_receive_frame(dec, frame.get()) == 0) {
      onFrame(frame.get());
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(decoded.input.get(), packet.get()) >= 0) {
    const bool ours = packet->stream_index == decoded.stream->index;
    // Packets of other streams are dropped. A packet the decoder rejects is skipped without
    // draining, and reading goes on.
    if (ours && avcodec_send_packet(dec, packet.get()) >= 0) drain();
    av_packet_unref(packet.get());
  }
  // A null packet puts the decoder into draining mode, releasing the frames it still holds back
  // (reordered B-frames, for example).
  if (avcodec_send_packet(dec, nullptr) >= 0) drain();
}

// Reads the frame number from the test pattern's strip: the mean grey level
// around the middle of each block must be clearly dark or clearly light.
int ReadPatternIndex(const AVFrame* frame, SwsPtr& toGrey) {
  const int w = frame->width;
  const int h = frame->height;
  // Needs at least two pixels per bit and 12 rows; a smaller picture reports no pattern.
  if (w < 2 * kPatternBits || h < 12) return -1;
  // The cached context is reused while the size and format stay the same and replaced when they
  // change, as after a mid-stream size switch. release and reset keep ownership in `toGrey`.
  toGrey.reset(sws_getCachedContext(toGrey.release(), w, h, AVPixelFormat(frame->format), w, h,
                                    AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
  if (!toGrey) return -1;
  FramePtr grey = NewFrame();
  grey->format = AV_PIX_FMT_GRAY8;
  grey->width = w;
  grey->height = h;
  Check(av_frame_get_buffer(grey.get(), 0), "allocating a grey picture");
  sws_scale(toGrey.get(), frame->data, frame->linesize, 0, h, grey->data, grey->linesize);

  // Samples a window around the middle of each block. It is centred half a strip up from the
  // bottom row, half a strip tall and half a block wide, so edge blur and scaling do not reach it.
  const int strip = PatternStripHeight(h);
  const int centreY = h - strip / 2 - 1;
  const int halfHeight = std::max(0, strip / 4);
  const int halfWidth = std::max(0, w / kPatternBits / 4);
  int index = 0;
  for (int bit = 0; bit < kPatternBits; ++bit) {
    // The centre of block `bit` is its midpoint, (bit + 0.5) block widths from the left edge. Bit
    // 0 is the leftmost block and the least significant bit.
    const int centreX = (2 * bit + 1) * w / (2 * kPatternBits);
    int sum = 0;
    int count = 0;
    for (int y = centreY - halfHeight; y <= centreY + halfHeight; ++y) {
      const uint8_t* row = grey->data[0] + ptrdiff_t(y) * grey->linesize[0];
      for (int x = centreX - halfWidth; x <= centreX + halfWidth; ++x, ++count) sum += row[x];
    }
    // `count` is at least 1, because both half sizes are clamped to zero or more.
    const int level = sum / count;
    // Above 176 is a 1 and below 80 is a 0. Any block in between makes the whole frame unreadable
    // (-1) rather than giving a guessed number.
    if (level > 176) {
      index |= 1 << bit;
    } else if (level >= 80) {
      return -1;
    }
  }
  return index;
}

// Power of `frequency` in `count` samples (Goertzel's single-bin DFT).
double TonePower(const float* samples, size_t count, double frequency, int rate) {
  // Goertzel recurrence: s[n] = x[n] + c·s[n-1] - s[n-2], with c = 2cos(2πf/rate).
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double previous = 0, beforePrevious = 0;
  for (size_t i = 0; i < count; ++i) {
    const double current = samples[i] + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  // The squared magnitude of the bin is not normalised. It grows with `count`, so powers compare
  // only between windows of equal length.
  return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// The frequency in [low, high] with the most power over a centred window of
// `window` samples, tried every `step` Hz.
double StrongestIn(const std::vector<float>& samples, size_t window, int rate, double low, double high,
                   double step) {
  // The window is centred in the signal, which needs window <= samples.size(). Both callers pass
  // at most half the size.
  const float* start = samples.data() + (samples.size() - window) / 2;
  double best = low;
  double bestPower = -1;
  // The scan starts at `step` or above, so 0 Hz and a negative `low` (coarse - bin) are never
  // tried. Strict `>` keeps the lower frequency on a tie.
  for (double f = std::max(low, step); f <= high; f += step) {
    const double power = TonePower(start, window, f, rate);
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}
}  // namespace

// avformat_close_input takes the pointer's address and nulls only this local copy.
void InputCloser::operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }

InputFile OpenProbed(const std::string& path) {
  AVFormatContext* raw = nullptr;
  Check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "opening " + path);
  // Wrapped before the stream-info step, so a throw from that step still closes the file.
  InputFile input(raw);
  Check(avformat_find_stream_info(raw, nullptr), "reading the streams of " + path);
  return input;
}

double ProbeDurationSeconds(const std::string& path) {
  InputFile input = OpenProbed(path);
  // AV_TIME_BASE units are microseconds. An unknown duration gives -1.
  if (input->duration == AV_NOPTS_VALUE) return -1;
  return double(input->duration) / AV_TIME_BASE;
}

StreamSpan ProbeStreamSpan(const std::string& path, int type) {
  InputFile input = OpenProbed(path);
  int index = -1;
  for (unsigned i = 0; i < input->nb_streams && index < 0; ++i)
    if (input->streams[i]->codecpar->codec_type == type) index = int(i);
  if (index < 0) Fail(path + ": no " + av_get_media_type_string(AVMediaType(type)) + " stream");
  const AVRational timeBase = input->streams[index]->time_base;
  // Starts at +∞ and -∞ so the first timed packet sets both ends.
  StreamSpan span{INFINITY, -INFINITY, 0};
  PacketPtr packet = NewPacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
      const double start = double(packet->pts) * av_q2d(timeBase);
      // Packets with an unknown (negative) duration count as zero length.
      const double end = double(packet->pts + std::max<int64_t>(packet->duration, 0)) * av_q2d(timeBase);
      span.start = std::min(span.start, start);
      span.end = std::max(span.end, end);
      ++span.packets;
    }
    av_packet_unref(packet.get());
  }
  if (span.packets == 0) Fail(path + ": no timed packet in stream " + std::to_string(index));
  return span;
}

std::vector<FrameInfo> DecodeVideoFrames(const std::string& path, int streamIndex) {
  DecodedStream decoded = OpenDecoded(path, AVMEDIA_TYPE_VIDEO, streamIndex);
  const AVRational timeBase = decoded.stream->time_base;
  std::vector<FrameInfo> frames;
  // One scaling context serves every frame of this decode.
  SwsPtr toGrey;
  DecodeAll(decoded, [&](const AVFrame* frame) {
    const int64_t pts = frame->best_effort_timestamp;
    // A frame without a timestamp gets NaN seconds but keeps the AV_NOPTS_VALUE pts.
    const double seconds = pts == AV_NOPTS_VALUE ? std::nan("") : double(pts) * av_q2d(timeBase);
    frames.push_back(FrameInfo{pts, seconds, frame->width, frame->height, frame->key_frame != 0,
                               frame->interlaced_frame != 0, ReadPatternIndex(frame, toGrey)});
  });
  return frames;
}

std::vector<GreyPicture> DecodeGreyPictures(const std::string& path) {
  DecodedStream decoded = OpenDecoded(path, AVMEDIA_TYPE_VIDEO, -1);
  const AVRational timeBase = decoded.stream->time_base;
  std::vector<GreyPicture> pictures;
  SwsPtr toGrey;
  DecodeAll(decoded, [&](const AVFrame* frame) {
    const int w = frame->width, h = frame->height;
    toGrey.reset(sws_getCachedContext(toGrey.release(), w, h, AVPixelFormat(frame->format), w, h,
                                      AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
    // A picture that cannot be converted throws here, whereas ReadPatternIndex only reports -1.
    if (!toGrey) Fail(path + ": cannot convert a picture to grey");
    GreyPicture picture;
    const int64_t pts = frame->best_effort_timestamp;
    picture.seconds = pts == AV_NOPTS_VALUE ? std::nan("") : double(pts) * av_q2d(timeBase);
    picture.width = w;
    picture.height = h;
    picture.pixels.resize(size_t(w) * size_t(h));
    // One plane with stride `w` gives the row layout without padding that GreyPicture promises.
    uint8_t* planes[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {w, 0, 0, 0};
    sws_scale(toGrey.get(), frame->data, frame->linesize, 0, h, planes, strides);
    pictures.push_back(std::move(picture));
  });
  return pictures;
}

int DifferingPixels(const GreyPicture& a, const GreyPicture& b, int tolerance) {
  // With different sizes every pixel of `a` counts as differing.
  if (a.width != b.width || a.height != b.height) return a.width * a.height;
  int count = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    count += std::abs(int(a.pixels[i]) - int(b.pixels[i])) > tolerance;
  return count;
}

std::vector<float> DecodeAudioMono(const std::string& path, int streamIndex, int* sampleRate) {
  DecodedStream decoded = OpenDecoded(path, AVMEDIA_TYPE_AUDIO, streamIndex);
  std::vector<float> samples;
  DecodeAll(decoded, [&](const AVFrame* frame) {
    const int channels = frame->ch_layout.nb_channels;
    // Frames reporting no channels add no samples.
    if (channels <= 0) return;
    for (int i = 0; i < frame->nb_samples; ++i) {
      float sum = 0;
      for (int ch = 0; ch < channels; ++ch) sum += GetSample(frame, ch, i);
      // Channels are averaged, so identical channels come out unchanged and a 0.5 tone stays at
      // 0.5.
      samples.push_back(sum / float(channels));
    }
  });
  // Read after decoding, so it is the rate the decoder settled on.
  if (sampleRate) *sampleRate = decoded.decoder->sample_rate;
  return samples;
}

double DominantFrequency(const std::vector<float>& samples, int sampleRate) {
  // Fewer than 1024 samples, or no rate, is too short to judge.
  if (sampleRate <= 0 || samples.size() < 1024) return 0;
  // A coarse scan over a short window (steps of half its resolution, so no
  // tone falls between two tries), then a fine one over up to a second.
  const size_t coarseWindow = std::min<size_t>(4096, samples.size() / 2);
  // Example at 44.1 kHz over 2 s (88200 samples): the coarse window is 4096 samples, a bin is
  // about 10.77 Hz, and the scan steps about 5.38 Hz up to 22050 Hz.
  const double coarseBin = double(sampleRate) / double(coarseWindow);
  const double coarse =
      StrongestIn(samples, coarseWindow, sampleRate, 0, sampleRate / 2.0, coarseBin / 2);
  // Continuing the example: the fine window is min(44100, 44100) samples and the step is max(0.25,
  // 0.25) Hz, searched within about ±10.77 Hz of the coarse pick.
  const size_t fineWindow = std::min<size_t>(size_t(sampleRate), samples.size() / 2);
  const double fineStep = std::max(0.25, double(sampleRate) / double(fineWindow) / 4);
  return StrongestIn(samples, fineWindow, sampleRate, coarse - coarseBin, coarse + coarseBin, fineStep);
}

double Rms(const std::vector<float>& samples, size_t from, size_t to) {
  // `to` is clamped to the signal's end, and an empty or reversed range gives 0.
  to = std::min(to, samples.size());
  if (to <= from) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(to - from));
}

double MeanVolumeDb(const std::string& path, int streamIndex) {
  DecodedStream decoded = OpenDecoded(path, AVMEDIA_TYPE_AUDIO, streamIndex);
  double sum = 0;
  int64_t count = 0;
  DecodeAll(decoded, [&](const AVFrame* frame) {
    for (int ch = 0; ch < frame->ch_layout.nb_channels; ++ch)
      for (int i = 0; i < frame->nb_samples; ++i) {
        const double sample = GetSample(frame, ch, i);
        sum += sample * sample;
        ++count;
      }
  });
  // Silence or no samples gives -HUGE_VAL rather than the log of zero.
  if (count == 0 || sum <= 0) return -HUGE_VAL;
  // Mean square in dB: a sine of peak 0.5 has mean square 0.125, which gives about -9.03 dB.
  return 10.0 * std::log10(sum / double(count));
}

}  // namespace vidora::test
