/*
 * Builds test media files by encoding generated content with FFmpeg: a moving picture that carries
 * its frame number, sine tones and text cues. Each stream is a StreamWriter that owns its encoder
 * and reports when its next unit starts. WriteMedia creates the output context, adds writers (once
 * per program), chapters and tags, and then writes the header. It then keeps advancing whichever
 * writer is earliest, flushes all writers and writes the trailer. MakeMedia adds the path to any
 * error, and the named fixtures below fill in MediaSpecs or damage a finished file.
 */
#include "MediaFixtures.h"

#include "LibavHelpers.h"
#include "TempDir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

namespace vidora::test {
namespace {

using namespace av;

// Infinity is greater than every finite start time, so a finished writer is only picked once all
// writers are finished, and that ends the muxing loop.
constexpr double kNever = std::numeric_limits<double>::infinity();
// Time base shared by the subtitle encoder, subtitle packets and chapters; ToMilliseconds converts
// seconds into it.
constexpr AVRational kMilliseconds{1, 1000};

// Owns the rectangles of an AVSubtitle.
struct SubtitleHolder {
  // Value-initialized, so a destructor that runs after WriteNext throws partway finds null
  // pointers and a zero rect count for whatever was not yet set.
  AVSubtitle sub{};
  SubtitleHolder() = default;
  // Copying is disabled because two holders would free the same rectangles twice.
  SubtitleHolder(const SubtitleHolder&) = delete;
  SubtitleHolder& operator=(const SubtitleHolder&) = delete;
  ~SubtitleHolder() { avsubtitle_free(&sub); }
};

// Throws when the name is unknown or names an encoder of another media type, e.g. asking for "aac"
// as video fails with 'is not a video encoder'.
const AVCodec* FindEncoder(const std::string& name, AVMediaType type) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
  if (!codec) Fail("encoder \"" + name + "\" is not available");
  if (codec->type != type) {
    Fail("encoder \"" + name + "\" is not a " + av_get_media_type_string(type) + " encoder");
  }
  return codec;
}

// The global-header flag depends on the muxer and has to be set before the encoder is opened,
// because it decides whether the codec headers go into extradata, which NewStream then copies into
// the stream.
CodecContextPtr NewEncoder(const AVCodec* codec, const AVFormatContext* out) {
  CodecContextPtr enc(Allocated(avcodec_alloc_context3(codec), "an encoder"));
  // One thread keeps the output deterministic and leaves the shared cores to others.
  enc->thread_count = 1;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return enc;
}

// Opens with the fields already set on the context, passing no option dictionary.
void OpenEncoder(AVCodecContext* enc) {
  Check(avcodec_open2(enc, enc->codec, nullptr), std::string("opening encoder ") + enc->codec->name);
}

// Must run after OpenEncoder so the copied parameters include what opening filled in (extradata,
// frame size). An empty language leaves the tag unset.
AVStream* NewStream(AVFormatContext* out, const AVCodecContext* enc, const std::string& language) {
  AVStream* stream = Allocated(avformat_new_stream(out, nullptr), "a stream");
  Check(avcodec_parameters_from_context(stream->codecpar, enc), "copying encoder parameters");
  stream->time_base = enc->time_base;
  if (!language.empty()) {
    Check(av_dict_set(&stream->metadata, "language", language.c_str(), 0), "setting the language");
  }
  return stream;
}

// Sends `frame` (null: flush) and writes every packet the encoder returns.
// The stream's time base is read here because the muxer may change it while
// writing the header.
void EncodeAndWrite(AVFormatContext* out, AVStream* stream, AVCodecContext* enc, const AVFrame* frame) {
  // A null frame enters draining; the receive loop then ends on AVERROR_EOF instead of EAGAIN.
  Check(avcodec_send_frame(enc, frame), std::string("encoding with ") + enc->codec->name);
  // A single packet is reused because av_interleaved_write_frame takes over its data and resets it
  // after each write.
  PacketPtr packet = NewPacket();
  for (;;) {
    const int err = avcodec_receive_packet(enc, packet.get());
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
    Check(err, std::string("encoding with ") + enc->codec->name);
    // Example: with an encoder time base of 1/25 and a muxer time base of 1/90000, pts 3 becomes
    // 10800.
    av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
    packet->stream_index = stream->index;
    Check(av_interleaved_write_frame(out, packet.get()), "writing a packet");
  }
}

// One stream being written; the muxing loop always advances the stream whose
// next unit starts first, so packets reach the muxer nearly in order.
class StreamWriter {
 public:
  // Writers are owned through std::unique_ptr<StreamWriter> in WriteMedia, so deletion goes
  // through the base class.
  virtual ~StreamWriter() = default;
  // Start in seconds of the next unit to write; kNever when all are written.
  virtual double NextTime() const = 0;
  // Called only while NextTime is finite.
  virtual void WriteNext() = 0;
  // Drains the encoder once everything is written.
  virtual void Flush() = 0;
};

// ---- Video ----

// Draws the test pattern into an RGB24 frame: a gradient, a white box moving
// with `index`, and the strip along the bottom spelling `index` in binary.
void DrawTestPattern(AVFrame* rgb, int64_t index) {
  const int w = rgb->width;
  const int h = rgb->height;
  // The box side is a quarter of the height but at least 2 pixels; for 320x240 that is 60.
  const int box = std::max(2, h / 4);
  // The box moves 7 pixels per frame across and 3 down, wrapping inside the picture; at 320x240,
  // frame 10 puts it at (70, 30). The max(1, …) avoids a modulo by zero when the box is as wide as
  // the picture.
  const int boxX = int(index * 7 % std::max(1, w - box));
  const int boxY = int(index * 3 % std::max(1, h - box));
  // For a height of 240 the strip covers the last 20 rows, and it is drawn over the box.
  const int stripTop = h - PatternStripHeight(h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = rgb->data[0] + ptrdiff_t(y) * rgb->linesize[0];
    for (int x = 0; x < w; ++x) {
      // Red rises with x and green with y, while blue stays at 128; max(1, …) keeps a picture one
      // pixel wide or tall from dividing by zero.
      uint8_t rgbValue[3] = {uint8_t(x * 255 / std::max(1, w - 1)),
                             uint8_t(y * 255 / std::max(1, h - 1)), 128};
      const bool inBox = x >= boxX && x < boxX + box && y >= boxY && y < boxY + box;
      if (inBox) std::fill_n(rgbValue, 3, uint8_t(255));
      if (y >= stripTop) {
        // At a width of 320 each bit spans 20 columns, so frame 5 (binary 101) is white over
        // columns 0–19 and 40–59 and black elsewhere. Bits above 15 are not drawn.
        std::fill_n(rgbValue, 3, ((index >> PatternBitAt(x, w)) & 1) ? uint8_t(255) : uint8_t(0));
      }
      // Pixels are 3 bytes each, and rows start linesize apart, which can be more than 3 × width.
      std::memcpy(row + 3 * x, rgbValue, 3);
    }
  }
}

// Falls back to the numeric value when the format has no known name.
std::string PixelFormatName(AVPixelFormat format) {
  const char* name = av_get_pix_fmt_name(format);
  return name ? name : std::to_string(int(format));
}

// An encoder that lists no pixel formats is accepted for any format; the list ends at
// AV_PIX_FMT_NONE.
bool EncoderTakes(const AVCodec* codec, AVPixelFormat format) {
  if (!codec->pix_fmts) return true;
  for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
    if (*p == format) return true;
  }
  return false;
}

// One video stream of frameCount_ frames with pts equal to the frame index, because the time base
// is 1/fps. An optional size change rebuilds the encoder partway through and continues on the same
// stream.
class VideoWriter final : public StreamWriter {
 public:
  VideoWriter(AVFormatContext* out, const VideoSpec& clipSpec, double seconds,
              const std::optional<SizeChange>& change)
      : out_(out),
        spec_(clipSpec),
        codec_(FindEncoder(clipSpec.codec, AVMEDIA_TYPE_VIDEO)),
        frameCount_(std::max<int64_t>(1, std::llround(seconds * av_q2d(clipSpec.fps)))),
        change_(change) {
    if (!EncoderTakes(codec_, clipSpec.pixfmt)) {
      Fail("encoder " + clipSpec.codec + " does not take pixel format " + PixelFormatName(clipSpec.pixfmt));
    }
    // At 25 fps a change at 1.0 s takes effect on frame 25. A change at or beyond frameCount_
    // never happens.
    if (change_) changeFrame_ = std::llround(change_->atSeconds * av_q2d(clipSpec.fps));
    // The encoder is opened before the stream exists, so the stream's parameters describe the
    // starting size only.
    OpenEncoderAt(clipSpec.width, clipSpec.height);
    stream_ = NewStream(out, enc_.get(), "");
    stream_->avg_frame_rate = clipSpec.fps;
    stream_->sample_aspect_ratio = clipSpec.sampleAspect;
  }

  double NextTime() const override {
    // Example: at 25 fps, frame 10 starts at 0.4 s.
    return index_ < frameCount_ ? double(index_) / av_q2d(spec_.fps) : kNever;
  }

  void WriteNext() override {
    // The old encoder is drained first so its delayed packets reach the muxer before any packet of
    // the new one; pts keep counting from index_, so the timeline stays continuous.
    if (change_ && index_ == changeFrame_) {
      Flush();
      OpenEncoderAt(change_->width, change_->height);
    }
    DrawTestPattern(canvas_.get(), index_);
    FramePtr frame = NewFrame();
    // Sizes come from the current encoder, which after a size change differ from the spec's width
    // and height.
    frame->format = enc_->pix_fmt;
    frame->width = enc_->width;
    frame->height = enc_->height;
    Check(av_frame_get_buffer(frame.get(), 0), "allocating a video frame");
    // Converts the RGB24 canvas to the spec's pixel format at the same size; a result of zero or
    // less is taken as failure.
    if (sws_scale(sws_.get(), canvas_->data, canvas_->linesize, 0, canvas_->height, frame->data,
                  frame->linesize) <= 0) {
      Fail("converting the test pattern to " + PixelFormatName(spec_.pixfmt));
    }
    // Post-increment moves NextTime on to the next frame.
    frame->pts = index_++;
    // Marks the picture as interlaced with the top field first, matching the AV_FIELD_TT order set
    // on the encoder.
    frame->interlaced_frame = spec_.interlaced;
    frame->top_field_first = spec_.interlaced;
    EncodeAndWrite(out_, stream_, enc_.get(), frame.get());
  }

  void Flush() override { EncodeAndWrite(out_, stream_, enc_.get(), nullptr); }

 private:
  // (Re)creates the encoder and the pattern canvas for one frame size.
  void OpenEncoderAt(int width, int height) {
    // Replacing enc_ destroys the previous encoder, so its packets must already have been drained
    // (WriteNext flushes first).
    enc_ = NewEncoder(codec_, out_);
    enc_->width = width;
    enc_->height = height;
    enc_->pix_fmt = spec_.pixfmt;
    enc_->sample_aspect_ratio = spec_.sampleAspect;
    enc_->time_base = av_inv_q(spec_.fps);
    enc_->framerate = spec_.fps;
    enc_->gop_size = spec_.gop;
    // A negative B-frame count and a zero bit rate leave the encoder's defaults in place.
    if (spec_.bFrames >= 0) enc_->max_b_frames = spec_.bFrames;
    if (spec_.bitRate > 0) enc_->bit_rate = spec_.bitRate;
    if (spec_.interlaced) {
      enc_->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
      enc_->field_order = AV_FIELD_TT;
    }
    // The MPEG-2 decoder holds back one picture unless the stream is marked
    // low-delay, and loses it when the next picture starts a sequence of
    // another size; low delay keeps every frame of a size change decodable.
    if (change_ && codec_->id == AV_CODEC_ID_MPEG2VIDEO && spec_.bFrames <= 0) {
      enc_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    // x264-style encoders take the fastest preset; for the others the call
    // fails harmlessly (no such option, or not a value they know).
    av_opt_set(enc_->priv_data, "preset", "ultrafast", 0);
    OpenEncoder(enc_.get());

    // The canvas and the converter are rebuilt along with the encoder, because both depend on the
    // frame size.
    canvas_ = NewFrame();
    canvas_->format = AV_PIX_FMT_RGB24;
    canvas_->width = width;
    canvas_->height = height;
    Check(av_frame_get_buffer(canvas_.get(), 0), "allocating the pattern canvas");
    // Source and destination sizes are equal, so the context only converts the pixel format.
    sws_.reset(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, spec_.pixfmt,
                              SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws_) Fail("no conversion from RGB24 to pixel format " + PixelFormatName(spec_.pixfmt));
  }

  // Not owned; the context outlives the writer because WriteMedia declares the writer list after
  // it.
  AVFormatContext* out_;
  VideoSpec spec_;
  const AVCodec* codec_;
  int64_t frameCount_;
  std::optional<SizeChange> change_;
  // Stays at -1 without a size change, so it never matches index_.
  int64_t changeFrame_ = -1;
  int64_t index_ = 0;
  // Owned by the output context, not by the writer.
  AVStream* stream_ = nullptr;
  CodecContextPtr enc_;
  FramePtr canvas_;
  SwsPtr sws_;
};

// ---- Audio ----

template <typename T>
void Store(uint8_t* at, T value) {
  // memcpy writes to an address of any alignment without breaking aliasing rules.
  std::memcpy(at, &value, sizeof value);
}

// Stores `value` (-1..1) as sample `i` of channel `ch` in the frame's format.
void PutSample(AVFrame* frame, int ch, int i, double value) {
  // The packed form of the format selects the encoding, since SampleAddress has already dealt with
  // planar versus interleaved. Examples: U8 maps 0 to 128 and 1 to 255; S16 maps 0.25 to 8192.
  uint8_t* at = SampleAddress(frame, ch, i);
  switch (av_get_packed_sample_fmt(AVSampleFormat(frame->format))) {
    case AV_SAMPLE_FMT_U8: Store(at, uint8_t(std::lrint(value * 127) + 128)); break;
    case AV_SAMPLE_FMT_S16: Store(at, int16_t(std::lrint(value * 32767))); break;
    case AV_SAMPLE_FMT_S32: Store(at, int32_t(std::llrint(value * 2147483647.0))); break;
    case AV_SAMPLE_FMT_S64: Store(at, int64_t(std::llrint(value * 9.2233720368547e18))); break;
    case AV_SAMPLE_FMT_FLT: Store(at, float(value)); break;
    case AV_SAMPLE_FMT_DBL: Store(at, value); break;
    default: Fail("unsupported sample format");
  }
}

// The rate list ends at 0, and an encoder that lists no rates is accepted for any rate.
bool EncoderTakesRate(const AVCodec* codec, int rate) {
  if (!codec->supported_samplerates) return true;
  for (const int* r = codec->supported_samplerates; *r; ++r) {
    if (*r == rate) return true;
  }
  return false;
}

class AudioWriter final : public StreamWriter {
 public:
  // Total length in samples per channel, e.g. 2 s at 44100 Hz gives 88200.
  AudioWriter(AVFormatContext* out, const AudioSpec& clipSpec, double seconds)
      : out_(out), spec_(clipSpec), total_(std::llround(seconds * clipSpec.sampleRate)) {
    const AVCodec* codec = FindEncoder(clipSpec.codec, AVMEDIA_TYPE_AUDIO);
    if (!EncoderTakesRate(codec, clipSpec.sampleRate)) {
      Fail("encoder " + clipSpec.codec + " does not take " + std::to_string(clipSpec.sampleRate) + " Hz");
    }
    enc_ = NewEncoder(codec, out);
    // Takes the encoder's first listed sample format, or S16 if it lists none.
    enc_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    enc_->sample_rate = clipSpec.sampleRate;
    // The default layout for the channel count, e.g. 2 gives stereo.
    av_channel_layout_default(&enc_->ch_layout, clipSpec.channels);
    enc_->time_base = AVRational{1, clipSpec.sampleRate};
    if (clipSpec.bitRate > 0) enc_->bit_rate = clipSpec.bitRate;
    OpenEncoder(enc_.get());
    // Encoders without a fixed frame size (PCM) take any chunk.
    frameSize_ = enc_->frame_size > 0 ? enc_->frame_size : 1024;
    const int anySize = AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME;
    // Example: with 1152-sample frames and 88200 samples, 76 full frames come to 87552. With short
    // last frames allowed, the final frame holds 648 samples; otherwise it holds 1152, and
    // written_ ends at 88704.
    shortLastFrame_ = enc_->frame_size == 0 || (codec->capabilities & anySize);
    stream_ = NewStream(out, enc_.get(), clipSpec.language);
  }

  double NextTime() const override {
    return written_ < total_ ? double(written_) / spec_.sampleRate : kNever;
  }

  void WriteNext() override {
    // Encoders that need whole frames get the tone continued to the frame's end.
    const int count =
        shortLastFrame_ ? int(std::min<int64_t>(frameSize_, total_ - written_)) : frameSize_;
    FramePtr frame = NewFrame();
    frame->format = enc_->sample_fmt;
    frame->sample_rate = enc_->sample_rate;
    frame->nb_samples = count;
    Check(av_channel_layout_copy(&frame->ch_layout, &enc_->ch_layout), "copying the channel layout");
    Check(av_frame_get_buffer(frame.get(), 0), "allocating an audio frame");
    // Phase step per sample, about 0.0627 rad for 440 Hz at 44100 Hz. Using written_ + i keeps the
    // sine continuous across frames, and every channel gets the same value.
    const double step = 2 * std::numbers::pi * spec_.frequency / spec_.sampleRate;
    for (int i = 0; i < count; ++i) {
      const double value = spec_.amplitude * std::sin(step * double(written_ + i));
      for (int ch = 0; ch < spec_.channels; ++ch) PutSample(frame.get(), ch, i, value);
    }
    // pts counts samples, because the time base is 1/sampleRate.
    frame->pts = written_;
    written_ += count;
    EncodeAndWrite(out_, stream_, enc_.get(), frame.get());
  }

  void Flush() override { EncodeAndWrite(out_, stream_, enc_.get(), nullptr); }

 private:
  AVFormatContext* out_;
  AudioSpec spec_;
  int64_t total_;
  int64_t written_ = 0;
  int frameSize_ = 0;
  bool shortLastFrame_ = false;
  CodecContextPtr enc_;
  AVStream* stream_ = nullptr;
};

// ---- Subtitles ----

// Text subtitle encoders read their styles from an ASS header.
constexpr char kAssHeader[] =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 384\n"
    "PlayResY: 288\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
    "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
    "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// Rounds to the nearest millisecond, e.g. 0.9 s becomes 900.
int64_t ToMilliseconds(double seconds) { return std::llround(seconds * 1000); }

class SubtitleWriter final : public StreamWriter {
 public:
  // Cues are written in the order they appear in the vector; NextTime reports only the start of
  // the next one.
  SubtitleWriter(AVFormatContext* out, const SubtitleSpec& clipSpec) : out_(out), cues_(clipSpec.cues) {
    enc_ = NewEncoder(FindEncoder(clipSpec.codec, AVMEDIA_TYPE_SUBTITLE), out);
    enc_->time_base = kMilliseconds;
    // The context frees the header with av_free, so it must come from av_malloc.
    char* header = Allocated(av_strdup(kAssHeader), "a subtitle header");
    enc_->subtitle_header = reinterpret_cast<uint8_t*>(header);
    // The size leaves out the terminating NUL of the literal.
    enc_->subtitle_header_size = int(sizeof kAssHeader - 1);
    OpenEncoder(enc_.get());
    stream_ = NewStream(out, enc_.get(), clipSpec.language);
  }

  // The next cue's start in seconds, comparable with the other writers' times.
  double NextTime() const override { return next_ < cues_.size() ? cues_[next_].start : kNever; }

  void WriteNext() override {
    const SubtitleCue& cue = cues_[next_++];
    SubtitleHolder holder;
    AVSubtitle& sub = holder.sub;
    sub.format = 1;  // text
    // AVSubtitle pts use AV_TIME_BASE units, so 0.2 s becomes 200000, while end_display_time is
    // milliseconds after the start: 0.2 to 0.9 gives 700.
    sub.pts = std::llround(cue.start * AV_TIME_BASE);
    sub.end_display_time = uint32_t(ToMilliseconds(cue.end - cue.start));
    // Allocated with av_mallocz so the holder's avsubtitle_free can release them; num_rects is set
    // only after rects[0] exists.
    sub.rects = static_cast<AVSubtitleRect**>(Allocated(av_mallocz(sizeof(AVSubtitleRect*)), "rects"));
    sub.rects[0] = static_cast<AVSubtitleRect*>(Allocated(av_mallocz(sizeof(AVSubtitleRect)), "a rect"));
    sub.num_rects = 1;
    sub.rects[0]->type = SUBTITLE_ASS;
    // An ASS event without its timing: ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text.
    const std::string event = "0,0,Default,,0,0,0,," + cue.text;
    // Duplicated with av_strdup so that avsubtitle_free releases it with the rest.
    sub.rects[0]->ass = Allocated(av_strdup(event.c_str()), "subtitle text");

    std::vector<uint8_t> buffer(64 * 1024);
    // Returns the number of bytes written into the 64 KiB buffer, or a negative error.
    const int size = avcodec_encode_subtitle(enc_.get(), buffer.data(), int(buffer.size()), &sub);
    Check(size, "encoding a subtitle");
    PacketPtr packet = NewPacket();
    Check(av_new_packet(packet.get(), size), "allocating a subtitle packet");
    std::memcpy(packet->data, buffer.data(), size_t(size));
    // Timestamps start in milliseconds and are rescaled to the stream's time base; the cue from
    // 1.0 to 1.8 s gets pts 1000 and duration 800.
    packet->pts = packet->dts = ToMilliseconds(cue.start);
    packet->duration = ToMilliseconds(cue.end - cue.start);
    av_packet_rescale_ts(packet.get(), kMilliseconds, stream_->time_base);
    packet->stream_index = stream_->index;
    Check(av_interleaved_write_frame(out_, packet.get()), "writing a subtitle packet");
  }

  // Each cue is encoded whole in WriteNext, so nothing is left to drain.
  void Flush() override {}

 private:
  AVFormatContext* out_;
  std::vector<SubtitleCue> cues_;
  size_t next_ = 0;
  CodecContextPtr enc_;
  AVStream* stream_ = nullptr;
};

// ---- Container ----

// Puts the streams from `first` on as a program with id `id`.
void AddProgram(AVFormatContext* out, int id, unsigned first) {
  // The name reads "Service <id>", e.g. "Service 2".
  AVProgram* program = Allocated(av_new_program(out, id), "a program");
  const std::string name = "Service " + std::to_string(id);
  Check(av_dict_set(&program->metadata, "service_name", name.c_str(), 0), "naming a program");
  Check(av_dict_set(&program->metadata, "service_provider", "Vidora Tests", 0), "naming a program");
  // Adds only the streams created since `first` was read, i.e. those of the current program.
  for (unsigned i = first; i < out->nb_streams; ++i) av_program_add_stream_index(out, id, i);
}

// avformat_free_context frees the array and its first nb_chapters entries, so
// each entry is counted as soon as it is stored.
void AddChapters(AVFormatContext* out, const std::vector<ChapterSpec>& chapters) {
  // Without chapters the context's chapter array is left untouched.
  if (chapters.empty()) return;
  out->chapters = static_cast<AVChapter**>(
      Allocated(av_calloc(chapters.size(), sizeof(AVChapter*)), "the chapter list"));
  for (size_t i = 0; i < chapters.size(); ++i) {
    auto* chapter = static_cast<AVChapter*>(Allocated(av_mallocz(sizeof(AVChapter)), "a chapter"));
    out->chapters[i] = chapter;
    out->nb_chapters = unsigned(i + 1);
    // Chapter ids count from 1.
    chapter->id = int64_t(i + 1);
    chapter->time_base = kMilliseconds;
    chapter->start = ToMilliseconds(chapters[i].start);
    chapter->end = ToMilliseconds(chapters[i].end);
    Check(av_dict_set(&chapter->metadata, "title", chapters[i].title.c_str(), 0), "titling a chapter");
  }
}

void WriteMedia(const std::string& path, const MediaSpec& clipSpec) {
  // Written as a negated comparison so that NaN is rejected along with zero and negative
  // durations.
  if (!(clipSpec.seconds > 0)) Fail("the duration must be positive");
  // Ensures at least one writer, which the muxing loop relies on when it picks the earliest
  // writer.
  if (!clipSpec.video && clipSpec.audio.empty() && !clipSpec.subtitle) Fail("no stream asked for");
  AVFormatContext* raw = nullptr;
  // With an empty format the muxer is guessed from the path.
  const char* format = clipSpec.format.empty() ? nullptr : clipSpec.format.c_str();
  Check(avformat_alloc_output_context2(&raw, nullptr, format, path.c_str()),
        "no muxer for format \"" + clipSpec.format + "\"");
  OutputPtr out(raw);
  // AVI stores no audio timestamps, so the audio encoder's priming delay
  // cannot be expressed; shifting every stream by it (the default) would
  // only leave a hole after the first video frame.
  if (std::strcmp(out->oformat->name, "avi") == 0) out->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
  // A picture muxer writes a single image to a name without a "%d" pattern.
  if (std::strcmp(out->oformat->name, "image2") == 0 && path.find('%') == std::string::npos) {
    av_opt_set_int(out->priv_data, "update", 1, 0);
  }
  // Checked before any writer exists, so no encoder is opened for a clip that cannot be made.
  if (clipSpec.sizeChange && (!clipSpec.video || (out->oformat->flags & AVFMT_GLOBALHEADER))) {
    Fail("a frame size change needs video in a format without global headers (e.g. mpegts)");
  }

  // Declared after `out` so that the encoders go before the context they write to.
  std::vector<std::unique_ptr<StreamWriter>> writers;
  // With programs at 0 or 1 there is one pass, registered as a program only for 1. With 2 there
  // are two passes, and each adds its own video and audio streams.
  for (int program = 1; program <= std::max(1, clipSpec.programs); ++program) {
    const unsigned first = out->nb_streams;
    if (clipSpec.video) {
      writers.push_back(
          std::make_unique<VideoWriter>(out.get(), *clipSpec.video, clipSpec.seconds, clipSpec.sizeChange));
    }
    // Copied by value so that scaling the pitch leaves the spec alone; a 440 Hz tone plays at 880
    // Hz in program 2.
    for (AudioSpec tone : clipSpec.audio) {
      tone.frequency *= program;
      writers.push_back(std::make_unique<AudioWriter>(out.get(), tone, clipSpec.seconds));
    }
    if (clipSpec.programs > 0) AddProgram(out.get(), program, first);
  }
  // The subtitle stream is added once, after all programs, and belongs to none of them.
  if (clipSpec.subtitle) writers.push_back(std::make_unique<SubtitleWriter>(out.get(), *clipSpec.subtitle));
  AddChapters(out.get(), clipSpec.chapters);
  for (const auto& [key, value] : clipSpec.metadata) {
    Check(av_dict_set(&out->metadata, key.c_str(), value.c_str(), 0), "setting tag " + key);
  }

  // Muxers flagged AVFMT_NOFILE do their own file handling, so no I/O context is opened for them.
  const bool ownsFile = !(out->oformat->flags & AVFMT_NOFILE);
  if (ownsFile) Check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "creating the file");
  // Runs after every stream, chapter and tag is in place, because the muxer reads them when it
  // writes the header.
  Check(avformat_write_header(out.get(), nullptr), "writing the header");
  for (;;) {
    StreamWriter* earliest = nullptr;
    for (const auto& writer : writers) {
      // The strict < sends ties to the writer added first. Example: with 25 fps video and
      // 1024-sample audio at 44100 Hz, the audio frame at 0.0232 s goes before the video frame at
      // 0.04 s.
      if (!earliest || writer->NextTime() < earliest->NextTime()) earliest = writer.get();
    }
    if (earliest->NextTime() == kNever) break;
    earliest->WriteNext();
  }
  // Drains every encoder only after all units are written, so no stream's tail is lost before the
  // trailer.
  for (const auto& writer : writers) writer->Flush();
  Check(av_write_trailer(out.get()), "writing the trailer");
  // Closed here so that an error reaches Check; avio_closep nulls pb, so OutputFree later finds
  // nothing to close.
  if (ownsFile) Check(avio_closep(&out->pb), "closing the file");
}

}  // namespace

// Prefixes any error with "making <path>: " and returns the path so callers can use it directly.
std::string MakeMedia(const std::string& path, const MediaSpec& clipSpec) {
  try {
    WriteMedia(path, clipSpec);
  } catch (const std::exception& e) {
    throw std::runtime_error("making " + path + ": " + e.what());
  }
  return path;
}

// ---- Named fixtures ----

namespace {
// Every field other than the codec keeps the VideoSpec default.
VideoSpec Video(const char* codec) {
  VideoSpec video;
  video.codec = codec;
  return video;
}

// Defaults describe a 440 Hz stereo tone at 44100 Hz with no language tag.
AudioSpec Tone(const char* codec, int sampleRate = 44100, int channels = 2, double frequency = 440,
               const char* language = "") {
  AudioSpec audio;
  audio.codec = codec;
  audio.sampleRate = sampleRate;
  audio.channels = channels;
  audio.frequency = frequency;
  audio.language = language;
  return audio;
}

// An audio-only clip holding one default tone.
MediaSpec ToneSpec(const char* format, const char* codec) {
  MediaSpec clipSpec;
  clipSpec.format = format;
  clipSpec.audio = {Tone(codec)};
  return clipSpec;
}
}  // namespace

// The third cue's text contains a backslash followed by N, which ASS reads as a hard line break.
const std::vector<SubtitleCue> kMkvCues = {
    {0.2, 0.9, "Hello"}, {1.0, 1.8, "你好，世界"}, {2.0, 2.8, "Two\\Nlines"}};

// Uses the default VideoSpec and AudioSpec in an AVI container.
MediaSpec AviMpeg4Mp3Spec() {
  MediaSpec clipSpec;
  clipSpec.format = "avi";
  clipSpec.video = VideoSpec{};
  clipSpec.audio = {AudioSpec{}};
  return clipSpec;
}
std::string AviMpeg4Mp3(const std::string& dir) {
  return MakeMedia(dir + "/avi_mpeg4_mp3.avi", AviMpeg4Mp3Spec());
}

MediaSpec Mp4H264AacSpec() {
  MediaSpec clipSpec;
  clipSpec.format = "mp4";
  clipSpec.video = Video("libx264");
  clipSpec.audio = {Tone("aac")};
  return clipSpec;
}
std::string Mp4H264Aac(const std::string& dir) {
  return MakeMedia(dir + "/mp4_h264_aac.mp4", Mp4H264AacSpec());
}

// Two audio tracks that differ in codec, rate, channel count, pitch and language. Subtitle cues
// and chapters all fall within the 3 seconds, and the tags include non-ASCII text.
MediaSpec MkvChaptersTwoAudioSubsSpec() {
  MediaSpec clipSpec;
  clipSpec.format = "matroska";
  clipSpec.seconds = 3.0;
  clipSpec.video = VideoSpec{};
  clipSpec.audio = {Tone("aac", 44100, 2, 440, "eng"), Tone("libmp3lame", 48000, 1, 880, "chi")};
  clipSpec.subtitle = SubtitleSpec{"subrip", kMkvCues, "chi"};
  clipSpec.chapters = {{0.0, 1.0, "Opening"}, {1.0, 2.0, "第二章"}, {2.0, 3.0, "Ending"}};
  clipSpec.metadata = {{"title", "测试影片"}, {"artist", "Vidora Tests"}, {"comment", "fixture"}};
  return clipSpec;
}
std::string MkvChaptersTwoAudioSubs(const std::string& dir) {
  return MakeMedia(dir + "/mkv_chapters_two_audio_subs.mkv", MkvChaptersTwoAudioSubsSpec());
}

// Two programs of video plus a 48000 Hz tone each; program 2's tone is 880 Hz.
MediaSpec TsTwoProgramsSpec() {
  MediaSpec clipSpec;
  clipSpec.format = "mpegts";
  clipSpec.video = Video("mpeg2video");
  clipSpec.audio = {Tone("mp2", 48000)};
  clipSpec.programs = 2;
  return clipSpec;
}
std::string TsTwoPrograms(const std::string& dir) {
  return MakeMedia(dir + "/ts_two_programs.ts", TsTwoProgramsSpec());
}

std::string Mp3Audio(const std::string& dir) {
  return MakeMedia(dir + "/tone.mp3", ToneSpec("mp3", "libmp3lame"));
}
std::string WavAudio(const std::string& dir) {
  return MakeMedia(dir + "/tone.wav", ToneSpec("wav", "pcm_s16le"));
}
std::string FlacAudio(const std::string& dir) {
  return MakeMedia(dir + "/tone.flac", ToneSpec("flac", "flac"));
}

// The path has no "%", so image2 writes the single frame to exactly this name.
std::string PngStill(const std::string& dir) {
  MediaSpec clipSpec;
  clipSpec.format = "image2";
  clipSpec.video = Video("png");
  clipSpec.video->pixfmt = AV_PIX_FMT_RGB24;
  clipSpec.seconds = 1.0 / 25;  // one frame
  return MakeMedia(dir + "/still.png", clipSpec);
}

// MPEG-2 in MPEG-TS, switching to 640x360 at 1 s.
MediaSpec SizeChangeMidwaySpec() {
  MediaSpec clipSpec;
  clipSpec.format = "mpegts";
  clipSpec.video = Video("mpeg2video");
  clipSpec.sizeChange = SizeChange{1.0, 640, 360};
  return clipSpec;
}
std::string SizeChangeMidway(const std::string& dir) {
  return MakeMedia(dir + "/size_change.ts", SizeChangeMidwaySpec());
}

// Keeps the leading fraction of the file (clamped to 0..1), e.g. 0.5 of 100000 bytes keeps 50000.
// The intact source is deleted.
std::string Truncated(const std::string& dir, double keepFraction) {
  const std::string source = MakeMedia(dir + "/truncated-source.avi", AviMpeg4Mp3Spec());
  std::string bytes = ReadFileBytes(source);
  std::filesystem::remove(source);
  bytes.resize(size_t(double(bytes.size()) * std::clamp(keepFraction, 0.0, 1.0)));
  const std::string path = dir + "/truncated.avi";
  WriteFileBytes(path, bytes);
  return path;
}

// Same as Truncated, but the content is Matroska with a chosen length.
std::string TruncatedMkv(const std::string& dir, double seconds, double keepFraction) {
  MediaSpec media = AviMpeg4Mp3Spec();
  media.format = "matroska";
  media.seconds = seconds;
  const std::string source = MakeMedia(dir + "/truncated-source.mkv", media);
  std::string bytes = ReadFileBytes(source);
  std::filesystem::remove(source);
  bytes.resize(size_t(double(bytes.size()) * std::clamp(keepFraction, 0.0, 1.0)));
  const std::string path = dir + "/truncated.mkv";
  WriteFileBytes(path, bytes);
  return path;
}

// A fixed seed gives the same bytes on every run, and the .avi name makes the file look like a
// video.
std::string Garbage(const std::string& dir, size_t bytes) {
  std::mt19937 random(20240611);
  std::string content(bytes, '\0');
  for (char& c : content) c = char(random() & 0xFF);
  const std::string path = dir + "/garbage.avi";
  WriteFileBytes(path, content);
  return path;
}

}  // namespace vidora::test
