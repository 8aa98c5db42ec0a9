// The ends of the conversion: a join segment's end (its decoders flushed,
// its streams brought to one end, the next segment's timestamps continued),
// draining the decoders and encoders, and closing the codecs.
#include "FFmpegTranscode.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "FFApi.h"
#include "FFLog.h"
#include "FFUtils.h"

namespace vidora {

bool TTranscode::EndJoinSegment(int file) {
  bool last = size_t(file) + 1 >= job_.inputs_.size();
  FlushDecoders(file);
  // The last segment is aligned with the end of the conversion (Finish).
  if (last) return true;
  AlignStreamEnds(file);
  // The next segment's streams go on counting where these stopped.
  for (auto& ost : outputStreams_) {
    if (ost->FileIndex != file + 1) continue;
    const TOutputStream& before = *outputStreams_[size_t(ost->GlobalIndex - joinSegmentSize_)];
    ost->SyncOpts = before.SyncOpts;
    ost->FrameNumber = before.FrameNumber;
  }
  // The segment ends with its pictures, which the alignment brought within a
  // frame of its sound; without pictures, with its longest stream.
  double end = 0, videoEnd = -1;
  for (auto& ost : outputStreams_) {
    if (ost->FileIndex != file) continue;
    end = std::max(end, ContentEnd(*ost));
    if (ost->EncodingNeeded && ost->Mux->Type == AVMEDIA_TYPE_VIDEO)
      videoEnd = std::max(videoEnd, ContentEnd(*ost));
    ost->Active = false;
  }
  if (videoEnd >= 0) end = videoEnd;
  job_.inputs_[size_t(file) + 1].TsOffset += std::llround(end * AV_TIME_BASE);
  currentInput_ = file + 1;
  return false;
}

void TTranscode::FlushDecoders(int segment) {
  for (auto& ist : inputStreams_) {
    if (!ist->DecodingNeeded || ist->Flushed) continue;
    if (segment >= 0 && ist->FileIndex != segment) continue;
    ProcessPacket(*ist, nullptr);
    ist->Flushed = true;
  }
}

void TTranscode::DrainEncoders() {
  for (auto& ost : outputStreams_) {
    if (!ost->EncodingNeeded || ost->Mux->Drained) continue;
    // A join's encoders go on with the counters of its current segment.
    if (job_.joinMode_ && ost->FileIndex != currentInput_) continue;
    if (ost->Mux->Type == AVMEDIA_TYPE_VIDEO) {
      DrainVideo(*ost);
    } else if (ost->Mux->Type == AVMEDIA_TYPE_AUDIO) {
      DrainAudio(*ost, true);
    }
    ost->Mux->Drained = true;
  }
}

double TTranscode::ContentEnd(const TOutputStream& ost) const {
  if (!ost.EncodingNeeded || ost.Mux->Type == AVMEDIA_TYPE_SUBTITLE) return ost.Mux->Position;
  const AVCodecContext* enc = ost.Mux->Context.get();
  if (ost.Mux->Type == AVMEDIA_TYPE_AUDIO) {
    int64_t waiting = ost.Mux->Fifo ? ff::av_audio_fifo_size(ost.Mux->Fifo.get()) : 0;
    return double(ost.SyncOpts + waiting) / enc->sample_rate;
  }
  return double(ost.SyncOpts) * av_q2d(enc->time_base);
}

void TTranscode::AlignStreamEnds(int segment) {
  if (job_.stopRequested_ || settings_.OptShortest ||
      settings_.MaxVideoFrames != TFFmpegSettings{}.MaxVideoFrames ||
      settings_.MaxAudioFrames != TFFmpegSettings{}.MaxAudioFrames)
    return;
  // One group per output file (a join segment is one part of its file).
  std::vector<std::vector<TOutputStream*>> groups;
  std::vector<const TMuxer*> muxers;
  for (auto& ost : outputStreams_) {
    if (segment >= 0 && ost->FileIndex != segment) continue;
    auto found = std::find(muxers.begin(), muxers.end(), ost->Muxer);
    if (found == muxers.end()) {
      muxers.push_back(ost->Muxer);
      groups.emplace_back();
      found = muxers.end() - 1;
    }
    groups[size_t(found - muxers.begin())].push_back(ost.get());
  }
  for (const auto& group : groups) AlignGroup(group);
}

void TTranscode::FillGaps(int segment) {
  // The black pictures and silence keep up with the segment's own streams,
  // so that the file stays interleaved.
  double reach = -1;
  for (auto& ost : outputStreams_) {
    if (ost->FileIndex != segment || ost->SourceIndex < 0) continue;
    AVMediaType type = ost->Mux->Type;
    if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) continue;
    double end = ContentEnd(*ost);
    reach = reach < 0 ? end : std::min(reach, end);
  }
  if (reach < 0) return;
  for (auto& ost : outputStreams_) {
    if (ost->FileIndex != segment || ost->SourceIndex >= 0 || ost->Mux->Drained) continue;
    AVCodecContext* enc = ost->Encoder();
    double missing = reach - ContentEnd(*ost);
    if (ost->Mux->Type == AVMEDIA_TYPE_VIDEO) {
      auto slots = int64_t(std::floor(missing / av_q2d(enc->time_base)));
      if (slots > 0) RepeatLastPicture(*ost, slots);
    } else {
      auto samples = int64_t(std::floor(missing * enc->sample_rate));
      if (samples > 0 && samples < INT32_MAX) {
        AddSilence(*ost, int(samples));
        EncodeAudioFifo(*ost, false);
      }
    }
  }
}

void TTranscode::AlignGroup(const std::vector<TOutputStream*>& group) {
  auto audioOrVideo = [](const TOutputStream& ost) {
    return ost.Mux->Type == AVMEDIA_TYPE_AUDIO || ost.Mux->Type == AVMEDIA_TYPE_VIDEO;
  };
  // The longest stream's end, one video frame, and one audio frame: the sound
  // reaches the encoder with its codecs' padding (a decoded MP3 is up to a
  // frame longer than its pictures), which is no gap to fill.
  double end = 0, videoFrame = 0, audioFrame = 0;
  for (const TOutputStream* ost : group) {
    if (!audioOrVideo(*ost)) continue;
    end = std::max(end, ContentEnd(*ost));
    if (!ost->EncodingNeeded) continue;
    const AVCodecContext* enc = ost->Mux->Context.get();
    if (ost->Mux->Type == AVMEDIA_TYPE_VIDEO)
      videoFrame = std::max(videoFrame, av_q2d(enc->time_base));
    else if (enc->sample_rate > 0)
      audioFrame = std::max(audioFrame, double(std::max(enc->frame_size, 1)) / enc->sample_rate);
  }
  for (TOutputStream* ost : group) {
    if (!ost->EncodingNeeded || ost->Mux->Drained || !audioOrVideo(*ost)) continue;
    AVCodecContext* enc = ost->Encoder();
    double missing = end - ContentEnd(*ost);
    bool filler = ost->SourceIndex < 0;  // black pictures or silence: made to measure
    if (filler && ost->Mux->Type == AVMEDIA_TYPE_VIDEO) {
      int64_t slots = std::llround(missing / av_q2d(enc->time_base));
      if (slots > 0) RepeatLastPicture(*ost, slots);
    } else if (ost->Mux->Type == AVMEDIA_TYPE_VIDEO) {
      double slack = videoFrame + audioFrame;
      if (missing <= slack) continue;
      auto slots = int64_t(std::ceil((missing - slack) / av_q2d(enc->time_base) - 1e-6));
      RepeatLastPicture(*ost, slots);
    } else if (missing > videoFrame || (filler && missing > 0)) {
      int64_t samples = std::llround(missing * enc->sample_rate);
      if (samples >= INT32_MAX) continue;
      AddSilence(*ost, int(samples));
      EncodeAudioFifo(*ost, false);
    }
  }
}

void TTranscode::Finish() {
  FlushDecoders(-1);
  AlignStreamEnds(job_.joinMode_ ? currentInput_ : -1);
  DrainEncoders();
  CheckSomethingWritten();
  std::string failure = WriteTrailers();
  Report(true, -1);
  CloseCodecs();
  // Closing may still find a write that never reached the disk.
  if (failure.empty()) failure = CloseOutputFiles();
  // Only a complete file takes its final name; a stopped one is kept under
  // an unfinished name by the release.
  // A stop that comes now changes neither (read once).
  const bool stopped = job_.stopRequested_;
  if (failure.empty() && !stopped) failure = CommitOutputFiles();
  if (!failure.empty()) throw FFmpegException(failure);
  job_.writtenDuration_ = WrittenDuration();
  job_.expectedDuration_ = ExpectedDuration();
  job_.completed_ = !stopped;
}

void TTranscode::CloseCodecs() {
  std::vector<TCodecContextPtr> closing;
  closing.reserve(outputStreams_.size() + inputStreams_.size());
  {
    std::lock_guard lock(CodecListLock());
    for (auto& ost : outputStreams_)
      if (ost->Mux->EncoderOpen) {
        closing.push_back(std::move(ost->Mux->Context));
        ost->Mux->EncoderOpen = false;
      }
    for (auto& ist : inputStreams_)
      if (ist->Slot->DecoderOpen) {
        closing.push_back(std::move(ist->Slot->Decoder));
        ist->Slot->DecoderOpen = false;
      }
  }
  FreeInOrder(closing);
}

void TTranscode::FlushOutputs(TInputStream& ist) {
  for (TOutputStream* ost : ist.Outputs) {
    if (!ost->EncodingNeeded || ost->Mux->Drained) continue;
    if (ost->Mux->Type == AVMEDIA_TYPE_VIDEO) {
      if (ost->Graph && ff::av_buffersrc_add_frame_flags(ost->GraphSource, nullptr, 0) >= 0)
        PullFiltered(*ost, ist);
    } else if (ost->Mux->Type == AVMEDIA_TYPE_AUDIO) {
      DrainAudio(*ost, false);
    }
  }
}

}  // namespace vidora
