// Writing packets to the muxers: encoded subtitles, and every packet through
// its stream's bitstream filters.
#include "FFmpegTranscode.h"

#include <algorithm>

#include "FFApi.h"
#include "FFLog.h"
#include "FFUtils.h"

namespace vidora {

// Encodes one decoded subtitle and writes it; a subtitle without a pts is refused by throwing
// under ExitOnError, and is otherwise logged and dropped. DVB subtitles take two passes, the
// second with no rectangles so that it encodes a packet clearing the picture. Display times are in
// milliseconds and pts in microseconds: on the first pass, pts 5,000,000 (after startTime_) with
// start_display_time 200 and end_display_time 1200 gives subtitle.pts 5,200,000 and a relative end
// of 1000 ms.
void TTranscode::WriteSubtitle(TOutputStream& ost, TInputStream&, AVSubtitle& subtitle, int64_t pts) {
  if (pts == AV_NOPTS_VALUE) {
    if (settings_.ExitOnError) throw FFmpegException("Subtitle packets must have a pts");
    DefaultLogger().Log(&job_, llError, "Subtitle packets must have a pts");
    return;
  }
  // One 1 MiB encode buffer is made on first use and reused for every later subtitle; the encoder
  // writes at most the size passed.
  if (subtitleBuffer_.empty()) subtitleBuffer_.resize(1024 * 1024);
  AVCodecContext* enc = ost.Encoder();
  bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  int passes = dvb ? 2 : 1;
  pts -= startTime_;
  // The second DVB pass zeroes num_rects, so the count is saved here and restored after the loop
  // for the caller's cleanup.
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
    // Position holds the furthest time written to the muxer, in seconds; std::max keeps it from
    // moving back.
    ost.Mux->Position = std::max(ost.Mux->Position, double(out->pts) * av_q2d(tb));
    ++ost.FrameNumber;
    WritePacket(ost, out);
  }
  subtitle.num_rects = rects;  // freed by the caller
}

// The chain of bitstream filters starts at index 0; a stream with no filters goes straight to the
// muxer.
void TTranscode::WritePacket(TOutputStream& ost, AVPacket* packet) { WriteFiltered(ost, packet, 0); }

// Widens the muxer's written span [WrittenStart, WrittenEnd], kept in AV_TIME_BASE units; a packet
// without pts is left out and a negative duration counts as 0. Example: time base 1/90000, pts
// 90000 and duration 45000 give start 1,000,000 and end 1,500,000.
void TTranscode::NoteWrittenSpan(TOutputStream& ost, const AVPacket* packet) {
  if (packet->pts == AV_NOPTS_VALUE) return;
  TMuxStream& mux = *ost.Mux;
  const AVRational tb = ost.Stream->time_base;
  const int64_t start = ff::av_rescale_q(packet->pts, tb, AV_TIME_BASE_Q);
  const int64_t end =
      ff::av_rescale_q(packet->pts + std::max<int64_t>(packet->duration, 0), tb, AV_TIME_BASE_Q);
  if (mux.WrittenStart == AV_NOPTS_VALUE || start < mux.WrittenStart) mux.WrittenStart = start;
  if (mux.WrittenEnd == AV_NOPTS_VALUE || end > mux.WrittenEnd) mux.WrittenEnd = end;
}

// Runs a packet through filter number `filter` and recurses on each output packet; once the index
// equals the filter count, the packet is interleaved into the muxer.
void TTranscode::WriteFiltered(TOutputStream& ost, AVPacket* packet, size_t filter) {
  TMuxStream& mux = *ost.Mux;
  if (filter == mux.BitstreamFilters.size()) {
    NoteWrittenSpan(ost, packet);
    int rc = ff::av_interleaved_write_frame(ost.Muxer->Context.get(), packet);
    // Write problems of the muxer are checked before the return code of the write is acted on.
    CheckOutputWrites(*ost.Muxer);
    if (rc < 0) throw FFmpegException(ErrorText("av_interleaved_write_frame()", rc));
    return;
  }
  while (bsfPackets_.size() <= filter) bsfPackets_.push_back(NewPacket());
  AVBSFContext* bsf = mux.BitstreamFilters[filter].get();
  // Under ExitOnError a filter failure throws; otherwise it is logged and this call returns, so
  // that the packet is skipped.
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
    // The packet is unreferenced on a failed send, so its data is not left held.
    ff::av_packet_unref(packet);
    return failed(rc);
  }
  AVPacket* out = bsfPackets_[filter].get();
  for (;;) {
    rc = ff::av_bsf_receive_packet(bsf, out);
    // EAGAIN means the filter needs more input and EOF means it is drained; neither is an error.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) return failed(rc);
    out->stream_index = ost.Stream->index;
    WriteFiltered(ost, out, filter + 1);
    // The packet is unreferenced after the deeper levels are done with it, so it can be reused by
    // the next receive.
    ff::av_packet_unref(out);
  }
}

}  // namespace vidora
