/*
 * Helpers behind the transcoder's file tables: bounded printf-style text, freeing codec contexts
 * in a set order, frame and packet allocation that throws on failure, and a pool that hands out
 * writable video and audio frames. The pool scans its entries first and allocates only when none
 * matches in shape and is writable, so a caller asks again for every picture or block instead of
 * keeping a frame across calls.
 */
#include "FFmpegFiles.h"

#include <algorithm>
#include <cstdarg>

#include "FFApi.h"
#include "FFmpegOptionValues.h"

namespace vidora {

std::string FormatText(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Output longer than the buffer is cut at 1023 bytes plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

void FreeInOrder(std::vector<TCodecContextPtr>& contexts) {
  // Each context is reset in turn, so the vector's order is the release order; clear then only
  // drops the emptied holders.
  for (TCodecContextPtr& context : contexts) context.reset();
  contexts.clear();
}

TFramePtr NewFrame(const char* message) {
  TFramePtr frame(ff::av_frame_alloc());
  if (!frame) throw FFmpegException(message);
  return frame;
}

TPacketPtr NewPacket(const char* message) {
  TPacketPtr packet(ff::av_packet_alloc());
  if (!packet) throw FFmpegException(message);
  return packet;
}

AVFrame* TFramePool::Video(int width, int height, AVPixelFormat format) {
  for (TEntry& entry : entries_) {
    AVFrame* frame = entry.Frame.get();
    // Reuse needs an exact match of size and format, and a frame whose buffers no encoder still
    // references.
    if (frame->width == width && frame->height == height && frame->format == format &&
        ff::av_frame_is_writable(frame))
      return frame;
  }
  TEntry entry{NewFrame(), 0};
  AVFrame* frame = entry.Frame.get();
  frame->width = width;
  frame->height = height;
  frame->format = format;
  if (ff::av_frame_get_buffer(frame, 0) < 0) throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  entries_.push_back(std::move(entry));
  return frame;
}

AVFrame* TFramePool::Audio(int samples, AVSampleFormat format, const AVChannelLayout& layout,
                           int rate) {
  for (TEntry& entry : entries_) {
    AVFrame* frame = entry.Frame.get();
    if (entry.Capacity >= samples && frame->format == format && frame->sample_rate == rate &&
        ff::av_channel_layout_compare(&frame->ch_layout, &layout) == 0 &&
        ff::av_frame_is_writable(frame)) {
      frame->nb_samples = samples;
      return frame;
    }
  }
  // A new audio frame holds at least 1024 samples: a request for 441 allocates 1024, so later
  // requests up to that capacity reuse it.
  TEntry entry{NewFrame(), std::max(samples, 1024)};
  AVFrame* frame = entry.Frame.get();
  frame->format = format;
  frame->sample_rate = rate;
  frame->nb_samples = entry.Capacity;
  if (ff::av_channel_layout_copy(&frame->ch_layout, &layout) < 0 ||
      ff::av_frame_get_buffer(frame, 0) < 0)
    throw FFmpegException("Out of memory in do_audio_out");
  // The buffer was sized for the whole capacity; nb_samples then goes back to the count asked for.
  frame->nb_samples = samples;
  entries_.push_back(std::move(entry));
  return frame;
}

TMuxStream::TMuxStream() = default;
TMuxStream::~TMuxStream() = default;
TMuxer::TMuxer() = default;
TMuxer::~TMuxer() = default;

}  // namespace vidora
