/*
 * Checks the built-in encoder preset table and preset files against TFFmpegOptions. Each preset
 * name is set through the "vpre" option after "vcodec" has picked libx264. The test then applies
 * the recorded generic options to a real libx264 context, opens it under the codec lock, and reads
 * back the encoder's logged settings line and its sequence header. Other tests check that a video
 * preset stays off the audio context, that short names need a pending codec, and how each line of
 * a preset file is parsed, applied or refused.
 */
#include "FFmpegPresets.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "CodecLock.h"
#include "FFApi.h"
#include "FFOwners.h"
#include "FFmpegOptions.h"
#include "OptionsTestSupport.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::ErrorOf;
using test::LogCapture;

// The expected names, in byte order. The first test compares whole sequences, so BuiltinPresets
// must list the same 36 names in this same order.
const char* const PresetNames[] = {
    "libx264-baseline", "libx264-default", "libx264-fast", "libx264-fast_firstpass",
    "libx264-faster", "libx264-faster_firstpass", "libx264-fastfirstpass", "libx264-hq",
    "libx264-ipod320", "libx264-ipod640", "libx264-lossless_fast", "libx264-lossless_max",
    "libx264-lossless_medium", "libx264-lossless_slow", "libx264-lossless_slower",
    "libx264-lossless_ultrafast", "libx264-main", "libx264-max", "libx264-medium",
    "libx264-medium_firstpass", "libx264-normal", "libx264-placebo", "libx264-placebo_firstpass",
    "libx264-slow", "libx264-slow_firstpass", "libx264-slower", "libx264-slower_firstpass",
    "libx264-slowfirstpass", "libx264-superfast", "libx264-superfast_firstpass",
    "libx264-ultrafast", "libx264-ultrafast_firstpass", "libx264-veryfast",
    "libx264-veryfast_firstpass", "libx264-veryslow", "libx264-veryslow_firstpass",
};

// What the opened encoder must show for a preset: words of x264's settings
// line ("options: ...") and the profile and level of its sequence header.
struct Intent {
  // Each word keeps its surrounding spaces so that it matches one whole setting: " ref=1 " does
  // not match inside "ref=16".
  std::vector<std::string> words;
  int profile = 0;  // profile_idc, 0 = not checked
  int level = 0;    // level_idc, 0 = not checked
};

// ":0 me=dia": no inter partitions, diamond search.
const std::vector<std::string> FirstPass = {" ref=1 ", " 8x8dct=0 ", ":0 me=dia ", " trellis=0 "};

// Keyed by the full preset name. The second test looks up each PresetNames entry with at, which
// throws for any name left out here.
std::map<std::string, Intent> Intents() {
  // First-pass presets share the FirstPass words and differ only in the subme value they expect.
  auto firstPass = [](std::string subme) {
    Intent intent{FirstPass};
    intent.words.push_back(" subme=" + subme + " ");
    return intent;
  };
  // Level 0 leaves the level byte unchecked, while the profile byte must still match.
  Intent baseline{{" cabac=0 ", " bframes=0 ", " 8x8dct=0 ", " weightp=0 "}, 66, 0};
  std::map<std::string, Intent> intents = {
      {"libx264-baseline", baseline},
      {"libx264-default", {{" subme=7 ", " b_pyramid=0 "}}},
      {"libx264-fast", {{" subme=6 ", " ref=2 "}}},
      {"libx264-fast_firstpass", firstPass("2")},
      {"libx264-faster", {{" subme=4 "}}},
      {"libx264-faster_firstpass", firstPass("2")},
      {"libx264-fastfirstpass", firstPass("2")},
      {"libx264-hq", {{" subme=8 ", " me=umh ", " direct=3 "}}},
      {"libx264-ipod320",
       {{" cabac=0 ", " bframes=0 ", " vbv_maxrate=768 ", " vbv_bufsize=2000 "}, 66, 13}},
      {"libx264-ipod640",
       {{" cabac=0 ", " bframes=0 ", " ref=1 ", " vbv_maxrate=10000 ", " vbv_bufsize=10000 "}, 66, 30}},
      {"libx264-lossless_ultrafast", {{" subme=0 ", " rc=cqp ", " qp=0"}, 244}},
      {"libx264-lossless_fast", {{" subme=6 ", " rc=cqp ", " qp=0"}, 244}},
      {"libx264-lossless_medium", {{" subme=7 ", " rc=cqp ", " qp=0"}, 244}},
      {"libx264-lossless_slow", {{" subme=8 ", " rc=cqp ", " qp=0"}, 244}},
      {"libx264-lossless_slower", {{" subme=9 ", " rc=cqp ", " qp=0"}, 244}},
      {"libx264-lossless_max", {{" ref=16 ", " rc=cqp ", " qp=0"}, 244}},
      {"libx264-main", {{" 8x8dct=0 ", " cabac=1 "}, 77}},
      {"libx264-max", {{" subme=11 ", " me=tesa "}}},
      {"libx264-medium", {{" subme=7 ", " ref=3 "}}},
      {"libx264-medium_firstpass", firstPass("2")},
      {"libx264-normal", {{" subme=6 "}}},
      {"libx264-placebo", {{" subme=11 "}}},
      {"libx264-placebo_firstpass", firstPass("2")},
      {"libx264-slow", {{" subme=8 "}}},
      {"libx264-slow_firstpass", firstPass("2")},
      {"libx264-slower", {{" subme=9 "}}},
      {"libx264-slower_firstpass", firstPass("2")},
      {"libx264-slowfirstpass", {{" subme=7 ", " ref=3 "}}},
      {"libx264-superfast", {{" subme=1 "}}},
      {"libx264-superfast_firstpass", firstPass("1")},
      {"libx264-ultrafast", {{" subme=0 ", " cabac=0 "}}},
      {"libx264-ultrafast_firstpass", firstPass("0")},
      {"libx264-veryfast", {{" subme=2 "}}},
      {"libx264-veryfast_firstpass", firstPass("2")},
      {"libx264-veryslow", {{" subme=10 "}}},
      {"libx264-veryslow_firstpass", firstPass("2")},
  };
  return intents;
}

// Fixture from the options test support; every test in this file runs inside it.
class PresetsTest : public test::OptionsTest {};

TEST_F(PresetsTest, BuiltInTableHasTheThirtySixNames) {
  std::vector<std::string> names;
  // Collects the names in table order, so the comparison below checks their order as well as their
  // content.
  for (const TOptionsPreset& preset : BuiltinPresets()) names.push_back(preset.Name);
  EXPECT_EQ(names, std::vector<std::string>(std::begin(PresetNames), std::end(PresetNames)));
  const TOptionsPreset* found = FindBuiltinPreset("libx264-hq");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found->Name), "libx264-hq");
  EXPECT_EQ(FindBuiltinPreset("LIBX264-HQ"), found);  // names ignore case
  // Only full names are found. A short form is resolved through a pending codec instead, as
  // ShortNameNeedsAPendingCodec shows.
  EXPECT_EQ(FindBuiltinPreset("hq"), nullptr);
}

// Each preset applies to a real libx264 encoder without a refused option or a
// library complaint, the encoder opens on 64x64 pictures, and its settings
// line and sequence header show the preset's intent.
TEST_F(PresetsTest, EveryBuiltInPresetOpensALibx264Encoder) {
  // Needs a libx264 build; without one the assertion stops the test before any preset runs.
  const AVCodec* x264 = ff::avcodec_find_encoder_by_name("libx264");
  ASSERT_NE(x264, nullptr);
  const std::map<std::string, Intent> intents = Intents();
  for (const char* name : PresetNames) {
    SCOPED_TRACE(name);
    // A fresh options object per preset, so nothing recorded by one preset carries into the next.
    TFFmpegOptions options;
    options.SetOption("vcodec", "libx264");
    // Capture starts before vpre is set, so it also holds any message from loading the preset and
    // from opening the encoder.
    LogCapture log;
    // Strips the prefix. sizeof counts the terminating zero, so sizeof "libx264-" - 1 is 8 and
    // "libx264-hq" becomes "hq"; the pending vcodec then resolves it.
    options.SetOption("vpre", std::string(name).substr(sizeof "libx264-" - 1));
    TCodecContextPtr encoder(ff::avcodec_alloc_context3(x264));
    encoder->width = 64;
    encoder->height = 64;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, 25};
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // settings line and headers at open
    // Applies the video generic options that the preset recorded to the real context; a nonzero
    // result fails the preset.
    EXPECT_EQ(options.ApplyGenericOptions(encoder.get(),
                                          options.GenericOptions()->CodecOptions(AVMEDIA_TYPE_VIDEO),
                                          GenericFlagsVideoEncoder, x264), 0);
    // Opening is when libx264 logs its settings line and, because of the global-header flag, fills
    // extradata.
    ASSERT_GE(OpenCodecLocked(encoder.get(), x264, nullptr), 0);
    // Problems lists the captured warnings and errors, so any library complaint during apply or
    // open fails the preset.
    EXPECT_EQ(log.Problems(), std::vector<std::string>());

    std::string settings;
    // Keeps the last line that contains the settings text and appends a space, so that the final
    // setting on the line can still match a word ending in a space.
    for (const LogCapture::Line& line : log.Lines())
      if (line.text.find("options: ") != std::string::npos) settings = line.text + " ";
    ASSERT_FALSE(settings.empty());
    // Looked up by the full name, not the short one passed to vpre.
    const Intent& intent = intents.at(name);
    for (const std::string& word : intent.words)
      EXPECT_NE(settings.find(word), std::string::npos) << word << " in " << settings;
    // Sequence header: 00 00 00 01 67 profile_idc constraints level_idc.
    ASSERT_GE(encoder->extradata_size, 8);
    if (intent.profile) {
      // Byte 5 follows the 4-byte start code and the 1-byte NAL header.
      EXPECT_EQ(encoder->extradata[5], intent.profile);
    }
    if (intent.level) {
      // Byte 7 comes after the profile byte and the constraints byte.
      EXPECT_EQ(encoder->extradata[7], intent.level);
    }
  }
}

// The H.264 profile and level of a video preset must not reach the audio
// encoder of the same output.
TEST_F(PresetsTest, VideoPresetLeavesTheAudioEncoderAlone) {
  // Sets the same vcodec and vpre as a user would, so the recorded options include the ipod320
  // profile and level that must stay on the video side.
  TFFmpegOptions options;
  options.SetOption("vcodec", "libx264");
  options.SetOption("vpre", "ipod320");
  const AVCodec* aac = ff::avcodec_find_encoder_by_name("aac");
  TCodecContextPtr audio(ff::avcodec_alloc_context3(aac));
  audio->sample_rate = 44100;
  audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  ff::av_channel_layout_default(&audio->ch_layout, 2);
  audio->time_base = {1, 44100};
  audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The return value is not checked here; only the open and the resulting extradata are.
  options.ApplyGenericOptions(audio.get(), options.GenericOptions()->CodecOptions(AVMEDIA_TYPE_AUDIO),
                              GenericFlagsAudioEncoder, aac);
  ASSERT_GE(OpenCodecLocked(audio.get(), aac, nullptr), 0);
  // AudioSpecificConfig: the first five bits are the object type, 2 = AAC LC.
  ASSERT_GE(audio->extradata_size, 2);
  // Shifting the first byte right by 3 keeps its top five bits.
  EXPECT_EQ(audio->extradata[0] >> 3, 2);
}

TEST_F(PresetsTest, ShortNameNeedsAPendingCodec) {
  TFFmpegOptions withCodec;
  withCodec.SetOption("vcodec", "libx264");
  // With libx264 pending, "hq" resolves to the libx264-hq preset, whose first recorded generic
  // option is preset=slow.
  withCodec.SetOption("vpre", "hq");
  ASSERT_FALSE(withCodec.GenericOptions()->Recorded().empty());
  EXPECT_EQ(withCodec.GenericOptions()->Recorded()[0].Name, "preset");
  EXPECT_EQ(withCodec.GenericOptions()->Recorded()[0].Value, "slow");

  TFFmpegOptions withoutCodec;
  // Without a pending video codec, the short name is not found.
  EXPECT_EQ(ErrorOf([&] { withoutCodec.SetOption("vpre", "hq"); }), "Preset \"hq\" not found");
  // "f" presets are always files.
  EXPECT_EQ(ErrorOf([&] { withCodec.SetOption("fpre", "libx264-hq"); }),
            "Preset \"libx264-hq\" not found");
  // Nothing happens without a name.
  withoutCodec.LoadPreset("v", "");
  // An empty preset type records nothing and raises nothing, just like the empty name above.
  withoutCodec.LoadPreset("", "hq");
  EXPECT_TRUE(withoutCodec.GenericOptions()->Recorded().empty());
}

TEST_F(PresetsTest, PresetFiles) {
  test::TempDir dir;
  std::string good = dir.File("good.ffpreset");
  // Exercises the line rules: surrounding spaces are trimmed, "#" lines and empty lines are
  // skipped, CRLF is accepted, and keys match regardless of case, as VCODEC shows.
  test::WriteFileBytes(good, "  # my preset\r\n\r\nVCODEC=mpeg4\n  g=48  \nacodec=copy\n");
  TFFmpegOptions options;
  options.SetOption("fpre", good);
  EXPECT_EQ(options.Settings.VideoCodecName, "mpeg4");
  // acodec=copy in the file sets stream copy instead of a codec name.
  EXPECT_TRUE(options.Settings.AudioStreamCopy);
  EXPECT_EQ(options.GenericOptions()->CodecOptions(AVMEDIA_TYPE_VIDEO)->gop_size, 48);

  struct Case {
    const char* text;
    std::string message;  // name is the file path
  };
  // The first two cases show that only the ends of a line are trimmed: "coder = 1" splits into key
  // "coder " and value " 1". A refused option gives the option's own error, then the line's error,
  // joined by CRLF.
  const Case cases[] = {
      {"coder = 1\n", "Unrecognized option \"coder \"\r\n%s: Invalid option or argument: "
                      "\"coder = 1\", parsed as \"coder \" = \" 1\""},
      {"g=abc\n", "Invalid value \"abc\" for option \"g\"\r\n%s: Invalid option or argument: "
                  "\"g=abc\", parsed as \"g\" = \"abc\""},
      {"g=\n", "%s: Invalid syntax: \"g=\""},
      {"=5\n", "%s: Invalid syntax: \"=5\""},
      {"bf=2\njustakey\n", "%s: Invalid syntax: \"justakey\""},
  };
  // In the last case bf=2 is valid, so the error comes from the second line.
  for (const Case& c : cases) {
    // Every case reuses one path and rewrites its contents.
    std::string path = dir.File("bad.ffpreset");
    test::WriteFileBytes(path, c.text);
    std::string expected = c.message;
    // Replaces the single %s with the path, because the messages name the preset file.
    expected.replace(expected.find("%s"), 2, path);
    // A fresh object per case, so each error comes from this file alone.
    TFFmpegOptions fresh;
    EXPECT_EQ(ErrorOf([&] { fresh.SetOption("fpre", path); }), expected) << c.text;
  }

  // Without the raise flag a refused generic option is skipped.
  std::string mixed = dir.File("mixed.ffpreset");
  test::WriteFileBytes(mixed, "nosuchoption=1\ng=30\n");
  TFFmpegOptions lenient;
  // With raising off, nosuchoption=1 is dropped and the next line still sets g.
  lenient.Settings.RaiseOnOptionError = false;
  lenient.SetOption("fpre", mixed);
  EXPECT_EQ(lenient.GenericOptions()->CodecOptions(AVMEDIA_TYPE_VIDEO)->gop_size, 30);
  // A directory is not read as a preset file and gives the not-found error, even with raising off.
  EXPECT_EQ(ErrorOf([&] { lenient.SetOption("fpre", dir.Path()); }),
            "Preset \"" + dir.Path() + "\" not found");
}

}  // namespace
}  // namespace vidora
