/*
 * Tests the "target" option. SplitTargetText separates an optional pal, ntsc or film prefix from
 * the target name. SetOption("target") or ApplyTarget then fills TFFmpegOptions.Settings, the
 * generic video, audio and format contexts, and private option records. When no norm is given, it
 * is chosen from the requested frame rate, then from the video time bases that the FakeFileHost
 * reports for opened inputs, then from a fallback. The last test hands the SVCD settings to a real
 * MPEG-2 encoder and opens it.
 */
#include "FFmpegTargets.h"

#include <gtest/gtest.h>

#include <memory>

#include "CodecLock.h"
#include "FFApi.h"
#include "FFmpegOptions.h"
#include "OptionsTestSupport.h"

namespace vidora {
namespace {

using test::ErrorOf;
using test::FakeFileHost;
using test::LogCapture;

// Scans the recorded generic options for a private one with exactly this name and value. Returns
// false when none match or nothing is recorded.
bool HasPrivateRecord(const TFFmpegOptions& options, const std::string& name,
                      const std::string& value) {
  for (const TRecordedOption& record : options.GenericOptions()->Recorded())
    if (record.Private && record.Name == name && record.Value == value) return true;
  return false;
}

// The host is shared by every options object that a test builds; NormDetection changes its video
// time bases before constructing each one.
class TargetsTest : public test::OptionsTest {
 protected:
  FakeFileHost host;
  AVCodecContext* Video(TFFmpegOptions& options) {
    return options.GenericOptions()->CodecOptions(AVMEDIA_TYPE_VIDEO);
  }
  AVCodecContext* Audio(TFFmpegOptions& options) {
    return options.GenericOptions()->CodecOptions(AVMEDIA_TYPE_AUDIO);
  }
};

TEST(TargetText, SplitsTheNorm) {
  struct Case {
    const char* text;
    const char* target;
    const char* norm;
  };
  // Surrounding spaces are dropped. Only a lowercase norm followed by a dash is split off, so
  // "PAL-vcd" stays whole with norm auto, and "pal-" leaves an empty target.
  const Case cases[] = {
      {"pal-vcd", "vcd", "pal"},  {" ntsc-dvd ", "dvd", "ntsc"}, {"film-svcd", "svcd", "film"},
      {"dv50", "dv50", "auto"},   {"PAL-vcd", "PAL-vcd", "auto"}, {"pal-", "", "pal"},
  };
  for (const Case& c : cases) {
    TTargetText split = SplitTargetText(c.text);
    EXPECT_EQ(split.Target, c.target) << c.text;
    EXPECT_EQ(split.Norm, c.norm) << c.text;
  }
}

TEST_F(TargetsTest, VcdWithoutFrameRateNeedsANorm) {
  TFFmpegOptions options(&host);
  // Plain "vcd" with no frame rate set fails, and the failure leaves the video codec name unset.
  EXPECT_EQ(ErrorOf([&] { options.SetOption("target", "vcd"); }), "frame_rate is invalid.");
  EXPECT_EQ(options.Settings.VideoCodecName, "");

  LogCapture log;
  // The pal prefix fixes the norm, so no norm message is logged, while the aspect ratio still
  // falls back to its default.
  options.SetOption("target", "pal-vcd");
  const TFFmpegSettings& s = options.Settings;
  EXPECT_EQ(s.VideoCodecName, "mpeg1video");
  EXPECT_EQ(s.AudioCodecName, "mp2");
  EXPECT_EQ(s.FileFormat, "vcd");
  EXPECT_EQ(s.FrameWidth, 352);
  EXPECT_EQ(s.FrameHeight, 288);
  EXPECT_EQ(s.FrameRate.num, 25);
  EXPECT_EQ(s.FrameRate.den, 1);
  EXPECT_EQ(s.AudioSampleRate, 44100);
  EXPECT_EQ(s.AudioChannels, 2);
  EXPECT_FLOAT_EQ(s.MuxPreload, 0.44f);
  EXPECT_FLOAT_EQ(s.FrameAspectRatio, 4.0f / 3.0f);
  EXPECT_TRUE(log.Has(llInfo, "Assuming 4:3 for aspect ratio"));
  EXPECT_FALSE(log.Has(llVerbose, "Assuming PAL for target."));  // the norm was given
  EXPECT_EQ(Video(options)->gop_size, 15);
  EXPECT_EQ(Video(options)->bit_rate, 1150000);
  EXPECT_EQ(Video(options)->rc_min_rate, 1150000);
  EXPECT_EQ(Video(options)->rc_buffer_size, 327680);
  EXPECT_EQ(Audio(options)->bit_rate, 224000);
  // The packet size lands in the generic format context, while muxrate is kept as a private
  // record.
  EXPECT_EQ(options.GenericOptions()->FormatOptions()->packet_size, 2324u);
  EXPECT_TRUE(HasPrivateRecord(options, "muxrate", "1411200"));
}

TEST_F(TargetsTest, SizesRatesAndFormatsByNorm) {
  struct Case {
    const char* target;
    int width, height, rateNum, rateDen, gop;
    const char* format;
    AVPixelFormat pixFmt;
    int sampleRate;
  };
  const Case cases[] = {
      {"film-dvd", 720, 480, 24000, 1001, 18, "dvd", AV_PIX_FMT_NONE, 48000},
      {"pal-dvd", 720, 576, 25, 1, 15, "dvd", AV_PIX_FMT_NONE, 48000},
      {"ntsc-svcd", 480, 480, 30000, 1001, 18, "svcd", AV_PIX_FMT_NONE, 44100},
      {"ntsc-vcd", 352, 240, 30000, 1001, 18, "vcd", AV_PIX_FMT_NONE, 44100},
      {"pal-dv", 720, 576, 25, 1, 12, "dv", AV_PIX_FMT_YUV420P, 48000},
      {"ntsc-dv", 720, 480, 30000, 1001, 12, "dv", AV_PIX_FMT_YUV411P, 48000},
      {"film-dv50", 720, 480, 24000, 1001, 12, "dv", AV_PIX_FMT_YUV422P, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TFFmpegOptions options(&host);
    // Asking for one channel beforehand shows that each of these targets forces two.
    options.SetOption("ac", "1");
    options.SetOption("target", c.target);
    const TFFmpegSettings& s = options.Settings;
    EXPECT_EQ(s.FrameWidth, c.width);
    EXPECT_EQ(s.FrameHeight, c.height);
    EXPECT_EQ(s.FrameRate.num, c.rateNum);
    EXPECT_EQ(s.FrameRate.den, c.rateDen);
    EXPECT_EQ(Video(options)->gop_size, c.gop);  // 12: the library default, untouched
    EXPECT_EQ(s.FileFormat, c.format);
    // Only the dv targets set a pixel format: plain dv picks one per norm, and dv50 uses 4:2:2.
    EXPECT_EQ(s.FramePixFmt, c.pixFmt);
    EXPECT_EQ(s.AudioSampleRate, c.sampleRate);
    EXPECT_EQ(s.AudioChannels, 2);  // one channel becomes two
  }
}

TEST_F(TargetsTest, DvdAspectAndAudio) {
  TFFmpegOptions options(&host);
  LogCapture log;
  // The dvd target picks ac3 and, with no pending aspect, 16:9.
  options.SetOption("target", "pal-dvd");
  EXPECT_EQ(options.Settings.AudioCodecName, "ac3");
  EXPECT_FLOAT_EQ(options.Settings.FrameAspectRatio, 16.0f / 9.0f);
  EXPECT_TRUE(log.Has(llInfo, "Assuming 16:9 for aspect ratio"));
  EXPECT_EQ(Audio(options)->bit_rate, 448000);
  EXPECT_TRUE(HasPrivateRecord(options, "muxrate", "10080000"));

  // A pending aspect is kept without a message.
  TFFmpegOptions withAspect(&host);
  // An aspect set before the target wins over the target's default.
  withAspect.SetOption("aspect", "4:3");
  log.Clear();
  withAspect.SetOption("target", "pal-dvd");
  EXPECT_FLOAT_EQ(withAspect.Settings.FrameAspectRatio, 4.0f / 3.0f);
  EXPECT_FALSE(log.Has(llInfo, "Assuming 16:9 for aspect ratio"));
}

TEST_F(TargetsTest, NormDetection) {
  struct Case {
    const char* rate;                    // "r" before the target, nullptr: none
    std::vector<AVRational> inputs;      // opened inputs' video codec time bases
    const char* norm;                    // ApplyTarget norm
    const char* fallback;
    int expectedRateNum;
    const char* message;                 // logged at llVerbose, nullptr: none
  };
  // Trace of the cases. "25" matches PAL directly. "24000/1001" counts as NTSC, so the dvd frame
  // rate becomes 30000/1001. With "10", which matches neither norm, the inputs decide: {1,25}
  // gives PAL even after the unmatched {1,12}, {1001,30000} gives NTSC, and {0,1} decides nothing,
  // so the ntsc fallback applies. With no inputs, a film fallback logs NTSC yet keeps a 24000
  // rate, and an unknown fallback means PAL.
  const Case cases[] = {
      {"25", {}, "auto", "ntsc", 25, "Assuming PAL for target."},
      {"30000/1001", {}, "auto", "pal", 30000, "Assuming NTSC for target."},
      {"24000/1001", {}, "auto", "pal", 30000, "Assuming NTSC for target."},
      {"10", {{1, 12}, {1, 25}}, "auto", "ntsc", 25, "Assuming PAL for target."},
      {"10", {{1001, 30000}}, "auto", "pal", 30000, "Assuming NTSC for target."},
      {"10", {{0, 1}}, "auto", "ntsc", 30000, "Assuming NTSC for target."},
      {"10", {}, "auto", "film", 24000, "Assuming NTSC for target."},
      {"10", {}, "auto", "other", 25, "Assuming PAL for target."},
      {"10", {}, "film", "pal", 24000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " " + c.norm + " " + c.fallback);
    host.videoTimeBases = c.inputs;
    TFFmpegOptions options(&host);
    options.SetOption("r", c.rate);
    LogCapture log;
    // Called directly so the test can pass a norm and a fallback of its own.
    options.ApplyTarget("dvd", c.norm, c.fallback);
    EXPECT_EQ(options.Settings.FrameRate.num, c.expectedRateNum);
    if (c.message) {
      EXPECT_TRUE(log.Has(llVerbose, c.message));
    }
    // A given norm skips detection, so no assumption is logged.
    if (!c.message) {
      EXPECT_FALSE(log.Has(llVerbose, "Assuming NTSC for target."));
    }
  }

  // Clears the time bases left over from the last case.
  host.videoTimeBases.clear();
  TFFmpegOptions quiet(&host);
  // A log level of 0 suppresses the verbose norm message.
  quiet.SetOption("v", "0");
  quiet.SetOption("r", "25");
  LogCapture log;
  quiet.SetOption("target", "dvd");
  EXPECT_FALSE(log.Has(llVerbose, "Assuming PAL for target."));
}

TEST_F(TargetsTest, UnknownTarget) {
  TFFmpegOptions options(&host);
  EXPECT_EQ(ErrorOf([&] { options.SetOption("target", "pal-bluray"); }), "Unknown target type");
  // A bare norm with a dash leaves an empty target, which is also unknown.
  EXPECT_EQ(ErrorOf([&] { options.SetOption("target", "ntsc-"); }), "Unknown target type");
  // Neither failure sets a frame rate, so its denominator stays 0.
  EXPECT_EQ(options.Settings.FrameRate.den, 0);
}

// The SVCD target's settings reach a real MPEG-2 encoder, which then opens.
TEST_F(TargetsTest, SvcdSettingsOpenAnMpeg2Encoder) {
  TFFmpegOptions options(&host);
  options.SetOption("target", "pal-svcd");
  const AVCodec* mpeg2 = ff::avcodec_find_encoder_by_name(options.Settings.VideoCodecName.c_str());
  ASSERT_NE(mpeg2, nullptr);
  AVCodecContext* encoder = ff::avcodec_alloc_context3(mpeg2);
  encoder->width = options.Settings.FrameWidth;
  encoder->height = options.Settings.FrameHeight;
  // The time base is the inverse of the frame rate: pal gives 25/1, so the time base is 1/25.
  encoder->time_base = av_inv_q(options.Settings.FrameRate);
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  // Applying the recorded options to the real encoder sets its private scan_offset and its maximum
  // rate.
  EXPECT_EQ(options.ApplyGenericOptions(encoder, Video(options), GenericFlagsVideoEncoder, mpeg2), 0);
  int64_t scanOffset = 0;
  ff::av_opt_get_int(encoder->priv_data, "scan_offset", 0, &scanOffset);
  EXPECT_EQ(scanOffset, 1);
  EXPECT_EQ(encoder->rc_max_rate, 2516000);
  EXPECT_GE(OpenCodecLocked(encoder, mpeg2, nullptr), 0);
  // The context comes from a raw allocation, so it is freed here under the lock.
  FreeCodecLocked(&encoder);
}

}  // namespace
}  // namespace vidora
