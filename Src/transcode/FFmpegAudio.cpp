/*
 * Turns decoded audio blocks into encoded packets for one output stream. WriteAudio first has
 * PrepareResampler rebuild the resampler when the input's shape changes. It then uses the audio
 * sync method to decide how many samples to drop or pad against the sync stream's clock, converts
 * the block into the shared work buffer, and queues the kept samples in the muxer's FIFO.
 * EncodeAudioFifo cuts the FIFO into encoder-sized frames stamped with the running sample count
 * SyncOpts, and SendAudioFrame encodes them and writes the packets. DrainAudio empties the
 * resampler and the FIFO, and on the final call flushes the encoder; ApplyVolume scales samples in
 * place with 256 as unity.
 */
#include "FFmpegAudio.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "FFApi.h"
#include "FFLog.h"
#include "FFmpegTranscode.h"

namespace vidora {

namespace {

// Scales around centre in the wider type so the product cannot overflow; the +128 rounds the >>8
// division by 256. Example: a U8 sample of 200 at volume 128 gives ((72*128+128)>>8) = 36, plus
// 128 = 164. The clamp keeps results inside the sample type's range.
template <typename T, typename Wide>
void ScaleIntegers(uint8_t* data, int count, int volume, Wide low, Wide high, Wide centre) {
  T* samples = reinterpret_cast<T*>(data);
  for (int i = 0; i < count; ++i) {
    Wide value = ((Wide(samples[i]) - centre) * volume + 128) >> 8;
    samples[i] = T(std::clamp<Wide>(value + centre, low, high));
  }
}

// Multiplies by volume/256 with no clamp, so real samples may leave their nominal range.
template <typename T>
void ScaleReals(uint8_t* data, int count, int volume) {
  T* samples = reinterpret_cast<T*>(data);
  T factor = T(volume) / T(256);
  for (int i = 0; i < count; ++i) samples[i] *= factor;
}

// The layout to hand the resampler: decoders may leave the channel order
// unspecified; the default order for the count stands in then.
AVChannelLayout UsableLayout(const AVChannelLayout& layout) {
  // Zero-initialised before the default or copy fills it; the caller must uninit the returned
  // layout.
  AVChannelLayout result{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
    ff::av_channel_layout_default(&result, layout.nb_channels);
  else
    ff::av_channel_layout_copy(&result, &layout);
  return result;
}

}  // namespace

// Planar audio keeps each channel in its own plane of nb_samples values, while packed audio
// interleaves all channels in one plane. Example: 1024 stereo S16 samples are one plane of 2048
// values packed, or two planes of 1024 planar.
void ApplyVolume(AVFrame* frame, int volume) {
  if (volume == 256) return;
  auto format = AVSampleFormat(frame->format);
  bool planar = ff::av_sample_fmt_is_planar(format);
  int channels = frame->ch_layout.nb_channels;
  int planes = planar ? channels : 1;
  int count = frame->nb_samples * (planar ? 1 : channels);
  for (int p = 0; p < planes; ++p) {
    uint8_t* data = frame->extended_data[p];
    // The packed counterpart lets one case serve both the planar and packed form of a format;
    // formats not listed are left unchanged.
    switch (ff::av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_U8:
        ScaleIntegers<uint8_t, int32_t>(data, count, volume, 0, 255, 128);
        break;
      case AV_SAMPLE_FMT_S16:
        ScaleIntegers<int16_t, int32_t>(data, count, volume, -32768, 32767, 0);
        break;
      case AV_SAMPLE_FMT_S32:
        ScaleIntegers<int32_t, int64_t>(data, count, volume, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max(), 0);
        break;
      case AV_SAMPLE_FMT_S64:
        ScaleIntegers<int64_t, __int128>(data, count, volume, std::numeric_limits<int64_t>::min(),
                                         std::numeric_limits<int64_t>::max(), 0);
        break;
      case AV_SAMPLE_FMT_FLT:
        ScaleReals<float>(data, count, volume);
        break;
      case AV_SAMPLE_FMT_DBL:
        ScaleReals<double>(data, count, volume);
        break;
      default:
        break;
    }
  }
}

// Reuses the buffer while it is large enough and of the same shape. Otherwise it grows to at least
// double the old capacity, even when only the format or channel count changed. Example: 1000 held,
// 1200 asked gives 2000. Pointers returned earlier are invalid after a reallocation.
uint8_t** TTranscode::AudioWorkBuffer(int samples, int channels, AVSampleFormat format) {
  if (audioWork_ && samples <= audioWorkSamples_ && channels == audioWorkChannels_ &&
      format == audioWorkFormat_)
    return audioWork_.get();
  // The sample block is freed before the pointer array that points into it.
  audioWorkData_.reset();
  audioWork_.reset();
  int capacity = std::max(samples, audioWorkSamples_ * 2);
  if (int64_t(capacity) * channels * ff::av_get_bytes_per_sample(format) > INT32_MAX)
    throw FFmpegException("Buffer sizes too large in do_audio_out");
  TAvMemoryPtr<uint8_t*> planes(
      static_cast<uint8_t**>(ff::av_mallocz(sizeof(uint8_t*) * size_t(std::max(channels, 1)))));
  if (!planes || ff::av_samples_alloc(planes.get(), nullptr, channels, capacity, format, 0) < 0)
    throw FFmpegException("Out of memory in do_audio_out");
  // av_samples_alloc places every plane in one block starting at planes[0]; audioWorkData_ owns
  // that block and audioWork_ owns the pointer array.
  audioWorkData_.reset(planes.get()[0]);
  audioWork_ = std::move(planes);
  audioWorkSamples_ = capacity;
  audioWorkChannels_ = channels;
  audioWorkFormat_ = format;
  return audioWork_.get();
}

// Any change of input format, channel count or rate is logged and forces a rebuild, as does
// ResamplerWanted set by DrainAudio. A differing channel count always marks the stream as
// resampling.
void TTranscode::PrepareResampler(TOutputStream& ost, TInputStream& ist, const AVFrame* samples) {
  AVCodecContext* enc = ost.Encoder();
  auto inFormat = AVSampleFormat(samples->format);
  int inChannels = samples->ch_layout.nb_channels;
  int inRate = samples->sample_rate;
  int outChannels = enc->ch_layout.nb_channels;
  if (inChannels != outChannels) ost.AudioResample = true;
  if (inFormat != ost.ResampleFormat || inChannels != ost.ResampleChannels ||
      inRate != ost.ResampleRate) {
    const char* oldName = ff::av_get_sample_fmt_name(ost.ResampleFormat);
    const char* newName = ff::av_get_sample_fmt_name(inFormat);
    DefaultLogger().LogFmt(&job_, llInfo,
                           "Input stream #%d.%d frame changed from rate:%d fmt:%s ch:%d to rate:%d fmt:%s ch:%d",
                           ist.FileIndex, ist.StreamIndex, ost.ResampleRate, oldName ? oldName : "none",
                           ost.ResampleChannels, inRate, newName ? newName : "none", inChannels);
    ost.ResampleFormat = inFormat;
    ost.ResampleChannels = inChannels;
    ost.ResampleRate = inRate;
    ost.Resampler.reset();
    ost.ResamplerWanted = true;
  }
  if (!ost.ResamplerWanted) return;
  ost.ResamplerWanted = false;
  ost.Resampler.reset();
  bool sameFormat = inFormat == enc->sample_fmt;
  bool sameShape = inChannels == outChannels && inRate == enc->sample_rate;
  // Sync methods above 1 keep a resampler even for an unchanged shape, since WriteAudio stretches
  // through swr_set_compensation. With the same shape and format as well, no resampler exists and
  // blocks reach the FIFO unchanged.
  if (sameShape && settings_.AudioSyncMethod <= 1) {
    ost.AudioResample = false;
    if (sameFormat) return;  // samples go straight into the FIFO
  }
  AVChannelLayout inLayout = UsableLayout(samples->ch_layout);
  SwrContext* raw = nullptr;
  int rc = ff::swr_alloc_set_opts2(&raw, &enc->ch_layout, enc->sample_fmt, enc->sample_rate,
                                   &inLayout, inFormat, inRate, 0, nullptr);
  ff::av_channel_layout_uninit(&inLayout);
  TSwrPtr resampler(raw);
  // A mono source goes to both stereo channels at full level, as a copy (the
  // library's own mix would lower it by 3 dB).
  if (rc >= 0 && inChannels == 1 && outChannels == 2) {
    const double copy[2] = {1.0, 1.0};
    ff::swr_set_matrix(raw, copy, 1);
  }
  // The filter settings apply only when the stream is marked as resampling; a pure format
  // conversion keeps the library's defaults.
  if (rc >= 0 && ost.AudioResample) {
    ff::av_opt_set_int(raw, "filter_size", 16, 0);
    ff::av_opt_set_int(raw, "phase_shift", 10, 0);
    ff::av_opt_set_int(raw, "linear_interp", 0, 0);
    ff::av_opt_set_double(raw, "cutoff", 0.8, 0);
  }
  // The message names the sample formats when only the format was to change, and the channel
  // counts and rates otherwise.
  if (rc < 0 || ff::swr_init(raw) < 0) {
    if (!ost.AudioResample) {
      const char* inName = ff::av_get_sample_fmt_name(inFormat);
      const char* outName = ff::av_get_sample_fmt_name(enc->sample_fmt);
      throw FFmpegException(FormatText("Cannot convert %s sample format to %s sample format",
                                       inName ? inName : "none", outName ? outName : "none"));
    }
    throw FFmpegException(FormatText("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                                     inChannels, inRate, outChannels, enc->sample_rate));
  }
  // Stored only after a successful init; on a throw the TSwrPtr frees the context.
  ost.Resampler = std::move(resampler);
}

// Silence goes straight into the FIFO in the encoder's format; a short write means the FIFO could
// not grow.
void TTranscode::AddSilence(TOutputStream& ost, int samples) {
  AVCodecContext* enc = ost.Encoder();
  AVFrame* silence = ost.AudioFrames.Audio(samples, enc->sample_fmt, enc->ch_layout, enc->sample_rate);
  ff::av_samples_set_silence(silence->extended_data, 0, samples, enc->ch_layout.nb_channels,
                             enc->sample_fmt);
  if (ff::av_audio_fifo_write(ost.Mux->Fifo.get(), reinterpret_cast<void**>(silence->extended_data),
                              samples) < samples)
    throw FFmpegException("av_fifo_realloc2() failed");
}

void TTranscode::WriteAudio(TOutputStream& ost, TInputStream& ist, AVFrame* samples) {
  AVCodecContext* enc = ost.Encoder();
  PrepareResampler(ost, ist, samples);
  int outRate = enc->sample_rate;
  int outChannels = enc->ch_layout.nb_channels;
  AVAudioFifo* fifo = ost.Mux->Fifo.get();
  const TInputStream& sync = *inputStreams_[size_t(ost.SyncIndex)];
  // t is the sync stream's position in seconds from the output start; drop and pad below are
  // counted in output samples.
  double t = double(sync.Pts - startTime_) / AV_TIME_BASE;
  int64_t queued = ff::av_audio_fifo_size(fifo);
  int method = settings_.AudioSyncMethod;

  int64_t drop = 0, pad = 0;
  bool joinStart = false;
  // Method 0 never stretches: a gap moves SyncOpts forward instead of being filled. Example at
  // 48000 Hz: t = 2.0 gives due 96000; with SyncOpts 95000 and 500 queued, SyncOpts becomes 95500,
  // so the FIFO's first sample is stamped 95500 and this block starts at 96000.
  if (method == 0) {
    // Samples before the start of the output are never written.
    if (t < 0) drop = std::llround(-t * outRate);
    int64_t due = std::llround(std::max(t, 0.0) * outRate);
    // A join segment's sound starts where its pictures start: what the last
    // segment's sound ran past them (its codec's padding) is taken off the
    // start of this one, so that the streams do not drift apart segment
    // after segment.
    joinStart = job_.joinMode_ && ist.IsStart && ist.FileIndex > 0;
    // Example: the last segment ended at sample 96400 (SyncOpts + queued), and the new one is due
    // at 96000, so 400 samples are dropped.
    if (joinStart) drop += std::max<int64_t>(0, ost.SyncOpts + queued - due);
    // Never back over samples already sent: the packets would overlap.
    ost.SyncOpts = std::max<int64_t>(ost.SyncOpts, due - queued);
  } else {
    // delta is the expected position minus where the output stands. Drift of 50 samples or less is
    // ignored.
    double delta = t * outRate - double(ost.SyncOpts) - double(queued);
    if (std::fabs(delta) > 50) {
      // At a stream's start, or past the drift threshold (seconds times rate), the block is cut or
      // padded at once. Smaller drift is spread by the resampler, clamped to ±method samples over
      // the next outRate samples. Example: delta 300 with method 100 gives 100.
      if (ist.IsStart || std::fabs(delta) > settings_.AudioDriftThreshold * outRate) {
        if (delta < 0) {
          drop = int64_t(-delta);
          if (settings_.Verbose > 2)
            DefaultLogger().LogFmt(&job_, llVerbose, "discarding %d audio samples", int(-delta));
        } else {
          pad = int64_t(delta);
          if (settings_.Verbose > 2)
            DefaultLogger().LogFmt(&job_, llVerbose, "adding %d audio samples of silence", int(delta));
        }
      } else if (method > 1 && ost.Resampler) {
        int compensation = std::clamp(int(delta), -method, method);
        if (settings_.Verbose > 2)
          DefaultLogger().LogFmt(&job_, llVerbose,
                                 "compensating audio timestamp drift:%f compensation:%d in:%d",
                                 delta, compensation, outRate);
        ff::swr_set_compensation(ost.Resampler.get(), compensation, outRate);
      }
    }
  }

  uint8_t** data = samples->extended_data;
  int count = samples->nb_samples;
  if (ost.Resampler) {
    // swr_get_out_samples estimates the output for count input samples; the 256 extra give
    // headroom beyond that estimate.
    int capacity = ff::swr_get_out_samples(ost.Resampler.get(), count) + 256;
    data = AudioWorkBuffer(capacity, outChannels, enc->sample_fmt);
    count = ff::swr_convert(ost.Resampler.get(), data, capacity,
                            const_cast<const uint8_t**>(samples->extended_data), samples->nb_samples);
    if (count < 0) {
      if (settings_.ExitOnError) throw FFmpegException("av_audio_convert() failed");
      DefaultLogger().Log(&job_, llError, "av_audio_convert() failed");
      return;
    }
  }
  // A join segment's start keeps dropping until its sound catches up.
  if (joinStart && drop >= count) return;
  // In the non-zero sync methods this ends the start-of-stream hard correction, even when this
  // block is then dropped entirely.
  ist.IsStart = false;  // the first audio data has been handled
  if (drop >= count) return;
  if (pad > 0) AddSilence(ost, int(pad));

  // The kept part of the block: planes advanced past the dropped samples.
  bool planar = ff::av_sample_fmt_is_planar(enc->sample_fmt);
  // One step of the plane pointer: a single sample for planar audio, or one sample per channel
  // when packed. Example: packed stereo S16 is 4 bytes, so 10 dropped samples skip 40 bytes.
  int bytes = ff::av_get_bytes_per_sample(enc->sample_fmt) * (planar ? 1 : outChannels);
  uint8_t* planes[AV_NUM_DATA_POINTERS];
  std::vector<uint8_t*> manyPlanes;
  uint8_t** kept = planes;
  int planeCount = planar ? outChannels : 1;
  // More planes than an AVFrame's fixed pointer array holds need a heap array.
  if (planeCount > AV_NUM_DATA_POINTERS) {
    manyPlanes.resize(size_t(planeCount));
    kept = manyPlanes.data();
  }
  for (int p = 0; p < planeCount; ++p) kept[p] = data[p] + drop * bytes;
  int written = ff::av_audio_fifo_write(fifo, reinterpret_cast<void**>(kept), count - int(drop));
  if (written < count - int(drop)) throw FFmpegException("av_fifo_realloc2() failed");
  EncodeAudioFifo(ost, false);
}

// Variable-size or sample-based encoders get everything queued as one frame per call. Fixed-size
// encoders get whole frames while enough samples wait. Example: frame_size 1024 with 2500 queued
// gives two frames and keeps 452; a final call then sends 452 as a short frame, or pads them with
// 572 zeros.
void TTranscode::EncodeAudioFifo(TOutputStream& ost, bool final) {
  AVCodecContext* enc = ost.Encoder();
  AVAudioFifo* fifo = ost.Mux->Fifo.get();
  int frameSize = enc->frame_size;
  int caps = enc->codec->capabilities;
  bool sampleBased = frameSize <= 1 || (caps & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  for (;;) {
    int available = ff::av_audio_fifo_size(fifo);
    int take = 0;
    if (sampleBased) {
      take = available;
    } else if (available >= frameSize) {
      take = frameSize;
    } else if (final && available > 0) {
      // A short last frame where the encoder takes one, else zeros up to a whole one.
      if (caps & AV_CODEC_CAP_SMALL_LAST_FRAME) {
        take = available;
      } else {
        AddSilence(ost, frameSize - available);
        take = frameSize;
      }
    }
    // Stops on an empty FIFO or once the stream reaches MaxAudioFrames.
    if (take <= 0 || ost.FrameNumber >= settings_.MaxAudioFrames) return;
    AVFrame* frame = ost.AudioFrames.Audio(take, enc->sample_fmt, enc->ch_layout, enc->sample_rate);
    if (ff::av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->extended_data), take) < take)
      throw FFmpegException("Audio encoding failed");
    // Timestamps are the running sample count, so each frame follows on from the previous one.
    frame->pts = ost.SyncOpts;
    SendAudioFrame(ost, frame);
    ost.SyncOpts += take;
    ++ost.FrameNumber;
    if (sampleBased) return;
  }
}

// A null frame puts the encoder into draining; EOF is accepted because the encoder may already be
// flushed. Every packet ready now is received until it wants more input.
void TTranscode::SendAudioFrame(TOutputStream& ost, AVFrame* frame) {
  AVCodecContext* enc = ost.Encoder();
  int rc = ff::avcodec_send_frame(enc, frame);
  if (rc < 0 && rc != AVERROR_EOF) throw FFmpegException("Audio encoding failed");
  // Encoders date their first packets before 0 by their priming delay.  A
  // container that cannot store that would shift every stream by it, which
  // costs a whole frame of video in coarse time bases (AVI); there the audio
  // keeps the timestamps of the samples fed in instead.
  bool shiftPriming = !(ost.Muxer->Context->oformat->flags & AVFMT_TS_NEGATIVE) &&
                      enc->initial_padding > 0 && enc->time_base.num == 1 &&
                      enc->time_base.den == enc->sample_rate;
  AVPacket* packet = encoded_.get();
  for (;;) {
    rc = ff::avcodec_receive_packet(enc, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) throw FFmpegException("Audio encoding failed");
    audioSize_ += packet->size;
    packet->stream_index = ost.Stream->index;
    packet->flags |= AV_PKT_FLAG_KEY;
    if (shiftPriming) {
      if (packet->pts != AV_NOPTS_VALUE) packet->pts += enc->initial_padding;
      if (packet->dts != AV_NOPTS_VALUE) packet->dts += enc->initial_padding;
    }
    // Packets are stamped in the encoder's time base and leave in the stream's.
    ff::av_packet_rescale_ts(packet, enc->time_base, ost.Stream->time_base);
    WritePacket(ost, packet);
  }
}

// Null-input conversions pull out what the resampler still buffers until it yields nothing. The
// resampler is then discarded and marked for rebuilding by the next block. Only a final call pads
// the last frame and drains the encoder.
void TTranscode::DrainAudio(TOutputStream& ost, bool final) {
  AVCodecContext* enc = ost.Encoder();
  if (ost.Resampler) {
    // The samples the resampler still holds.
    int outChannels = enc->ch_layout.nb_channels;
    for (;;) {
      int capacity = ff::swr_get_out_samples(ost.Resampler.get(), 0) + 256;
      uint8_t** data = AudioWorkBuffer(capacity, outChannels, enc->sample_fmt);
      int count = ff::swr_convert(ost.Resampler.get(), data, capacity, nullptr, 0);
      if (count <= 0) break;
      if (ff::av_audio_fifo_write(ost.Mux->Fifo.get(), reinterpret_cast<void**>(data), count) < count)
        throw FFmpegException("av_fifo_realloc2() failed");
    }
    ost.Resampler.reset();
    ost.ResamplerWanted = true;
  }
  EncodeAudioFifo(ost, final);
  if (final) SendAudioFrame(ost, nullptr);
}

}  // namespace vidora
