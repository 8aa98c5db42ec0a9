// The conversion's life and its packet loop: reading the inputs in turn,
// timestamp offsets and discontinuities, the recording window.  One packet's
// way through the decoders is in FFmpegPacket.cpp, the end of join segments
// and of the conversion in FFmpegFlush.cpp.
#include "FFmpegTranscode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "FFApi.h"
#include "FFLog.h"
#include "FFUtils.h"
#include "InterruptCB.h"
#include "MainThreadQueue.h"

namespace vidora {

std::atomic<int> QpHistogram[52];

namespace {

// Audio and subpictures a DVD title multiplexes ahead of its first video (the
// end of the previous chapter): the output starts with the video.
bool BeforeDvdStart(const TInputFile& input, const AVStream* stream, const AVPacket* packet) {
  // The minimum int64 value marks a DVD input with no known start, so nothing is dropped.
  if (!input.Dvd || input.Dvd->startTime == std::numeric_limits<int64_t>::min()) return false;
  AVMediaType type = stream->codecpar->codec_type;
  if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) return false;
  int64_t when = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (when == AV_NOPTS_VALUE) return false;
  // A negative duration counts as 0. Example: in time base 1/90000, pts 90000 with duration 3600
  // ends at 93600, which is 1,040,000 µs. The packet is dropped when the start is at or after
  // that.
  int64_t end = when + std::max<int64_t>(packet->duration, 0);
  return ff::av_rescale_q(end, stream->time_base, AV_TIME_BASE_Q) <= input.Dvd->startTime;
}

int FrameLimit(const TFFmpegSettings& settings, AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return settings.MaxVideoFrames;
    case AVMEDIA_TYPE_AUDIO:
      return settings.MaxAudioFrames;
    case AVMEDIA_TYPE_SUBTITLE:
      return settings.MaxSubtitleFrames;
    default:
      // Data streams and any other type share the data-frame limit.
      return settings.MaxDataFrames;
  }
}

}  // namespace

// Microseconds on a monotonic clock, so pauses and clock changes do not skew timing.
int64_t TTranscode::Now() { return ff::av_gettime_relative(); }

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
    // The destructor must not throw, so failures while closing are swallowed.
    CloseCodecs();
  } catch (...) {
  }
}

void TTranscode::Run() {
  PrepareTranscode();
  Loop();
  Finish();
}

// ---- The loop ----

double TTranscode::Position(const TOutputStream& ost) const {
  // Encoded streams other than subtitles report their position as SyncOpts frames in the encoder's
  // time base, converted to seconds.
  if (ost.EncodingNeeded && ost.Mux->Type != AVMEDIA_TYPE_SUBTITLE)
    return double(ost.SyncOpts) * av_q2d(ost.Encoder()->time_base);
  return ost.Mux->Position;
}

int TTranscode::ChooseInput() {
  // Returns a file index, End (stop reading) or Retry (some files had no packet yet).
  constexpr int End = -1, Retry = -2;
  if (job_.joinMode_) {
    bool wanted = false, fed = false;
    for (auto& ost : outputStreams_) {
      if (ost->FileIndex != currentInput_) continue;
      if (ost->FrameNumber >= FrameLimit(settings_, ost->Mux->Type)) return End;
      if (ost->SourceIndex < 0) continue;  // black pictures or silence
      fed = true;
      wanted |= !inputStreams_[size_t(ost->SourceIndex)]->PastRecordingTime;
    }
    // A join segment goes on while any fed stream is inside the recording window. A segment with
    // only generated streams also goes on, until a frame limit or its input's end.
    return wanted || !fed ? currentInput_ : End;
  }
  double iptsMin = 1e100, optsMin = 1e100;
  int chosen = -1, noPacket = 0;
  for (auto& ost : outputStreams_) {
    if (ost->FrameNumber >= FrameLimit(settings_, ost->Mux->Type)) return End;
    // Outside join mode every output has a source, so SourceIndex is always valid here.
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
    // The file chosen is the one whose stream is furthest behind: by output position, or by input
    // Pts when InputSync is set. Example: streams at 2.0 s and 1.5 s choose the 1.5 s stream's
    // file.
    if (settings_.InputSync ? ipts < iptsMin : opts < optsMin) {
      iptsMin = ipts;
      optsMin = opts;
      chosen = file;
    }
  }
  if (chosen >= 0) return chosen;
  // Retry is returned only if some file had nothing to read. Otherwise every candidate is
  // finished.
  return noPacket == 0 ? End : Retry;
}

void TTranscode::AdjustTimestamps(TInputStream& ist, AVPacket* packet, int file) {
  TInputFile& input = job_.inputs_[size_t(file)];
  AVRational tb = ist.Stream->time_base;
  // The file offset is applied first, then the per-stream scale. A scale of 0, or a missing entry,
  // means no scaling.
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
    // Example: a threshold of 10 s, NextPts 5,000,000 and a dts of 100,000,000 µs give a delta of
    // 95,000,000. TsOffset absorbs it, so this packet and all later ones of the file move back to
    // about 5 s. A dts behind Pts also counts as a jump.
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
  wallStart_ = Now();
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
      // On Retry the flags are cleared so every file is tried again after a short sleep.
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
    // Errors and end of file are treated alike. A join segment may end the loop, OptShortest ends
    // it at the first finished input, and otherwise the other inputs go on.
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

    // Streams that appear after set-up have no record and are dropped.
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

    // A stream whose packet reaches start + recording time is marked and ignored from then on by
    // ChooseInput.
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
      // A decode error ends the conversion only with ExitOnError set. Otherwise it is logged and
      // reading goes on.
      if (settings_.ExitOnError) throw FFmpegException(text);
      if (settings_.Verbose >= 0) DefaultLogger().Log(&job_, llVerbose, text);
    }
    ff::av_packet_unref(packet);
    if (job_.joinMode_) FillGaps(currentInput_);
    if (Now() - lastReport_ > job_.ReportInterval) Report(false, file);
  }
}

}  // namespace vidora
