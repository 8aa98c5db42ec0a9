// The source of the W1 workload, shared by the transcoding and batch-window
// benchmarks: 1920x1080 25 fps H.264 with fine grain at 8 Mbit/s and an AAC
// tone at 128 kbit/s, in one MP4; and sources of the same making in other
// sizes (the command line's remux benchmark).
#pragma once

#include <stdexcept>
#include <string>

#include "DecoderFixtures.h"
#include "FFLoad.h"
#include "FFmpeg.h"
#include "MediaFixtures.h"

namespace vidora::bench {

// Makes `source`, grain video of `clipSpec` with an AAC tone at 128 kbit/s
// of the same length, with its two parts as `video` and `tone` beside it;
// throws on failure.
inline void MakeGrainSource(const std::string& source, const std::string& video, const std::string& tone,
                            const vidora::test::NoisyClipSpec& clipSpec) {
  using namespace vidora::test;
  MakeNoisyClip(video, clipSpec);
  MediaSpec audio;
  audio.seconds = clipSpec.seconds;
  AudioSpec aac;
  aac.codec = "aac";
  aac.bitRate = 128000;
  audio.audio = {aac};
  MakeMedia(tone, audio);
  // The video and the tone in one file: the engine copies both.
  vidora::FFLoader().LoadLibraries(vidora::EncoderLibraries);
  vidora::TCustomFFmpeg job(4);
  if (!job.OpenInputFile(video) || !job.OpenInputFile(tone)) throw std::runtime_error(job.FailureText());
  job.SetOptionText("vcodec=copy\nacodec=copy");
  if (job.OpenOutputFile(source, false) < 0) throw std::runtime_error(job.FailureText());
  job.Start(false);
  if (job.RunError()) throw std::runtime_error(job.RunErrorText());
}

// The W1 source, `seconds` long.
inline void MakeW1Source(const std::string& source, const std::string& video, const std::string& tone,
                         int seconds) {
  vidora::test::NoisyClipSpec clipSpec;
  clipSpec.width = 1920;
  clipSpec.height = 1080;
  clipSpec.seconds = seconds;
  clipSpec.bitRate = 8000000;
  MakeGrainSource(source, video, tone, clipSpec);
}

}  // namespace vidora::bench
