/*
 * Reads a VobSub .idx/.sub pair with the library's vobsub demuxer and subtitle decoder and turns
 * it into a list of events sorted by start time. Each event holds full-colour pictures placed on
 * the subtitle's own canvas. Load decodes every packet at once, sorts the events and trims each
 * one's end to the next one's start. EventAt depends on that sorted, non-overlapping order when it
 * searches by time.
 */
#include "VobSubTrack.h"

#include <algorithm>
#include <cstring>

#include "CodecLock.h"
#include "FFApi.h"
#include "FFOwners.h"
#include "FFUtils.h"
#include "UrlOpener.h"
#include "UnicodeProtocol.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vidora {

namespace {

// A picture without an end time stays until the next one, at most this long.
constexpr int64_t MaxOpenEnd = 10 * int64_t(AV_TIME_BASE);

TSubPicture PictureOf(const AVSubtitleRect& rect) {
  TSubPicture picture;
  // Non-bitmap or empty rects give an empty picture, which Load drops; otherwise each palette
  // index in a row becomes its 32-bit colour.
  if (rect.type != SUBTITLE_BITMAP || rect.w <= 0 || rect.h <= 0 || !rect.data[0] || !rect.data[1])
    return picture;
  picture.X = rect.x;
  picture.Y = rect.y;
  picture.Width = rect.w;
  picture.Height = rect.h;
  picture.Pixels.resize(size_t(rect.w) * size_t(rect.h));
  // Palette slots above nb_colors stay zero, which is transparent, and the copy takes at most 256
  // entries.
  uint32_t palette[256] = {};
  std::memcpy(palette, rect.data[1], sizeof(uint32_t) * size_t(std::clamp(rect.nb_colors, 0, 256)));
  for (int y = 0; y < rect.h; ++y) {
    const uint8_t* row = rect.data[0] + size_t(y) * size_t(rect.linesize[0]);
    for (int x = 0; x < rect.w; ++x) picture.Pixels[size_t(y) * size_t(rect.w) + size_t(x)] = palette[row[x]];
  }
  return picture;
}

// The first subtitle stream with a decoder, or -1.
int SubtitleStream(const AVFormatContext* context) {
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) return int(i);
  return -1;
}

}  // namespace

bool TVobSubTrack::Load(const std::string& indexFile, std::string& errorText) {
  // Cleared first, so loading a second time does not append to the earlier events.
  events_.clear();
  AVFormatContext* raw = nullptr;
  int rc = OpenInput(&raw, ToLibraryName(indexFile), ff::av_find_input_format("vobsub"), nullptr);
  if (rc < 0) {
    errorText = ErrorText(indexFile, rc);
    return false;
  }
  TInputContextPtr context(raw);
  if (ff::avformat_find_stream_info(raw, nullptr) < 0 || SubtitleStream(raw) < 0) {
    errorText = indexFile + ": no VobSub subtitle stream";
    return false;
  }
  const int index = SubtitleStream(raw);
  const AVStream* stream = raw->streams[index];
  const AVCodec* codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
  TCodecContextPtr decoder(codec ? ff::avcodec_alloc_context3(codec)
                                                            : nullptr);
  if (!decoder || ff::avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
      OpenCodecLocked(decoder.get(), codec, nullptr) < 0) {
    errorText = indexFile + ": cannot open the VobSub decoder";
    return false;
  }
  // When the stream gives no size, the pictures are placed on a 720x576 canvas.
  canvasWidth_ = stream->codecpar->width > 0 ? stream->codecpar->width : 720;
  canvasHeight_ = stream->codecpar->height > 0 ? stream->codecpar->height : 576;

  TPacketPtr packet(ff::av_packet_alloc());
  if (!packet) {
    errorText = "av_packet_alloc failed";
    return false;
  }
  while (ff::av_read_frame(raw, packet.get()) >= 0) {
    // Packets without a pts cannot be placed in time and are skipped.
    if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
      AVSubtitle subtitle{};
      int got = 0;
      if (ff::avcodec_decode_subtitle2(decoder.get(), &subtitle, &got, packet.get()) >= 0 && got) {
        TSubtitleContents guard(&subtitle);
        TSubEvent event;
        const int64_t at = ff::av_rescale_q(packet->pts, stream->time_base, AV_TIME_BASE_Q);
        // Display times are milliseconds after the packet's time. A packet at 5 s with start 0 and
        // end 2000 spans 5,000,000 to 7,000,000 µs. An end that is not after the start, or is
        // UINT32_MAX, gives Start plus 10 s.
        event.Start = at + int64_t(subtitle.start_display_time) * 1000;
        event.End = subtitle.end_display_time > subtitle.start_display_time &&
                            subtitle.end_display_time != UINT32_MAX
                        ? at + int64_t(subtitle.end_display_time) * 1000
                        : event.Start + MaxOpenEnd;
        for (unsigned r = 0; r < subtitle.num_rects; ++r) {
          TSubPicture picture = PictureOf(*subtitle.rects[r]);
          if (!picture.Pixels.empty()) event.Pictures.push_back(std::move(picture));
        }
        events_.push_back(std::move(event));
      }
    }
    ff::av_packet_unref(packet.get());
  }
  // A stable sort keeps events with equal starts in file order.
  std::stable_sort(events_.begin(), events_.end(),
                   [](const TSubEvent& a, const TSubEvent& b) { return a.Start < b.Start; });
  // An event ends where the next one begins.
  for (size_t i = 0; i + 1 < events_.size(); ++i)
    events_[i].End = std::min(events_[i].End, events_[i + 1].Start);
  return true;
}

int TVobSubTrack::EventAt(int64_t time) const {
  auto after = std::upper_bound(events_.begin(), events_.end(), time,
                                [](int64_t t, const TSubEvent& event) { return t < event.Start; });
  // upper_bound finds the first event that starts after `time`, so the one before it is the latest
  // started. With events at 1 s (ending at 2.5 s) and 3 s, 2 s gives event 0 and 2.7 s gives -1.
  if (after == events_.begin()) return -1;
  const TSubEvent& event = *(after - 1);
  // An event without pictures counts as no subtitle, so the caller gets the empty canvas.
  if (time >= event.End || event.Pictures.empty()) return -1;
  return int(after - events_.begin()) - 1;
}

}  // namespace vidora
