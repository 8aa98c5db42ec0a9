// The ends of the conversion: a join segment's end (its decoders flushed,
// the next segment's timestamps continued), draining the decoders and
// encoders, the trailers, and closing the codecs.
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
  CheckSomethingWritten();
  std::string failure = WriteTrailers();
  Report(true, -1);
  CloseCodecs();
  // Closing may still find a write that never reached the disk.
  if (failure.empty()) failure = CloseOutputFiles();
  if (!failure.empty()) throw FFmpegException(failure);
  job_.completed_ = !job_.stopRequested_;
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

}  // namespace vidora
