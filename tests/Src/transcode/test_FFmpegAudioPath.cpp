// The audio path: volume on every sample format, channel changes, the three
// synchronisation behaviours, whole frames and sample-based codecs.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "FFApi.h"
#include "FFmpegAudio.h"
#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

// Uses TranscodeTest's temporary dir for all inputs and outputs.
class AudioPathTest : public TranscodeTest {};

// Returns the channel count of the first audio stream, or 0 when the file has none.
int Channels(const std::string& path) {
  InputFile file = OpenProbed(path);
  for (unsigned i = 0; i < file->nb_streams; ++i)
    if (file->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      return file->streams[i]->codecpar->ch_layout.nb_channels;
  return 0;
}

// Writes a clip of the given length with one audio stream of the given codec, channel count and
// amplitude, leaving other audio settings at their defaults, and returns what MakeMedia returns.
std::string Tone(const std::string& path, const std::string& codec, int channels, double amplitude,
                 double seconds = 2) {
  MediaSpec clipSpec;
  clipSpec.seconds = seconds;
  AudioSpec audio;
  audio.codec = codec;
  audio.channels = channels;
  audio.amplitude = amplitude;
  clipSpec.audio = {audio};
  return MakeMedia(path, clipSpec);
}

// ---- Volume ----

template <typename T>
std::vector<T> Scaled(AVSampleFormat format, std::vector<T> samples, int volume, int channels = 1) {
  AVFrame* frame = av_frame_alloc();
  frame->format = format;
  // Packed formats interleave the channels, so the vector holds nb_samples times channels values;
  // planar formats get the whole vector in each plane. For S16P {1000, -3} with 2 channels,
  // nb_samples is 2 and both planes get a copy.
  frame->nb_samples = int(samples.size()) / (av_sample_fmt_is_planar(format) ? 1 : channels);
  av_channel_layout_default(&frame->ch_layout, channels);
  EXPECT_GE(av_frame_get_buffer(frame, 0), 0);
  // Fills each plane for planar formats, or the single buffer for packed ones.
  for (int c = 0; c < (av_sample_fmt_is_planar(format) ? channels : 1); ++c)
    std::memcpy(frame->extended_data[c], samples.data(), samples.size() * sizeof(T));
  ApplyVolume(frame, volume);
  std::vector<T> result(samples.size());
  // Only plane 0 is returned; for packed formats it holds all the channels.
  std::memcpy(result.data(), frame->extended_data[0], samples.size() * sizeof(T));
  av_frame_free(&frame);
  return result;
}

TEST(ApplyVolumeTest, ScalesEverySampleFormatAndClips) {
  // A plain TEST has no fixture, so it loads the libraries itself before calling library
  // functions.
  ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
  // 256 is unity, as the last line shows. 512 doubles, clipping 40000 to 32767 and -40000 to
  // -32768.
  EXPECT_EQ(Scaled<int16_t>(AV_SAMPLE_FMT_S16, {1000, -1000, 20000, -20000}, 512),
            (std::vector<int16_t>{2000, -2000, 32767, -32768}));
  // 128 halves the samples: 1000 becomes 500 and -3 becomes -1.
  EXPECT_EQ(Scaled<int16_t>(AV_SAMPLE_FMT_S16P, {1000, -3}, 128, 2), (std::vector<int16_t>{500, -1}));
  // Unsigned 8-bit samples scale about 128: 138 is 10 above it and becomes 148, while 0 and 255
  // clip at the ends.
  EXPECT_EQ(Scaled<uint8_t>(AV_SAMPLE_FMT_U8, {128, 138, 0, 255}, 512),
            (std::vector<uint8_t>{128, 148, 0, 255}));
  // INT32_MIN doubled clips back to INT32_MIN.
  EXPECT_EQ(Scaled<int32_t>(AV_SAMPLE_FMT_S32, {1 << 20, INT32_MIN}, 512),
            (std::vector<int32_t>{1 << 21, INT32_MIN}));
  EXPECT_EQ(Scaled<float>(AV_SAMPLE_FMT_FLTP, {0.25f, -0.5f}, 512, 2), (std::vector<float>{0.5f, -1.0f}));
  // Volume 0 silences floating-point samples too.
  EXPECT_EQ(Scaled<double>(AV_SAMPLE_FMT_DBL, {0.25, 1.0}, 0), (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(Scaled<int16_t>(AV_SAMPLE_FMT_S16, {1234}, 256), (std::vector<int16_t>{1234}));
}

struct VolumeCase {
  const char* name;
  const char* codec;  // of the source: the decoder's sample format follows it
  int volume;
  double ratio;       // output level over the source level
};

class Volume : public AudioPathTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(Volume, ScalesTheDecodedSamples) {
  const VolumeCase& c = GetParam();
  // A pcm_s16le source goes into WAV and a libmp3lame source into MP3, so the decoder's sample
  // format differs between the two groups.
  std::string source = Tone(dir.File(std::string("tone.") + (std::string(c.codec) == "pcm_s16le" ? "wav" : "mp3")),
                            c.codec, 1, 0.25);
  std::string out = dir.File("loud.wav");
  ASSERT_EQ(Convert(source, out, "vol=" + std::to_string(c.volume)), "");
  auto before = DecodeAudioMono(source);
  int rate = 0;
  auto after = DecodeAudioMono(out, -1, &rate);
  // Samples 11025 to 77175 span 0.25 s to 1.75 s at 44.1 kHz, away from the clip's ends. A sine of
  // amplitude 0.25 has an RMS of about 0.177, above the 0.1 floor.
  double level = Rms(before, 11025, 77175);
  ASSERT_GT(level, 0.1);
  EXPECT_NEAR(Rms(after, 11025, 77175) / level, c.ratio, 0.02);
  // The frequency check is skipped for silence, which has no tone.
  if (c.volume > 0) {
    EXPECT_NEAR(DominantFrequency(after, rate), 440, 3);
  }
}

// Each test is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, Volume,
    ::testing::Values(VolumeCase{"DoublesS16", "pcm_s16le", 512, 2.0},
                      VolumeCase{"SilencesS16", "pcm_s16le", 0, 0.0},
                      VolumeCase{"DoublesFloat", "libmp3lame", 512, 2.0},
                      VolumeCase{"HalvesFloat", "libmp3lame", 128, 0.5},
                      VolumeCase{"SilencesFloat", "libmp3lame", 0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Channels, rates, frames ----

TEST_F(AudioPathTest, MonoInputToStereoAac) {
  std::string mono = Tone(dir.File("mono.wav"), "pcm_s16le", 1, 0.5);
  std::string out = dir.File("stereo.m4a");
  ASSERT_EQ(Convert(mono, out, "acodec=aac\nac=2"), "");
  EXPECT_EQ(Channels(out), 2);
  int rate = 0;
  auto samples = DecodeAudioMono(out, -1, &rate);
  EXPECT_EQ(rate, 44100);
  EXPECT_NEAR(double(samples.size()) / rate, 2.0, 0.05);
  EXPECT_NEAR(DominantFrequency(samples, rate), 440, 3);
  // A sine of amplitude 0.5 has an RMS of 0.5/√2, about 0.354, so the change from mono to stereo
  // kept the level.
  EXPECT_NEAR(Rms(samples, 11025, 77175), 0.5 / std::sqrt(2.0), 0.03);
}

TEST_F(AudioPathTest, RateAndFormatChanges) {
  std::string wav = Tone(dir.File("tone.wav"), "pcm_s16le", 2, 0.5);
  struct Case {
    std::string output, options;
    int rate, channels;
  };
  // Each case changes the sample rate; the first also changes the channel count, and the third the
  // sample format through pcm_u8.
  for (const Case& c : {Case{dir.File("a.mp2"), "ar=22050\nac=1", 22050, 1},
                        Case{dir.File("b.flac"), "ar=48000", 48000, 2},
                        Case{dir.File("c.wav"), "acodec=pcm_u8\nar=8000", 8000, 2}}) {
    SCOPED_TRACE(c.output);
    ASSERT_EQ(Convert(wav, c.output, c.options), "");
    EXPECT_EQ(Channels(c.output), c.channels);
    int rate = 0;
    auto samples = DecodeAudioMono(c.output, -1, &rate);
    EXPECT_EQ(rate, c.rate);
    EXPECT_NEAR(double(samples.size()) / rate, 2.0, 0.05);
    EXPECT_NEAR(DominantFrequency(samples, rate), 440, 3);
  }
}

TEST_F(AudioPathTest, FrameLimitCountsAudioFrames) {
  std::string wav = Tone(dir.File("tone.wav"), "pcm_s16le", 2, 0.5);
  std::string out = dir.File("short.mp2");
  // aframes counts encoded frames, not samples.
  ASSERT_EQ(Convert(wav, out, "aframes=10"), "");
  int rate = 0;
  auto samples = DecodeAudioMono(out, -1, &rate);
  EXPECT_EQ(samples.size(), 10u * 1152);  // MP2 frames hold 1152 samples
}

// ---- Synchronisation ----

// Video from the AVI, audio from a WAV that starts 0.5 s late.
std::unique_ptr<TCustomFFmpeg> LateAudioJob(TempDir& dir, const std::string& output,
                                            const std::string& options) {
  // Input 0 supplies the video through map=0.0, and input 1 the delayed audio through map=1.0.
  std::string avi = AviMpeg4Mp3(dir.Path());
  std::string wav = Tone(dir.File("late.wav"), "pcm_s16le", 2, 0.5);
  return MakeJob({{avi, ""}, {wav, "itsoffset=0.5"}}, output,
                 "vcodec=mpeg4\nacodec=libmp3lame\nmap=0.0\nmap=1.0\n" + options);
}

TEST_F(AudioPathTest, AsyncOnePadsALateStartWithSilence) {
  std::string out = dir.File("padded.mkv");
  auto job = LateAudioJob(dir, out, "async=1");
  ASSERT_TRUE(job);
  ASSERT_EQ(RunJob(*job), "");
  int rate = 0;
  auto samples = DecodeAudioMono(out, -1, &rate);
  // 0.5 s of inserted silence plus the 2 s tone gives about 2.5 s.
  EXPECT_NEAR(double(samples.size()) / rate, 2.5, 0.06);
  // The first 0.45 s stays below an RMS of 0.01, and the body of the tone, from 0.6 s to 2.4 s,
  // stays above 0.3.
  EXPECT_LT(Rms(samples, 0, size_t(0.45 * rate)), 0.01);
  EXPECT_GT(Rms(samples, size_t(0.6 * rate), size_t(2.4 * rate)), 0.3);
}

TEST_F(AudioPathTest, AsyncZeroKeepsTheSamplesAndTheirTime) {
  std::string out = dir.File("timed.mkv");
  auto job = LateAudioJob(dir, out, "async=0");
  ASSERT_TRUE(job);
  ASSERT_EQ(RunJob(*job), "");
  int rate = 0;
  auto samples = DecodeAudioMono(out, -1, &rate);
  // With no padding, the output holds only the 2 s of source samples, and the tone is already loud
  // 0.1 s into the decoded samples.
  EXPECT_NEAR(double(samples.size()) / rate, 2.0, 0.06);
  EXPECT_GT(Rms(samples, size_t(0.1 * rate), size_t(0.4 * rate)), 0.3);
  // The first audio packet is stamped 0.5 s.
  InputFile file = OpenProbed(out);
  // Stream 1 is the audio because the maps list video first.
  AVStream* audio = file->streams[1];
  AVPacket* packet = av_packet_alloc();
  double first = -1;
  // Reads packets until the first one of stream 1, then converts its pts to seconds with that
  // stream's time base.
  while (first < 0 && av_read_frame(file.get(), packet) >= 0) {
    if (packet->stream_index == 1) first = double(packet->pts) * av_q2d(audio->time_base);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  EXPECT_NEAR(first, 0.5, 0.03);
}

TEST_F(AudioPathTest, AsyncAboveOneCompensatesSmallDriftWithinItsLimit) {
  std::string wav = Tone(dir.File("tone.wav"), "pcm_s16le", 2, 0.5);
  std::string out = dir.File("stretched.wav");
  LogCapture log;
  // Timestamps run 1% fast: the drift grows by about 10 samples per block.
  auto job = MakeJob({{wav, "itsscale=0:1.01"}}, out, "async=100\nv=3");
  ASSERT_TRUE(job);
  ASSERT_EQ(RunJob(*job), "");
  std::regex pattern("compensating audio timestamp drift:(-?[0-9.]+) compensation:(-?[0-9]+) in:44100");
  int lines = 0;
  for (const auto& line : log.Lines()) {
    std::smatch match;
    // Only lines matching the whole pattern count; in:44100 ties them to the source rate.
    if (!std::regex_match(line.text, match, pattern)) continue;
    ++lines;
    int compensation = std::stoi(match[2]);
    EXPECT_LE(std::abs(compensation), 100);
    EXPECT_GT(compensation, 0);  // the audio is behind its timestamps
  }
  EXPECT_GT(lines, 5);
  // No silence is inserted in this run; the drift is only compensated.
  for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find("audio samples of silence"), std::string::npos);
  int rate = 0;
  auto samples = DecodeAudioMono(out, -1, &rate);
  // The compensation lengthens the output beyond the 2 s source by more than 50 samples.
  EXPECT_GT(samples.size(), size_t(2.0 * rate) + 50);
}

TEST_F(AudioPathTest, RateChangeMidwayIsLoggedOnceAndResampled) {
  // Two MP3 files back to back: 44.1 kHz stereo 440 Hz, then 48 kHz mono 880 Hz.
  std::string first = Tone(dir.File("first.mp3"), "libmp3lame", 2, 0.5);
  MediaSpec clipSpec;
  clipSpec.seconds = 2;
  AudioSpec tone;
  tone.codec = "libmp3lame";
  tone.sampleRate = 48000;
  tone.channels = 1;
  tone.frequency = 880;
  clipSpec.audio = {tone};
  std::string second = MakeMedia(dir.File("second.mp3"), clipSpec);
  std::string both = dir.File("both.mp3");
  // Joining the raw MP3 bytes gives one input whose format changes halfway through.
  WriteFileBytes(both, ReadFileBytes(first) + ReadFileBytes(second));
  std::string out = dir.File("both.wav");
  LogCapture log;
  ASSERT_EQ(Convert(both, out, ""), "");
  // The decoder may pass through a frame with the new layout before the new
  // rate; each change is logged once, ending at the second file's format.
  std::vector<std::string> changes;
  // Collects every frame-change line for stream #0.0, whatever its starting format.
  for (const auto& line : log.Lines())
    if (line.text.rfind("Input stream #0.0 frame changed from rate:44100 fmt:fltp ch:2 to ", 0) == 0 ||
        line.text.rfind("Input stream #0.0 frame changed from ", 0) == 0)
      changes.push_back(line.text);
  ASSERT_GE(changes.size(), 1u);
  EXPECT_LE(changes.size(), 2u);
  EXPECT_EQ(changes.front().rfind("Input stream #0.0 frame changed from rate:44100 fmt:fltp ch:2 to ", 0), 0u);
  EXPECT_EQ(changes.back().substr(changes.back().find(" to ")), " to rate:48000 fmt:fltp ch:1");
  int rate = 0;
  auto samples = DecodeAudioMono(out, -1, &rate);
  // The output keeps the first part's 44.1 kHz, so the second part is resampled.
  EXPECT_EQ(rate, 44100);
  EXPECT_NEAR(double(samples.size()) / rate, 4.0, 0.15);
  // The window from 2.5 s to 3.5 s lies inside the second part, where the tone is 880 Hz.
  std::vector<float> tail(samples.begin() + size_t(2.5 * rate), samples.begin() + size_t(3.5 * rate));
  EXPECT_NEAR(DominantFrequency(tail, rate), 880, 3);
}

}  // namespace
}  // namespace vidora::test
