// The audio path: the SDL audio device, the device callback (decoding,
// conversion to the device's signed 16-bit format, mute and volume, the
// waveform ring) and the audio clock.
#include <algorithm>
#include <cstring>

#include "Playback.h"

namespace vidora {

namespace {

// Stream rates outside this range are played at FallbackRate (converted).
constexpr int MinDeviceRate = 4000;
constexpr int MaxDeviceRate = 384000;
constexpr int FallbackRate = 48000;
constexpr int DeviceBufferSamples = 1024;
// Bytes of silence played when no audio can be decoded.
constexpr int SilenceBytes = 1024;

}  // namespace

// Asks SDL for signed 16-bit sound at the stream's rate, mono or stereo only. The obtained spec,
// not the wanted one, sets deviceRate_, deviceChannels_ and deviceBufferBytes_, which
// ConvertAudio, the clock and the waveform all use. Returns false when both open attempts fail or
// the decode frame cannot be allocated.
bool TPlayback::OpenAudioDevice(AVCodecContext* codec) {
  TSDLLoader& sdl = core_.sdl;
  int channels = codec->ch_layout.nb_channels;
  // Any other count asks for stereo; for example, a 6-channel stream gets 2, and ConvertAudio's
  // resampler mixes down to the device layout.
  if (channels != 1 && channels != 2) channels = 2;
  int rate = codec->sample_rate;
  // For example, a 2000 Hz or 768000 Hz stream asks for 48000, and the resampler converts to it.
  if (rate < MinDeviceRate || rate > MaxDeviceRate) rate = FallbackRate;
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = Uint8(channels);
  wanted.samples = DeviceBufferSamples;
  wanted.callback = &TPlayback::AudioCallback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  // SDL converts to what the device takes; only when even that is refused
  // the device's own rate and channels are asked for (and converted here).
  audioDevice_ = sdl.SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (!audioDevice_) {
    // The first failure's text is kept before the retry, because the second call may replace SDL's
    // error string; the log shows the first reason.
    const std::string error = sdl.SDL_GetError();
    audioDevice_ = sdl.SDL_OpenAudioDevice(
        nullptr, 0, &wanted, &obtained,
        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (!audioDevice_) {
      core_.Log(llError, "SDL_OpenAudio() failed: " + error);
      return false;
    }
  }
  deviceRate_ = obtained.freq;
  deviceChannels_ = obtained.channels;
  // When SDL reports no size, it is estimated from the requested samples; for stereo, 1024 * 2 * 2
  // = 4096 bytes.
  deviceBufferBytes_ = obtained.size > 0 ? int(obtained.size)
                                         : DeviceBufferSamples * deviceChannels_ * 2;
  audioFrame_.reset(ff::av_frame_alloc());
  // Holds at least SilenceBytes, so FillAudio's silence fill always has room; ConvertAudio only
  // ever grows it.
  audioBuffer_.assign(SilenceBytes, 0);
  return audioFrame_ != nullptr;
}

void TPlayback::CloseAudio() {
  // Closing waits for a running callback; afterwards nothing decodes audio.
  if (audioDevice_) core_.sdl.SDL_CloseAudioDevice(audioDevice_);
  // Zero marks "no device", so a second CloseAudio skips the SDL call.
  audioDevice_ = 0;
  audioCodec_.reset();
  resampler_.reset();
}

// Runs on SDL's audio thread. No exception may cross into SDL's C code, so a failing fill turns
// the whole buffer into silence and is logged.
void SDLCALL TPlayback::AudioCallback(void* playback, Uint8* stream, int length) {
  auto* self = static_cast<TPlayback*>(playback);
  try {
    self->FillAudio(stream, length);
  } catch (const std::exception& e) {
    std::memset(stream, 0, size_t(length));
    self->core_.Log(llError, std::string("audio callback: ") + e.what());
  }
}

// Ready when no picture is awaited, when the video has drained, or when the ready picture's serial
// matches the video queue's current serial, that is, the picture for the latest open or seek is
// there.
bool TPlayback::PlaceReady() const {
  return !waitForPicture_.load() || videoDrained_.load() ||
         readySerial_.load() == videoQueue_.Serial();
}

// waitSince belongs to the caller (sound or display), and -1 means "not waiting". Returns true at
// once when ready and clears the mark; otherwise it starts the mark and gives up waiting after
// MaxWaitForPlace seconds, so neither side is held forever.
bool TPlayback::WaitedForPlace(double& waitSince) const {
  if (PlaceReady()) {
    waitSince = -1;
    return true;
  }
  const double now = WallClock();
  if (waitSince < 0) waitSince = now;
  return now - waitSince > MaxWaitForPlace;
}

void TPlayback::FillAudio(uint8_t* stream, int length) {
  // Silence while paused, quitting or waiting for the new place's picture; the buffer index is
  // left alone, so the next fill continues where this one stopped.
  if (paused_.load() || abort_.load() || !WaitedForPlace(soundWaitSince_)) {
    std::memset(stream, 0, size_t(length));
    return;
  }
  const bool mute = core_.mute.load();
  const int volume = core_.audioVolume.load();
  uint8_t* out = stream;
  int left = length;
  bool sound = false;  // some of this buffer is decoded audio
  while (left > 0) {
    // The buffer is used up, so it is refilled. A negative result means nothing could be decoded:
    // the buffer becomes SilenceBytes of zeros and is marked silent.
    if (audioBufferIndex_ >= audioBufferSize_) {
      const int size = DecodeAudioChunk();
      // ReportPositionAndEnd reads this flag to report the end of an audio-only file.
      audioStarved_.store(size < 0);
      bufferIsSilence_ = size < 0;
      if (size < 0) {
        std::fill_n(audioBuffer_.begin(), SilenceBytes, uint8_t(0));
        audioBufferSize_ = SilenceBytes;
      } else {
        audioBufferSize_ = size;
      }
      audioBufferIndex_ = 0;
    }
    sound = sound || !bufferIsSilence_;
    // For example, with length 4096, buffer size 3000 and index 1000, 2000 bytes are copied and
    // the loop refills for the remaining 2096.
    const int count = std::min(left, audioBufferSize_ - audioBufferIndex_);
    const uint8_t* source = audioBuffer_.data() + audioBufferIndex_;
    // Mute or zero volume writes zeros and full volume copies; in between, SDL_MixAudioFormat
    // mixes the source into zeroed output at that volume, which scales it.
    if (mute || volume <= 0) {
      std::memset(out, 0, size_t(count));
    } else if (volume >= MaxAudioVolume) {
      std::memcpy(out, source, size_t(count));
    } else {
      std::memset(out, 0, size_t(count));
      core_.sdl.SDL_MixAudioFormat(out, source, AUDIO_S16SYS, Uint32(count), volume);
    }
    {
      // The ring stores the decoded samples (source, not out), so the waveform does not change
      // with mute or volume. count / 2 interleaved 16-bit samples are stored, and the index wraps
      // at WaveSamples.
      std::lock_guard lock(waveMutex_);
      const auto* samples = reinterpret_cast<const int16_t*>(source);
      for (int i = 0; i < count / 2; ++i) {
        wave_[size_t(waveIndex_)] = samples[i];
        waveIndex_ = (waveIndex_ + 1) % WaveSamples;
      }
    }
    out += count;
    left -= count;
    audioBufferIndex_ += count;
  }
  // Only sound moves the clock's base: while nothing is left to decode (the
  // audio ended before the pictures) the clock runs on with the wall clock.
  if (!sound) return;
  // Signed 16-bit is 2 bytes per sample; for example, 48000 Hz stereo gives 192000 bytes per
  // second.
  const double bytesPerSecond = double(deviceRate_) * deviceChannels_ * 2;
  // audioClock_ is the time at the end of the last decoded chunk. Still to be heard are the bytes
  // left in audioBuffer_ plus the buffer just handed over, so the start of this buffer is that
  // time minus unplayed / bytesPerSecond; for example, (2000 + 4096) / 192000 ≈ 0.032 s earlier.
  const int unplayed = (bufferIsSilence_ ? 0 : audioBufferSize_ - audioBufferIndex_) + length;
  std::lock_guard lock(audioClockMutex_);
  callbackTime_ = WallClock();
  // A frozen clock keeps its paused value. A NaN audioClock_ (after a flush, before a timed frame)
  // leaves the clock unknown.
  if (!clockFrozen_)
    clockAtCallback_ = std::isnan(audioClock_) ? NoClock : audioClock_ - unplayed / bytesPerSecond;
}

// Tries to receive a frame first. Only when there is none does it take a packet from audioQueue_
// without blocking and send it, then loops. Returns the byte count of converted audio at the start
// of audioBuffer_, or -1 when paused, quitting, or the queue yields nothing.
int TPlayback::DecodeAudioChunk() {
  AVCodecContext* codec = audioCodec_.get();
  AVFrame* frame = audioFrame_.get();
  const AVRational timeBase = input_->streams[audioStream_]->time_base;
  const double bytesPerSecond = double(deviceRate_) * deviceChannels_ * 2;
  for (;;) {
    if (paused_.load() || abort_.load()) return -1;
    int rc = ff::avcodec_receive_frame(codec, frame);
    if (rc >= 0) {
      const int bytes = ConvertAudio(frame);
      // With a pts, the clock is set to the frame's end; for example, pts 90000 at 1/90000 is 1.0
      // s, plus 1024 samples at 48000 Hz gives ≈ 1.021 s. Without one, it advances by the
      // converted bytes.
      if (frame->pts != AV_NOPTS_VALUE && frame->sample_rate > 0)
        audioClock_ = frame->pts * av_q2d(timeBase) + double(frame->nb_samples) / frame->sample_rate;
      else if (bytes > 0 && !std::isnan(audioClock_))
        audioClock_ += bytes / bytesPerSecond;
      // Microseconds for the audio hook, or -1 when the frame has no pts.
      const int64_t pts = frame->pts == AV_NOPTS_VALUE
                              ? -1
                              : std::llround(frame->pts * av_q2d(timeBase) * 1000000.0);
      ff::av_frame_unref(frame);
      // Frames that convert to nothing, or fail to convert, are skipped, and the loop tries the
      // next frame or packet.
      if (bytes <= 0) continue;
      if (core_.audioHook.load()) {
        // The handler is copied under handlerMutex and called after unlocking, so the mutex is not
        // held while the handler runs.
        std::unique_lock lock(core_.handlerMutex);
        auto handler = core_.owner.OnAudioHook;
        lock.unlock();
        if (handler)
          handler(core_.owner, pts, audioBuffer_.data(), bytes, deviceRate_, deviceChannels_);
      }
      return bytes;
    }
    // EAGAIN and EOF are normal here; each other error code is logged only once.
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF && loggedAudioErrors_.insert(rc).second)
      core_.Log(llInfo, "avcodec_decode_audio2() failed");
    TQueueEntry entry;
    // A non-blocking get: an empty or closed queue gives silence for this round, not a stall of
    // the audio thread.
    if (audioQueue_.Get(entry, false) <= 0) return -1;
    // A flush entry marks a seek. Decoder state, resampler and clocks are reset, and the clock
    // stays unknown until sound from the new place plays.
    if (entry.flush) {
      ff::avcodec_flush_buffers(codec);
      resampler_.reset();  // drops samples buffered for the old position
      audioClock_ = NoClock;
      {
        std::lock_guard lock(audioClockMutex_);
        if (!clockFrozen_) clockAtCallback_ = NoClock;  // unknown until the new place sounds
      }
      continue;
    }
    rc = ff::avcodec_send_packet(codec, entry.packet.get());
    if (rc < 0 && loggedAudioErrors_.insert(rc).second)
      core_.Log(llInfo, "avcodec_decode_audio2() failed");
  }
}

// Converts one frame to interleaved signed 16-bit at the device's rate and channels, writing from
// the start of audioBuffer_. Returns the byte count, 0 when no output room is reported, or -1 on
// failure. The resampler is rebuilt whenever the frame's format, rate or layout differs from the
// one it was built for.
int TPlayback::ConvertAudio(AVFrame* frame) {
  AVChannelLayout inputLayout{};
  // An unspecified order is replaced by the default layout for that channel count, so swr gets a
  // usable layout and the comparison below stays stable.
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    ff::av_channel_layout_default(&inputLayout, frame->ch_layout.nb_channels);
  else
    ff::av_channel_layout_copy(&inputLayout, &frame->ch_layout);
  if (!resampler_ || frame->format != resamplerFormat_ || frame->sample_rate != resamplerRate_ ||
      ff::av_channel_layout_compare(&inputLayout, &resamplerLayout_) != 0) {
    AVChannelLayout outputLayout{};
    ff::av_channel_layout_default(&outputLayout, deviceChannels_);
    SwrContext* context = nullptr;
    int rc = ff::swr_alloc_set_opts2(&context, &outputLayout, AV_SAMPLE_FMT_S16, deviceRate_,
                                     &inputLayout, AVSampleFormat(frame->format),
                                     frame->sample_rate, 0, nullptr);
    if (rc >= 0) rc = ff::swr_init(context);
    ff::av_channel_layout_uninit(&outputLayout);
    resampler_.reset(context);
    // On failure resampler_ is left empty, so the next frame tries to build it again.
    if (rc < 0) {
      resampler_.reset();
      const char* name = ff::av_get_sample_fmt_name(AVSampleFormat(frame->format));
      core_.Log(llError, PlayerText("Cannot convert %s sample format to %s sample format",
                                    name ? name : "?", "s16"));
      ff::av_channel_layout_uninit(&inputLayout);
      return -1;
    }
    resamplerFormat_ = frame->format;
    resamplerRate_ = frame->sample_rate;
    ff::av_channel_layout_uninit(&resamplerLayout_);
    ff::av_channel_layout_copy(&resamplerLayout_, &inputLayout);
  }
  ff::av_channel_layout_uninit(&inputLayout);
  // This count includes samples the resampler still holds from earlier frames, so the buffer is
  // sized for all of them.
  const int capacity = ff::swr_get_out_samples(resampler_.get(), frame->nb_samples);
  if (capacity <= 0) return 0;
  // For example, 1100 samples to stereo need 1100 * 2 * 2 = 4400 bytes.
  const size_t needed = size_t(capacity) * size_t(deviceChannels_) * 2;
  if (audioBuffer_.size() < needed) audioBuffer_.resize(needed);
  uint8_t* out = audioBuffer_.data();
  const int samples = ff::swr_convert(resampler_.get(), &out, capacity,
                                      const_cast<const uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
  if (samples < 0) {
    core_.Log(llError, "av_audio_convert() failed");
    return -1;
  }
  return samples * deviceChannels_ * 2;
}

// An unknown, frozen or paused clock is returned as stored, without running on.
double TPlayback::AudioClock() const {
  std::lock_guard lock(audioClockMutex_);
  if (std::isnan(clockAtCallback_) || clockFrozen_ || paused_.load()) return clockAtCallback_;
  // Between callbacks the clock runs on with the wall clock.  When the sound
  // ran out before the end (reading waits for slow pictures) it stops two
  // device buffers on, so the pictures catch up; after the last sound of the
  // file it runs on for the pictures still to come.
  const double elapsed = WallClock() - callbackTime_;
  if (readerAtEnd_.load() && audioQueue_.Count() == 0) return clockAtCallback_ + elapsed;
  // For example, 4096 bytes at 192000 bytes per second is ≈ 0.021 s, so the clock stops ≈ 0.043 s
  // past the last callback.
  const double bufferSeconds = deviceBufferBytes_ / (double(deviceRate_) * deviceChannels_ * 2);
  return clockAtCallback_ + std::min(elapsed, 2 * bufferSeconds);
}

// The running value is read before the lock is taken, since AudioClock locks the same mutex.
// Freezing stores that value; unfreezing restarts callbackTime_ so the time spent paused is not
// counted as elapsed.
void TPlayback::FreezeAudioClock(bool freeze) {
  if (audioStream_ < 0) return;
  const double now = AudioClock();
  std::lock_guard lock(audioClockMutex_);
  if (freeze) {
    clockAtCallback_ = now;
  }
  callbackTime_ = WallClock();
  clockFrozen_ = freeze;
}

}  // namespace vidora
