/*
 * Opens one input of a conversion. The demuxer is opened with the recorded generic options and the
 * pending demuxer parameters, after any forced decoders were looked up; the streams of a program
 * or DVD title are selected, and the input is seeked to the pending start time. Then every stream
 * gets a decoder context, and each video and audio stream not left out by a DVD selection
 * overwrites the pending frame or audio settings, so the last such stream's values are the ones
 * RecordInputShape copies into the input's shape. OpenInputFile runs these steps in order, and the
 * input joins the table only when all of them succeed.
 */
#include "FFmpegInput.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "DVDPlugIn.h"
#include "FFApi.h"
#include "FFLog.h"
#include "FFUtils.h"
#include "FFmpeg.h"
#include "FFmpegScriptInput.h"
#include "UnicodeProtocol.h"

namespace vidora {

namespace {

// Clears the per-input settings whatever way the open ends.
class TInputSettingsConsumer {
 public:
  explicit TInputSettingsConsumer(TFFmpegSettings& settings) : settings_(settings) {}
  // Runs on a return and on an exception alike, so the next input starts from cleared per-input
  // options.
  ~TInputSettingsConsumer() { settings_.ConsumeAfterInputFile(); }
  TInputSettingsConsumer(const TInputSettingsConsumer&) = delete;
  TInputSettingsConsumer& operator=(const TInputSettingsConsumer&) = delete;

 private:
  TFFmpegSettings& settings_;
};

// With flags 0 the dictionary copies key and value and replaces an entry already there under the
// same key.
void SetEntry(AVDictionary** dictionary, const char* key, const std::string& value) {
  ff::av_dict_set(dictionary, key, value.c_str(), 0);
}

// The aspect ratio of a video stream as the pending frame aspect takes it.
float StreamAspect(const AVStream* stream) {
  const AVCodecParameters* par = stream->codecpar;
  // The stream's own sample aspect wins over the codec parameters'; a zero numerator means
  // unknown.
  AVRational sar = stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio
                                                   : par->sample_aspect_ratio;
  // Display aspect is pixel aspect times width over height: 720x576 with 16/15 gives 768/576,
  // about 1.333. Without a size the pixel aspect alone is used, and 4:3 when that is unknown too.
  if (par->width && par->height)
    return float((sar.num ? av_q2d(sar) : 1.0) * par->width / par->height);
  return sar.num ? float(av_q2d(sar)) : 4.0f / 3.0f;
}

// The selection a DVD source string carries; nothing for any other name (a
// malformed source string is left for the plug-in to refuse when it opens).
std::optional<TDVDSource> DVDSourceOf(const std::string& fileName) {
  TDVDSource source;
  // rfind from position 0 is a starts-with test; only a prefixed name that also parses yields a
  // source.
  if (fileName.rfind(DVDSourcePrefix, 0) != 0 || !ParseDVDSource(fileName, &source))
    return std::nullopt;
  return source;
}

// A DVD title multiplexes every audio and subpicture track of the title and
// the navigation packets: only the selected streams are read at all.
void DiscardUnselectedDVDStreams(AVFormatContext* context, const TDVDStreamSelection& selection) {
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    int index = int(i);
    if (index != selection.videoIndex && index != selection.audioIndex &&
        index != selection.subtitleIndex)
      context->streams[i]->discard = AVDISCARD_ALL;
  }
}

}  // namespace

// Private entries pass through as recorded. Others are looked up on optionContext and kept only
// when their flags contain every bit of flags; their value is read back from the context, so it is
// the text the context holds rather than the text typed. Options the context lacks or cannot print
// are skipped, and with nothing set the holder is empty.
TDictionaryPtr GenericOptionsDictionary(const TGenericOptions& options, void* optionContext,
                                        int flags) {
  AVDictionary* dictionary = nullptr;
  for (const TRecordedOption& record : options.Recorded()) {
    if (record.Private) {
      SetEntry(&dictionary, record.Name.c_str(), record.Value);
      continue;
    }
    const AVOption* option =
        ff::av_opt_find2(optionContext, record.Name.c_str(), nullptr, 0, 0, nullptr);
    if (!option || (option->flags & flags) != flags) continue;
    uint8_t* raw = nullptr;
    if (ff::av_opt_get(optionContext, record.Name.c_str(), 0, &raw) < 0 || !raw) continue;
    // av_opt_get allocated the text; the holder frees it after the dictionary has made its own
    // copy.
    TAvMemoryPtr<uint8_t> text(raw);
    SetEntry(&dictionary, record.Name.c_str(), reinterpret_cast<char*>(text.get()));
  }
  return TDictionaryPtr(dictionary);
}

// Each setting enters only when set (positive, or not none or empty): a frame rate of 30000/1001
// becomes "30000/1001", a 640 by 480 size "640x480".
void AddDemuxerParameters(const TFFmpegSettings& settings, AVDictionary** dictionary) {
  if (settings.AudioSampleRate > 0)
    SetEntry(dictionary, "sample_rate", std::to_string(settings.AudioSampleRate));
  if (settings.AudioChannels > 0)
    SetEntry(dictionary, "channels", std::to_string(settings.AudioChannels));
  if (settings.FrameRate.num > 0 && settings.FrameRate.den > 0)
    SetEntry(dictionary, "framerate",
             std::to_string(settings.FrameRate.num) + "/" + std::to_string(settings.FrameRate.den));
  if (settings.FrameWidth > 0 && settings.FrameHeight > 0)
    SetEntry(dictionary, "video_size",
             std::to_string(settings.FrameWidth) + "x" + std::to_string(settings.FrameHeight));
  if (settings.FramePixFmt != AV_PIX_FMT_NONE)
    if (const char* name = ff::av_get_pix_fmt_name(settings.FramePixFmt))
      SetEntry(dictionary, "pixel_format", name);
  if (settings.VideoChannel != 0)
    SetEntry(dictionary, "channel", std::to_string(settings.VideoChannel));
  if (!settings.VideoStandard.empty()) SetEntry(dictionary, "standard", settings.VideoStandard);
}

// Microseconds: the requested start plus the container's first timestamp when known, so a start of
// 5 s in a file that begins at 1.4 s gives 6400000.
int64_t InputSeekTarget(const AVFormatContext* context, int64_t startTime) {
  int64_t target = startTime;
  if (context->start_time != AV_NOPTS_VALUE) target += context->start_time;
  return target;
}

// Id 0 keeps every stream. When a program with that id has at least one stream, all streams are
// discarded first and only that program's streams restored, and every other program is discarded.
// A missing program fails only with mustFind, which also sets failureText_; otherwise the call
// returns true and changes nothing.
bool TCustomFFmpeg::SelectProgram(TInputFile& input, bool mustFind) {
  AVFormatContext* context = input.Context.get();
  int programId = input.ProgramId;
  if (programId == 0) return true;
  bool found = false;
  for (unsigned p = 0; p < context->nb_programs; ++p)
    found |= context->programs[p]->id == programId && context->programs[p]->nb_stream_indexes > 0;
  if (!found) {
    if (mustFind) failureText_ = "Specified program id not found";
    return !mustFind;
  }
  for (unsigned i = 0; i < context->nb_streams; ++i) context->streams[i]->discard = AVDISCARD_ALL;
  for (unsigned p = 0; p < context->nb_programs; ++p) {
    AVProgram* program = context->programs[p];
    if (program->id != programId) {
      program->discard = AVDISCARD_ALL;
      continue;
    }
    program->discard = AVDISCARD_DEFAULT;
    for (unsigned s = 0; s < program->nb_stream_indexes; ++s)
      context->streams[program->stream_index[s]]->discard = AVDISCARD_DEFAULT;
  }
  return true;
}

bool TCustomFFmpeg::OpenInputContext(TInputFile& input, const std::string& libraryName,
                                     const AVInputFormat* format) {
  TDictionaryPtr parameters;
  if (GenericOptions())
    parameters = GenericOptionsDictionary(*GenericOptions(), GenericOptions()->FormatOptions(),
                                          GenericFlagsInputFormat);
  {
    // The demuxer parameters go into the same dictionary: the raw pointer is lent to the C-style
    // setter and the holder takes it back after.
    AVDictionary* raw = parameters.release();
    AddDemuxerParameters(Settings, &raw);
    parameters.reset(raw);
  }

  // Forced decoders: looked up before anything is opened.
  const AVCodec* forced[3] = {nullptr, nullptr, nullptr};
  const std::string* names[3] = {&Settings.VideoCodecName, &Settings.AudioCodecName,
                                 &Settings.SubtitleCodecName};
  const AVMediaType types[3] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE};
  // Each name is resolved with the strictness of that type's recorded codec options; a failure
  // stops the open before the input is opened.
  for (int k = 0; k < 3; ++k) {
    AVCodecID id = AV_CODEC_ID_NONE;
    AVCodecContext* options = GenericOptions() ? GenericOptions()->CodecOptions(types[k]) : nullptr;
    int strictness = options ? options->strict_std_compliance : 0;
    if (!FindCodecByName(*names[k], types[k], id, strictness, false, &forced[k])) return false;
  }

  TTimedSection timed(*this);
  AVFormatContext* raw = nullptr;
  AVDictionary* openOptions = parameters.release();
  int rc = OpenInput(&raw, libraryName, format, &openOptions);
  parameters.reset(openOptions);  // the entries the demuxer did not take
  // On failure nothing was adopted, and failureText_ names the file with the library's reason.
  if (rc < 0) {
    failureText_ = ErrorText(input.FileName, rc);
    return false;
  }
  input.Context.reset(raw);
  AVFormatContext* context = raw;
  // Non-blocking reads: the demuxer may report that no data is ready instead of waiting.
  context->flags |= AVFMT_FLAG_NONBLOCK;
  // Both the id and the codec are set so the analysis and the demuxer use the forced decoder.
  if (forced[0]) context->video_codec_id = forced[0]->id, context->video_codec = forced[0];
  if (forced[1]) context->audio_codec_id = forced[1]->id, context->audio_codec = forced[1];
  if (forced[2]) context->subtitle_codec_id = forced[2]->id, context->subtitle_codec = forced[2];
  // Kept with the input so that DescribeInputStreams can give each stream the forced decoder of
  // its type.
  input.Forced = {forced[0], forced[1], forced[2]};

  // Programs found while opening are selected before the analysis, so that it
  // skips the others; demuxers that learn their programs during the analysis
  // (MPEG-TS) are selected again after it.
  input.ProgramId = std::exchange(Settings.OptProgramId, 0);
  SelectProgram(input, false);
  if (BeforeFindStreamInfoProc) BeforeFindStreamInfoProc(*this, context);

  timed.Restart();
  rc = ff::avformat_find_stream_info(context, nullptr);
  // A failed analysis ends the open only when Verbose is 0 or more; below that the open goes on
  // with the streams already known.
  if (rc < 0 && Settings.Verbose >= 0) {
    failureText_ = input.FileName + ": could not find codec parameters";
    DefaultLogger().Log(this, llVerbose, failureText_);
    return false;
  }
  // Now the program must exist; if not, failureText_ is set and the open fails.
  if (!SelectProgram(input, true)) return false;
  if (std::optional<TDVDSource> dvd = DVDSourceOf(input.FileName)) {
    // Only the title's selected video, audio and subtitle streams stay; the rest are discarded
    // before any packet is read.
    input.Dvd = FindDVDStreams(context, *dvd);
    DiscardUnselectedDVDStreams(context, *input.Dvd);
  }

  int64_t target = InputSeekTarget(context, Settings.StartTime);
  // A DVD title's time starts with its video, not with the audio multiplexed
  // ahead of it (that audio is dropped while reading).
  if (input.Dvd && input.Dvd->startTime != std::numeric_limits<int64_t>::min())
    target = Settings.StartTime + input.Dvd->startTime;
  // Seeks only for a non-zero start; the backward flag lands at or before the target, and a failed
  // seek is logged at Verbose above 0 but does not end the open.
  if (Settings.StartTime != 0) {
    timed.Restart();
    if (ff::av_seek_frame(context, -1, target, AVSEEK_FLAG_BACKWARD) < 0 && Settings.Verbose > 0)
      DefaultLogger().LogFmt(this, llVerbose, "%s: could not seek to position %0.3f",
                             input.FileName.c_str(), double(target) / AV_TIME_BASE);
  }
  // The start moves from the pending settings into the input, so the next input starts from 0.
  input.StartTime = Settings.StartTime;
  Settings.StartTime = 0;
  // Timestamps are shifted by the requested offset minus the seek target, so the chosen start
  // becomes time 0: with offset 0 and a target of 6400000, a packet at 6.4 s maps to 0. With
  // CopyTs only the offset is applied.
  input.TsOffset = Settings.InputTsOffset - (Settings.CopyTs ? 0 : target);
  return true;
}

void TCustomFFmpeg::DescribeInputStreams(TInputFile& input) {
  AVFormatContext* context = input.Context.get();
  // Streams found only by the analysis get slots too.
  input.Streams.resize(context->nb_streams);
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    AVStream* stream = context->streams[i];
    AVCodecParameters* par = stream->codecpar;
    TInputStreamSlot& slot = input.Streams[i];
    AVMediaType type = par->codec_type;
    // Data and attachment streams get no forced decoder.
    slot.ForcedDecoder = type == AVMEDIA_TYPE_VIDEO      ? input.Forced[0]
                         : type == AVMEDIA_TYPE_AUDIO    ? input.Forced[1]
                         : type == AVMEDIA_TYPE_SUBTITLE ? input.Forced[2]
                                                         : nullptr;
    // Any type other than these five ends the open with an exception.
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE &&
        type != AVMEDIA_TYPE_DATA && type != AVMEDIA_TYPE_ATTACHMENT)
      throw FFmpegException("invalid codec_type");

    // Without a decoder for the codec id, codec is null and the context is still allocated and
    // filled from the stream's parameters.
    const AVCodec* codec = slot.ForcedDecoder ? slot.ForcedDecoder
                                              : ff::avcodec_find_decoder(par->codec_id);
    slot.Decoder.reset(ff::avcodec_alloc_context3(codec));
    if (!slot.Decoder) throw FFmpegException("avcodec_alloc_context3 failed");
    AVCodecContext* decoder = slot.Decoder.get();
    ff::avcodec_parameters_to_context(decoder, par);
    // Packet timestamps reach the decoder in the stream's time base.
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = CodecThreadCount();

    // The tracks a DVD source did not choose set none of the pending values.
    if (input.Dvd && stream->discard == AVDISCARD_ALL) continue;
    switch (type) {
      case AVMEDIA_TYPE_VIDEO: {
        ApplyGenericOptions(decoder, GenericOptions() ? GenericOptions()->CodecOptions(type) : nullptr,
                            GenericFlagsVideoDecoder, codec);
        input.Shape.Video = true;
        Settings.FrameAspectRatio = StreamAspect(stream);
        // lowres halves the size per step: 1920x1080 with lowres 1 gives 960x540.
        Settings.FrameWidth = par->width >> decoder->lowres;
        Settings.FrameHeight = par->height >> decoder->lowres;
        AVPixelFormat format = AVPixelFormat(par->format);
        // An unknown pixel format is taken as yuv420p.
        Settings.FramePixFmt = format == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : format;
        Settings.FramePixFmtAsked = false;
        AVRational codecRate = stream->avg_frame_rate, realRate = stream->r_frame_rate;
        if (codecRate.num && realRate.num && av_cmp_q(codecRate, realRate) != 0 && Settings.Verbose >= 0)
          DefaultLogger().LogFmt(
              this, llInfo,
              "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
              int(i), av_q2d(codecRate), codecRate.num, codecRate.den, av_q2d(realRate),
              realRate.num, realRate.den);
        // The container's r_frame_rate becomes the pending rate; the average rate is only compared
        // with it for the log.
        if (realRate.num && realRate.den) Settings.FrameRate = realRate;
        // The pending values above are set even when the stream is then discarded.
        if (Settings.VideoDisable)
          stream->discard = AVDISCARD_ALL;
        else if (Settings.VideoDiscard)
          stream->discard = AVDiscard(Settings.VideoDiscard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        ApplyGenericOptions(decoder, GenericOptions() ? GenericOptions()->CodecOptions(type) : nullptr,
                            GenericFlagsAudioDecoder, codec);
        input.Shape.Audio = true;
        // Only a native-order layout has a bit mask; any other order leaves the mask 0 while the
        // channel count is still set.
        Settings.AudioChannelLayout =
            par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
        Settings.AudioChannels = par->ch_layout.nb_channels;
        Settings.AudioSampleRate = par->sample_rate >> decoder->lowres;
        Settings.AudioSampleFmt = AVSampleFormat(par->format);
        if (Settings.AudioDisable) stream->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (Settings.SubtitleDisable) stream->discard = AVDISCARD_ALL;
        break;
      default:
        break;
    }
  }
}

// Copies the pending settings as the streams left them, only for the kinds of stream the input
// has; the other fields keep their defaults.
void TCustomFFmpeg::RecordInputShape(TInputFile& input) const {
  TInputShape& shape = input.Shape;
  if (shape.Video) {
    shape.FrameWidth = Settings.FrameWidth;
    shape.FrameHeight = Settings.FrameHeight;
    shape.FrameAspectRatio = Settings.FrameAspectRatio;
    shape.FramePixFmt = Settings.FramePixFmt;
    shape.FrameRate = Settings.FrameRate;
  }
  if (shape.Audio) {
    shape.AudioSampleRate = Settings.AudioSampleRate;
    shape.AudioChannels = Settings.AudioChannels;
    shape.AudioChannelLayout = Settings.AudioChannelLayout;
    shape.AudioSampleFmt = Settings.AudioSampleFmt;
  }
}

bool TCustomFFmpeg::OpenInputFile(const std::string& fileName) {
  // Declared first so that its destructor runs on every exit below, also after a throw.
  TInputSettingsConsumer consumer(Settings);
  const AVInputFormat* format = nullptr;
  if (!Settings.FileFormat.empty()) {
    // The format name is taken out of the settings, so it applies to this input only.
    std::string name = std::exchange(Settings.FileFormat, {});
    format = ff::av_find_input_format(name.c_str());
    if (!format) throw FFmpegException("Unknown input format: \"" + name + "\"");
  }

  TInputFile input;
  input.FileName = fileName;
  // A script input may replace FileName with its real input before the library's name for it is
  // made.
  if (!ReadScriptInput(input, failureText_)) return false;
  std::string libraryName = ToLibraryName(input.FileName);
  if (!OpenInputContext(input, libraryName, format)) return false;
  DescribeInputStreams(input);
  if (!AdoptScriptStreams(input, Settings, failureText_)) return false;
  if (input.Dvd) {
    // The source string's output choices, pending like the options'; an
    // output's own channel count, applied later, still wins.
    const TDVDSource source = *DVDSourceOf(fileName);
    if (source.selection.AudioChannels > 0) {
      Settings.AudioChannels = source.selection.AudioChannels;
      // A layout of 0 leaves the layout to be derived from the channel count.
      Settings.AudioChannelLayout = 0;
    }
    if (source.selection.Deinterlace != 0) Settings.DoDeinterlace = true;
  }

  RecordInputShape(input);
  AVFormatContext* context = input.Context.get();
  // totalDuration_ keeps the longest input's duration, not the sum.
  if (context->duration != AV_NOPTS_VALUE && context->duration > totalDuration_)
    totalDuration_ = context->duration;
  // The input's index is the table size before it is added.
  input.TsScales = Settings.TsScalesOf(int(inputs_.size()));
  if (Settings.Verbose >= 0)
    ff::av_dump_format(context, int(inputs_.size()), libraryName.c_str(), 0);
  // Only a fully opened input enters the table; an earlier return drops its context with the
  // local.
  inputs_.push_back(std::move(input));
  return true;
}

}  // namespace vidora
