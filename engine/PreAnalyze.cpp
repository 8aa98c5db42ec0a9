#include "PreAnalyze.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdio>

#include "CommonHelpers.h"
#include "FFDecodeInfo.h"

namespace vidora {
namespace {

constexpr double MicrosecondsPerSecond = 1000000.0;

// The first video and audio streams of the open input, as far as it has them.
struct TProbedStreams {
  bool hasVideo = false;
  bool hasAudio = false;
  TVideoStreamInfo video;
  TAudioStreamInfo audio;
  int64_t containerDuration = AV_NOPTS_VALUE;
};

TProbedStreams ReadStreams(TFFDecoder& decoder) {
  TProbedStreams streams;
  // Asking for a stream the file lacks would log an error; the counts say it.
  streams.hasVideo = decoder.VideoStreamCount() > 0 && decoder.GetVideoStreamInfo(streams.video);
  streams.hasAudio = decoder.AudioStreamCount() > 0 && decoder.GetAudioStreamInfo(streams.audio);
  streams.containerDuration = decoder.FormatContext()->duration;
  return streams;
}

// Frames per second; 0 for a rate without a usable denominator, which the
// record's readers take as "not known".
double FramesPerSecond(TRational rate) {
  return rate.den >= 1 ? double(rate.num) / double(rate.den) : 0.0;
}

// The "Aspect" text, set only when the stream has a display aspect ratio.
void SetAspect(TTaskRecord& task, const TVideoStreamInfo& video) {
  if (!(video.DisplayAspectRatio > 0)) return;
  char text[sizeof task.Aspect];
  std::snprintf(text, sizeof text, "%.4f", double(video.DisplayAspectRatio));
  SetText(task.Aspect, text);
}

// Frame rate, picture size and aspect of a video stream, as source and output.
void SetPictureGeometry(TTaskRecord& task, const TVideoStreamInfo& video) {
  task.SourceFrameRate = FramesPerSecond(video.FrameRate);
  task.FrameRate = task.SourceFrameRate;
  task.SourceWidth = video.Width;
  task.Width = video.Width;
  task.SourceHeight = video.Height;
  task.Height = video.Height;
  SetAspect(task, video);
}

void SetInputInfoText(TTaskRecord& task, TFFDecoder& decoder) {
  // A failed allocation leaves the record without a text; the probe itself
  // still stands.
  SetInfoText(task, decoder.GetFileInfoText());
}

// Plain probing: every field from the input itself.
void FillFromInput(TTaskRecord& task, TFFDecoder& decoder, const std::string& path,
                   const TProbedStreams& streams) {
  task.Duration = streams.containerDuration;
  task.FileSize = decoder.FileSize();
  SetSourceFormat(task, decoder.ForcedFormat());
  SetText(task.SourceFile, path);
  SetText(task.OutputFileName, FileNamePart(GetText(task.SourceFile)));
  SetInputInfoText(task, decoder);
  task.AudioStreamCount = decoder.AudioStreamCount();
  task.VideoStreamCount = decoder.VideoStreamCount();

  if (streams.hasVideo) {
    const TVideoStreamInfo& video = streams.video;
    SetText(task.SourceVideoCodec, video.CodecName);
    SetText(task.VideoCodec, video.CodecName);
    SetPictureGeometry(task, video);
    task.SourceVideoBitRate = video.BitRate;
    task.VideoBitRate = video.BitRate;
  }
  if (streams.hasAudio) {
    const TAudioStreamInfo& audio = streams.audio;
    task.SourceChannels = audio.Channels;
    task.Channels = audio.Channels;
    SetText(task.SourceAudioCodec, audio.CodecName);
    SetText(task.AudioCodec, audio.CodecName);
    task.SourceSampleRate = audio.SampleRate;
    task.SampleRate = audio.SampleRate;
    task.SourceAudioBitRate = audio.BitRate;
    task.AudioBitRate = float(audio.BitRate);
  }
}

// Keep-saved probing of a generated script: the Saved* fields describe the
// real input; the script contributes what it may change (picture geometry,
// channels) and what only it has (its format and path).
void FillFromSaved(TTaskRecord& task, TFFDecoder& decoder, const std::string& path,
                   const TProbedStreams& streams, TSavedInfoText savedInfoText) {
  const int64_t savedDuration = task.SavedDuration;
  const int64_t savedFileSize = task.SavedFileSize;
  task.Duration = savedDuration > 0 ? savedDuration : streams.containerDuration;
  task.FileSize = savedFileSize > 0 ? savedFileSize : decoder.FileSize();
  SetSourceFormat(task, decoder.ForcedFormat());
  SetText(task.SourceFile, path);
  SetText(task.OutputFileName, FileNamePart(GetText(task.OriginalSource)));
  task.AudioStreamCount = decoder.AudioStreamCount();
  task.VideoStreamCount = decoder.VideoStreamCount();

  if (streams.hasVideo) {
    const std::string codec = GetText(task.SavedVideoCodec);
    SetText(task.SourceVideoCodec, codec);
    SetText(task.VideoCodec, codec);
    SetPictureGeometry(task, streams.video);
    task.SourceVideoBitRate = task.SavedVideoBitRate;
    task.VideoBitRate = task.SavedVideoBitRate;
  }
  if (streams.hasAudio) {
    task.SourceChannels = streams.audio.Channels;
    task.Channels = streams.audio.Channels;
    const std::string codec = GetText(task.SavedAudioCodec);
    SetText(task.SourceAudioCodec, codec);
    SetText(task.AudioCodec, codec);
    task.SourceSampleRate = task.SavedSampleRate;
    task.SampleRate = task.SavedSampleRate;
    task.SourceAudioBitRate = task.SavedAudioBitRate;
    task.AudioBitRate = float(task.SavedAudioBitRate);
  }
  if (savedInfoText == TSavedInfoText::Refresh) SetInputInfoText(task, decoder);
}

}  // namespace

int64_t EstimateFrameCount(const TFrameCountFacts& facts) {
  const bool durationKnown = facts.containerDuration != AV_NOPTS_VALUE;
  // std::llrint rounds in the default mode: to nearest, halves to even.
  if (!facts.hasVideo || facts.frameRate.den < 1) {
    if (!durationKnown) return 0;
    return std::llrint(double(facts.containerDuration) / MicrosecondsPerSecond * 10);
  }
  int64_t duration = 0;
  if (facts.videoDuration > 0)
    duration = facts.videoDuration;
  else if (durationKnown)
    duration = facts.containerDuration;
  else
    return 0;
  return std::llrint(double(duration) / MicrosecondsPerSecond * facts.frameRate.num /
                     facts.frameRate.den);
}

std::string FileNamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool PreAnalysizeFile(TProbeSession& session, const std::string& path, TTaskRecord& task,
                      bool keepSaved, TSavedInfoText savedInfoText) {
  if (!session.OpenVideoFile(path)) return false;
  TFFDecoder& decoder = *session.Decoder();
  const TProbedStreams streams = ReadStreams(decoder);

  TFrameCountFacts facts;
  facts.hasVideo = streams.hasVideo;
  facts.frameRate = streams.video.FrameRate;
  facts.videoDuration = streams.video.Duration;
  facts.containerDuration = streams.containerDuration;
  task.FrameCount = EstimateFrameCount(facts);

  if (keepSaved)
    FillFromSaved(task, decoder, path, streams, savedInfoText);
  else
    FillFromInput(task, decoder, path, streams);

  session.CloseVideoFile();
  return true;
}

}  // namespace vidora
