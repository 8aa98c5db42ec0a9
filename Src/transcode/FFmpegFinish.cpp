// The end of a conversion: trailers, closing the outputs' byte streams, the
// checks that keep a conversion that did not write a complete file from
// counting as finished, and the final names of the complete files.  Every
// failure found here ends the conversion with an exception; the release that
// follows then deletes the files it created.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "FFApi.h"
#include "FFLog.h"
#include "FFUtils.h"
#include "FFmpegTranscode.h"
#include "OutputParts.h"

namespace vidora {

namespace {

// The text of a muxer's failure: its byte stream's own error first (the
// system's reason), else a failing library call's result; "" when neither.
std::string OutputFailureText(const TMuxer& muxer, int rc) {
  const AVIOContext* pb = muxer.Context ? muxer.Context->pb : nullptr;
  if (pb && pb->error < 0) return ErrorText(muxer.FileName, pb->error);
  return rc < 0 ? ErrorText(muxer.FileName, rc) : std::string();
}

// Each muxer once: join entries share theirs.
std::vector<TMuxer*> DistinctMuxers(const std::vector<TOutputFile>& outputs) {
  std::vector<TMuxer*> muxers;
  for (size_t j = 0; j < outputs.size(); ++j)
    if (j == 0 || outputs[j].Muxer != outputs[j - 1].Muxer) muxers.push_back(outputs[j].Muxer.get());
  return muxers;
}

}  // namespace

void CheckOutputWrites(const TMuxer& muxer) {
  std::string text = OutputFailureText(muxer, 0);
  if (!text.empty()) throw FFmpegException(text);
}

void TTranscode::CheckSomethingWritten() const {
  // A stopped conversion keeps whatever it wrote, even nothing.
  if (job_.stopRequested_) return;
  bool expected = false;
  for (const auto& ost : outputStreams_) {
    AVMediaType type = ost->Mux->Type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    if (ost->FrameNumber > 0) return;
    expected = true;
  }
  if (expected) throw FFmpegException(NothingWrittenText());
}

std::string TTranscode::NothingWrittenText() const {
  if (job_.inputs_.size() == 1) {
    const TInputFile& input = job_.inputs_.front();
    int64_t duration = input.Context->duration;
    int64_t start = input.StartTime + startTime_;
    if (duration != AV_NOPTS_VALUE && duration > 0 && start >= duration)
      return "Nothing to convert: the conversion starts at " + DurationText(start) +
             ", after the end of " + input.FileName + " (" + DurationText(duration) + ").";
  }
  return "Nothing was converted: the output received no audio and no video frames.";
}

std::string TTranscode::WriteTrailers() {
  std::string failure;
  for (TMuxer* muxer : DistinctMuxers(job_.outputs_)) {
    if (!muxer->HeaderWritten) continue;
    AVFormatContext* context = muxer->Context.get();
    int rc = ff::av_write_trailer(context);
    if (context->pb) ff::avio_flush(context->pb);
    std::string text = OutputFailureText(*muxer, rc);
    if (text.empty()) continue;
    // The first failure ends the conversion (and is logged then); later ones
    // are logged here.
    if (failure.empty())
      failure = text;
    else
      DefaultLogger().Log(&job_, llError, text);
  }
  return failure;
}

std::string TTranscode::CommitOutputFiles() {
  for (TMuxer* muxer : DistinctMuxers(job_.outputs_)) {
    if (muxer->CreatedFile.empty() || muxer->FinalFile.empty()) continue;
    std::string committed;
    const int rc = CommitPart(muxer->CreatedFile, muxer->FinalFile, committed);
    if (rc < 0) return ErrorText(muxer->FinalFile, AVERROR(-rc));
    // Under its own name now (a numbered one when another program took the
    // planned name meanwhile): no longer the conversion's to remove.
    muxer->FinalFile = committed;
    muxer->KeptFile = committed;
    muxer->CreatedFile.clear();
  }
  return "";
}

int64_t TTranscode::WrittenDuration() const {
  int64_t shortest = -1;
  for (TMuxer* muxer : DistinctMuxers(job_.outputs_)) {
    int64_t start = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE;
    for (const auto& stream : muxer->Streams) {
      if (stream->Type != AVMEDIA_TYPE_VIDEO && stream->Type != AVMEDIA_TYPE_AUDIO) continue;
      if (stream->WrittenStart == AV_NOPTS_VALUE) continue;
      if (start == AV_NOPTS_VALUE || stream->WrittenStart < start) start = stream->WrittenStart;
      if (end == AV_NOPTS_VALUE || stream->WrittenEnd > end) end = stream->WrittenEnd;
    }
    if (start == AV_NOPTS_VALUE) continue;
    const int64_t duration = end - start;
    if (shortest < 0 || duration < shortest) shortest = duration;
  }
  return shortest;
}

int64_t TTranscode::ExpectedDuration() const {
  const TFFmpegSettings& s = settings_;
  if (s.OptShortest || s.MaxVideoFrames != INT_MAX || s.MaxAudioFrames != INT_MAX) return -1;
  int64_t total = 0;
  for (const TInputFile& input : job_.inputs_) {
    const AVFormatContext* context = input.Context.get();
    // A duration guessed from the bit rate is no promise the data broke.
    if (input.Dvd || context->duration == AV_NOPTS_VALUE || context->duration <= 0 ||
        context->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
      return -1;
    const int64_t length = std::max<int64_t>(context->duration - input.StartTime, 0);
    total = job_.joinMode_ ? total + length : std::max(total, length);
  }
  total -= startTime_;
  if (recordingTime_ != INT64_MAX) total = std::min(total, recordingTime_);
  return total > 0 ? total : -1;
}

std::string TTranscode::CloseOutputFiles() {
  std::string failure;
  for (TMuxer* muxer : DistinctMuxers(job_.outputs_)) {
    int rc = CloseOutputIo(muxer->Context.get());
    if (rc >= 0) continue;
    std::string text = ErrorText(muxer->FileName, rc);
    // The first failure ends the conversion (and is logged then); later ones
    // are logged here.
    if (failure.empty())
      failure = text;
    else
      DefaultLogger().Log(&job_, llError, text);
  }
  return failure;
}

}  // namespace vidora
