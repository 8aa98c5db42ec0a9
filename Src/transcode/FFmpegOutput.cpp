/*
 * Sets up an output file of the transcoder: it picks the container format, creates the muxer
 * context and one stream per wanted media kind, and opens the byte stream the muxer writes to.
 * OpenOutputFile drives the work. It puts the new muxer on outputs_ and then calls AddVideoStream,
 * AddAudioStream and AddSubtitleStream. These build each stream through NewMuxStream and then the
 * video or audio encoder set-up. The free helpers fit the pending Settings to what the chosen
 * encoder accepts. Many settings apply to one stream or one output only: they are taken (TakeX,
 * std::exchange) or consumed (ConsumeAfterNewStream, ConsumeAfterOutputFile) once used. In join
 * mode, TakeJoinShape shapes the settings before the streams are made, and SetupJoin later gives
 * every input an output entry on the same muxer.
 */
#include "FFmpegOutput.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "FFApi.h"
#include "FFLog.h"
#include "FFUtils.h"
#include "FFmpeg.h"
#include "OutputFile.h"
#include "OutputParts.h"
#include "UnicodeProtocol.h"

namespace vidora {

namespace {

const char* KindName(bool encoder) { return encoder ? "encoder" : "decoder"; }

// Compares the text after the last dot, lowercased, with each candidate; for example, "clip.M4A"
// matches "m4a". A name with no dot never matches, and candidates must be given in lowercase.
bool HasExtension(const std::string& fileName, std::initializer_list<const char*> extensions) {
  size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = fileName.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const char* candidate) { return ext == candidate; });
}

// Without generic options, or without codec options for the type, the result is 0, which is the
// library's normal compliance level.
int StrictnessOf(const TGenericOptions* options, AVMediaType type) {
  AVCodecContext* context = options ? options->CodecOptions(type) : nullptr;
  return context ? context->strict_std_compliance : 0;
}

// The codec options of a media type in the generic store (nullptr without one).
AVCodecContext* CodecOptionsOf(const TGenericOptions* options, AVMediaType type) {
  return options ? options->CodecOptions(type) : nullptr;
}

// Opens a muxer's byte stream.  A local file is written as its part
// (OutputParts.h) and given its own name only when the conversion finishes;
// its name must be free then as now: a file, folder or link there, or a
// running process's part of it, takes it.  A device or FIFO at the name is
// written in place, and any other name goes to the URL opener as it is.
int OpenOutputTarget(AVFormatContext* context, const std::string& libraryName, TMuxer& muxer) {
  std::string path;
  if (!LocalOutputPath(libraryName, path))
    return OpenOutputIo(context, libraryName, nullptr, &muxer.CreatedFile);
  struct stat st {};
  // lstat does not follow a link, so a link at the name counts as taken. stat then follows it to
  // allow a device or FIFO target.
  if (::lstat(path.c_str(), &st) == 0) {
    // The opener checks again that it is still a device or FIFO.
    if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))
      return OpenOutputIo(context, libraryName, nullptr, &muxer.CreatedFile);
    return AVERROR(EEXIST);
  }
  // Another running conversion already writing this name's part also counts as taken.
  if (RunningPartExists(path)) return AVERROR(EEXIST);
  int rc = OpenLocalOutputIo(context, PartPath(path), &muxer.CreatedFile);
  // FinalFile is set only when the part file opened, so a failed open leaves nothing to rename.
  if (rc >= 0) muxer.FinalFile = path;
  return rc;
}

}  // namespace

// A format has a default video stream only when it names a video codec. Two cases are left out: a
// PNG or MJPEG video codec next to an audio codec (a format whose picture is a cover), and an
// "ipod" output whose file name ends in .m4a or .m4b.
bool FormatHasDefaultVideo(const AVOutputFormat* format, const std::string& fileName) {
  if (format->video_codec == AV_CODEC_ID_NONE) return false;
  bool coverPicture = format->audio_codec != AV_CODEC_ID_NONE &&
                      (format->video_codec == AV_CODEC_ID_PNG ||
                       format->video_codec == AV_CODEC_ID_MJPEG);
  if (coverPicture) return false;
  if (std::string(format->name) == "ipod" && HasExtension(fileName, {"m4a", "m4b"})) return false;
  return true;
}

// Formats flagged as needing a number always need a pattern in the file name. image2 needs one
// unless its private "update" option reads back as nonzero, and no other format needs one.
bool NeedsNumberPattern(const AVFormatContext* context) {
  if (context->oformat->flags & AVFMT_NEEDNUMBER) return true;
  if (std::string(context->oformat->name) != "image2") return false;
  int64_t update = 0;
  return !(context->priv_data &&
           ff::av_opt_get_int(context->priv_data, "update", 0, &update) >= 0 && update);
}

// An empty result means the encoder lists no pixel formats, and callers then keep the wanted
// format. At unofficial or laxer compliance, MJPEG and LJPEG get an extended list; this list
// includes the non-J YUV formats and, for LJPEG, BGRA.
std::vector<AVPixelFormat> EncoderPixelFormats(const AVCodec* encoder, int strictness) {
  if (!encoder) return {};
  if (strictness <= FF_COMPLIANCE_UNOFFICIAL) {
    if (encoder->id == AV_CODEC_ID_MJPEG)
      return {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P};
    if (encoder->id == AV_CODEC_ID_LJPEG)
      return {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV420P,
              AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,  AV_PIX_FMT_BGRA};
  }
  std::vector<AVPixelFormat> formats;
  for (const AVPixelFormat* p = encoder->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p)
    formats.push_back(*p);
  return formats;
}

// The wanted format is kept when the encoder lists it or lists nothing; otherwise the first listed
// format is used. For example, wanted yuv444p with the list {yuv420p, nv12} gives yuv420p.
AVPixelFormat ChooseEncoderPixelFormat(const AVCodec* encoder, int strictness,
                                       AVPixelFormat wanted) {
  std::vector<AVPixelFormat> formats = EncoderPixelFormats(encoder, strictness);
  if (formats.empty() || std::find(formats.begin(), formats.end(), wanted) != formats.end())
    return wanted;
  return formats.front();
}

AVPixelFormat DefaultEncoderPixelFormat(const AVCodec* encoder, int strictness,
                                        AVPixelFormat wanted, bool asked) {
  // For H.264 and HEVC, when no pixel format was asked for, yuv420p is preferred over the wanted
  // format if the encoder accepts it or lists nothing.
  bool playable = encoder && !asked &&
                  (encoder->id == AV_CODEC_ID_H264 || encoder->id == AV_CODEC_ID_HEVC);
  if (playable) {
    std::vector<AVPixelFormat> formats = EncoderPixelFormats(encoder, strictness);
    if (formats.empty() ||
        std::find(formats.begin(), formats.end(), AV_PIX_FMT_YUV420P) != formats.end())
      return AV_PIX_FMT_YUV420P;
  }
  return ChooseEncoderPixelFormat(encoder, strictness, wanted);
}

// Rounds each dimension down to a multiple of the chroma step. For yuv420p (both log2 values 1, so
// steps of 2), 1921x1081 becomes 1920x1080 and the result is true. A dimension no larger than its
// step is kept, and an unknown format changes nothing and returns false.
bool FitSizeToChroma(AVPixelFormat format, int& width, int& height) {
  const AVPixFmtDescriptor* descriptor = ff::av_pix_fmt_desc_get(format);
  if (!descriptor) return false;
  int stepX = 1 << descriptor->log2_chroma_w;
  int stepY = 1 << descriptor->log2_chroma_h;
  int fittedWidth = width > stepX ? width / stepX * stepX : width;
  int fittedHeight = height > stepY ? height / stepY * stepY : height;
  bool changed = fittedWidth != width || fittedHeight != height;
  width = fittedWidth;
  height = fittedHeight;
  return changed;
}

// The wanted format is kept if listed. Failing that, its planar or packed counterpart is tried
// (wanted s16 with only s16p listed gives s16p), and last comes the first listed format. The
// encoder's list must be non-empty.
AVSampleFormat ChooseEncoderSampleFormat(const AVCodec* encoder, AVSampleFormat wanted) {
  if (!encoder || !encoder->sample_fmts) return wanted;
  auto listed = [&](AVSampleFormat format) {
    for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == format) return true;
    return false;
  };
  if (wanted != AV_SAMPLE_FMT_NONE) {
    if (listed(wanted)) return wanted;
    AVSampleFormat other = ff::av_sample_fmt_is_planar(wanted) ? ff::av_get_packed_sample_fmt(wanted)
                                                               : ff::av_get_planar_sample_fmt(wanted);
    if (listed(other)) return other;
  }
  return encoder->sample_fmts[0];
}

int ChooseEncoderSampleRate(const AVCodec* encoder, int wanted) {
  if (!encoder) return wanted;
  // A missing or empty rate list accepts the wanted rate. The exception is WMA v1 and v2, which
  // are capped at 48000.
  if (!encoder->supported_samplerates || !*encoder->supported_samplerates) {
    // Encoders that list no rates but refuse some.
    const bool windowsMedia = encoder->id == AV_CODEC_ID_WMAV1 || encoder->id == AV_CODEC_ID_WMAV2;
    return windowsMedia ? std::min(wanted, 48000) : wanted;
  }
  // Picks the listed rate closest to the wanted one, and the earlier entry on a tie. For example,
  // {44100, 48000} with 46000 wanted gives 44100 (off by 1900 against 2000).
  int best = encoder->supported_samplerates[0];
  for (const int* rate = encoder->supported_samplerates; *rate; ++rate)
    if (std::abs(*rate - wanted) < std::abs(best - wanted)) best = *rate;
  return best;
}

AVRational ChooseEncoderFrameRate(const AVCodec* encoder, AVRational wanted, bool force) {
  if (!encoder) return wanted;
  // Without force, the rate snaps to the nearest one the encoder lists; with force, or with no
  // list, the wanted rate passes through the per-encoder limits below.
  if (encoder->supported_framerates && !force)
    return encoder->supported_framerates[ff::av_find_nearest_q_idx(wanted,
                                                                   encoder->supported_framerates)];
  AVRational rate = wanted;
  // MPEG-4 Part 2 codes the time base in 16 bits.
  if (encoder->id == AV_CODEC_ID_MPEG4 && rate.num > 65535)
    ff::av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
  // SVT-AV1 takes at most 240 pictures a second.
  if (std::string(encoder->name) == "libsvtav1" && av_cmp_q(rate, AVRational{240, 1}) > 0)
    rate = {240, 1};
  return rate;
}

// `aspect` is the display aspect of the frame, and the sample aspect is aspect * height / width.
// For example, 16/9 at 720x576 gives 1.4222, which becomes 64/45. With a zero dimension, a 4:3
// frame is assumed, and the ratio is approximated with parts of at most 255.
AVRational SampleAspectFor(float aspect, int width, int height) {
  double ratio = width * height == 0 ? aspect * 3.0 / 4.0 : double(aspect) * height / width;
  return ff::av_d2q(ratio, 255);
}

// Formats seconds since the epoch as UTC in ISO 8601 form, with a fraction that is always zero.
std::string CreationTimeText(int64_t seconds) {
  std::time_t time = std::time_t(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
  return text;
}

// ---- Codec lookup ----

bool TCustomFFmpeg::FindCodecByName(const std::string& name, AVMediaType type, AVCodecID& id,
                                    int strictness, bool encoder, const AVCodec** result) {
  // Outputs are cleared first, so a failure leaves id as AV_CODEC_ID_NONE and *result null. An
  // empty name is a success with no codec.
  id = AV_CODEC_ID_NONE;
  if (result) *result = nullptr;
  if (name.empty()) return true;
  const AVCodec* codec = encoder ? ff::avcodec_find_encoder_by_name(name.c_str())
                                 : ff::avcodec_find_decoder_by_name(name.c_str());
  if (!codec) {
    failureText_ = std::string("Unknown ") + KindName(encoder) + " '" + name + "'";
    return false;
  }
  if (codec->type != type) {
    failureText_ = std::string("Invalid ") + KindName(encoder) + " type '" + name + "'";
    return false;
  }
  // An experimental codec is refused unless strictness is at the experimental level or laxer. The
  // message names a non-experimental codec with the same id when the library has one.
  if ((codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) && strictness > FF_COMPLIANCE_EXPERIMENTAL) {
    failureText_ = std::string(KindName(encoder)) + " '" + codec->name +
                   "' is experimental and might produce bad results.\r\n"
                   "Add '-strict experimental' if you want to use it.";
    const AVCodec* other = encoder ? ff::avcodec_find_encoder(codec->id)
                                   : ff::avcodec_find_decoder(codec->id);
    if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      failureText_ += std::string("\r\nOr use the non experimental ") + KindName(encoder) + " '" +
                      other->name + "'.";
    return false;
  }
  id = codec->id;
  if (result) *result = codec;
  return true;
}

// ---- Outputs ----

int TCustomFFmpeg::FailOutput(const std::string& text) {
  // Keeps the reason for the caller to read and returns -1, the failure value of OpenOutputFile.
  failureText_ = text;
  return -1;
}

bool TCustomFFmpeg::ChooseOutputStreams(const AVOutputFormat* format, const std::string& fileName,
                                        bool& video, bool& audio, bool& subtitle) {
  // Each kind is wanted when it is stream-copied, when the format has a default codec for it, or
  // when a codec was named. Joins narrow this below, and the Disable settings come last, so they
  // win over all three.
  video = Settings.VideoStreamCopy || FormatHasDefaultVideo(format, fileName) ||
          !Settings.VideoCodecName.empty();
  audio = Settings.AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE ||
          !Settings.AudioCodecName.empty();
  subtitle = Settings.SubtitleStreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE ||
             !Settings.SubtitleCodecName.empty();
  if (!inputs_.empty()) {
    // A join's output has every kind some member has: members without it
    // contribute black pictures or silence.
    bool hasVideo = false, hasAudio = false, hasSubtitle = false;
    for (size_t i = 0; i < inputs_.size(); ++i) {
      AVFormatContext* context = inputs_[i].Context.get();
      for (unsigned s = 0; s < context->nb_streams; ++s) {
        // A cover picture (attached to an audio file) is no video.
        if (context->streams[s]->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        AVMediaType type = context->streams[s]->codecpar->codec_type;
        hasVideo |= type == AVMEDIA_TYPE_VIDEO;
        hasAudio |= type == AVMEDIA_TYPE_AUDIO;
        hasSubtitle |= type == AVMEDIA_TYPE_SUBTITLE;
      }
    }
    video &= hasVideo;
    audio &= hasAudio;
    subtitle &= hasSubtitle;
  }
  video &= !Settings.VideoDisable;
  audio &= !Settings.AudioDisable;
  subtitle &= !Settings.SubtitleDisable;
  return true;
}

// Returns the number of outputs (the new output's index plus one), or -1 with failureText_ set;
// outputExists_ tells whether the failure was a taken name. Once an output has been opened in join
// mode, any further output is refused.
int TCustomFFmpeg::OpenOutputFile(const std::string& fileName, bool join) {
  outputExists_ = false;
  if (joinMode_) return FailOutput("Cannot join more than one output file.");
  std::string videoFilters = Settings.VideoFilters;

  const AVOutputFormat* format = nullptr;
  // The format setting is taken out, so it applies to this output only and not to the next.
  std::string formatName = std::exchange(Settings.FileFormat, {});
  if (!formatName.empty()) {
    format = ff::av_guess_format(formatName.c_str(), nullptr, nullptr);
    if (!format)
      return FailOutput("Requested output format '" + formatName +
                        "' is not a suitable output format");
  } else {
    format = ff::av_guess_format(nullptr, fileName.c_str(), nullptr);
    if (!format) return FailOutput("Unable to find a suitable output format for '" + fileName + "'");
  }
  std::string libraryName = ToLibraryName(fileName);
  // The library name is cut to 1023 characters.
  if (libraryName.size() > 1023) libraryName.resize(1023);

  auto muxer = std::make_shared<TMuxer>();
  muxer->FileName = fileName;
  muxer->VideoFilters = videoFilters;
  AVFormatContext* raw = nullptr;
  // A failure to allocate the context throws instead of returning -1.
  if (AllocOutput(&raw, format, nullptr, libraryName) < 0 || !raw)
    throw FFmpegException("avformat_alloc_context failed");
  muxer->Context.reset(raw);
  AVFormatContext* context = raw;
  // Generic options first, so that the muxer's private ones ("update") count below.
  ApplyGenericOptions(context, GenericOptions() ? GenericOptions()->FormatOptions() : nullptr,
                      GenericFlagsOutputFormat, nullptr);

  // The output is on the table while its streams are made, so that AddStream
  // and the stream helpers find it; any failure takes it off again.
  outputs_.push_back({muxer});
  int index = int(outputs_.size()) - 1;
  // Every failure after the push goes through here, which takes the new output off the table again
  // before setting the reason.
  auto fail = [&](const std::string& text) {
    outputs_.pop_back();
    return FailOutput(text);
  };

  // The join shape is taken before streams are chosen, so that the stream set-up sees the settings
  // it adjusts.
  if (join && inputs_.size() > 1) TakeJoinShape();
  bool video = false, audio = false, subtitle = false;
  try {
    ChooseOutputStreams(format, fileName, video, audio, subtitle);
  } catch (const std::exception& error) {
    return fail(std::string("check_audio_video_sub_inputs fail: ") + error.what());
  }
  struct TKind {
    bool wanted;
    void (TCustomFFmpeg::*add)(int);
    const char* failure;
  };
  // Streams are added in the order video, audio, subtitle, so their indices in the file follow
  // that order.
  const TKind kinds[] = {{video, &TCustomFFmpeg::AddVideoStream, "new_video_stream fail: "},
                         {audio, &TCustomFFmpeg::AddAudioStream, "new_audio_stream fail: "},
                         {subtitle, &TCustomFFmpeg::AddSubtitleStream, "new_subtitle_stream fail: "}};
  for (const TKind& kind : kinds) {
    if (!kind.wanted) continue;
    try {
      (this->*kind.add)(index);
    } catch (const std::exception& error) {
      return fail(kind.failure + std::string(error.what()));
    }
  }

  if (Settings.RecTimestamp != 0)
    ff::av_dict_set(&context->metadata, "creation_time",
                    CreationTimeText(Settings.RecTimestamp).c_str(), 0);
  for (const auto& [key, value] : Settings.TakeMetadata())
    ff::av_dict_set(&context->metadata, key.c_str(), value.c_str(), 0);

  // An output format needing a number pattern fails with EDOM when the name has no valid pattern.
  if (NeedsNumberPattern(context) && !ff::av_filename_number_test(libraryName.c_str()))
    return fail(ErrorText(fileName, AVERROR(EDOM)));

  // Formats flagged AVFMT_NOFILE open no byte stream of their own.
  if (!(format->flags & AVFMT_NOFILE)) {
    TTimedSection timed(*this);
    int rc = OpenOutputTarget(context, libraryName, *muxer);
    if (rc < 0) {
      outputExists_ = rc == AVERROR(EEXIST);
      return fail(ErrorText(fileName, rc));
    }
    muxer->FileCreated = true;
  }

  // The delay and preload settings are in seconds and are turned into AV_TIME_BASE microseconds.
  context->max_delay = int(Settings.MuxMaxDelay * AV_TIME_BASE);
  int64_t preload = int64_t(Settings.MuxPreload * AV_TIME_BASE);
  ff::av_opt_set_int(context, "preload", preload, AV_OPT_SEARCH_CHILDREN);
  if (Settings.LoopOutput != -1)
    ff::av_opt_set_int(context, "loop", Settings.LoopOutput, AV_OPT_SEARCH_CHILDREN);
  context->flags |= AVFMT_FLAG_NONBLOCK;

  // Join mode begins only after a successful open with more than one input, so a failed join
  // attempt leaves later outputs allowed.
  Settings.ConsumeAfterOutputFile();
  if (join && inputs_.size() > 1) joinMode_ = true;
  return int(outputs_.size());
}

// Only when at least two inputs have video (or audio): each setting still equal to the last such
// input's value is replaced with the first one's, and a setting with any other value is kept. For
// example, inputs of 1280x720 and then 640x480 with a frame size setting of 640x480 give 1280x720.
// Width and height change together, as do channels and layout.
void TCustomFFmpeg::TakeJoinShape() {
  const TInputShape* firstVideo = nullptr;
  const TInputShape* lastVideo = nullptr;
  const TInputShape* firstAudio = nullptr;
  const TInputShape* lastAudio = nullptr;
  for (const TInputFile& input : inputs_) {
    if (input.Shape.Video) {
      if (!firstVideo) firstVideo = &input.Shape;
      lastVideo = &input.Shape;
    }
    if (input.Shape.Audio) {
      if (!firstAudio) firstAudio = &input.Shape;
      lastAudio = &input.Shape;
    }
  }
  TFFmpegSettings& s = Settings;
  if (firstVideo && lastVideo != firstVideo) {
    if (s.FrameWidth == lastVideo->FrameWidth && s.FrameHeight == lastVideo->FrameHeight) {
      s.FrameWidth = firstVideo->FrameWidth;
      s.FrameHeight = firstVideo->FrameHeight;
    }
    if (s.FrameAspectRatio == lastVideo->FrameAspectRatio)
      s.FrameAspectRatio = firstVideo->FrameAspectRatio;
    if (!s.FramePixFmtAsked && s.FramePixFmt == lastVideo->FramePixFmt)
      s.FramePixFmt = firstVideo->FramePixFmt;
    if (s.FrameRate.num == lastVideo->FrameRate.num && s.FrameRate.den == lastVideo->FrameRate.den)
      s.FrameRate = firstVideo->FrameRate;
  }
  if (firstAudio && lastAudio != firstAudio) {
    if (s.AudioSampleRate == lastAudio->AudioSampleRate) s.AudioSampleRate = firstAudio->AudioSampleRate;
    if (s.AudioChannels == lastAudio->AudioChannels &&
        s.AudioChannelLayout == lastAudio->AudioChannelLayout) {
      s.AudioChannels = firstAudio->AudioChannels;
      s.AudioChannelLayout = firstAudio->AudioChannelLayout;
    }
    if (s.AudioSampleFmt == lastAudio->AudioSampleFmt) s.AudioSampleFmt = firstAudio->AudioSampleFmt;
  }
}

void TCustomFFmpeg::SetupJoin() {
  if (!joinMode_ || outputs_.empty()) return;
  // Sums the known positive input durations; for example, 10 s, unknown and 5 s give 15,000,000. A
  // sum of 0 is stored as -1.
  int64_t sum = 0;
  for (const TInputFile& input : inputs_)
    if (input.Context->duration != AV_NOPTS_VALUE && input.Context->duration > 0)
      sum += input.Context->duration;
  totalDuration_ = sum == 0 ? -1 : sum;
  // The last output's entry is repeated on the same muxer until every input has one; this does
  // nothing outside join mode or without an output.
  std::shared_ptr<TMuxer> muxer = outputs_.back().Muxer;
  while (outputs_.size() < inputs_.size()) outputs_.push_back({muxer});
}

// Adds a stream of the given kind to the most recently opened output, and throws when none is
// open.
void TCustomFFmpeg::AddStream(AVMediaType kind) {
  if (outputs_.empty()) throw FFmpegException("At least one output file must be specified");
  int index = int(outputs_.size()) - 1;
  if (kind == AVMEDIA_TYPE_VIDEO) AddVideoStream(index);
  if (kind == AVMEDIA_TYPE_AUDIO) AddAudioStream(index);
  if (kind == AVMEDIA_TYPE_SUBTITLE) AddSubtitleStream(index);
}

// ---- Streams ----

TMuxStream& TCustomFFmpeg::NewMuxStream(int outputFile, AVMediaType type) {
  // at() throws for an index outside outputs_.
  TMuxer& muxer = *outputs_.at(size_t(outputFile)).Muxer;
  AVFormatContext* context = muxer.Context.get();
  size_t index = context->nb_streams;
  AVStream* stream = ff::avformat_new_stream(context, nullptr);
  if (!stream) throw FFmpegException("Could not alloc stream");
  // The stream's id comes from StreamIds by its position in the file, and is 0 past the end of
  // that list.
  stream->id = index < Settings.StreamIds.size() ? Settings.StreamIds[index] : 0;
  auto record = std::make_unique<TMuxStream>();
  TMuxStream& ms = *record;
  muxer.Streams.push_back(std::move(record));
  ms.Stream = stream;
  ms.Type = type;

  bool copy = type == AVMEDIA_TYPE_VIDEO   ? Settings.VideoStreamCopy
              : type == AVMEDIA_TYPE_AUDIO ? Settings.AudioStreamCopy
                                           : Settings.SubtitleStreamCopy;
  const std::string& name = type == AVMEDIA_TYPE_VIDEO   ? Settings.VideoCodecName
                            : type == AVMEDIA_TYPE_AUDIO ? Settings.AudioCodecName
                                                         : Settings.SubtitleCodecName;
  AVCodecID id = AV_CODEC_ID_NONE;
  ms.Copy = copy;
  // A copied stream gets no encoder and codec id AV_CODEC_ID_NONE. Otherwise the encoder is found
  // from the codec name, or guessed from the format and the file name; a guess can leave no
  // encoder.
  if (!copy) {
    if (!name.empty()) {
      if (!FindCodecByName(name, type, id, StrictnessOf(GenericOptions(), type), true, &ms.Encoder))
        throw FFmpegException(failureText_);
    } else {
      id = ff::av_guess_codec(context->oformat, nullptr, muxer.FileName.c_str(), nullptr, type);
      ms.Encoder = id == AV_CODEC_ID_NONE ? nullptr : ff::avcodec_find_encoder(id);
    }
  }
  ms.Context.reset(ff::avcodec_alloc_context3(ms.Encoder));
  if (!ms.Context) throw FFmpegException("Could not alloc output stream");
  AVCodecContext* codec = ms.Context.get();
  codec->codec_type = type;
  codec->codec_id = id;
  // The bitstream filter and language settings of this kind are taken, so they apply to this
  // stream only.
  ms.BitstreamFilterNames = Settings.TakeBitstreamFilters(type);
  codec->thread_count = CodecThreadCount();

  uint32_t tag = type == AVMEDIA_TYPE_VIDEO   ? Settings.VideoCodecTag
                 : type == AVMEDIA_TYPE_AUDIO ? Settings.AudioCodecTag
                                              : Settings.SubtitleCodecTag;
  if (tag) codec->codec_tag = tag;

  bool formatGlobal = context->oformat->flags & AVFMT_GLOBALHEADER;
  if (type == AVMEDIA_TYPE_VIDEO) {
    AVCodecContext* videoOptions = CodecOptionsOf(GenericOptions(), AVMEDIA_TYPE_VIDEO);
    int global = Settings.VideoGlobalHeader;
    // VideoGlobalHeader is a bit set. Bit 1 forces a global header, 0 defers to the format's flag,
    // and bit 2 asks for local headers. Each choice is also written into the generic video
    // options.
    if ((global & 1) || (global == 0 && formatGlobal)) {
      codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      if (videoOptions) videoOptions->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (global & 2) {
      codec->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
      if (videoOptions) videoOptions->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    }
  } else if (formatGlobal) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }

  std::string language = Settings.TakeLanguage(type);
  if (!language.empty()) ff::av_dict_set(&stream->metadata, "language", language.c_str(), 0);
  return ms;
}

void TCustomFFmpeg::SetupCopyAspect(TMuxStream& ms, int width, int height) {
  AVRational sar = SampleAspectFor(Settings.FrameAspectRatio, width, height);
  ms.Context->sample_aspect_ratio = sar;
  ms.Stream->sample_aspect_ratio = sar;
}

void TCustomFFmpeg::SetupVideoEncoder(TMuxStream& ms) {
  AVCodecContext* codec = ms.Context.get();
  const AVCodec* encoder = ms.Encoder;
  // Without a complete frame rate setting, 25 fps is assumed. A rate changed by the encoder limits
  // is logged as a warning.
  AVRational wanted = Settings.FrameRate.num && Settings.FrameRate.den ? Settings.FrameRate
                                                                       : AVRational{25, 1};
  AVRational rate = ChooseEncoderFrameRate(encoder, wanted, Settings.ForceFps);
  if (av_cmp_q(rate, wanted) != 0)
    DefaultLogger().LogFmt(this, llWarning,
                           "Requested frame rate %d/%d unsupported using closest supported (%d/%d)",
                           wanted.num, wanted.den, rate.num, rate.den);
  AVCodecContext* options = CodecOptionsOf(GenericOptions(), AVMEDIA_TYPE_VIDEO);
  // Generic options are applied before the explicit settings below, so for the fields both set,
  // the settings win.
  ApplyGenericOptions(codec, options, GenericFlagsVideoEncoder, encoder);
  // The time base is the inverse of the chosen rate; for example, 30000/1001 fps gives 1001/30000.
  codec->time_base = {rate.den, rate.num};
  codec->framerate = rate;
  codec->pix_fmt = DefaultEncoderPixelFormat(encoder, StrictnessOf(GenericOptions(), AVMEDIA_TYPE_VIDEO),
                                             Settings.FramePixFmt, Settings.FramePixFmtAsked);
  codec->width = Settings.FrameWidth;
  codec->height = Settings.FrameHeight;
  // Subsampled encoders (4:2:0 and the like) refuse sizes their chroma cannot
  // halve: such a picture is scaled to the size just below.
  if (FitSizeToChroma(codec->pix_fmt, codec->width, codec->height))
    DefaultLogger().LogFmt(this, llInfo, "Picture size %dx%d made %dx%d for the %s pixel format",
                           Settings.FrameWidth, Settings.FrameHeight, codec->width, codec->height,
                           ff::av_get_pix_fmt_name(codec->pix_fmt));
  if (Settings.FitPicture) {
    // The pictures are fitted into the frame at set-up: its pixels are square.
    ms.Fit = true;
    ms.FitCrop = Settings.FitCrop;
    ms.FitWidth = codec->width;
    ms.FitHeight = codec->height;
    codec->sample_aspect_ratio = ms.Stream->sample_aspect_ratio = AVRational{1, 1};
  } else {
    // The frame aspect is kept at the (fitted) encoder size.
    SetupCopyAspect(ms, codec->width, codec->height);
  }

  // A GOP size of 0 makes every frame a key frame.
  if (Settings.IntraOnly) codec->gop_size = 0;
  if (Settings.VideoQScale > 0 || Settings.SameQuality) {
    codec->flags |= AV_CODEC_FLAG_QSCALE;
    // The quality scale becomes lambda units. With SameQuality and no VideoQScale, the global
    // quality is 0.
    codec->global_quality = int(FF_QP2LAMBDA * Settings.VideoQScale);
  }
  // A copy of each matrix given is allocated with av_malloc and set on the codec context.
  auto copyMatrix = [](const std::optional<TQuantMatrix>& matrix, uint16_t*& target) {
    if (!matrix) return;
    target = static_cast<uint16_t*>(ff::av_malloc(sizeof(TQuantMatrix)));
    if (target) std::copy(matrix->begin(), matrix->end(), target);
  };
  copyMatrix(Settings.IntraMatrix, codec->intra_matrix);
  copyMatrix(Settings.InterMatrix, codec->inter_matrix);
  if (!Settings.VideoRcOverride.empty()) {
    std::vector<TRcOverride> parsed = ParseRcOverride(Settings.VideoRcOverride);
    // The list is allocated with one zeroed entry more than the overrides parsed.
    auto* list = static_cast<RcOverride*>(ff::av_mallocz(sizeof(RcOverride) * (parsed.size() + 1)));
    if (!list) throw FFmpegException("Could not alloc buffer.");
    for (size_t i = 0; i < parsed.size(); ++i)
      list[i] = {parsed[i].StartFrame, parsed[i].EndFrame, parsed[i].QScale, parsed[i].QualityFactor};
    codec->rc_override = list;
    codec->rc_override_count = int(parsed.size());
  }
  // An occupancy left at 0 defaults to three quarters of the buffer size; for example, 2,000,000
  // gives 1,500,000.
  if (codec->rc_initial_buffer_occupancy == 0)
    codec->rc_initial_buffer_occupancy = codec->rc_buffer_size * 3 / 4;
  // The setting is in bits, and the codec field is that count minus 8, so 8 bits gives 0.
  codec->intra_dc_precision = Settings.IntraDcPrecision - 8;
  if (Settings.DoPsnr) codec->flags |= AV_CODEC_FLAG_PSNR;
  if (Settings.DoPass == 1) codec->flags |= AV_CODEC_FLAG_PASS1;
  if (Settings.DoPass == 2) codec->flags |= AV_CODEC_FLAG_PASS2;
  // Forced key frame times are parsed in microseconds and rescaled to the codec time base; for
  // example, 2 s at 1/25 gives 50.
  if (!Settings.ForcedKeyFrames.empty())
    for (int64_t time : ParseForcedKeyFrames(Settings.ForcedKeyFrames))
      ms.ForcedKeyFrames.push_back(ff::av_rescale_q(time, AV_TIME_BASE_Q, codec->time_base));
}

void TCustomFFmpeg::SetupAudioEncoder(TMuxStream& ms) {
  AVCodecContext* codec = ms.Context.get();
  const AVCodec* encoder = ms.Encoder;
  ApplyGenericOptions(codec, CodecOptionsOf(GenericOptions(), AVMEDIA_TYPE_AUDIO),
                      GenericFlagsAudioEncoder, encoder);
  // -99999 or below means no audio quality was set.
  if (Settings.AudioQScale > -99999) {
    codec->flags |= AV_CODEC_FLAG_QSCALE;
    codec->global_quality = int(FF_QP2LAMBDA * Settings.AudioQScale);
  }
  int channels = Settings.AudioChannels;
  uint64_t mask = Settings.AudioChannelLayout;
  ff::av_channel_layout_uninit(&codec->ch_layout);
  // The layout mask is used only when its bit count matches the channel count; otherwise the
  // default layout for the count is used. For example, a two-bit mask with 6 channels gives the
  // default 6-channel layout.
  if (mask && __builtin_popcountll(mask) == channels)
    ff::av_channel_layout_from_mask(&codec->ch_layout, mask);
  else
    ff::av_channel_layout_default(&codec->ch_layout, channels);
  codec->sample_fmt = ChooseEncoderSampleFormat(encoder, Settings.AudioSampleFmt);
  int rate = ChooseEncoderSampleRate(encoder, Settings.AudioSampleRate);
  if (rate != Settings.AudioSampleRate)
    DefaultLogger().LogFmt(this, llWarning,
                           "Requested sampling rate unsupported using closest supported (%d)", rate);
  codec->sample_rate = rate;
}

void TCustomFFmpeg::AddVideoStream(int outputFile) {
  TMuxStream& ms = NewMuxStream(outputFile, AVMEDIA_TYPE_VIDEO);
  // A copied video stream takes only the aspect from the settings; an encoded one gets a full
  // encoder set-up.
  if (ms.Copy) {
    SetupCopyAspect(ms, Settings.FrameWidth, Settings.FrameHeight);
  } else {
    SetupVideoEncoder(ms);
  }
  Settings.ConsumeAfterNewStream(AVMEDIA_TYPE_VIDEO);
}

void TCustomFFmpeg::AddAudioStream(int outputFile) {
  TMuxStream& ms = NewMuxStream(outputFile, AVMEDIA_TYPE_AUDIO);
  AVCodecContext* codec = ms.Context.get();
  if (ms.Copy) {
    ff::av_channel_layout_default(&codec->ch_layout, Settings.AudioChannels);
    codec->sample_rate = Settings.AudioSampleRate;
  } else {
    SetupAudioEncoder(ms);
  }
  // The time base is one sample, and 1/1 when the sample rate is unknown.
  codec->time_base = {1, codec->sample_rate > 0 ? codec->sample_rate : 1};
  Settings.ConsumeAfterNewStream(AVMEDIA_TYPE_AUDIO);
}

void TCustomFFmpeg::AddSubtitleStream(int outputFile) {
  TMuxStream& ms = NewMuxStream(outputFile, AVMEDIA_TYPE_SUBTITLE);
  // Generic subtitle options go only to an encoded stream, not to a copied one.
  if (!ms.Copy)
    ApplyGenericOptions(ms.Context.get(), CodecOptionsOf(GenericOptions(), AVMEDIA_TYPE_SUBTITLE),
                        GenericFlagsSubtitleEncoder, ms.Encoder);
  Settings.ConsumeAfterNewStream(AVMEDIA_TYPE_SUBTITLE);
}

}  // namespace vidora
