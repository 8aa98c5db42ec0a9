// Merging a catalogue format into a task: the parameter block lies at the
// task record's conversion block, field for field; the merge rules with and
// without auto-optimise; single-entry value lists.
#include "FormatMerge.h"

#include <gtest/gtest.h>

#include "CatalogueTestSupport.h"
#include "TaskRecord.h"

namespace vidora {
namespace {

// Every field of the parameter block sits at the same distance from FormatKey
// in the task record.
#define VIDORA_SAME_OFFSET(field)                                                  \
  static_assert(offsetof(TFormatParameters, field) ==                              \
                    offsetof(TTaskRecord, field) - offsetof(TTaskRecord, FormatKey), \
                #field)
VIDORA_SAME_OFFSET(FormatKey);
VIDORA_SAME_OFFSET(Channels);
VIDORA_SAME_OFFSET(SampleRate);
VIDORA_SAME_OFFSET(Volume);
VIDORA_SAME_OFFSET(Width);
VIDORA_SAME_OFFSET(Height);
VIDORA_SAME_OFFSET(FrameRate);
VIDORA_SAME_OFFSET(Aspect);
VIDORA_SAME_OFFSET(VideoBitRate);
VIDORA_SAME_OFFSET(AudioBitRate);
VIDORA_SAME_OFFSET(VideoCodec);
VIDORA_SAME_OFFSET(AudioCodec);
VIDORA_SAME_OFFSET(TrimEnabled);
VIDORA_SAME_OFFSET(TrimStart);
VIDORA_SAME_OFFSET(TrimLength);
VIDORA_SAME_OFFSET(CopyTimestamps);
VIDORA_SAME_OFFSET(VideoNorm);
VIDORA_SAME_OFFSET(CropEnabled);
VIDORA_SAME_OFFSET(PadEnabled);
VIDORA_SAME_OFFSET(SetPtsExpr);
VIDORA_SAME_OFFSET(OverlayEnabled);
VIDORA_SAME_OFFSET(OverlayFile);
VIDORA_SAME_OFFSET(OverlayY);
#undef VIDORA_SAME_OFFSET
static_assert(FormatParametersSize == FormatParameterBlockSize);
static_assert(offsetof(TTaskRecord, FormatKey) == ConversionBlockOffset);

// A probed 1280x720 25 fps task with AAC 48 kHz stereo.
TTaskRecord ProbedTask() {
  TTaskRecord task{};
  SetText(task.FormatKey, "avi");
  SetText(task.VideoCodec, "mpeg4");
  SetText(task.AudioCodec, "mp3");
  SetText(task.Aspect, "16:9");
  task.Width = 1280;
  task.Height = 720;
  task.FrameRate = 25;
  task.VideoBitRate = 900000;
  task.AudioBitRate = 192000;
  task.SampleRate = 48000;
  task.Channels = 2;
  task.Volume = 256;
  task.TrimEnabled = 1;
  return task;
}

TFormatRow Format(const char* video, int32_t width, int32_t height, double rate) {
  TFormatRow row = test::FormatRow("F", 0, "mp4");
  SetFieldText(row.Record.Parameters.VideoCodec, video);
  row.Record.Parameters.Width = width;
  row.Record.Parameters.Height = height;
  row.Record.Parameters.FrameRate = rate;
  return row;
}

TEST(FormatMerge, WithoutAutoOptimiseTheFormatsValuesAreTaken) {
  TTaskRecord task = ProbedTask();
  TFormatRow format = Format("h264", 320, 240, 29.97);
  TFormatParameters& p = format.Record.Parameters;
  SetFieldText(p.AudioCodec, "aac");
  SetFieldText(p.Aspect, "4:3");
  p.VideoBitRate = 768;
  p.AudioBitRate = 128;
  p.SampleRate = 44100;
  p.Channels = 1;
  p.Volume = 0;
  p.TrimEnabled = 0;
  MergeFormatIntoTask(task, format, false);
  EXPECT_EQ(GetText(task.FormatKey), "mp4");
  EXPECT_EQ(GetText(task.VideoCodec), "h264");
  EXPECT_EQ(GetText(task.AudioCodec), "aac");
  EXPECT_EQ(+task.Width, 320);
  EXPECT_EQ(+task.Height, 240);
  EXPECT_EQ(+task.FrameRate, 29.97);
  EXPECT_EQ(+task.VideoBitRate, 768000);
  EXPECT_EQ(+task.AudioBitRate, 128000.0f);
  EXPECT_EQ(+task.SampleRate, 44100);
  EXPECT_EQ(+task.Channels, 1);
  EXPECT_EQ(+task.Volume, -1) << "volume 0 in a format";
  EXPECT_EQ(GetText(task.Aspect), "16:9") << "not merged";
  EXPECT_EQ(+task.TrimEnabled, 1) << "not merged";
}

TEST(FormatMerge, AutomaticValuesKeepTheTasks) {
  TTaskRecord task = ProbedTask();
  const TFormatRow format = Format("auto", 0, 0, 0);  // neutral: automatic everything
  MergeFormatIntoTask(task, format, false);
  EXPECT_EQ(GetText(task.VideoCodec), "mpeg4");
  EXPECT_EQ(GetText(task.AudioCodec), "mp3");
  EXPECT_EQ(+task.Width, 1280);
  EXPECT_EQ(+task.FrameRate, 25);
  EXPECT_EQ(+task.VideoBitRate, 900000);
  EXPECT_EQ(+task.AudioBitRate, 192000.0f);
  EXPECT_EQ(+task.SampleRate, 48000);
  EXPECT_EQ(+task.Channels, 2);
  EXPECT_EQ(+task.Volume, 256);
}

// A zero-filled task (every way of adding files starts from one) must not
// reach the engine as volume 0, which silences the output.
TEST(FormatMerge, VolumeZeroIsNotSetWhicheverSideHoldsIt) {
  struct Case {
    int32_t taskVolume, formatVolume, merged;
  };
  const Case cases[] = {
      {0, 256, -1},    // zero-filled task, shipped format: the source's level
      {0, 0, -1},      // format says "not set"
      {-1, 256, -1},   // not set stays not set
      {256, 256, 256}, // unchanged stays unchanged
      {512, 256, 512}, // a user's volume is kept
      {512, 0, -1},    // a format that clears the volume
  };
  for (const Case& c : cases) {
    TTaskRecord task = ProbedTask();
    task.Volume = c.taskVolume;
    TFormatRow format = Format("auto", 0, 0, 0);
    format.Record.Parameters.Volume = c.formatVolume;
    MergeFormatIntoTask(task, format, false);
    EXPECT_EQ(+task.Volume, c.merged) << "task " << c.taskVolume << ", format " << c.formatVolume;
  }
}

// A frame size the format fixes keeps the picture's shape inside black bars
// (the engine fits it): the source aspect the probe wrote would stretch it
// and goes; a ratio the user chose stays; a size fitted to the source keeps
// the source's aspect.
TEST(FormatMerge, AFixedFrameSizeDropsTheProbedAspect) {
  const struct {
    const char* what;
    const char* aspect;
    bool optimise;
    int32_t taskWidth, taskHeight;
    const char* kept;
  } cases[] = {
      {"probed, format's size", "1.3333", false, 320, 240, ""},
      {"user's ratio, format's size", "16:9", false, 320, 240, "16:9"},
      {"probed, fitted to a larger source", "1.3333", true, 1920, 1440, "1.3333"},
      {"probed, smaller source takes the listed size", "1.5782", true, 333, 211, ""},
  };
  for (const auto& c : cases) {
    TTaskRecord task = ProbedTask();
    SetText(task.Aspect, c.aspect);
    task.Width = c.taskWidth;
    task.Height = c.taskHeight;
    TFormatRow format = Format("h264", 1280, 720, 0);
    format.Lists[clFrameSizes] = "1280*720";
    MergeFormatIntoTask(task, format, c.optimise);
    EXPECT_EQ(GetText(task.Aspect), c.kept) << c.what;
  }
}

TEST(FormatMerge, AutoOptimiseFitsTheTasksPictureAndKeepsLowerRates) {
  struct Case {
    const char* what;
    int32_t taskWidth, taskHeight;
    const char* codec;
    int32_t width, height;
    double rate;
    const char* rateList;
    const char* sizeList;
    int32_t expectWidth, expectHeight;
    double expectRate;
  };
  const Case cases[] = {
      {"wide task into a smaller format", 1280, 718, "xvid", 640, 480, 30, "", "", 640, 362, 25},
      {"tall task into a smaller format", 720, 1280, "xvid", 640, 480, 20, "", "", 272, 480, 20},
      {"larger format: the one-entry list", 320, 240, "xvid", 640, 480, 50, "24", "720*576", 720,
       576, 24},
      {"larger format, several entries", 320, 240, "xvid", 640, 480, 50, "24, 30", "1*1, 2*2", 320,
       240, 25},
      {"h263 takes the values as they are", 1280, 720, "h263", 176, 144, 15, "", "", 176, 144, 15},
  };
  for (const Case& c : cases) {
    TTaskRecord task = ProbedTask();
    task.Width = c.taskWidth;
    task.Height = c.taskHeight;
    TFormatRow format = Format(c.codec, c.width, c.height, c.rate);
    format.Lists[clFrameRates] = c.rateList;
    format.Lists[clFrameSizes] = c.sizeList;
    MergeFormatIntoTask(task, format, true);
    EXPECT_EQ(+task.Width, c.expectWidth) << c.what;
    EXPECT_EQ(+task.Height, c.expectHeight) << c.what;
    EXPECT_EQ(+task.FrameRate, c.expectRate) << c.what;
  }
}

TEST(FormatMerge, AutoOptimiseRaisesH264BitRatesAndH263GoesMono) {
  TTaskRecord task = ProbedTask();
  task.VideoBitRate = 500000;
  MergeFormatIntoTask(task, Format("H264", 0, 0, 0), true);
  EXPECT_EQ(+task.VideoBitRate, 1600000);
  task.Height = 1080;
  MergeFormatIntoTask(task, Format("h264", 0, 0, 0), true);
  EXPECT_EQ(+task.VideoBitRate, 3500000);

  TFormatRow fixed = Format("h264", 0, 0, 0);
  fixed.Record.Parameters.VideoBitRate = 800;  // the format's own rate wins
  MergeFormatIntoTask(task, fixed, true);
  EXPECT_EQ(+task.VideoBitRate, 800000);

  MergeFormatIntoTask(task, Format("h263", 0, 0, 0), false);
  EXPECT_EQ(+task.Channels, 1);
}

TEST(FormatMerge, SingleListValues) {
  EXPECT_FALSE(SingleListValue(""));
  EXPECT_FALSE(SingleListValue(" , ,"));
  EXPECT_FALSE(SingleListValue("25,30"));
  EXPECT_EQ(SingleListValue(" 29.97 ,")->FrameRate, 29.97);
  EXPECT_EQ(SingleListValue("320 * 240")->FrameSize, std::make_pair(320, 240));
  EXPECT_FALSE(SingleListValue("自动")->FrameRate) << "neither a number nor a size";
  EXPECT_FALSE(SingleListValue("x*240")->FrameSize);
}

}  // namespace
}  // namespace vidora
