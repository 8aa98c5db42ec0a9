#include "FFmpegTranscode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "FFApi.h"
#include "FFmpegAudio.h"
#include "FFLog.h"
#include "FFUtils.h"
#include "InterruptCB.h"
#include "MainThreadQueue.h"

namespace vidora {

std::atomic<int> QpHistogram[52];

namespace {

int64_t NowMicroseconds() { return ff::av_gettime_relative(); }

// Frees a decoded subtitle whatever way the step ends.
struct TSubtitleGuard {
  AVSubtitle* subtitle;
  ~TSubtitleGuard() { ff::avsubtitle_free(subtitle); }
};

// Audio and subpictures a DVD title multiplexes ahead of its first video (the
// end of the previous chapter): the output starts with the video.
bool BeforeDvdStart(const TInputFile& input, const AVStream* stream, const AVPacket* packet) {
  if (!input.Dvd || input.Dvd->startTime == std::numeric_limits<int64_t>::min()) return false;
  AVMediaType type = stream->codecpar->codec_type;
  if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) return false;
  int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (when == AV_NOPTS_VALUE) return false;
  int64_t end = when + std::max<int64_t>(packet->duration, 0);
  return ff::av_rescale_q(end, stream->time_base, AV_TIME_BASE_Q) <= input.Dvd->startTime;
}

}  // namespace

TTranscode::TTranscode(TCustomFFmpeg& job)
    : job_(job),
      settings_(job.Settings),
      packet_(NewPacket()),
      encoded_(NewPacket()),
      decoded_(NewFrame()),
      filtered_(NewFrame()) {
  startTime_ = settings_.StartTime;
  recordingTime_ = settings_.RecordingTime;
}

TTranscode::~TTranscode() {
  try {
    CloseCodecs();
  } catch (...) {
  }
  if (audioWork_) ff::av_freep(&audioWork_[0]);
  ff::av_freep(&audioWork_);
}

void TTranscode::Run() {
  PrepareTranscode();
  Loop();
  Finish();
}

// ---- The loop ----

int FrameLimit(const TFFmpegSettings& settings, AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return settings.MaxVideoFrames;
    case AVMEDIA_TYPE_AUDIO:
      return settings.MaxAudioFrames;
    case AVMEDIA_TYPE_SUBTITLE:
      return settings.MaxSubtitleFrames;
    default:
      return settings.MaxDataFrames;
  }
}

double TTranscode::Position(const TOutputStream& ost) const {
  if (ost.EncodingNeeded && ost.Mux->Type != AVMEDIA_TYPE_SUBTITLE)
    return double(ost.SyncOpts) * av_q2d(ost.Encoder()->time_base);
  return ost.Mux->Position;
}

int TTranscode::ChooseInput() {
  constexpr int End = -1, Retry = -2;
  if (job_.joinMode_) {
    bool wanted = false;
    for (auto& ost : outputStreams_) {
      if (ost->FileIndex != currentInput_) continue;
      if (ost->FrameNumber >= FrameLimit(settings_, ost->Mux->Type)) return End;
      wanted |= !inputStreams_[size_t(ost->SourceIndex)]->PastRecordingTime;
    }
    return wanted ? currentInput_ : End;
  }
  double iptsMin = 1e100, optsMin = 1e100;
  int chosen = -1, noPacket = 0;
  for (auto& ost : outputStreams_) {
    if (ost->FrameNumber >= FrameLimit(settings_, ost->Mux->Type)) return End;
    const TInputStream& ist = *inputStreams_[size_t(ost->SourceIndex)];
    if (ist.PastRecordingTime) continue;
    int file = ist.FileIndex;
    if (fileNoPacket_[size_t(file)]) {
      ++noPacket;
      continue;
    }
    if (fileEof_[size_t(file)]) continue;
    double opts = Position(*ost);
    double ipts = double(ist.Pts);
    if (settings_.InputSync ? ipts < iptsMin : opts < optsMin) {
      iptsMin = ipts;
      optsMin = opts;
      chosen = file;
    }
  }
  if (chosen >= 0) return chosen;
  return noPacket == 0 ? End : Retry;
}

void TTranscode::AdjustTimestamps(TInputStream& ist, AVPacket* packet, int file) {
  TInputFile& input = job_.inputs_[size_t(file)];
  AVRational tb = ist.Stream->time_base;
  int64_t offset = ff::av_rescale_q(input.TsOffset, AV_TIME_BASE_Q, tb);
  if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
  if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
  if (size_t(ist.StreamIndex) < input.TsScales.size() && input.TsScales[size_t(ist.StreamIndex)] != 0) {
    double scale = input.TsScales[size_t(ist.StreamIndex)];
    if (packet->dts != AV_NOPTS_VALUE) packet->dts = std::llround(double(packet->dts) * scale);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts = std::llround(double(packet->pts) * scale);
  }
  // Timestamp discontinuities of formats that have them (MPEG-TS and the like).
  AVFormatContext* context = input.Context.get();
  if (packet->dts != AV_NOPTS_VALUE && ist.NextPts != AV_NOPTS_VALUE &&
      (context->iformat->flags & AVFMT_TS_DISCONT) && !settings_.CopyTs) {
    int64_t dts = ff::av_rescale_q(packet->dts, tb, AV_TIME_BASE_Q);
    int64_t delta = dts - ist.NextPts;
    if (std::llabs(delta) > int64_t(settings_.DtsDeltaThreshold * AV_TIME_BASE) || dts + 1 < ist.Pts) {
      input.TsOffset -= delta;
      int64_t shift = ff::av_rescale_q(delta, AV_TIME_BASE_Q, tb);
      packet->dts -= shift;
      if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
      if (settings_.Verbose >= 3)
        DefaultLogger().LogFmt(&job_, llVerbose, "timestamp discontinuity %d, new offset= %d",
                               int(delta), int(input.TsOffset));
    }
  }
}

void TTranscode::Loop() {
  wallStart_ = NowMicroseconds();
  lastReport_ = wallStart_;
  currentInput_ = 0;
  AVPacket* packet = packet_.get();
  // A blocking read ends when a stop is asked for (a conversion on the main
  // thread is stopped between packets instead).  Only reads: the flush and
  // the trailers after a stop must still reach the outputs.
  bool interruptReads = !IsMainThread();
  while (!job_.stopRequested_) {
    job_.WaitWhilePaused();  // the safe point of a pause
    if (job_.stopRequested_) break;
    int file = ChooseInput();
    if (file == -1) break;
    if (file == -2) {
      std::fill(fileNoPacket_.begin(), fileNoPacket_.end(), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (settings_.LimitFileSize && OutputBytes() >= settings_.LimitFileSize) break;

    AVFormatContext* context = job_.inputs_[size_t(file)].Context.get();
    int rc;
    if (interruptReads) {
      TInterruptScope stopScope(&job_, &TCustomFFmpeg::StopWanted);
      rc = ff::av_read_frame(context, packet);
    } else {
      rc = ff::av_read_frame(context, packet);
    }
    if (rc == AVERROR(EAGAIN)) {
      fileNoPacket_[size_t(file)] = 1;
      continue;
    }
    if (rc < 0) {
      fileEof_[size_t(file)] = 1;
      if (job_.joinMode_) {
        if (EndJoinSegment(file)) break;
        continue;
      }
      if (settings_.OptShortest) break;
      continue;
    }
    std::fill(fileNoPacket_.begin(), fileNoPacket_.end(), 0);
    if (settings_.DoPktDump)
      ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet, settings_.DoHexDump,
                           context->streams[packet->stream_index]);

    if (packet->stream_index >= fileStreamCount_[size_t(file)]) {
      ff::av_packet_unref(packet);
      continue;
    }
    TInputStream& ist = *inputStreams_[size_t(fileFirstStream_[size_t(file)] + packet->stream_index)];
    if (ist.Discard || BeforeDvdStart(job_.inputs_[size_t(file)], ist.Stream, packet)) {
      ff::av_packet_unref(packet);
      continue;
    }
    AdjustTimestamps(ist, packet, file);

    if (recordingTime_ != INT64_MAX) {
      int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (when != AV_NOPTS_VALUE &&
          ff::av_rescale_q(when, ist.Stream->time_base, AV_TIME_BASE_Q) >= recordingTime_ + startTime_) {
        ist.PastRecordingTime = true;
        ff::av_packet_unref(packet);
        continue;
      }
    }

    if (ProcessPacket(ist, packet) < 0) {
      std::string text = FormatText("Error while decoding stream #%d.%d (%s)", ist.FileIndex,
                                    ist.StreamIndex,
                                    MediaTypeName(ist.Stream->codecpar->codec_type).c_str());
      ff::av_packet_unref(packet);
      if (settings_.ExitOnError) throw FFmpegException(text);
      if (settings_.Verbose >= 0) DefaultLogger().Log(&job_, llVerbose, text);
    }
    ff::av_packet_unref(packet);
    if (NowMicroseconds() - lastReport_ > job_.ReportInterval) Report(false, file);
  }
}

bool TTranscode::EndJoinSegment(int file) {
  bool last = size_t(file) + 1 >= job_.inputs_.size();
  for (auto& ist : inputStreams_) {
    if (ist->FileIndex != file || !ist->DecodingNeeded || ist->Flushed) continue;
    ProcessPacket(*ist, nullptr, last);
    ist->Flushed = true;
  }
  // The next segment's streams go on counting where these stopped.
  for (auto& ost : outputStreams_) {
    if (ost->FileIndex != file + 1) continue;
    const TOutputStream& before = *outputStreams_[size_t(ost->GlobalIndex - joinSegmentSize_)];
    ost->SyncOpts = before.SyncOpts;
    ost->FrameNumber = before.FrameNumber;
  }
  double end = 0;
  for (auto& ost : outputStreams_) {
    if (ost->FileIndex != file) continue;
    end = std::max(end, Position(*ost));
    ost->Active = false;
  }
  if (last) return true;
  job_.inputs_[size_t(file) + 1].TsOffset += std::llround(end * AV_TIME_BASE);
  currentInput_ = file + 1;
  return false;
}

void TTranscode::Finish() {
  for (auto& ist : inputStreams_)
    if (ist->DecodingNeeded && !ist->Flushed) {
      ProcessPacket(*ist, nullptr, true);
      ist->Flushed = true;
    }
  auto& outputs = job_.outputs_;
  for (size_t j = 0; j < outputs.size(); ++j) {
    TMuxer& muxer = *outputs[j].Muxer;
    if (!muxer.HeaderWritten || (j > 0 && outputs[j].Muxer == outputs[j - 1].Muxer)) continue;
    int rc = ff::av_write_trailer(muxer.Context.get());
    if (rc < 0) DefaultLogger().Log(&job_, llError, ErrorText(muxer.FileName, rc));
    if (muxer.Context->pb) ff::avio_flush(muxer.Context->pb);
  }
  Report(true, -1);
  CloseCodecs();
  job_.completed_ = !job_.stopRequested_;
}

void TTranscode::CloseCodecs() {
  std::lock_guard lock(CodecListLock());
  for (auto& ost : outputStreams_)
    if (ost->Mux->EncoderOpen) {
      ost->Mux->Context.reset();
      ost->Mux->EncoderOpen = false;
    }
  for (auto& ist : inputStreams_)
    if (ist->Slot->DecoderOpen) {
      ist->Slot->Decoder.reset();
      ist->Slot->DecoderOpen = false;
    }
}

// ---- One packet ----

bool TTranscode::InOutputWindow(const TInputStream& ist, bool decoded) const {
  if (startTime_ != 0 && ist.Pts < startTime_) return false;
  return !decoded || recordingTime_ == INT64_MAX || ist.Pts < recordingTime_ + startTime_;
}

void TTranscode::EmulateRate(TInputStream& ist) {
  int64_t elapsed = NowMicroseconds() - ist.StartWallClock;
  int64_t ahead = ist.Pts - elapsed;
  if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
}

int TTranscode::ProcessPacket(TInputStream& ist, AVPacket* packet, bool finalFlush) {
  AVRational tb = ist.Stream->time_base;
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
  if (packet) {
    for (TOutputStream* ost : ist.Outputs)
      if (ost->Mux->Copy) CopyPacket(*ost, ist, packet);
  } else {
    FlushOutputs(ist, finalFlush);
  }
  return result;
}

int TTranscode::Decode(TInputStream& ist, AVPacket* packet) {
  if (ist.DecoderEof) return 0;
  AVCodecContext* decoder = ist.Decoder();
  int result = 0;
  int sent = ff::avcodec_send_packet(decoder, packet);
  if (!packet) ist.DecoderEof = true;
  if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) result = -1;
  for (;;) {
    int rc = ff::avcodec_receive_frame(decoder, decoded_.get());
    if (rc == AVERROR(EAGAIN) && sent == AVERROR(EAGAIN)) {
      // Every frame is out now: the packet fits.
      sent = ff::avcodec_send_packet(decoder, packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) return -1;
      continue;
    }
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) return -1;
    ServeFrame(ist, decoded_.get());
    ff::av_frame_unref(decoded_.get());
  }
  return result;
}

int TTranscode::DecodeSubtitle(TInputStream& ist, AVPacket* packet) {
  if (!packet) return 0;
  AVSubtitle subtitle{};
  int got = 0;
  if (ff::avcodec_decode_subtitle2(ist.Decoder(), &subtitle, &got, packet) < 0) return -1;
  if (!got) return 0;
  TSubtitleGuard guard{&subtitle};
  int64_t pts = packet->pts != AV_NOPTS_VALUE
                    ? ff::av_rescale_q(packet->pts, ist.Stream->time_base, AV_TIME_BASE_Q)
                    : subtitle.pts;
  if (!InOutputWindow(ist, true)) return 0;
  for (TOutputStream* ost : ist.Outputs)
    if (ost->EncodingNeeded && !ost->Mux->Drained) WriteSubtitle(*ost, ist, subtitle, pts);
  return 0;
}

void TTranscode::ServeFrame(TInputStream& ist, AVFrame* frame) {
  AVRational tb = ist.Stream->time_base;
  int64_t pts = frame->best_effort_timestamp;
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
    ist.NextPts = us + duration + duration * frame->repeat_pict / 2;
    ist.Quality = frame->quality;
    ++ist.HookFrameNumber;
    frame = FilterScriptPicture(ist, job_.inputs_[size_t(ist.FileIndex)], frame);
    frame = job_.Hooks.PreprocessDecodedPicture(frame, ist.Pts, ist.HookFrameNumber);
    for (TOutputStream* ost : ist.Outputs)
      if (ost->EncodingNeeded && !ost->Mux->Drained) ServeVideo(*ost, ist, frame);
    return;
  }
  ist.NextPts = frame->sample_rate > 0 ? us + int64_t(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate : us;
  job_.Hooks.AudioHook(*frame, ist.Pts);
  if (settings_.AudioVolume != 256) {
    if (ff::av_frame_make_writable(frame) < 0) throw FFmpegException("Out of memory in do_audio_out");
    ApplyVolume(frame, settings_.AudioVolume);
  }
  if (!InOutputWindow(ist, true)) return;
  for (TOutputStream* ost : ist.Outputs)
    if (ost->EncodingNeeded && !ost->Mux->Drained) WriteAudio(*ost, ist, frame);
}

void TTranscode::CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket* packet) {
  if (!InOutputWindow(ist, false)) return;
  bool key = packet->flags & AV_PKT_FLAG_KEY;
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
  int64_t start = ff::av_rescale_q(startTime_, AV_TIME_BASE_Q, tb);
  out->stream_index = ost.Stream->index;
  out->pts = packet->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(packet->pts, in, tb) - start
                                           : AV_NOPTS_VALUE;
  out->dts = (packet->dts != AV_NOPTS_VALUE ? ff::av_rescale_q(packet->dts, in, tb)
                                            : ff::av_rescale_q(ist.Pts, AV_TIME_BASE_Q, tb)) -
             start;
  out->duration = ff::av_rescale_q(packet->duration, in, tb);
  out->flags = key ? AV_PKT_FLAG_KEY : 0;
  ost.Mux->Position = std::max(ost.Mux->Position, double(out->dts + out->duration) * av_q2d(tb));
  WritePacket(ost, out);
  ++ost.FrameNumber;
}

void TTranscode::FlushOutputs(TInputStream& ist, bool final) {
  for (TOutputStream* ost : ist.Outputs) {
    if (!ost->EncodingNeeded || ost->Mux->Drained) continue;
    if (ost->Mux->Type == AVMEDIA_TYPE_VIDEO) {
      if (ost->Graph && ff::av_buffersrc_add_frame_flags(ost->GraphSource, nullptr, 0) >= 0)
        PullFiltered(*ost, ist);
      if (final) DrainVideo(*ost);
    } else if (ost->Mux->Type == AVMEDIA_TYPE_AUDIO) {
      DrainAudio(*ost, final);
    }
    if (final) ost->Mux->Drained = true;
  }
}

// ---- Writing ----

void TTranscode::WriteSubtitle(TOutputStream& ost, TInputStream&, AVSubtitle& subtitle, int64_t pts) {
  if (pts == AV_NOPTS_VALUE) {
    if (settings_.ExitOnError) throw FFmpegException("Subtitle packets must have a pts");
    DefaultLogger().Log(&job_, llError, "Subtitle packets must have a pts");
    return;
  }
  if (subtitleBuffer_.empty()) subtitleBuffer_.resize(1024 * 1024);
  AVCodecContext* enc = ost.Encoder();
  bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  int passes = dvb ? 2 : 1;
  pts -= startTime_;
  unsigned rects = subtitle.num_rects;
  for (int i = 0; i < passes; ++i) {
    subtitle.pts = pts + int64_t(subtitle.start_display_time) * 1000;
    subtitle.end_display_time -= subtitle.start_display_time;
    subtitle.start_display_time = 0;
    if (i == 1) subtitle.num_rects = 0;  // the second DVB packet clears the picture
    int size = ff::avcodec_encode_subtitle(enc, subtitleBuffer_.data(), int(subtitleBuffer_.size()), &subtitle);
    if (size < 0) throw FFmpegException("Subtitle encoding failed");
    AVPacket* out = encoded_.get();
    if (ff::av_new_packet(out, size) < 0) throw FFmpegException("av_new_packet failed");
    std::copy(subtitleBuffer_.begin(), subtitleBuffer_.begin() + size, out->data);
    AVRational tb = ost.Stream->time_base;
    out->stream_index = ost.Stream->index;
    out->pts = ff::av_rescale_q(subtitle.pts, AV_TIME_BASE_Q, tb);
    out->duration = ff::av_rescale_q(subtitle.end_display_time, {1, 1000}, tb);
    if (dvb) out->pts += 90 * int64_t(i == 0 ? subtitle.start_display_time : subtitle.end_display_time);
    out->dts = out->pts;
    ost.Mux->Position = std::max(ost.Mux->Position, double(out->pts) * av_q2d(tb));
    ++ost.FrameNumber;
    WritePacket(ost, out);
  }
  subtitle.num_rects = rects;  // freed by the caller
}

void TTranscode::WritePacket(TOutputStream& ost, AVPacket* packet) { WriteFiltered(ost, packet, 0); }

void TTranscode::WriteFiltered(TOutputStream& ost, AVPacket* packet, size_t filter) {
  TMuxStream& mux = *ost.Mux;
  if (filter == mux.BitstreamFilters.size()) {
    int rc = ff::av_interleaved_write_frame(ost.Muxer->Context.get(), packet);
    if (rc < 0) throw FFmpegException(ErrorText("av_interleaved_write_frame()", rc));
    return;
  }
  while (bsfPackets_.size() <= filter) bsfPackets_.push_back(NewPacket());
  AVBSFContext* bsf = mux.BitstreamFilters[filter].get();
  auto failed = [&](int rc) {
    std::string text = ErrorText(
        FormatText("%s failed for stream %d, codec %s", bsf->filter->name, ost.Index,
                   mux.Copy ? "copy" : ff::avcodec_get_name(ost.Stream->codecpar->codec_id)),
        rc);
    if (settings_.ExitOnError) throw FFmpegException(text);
    DefaultLogger().Log(&job_, llError, text);
  };
  int rc = ff::av_bsf_send_packet(bsf, packet);
  if (rc < 0) {
    ff::av_packet_unref(packet);
    return failed(rc);
  }
  AVPacket* out = bsfPackets_[filter].get();
  for (;;) {
    rc = ff::av_bsf_receive_packet(bsf, out);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) return failed(rc);
    out->stream_index = ost.Stream->index;
    WriteFiltered(ost, out, filter + 1);
    ff::av_packet_unref(out);
  }
}

// ---- Report ----

int64_t TTranscode::OutputBytes() const {
  AVIOContext* pb = job_.outputs_.front().Muxer->Context->pb;
  if (!pb) return 0;
  // The size the library reports can lag behind what was written (muxers
  // that seek back keep their first flush as the size); the write position
  // does not.
  return std::max(ff::avio_size(pb), ff::avio_seek(pb, 0, SEEK_CUR));
}

void TTranscode::Report(bool last, int currentInput) {
  lastReport_ = NowMicroseconds();
  int64_t size = OutputBytes();
  std::string line;
  double reportTime = 1e10;
  const TOutputStream* firstVideo = nullptr;
  float quality = -1;
  int fps = 0;
  for (auto& ostPtr : outputStreams_) {
    const TOutputStream& ost = *ostPtr;
    // In join mode the streams of the segment being written speak for the output.
    if (job_.joinMode_ && ost.FileIndex != currentInput_) continue;
    bool copy = ost.Mux->Copy;
    float q = copy ? -1.0f : float(ost.LastQuality) / FF_QP2LAMBDA;
    if (ost.Mux->Type == AVMEDIA_TYPE_VIDEO) {
      if (firstVideo) {
        line += FormatText("q=%2.1f ", q);
      } else {
        firstVideo = &ost;
        if (ost.FrameNumber == 0) return;
        double t = double(lastReport_ - wallStart_) / 1000000.0;
        fps = t > 1 ? int(double(ost.FrameNumber) / t + 0.5) : 0;
        quality = q;
        line += FormatText("frame=%5d fps=%3d q=%3.1f ", int(ost.FrameNumber), fps, q);
        if (last) line += "L";
        if (settings_.QpHist && !copy) {
          int qp = int(std::lrint(q));
          if (qp >= 0 && qp < 52) ++QpHistogram[qp];
          for (int j = 0; j < 32; ++j)
            line += FormatText("%X", int(std::lrint(std::log2(double(QpHistogram[j]) + 1))));
        }
        if (!copy && (ost.Encoder()->flags & AV_CODEC_FLAG_PSNR)) {
          const AVCodecContext* enc = ost.Encoder();
          double total = 0, sum = 0;
          line += "PSNR=";
          for (int j = 0; j < 3; ++j) {
            double error = double(last ? ost.TotalError[j] : ost.LastError[j]);
            double scale = double(enc->width) * enc->height * 255.0 * 255.0;
            if (last) scale *= double(ost.FrameNumber);
            if (j) scale /= 4;
            total += error;
            sum += scale;
            line += FormatText("%c:%2.2f ", "YUV"[j], -10.0 * std::log10(error / scale));
          }
          line += FormatText("*:%2.2f ", -10.0 * std::log10(total / sum));
        }
      }
    }
    double position = Position(ost);
    if (position > 0 && position < reportTime) reportTime = position;
  }
  reportTime = std::max(reportTime == 1e10 ? 0.0 : reportTime, 0.01);
  double bitrate = double(size) * 8 / reportTime / 1000.0;
  if (job_.ProgressProc || settings_.Verbose > 0 || last) {
    line += FormatText("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(size) / 1024.0,
                       reportTime, bitrate);
    if (dupFrames_ || dropFrames_) line += FormatText(" dup=%d drop=%d", dupFrames_, dropFrames_);
    if (dupDropChanged_ && settings_.Verbose >= 0 && job_.ProgressProc) {
      DefaultLogger().Log(&job_, llVerbose, line);
      dupDropChanged_ = false;
    }
    if (job_.ProgressProc)
      job_.ProgressProc(job_, currentInput, job_.totalDuration_, int64_t(reportTime * 1000000),
                        size, float(bitrate), quality, fps,
                        firstVideo ? int(firstVideo->FrameNumber) : 0);
    else if (settings_.Verbose >= 0)
      DefaultLogger().Log(&job_, llVerbose, line);
  }
  if (last && settings_.Verbose >= 0) {
    double sum = double(videoSize_ + audioSize_ + extraSize_);
    double overhead = sum > 0 ? (double(size) - sum) * 100.0 / sum : 0;
    DefaultLogger().LogFmt(&job_, llVerbose,
                           "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                           double(videoSize_) / 1024, double(audioSize_) / 1024,
                           double(extraSize_) / 1024, overhead);
  }
}

}  // namespace vidora
