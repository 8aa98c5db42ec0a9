// Decoders that let a test check what a media file really holds: streams,
// video frames (timing, size, which pattern frame they show) and audio tones.
// Uses the system's FFmpeg directly: test code only.  Every function throws
// std::runtime_error naming the file when it cannot open or decode it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;

namespace vidora::test {

struct InputCloser {
  void operator()(AVFormatContext* ctx) const;
};
using InputFile = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens `path` and reads its stream information; throws when either fails.
InputFile OpenProbed(const std::string& path);

// The container duration in seconds; negative when the file does not say.
double ProbeDurationSeconds(const std::string& path);

// Where the packets of one stream lie: the earliest presentation time and the
// latest presentation time plus duration, in seconds, and how many packets
// have a time.
struct StreamSpan {
  double start;
  double end;
  int packets;
};

// The span of the first stream of media type `type` (an AVMediaType), read
// from the packets without decoding.
StreamSpan ProbeStreamSpan(const std::string& path, int type);

struct FrameInfo {
  int64_t pts;     // best-effort timestamp in the stream's time base (AV_NOPTS_VALUE if none)
  double seconds;  // pts in seconds; NaN without a timestamp
  int width;
  int height;
  bool keyFrame;
  bool interlaced;
  // The frame number spelled by the test pattern's bottom strip (MediaFixtures),
  // still readable after scaling; -1 when the picture shows no such strip
  // (another picture, or one cropped, padded or badly degraded).
  int patternIndex;
};

// Decodes one video stream (streamIndex < 0: the first video stream) to the end,
// skipping undecodable packets, and describes every frame in output order.
std::vector<FrameInfo> DecodeVideoFrames(const std::string& path, int streamIndex = -1);

// One decoded picture as 8-bit grey levels, rows without padding.
struct GreyPicture {
  double seconds = 0;  // NaN without a timestamp
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// Decodes the first video stream to the end as grey pictures in output order.
std::vector<GreyPicture> DecodeGreyPictures(const std::string& path);

// The number of pixels whose grey levels differ by more than `tolerance`;
// every pixel when the sizes differ.
int DifferingPixels(const GreyPicture& a, const GreyPicture& b, int tolerance = 0);

// Decodes one audio stream (streamIndex < 0: the first audio stream) to the end,
// skipping undecodable packets, as float samples with the channels averaged.
// The decoded sample rate goes to *sampleRate when given.
std::vector<float> DecodeAudioMono(const std::string& path, int streamIndex = -1,
                                   int* sampleRate = nullptr);

// The strongest pure-tone frequency in `samples` (Hz, about 0.5 Hz resolution
// for a second or more of signal), judged on the middle of the signal so that
// encoder start-up and padding do not count; 0 for too short a signal.
double DominantFrequency(const std::vector<float>& samples, int sampleRate);

// The root mean square of samples [from, to) (to is cut to the signal's
// end); 0 for an empty range.
double Rms(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX);

// The mean volume of one audio stream (streamIndex < 0: the first audio
// stream) in dB below full scale, as the "volumedetect" filter reports it:
// the mean square of every sample of every channel; -HUGE_VAL for silence or
// no samples.
double MeanVolumeDb(const std::string& path, int streamIndex = -1);

}  // namespace vidora::test
