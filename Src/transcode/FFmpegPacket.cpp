// One packet's way through the conversion: decoding (or copying) it and
// handing each decoded picture, audio block or subtitle to the outputs that
// take it.
#include "FFmpegTranscode.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "FFApi.h"
#include "FFmpegAudio.h"

namespace vidora {

// With a nonzero start time, anything before it is outside. Only decoded streams are also cut at
// start plus recording time; copied packets are checked against the start alone. For example,
// start 2 s and recording 5 s keep decoded data while 2,000,000 <= Pts < 7,000,000 µs.
bool TTranscode::InOutputWindow(const TInputStream& ist, bool decoded) const {
  if (startTime_ != 0 && ist.Pts < startTime_) return false;
  return !decoded || recordingTime_ == INT64_MAX || ist.Pts < recordingTime_ + startTime_;
}

// Pts and the elapsed wall time are both in microseconds, and the thread sleeps only when the
// stream is more than 1 ms ahead. For example, 25,000 µs ahead sleeps 25 ms.
void TTranscode::EmulateRate(TInputStream& ist) {
  int64_t elapsed = Now() - ist.StartWallClock;
  int64_t ahead = ist.Pts - elapsed;
  if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
}

// A null packet means the input has ended: the decoder is flushed and FlushOutputs runs instead of
// copying.
int TTranscode::ProcessPacket(TInputStream& ist, AVPacket* packet) {
  AVRational tb = ist.Stream->time_base;
  // The first call seeds the predicted clock from Pts, so the copy path below has something to
  // advance.
  if (ist.NextPts == AV_NOPTS_VALUE) ist.NextPts = ist.Pts;
  if (packet && packet->dts != AV_NOPTS_VALUE)
    ist.NextPts = ist.Pts = ff::av_rescale_q(packet->dts, tb, AV_TIME_BASE_Q);
  if (packet && settings_.RateEmu) EmulateRate(ist);

  int result = 0;
  if (ist.DecodingNeeded) {
    result = ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE ? DecodeSubtitle(ist, packet)
                                                                       : Decode(ist, packet);
  } else if (packet) {
    const AVCodecParameters* par = ist.Stream->codecpar;
    int64_t duration = 0;
    if (packet->duration > 0)
      duration = ff::av_rescale_q(packet->duration, tb, AV_TIME_BASE_Q);
    else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0)
      duration = int64_t(AV_TIME_BASE) * par->frame_size / par->sample_rate;
    else if (par->codec_type == AVMEDIA_TYPE_VIDEO && ist.Stream->avg_frame_rate.num)
      duration = ff::av_rescale_q(1, av_inv_q(ist.Stream->avg_frame_rate), AV_TIME_BASE_Q);
    ist.Pts = ist.NextPts;
    ist.NextPts += duration;
  }
  // Copying comes after decoding, so CopyPacket sees the Pts and SubtitleDuration this packet has
  // just set.
  if (packet) {
    for (TOutputStream* ost : ist.Outputs)
      if (ost->Mux->Copy) CopyPacket(*ost, ist, packet);
  } else {
    FlushOutputs(ist);
  }
  return result;
}

int TTranscode::Decode(TInputStream& ist, AVPacket* packet) {
  if (ist.DecoderEof) return 0;
  AVCodecContext* decoder = ist.Decoder();
  int result = 0;
  // A full decoder answers EAGAIN. Its frames are then drained and the packet is sent again inside
  // the loop.
  int sent = ff::avcodec_send_packet(decoder, packet);
  // Once the flush has been sent, later calls return at once.
  if (!packet) ist.DecoderEof = true;
  // A hard send failure is reported as -1, but the frames already inside the decoder are still
  // drained.
  if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) result = -1;
  for (;;) {
    int rc = ff::avcodec_receive_frame(decoder, decoded_.get());
    if (rc == AVERROR(EAGAIN) && sent == AVERROR(EAGAIN)) {
      // Every frame is out now: the packet fits.
      sent = ff::avcodec_send_packet(decoder, packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) return -1;
      continue;
    }
    // The loop ends when the decoder wants more input or has been fully flushed.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) return -1;
    ServeFrame(ist, decoded_.get());
    // Unreferencing lets the same frame be reused by the next receive.
    ff::av_frame_unref(decoded_.get());
  }
  return result;
}

int TTranscode::DecodeSubtitle(TInputStream& ist, AVPacket* packet) {
  if (!packet) return 0;
  AVSubtitle subtitle{};
  int got = 0;
  // The duration is reset for every packet, so a stale value never reaches CopyPacket's subtitle
  // fallback.
  ist.SubtitleDuration = 0;
  if (ff::avcodec_decode_subtitle2(ist.Decoder(), &subtitle, &got, packet) < 0) return -1;
  if (!got) return 0;
  TSubtitleContents contents(&subtitle);  // freed whatever way the step ends
  // Display times are in milliseconds, and UINT32_MAX marks an open end. For example, 1000 to 3500
  // ms gives 2,500,000 µs.
  if (subtitle.end_display_time > subtitle.start_display_time && subtitle.end_display_time != UINT32_MAX)
    ist.SubtitleDuration = int64_t(subtitle.end_display_time - subtitle.start_display_time) * 1000;
  int64_t pts = packet->pts != AV_NOPTS_VALUE
                    ? ff::av_rescale_q(packet->pts, ist.Stream->time_base, AV_TIME_BASE_Q)
                    : subtitle.pts;
  // The window test uses ist.Pts, which was set from the packet's dts, not the pts computed above.
  if (!InOutputWindow(ist, true)) return 0;
  for (TOutputStream* ost : ist.Outputs)
    if (ost->EncodingNeeded && !ost->Mux->Drained) WriteSubtitle(*ost, ist, subtitle, pts);
  return 0;
}

void TTranscode::ServeFrame(TInputStream& ist, AVFrame* frame) {
  AVRational tb = ist.Stream->time_base;
  int64_t pts = frame->best_effort_timestamp;
  // The timestamp is the decoder's best effort, else the predicted NextPts, else the current Pts.
  int64_t us = pts != AV_NOPTS_VALUE ? ff::av_rescale_q(pts, tb, AV_TIME_BASE_Q)
               : ist.NextPts != AV_NOPTS_VALUE ? ist.NextPts
                                               : ist.Pts;
  ist.Pts = us;
  if (ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    int64_t duration = 0;
    if (frame->pkt_duration > 0)
      duration = ff::av_rescale_q(frame->pkt_duration, tb, AV_TIME_BASE_Q);
    else if (ist.Stream->avg_frame_rate.num)
      duration = ff::av_rescale_q(1, av_inv_q(ist.Stream->avg_frame_rate), AV_TIME_BASE_Q);
    // Each repeat_pict adds half a frame. For example, a 40,000 µs frame with repeat_pict 1
    // predicts us + 60,000.
    ist.NextPts = us + duration + duration * frame->repeat_pict / 2;
    ist.PictureDuration = ist.NextPts - us;
    ist.Quality = frame->quality;
    ++ist.HookFrameNumber;
    // The script filter and then the hook may each replace the frame, and the outputs get the
    // result.
    frame = FilterScriptPicture(ist, job_.inputs_[size_t(ist.FileIndex)], frame);
    frame = job_.Hooks.PreprocessDecodedPicture(frame, ist.Pts, ist.HookFrameNumber);
    for (TOutputStream* ost : ist.Outputs)
      if (ost->EncodingNeeded && !ost->Mux->Drained) ServeVideo(*ost, ist, frame);
    return;
  }
  // For example, 1024 samples at 44100 Hz put NextPts 23,219 µs later.
  ist.NextPts = frame->sample_rate > 0 ? us + int64_t(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate : us;
  job_.Hooks.AudioHook(*frame, ist.Pts);
  // 256 means the volume is unchanged. Otherwise the frame is made writable before its samples are
  // scaled in place.
  if (settings_.AudioVolume != 256) {
    if (ff::av_frame_make_writable(frame) < 0) throw FFmpegException("Out of memory in do_audio_out");
    ApplyVolume(frame, settings_.AudioVolume);
  }
  // The audio hook and the volume change run even for frames that fall outside the window.
  if (!InOutputWindow(ist, true)) return;
  for (TOutputStream* ost : ist.Outputs)
    if (ost->EncodingNeeded && !ost->Mux->Drained) WriteAudio(*ost, ist, frame);
}

void TTranscode::CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket* packet) {
  if (!InOutputWindow(ist, false)) return;
  bool key = packet->flags & AV_PKT_FLAG_KEY;
  // Leading non-key packets are dropped unless the setting keeps them, so an output never starts
  // on a packet that cannot be decoded alone.
  if (!key && ost.FrameNumber == 0 && !settings_.CopyInitialNonKeyframes) return;
  AVMediaType type = ist.Stream->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_AUDIO) audioSize_ += packet->size;
  if (type == AVMEDIA_TYPE_VIDEO) {
    videoSize_ += packet->size;
    ++ost.SyncOpts;
  }
  AVPacket* out = encoded_.get();
  if (ff::av_packet_ref(out, packet) < 0) throw FFmpegException("av_packet_ref failed");
  AVRational in = ist.Stream->time_base, tb = ost.Stream->time_base;
  // Output timestamps are shifted back by the start time, expressed in the output's time base.
  int64_t start = ff::av_rescale_q(startTime_, AV_TIME_BASE_Q, tb);
  out->stream_index = ost.Stream->index;
  out->pts = packet->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(packet->pts, in, tb) - start
                                           : AV_NOPTS_VALUE;
  // A missing dts falls back to the stream clock ist.Pts.
  out->dts = (packet->dts != AV_NOPTS_VALUE ? ff::av_rescale_q(packet->dts, in, tb)
                                            : ff::av_rescale_q(ist.Pts, AV_TIME_BASE_Q, tb)) -
             start;
  out->duration = ff::av_rescale_q(packet->duration, in, tb);
  if (out->duration <= 0 && type == AVMEDIA_TYPE_SUBTITLE && ist.SubtitleDuration > 0)
    out->duration = ff::av_rescale_q(ist.SubtitleDuration, AV_TIME_BASE_Q, tb);
  out->flags = key ? AV_PKT_FLAG_KEY : 0;
  // Position holds the furthest packet end seen, in seconds.
  ost.Mux->Position = std::max(ost.Mux->Position, double(out->dts + out->duration) * av_q2d(tb));
  WritePacket(ost, out);
  ++ost.FrameNumber;
}

}  // namespace vidora
