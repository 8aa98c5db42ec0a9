// The option builder: what a task record becomes in the output options, what
// it writes back into the task, and the refusal of a timestamp expression that
// could reach the filter graph as anything but one expression.
#include "OptionBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "CodecMapping.h"
#include "CommonHelpers.h"
#include "FFApi.h"
#include "FFLoad.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Each test gets a fresh fixture, so the encoder libraries are loaded again and a new empty
// temporary folder serves as the output folder; the name-choosing tests depend on that folder
// starting empty.
class OptionBuilder : public ::testing::Test {
 protected:
  // An ASSERT inside SetUp ends the test before its body runs, so no case is built against
  // libraries that failed to load.
  void SetUp() override { ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)); }

  // A task as the host hands it over: probed, named, a format chosen.
  TTaskRecord Task() const {
    // Value-initialising the record sets every number to zero and every text to empty, so a test
    // only sets the fields it checks and everything else looks untouched.
    TTaskRecord task{};
    SetText(task.OutputFolder, dir_.Path());
    SetText(task.OutputFileName, "movie.mp4");
    SetText(task.FormatKey, "mp4");
    // These three start at -1 rather than zero because -1 is what the builder reads as not set;
    // the volume test below shows that a zero volume is also taken as not set.
    task.Volume = -1;
    task.AudioBitRate = -1.0f;
    task.VideoBitRate = -1;
    return task;
  }

  // The task is taken by reference because the builder writes values back into it, such as a
  // chosen file name or rounded pad widths. Failure is reported with EXPECT, not ASSERT, so the
  // options are still returned and the caller's checks run and report as well.
  TOutputOptions Build(TTaskRecord& task, bool subtitlesOff = true) {
    TOutputOptions options;
    std::string error;
    EXPECT_TRUE(BuildOutputOptions(task, options, subtitlesOff, error)) << error;
    return options;
  }

  // This is the folder that Task() puts in OutputFolder, and the file-name tests compare full
  // paths against it.
  TempDir dir_;
};

// This is a plain TEST with no fixture: the default record values are checked without loading any
// library.
TEST(OptionRecords, StartWithTheirDefaults) {
  const TInputOptions input;
  EXPECT_EQ(input.StartTime, NoTimestamp);
  EXPECT_EQ(input.ProgramId, -1);
  EXPECT_TRUE(input.FileName.empty() && input.FileFormat.empty() && input.OptionText.empty());

  const TOutputOptions output;
  // All of these integer fields use -1 to mean "leave the transcoder's own choice".
  for (int32_t value : {output.PacketSize, output.MuxRate, output.Volume, output.Channels,
                        output.SampleRate, output.AudioBitRate, output.AudioBitRateTolerance,
                        output.GopSize, output.VideoBitRate, output.MaxRate, output.MinRate,
                        output.BitRateTolerance, output.BufferSize, output.VideoSync}) {
    EXPECT_EQ(value, -1);
  }
  EXPECT_EQ(output.MuxDelay, -1.0f);
  EXPECT_EQ(output.MuxPreload, -1.0f);
  EXPECT_EQ(output.AudioSync, 0);
  EXPECT_EQ(output.StartTime, NoTimestamp);
  EXPECT_EQ(output.RecordingTime, NoTimestamp);
  EXPECT_EQ(output.Target, dtNone);
  EXPECT_EQ(output.TargetNorm, tnAuto);
  EXPECT_EQ(output.FallbackNorm, tnPal);
  EXPECT_EQ(output.HookBitDepth, 24);
  EXPECT_FALSE(output.AudioOff || output.VideoOff || output.SubtitlesOff || output.InputSync ||
               output.CopyTimestamps || output.AudioHook || output.VideoInputHook ||
               output.VideoOutputHook || output.Join || output.FitFrame);
  // Only the sum of the four crop margins is checked, so a nonzero margin would show up here
  // unless others cancelled it.
  EXPECT_EQ(output.FitCrop.Top + output.FitCrop.Bottom + output.FitCrop.Left +
                output.FitCrop.Right, 0);
  EXPECT_EQ(output.Metadata.Timestamp, -1.0);
  EXPECT_EQ(output.Metadata.Year, -1);
  EXPECT_EQ(output.Metadata.Track, -1);
}

// The ASSERT makes this build's lack of libfaac a precondition. With only the native encoder, the
// option text gets the experimental-strictness line, ending in CRLF.
TEST_F(OptionBuilder, AacWithTheNativeEncoderGetsTheExperimentalLineFirst) {
  ASSERT_EQ(ff::avcodec_find_encoder_by_name("libfaac"), nullptr) << "this build has libfaac";
  TTaskRecord task = Task();
  SetText(task.AudioCodec, "AAC");
  const TOutputOptions options = Build(task);
  EXPECT_EQ(AacEncoderName(), "aac");
  EXPECT_EQ(options.AudioCodec, "aac");
  EXPECT_EQ(options.OptionText, "astrict=experimental\r\n");
}

TEST_F(OptionBuilder, OtherAudioCodecsAddNoOptionText) {
  TTaskRecord task = Task();
  SetText(task.AudioCodec, "mp3");
  const TOutputOptions options = Build(task);
  EXPECT_EQ(options.AudioCodec, "libmp3lame");
  EXPECT_EQ(options.OptionText, "");
}

// One row of the mapping table: the text typed into the task, whether it goes into the video or
// the audio codec field, and the encoder, video tag and preset the builder is expected to produce.
struct CodecCase {
  const char* taskText;
  bool video;
  const char* encoder;
  const char* tag;
  const char* preset;
};

// gtest uses this to print a failing parameter as its task text instead of a raw byte dump.
void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.taskText; }

// Deriving from the OptionBuilder fixture gives each parameter its SetUp, its Task() and its
// Build().
class CodecMapping : public OptionBuilder, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(CodecMapping, MapsToAnEncoderOfThisBuild) {
  const CodecCase& c = GetParam();
  TTaskRecord task = Task();
  SetText(c.video ? task.VideoCodec : task.AudioCodec, c.taskText);
  const TOutputOptions options = Build(task);

  const std::string& codec = c.video ? options.VideoCodec : options.AudioCodec;
  EXPECT_EQ(codec, c.encoder);
  EXPECT_EQ(options.VideoTag, c.tag);
  EXPECT_EQ(options.VideoPreset, c.preset);
  // An empty codec means "none" or "auto" left the choice open, so there is nothing to look up.
  // The AMR-NB encoder is skipped because this build has none, yet the mapping still names it.
  if (!codec.empty() && codec != "libopencore_amrnb") {
    EXPECT_NE(ff::avcodec_find_encoder_by_name(codec.c_str()), nullptr)
        << codec << " is not an encoder of this library build";
  }
}

// The table shows that matching ignores case ("H264", "MPEG1VIDEO", "FLAC"). Only "divx" sets a
// video tag, and only the h264 family sets a preset. "none", "auto" and empty text all give an
// empty encoder, and an existing encoder name passes through as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, CodecMapping,
    ::testing::Values(
        CodecCase{"divx", true, "mpeg4", "DIVX", ""}, CodecCase{"XviD", true, "libxvid", "", ""},
        CodecCase{"H264", true, "libx264", "", "libx264-normal"},
        CodecCase{"h264_baseline", true, "libx264", "", "libx264-baseline"},
        CodecCase{"h264_ipod320", true, "libx264", "", "libx264-ipod320"},
        CodecCase{"h264_ipod640", true, "libx264", "", "libx264-ipod640"},
        CodecCase{"none", true, "", "", ""}, CodecCase{"None", false, "", "", ""},
        CodecCase{"libx264", true, "libx264", "", ""},  // an encoder name passes as it is
        CodecCase{"hevc", true, "libx265", "", ""}, CodecCase{"vp8", true, "libvpx", "", ""},
        CodecCase{"vp9", true, "libvpx-vp9", "", ""}, CodecCase{"av1", true, "libaom-av1", "", ""},
        CodecCase{"theora", true, "libtheora", "", ""},
        CodecCase{"mpeg2", true, "mpeg2video", "", ""},
        CodecCase{"MPEG1VIDEO", true, "mpeg1video", "", ""},
        CodecCase{"msmpeg4v3", true, "msmpeg4", "", ""},
        CodecCase{"msmpeg4v2", true, "msmpeg4v2", "", ""},
        CodecCase{"wmv8", true, "wmv2", "", ""}, CodecCase{"flv1", true, "flv", "", ""},
        CodecCase{"h263", true, "h263", "", ""}, CodecCase{"mjpeg", true, "mjpeg", "", ""},
        CodecCase{"auto", true, "", "", ""}, CodecCase{"", true, "", "", ""},
        CodecCase{"ac3", false, "ac3", "", ""}, CodecCase{"FLAC", false, "flac", "", ""},
        CodecCase{"mp3", false, "libmp3lame", "", ""},
        CodecCase{"amr_nb", false, "libopencore_amrnb", "", ""},
        CodecCase{"vorbis", false, "libvorbis", "", ""},
        CodecCase{"opus", false, "libopus", "", ""}, CodecCase{"mp2", false, "mp2", "", ""},
        CodecCase{"wma", false, "wmav2", "", ""},
        CodecCase{"pcm_s16le", false, "pcm_s16le", "", ""},
        CodecCase{"Auto", false, "", "", ""}));

// Only "none", in any case, turns a stream off. "auto", empty text and another codec such as "gif"
// all keep it on.
TEST_F(OptionBuilder, NoneLeavesTheStreamOutAndOtherTextsKeepIt) {
  struct Case {
    const char* video;
    const char* audio;
    bool videoOff;
    bool audioOff;
  };
  const Case cases[] = {{"none", "mp3", true, false},
                        {"gif", "NONE", false, true},
                        {"auto", "auto", false, false},
                        {"", "", false, false}};
  for (const Case& c : cases) {
    TTaskRecord task = Task();
    SetText(task.VideoCodec, c.video);
    SetText(task.AudioCodec, c.audio);
    const TOutputOptions options = Build(task);
    EXPECT_EQ(options.VideoOff, c.videoOff) << c.video;
    EXPECT_EQ(options.AudioOff, c.audioOff) << c.audio;
  }
}

TEST_F(OptionBuilder, DiscFormatKeysSetTheTargetAndItsNorm) {
  struct Case {
    const char* key;
    int32_t norm;
    int32_t target;
    int32_t targetNorm;
  };
  // Norm 0 gives auto, 1 gives PAL and 2 gives NTSC, while the out-of-range 7 falls back to auto.
  // The key match is case-sensitive, so "DVD" sets no target, and neither does a non-disc key such
  // as "mpg".
  const Case cases[] = {{"vcd", 0, dtVcd, tnAuto},  {"svcd", 1, dtSvcd, tnPal},
                        {"dvd", 2, dtDvd, tnNtsc},  {"dvd", 7, dtDvd, tnAuto},
                        {"mpg", 1, dtNone, tnAuto}, {"DVD", 1, dtNone, tnAuto}};
  for (const Case& c : cases) {
    TTaskRecord task = Task();
    SetText(task.FormatKey, c.key);
    // The name is left empty, so the builder picks one; this avoids a name whose extension could
    // clash with the disc format.
    SetText(task.OutputFileName, "");
    task.VideoNorm = c.norm;
    task.Width = 640;
    task.Height = 480;
    task.FrameRate = 30;
    task.FlipVertical = 1;
    const TOutputOptions options = Build(task);
    EXPECT_EQ(options.Target, c.target) << c.key << " " << c.norm;
    EXPECT_EQ(options.TargetNorm, c.targetNorm) << c.key << " " << c.norm;
    // The target owns size and rate; the task's other edits stay.  Without
    // one the size is a frame the picture is fitted into.
    const bool disc = c.target != dtNone;
    EXPECT_EQ(options.VideoFilters, "vflip") << c.key;
    EXPECT_EQ(options.FrameSize, disc ? "" : "640x480") << c.key;
    EXPECT_EQ(options.FitFrame, !disc) << c.key;
    EXPECT_EQ(options.FrameRate, disc ? "" : "30") << c.key;
  }
}

// The ".m4r" extension, matched without regard to case, selects the "ipod" multiplexer; ".m4a" and
// ".mp4" leave the format empty.
TEST_F(OptionBuilder, RingtonesGoThroughTheMpeg4AudioMultiplexer) {
  const std::pair<const char*, const char*> cases[] = {
      {"tone.m4r", "ipod"}, {"TONE.M4R", "ipod"}, {"tone.m4a", ""}, {"tone.mp4", ""}};
  for (const auto& [name, muxer] : cases) {
    TTaskRecord task = Task();
    SetText(task.OutputFileName, name);
    EXPECT_EQ(Build(task).FileFormat, muxer) << name;
  }
}

TEST_F(OptionBuilder, AmrNbKeepsItsEncoderNameThoughThisBuildHasNone) {
  // The transcoder then fails with the library's message naming the encoder.
  EXPECT_EQ(ff::avcodec_find_encoder_by_name("libopencore_amrnb"), nullptr);
  // The table lookup is called directly here, without building a whole task, so this check does
  // not need the encoder to be present.
  EXPECT_EQ(MapAudioCodec("amr_nb").Codec, "libopencore_amrnb");
}

TEST_F(OptionBuilder, CarriesTheTasksAudioPictureAndTimeSettings) {
  TTaskRecord task = Task();
  task.Channels = 2;
  task.SampleRate = 48000;
  task.Volume = 128;
  // 127999.6 becomes 128000 in the options, which shows the rate is rounded to the nearest
  // integer, not cut off.
  task.AudioBitRate = 127999.6f;
  task.VideoBitRate = 800000;
  SetText(task.Aspect, "16:9");
  task.TrimEnabled = 1;
  task.TrimStart = 5'000'000;
  task.TrimLength = 12'500'000;
  task.CopyTimestamps = 1;

  // Passing false for subtitlesOff carries through unchanged; the last check rebuilds with true to
  // show the flag follows the argument.
  const TOutputOptions options = Build(task, false);
  EXPECT_EQ(options.Channels, 2);
  EXPECT_EQ(options.SampleRate, 48000);
  EXPECT_EQ(options.Volume, 128);
  EXPECT_EQ(options.AudioBitRate, 128000);
  EXPECT_EQ(options.VideoBitRate, 800000);
  EXPECT_EQ(options.Aspect, "16:9");
  // With trimming on, the trim length becomes the output's recording time, while the trim start
  // does not appear among the output options.
  EXPECT_EQ(options.RecordingTime, 12'500'000);
  EXPECT_EQ(options.StartTime, NoTimestamp);  // the start belongs to the input
  EXPECT_TRUE(options.CopyTimestamps);
  EXPECT_EQ(options.Metadata.Timestamp, 0.0);
  EXPECT_TRUE(options.VideoInputHook);
  EXPECT_FALSE(options.SubtitlesOff);
  EXPECT_TRUE(Build(task, true).SubtitlesOff);
}

// Only a volume a user chose reaches the transcoder, where 0 would be
// silence: "not set" (-1, and 0 of a zero-filled record) and "unchanged"
// (256) pass nothing.
TEST_F(OptionBuilder, OnlyAChosenVolumeReachesTheOptions) {
  const struct {
    int32_t taskVolume;
    int32_t optionVolume;
  } cases[] = {{-1, -1}, {0, -1}, {256, -1}, {128, 128}, {512, 512}, {1, 1}, {-7, -1}};
  for (const auto& c : cases) {
    TTaskRecord task = Task();
    task.Volume = c.taskVolume;
    EXPECT_EQ(Build(task).Volume, c.optionVolume) << "task volume " << c.taskVolume;
    // The builder reads the volume but never rewrites it in the task, not even for values it
    // drops.
    EXPECT_EQ(int32_t{task.Volume}, c.taskVolume) << "the task keeps its value";
  }
}

TEST_F(OptionBuilder, TheVideoInputHookIsConnectedUnlessTheVideoIsCopied) {
  // A copied stream has no pictures: a hook on it would fail every copy task.
  const struct {
    const char* videoCodec;
    bool hooked;
  } cases[] = {{"copy", false}, {"COPY", false}, {"Copy", false}, {"mpeg4", true},
               {"h264", true},  {"auto", true},  {"", true}};
  for (const auto& c : cases) {
    TTaskRecord task = Task();
    SetText(task.VideoCodec, c.videoCodec);
    SetText(task.AudioCodec, "copy");
    const TOutputOptions options = Build(task);
    EXPECT_EQ(options.VideoInputHook, c.hooked) << c.videoCodec;
    EXPECT_FALSE(options.AudioHook) << c.videoCodec;
  }
}

TEST_F(OptionBuilder, UnsetTaskValuesLeaveTheDefaults) {
  TTaskRecord task = Task();
  // A zero channel count is treated as unset just like -1, and without TrimEnabled the trim length
  // is ignored, so the recording time stays unset.
  task.Channels = 0;
  task.SampleRate = -1;
  task.Volume = -1;
  task.TrimEnabled = 0;
  task.TrimLength = 9'000'000;
  const TOutputOptions options = Build(task);
  EXPECT_EQ(options.Channels, -1);
  EXPECT_EQ(options.SampleRate, -1);
  EXPECT_EQ(options.Volume, -1);
  EXPECT_EQ(options.AudioBitRate, -1);
  EXPECT_EQ(options.RecordingTime, NoTimestamp);
  EXPECT_EQ(options.Aspect, "");
  EXPECT_EQ(options.VideoFilters, "");
  EXPECT_FALSE(options.CopyTimestamps);
}

TEST_F(OptionBuilder, FrameRateTextKeepsFifteenDigitsWithADecimalPoint) {
  // Zero and negative rates give no text. Others are printed to 15 significant digits with
  // trailing zeros dropped: 30000/1001 = 29.97002997002997… becomes 29.9700299700300, then
  // "29.97002997003".
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, ""}, {-1.0, ""}, {25.0, "25"}, {29.97, "29.97"},
      {30000.0 / 1001.0, "29.97002997003"}, {24000.0 / 1001.0, "23.976023976024"},
      {1.0 / 3.0, "0.333333333333333"}};
  for (const auto& [rate, expected] : cases) {
    TTaskRecord task = Task();
    task.FrameRate = rate;
    EXPECT_EQ(Build(task).FrameRate, expected) << rate;
  }
}

// Each width moves to the even number next to it on the side of zero and is written back into the
// task: 7 becomes 6, 5 becomes 4, -3 becomes -2 and -1 becomes 0.
TEST_F(OptionBuilder, PadWidthsAreRoundedTowardZeroToEvenAndWrittenBack) {
  TTaskRecord task = Task();
  task.PadEnabled = 1;
  task.PadTop = 7;
  task.PadBottom = -1;
  task.PadLeft = 5;
  task.PadRight = -3;
  Build(task);
  EXPECT_EQ(int32_t(task.PadTop), 6);
  EXPECT_EQ(int32_t(task.PadBottom), 0);
  EXPECT_EQ(int32_t(task.PadLeft), 4);
  EXPECT_EQ(int32_t(task.PadRight), -2);
}

// With PadEnabled left at zero, the widths are neither rounded nor written back.
TEST_F(OptionBuilder, PadWidthsStayWhenPaddingIsOff) {
  TTaskRecord task = Task();
  task.PadLeft = 5;
  Build(task);
  EXPECT_EQ(int32_t(task.PadLeft), 5);
}

// (what else the task says) -> whether its picture size is a frame the
// transcoder fits the picture into (keeping its display aspect), or a scale
// at the head of the graph as it has always been.
TEST_F(OptionBuilder, APictureSizeIsAFrameThatKeepsThePicturesAspect) {
  struct Case {
    const char* what;
    const char* aspect;
    const char* formatKey;
    const char* videoCodec;
    bool fit;
    const char* frameSize;
    const char* filters;
  };
  // A size alone becomes a fit frame, and the pad gets absolute sizes: 680 = 640+20+20 and 500 =
  // 480+10+10. A task aspect or copied pictures make the size a scale at the head of the chain. A
  // disc target drops the size, so the pad grows the input size instead.
  const Case cases[] = {
      {"a size alone", "", "mp4", "h264", true, "640x480", "pad=680:500:20:10:blue,vflip"},
      {"a display aspect of the task's", "16:9", "mp4", "h264", false, "",
       "scale=640:480,pad=680:500:20:10:blue,vflip"},
      {"a disc target", "", "dvd", "mpeg2", false, "", "pad=iw+40:ih+20:20:10:blue,vflip"},
      {"copied pictures", "", "mp4", "copy", false, "",
       "scale=640:480,pad=680:500:20:10:blue,vflip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTaskRecord task = Task();
    SetText(task.Aspect, c.aspect);
    SetText(task.FormatKey, c.formatKey);
    SetText(task.VideoCodec, c.videoCodec);
    task.Width = 640;
    task.Height = 480;
    task.PadEnabled = 1;
    task.PadTop = 10;
    task.PadBottom = 10;
    task.PadLeft = 20;
    task.PadRight = 20;
    task.FlipVertical = 1;
    const TOutputOptions options = Build(task);
    EXPECT_EQ(options.FitFrame, c.fit);
    EXPECT_EQ(options.FrameSize, c.frameSize);
    EXPECT_EQ(options.VideoFilters, c.filters);
    // Whatever aspect the task holds is passed on unchanged in every row.
    EXPECT_EQ(options.Aspect, c.aspect);
  }
}

// The crop cuts the picture before the frame's fit: it goes with the fit,
// in the margins the crop filter would use.
TEST_F(OptionBuilder, AFrameThatKeepsThePicturesAspectTakesTheCropAlong) {
  TTaskRecord task = Task();
  task.Width = 1280;
  task.Height = 720;
  task.CropTop = 10;
  // The bottom margin of 5 becomes 4, the even number below it; the negative right margin cuts
  // nothing.
  task.CropBottom = 5;  // rounded down to 4
  task.CropLeft = 30;
  task.CropRight = -8;  // nothing to cut
  task.FlipVertical = 1;
  TOutputOptions options = Build(task);
  EXPECT_TRUE(options.FitFrame);
  // With CropEnabled still zero, the margins are not carried into the fit.
  EXPECT_EQ(options.FitCrop.Top + options.FitCrop.Bottom + options.FitCrop.Left +
                options.FitCrop.Right, 0) << "crop is off";
  task.CropEnabled = 1;
  options = Build(task);
  // Only the flip stays in the chain: when the frame is fitted, the crop travels in FitCrop and no
  // crop filter is added.
  EXPECT_EQ(options.VideoFilters, "vflip");
  EXPECT_EQ(options.FitCrop.Top, 10);
  EXPECT_EQ(options.FitCrop.Bottom, 4);
  EXPECT_EQ(options.FitCrop.Left, 30);
  EXPECT_EQ(options.FitCrop.Right, 0);
  EXPECT_EQ(int32_t{task.CropBottom}, 5) << "the task keeps the margins typed";
}

// The expected text fixes the chain order: size scale, pad, vertical flip, horizontal flip,
// negate, second scale, rotation, setpts. The pad height 244 is 240 plus the top margin of 4.
TEST_F(OptionBuilder, EveryEditTakesItsPlaceInTheChain) {
  TTaskRecord task = Task();
  SetText(task.Aspect, "4:3");  // the size stays a scale in the chain
  task.Width = 320;
  task.Height = 240;
  task.PadEnabled = 1;
  task.PadTop = 4;
  task.FlipVertical = 1;
  task.FlipHorizontal = 1;
  task.Negate = 1;
  task.ScaleEnabled = 1;
  task.ScaleWidth = 160;
  task.ScaleHeight = 124;
  task.RotateEnabled = 1;
  // A 90-degree angle is written as a clockwise transpose.
  task.RotateAngle = 90;
  task.SetPtsEnabled = 1;
  SetText(task.SetPtsExpr, "PTS-STARTPTS");
  EXPECT_EQ(Build(task).VideoFilters,
            "scale=320:240,pad=320:244:0:4:blue,vflip,hflip,negate,scale=160:124,"
            "transpose=clock,setpts=expr=PTS-STARTPTS");
}

// The crop cuts the source picture before the output size scales it.
TEST_F(OptionBuilder, CropComesFirstAndOnlyWhenSwitchedOn) {
  TTaskRecord task = Task();
  SetText(task.Aspect, "4:3");  // the size stays a scale in the chain
  task.Width = 320;
  task.Height = 240;
  task.CropTop = 10;
  task.CropBottom = 5;  // rounded down to 4
  task.CropLeft = 30;
  task.CropRight = -8;  // nothing to cut
  task.FlipVertical = 1;
  EXPECT_EQ(Build(task).VideoFilters, "scale=320:240,vflip") << "crop is off";
  task.CropEnabled = 1;
  // The crop width is iw-30 (left 30 plus right 0) and the height is ih-14 (top 10 plus bottom
  // rounded to 4); the offsets 30:10 are the left and top margins.
  EXPECT_EQ(Build(task).VideoFilters, "crop=iw-30:ih-14:30:10,scale=320:240,vflip");
  EXPECT_EQ(int32_t{task.CropBottom}, 5) << "the task keeps the margins typed";
  // When every margin is zero, no crop filter is added, even with CropEnabled still set.
  task.CropTop = task.CropBottom = task.CropLeft = task.CropRight = 0;
  EXPECT_EQ(Build(task).VideoFilters, "scale=320:240,vflip") << "no margin, no crop";
}

TEST_F(OptionBuilder, PaddingWithoutAnOutputSizeGrowsTheInputSize) {
  TTaskRecord task = Task();
  task.PadEnabled = 1;
  task.PadTop = 10;
  task.PadBottom = 10;
  task.PadLeft = 20;
  task.PadRight = 20;
  // With no output size, the pad is relative to the input: 40 is left plus right and 20 is top
  // plus bottom, with offsets 20:10 and a blue fill.
  EXPECT_EQ(Build(task).VideoFilters, "pad=iw+40:ih+20:20:10:blue");
}

TEST_F(OptionBuilder, OverlayWithAnEmptyChainReadsStraightFromTheInput) {
  TTaskRecord task = Task();
  task.OverlayEnabled = 1;
  task.OverlayX = 100;  // not used: the picture always sits at the top right
  SetText(task.OverlayFile, "/pictures/logo.png");
  // The picture is loaded by a movie source labelled [watermark], and the unfiltered input [in]
  // goes straight into overlay. x = main_w-overlay_w-10 and y = 10 put it 10 pixels from the top
  // right corner.
  EXPECT_EQ(Build(task).VideoFilters,
            "movie=filename=/pictures/logo.png:format_name=png_pipe[watermark];"
            "[in][watermark]overlay=x=main_w-overlay_w-10:y=10[out]");
}

TEST_F(OptionBuilder, OverlayTakesTheChainAsItsMainPicture) {
  TTaskRecord task = Task();
  task.FlipHorizontal = 1;
  task.OverlayEnabled = 1;
  SetText(task.OverlayFile, "/pictures/logo.png");
  // When the chain is not empty, it runs from [in] to a [main] label, and that label becomes the
  // overlay's main input.
  EXPECT_EQ(Build(task).VideoFilters,
            "movie=filename=/pictures/logo.png:format_name=png_pipe[watermark];"
            "[in]hflip[main];[main][watermark]overlay=x=main_w-overlay_w-10:y=10[out]");
}

TEST_F(OptionBuilder, ANameWithoutExtensionGetsTheFormatsExtension) {
  TTaskRecord task = Task();
  SetText(task.OutputFileName, "clip");
  const TOutputOptions options = Build(task);
  // The format's extension is appended and written back into the task's name, and the full path
  // joins it with the output folder.
  EXPECT_EQ(GetText(task.OutputFileName), "clip.mp4");
  EXPECT_EQ(options.FileExt, ".mp4");
  EXPECT_EQ(options.FileName, dir_.File("clip.mp4"));
}

TEST_F(OptionBuilder, ANameWithAnExtensionIsUsedAsItIsEvenWhenTheFileExists) {
  // Collisions are the business of the default-name rules, run before.
  WriteFileBytes(dir_.File("clip.avi"), "x");
  TTaskRecord task = Task();
  SetText(task.OutputFileName, "clip.avi");
  const TOutputOptions options = Build(task);
  EXPECT_EQ(GetText(task.OutputFileName), "clip.avi");
  EXPECT_EQ(options.FileExt, ".avi");
  EXPECT_EQ(options.FileName, dir_.File("clip.avi"));
}

TEST_F(OptionBuilder, WithoutANameTheFirstFreeNewNameIsChosen) {
  TTaskRecord task = Task();
  SetText(task.OutputFileName, "");
  TOutputOptions options = Build(task);
  // With the folder empty, the base name is taken as it is and given the format's extension.
  EXPECT_EQ(GetText(task.OutputFileName), "_(new).mp4");
  EXPECT_EQ(options.FileName, dir_.File("_(new).mp4"));
  EXPECT_EQ(options.FileExt, ".mp4");

  // These files take _(new), _(new_1) and _(new_3), so the expected _(new_2) shows the builder
  // takes the lowest free number, not one past the highest.
  WriteFileBytes(dir_.File("_(new).mp4"), "x");
  WriteFileBytes(dir_.File("_(new_1).mp4"), "x");
  WriteFileBytes(dir_.File("_(new_3).mp4"), "x");
  SetText(task.OutputFileName, "");
  options = Build(task);
  EXPECT_EQ(GetText(task.OutputFileName), "_(new_2).mp4");
  EXPECT_EQ(options.FileName, dir_.File("_(new_2).mp4"));
}

// Timestamp expressions that must never reach the graph: each would add a
// filter, change an option, or is no expression of setpts.
class HostileTimestampExpression : public OptionBuilder,
                                   public ::testing::WithParamInterface<const char*> {};

// Pad width 5 and an empty name are set so that any write-back would show: 5 would round to 4 and
// a name would be filled in. The stale filter text shows the options are cleared on refusal.
TEST_P(HostileTimestampExpression, IsRefusedAndTheTaskIsLeftAlone) {
  TTaskRecord task = Task();
  SetText(task.OutputFileName, "");
  task.PadEnabled = 1;
  task.PadLeft = 5;
  task.SetPtsEnabled = 1;
  SetText(task.SetPtsExpr, GetParam());
  const TTaskRecord before = task;

  TOutputOptions options;
  options.VideoFilters = "stale";
  std::string error;
  EXPECT_FALSE(BuildOutputOptions(task, options, true, error));

  EXPECT_NE(error.find("Invalid timestamp expression"), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam()), std::string::npos) << error;
  // Comparing the raw bytes shows the task was not touched at all before the expression was
  // refused.
  EXPECT_EQ(std::memcmp(&task, &before, sizeof task), 0) << "the task was changed";
  EXPECT_EQ(options.VideoFilters, "");
  EXPECT_EQ(options.FileName, "");
}

// The inputs bring in a comma or a semicolon, a bracket label, quotes, an option after a colon, an
// escaped comma, a movie source, an unknown name, an unbalanced parenthesis, an assignment, and a
// bare filter name.
INSTANTIATE_TEST_SUITE_P(
    Injections, HostileTimestampExpression,
    ::testing::Values("PTS,drawbox", "PTS[x];[x]drawbox=color=red", "PTS;N", "PTS',drawbox='",
                      "PTS:expr=N", "PTS\\,drawbox", "2*PTS [out]; movie=/etc/passwd [x]",
                      "FOO*PTS", "(PTS", "PTS=1", "drawbox"));

// Text made only of spaces counts as no expression: no setpts filter is added and nothing is
// refused.
TEST_F(OptionBuilder, AnEmptyTimestampExpressionAddsNoFilter) {
  TTaskRecord task = Task();
  task.SetPtsEnabled = 1;
  SetText(task.SetPtsExpr, "  ");
  EXPECT_EQ(Build(task).VideoFilters, "");
}

// Function calls are accepted, and each comma in them gets a backslash, so the graph reads the
// whole text as the single expr value of one setpts filter.
TEST_F(OptionBuilder, ATimestampExpressionWithFunctionsIsEscapedNotRefused) {
  TTaskRecord task = Task();
  task.SetPtsEnabled = 1;
  SetText(task.SetPtsExpr, "if(gte(N,2),PTS+1,PTS)");
  EXPECT_EQ(Build(task).VideoFilters, "setpts=expr=if(gte(N\\,2)\\,PTS+1\\,PTS)");
}

}  // namespace
}  // namespace vidora
