// Hooks, frame-hook plug-ins, deinterlacing and previews in whole conversions,
// checked by decoding the outputs again: what a hook draws lands in the
// encoded pictures, what it leaves alone stays as a conversion without hook
// makes it, and hooks that need decoded frames refuse copied streams.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "LibavHelpers.h"
#include "PluginProbe.h"
#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

namespace fs = std::filesystem;
using av::FramePtr;

const std::string PluginDir = VIDORA_HOOKPLUGIN_DIR;

// Video only, at a quality where codec loss stays within a few levels.
const std::string kVideoOptions = "vcodec=mpeg4\nqscale=2\nan";

// ---- Decoded pictures ----

struct Rect {
  int x0, y0, x1, y1;  // x1, y1 exclusive
  Rect Inset(int by) const { return {x0 + by, y0 + by, x1 - by, y1 - by}; }
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Every picture of the first video stream, in output order, converted to
// `format` (RGB24, or YUV420P whose plane 0 is the luma).
std::vector<FramePtr> DecodePictures(const std::string& path, AVPixelFormat format) {
  InputFile input = OpenProbed(path);
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  av::Check(index, path + ": no video stream");
  AVStream* stream = input->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) av::Fail(path + ": no decoder");
  av::CodecContextPtr dec(av::Allocated(avcodec_alloc_context3(codec), "a decoder"));
  av::Check(avcodec_parameters_to_context(dec.get(), stream->codecpar), "decoder parameters");
  av::Check(avcodec_open2(dec.get(), codec, nullptr), "opening the decoder");
  std::vector<FramePtr> pictures;
  FramePtr frame = av::NewFrame();
  av::SwsPtr sws;
  auto drain = [&] {
    while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
      FramePtr out = av::NewFrame();
      out->format = format;
      out->width = frame->width;
      out->height = frame->height;
      av::Check(av_frame_get_buffer(out.get(), 0), "a picture");
      sws.reset(sws_getCachedContext(sws.release(), frame->width, frame->height,
                                     AVPixelFormat(frame->format), out->width, out->height,
                                     format, SWS_POINT, nullptr, nullptr, nullptr));
      if (!sws) av::Fail("no conversion of the decoded picture");
      sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, out->data,
                out->linesize);
      pictures.push_back(std::move(out));
      av_frame_unref(frame.get());
    }
  };
  av::PacketPtr packet = av::NewPacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(dec.get(), packet.get()) >= 0) drain();
    av_packet_unref(packet.get());
  }
  if (avcodec_send_packet(dec.get(), nullptr) >= 0) drain();
  return pictures;
}

int ChannelsOf(const AVFrame* picture) { return picture->format == AV_PIX_FMT_RGB24 ? 3 : 1; }

uint8_t At(const AVFrame* picture, int x, int y, int channel) {
  return picture->data[0][y * picture->linesize[0] + x * ChannelsOf(picture) + channel];
}

// Mean of one channel (RGB24) or of the luma (YUV420P) over a rectangle.
double Mean(const AVFrame* picture, const Rect& r, int channel = 0) {
  double sum = 0;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) sum += At(picture, x, y, channel);
  return sum / ((r.x1 - r.x0) * (r.y1 - r.y0));
}

// Mean absolute difference of two pictures over the samples where
// `counts(x, y)` holds (every channel of RGB24, the luma of YUV420P).
template <typename Counts>
double MeanDifference(const AVFrame* a, const AVFrame* b, Counts&& counts) {
  double sum = 0;
  int64_t n = 0;
  for (int y = 0; y < a->height; ++y)
    for (int x = 0; x < a->width; ++x)
      for (int c = 0; c < ChannelsOf(a); ++c)
        if (counts(x, y)) {
          sum += std::abs(At(a, x, y, c) - At(b, x, y, c));
          ++n;
        }
  return n ? sum / double(n) : 0;
}

double MeanDifference(const AVFrame* a, const AVFrame* b) {
  return MeanDifference(a, b, [](int, int) { return true; });
}

// Sum of luma differences between neighbouring rows: large for combing.
// Fills a rectangle of a 24-bit bitmap with one colour (B, G, R).
void Fill(TBitmap& bitmap, const Rect& r, const uint8_t (&bgr)[3]) {
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) std::memcpy(bitmap.Scanline(y) + x * 3, bgr, 3);
}
constexpr uint8_t kRed[3] = {0, 0, 255};

// The frame number the test pattern's bottom strip spells in a 24-bit bitmap.
int PatternIndexOf(const TBitmap& bitmap) {
  const int y = bitmap.Height() - av::PatternStripHeight(bitmap.Height()) / 2 - 1;
  int index = 0;
  for (int bit = 0; bit < av::kPatternBits; ++bit) {
    const int x = (2 * bit + 1) * bitmap.Width() / (2 * av::kPatternBits);
    if (bitmap.Scanline(y)[x * 3 + 1] > 128) index |= 1 << bit;
  }
  return index;
}

// ---- An interlaced clip that combs ----

void WritePackets(AVFormatContext* out, AVStream* stream, AVCodecContext* enc, const AVFrame* frame) {
  av::Check(avcodec_send_frame(enc, frame), "encoding");
  av::PacketPtr packet = av::NewPacket();
  while (avcodec_receive_packet(enc, packet.get()) == 0) {
    av_packet_rescale_ts(packet.get(), enc->time_base, stream->time_base);
    packet->stream_index = stream->index;
    av::Check(av_interleaved_write_frame(out, packet.get()), "writing");
  }
}

// One second of 320x240 25 fps video shot interlaced: a light bar over grey
// moves 8 pixels from the top field to the bottom field and 16 from one
// picture to the next, so every picture combs along the bar's edges.  FFV1
// (lossless) in Matroska, flagged top field first.
std::string MakeCombedClip(const std::string& path) {
  AVFormatContext* raw = nullptr;
  av::Check(avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()), path);
  av::OutputPtr out(raw);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  if (!codec) av::Fail("no FFV1 encoder");
  av::CodecContextPtr enc(av::Allocated(avcodec_alloc_context3(codec), "an encoder"));
  enc->width = 320;
  enc->height = 240;
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->time_base = {1, 25};
  enc->framerate = {25, 1};
  enc->field_order = AV_FIELD_TT;
  if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av::Check(avcodec_open2(enc.get(), codec, nullptr), "opening FFV1");
  AVStream* stream = av::Allocated(avformat_new_stream(out.get(), nullptr), "a stream");
  av::Check(avcodec_parameters_from_context(stream->codecpar, enc.get()), "stream parameters");
  stream->time_base = enc->time_base;
  av::Check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), path);
  av::Check(avformat_write_header(out.get(), nullptr), "header");
  for (int i = 0; i < 25; ++i) {
    FramePtr frame = av::NewFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 320;
    frame->height = 240;
    av::Check(av_frame_get_buffer(frame.get(), 0), "a picture");
    for (int p = 0; p < 3; ++p)
      std::memset(frame->data[p], p ? 128 : 60, size_t(frame->linesize[p]) * (p ? 120 : 240));
    for (int y = 40; y < 200; ++y) {
      const int x0 = 20 + (16 * i + (y % 2) * 8) % 240;
      std::memset(frame->data[0] + y * frame->linesize[0] + x0, 220, 48);
    }
    frame->pts = i;
    frame->interlaced_frame = 1;
    frame->top_field_first = 1;
    WritePackets(out.get(), stream, enc.get(), frame.get());
  }
  WritePackets(out.get(), stream, enc.get(), nullptr);
  av::Check(av_write_trailer(out.get()), "trailer");
  return path;
}

// ---- The plug-ins ----

// A private copy of an example plug-in (a module is loaded once per process
// and keeps its counters): `folder`/`name` under the test's folder.
std::string CopyPlugin(const TempDir& dir, const std::string& library, const std::string& folder,
                       const std::string& name) {
  const fs::path target = fs::path(dir.Path()) / folder / name;
  fs::create_directories(target.parent_path());
  fs::copy_file(PluginDir + "/" + library, target);
  return target.string();
}

// ---- Fixture ----

class HooksConvertTest : public TranscodeTest {
 protected:
  void SetUp() override {
    TranscodeTest::SetUp();
    ResetLogLines();
    log_.emplace();
    input_ = AviMpeg4Mp3(dir.Path());
  }
  void TearDown() override {
    log_.reset();
    TranscodeTest::TearDown();
  }

  int CountLogged(TLogLevel level, const std::string& text) { return log_->Count(level, text); }

  // The pictures of the input converted with `options` and no hook.
  std::vector<FramePtr> Plain(const std::string& options, AVPixelFormat format) {
    const std::string out = dir.File("plain_" + std::to_string(++plainCount_) + ".avi");
    EXPECT_EQ(Convert(input_, out, options), "");
    return DecodePictures(out, format);
  }

  std::optional<LogCapture> log_;  // from SetUp to TearDown
  std::string input_;  // 2 s, 50 pictures of 320x240 + MP3
  int plainCount_ = 0;
};

// ---- Video input hook ----

TEST_F(HooksConvertTest, RectangleDrawnByTheInputHookAppearsInTheOutput) {
  const Rect box{40, 40, 200, 120};
  const std::string out = dir.File("red.avi");
  auto job = MakeJob({{input_, ""}}, out, kVideoOptions);
  ASSERT_TRUE(job);
  std::vector<int> numbers;
  std::vector<int64_t> times;
  job->Hooks.VideoInputHookProc = [&](void* sender, THookBitmap& bitmap, bool& stop, bool& update,
                                      int64_t pts, int frameNumber) {
    EXPECT_EQ(sender, job.get());
    EXPECT_FALSE(stop);
    EXPECT_TRUE(update);
    numbers.push_back(frameNumber);
    times.push_back(pts);
    Fill(bitmap.Edit(), box, kRed);
  };
  ASSERT_EQ(RunJob(*job), "");
  ASSERT_EQ(numbers.size(), 50u);
  for (size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_EQ(numbers[i], int(i) + 1);
    EXPECT_NEAR(double(times[i]), double(i) * 40000, 1000) << i;
  }

  auto hooked = DecodePictures(out, AV_PIX_FMT_RGB24);
  auto plain = Plain(kVideoOptions, AV_PIX_FMT_RGB24);
  ASSERT_EQ(hooked.size(), 50u);
  ASSERT_EQ(plain.size(), hooked.size());
  const Rect margin = box.Inset(-8);  // codec loss spreads a few pixels around the edges
  for (size_t i = 0; i < hooked.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_GT(Mean(hooked[i].get(), box.Inset(4), 0), 240);
    EXPECT_LT(Mean(hooked[i].get(), box.Inset(4), 1), 15);
    EXPECT_LT(Mean(hooked[i].get(), box.Inset(4), 2), 15);
    // Elsewhere the picture went to the bitmap and back (bicubic both ways,
    // about 2 levels of loss) and is otherwise what the plain conversion gives.
    EXPECT_LT(MeanDifference(hooked[i].get(), plain[i].get(),
                             [&](int x, int y) { return !margin.Contains(x, y); }),
              3.0);
  }
  // The frame-number strip below the rectangle is intact.
  auto frames = DecodeVideoFrames(out);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].patternIndex, int(i));
}

// Handlers that leave the picture as it was: the output equals a conversion
// without hook, and only a handler that looks at the picture converts it.
TEST_F(HooksConvertTest, HandlerThatChangesNothingLeavesTheOutputAsWithoutHook) {
  struct Case {
    const char* name;
    TVideoHookProc handler;
    int64_t toBitmap;
  } cases[] = {
      {"ReturnsAtOnce", [](void*, THookBitmap&, bool&, bool&, int64_t, int) {}, 0},
      {"OnlyReads", [](void*, THookBitmap& bitmap, bool&, bool&, int64_t, int) { bitmap.Read(); },
       50},
      {"DrawsThenClearsUpdate",
       [](void*, THookBitmap& bitmap, bool&, bool& update, int64_t, int) {
         Fill(bitmap.Edit(), {0, 0, 320, 240}, kRed);
         update = false;
       },
       50},
  };
  auto plain = Plain(kVideoOptions, AV_PIX_FMT_YUV420P);
  ASSERT_EQ(plain.size(), 50u);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File(std::string(c.name) + ".avi");
    auto job = MakeJob({{input_, ""}}, out, kVideoOptions);
    ASSERT_TRUE(job);
    int calls = 0;
    job->Hooks.VideoInputHookProc = [&](void* sender, THookBitmap& bitmap, bool& stop,
                                        bool& update, int64_t pts, int frameNumber) {
      ++calls;
      c.handler(sender, bitmap, stop, update, pts, frameNumber);
    };
    ASSERT_EQ(RunJob(*job), "");
    EXPECT_EQ(calls, 50);
    EXPECT_EQ(job->Hooks.Counters().ToBitmap, c.toBitmap);
    EXPECT_EQ(job->Hooks.Counters().FromBitmap, 0);
    auto hooked = DecodePictures(out, AV_PIX_FMT_YUV420P);
    ASSERT_EQ(hooked.size(), plain.size());
    for (size_t i = 0; i < hooked.size(); ++i)
      EXPECT_LT(MeanDifference(hooked[i].get(), plain[i].get()), 0.5) << "picture " << i;
  }
}

TEST_F(HooksConvertTest, HookThatSetsStopRunsOnceAndKeepsItsLastPicture) {
  const Rect box{100, 60, 220, 160};
  const std::string out = dir.File("stop.avi");
  auto job = MakeJob({{input_, ""}}, out, kVideoOptions);
  ASSERT_TRUE(job);
  int calls = 0;
  job->Hooks.VideoInputHookProc = [&](void*, THookBitmap& bitmap, bool& stop, bool&, int64_t, int) {
    ++calls;
    Fill(bitmap.Edit(), box, kRed);
    stop = true;
  };
  ASSERT_EQ(RunJob(*job), "");
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(job->Hooks.VideoInputHookProc);
  auto hooked = DecodePictures(out, AV_PIX_FMT_RGB24);
  ASSERT_EQ(hooked.size(), 50u);
  // update stayed set: the one picture it saw carries its drawing; later ones do not.
  EXPECT_GT(Mean(hooked[0].get(), box.Inset(4), 0), 240);
  EXPECT_LT(Mean(hooked[0].get(), box.Inset(4), 1), 15);
  auto plain = Plain(kVideoOptions, AV_PIX_FMT_RGB24);
  ASSERT_EQ(plain.size(), hooked.size());
  for (size_t i = 1; i < hooked.size(); ++i)
    EXPECT_LT(MeanDifference(hooked[i].get(), plain[i].get()), 2.0) << "picture " << i;
}

TEST_F(HooksConvertTest, ThrowingHookKeepsBeingCalledAndEachMessageIsLogged) {
  const std::string out = dir.File("throws.avi");
  auto job = MakeJob({{input_, ""}}, out, kVideoOptions);
  ASSERT_TRUE(job);
  int calls = 0;
  job->Hooks.VideoInputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool&, int64_t,
                                      int frameNumber) {
    ++calls;
    Fill(bitmap.Edit(), {0, 0, 160, 120}, kRed);
    throw std::runtime_error("logo file missing at " + std::to_string(frameNumber));
  };
  ASSERT_EQ(RunJob(*job), "");
  EXPECT_TRUE(job->Completed());
  EXPECT_EQ(calls, 50);
  for (int n = 1; n <= 50; ++n)
    EXPECT_EQ(CountLogged(llError, "Error occurs VideoHook event: logo file missing at " +
                                       std::to_string(n)),
              1)
        << n;
  // A handler that failed changed nothing.
  auto hooked = DecodePictures(out, AV_PIX_FMT_YUV420P);
  auto plain = Plain(kVideoOptions, AV_PIX_FMT_YUV420P);
  ASSERT_EQ(hooked.size(), plain.size());
  for (size_t i = 0; i < hooked.size(); ++i)
    EXPECT_LT(MeanDifference(hooked[i].get(), plain[i].get()), 0.5) << "picture " << i;
}

// ---- Audio hook ----

double PeakOf(const uint8_t* samples, AVSampleFormat format, int count) {
  double peak = 0;
  for (int i = 0; i < count; ++i) {
    double value = 0;
    if (format == AV_SAMPLE_FMT_FLT) {
      float f;
      std::memcpy(&f, samples + 4 * i, 4);
      value = f;
    } else if (format == AV_SAMPLE_FMT_S16) {
      int16_t s;
      std::memcpy(&s, samples + 2 * i, 2);
      value = s / 32768.0;
    } else {
      throw std::runtime_error("unexpected sample format");
    }
    peak = std::max(peak, std::abs(value));
  }
  return peak;
}

double Peak(const std::vector<float>& samples) {
  double peak = 0;
  for (float s : samples) peak = std::max(peak, double(std::abs(s)));
  return peak;
}

TEST_F(HooksConvertTest, AudioHookSeesEveryDecodedBlockBeforeTheVolume) {
  const std::string out = dir.File("tone.wav");
  auto job = MakeJob({{input_, ""}}, out, "vn\nacodec=pcm_s16le\nvol=384");
  ASSERT_TRUE(job);
  int64_t bytes = 0;
  int64_t bytesPerFrame = 0;  // one sample of every channel
  int sampleRate = 0;
  std::vector<int64_t> times;
  double seenPeak = 0;
  job->Hooks.AudioHookProc = [&](void* sender, uint8_t* samples, AVSampleFormat format,
                                 int channels, int rate, int size, int64_t pts) {
    EXPECT_EQ(sender, job.get());
    EXPECT_FALSE(av_sample_fmt_is_planar(format));
    bytesPerFrame = int64_t(channels) * av_get_bytes_per_sample(format);
    sampleRate = rate;
    bytes += size;
    times.push_back(pts);
    seenPeak = std::max(seenPeak, PeakOf(samples, format, size / av_get_bytes_per_sample(format)));
  };
  ASSERT_EQ(RunJob(*job), "");

  int inputRate = 0;
  const std::vector<float> decodedInput = DecodeAudioMono(input_, -1, &inputRate);
  ASSERT_EQ(sampleRate, inputRate);
  ASSERT_GT(bytesPerFrame, 0);
  // Every block the decoder gave: as many samples as decoding the input gives.
  EXPECT_NEAR(double(bytes / bytesPerFrame), double(decodedInput.size()), 1152);
  ASSERT_FALSE(times.empty());
  EXPECT_NEAR(double(times.front()), 0, 30000);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i], times[i - 1]);
  // The hook sees the tone as decoded (peak 0.5); the output has the volume (x1.5).
  EXPECT_NEAR(seenPeak, 0.5, 0.05);
  EXPECT_NEAR(Peak(DecodeAudioMono(out)), 0.75, 0.06);
}

TEST_F(HooksConvertTest, AudioHookCanSilenceTheSound) {
  const std::string options = "vn\nacodec=pcm_s16le";
  const std::string plain = dir.File("plain.wav");
  ASSERT_EQ(Convert(input_, plain, options), "");
  EXPECT_GT(Rms(DecodeAudioMono(plain)), 0.2);

  const std::string out = dir.File("silent.wav");
  auto job = MakeJob({{input_, ""}}, out, options);
  ASSERT_TRUE(job);
  job->Hooks.AudioHookProc = [](void*, uint8_t* samples, AVSampleFormat, int, int, int size,
                                int64_t) { std::memset(samples, 0, size_t(size)); };
  ASSERT_EQ(RunJob(*job), "");
  const std::vector<float> silent = DecodeAudioMono(out);
  EXPECT_NEAR(double(silent.size()), double(DecodeAudioMono(plain).size()), 1);
  EXPECT_LT(Rms(silent), 1e-4);
}

// ---- Frame-hook plug-ins ("vhook") ----

// "vhook" values naming a copy of the invert plug-in, cut at spaces or at "|"
// (which keeps the spaces of a folder and file name).
TEST_F(HooksConvertTest, VhookPluginInvertsItsRegionInTheOutput) {
  struct Case {
    const char* folder;
    const char* name;
    const char* arguments;  // appended to the module's path
  } cases[] = {
      {"plain", "libinvertrect.so", " -x 0 -y 0 -w 32 -h 32"},
      {"my hooks", "invert rect.so", "|-x|0|-y|0|-w|32|-h|32"},
  };
  auto plain = Plain(kVideoOptions, AV_PIX_FMT_YUV420P);
  ASSERT_EQ(plain.size(), 50u);
  const Rect region{0, 0, 32, 32};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string module = CopyPlugin(dir, "libinvertrect.so", c.folder, c.name);
    const std::string out = dir.File(std::string(c.folder) + ".avi");
    auto job = MakeJob({{input_, ""}}, out, kVideoOptions + "\nvhook=" + module + c.arguments);
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->Hooks.HasFrameHooks());
    ASSERT_EQ(RunJob(*job), "");

    PluginProbe probe(module);
    ASSERT_TRUE(probe.Loaded());
    EXPECT_EQ(probe.Call<int>("InspectLastArgc"), 9);
    EXPECT_EQ(fs::path(probe.Call<const char*>("InspectConfigureDirectory")),
              fs::canonical(fs::path(module).parent_path()));
    EXPECT_EQ(probe.Call<int>("InspectProcessCalls"), 50);
    EXPECT_EQ(probe.Call<int>("InspectLiveContexts"), 0);  // released after the conversion

    auto hooked = DecodePictures(out, AV_PIX_FMT_YUV420P);
    ASSERT_EQ(hooked.size(), plain.size());
    const Rect margin = region.Inset(-8);
    for (size_t i = 0; i < hooked.size(); ++i) {
      SCOPED_TRACE("picture " + std::to_string(i));
      EXPECT_NEAR(Mean(hooked[i].get(), region.Inset(3)), 255 - Mean(plain[i].get(), region.Inset(3)),
                  4);
      EXPECT_LT(MeanDifference(hooked[i].get(), plain[i].get(),
                               [&](int x, int y) { return !margin.Contains(x, y); }),
                0.5);
    }
  }
}

TEST_F(HooksConvertTest, PluginWithoutConfigureTakesNoArguments) {
  const std::string module = CopyPlugin(dir, "libnoconfigure.so", "nc", "noconfigure.so");
  {
    TCustomFFmpeg job(4);
    const std::string value = module + " -w 3";
    std::string error;
    try {
      job.SetOptionText("vhook=" + value);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "Failed to add video hook function: " + value);
    EXPECT_EQ(CountLogged(llError, "Failed to find Configure entrypoint in " + module), 1);
    EXPECT_FALSE(job.Hooks.HasFrameHooks());
  }
  // Without arguments it is accepted and sees every picture.
  auto job = MakeJob({{input_, ""}}, dir.File("nc.avi"), kVideoOptions + "\nvhook=" + module);
  ASSERT_TRUE(job);
  ASSERT_EQ(RunJob(*job), "");
  EXPECT_EQ(PluginProbe(module).Call<int>("InspectProcessCalls"), 50);
}

// ---- Previews ----

struct PreviewSeen {
  int64_t clock;  // the hooks' clock when the preview was decided
  int64_t pts;
  int frameNumber;
  int width, height;
  int patternIndex;
};

TEST_F(HooksConvertTest, BitmapPreviewsComeNoMoreOftenThanTheInterval) {
  auto job = MakeJob({{input_, ""}}, dir.File("preview.avi"), kVideoOptions + "\ns=160x120");
  ASSERT_TRUE(job);
  // A clock that moves 15 ms each time it is read: one read per encoded picture.
  int64_t now = 0;
  job->Hooks.Clock = [&] { return now += 15000; };
  std::vector<PreviewSeen> seen;
  job->Hooks.PreviewBitmapProc = [&](void* sender, const TBitmap& bitmap, int64_t pts, int n) {
    EXPECT_EQ(sender, job.get());
    seen.push_back({now, pts, n, bitmap.Width(), bitmap.Height(), PatternIndexOf(bitmap)});
  };
  job->Hooks.SetPreviewFlags(PreviewBitmapFlag);
  ASSERT_EQ(RunJob(*job), "");

  const int64_t interval = job->Hooks.PreviewInterval;
  ASSERT_EQ(interval, 100000);
  EXPECT_EQ(now, 50 * 15000);
  // Every seventh picture (105 ms > 100 ms), starting with the first.
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_LE(int64_t(seen.size()), now / interval + 1);
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("preview " + std::to_string(i));
    if (i > 0) {
      EXPECT_GT(seen[i].clock - seen[i - 1].clock, interval);
    }
    EXPECT_EQ(seen[i].frameNumber, int(i) * 7 + 1);
    EXPECT_EQ(seen[i].pts, int64_t(seen[i].frameNumber - 1) * 40000);
    // The preview shows the picture being encoded, at the output size.
    EXPECT_EQ(seen[i].width, 160);
    EXPECT_EQ(seen[i].height, 120);
    EXPECT_EQ(seen[i].patternIndex, seen[i].frameNumber - 1);
  }
  EXPECT_EQ(job->Hooks.Counters().Previews, 8);
}

TEST_F(HooksConvertTest, BitmapPreviewCanBeSwitchedOnDuringTheConversion) {
  auto job = MakeJob({{input_, ""}}, dir.File("switch.avi"), kVideoOptions);
  ASSERT_TRUE(job);
  std::vector<PreviewSeen> seen;
  job->Hooks.PreviewBitmapProc = [&](void*, const TBitmap& bitmap, int64_t pts, int n) {
    seen.push_back({0, pts, n, bitmap.Width(), bitmap.Height(), PatternIndexOf(bitmap)});
  };
  // The owner switches the preview on while the conversion runs, once 20
  // pictures are written.
  int switchedAt = -1;
  job->ReportInterval = 0;
  job->ProgressProc = [&](TCustomFFmpeg& sender, int, int64_t, int64_t, int64_t, float, float, int,
                          int frameNumber) {
    if (switchedAt < 0 && frameNumber >= 20) {
      switchedAt = frameNumber;
      sender.Hooks.SetPreviewFlags(PreviewBitmapFlag);
    }
  };
  ASSERT_EQ(RunJob(*job), "");
  ASSERT_GE(switchedAt, 20);
  ASSERT_FALSE(seen.empty());
  // The next picture encoded after the switch is previewed, freshly converted.
  EXPECT_GT(seen.front().frameNumber, switchedAt);
  EXPECT_LE(seen.front().frameNumber, switchedAt + 2);
  for (const PreviewSeen& s : seen) {
    EXPECT_GT(s.frameNumber, switchedAt);
    EXPECT_EQ(s.patternIndex, s.frameNumber - 1);
    EXPECT_EQ(s.width, 320);
  }
}

// ---- Deinterlacing ----

TEST_F(HooksConvertTest, DeinterlaceRemovesTheCombingOfAnInterlacedClip) {
  const std::string clip = MakeCombedClip(dir.File("combed.mkv"));
  const std::string options = "vcodec=mpeg4\nqscale=2";
  const std::string combed = dir.File("combed.avi");
  const std::string smooth = dir.File("deinterlaced.avi");
  ASSERT_EQ(Convert(clip, combed, options), "");
  ASSERT_EQ(Convert(clip, smooth, options + "\ndeinterlace=1"), "");
  auto before = DecodePictures(combed, AV_PIX_FMT_YUV420P);
  auto after = DecodePictures(smooth, AV_PIX_FMT_YUV420P);
  ASSERT_EQ(before.size(), 25u);
  ASSERT_EQ(after.size(), before.size());  // one picture out for each picture in
  for (size_t i = 1; i < before.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_LT(av::Combing(after[i].get()) * 3, av::Combing(before[i].get()));
    // The bar is still there: the picture is smoothed, not replaced.
    EXPECT_NEAR(Mean(after[i].get(), {0, 40, 320, 200}), Mean(before[i].get(), {0, 40, 320, 200}),
                4);
  }
}

// ---- Copied streams ----

// Hooks need decoded frames: a copied stream of their kind is refused at
// set-up; a copied stream of the other kind is not.
TEST_F(HooksConvertTest, CopiedStreamsRefuseTheHooksThatNeedTheirFrames) {
  const std::string invert = CopyPlugin(dir, "libinvertrect.so", "copy", "invert.so");
  auto videoHook = [](TCustomFFmpeg& job) {
    job.Hooks.VideoInputHookProc = [](void*, THookBitmap&, bool&, bool&, int64_t, int) {};
  };
  auto outputHook = [](TCustomFFmpeg& job) {
    job.Hooks.VideoOutputHookProc = [](void*, THookBitmap&, bool&, bool&, int64_t, int) {};
  };
  auto preview = [](TCustomFFmpeg& job) {
    job.Hooks.PreviewBitmapProc = [](void*, const TBitmap&, int64_t, int) {};
    job.Hooks.SetPreviewFlags(PreviewBitmapFlag);
  };
  auto audioHook = [](TCustomFFmpeg& job) {
    job.Hooks.AudioHookProc = [](void*, uint8_t*, AVSampleFormat, int, int, int, int64_t) {};
  };
  auto none = [](TCustomFFmpeg&) {};
  struct Case {
    const char* name;
    std::string options;
    std::function<void(TCustomFFmpeg&)> install;
    std::string error;
  } cases[] = {
      {"InputHook", "vcodec=copy", videoHook,
       "-vcodec copy and VideoHook are incompatible (frames are not decoded)"},
      {"OutputHook", "vcodec=copy", outputHook,
       "-vcodec copy and VideoHook are incompatible (frames are not decoded)"},
      {"Plugin", "vcodec=copy\nvhook=" + invert, none,
       "-vcodec copy and -vhook are incompatible (frames are not decoded)"},
      {"Preview", "vcodec=copy", preview,
       "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
      {"AudioHook", "acodec=copy", audioHook,
       "-acodec copy and AudioHook are incompatible (frames are not decoded)"},
      {"AudioHookVideoCopy", "vcodec=copy", audioHook, ""},
      {"VideoHookAudioCopy", "acodec=copy\nvcodec=mpeg4", videoHook, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.File(std::string(c.name) + ".avi");
    auto job = MakeJob({{input_, ""}}, out, c.options);
    ASSERT_TRUE(job);
    c.install(*job);
    EXPECT_EQ(RunJob(*job), c.error);
    EXPECT_EQ(job->Completed(), c.error.empty());
  }
}

}  // namespace
}  // namespace vidora::test
