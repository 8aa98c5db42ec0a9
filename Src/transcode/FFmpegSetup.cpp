/*
 * Sets up a conversion before its packet loop runs. It makes one input record per demuxed stream
 * and one output record per muxer stream. Each output gets its source from the explicit stream
 * maps or by an automatic choice. Then it opens decoders, sets each output's parameters for
 * copying or encoding, opens encoders, chains bitstream filters, seeds timestamps, copies metadata
 * and chapters, and writes the headers. PrepareTranscode fixes this order because later steps read
 * flags set by earlier ones (Discard, Copy, DecodingNeeded, EncodingNeeded). In join mode the
 * outputs are segments: stream set-up and encoders are done once, for file 0. Every failure throws
 * FFmpegException through SetupError.
 */
#include "FFmpegSetup.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "FFApi.h"
#include "FFLog.h"
#include "FFUtils.h"
#include "FFmpegTranscode.h"
#include "FFmpegVideo.h"

namespace vidora {

namespace {

// A metadata dictionary of one side of a metadata map, or nullptr with the
// failing kind ("chapter", "program", "stream") in `kind`.
AVDictionary** MetadataOf(AVFormatContext* context, const TMetadataMapSide& side, const char*& kind) {
  // 'g' is the context's own metadata and needs no index. 'c' means a chapter, 'p' a program, and
  // any other letter a stream. `kind` is set before the bounds check so that a null return can
  // still be reported by name.
  switch (side.Type) {
    case 'g':
      return &context->metadata;
    case 'c':
      kind = "chapter";
      if (side.Index < 0 || unsigned(side.Index) >= context->nb_chapters) return nullptr;
      return &context->chapters[side.Index]->metadata;
    case 'p':
      kind = "program";
      if (side.Index < 0 || unsigned(side.Index) >= context->nb_programs) return nullptr;
      return &context->programs[side.Index]->metadata;
    default:
      kind = "stream";
      if (side.Index < 0 || unsigned(side.Index) >= context->nb_streams) return nullptr;
      return &context->streams[side.Index]->metadata;
  }
}

}  // namespace

std::string PassLogFileName(const std::string& prefix, int index) {
  std::string name = (prefix.empty() ? std::string("ffmpeg2pass") : prefix) + "-" +
                     std::to_string(index) + ".log";
  // The cut is made after ".log" has been appended, so a prefix of 1000 or more characters loses
  // the suffix as well.
  if (name.size() > 1023) name.resize(1023);
  return name;
}

void CopyChaptersBetween(AVFormatContext* input, AVFormatContext* output, int64_t offset,
                         int64_t limit, bool copyMetadata) {
  // Each chapter has its own time base, so the offset and the limit are rescaled from microseconds
  // once per chapter.
  for (unsigned i = 0; i < input->nb_chapters; ++i) {
    const AVChapter* chapter = input->chapters[i];
    // Example: an offset of 2,000,000 µs and a chapter time base of 1/1000 give a shift of 2000.
    int64_t shift = ff::av_rescale_q(offset, AV_TIME_BASE_Q, chapter->time_base);
    int64_t end = limit == INT64_MAX ? INT64_MAX
                                     : ff::av_rescale_q(limit, AV_TIME_BASE_Q, chapter->time_base);
    if (chapter->end < shift) continue;
    // Chapters after the first one that starts past the window are not examined at all.
    if (end != INT64_MAX && chapter->start > end + shift) break;
    // The smart pointer owns the new chapter until the append succeeds. On any throw before that
    // point, the pointer still owns it.
    TChapterPtr copy(static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter))));
    if (!copy) throw FFmpegException("av_mallocz fail");
    copy->id = chapter->id;
    copy->time_base = chapter->time_base;
    copy->start = std::max<int64_t>(0, chapter->start - shift);
    // Example: shift 2000, limit 10 s (end 10000), and a chapter running 1000–15000 give a copy
    // running 0–10000.
    copy->end = std::min(end, chapter->end - shift);
    if (copyMetadata) ff::av_dict_copy(&copy->metadata, chapter->metadata, 0);
    if (ff::av_dynarray_add_nofree(&output->chapters, reinterpret_cast<int*>(&output->nb_chapters),
                                   copy.get()) < 0)
      throw FFmpegException("av_realloc fail");
    copy.release();  // the muxer context's now
  }
}

// Every set-up check that fails ends the whole set-up by throwing, so the callers need no return
// paths after it.
[[noreturn]] void TTranscode::SetupError(const std::string& text) { throw FFmpegException(text); }

void TTranscode::PrepareTranscode() {
  // Deinterlacing is the first step of the hooks' pre-processing.
  job_.Hooks.Deinterlace = settings_.DoDeinterlace;
  job_.Hooks.PreviewInterval = job_.PreviewInterval;
  // Inputs must exist before outputs are built: pairing indexes inputStreams_ and clears the
  // chosen stream's Discard flag.
  BuildInputStreams();
  BuildOutputStreams();
  // Decoders before the streams' parameters: an open decoder tells the sample
  // format it really delivers, and an encoder takes its subtitle header from
  // its source's open decoder.
  MarkDecodedStreams();
  OpenDecoders();
  SetupStreamParameters();
  OpenEncoders();
  SetupBitstreamFilters();
  InitTimestamps();
  // Metadata and chapters are copied before WriteHeaders because the muxer writes them out with
  // the header.
  CopyMetadata();
  CopyChapters();
  WriteHeaders();
}

void TTranscode::BuildInputStreams() {
  for (size_t f = 0; f < job_.inputs_.size(); ++f) {
    TInputFile& input = job_.inputs_[f];
    // The input streams are flattened into one vector. Stream s of file f sits at
    // fileFirstStream_[f] + s. Example: inputs with 2 and 3 streams start at 0 and 2, so stream
    // #1.1 is entry 3.
    fileFirstStream_.push_back(int(inputStreams_.size()));
    fileStreamCount_.push_back(int(input.Streams.size()));
    for (size_t s = 0; s < input.Streams.size(); ++s) {
      auto ist = std::make_unique<TInputStream>();
      ist->FileIndex = int(f);
      ist->StreamIndex = int(s);
      ist->Stream = input.Context->streams[s];
      ist->Slot = &input.Streams[s];
      // This is the wall-clock start that rate emulation measures the stream's timestamps against.
      if (settings_.RateEmu) ist->StartWallClock = Now();
      inputStreams_.push_back(std::move(ist));
    }
  }
  // These per-file flags are what ChooseInput and Loop use to skip finished inputs and inputs that
  // have nothing to read yet.
  fileEof_.assign(job_.inputs_.size(), 0);
  fileNoPacket_.assign(job_.inputs_.size(), 0);
}

void TTranscode::BuildOutputStreams() {
  int total = 0;
  for (size_t j = 0; j < job_.outputs_.size(); ++j) {
    TMuxer& muxer = *job_.outputs_[j].Muxer;
    AVFormatContext* context = muxer.Context.get();
    // An output without streams is refused unless its format declares that it needs none.
    if (muxer.Streams.empty() && !(context->oformat->flags & AVFMT_NOSTREAMS)) {
      ff::av_dump_format(context, int(j), context->url, 1);
      SetupError(FormatText("Output file #%d does not contain any stream", int(j)));
    }
    total += int(muxer.Streams.size());
  }
  // This records how many streams the first output has.
  joinSegmentSize_ = int(job_.outputs_.front().Muxer->Streams.size());

  const auto& maps = settings_.StreamMaps;
  if (!maps.empty()) {
    // Maps are positional: map n feeds the output stream with GlobalIndex n, counted across all
    // outputs. The two counts must therefore match.
    if (int(maps.size()) != total)
      SetupError("Number of stream maps must match number of output streams");
    auto valid = [&](int file, int stream) {
      return file >= 0 && size_t(file) < job_.inputs_.size() && stream >= 0 &&
             stream < fileStreamCount_[size_t(file)];
    };
    // Both the source and the sync stream are checked here, so PairOutputStream can index
    // fileFirstStream_ without further checks.
    for (const TStreamMap& map : maps) {
      if (!valid(map.File, map.Stream))
        SetupError(FormatText("Could not find input stream #%d.%d", map.File, map.Stream));
      if (!valid(map.SyncFile, map.SyncStream))
        SetupError(FormatText("Could not find sync stream #%d.%d", map.SyncFile, map.SyncStream));
    }
  }

  int n = 0;
  for (size_t j = 0; j < job_.outputs_.size(); ++j) {
    TMuxer& muxer = *job_.outputs_[j].Muxer;
    for (size_t k = 0; k < muxer.Streams.size(); ++k, ++n) {
      auto ost = std::make_unique<TOutputStream>();
      ost->FileIndex = int(j);
      ost->Index = int(k);
      // The global number serves both as the map index and as the index of the stream's two-pass
      // log file.
      ost->GlobalIndex = n;
      ost->Muxer = &muxer;
      ost->Mux = muxer.Streams[k].get();
      ost->Stream = ost->Mux->Stream;
      PairOutputStream(*ost, maps.empty() ? -1 : n);
      outputStreams_.push_back(std::move(ost));
    }
  }
}

void TTranscode::PairOutputStream(TOutputStream& ost, int mapIndex) {
  AVMediaType type = ost.Mux->Type;
  AVFormatContext* outContext = ost.Muxer->Context.get();
  auto notFound = [&](const std::string& text) {
    ff::av_dump_format(outContext, ost.FileIndex, outContext->url, 1);
    SetupError(text);
  };
  int source = -1, sync = -1;
  if (mapIndex >= 0) {
    const TStreamMap& map = settings_.StreamMaps[size_t(mapIndex)];
    // The file and stream pair is turned into the flat index described in BuildInputStreams.
    source = fileFirstStream_[size_t(map.File)] + map.Stream;
    sync = fileFirstStream_[size_t(map.SyncFile)] + map.SyncStream;
    AVMediaType inputType = inputStreams_[size_t(source)]->Stream->codecpar->codec_type;
    if (inputType != type)
      notFound(FormatText("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", map.File,
                      map.Stream, MediaTypeName(inputType).c_str(), ost.FileIndex, ost.Index,
                      MediaTypeName(type).c_str()));
  } else {
    bool join = job_.joinMode_;
    bool programSelected = false;
    for (const TInputFile& input : job_.inputs_) programSelected |= input.ProgramId != 0;
    int64_t bestFrames = -1;
    for (size_t i = 0; i < inputStreams_.size(); ++i) {
      const TInputStream& ist = *inputStreams_[i];
      // The first pass looks only at streams that no earlier output has taken (Discard still set)
      // and that the demuxer does not discard. It prefers the one with the highest nb_frames. The
      // comparison is strict, so on a tie the earlier stream wins. Example: two video streams with
      // nb_frames 0 give the first, because 0 > -1 holds only once.
      if (!ist.Discard || ist.Stream->discard == AVDISCARD_ALL) continue;
      if (ist.Stream->codecpar->codec_type != type) continue;
      if (ist.Stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;  // cover pictures
      // In join mode a segment's outputs draw only from the input file with the same index.
      if (join && ist.FileIndex != ost.FileIndex) continue;
      if (ist.Stream->nb_frames > bestFrames) {
        bestFrames = ist.Stream->nb_frames;
        source = int(i);
      }
    }
    // The fallback may reuse a stream already taken by another output. It does not break, so the
    // last matching stream wins. It is skipped when a program was selected or in join mode.
    if (source < 0 && !programSelected && !join)
      for (size_t i = 0; i < inputStreams_.size(); ++i) {
        const TInputStream& ist = *inputStreams_[i];
        if (ist.Stream->discard != AVDISCARD_ALL && ist.Stream->codecpar->codec_type == type &&
            !(ist.Stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
          source = int(i);
      }
    // A join member without pictures or sound contributes black pictures or
    // silence for its duration (a copied stream has nothing to make them).
    bool fillable = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
    // Only join mode leaves an output without a source. Every other path either finds one or
    // throws, so outside join mode SourceIndex is always a valid index.
    if (source < 0 && join && fillable && !ost.Mux->Copy) {
      ost.SourceIndex = ost.SyncIndex = -1;
      ost.Active = true;
      return;
    }
    if (source < 0)
      notFound(FormatText("Could not find input stream matching output stream #%d.%d (%s)",
                      ost.FileIndex, ost.Index, MediaTypeName(type).c_str()));
    sync = source;
  }
  ost.SourceIndex = source;
  ost.SyncIndex = sync;
  ost.Active = true;
  // Clearing Discard makes Loop keep this stream's packets, and keeps later automatic pairings
  // from choosing it in their first pass.
  inputStreams_[size_t(source)]->Discard = false;
  inputStreams_[size_t(source)]->Outputs.push_back(&ost);
}

void TTranscode::MarkDecodedStreams() {
  for (auto& ost : outputStreams_) {
    if (ost->Mux->Copy || ost->SourceIndex < 0) continue;
    TInputStream& ist = *inputStreams_[size_t(ost->SourceIndex)];
    // KeepSubtitleKind may turn the output into a copy, which is why Copy is tested again below.
    // In that case it marks the decoder itself.
    if (ost->Mux->Type == AVMEDIA_TYPE_SUBTITLE) KeepSubtitleKind(*ost, ist);
    if (!ost->Mux->Copy) ist.DecodingNeeded = true;
  }
}

// A subtitle decoder gives pictures or text and an encoder takes only its
// own kind: DVD pictures cannot become SubRip text, nor text DVD pictures.
// Such a stream is copied as it is when the output format can hold its
// codec (DVD pictures into Matroska or MP4), and refused before the
// conversion starts otherwise.  A copied stream is still decoded, for the
// durations its packets may lack.
void TTranscode::KeepSubtitleKind(TOutputStream& ost, TInputStream& ist) {
  constexpr int Kinds = AV_CODEC_PROP_BITMAP_SUB | AV_CODEC_PROP_TEXT_SUB;
  const AVCodecID inputCodec = ist.Stream->codecpar->codec_id;
  const AVCodecDescriptor* in = ff::avcodec_descriptor_get(inputCodec);
  const AVCodecDescriptor* out = ff::avcodec_descriptor_get(ost.Encoder()->codec_id);
  // The method returns unless both codecs are known, both are subtitle kinds, and they share no
  // kind. Only a bitmap-to-text or text-to-bitmap pair goes on.
  if (!in || !out || !(in->props & Kinds) || !(out->props & Kinds) || (in->props & out->props & Kinds))
    return;
  const AVOutputFormat* format = ost.Muxer->Context->oformat;
  // avformat_query_codec returns 1 only when the format can store the codec. Any other answer,
  // including an unknown one, refuses the stream.
  if (ff::avformat_query_codec(format, inputCodec, FF_COMPLIANCE_NORMAL) != 1)
    SetupError(FormatText("Subtitle stream #%d.%d: %s subtitles cannot be encoded as %s, and %s cannot hold them",
                          ost.FileIndex, ost.Index, in->name, out->name, format->name));
  DefaultLogger().Log(&job_, llWarning,
                      FormatText("Subtitle stream #%d.%d: %s subtitles cannot be encoded as %s; copied as they are",
                                 ost.FileIndex, ost.Index, in->name, out->name));
  ost.Mux->Copy = true;
  ist.DecodingNeeded = true;
}

void TTranscode::SetupStreamParameters() {
  for (auto& ostPtr : outputStreams_) {
    TOutputStream& ost = *ostPtr;
    // In join mode only file 0's streams carry the output's metadata, disposition and copy
    // parameters.
    bool firstSegment = !job_.joinMode_ || ost.FileIndex == 0;
    if (ost.SourceIndex < 0) {
      // Black pictures or silence: encoded, fed by no input.
      ost.EncodingNeeded = true;
      // Generated streams still honour two-pass flags, so they need a log file like encoded ones.
      if (firstSegment && (ost.Encoder()->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
        OpenPassLog(ost);
      continue;
    }
    TInputStream& ist = *inputStreams_[size_t(ost.SourceIndex)];
    if (firstSegment) {
      if (settings_.MetadataStreamsAutoCopy)
        ff::av_dict_copy(&ost.Stream->metadata, ist.Stream->metadata, AV_DICT_DONT_OVERWRITE);
      ost.Stream->disposition = ist.Stream->disposition;
    }
    if (ost.Mux->Copy) {
      // Copied streams are set up once. Encoded streams are set up for every segment because each
      // segment's decoder may deliver a different geometry.
      if (firstSegment) SetupCopiedStream(ost, ist);
    } else {
      SetupEncodedStream(ost, ist);
    }
  }
}

void TTranscode::SetupCopiedStream(TOutputStream& ost, TInputStream& ist) {
  const AVCodecParameters* in = ist.Stream->codecpar;
  AVCodecParameters* out = ost.Stream->codecpar;
  AVCodecContext* settings = ost.Encoder();
  // The 8 bytes of headroom keep the extradata size, with room added, within an int.
  if (int64_t(in->extradata_size) + 8 > INT_MAX)
    SetupError("icodec.extradata_size is invalid (too large)");
  if (in->codec_type != AVMEDIA_TYPE_AUDIO && in->codec_type != AVMEDIA_TYPE_VIDEO &&
      in->codec_type != AVMEDIA_TYPE_SUBTITLE)
    SetupError("invalid codec_type of output stream");
  // A volume of 256 means unchanged. Any other value needs decoded samples, which a copy does not
  // have.
  if (in->codec_type == AVMEDIA_TYPE_AUDIO && settings_.AudioVolume != 256)
    SetupError("-acodec copy and -vol are incompatible (frames are not decoded)");
  // Hooks and previews need decoded frames.
  std::string hooks = CheckCopyCompatibility(job_.Hooks, in->codec_type);
  if (!hooks.empty()) SetupError(hooks);
  if (in->codec_type == AVMEDIA_TYPE_VIDEO &&
      ScriptNeedsDecodedVideo(job_.inputs_[size_t(ist.FileIndex)]))
    SetupError("The video of a subtitled script input cannot be copied: its pictures change");
  uint32_t userTag = settings->codec_tag;
  AVRational sar = settings->sample_aspect_ratio;
  if (ff::avcodec_parameters_copy(out, in) < 0) SetupError("av_mallocz fail");
  const AVOutputFormat* format = ost.Muxer->Context->oformat;
  // Codec tag choice: a user tag always wins. Otherwise the input's tag is kept when the format
  // has no tag table, when its table maps that tag back to the same codec, or when it has no tag
  // for the codec. Otherwise 0 leaves the choice to the muxer.
  if (userTag) {
    out->codec_tag = userTag;
  } else if (!format->codec_tag ||
             ff::av_codec_get_id(format->codec_tag, in->codec_tag) == in->codec_id ||
             !ff::av_codec_get_tag(format->codec_tag, in->codec_id)) {
    out->codec_tag = in->codec_tag;
  } else {
    out->codec_tag = 0;
  }
  // These two audio cases have block_align cleared instead of carrying the input's value.
  if (in->codec_type == AVMEDIA_TYPE_AUDIO &&
      ((in->codec_id == AV_CODEC_ID_MP3 && in->block_align == 1) || in->codec_id == AV_CODEC_ID_AC3))
    out->block_align = 0;
  // An aspect ratio given on the encoder settings overrides the copied one only when its numerator
  // is nonzero. It is set on both the parameters and the stream.
  if (in->codec_type == AVMEDIA_TYPE_VIDEO && sar.num) {
    out->sample_aspect_ratio = sar;
    ost.Stream->sample_aspect_ratio = sar;
  }
  // A copied stream takes its time base and frame rates from the input stream, not from an
  // encoder.
  ost.Stream->time_base = ist.Stream->time_base;
  ost.Stream->avg_frame_rate = ist.Stream->avg_frame_rate;
  ost.Stream->r_frame_rate = ist.Stream->r_frame_rate;
}

void TTranscode::SetupEncodedStream(TOutputStream& ost, TInputStream& ist) {
  AVCodecContext* enc = ost.Encoder();
  AVCodecContext* dec = ist.Decoder();
  bool firstSegment = !job_.joinMode_ || ost.FileIndex == 0;
  switch (enc->codec_type) {
    case AVMEDIA_TYPE_VIDEO: {
      if (enc->pix_fmt == AV_PIX_FMT_NONE)
        SetupError("Video pixel format is unknown, stream cannot be encoded");
      // A script input may deliver narrower pictures than its decoder's.
      ost.InputWidth =
          ScriptDeliveredWidth(job_.inputs_[size_t(ist.FileIndex)], dec->width, dec->pix_fmt);
      ost.InputHeight = dec->height;
      ost.InputFormat = dec->pix_fmt;
      // An earlier join segment has set the encoder's geometry: this one's
      // pictures are fitted into that segment's, through a graph.  A frame
      // that keeps the picture's aspect fits every segment's into itself.
      TMuxStream& mux = *ost.Mux;
      bool settled = mux.GeometrySettled;
      // A later join segment is fitted to the settled geometry unless the mux stream's own Fit
      // already handles that in its graph.
      ost.FitToReference = job_.joinMode_ && settled && !mux.Fit;
      bool graph = !ost.Muxer->VideoFilters.empty() || ost.FitToReference || mux.Fit;
      // Example: a 1920x1080 yuv420p decoder feeding a 1280x720 encoder needs resampling. Without
      // a filter graph that is done by the scaler set up below.
      ost.VideoResample = enc->width != ost.InputWidth || enc->height != dec->height ||
                          enc->pix_fmt != dec->pix_fmt;
      if (ost.VideoResample && !graph) SetupScaler(ost);
      // Only the segment that settles the geometry copies the decoder's bit depth and chroma
      // location and records the reference geometry. Bit depth is cleared when pictures are
      // rescaled, since it no longer holds.
      if (!settled) {
        enc->bits_per_raw_sample = ost.VideoResample ? 0 : dec->bits_per_raw_sample;
        enc->chroma_sample_location = dec->chroma_sample_location;
        NoteReferenceGeometry(ost, PictureAspect(ist));
      }
      if (graph) {
        try {
          ConfigureFilters(ost, settled);
        } catch (const std::exception& error) {
          std::string text = error.what();
          // Filter failures of any kind are turned into a set-up error that keeps the underlying
          // text when there is one.
          SetupError(text.empty() ? "Error opening filters!" : "Error opening filters: " + text);
        }
      }
      // Settled after the first encoded segment, so every later segment takes the FitToReference
      // path.
      mux.GeometrySettled = true;
      break;
    }
    case AVMEDIA_TYPE_AUDIO:
      // The resampler is wanted in every case. AudioResample records whether the rate changes or
      // the audio sync method needs it.
      ost.AudioResample = enc->sample_rate != dec->sample_rate || settings_.AudioSyncMethod > 1;
      ost.ResampleFormat = dec->sample_fmt;
      ost.ResampleChannels = dec->ch_layout.nb_channels;
      ost.ResampleRate = dec->sample_rate;
      ost.ResamplerWanted = true;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      break;
    default:
      SetupError("invalid codec_type of output stream");
  }
  ost.EncodingNeeded = true;
  ist.DecodingNeeded = true;
  if (firstSegment && (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) OpenPassLog(ost);
}

void TTranscode::OpenPassLog(TOutputStream& ost) {
  AVCodecContext* enc = ost.Encoder();
  // The name depends only on the prefix and the global stream number, so pass 1 and pass 2 of the
  // same command line find the same file.
  std::string name = PassLogFileName(settings_.PassLogFileName, ost.GlobalIndex);
  // Encoders that keep their own statistics file (libx264) are pointed at it.
  if (enc->priv_data && ff::av_opt_find2(enc->priv_data, "stats", nullptr, 0, 0, nullptr))
    ff::av_opt_set(enc->priv_data, "stats", name.c_str(), 0);
  // When both pass flags are set, this pass-1 branch wins and nothing is read.
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    ost.Mux->PassLogFile.reset(std::fopen(name.c_str(), "wb"));
    if (!ost.Mux->PassLogFile) SetupError("Cannot write log file " + name + " for pass-1 encoding");
    return;
  }
  // Pass 2 reads the whole file into an av_malloc buffer that ends in a NUL byte, and hands that
  // buffer to the encoder as stats_in.
  std::ifstream file(name, std::ios::binary);
  std::ostringstream content;
  if (!file || !(content << file.rdbuf()))
    SetupError("Cannot read file: Error reading log file \"" + name + "\" for pass-2 encoding");
  std::string text = content.str();
  auto* stats = static_cast<char*>(ff::av_malloc(text.size() + 1));
  if (!stats)
    SetupError("Could not allocate file buffer: Error reading log file \"" + name +
               "\" for pass-2 encoding");
  std::memcpy(stats, text.c_str(), text.size() + 1);
  enc->stats_in = stats;
}

void TTranscode::OpenDecoders() {
  for (auto& istPtr : inputStreams_) {
    TInputStream& ist = *istPtr;
    if (!ist.DecodingNeeded) continue;
    AVCodecContext* dec = ist.Decoder();
    AVMediaType type = ist.Stream->codecpar->codec_type;
    // A forced decoder from the input's slot takes precedence over the default decoder for the
    // codec id.
    const AVCodec* codec = ist.Slot->ForcedDecoder ? ist.Slot->ForcedDecoder
                                                   : ff::avcodec_find_decoder(ist.Stream->codecpar->codec_id);
    std::string failure;
    if (!codec)
      failure = FormatText("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                       int(ist.Stream->codecpar->codec_id), ist.FileIndex, ist.StreamIndex,
                       MediaTypeName(type).c_str());
    else if (OpenCodecLocked(dec, codec, nullptr) < 0)
      failure = FormatText("Error while opening decoder for input stream #%d.%d (%s)", ist.FileIndex,
                       ist.StreamIndex, MediaTypeName(type).c_str());
    // The stream mapping is logged before the error so the log shows which pairing failed.
    if (!failure.empty()) {
      LogStreamMapping();
      DefaultLogger().Log(&job_, llError, failure);
      SetupError(failure);
    }
    // The open state is changed under CodecListLock, the lock that the open-codec helpers also
    // use.
    std::lock_guard lock(CodecListLock());
    ist.Slot->DecoderOpen = true;
  }
}

void TTranscode::OpenEncoders() {
  for (auto& ostPtr : outputStreams_) {
    TOutputStream& ost = *ostPtr;
    // In join mode only file 0's encoders are opened. Generated streams are opened too, since they
    // set EncodingNeeded.
    if (!ost.EncodingNeeded || (job_.joinMode_ && ost.FileIndex > 0)) continue;
    AVCodecContext* enc = ost.Encoder();
    const char* typeName = nullptr;
    std::string type = MediaTypeName(enc->codec_type);
    typeName = type.c_str();
    const AVCodec* codec = ost.Mux->Encoder ? ost.Mux->Encoder : ff::avcodec_find_encoder(enc->codec_id);
    auto fail = [&](const std::string& text) {
      LogStreamMapping();
      DefaultLogger().Log(&job_, llError, text);
      SetupError(text);
    };
    if (!codec)
      fail(FormatText("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                  int(enc->codec_id), ost.FileIndex, ost.Index, typeName));
    AVCodecContext* dec = ost.SourceIndex >= 0 ? inputStreams_[size_t(ost.SourceIndex)]->Decoder()
                                               : nullptr;
    if (dec && dec->subtitle_header && !enc->subtitle_header) {
      // The extra zero byte from av_mallocz keeps the copied header NUL-terminated.
      enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(size_t(dec->subtitle_header_size) + 1));
      if (!enc->subtitle_header) SetupError("av_malloc failed");
      std::memcpy(enc->subtitle_header, dec->subtitle_header, size_t(dec->subtitle_header_size));
      enc->subtitle_header_size = dec->subtitle_header_size;
    }
    if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) enc->time_base = AV_TIME_BASE_Q;
    if (OpenCodecLocked(enc, codec, nullptr) < 0)
      fail(FormatText("Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect "
                  "parameters such as bit_rate, rate, width or height. Please check error log "
                  "message to find out more detail information.",
                  ost.FileIndex, ost.Index, typeName));
    {
      std::lock_guard lock(CodecListLock());
      ost.Mux->EncoderOpen = true;
    }
    // Only an opened encoder has final parameters such as extradata and time base, so the stream
    // takes them from it here.
    ff::avcodec_parameters_from_context(ost.Stream->codecpar, enc);
    ost.Stream->time_base = enc->time_base;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) ost.Stream->avg_frame_rate = enc->framerate;
    extraSize_ += enc->extradata_size;
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
      // The FIFO starts with room for one encoder frame, or 1024 samples when the frame size is 0
      // or smaller.
      ost.Mux->Fifo.reset(ff::av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels,
                                                  std::max(enc->frame_size, 1024)));
      if (!ost.Mux->Fifo) SetupError("av_fifo_alloc fail");
    }
  }
}

void TTranscode::SetupBitstreamFilters() {
  for (auto& ostPtr : outputStreams_) {
    TOutputStream& ost = *ostPtr;
    TMuxStream& mux = *ost.Mux;
    // Streams without filter names are skipped. So are mux streams whose chain already exists,
    // which is the case when several output streams share one mux stream.
    if (mux.BitstreamFilterNames.empty() || !mux.BitstreamFilters.empty()) continue;
    const AVCodecParameters* par = ost.Stream->codecpar;
    AVRational timeBase = ost.Stream->time_base;
    for (const std::string& name : mux.BitstreamFilterNames) {
      const AVBitStreamFilter* filter = ff::av_bsf_get_by_name(name.c_str());
      if (!filter) SetupError("Unknown bitstream filter " + name);
      AVBSFContext* raw = nullptr;
      if (ff::av_bsf_alloc(filter, &raw) < 0) SetupError("av_mallocz fail");
      TBsfPtr bsf(raw);
      // Each filter reads the parameters and time base that the previous one produces. The last
      // filter's output parameters become the stream's.
      ff::avcodec_parameters_copy(bsf->par_in, par);
      bsf->time_base_in = timeBase;
      int rc = ff::av_bsf_init(bsf.get());
      if (rc < 0)
        SetupError(ErrorText(FormatText("%s failed for stream %d, codec %s", name.c_str(), ost.Index,
                                    mux.Copy ? "copy" : ff::avcodec_get_name(par->codec_id)),
                             rc));
      par = bsf->par_out;
      timeBase = bsf->time_base_out;
      mux.BitstreamFilters.push_back(std::move(bsf));
    }
    ff::avcodec_parameters_copy(ost.Stream->codecpar, par);
  }
}

void TTranscode::InitTimestamps() {
  for (auto& ist : inputStreams_) {
    AVRational rate = ist->Stream->avg_frame_rate;
    int delay = ist->Stream->codecpar->video_delay;
    // Pts starts negative by the codec's delay in microseconds. Example: a delay of 2 frames at
    // 25/1 fps gives -av_rescale(2, 1000000, 25) = -80000. Without a known rate it starts at 0.
    ist->Pts = rate.num && rate.den
                   ? -ff::av_rescale(delay, int64_t(AV_TIME_BASE) * rate.den, rate.num)
                   : 0;
    ist->NextPts = AV_NOPTS_VALUE;
    ist->IsStart = true;
  }
}

void TTranscode::CopyMetadata() {
  auto& outputs = job_.outputs_;
  auto& inputs = job_.inputs_;
  for (const TMetadataMap& map : settings_.MetadataMaps) {
    // A map with a negative file index is skipped without error.
    if (map.Out.File < 0 || map.In.File < 0) continue;
    auto fail = [&](const char* kind, int index) {
      std::string text = FormatText("Invalid %s index %d while processing metadata maps", kind, index);
      DefaultLogger().Log(&job_, llError, text);
      SetupError(text);
    };
    if (size_t(map.Out.File) >= outputs.size()) fail("output file", map.Out.File);
    if (size_t(map.In.File) >= inputs.size()) fail("input file", map.In.File);
    const char* kind = "";
    AVDictionary** out = MetadataOf(outputs[size_t(map.Out.File)].Muxer->Context.get(), map.Out, kind);
    if (!out) fail(kind, map.Out.Index);
    AVDictionary** in = MetadataOf(inputs[size_t(map.In.File)].Context.get(), map.In, kind);
    if (!in) fail(kind, map.In.Index);
    // Because nothing is overwritten, values already present, including those from earlier maps,
    // win over later ones.
    ff::av_dict_copy(out, *in, AV_DICT_DONT_OVERWRITE);
  }
  // The first input's global metadata goes to every output whose muxer differs from the previous
  // entry's. Runs of outputs that share a muxer get it only once.
  if (settings_.MetadataGlobalAutoCopy && !inputs.empty())
    for (size_t j = 0; j < outputs.size(); ++j)
      if (j == 0 || outputs[j].Muxer != outputs[j - 1].Muxer)
        ff::av_dict_copy(&outputs[j].Muxer->Context->metadata, inputs[0].Context->metadata,
                         AV_DICT_DONT_OVERWRITE);
}

void TTranscode::CopyChapters() {
  auto& outputs = job_.outputs_;
  auto& inputs = job_.inputs_;
  auto copy = [&](size_t in, size_t out) {
    CopyChaptersBetween(inputs[in].Context.get(), outputs[out].Muxer->Context.get(),
                        startTime_ - inputs[in].TsOffset, recordingTime_,
                        settings_.MetadataChaptersAutoCopy);
  };
  for (const TChapterMap& map : settings_.ChapterMaps) {
    if (map.InFile < 0 || map.OutFile < 0) continue;
    std::string text;
    if (size_t(map.InFile) >= inputs.size())
      text = FormatText("Invalid input file index %d in chapter mapping.", map.InFile);
    else if (size_t(map.OutFile) >= outputs.size())
      text = FormatText("Invalid output file index %d in chapter mapping.", map.OutFile);
    if (!text.empty()) {
      DefaultLogger().Log(&job_, llError, text);
      SetupError(text);
    }
    copy(size_t(map.InFile), size_t(map.OutFile));
  }
  // Any explicit chapter map turns off the automatic copy.
  if (!settings_.ChapterMaps.empty()) return;
  // Only the first input that has chapters is copied, to each distinct muxer. Then the loop stops.
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].Context->nb_chapters == 0) continue;
    for (size_t j = 0; j < outputs.size(); ++j)
      if (j == 0 || outputs[j].Muxer != outputs[j - 1].Muxer) copy(i, j);
    break;
  }
}

void TTranscode::WriteHeaders() {
  auto& outputs = job_.outputs_;
  std::vector<AVFormatContext*> rtp;
  for (size_t j = 0; j < outputs.size(); ++j) {
    TMuxer& muxer = *outputs[j].Muxer;
    // Outputs that share a muxer have its header written only once.
    if (muxer.HeaderWritten) continue;
    int rc = ff::avformat_write_header(muxer.Context.get(), nullptr);
    CheckOutputWrites(muxer);
    if (rc < 0) {
      std::string text =
          FormatText("Could not write header for output file #%d (incorrect codec parameters ?)", int(j));
      LogStreamMapping();
      DefaultLogger().Log(&job_, llError, text);
      SetupError(text);
    }
    muxer.HeaderWritten = true;
    if (std::strcmp(muxer.Context->oformat->name, "rtp") == 0) rtp.push_back(muxer.Context.get());
  }
  // The SDP is printed only when the number of RTP muxers equals the number of outputs.
  if (!rtp.empty() && rtp.size() == outputs.size()) {
    char sdp[2048] = {};
    ff::av_sdp_create(rtp.data(), int(rtp.size()), sdp, sizeof sdp);
    DefaultLogger().Log(&job_, llInfo, std::string("SDP:\r\n") + TrimText(sdp));
  }
  for (size_t j = 0; j < outputs.size(); ++j)
    if (j == 0 || outputs[j].Muxer != outputs[j - 1].Muxer)
      ff::av_dump_format(outputs[j].Muxer->Context.get(), int(j), outputs[j].Muxer->Context->url, 1);
  if (settings_.Verbose >= 0) LogStreamMapping();
}

void TTranscode::LogStreamMapping() {
  DefaultLogger().Log(&job_, llVerbose, "Stream mapping:");
  for (auto& ostPtr : outputStreams_) {
    const TOutputStream& ost = *ostPtr;
    std::string type = MediaTypeName(ost.Mux->Type);
    if (ost.SourceIndex < 0) {
      DefaultLogger().Log(&job_, llVerbose,
                          FormatText("  %s -> #%d.%d (%s)",
                                     ost.Mux->Type == AVMEDIA_TYPE_VIDEO ? "Black" : "Silence",
                                     job_.joinMode_ ? 0 : ost.FileIndex, ost.Index, type.c_str()));
      continue;
    }
    const TInputStream& source = *inputStreams_[size_t(ost.SourceIndex)];
    std::string line = FormatText("  Stream #%d.%d -> #%d.%d (%s)", source.FileIndex, source.StreamIndex,
                              job_.joinMode_ ? 0 : ost.FileIndex, ost.Index, type.c_str());
    // The sync stream is shown only when a map set it apart from the source.
    if (ost.SyncIndex != ost.SourceIndex) {
      const TInputStream& sync = *inputStreams_[size_t(ost.SyncIndex)];
      std::string syncType = MediaTypeName(sync.Stream->codecpar->codec_type);
      line += FormatText(" [sync #%d.%d (%s)]", sync.FileIndex, sync.StreamIndex, syncType.c_str());
    }
    DefaultLogger().Log(&job_, llVerbose, line);
  }
}

}  // namespace vidora
