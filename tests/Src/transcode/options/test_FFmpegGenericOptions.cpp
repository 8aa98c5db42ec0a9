/*
 * Tests the generic options of TFFmpegOptions. SetGenericOption sends a key to the per-media-type
 * codec contexts, the format context, the scaler flags or a private-option record, and records
 * each option it accepts. ApplyGenericOptions later copies the recorded options into a new codec
 * or format context, filtered by direction and media type flags, and returns how many private
 * values that context refused. A failure leaves text for OptionErrorText and an error line in the
 * library log. Each test gets a fresh options object; G() and Codec() expose the contexts it
 * keeps.
 */
#include "FFmpegGenericOptions.h"

#include <gtest/gtest.h>

#include <memory>

#include "CodecLock.h"
#include "FFApi.h"
#include "FFOwners.h"
#include "FFmpegOptions.h"
#include "OptionsTestSupport.h"

namespace vidora {
namespace {

using test::LogCapture;


// Finds an encoder by name and allocates a context for it, or returns a null pointer when the
// build has no such encoder; the codec is passed out through codec when asked.
TCodecContextPtr EncoderContext(const char* name, const AVCodec** codec = nullptr) {
  const AVCodec* found = ff::avcodec_find_encoder_by_name(name);
  if (codec) *codec = found;
  return TCodecContextPtr(found ? ff::avcodec_alloc_context3(found) : nullptr);
}

std::string PrivateOption(void* object, const char* name) {
  uint8_t* text = nullptr;
  if (ff::av_opt_get(object, name, AV_OPT_SEARCH_CHILDREN, &text) < 0) return "<none>";
  return reinterpret_cast<char*>(TAvMemoryPtr<uint8_t>(text).get());
}

class GenericOptionsTest : public test::OptionsTest {
 protected:
  TFFmpegOptions options;
  TGenericOptions& G() { return *options.GenericOptions(); }
  AVCodecContext* Codec(AVMediaType type) { return G().CodecOptions(type); }
  // Private records show name=value so tests can check their value; all others show only the name.
  std::vector<std::string> RecordedNames() {
    std::vector<std::string> names;
    for (const TRecordedOption& record : G().Recorded())
      names.push_back(record.Private ? record.Name + "=" + record.Value : record.Name);
    return names;
  }
};

TEST_F(GenericOptionsTest, CodecOptionsReachTheirMediaTypes) {
  ASSERT_TRUE(options.SetGenericOption("g", "100"));          // video only
  ASSERT_TRUE(options.SetGenericOption("ab", "96000"));       // audio, not video
  // "b" changes only the video context, because the audio rate is set through "ab".
  ASSERT_TRUE(options.SetGenericOption("b", "500000"));       // video: "ab" owns the audio rate
  ASSERT_TRUE(options.SetGenericOption("maxrate", "900000")); // audio and video
  EXPECT_EQ(Codec(AVMEDIA_TYPE_VIDEO)->gop_size, 100);
  EXPECT_NE(Codec(AVMEDIA_TYPE_AUDIO)->gop_size, 100);
  EXPECT_EQ(Codec(AVMEDIA_TYPE_AUDIO)->bit_rate, 96000);
  EXPECT_EQ(Codec(AVMEDIA_TYPE_VIDEO)->bit_rate, 500000);
  EXPECT_EQ(Codec(AVMEDIA_TYPE_VIDEO)->rc_max_rate, 900000);
  EXPECT_EQ(Codec(AVMEDIA_TYPE_AUDIO)->rc_max_rate, 900000);
  // maxrate has no subtitle flag, so the subtitle context keeps its 0.
  EXPECT_EQ(Codec(AVMEDIA_TYPE_SUBTITLE)->rc_max_rate, 0);  // no subtitle flag
}

TEST_F(GenericOptionsTest, FormatScalerPrefixAndPrivateTables) {
  ASSERT_TRUE(options.SetGenericOption("packetsize", "2048"));
  EXPECT_EQ(G().FormatOptions()->packet_size, 2048u);
  ASSERT_TRUE(options.SetGenericOption("sws_flags", "bilinear"));
  // The scaler flags are kept in the generic options and copied to Settings.SwsFlags as well.
  EXPECT_EQ(G().ScalerFlags(), SWS_BILINEAR);
  EXPECT_EQ(options.Settings.SwsFlags, SWS_BILINEAR);
  // A v or a prefix before a codec option sets it for one media type only, and the record keeps
  // the name without prefix, e.g. "qmin" and "strict".
  ASSERT_TRUE(options.SetGenericOption("vqmin", "5"));  // "v" + codec option "qmin"
  EXPECT_EQ(Codec(AVMEDIA_TYPE_VIDEO)->qmin, 5);
  EXPECT_NE(Codec(AVMEDIA_TYPE_AUDIO)->qmin, 5);
  ASSERT_TRUE(options.SetGenericOption("astrict", "-2"));
  EXPECT_EQ(Codec(AVMEDIA_TYPE_AUDIO)->strict_std_compliance, -2);
  EXPECT_EQ(Codec(AVMEDIA_TYPE_VIDEO)->strict_std_compliance, 0);
  ASSERT_TRUE(options.SetGenericOption("preset", "slow"));     // libx264 and others
  ASSERT_TRUE(options.SetGenericOption("muxrate", "1411200")); // MPEG muxers
  // Records follow the order of the calls; options found in no generic table, like preset and
  // muxrate, are kept as private records with their values.
  EXPECT_EQ(RecordedNames(), (std::vector<std::string>{"packetsize", "sws_flags", "qmin", "strict",
                                                       "preset=slow", "muxrate=1411200"}));
}

TEST_F(GenericOptionsTest, FailuresLeaveTheirTextAndReachTheLibraryLog) {
  LogCapture log;
  struct Case {
    const char* key;
    const char* value;
    const char* message;
  };
  // Keys must match exactly, so surrounding spaces, an empty key or spaces alone are unknown; a
  // bad value names both value and key. Each message must also be logged at error level.
  const Case cases[] = {
      {"nosuchoption", "1", "Unrecognized option \"nosuchoption\""},
      {"coder ", "1", "Unrecognized option \"coder \""},
      {" g", "1", "Unrecognized option \" g\""},
      {"", "1", "Unrecognized option \"\""},
      {"   ", "1", "Unrecognized option \"   \""},
      {"g", "lots", "Invalid value \"lots\" for option \"g\""},
      {"fflags", "+nosuchflag", "Invalid value \"+nosuchflag\" for option \"fflags\""},
      {"vqmin", "x", "Invalid value \"x\" for option \"vqmin\""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(options.SetGenericOption(c.key, c.value)) << c.key;
    EXPECT_EQ(OptionErrorText(), c.message) << c.key;
    EXPECT_TRUE(log.Has(llError, c.message)) << c.key;
  }
  // No failed option leaves a record.
  EXPECT_TRUE(G().Recorded().empty());
}

TEST_F(GenericOptionsTest, DebugOptionRaisesTheLogLevel) {
  for (const char* key : {"debug", "fdebug"}) {
    TFFmpegOptions fresh;
    // The level is set back to llInfo on each pass, so the second key is checked from the same
    // start.
    DefaultLogger().SetLogLevel(llInfo);
    ASSERT_TRUE(fresh.SetGenericOption("threads", "2"));
    // An option other than debug or fdebug leaves the level alone.
    EXPECT_EQ(DefaultLogger().LogLevel(), llInfo);
    ASSERT_TRUE(fresh.SetGenericOption(key, key == std::string("debug") ? "pict" : "ts"));
    EXPECT_EQ(DefaultLogger().LogLevel(), llDebug) << key;
  }
}

TEST_F(GenericOptionsTest, NumericOptionWritesDecimal) {
  // The number is written as decimal text and then set the same way as through SetGenericOption.
  ASSERT_TRUE(options.SetNumericOption("g", 250));
  EXPECT_EQ(Codec(AVMEDIA_TYPE_VIDEO)->gop_size, 250);
  EXPECT_FALSE(options.SetNumericOption("nosuchoption", 1));
}

// The record reaches each new context by direction and media type.
TEST_F(GenericOptionsTest, RecordedOptionsReachNewContextsWithTheRightFlags) {
  ASSERT_TRUE(options.SetGenericOption("g", "48"));            // video encoding
  ASSERT_TRUE(options.SetGenericOption("ab", "96000"));        // audio encoding
  ASSERT_TRUE(options.SetGenericOption("skip_frame", "nokey"));// video decoding
  ASSERT_TRUE(options.SetGenericOption("packetsize", "2048")); // muxing
  ASSERT_TRUE(options.SetGenericOption("probesize", "5000"));  // demuxing
  ASSERT_TRUE(options.SetGenericOption("preset", "veryfast")); // libx264 private
  ASSERT_TRUE(options.SetGenericOption("muxrate", "10080000"));// mpeg muxer private

  const AVCodec* x264 = nullptr;
  TCodecContextPtr video = EncoderContext("libx264", &x264);
  ASSERT_TRUE(video);
  EXPECT_EQ(options.ApplyGenericOptions(video.get(), Codec(AVMEDIA_TYPE_VIDEO),
                                        GenericFlagsVideoEncoder, x264), 0);
  EXPECT_EQ(video->gop_size, 48);
  // skip_frame was recorded for decoding only, so the encoder context keeps the default.
  EXPECT_EQ(video->skip_frame, AVDISCARD_DEFAULT);  // decoding only
  EXPECT_NE(video->bit_rate, 96000);                // audio only
  EXPECT_EQ(PrivateOption(video->priv_data, "preset"), "veryfast");

  const AVCodec* mp2 = nullptr;
  TCodecContextPtr audio = EncoderContext("mp2", &mp2);
  ASSERT_TRUE(audio);
  // The audio flags pick ab and leave out the video-only g.
  options.ApplyGenericOptions(audio.get(), Codec(AVMEDIA_TYPE_AUDIO), GenericFlagsAudioEncoder, mp2);
  EXPECT_EQ(audio->bit_rate, 96000);
  EXPECT_NE(audio->gop_size, 48);

  const AVCodec* h264 = ff::avcodec_find_decoder(AV_CODEC_ID_H264);
  TCodecContextPtr decoder(ff::avcodec_alloc_context3(h264));
  options.ApplyGenericOptions(decoder.get(), Codec(AVMEDIA_TYPE_VIDEO), GenericFlagsVideoDecoder, h264);
  EXPECT_EQ(decoder->skip_frame, AVDISCARD_NONKEY);
  EXPECT_NE(decoder->gop_size, 48);

  AVFormatContext* rawMuxer = nullptr;
  // The "dvd" muxer has a private muxrate option for the record to reach.
  ASSERT_GE(ff::avformat_alloc_output_context2(&rawMuxer, nullptr, "dvd", nullptr), 0);
  TFormatContextPtr muxer(rawMuxer);
  // Output flags apply packetsize but leave out the demuxing-only probesize.
  options.ApplyGenericOptions(muxer.get(), G().FormatOptions(), GenericFlagsOutputFormat, nullptr);
  EXPECT_EQ(muxer->packet_size, 2048u);
  EXPECT_NE(muxer->probesize, 5000);
  EXPECT_EQ(PrivateOption(muxer->priv_data, "muxrate"), "10080000");

  TFormatContextPtr demuxer(ff::avformat_alloc_context());
  options.ApplyGenericOptions(demuxer.get(), G().FormatOptions(), GenericFlagsInputFormat, nullptr);
  // Input flags apply probesize and leave out the muxing-only packetsize.
  EXPECT_EQ(demuxer->probesize, 5000);
  EXPECT_NE(demuxer->packet_size, 2048u);
}

TEST_F(GenericOptionsTest, LaterValuesWinAndRefusedPrivateValuesAreCounted) {
  ASSERT_TRUE(options.SetGenericOption("g", "12"));
  ASSERT_TRUE(options.SetGenericOption("g", "30"));
  // Private values are not checked when set; libx264 refuses this crf only when applied, which is
  // the 1 that ApplyGenericOptions returns.
  ASSERT_TRUE(options.SetGenericOption("crf", "not-a-number"));  // private values are not checked
  const AVCodec* x264 = nullptr;
  TCodecContextPtr video = EncoderContext("libx264", &x264);
  EXPECT_EQ(options.ApplyGenericOptions(video.get(), Codec(AVMEDIA_TYPE_VIDEO),
                                        GenericFlagsVideoEncoder, x264), 1);
  // The later g replaced the earlier one, so only 30 reaches the context.
  EXPECT_EQ(video->gop_size, 30);
}

TEST_F(GenericOptionsTest, EncoderOpensWithTheRecordedOptions) {
  options.SetOption("vcodec", "mpeg4");
  options.SetOption("b", "400000");
  options.SetOption("g", "12");
  options.SetOption("bf", "2");
  const AVCodec* mpeg4 = nullptr;
  TCodecContextPtr video = EncoderContext("mpeg4", &mpeg4);
  video->width = 64;
  video->height = 64;
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->time_base = {1, 25};
  options.ApplyGenericOptions(video.get(), Codec(AVMEDIA_TYPE_VIDEO), GenericFlagsVideoEncoder, mpeg4);
  // Ownership leaves the smart pointer, as OpenCodecLocked and FreeCodecLocked take the raw
  // pointer; FreeCodecLocked receives it at the end.
  AVCodecContext* raw = video.release();
  ASSERT_GE(OpenCodecLocked(raw, mpeg4, nullptr), 0);
  // After opening, the encoder keeps the bit rate and B-frame count that came from the record.
  EXPECT_EQ(raw->bit_rate, 400000);
  EXPECT_EQ(raw->max_b_frames, 2);
  FreeCodecLocked(&raw);
}

}  // namespace
}  // namespace vidora
