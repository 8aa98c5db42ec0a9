// The edit window's rules without a window: what the controls show for a
// task, trim marks, volume and its labels, the seek bar, and every field
// applying writes (or leaves) in the task.
#include <gtest/gtest.h>

#include <string>

#include "CatalogueFile.h"
#include "GuiHelpers.h"
#include "TempDir.h"
#include "VideoEditRules.h"

namespace vidora {
namespace {

using test::TempDir;

TEST(VideoEditRules, IntegerEditsTakeOnlyWholeNumbers) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {{"12", 12},          {" -7 ", -7},       {"+3", 3},
                        {"", 99},            {"12px", 99},       {"1.5", 99},
                        {"abc", 99},         {"-", 99},          {"2147483647", 2147483647},
                        {"2147483648", 99},  {"-2147483648", INT32_MIN}};
  // The whole text after trimming blanks must be a signed integer within int32_t. "2147483648" is
  // one past INT32_MAX and gives the fallback 99, while INT32_MIN is accepted.
  for (const Case& c : cases) EXPECT_EQ(IntegerOr(c.text, 99), c.value) << "\"" << c.text << "\"";
}

TEST(VideoEditRules, VolumeMapsPercentAndTheEngineScaleBothWays) {
  // The engine scale puts 100% at 256. Negative and zero values both read as "not set".
  EXPECT_EQ(VolumePercent(-1), 100) << "not set shows 100";
  EXPECT_EQ(VolumePercent(256), 100);
  EXPECT_EQ(VolumePercent(512), 200);
  EXPECT_EQ(VolumePercent(128), 50);
  EXPECT_EQ(VolumePercent(0), 100) << "0 is never stored by a choice: not set";
  // Values above the slider's range are clamped to VolumeMaximum.
  EXPECT_EQ(VolumePercent(100000), VolumeMaximum);
  EXPECT_EQ(EngineVolume(0), -1) << "\"自动\" is not set";
  EXPECT_EQ(EngineVolume(100), 256);
  EXPECT_EQ(EngineVolume(50), 128);
  EXPECT_EQ(EngineVolume(1000), 2560);
  // 256 / 100 = 2.56 becomes 3, so the conversion does not truncate. 50% gives exactly 128.
  EXPECT_EQ(EngineVolume(1), 3);
  // Every slider position from 1 to VolumeMaximum survives the round trip; the ASSERT stops at the
  // first one that does not.
  for (int percent = 1; percent <= VolumeMaximum; ++percent)
    ASSERT_EQ(VolumePercent(EngineVolume(percent)), percent) << "every position comes back";
  // Position 0 is labelled with the automatic text instead of a percentage.
  EXPECT_EQ(VolumeLabel(0), "音频转换音量调节（自动）：");
  EXPECT_EQ(VolumeLabel(100), "音频转换音量调节（100%）：");
  EXPECT_EQ(VolumeLabel(350), "音频转换音量调节（350%）：");
  EXPECT_EQ(AlphaLabel(100), "透明度：( 100 ) 设置图片的透明度，数值越小越透明");
}

TEST(VideoEditRules, SeekBarArithmetic) {
  // 30 s of 120 s is 25%. 119.5 s is 99.58% and shows 100, so the position is rounded to the
  // nearest whole percent.
  EXPECT_EQ(SeekBarPosition(30000000, 120000000), 25);
  EXPECT_EQ(SeekBarPosition(1, 120000000), 0);
  EXPECT_EQ(SeekBarPosition(119500000, 120000000), 100);
  // A zero duration gives 0 instead of dividing by zero.
  EXPECT_EQ(SeekBarPosition(5000000, 0), 0) << "no duration";
  EXPECT_EQ(SeekBarTime(25, 120000000), 30000000);
  EXPECT_EQ(SeekBarTime(100, 120000000), 120000000);
  // A 210-pixel bar with a 10-pixel thumb: the track runs from x = 7 over 200.
  EXPECT_EQ(SeekBarValueAt(7, 210, 10), 0);
  EXPECT_EQ(SeekBarValueAt(107, 210, 10), 50);
  EXPECT_EQ(SeekBarValueAt(0, 210, 10), 0) << "clamped";
  EXPECT_EQ(SeekBarValueAt(400, 210, 10), 100) << "clamped";
  EXPECT_EQ(SeekBarValueAt(50, 8, 10), 0) << "no track";
  // 3723456000 µs is 1 h 2 min 3 s and 456 ms. Negative times print as zero.
  EXPECT_EQ(FrameTimeText(3723456000), "01:02:03.456");
  EXPECT_EQ(FrameTimeText(-5), "00:00:00.000");
  EXPECT_EQ(TimeOfText("00:01:30.500"), 90500000);
  // A one-digit hour field is not read and gives 0.
  EXPECT_EQ(TimeOfText("1:01:30.500"), 0);
}

TEST(VideoEditRules, MarksAtOneMinuteAndOneAndAHalfStoreStartAndLength) {
  TTaskRecord task{};
  TVideoEditValues values = ValuesOfTask(task);
  // A task with no marks does not allow trimming.
  EXPECT_FALSE(values.trimAllowed);
  EXPECT_FALSE(SetEndMark(values, 90000000)) << "the end before any start changes nothing";
  EXPECT_FALSE(values.trimAllowed);
  EXPECT_EQ(values.endText, "00:00:00.000");
  // The start mark alone is taken and formatted; trimming is allowed only once the end follows it.
  ASSERT_TRUE(SetStartMark(values, 60000000));
  EXPECT_EQ(values.startText, "00:01:00.000");
  ASSERT_TRUE(SetEndMark(values, 90000000));
  EXPECT_EQ(values.endText, "00:01:30.000");
  EXPECT_TRUE(values.trimAllowed);
  values.trimTicked = true;
  // A null format row means no format was chosen. The task stores the start and the length, 90 s −
  // 60 s = 30 s.
  ApplyValues(values, nullptr, task);
  EXPECT_EQ(task.TrimEnabled, 1);
  EXPECT_EQ(int64_t{task.TrimStart}, 60000000);
  EXPECT_EQ(int64_t{task.TrimLength}, 30000000);

  // Reopened with trim on: the marks come back and OK keeps them.
  TVideoEditValues again = ValuesOfTask(task);
  EXPECT_TRUE(again.trimAllowed && again.trimTicked);
  EXPECT_EQ(again.startText, "00:01:00.000");
  EXPECT_EQ(again.endText, "00:01:30.000");
  // Applying the reopened values to an unchanged copy checks that OK rewrites the same start and
  // length.
  TTaskRecord copy = task;
  ApplyValues(again, nullptr, copy);
  EXPECT_EQ(int64_t{copy.TrimStart}, 60000000);
  EXPECT_EQ(int64_t{copy.TrimLength}, 30000000);
}

TEST(VideoEditRules, MarksInTheWrongOrderOrUnsetOrUntickedGiveNoBadRange) {
  TVideoEditValues values;
  // INT64_MIN stands for no frame shown and is refused as a start mark.
  EXPECT_FALSE(SetStartMark(values, -9223372036854775807LL - 1)) << "no frame shown";
  ASSERT_TRUE(SetStartMark(values, 5000000));
  // An end equal to the start would give an empty range and is refused.
  EXPECT_FALSE(SetEndMark(values, 5000000)) << "an empty range";
  // An end before the start is accepted. On apply the two marks are ordered: start 2 s, length 5 s
  // − 2 s = 3 s.
  ASSERT_TRUE(SetEndMark(values, 2000000));  // before the start
  values.trimTicked = true;
  TTaskRecord task{};
  ApplyValues(values, nullptr, task);
  EXPECT_EQ(task.TrimEnabled, 1);
  EXPECT_EQ(int64_t{task.TrimStart}, 2000000);
  EXPECT_EQ(int64_t{task.TrimLength}, 3000000);

  values.trimTicked = false;
  ApplyValues(values, nullptr, task);
  EXPECT_EQ(task.TrimEnabled, 0) << "not ticked";
  // Default values carry no marks, so even with both flags forced on no range is written.
  TVideoEditValues unset;
  unset.trimAllowed = unset.trimTicked = true;
  ApplyValues(unset, nullptr, task);
  EXPECT_EQ(task.TrimEnabled, 0) << "no marks";
}

TEST(VideoEditRules, ScaleAspectNormAndFilters) {
  struct ScaleCase {
    const char* text;
    int32_t width, height;
  };
  // "640x360" has no colon and leaves both sides at 111:222. With a colon each side is read on its
  // own, and a side that is not a number gives 0: "a:360" gives 0 and 360, and "1:2:3" gives 1 and
  // 0. Blanks around the numbers are trimmed.
  const ScaleCase scales[] = {{"640:360", 640, 360}, {"640x360", 111, 222}, {"a:360", 0, 360},
                              {" 320 : 240 ", 320, 240}, {"1:2:3", 1, 0}};
  for (const ScaleCase& c : scales) {
    TTaskRecord task{};
    task.ScaleWidth = 111;
    task.ScaleHeight = 222;
    TVideoEditValues values = ValuesOfTask(task);
    EXPECT_EQ(values.scaleText, "111:222");
    values.scaleText = c.text;
    values.scale = true;
    ApplyValues(values, nullptr, task);
    EXPECT_EQ(int32_t{task.ScaleWidth}, c.width) << c.text;
    EXPECT_EQ(int32_t{task.ScaleHeight}, c.height) << c.text;
    // ScaleEnabled is set whenever scale is ticked, even when the text could not be read.
    EXPECT_EQ(task.ScaleEnabled, 1);
  }

  TTaskRecord task{};
  SetText(task.Aspect, "16:9");
  task.VideoNorm = 2;
  TVideoEditValues values = ValuesOfTask(task);
  // "16:9" is shown as item 2 of AspectItems.
  EXPECT_EQ(values.aspect, 2);
  EXPECT_EQ(values.videoNorm, 2);
  values.aspect = 0;
  values.videoNorm = 1;
  values.flipVertical = values.flipHorizontal = values.negate = values.rotate = true;
  // RotateEnabled is still stored from the tick, while the unreadable angle becomes 0.
  values.rotateText = "ninety";
  // Set beforehand so that the apply visibly clears it.
  task.OverlayEnabled = 1;
  ApplyValues(values, nullptr, task);
  EXPECT_EQ(GetText(task.Aspect), "") << "\"保持不变\" stores no aspect";
  EXPECT_EQ(int32_t{task.VideoNorm}, 1);
  EXPECT_EQ(task.FlipVertical + task.FlipHorizontal + task.Negate + task.RotateEnabled, 4);
  EXPECT_EQ(int32_t{task.RotateAngle}, 0) << "not a number";
  EXPECT_EQ(task.OverlayEnabled, 0) << "always cleared";
  // Items 1 to 4 store their own AspectItems text in the task.
  for (int i = 1; i < 5; ++i) {
    values.aspect = i;
    ApplyValues(values, nullptr, task);
    EXPECT_EQ(GetText(task.Aspect), AspectItems[size_t(i)]);
  }
  SetText(task.Aspect, "2.35:1");
  // An aspect that matches no item is shown as item 0.
  EXPECT_EQ(ValuesOfTask(task).aspect, 0) << "an aspect not among the items";
}

TEST(VideoEditRules, MarginsThatAreNotNumbersBecomeZero) {
  TTaskRecord task{};
  task.CropTop = 8;
  task.PadLeft = 6;
  TVideoEditValues values = ValuesOfTask(task);
  // The margins are ordered top, bottom, left, right: CropTop shows at index 0 and PadLeft at
  // index 2.
  EXPECT_EQ(values.cropMargins[0], "8");
  EXPECT_EQ(values.padMargins[2], "6");
  values.crop = values.pad = true;
  // "x", "" and "six" become 0, while "-4" is kept as a negative margin.
  values.cropMargins = {"10", "x", "", "-4"};
  values.padMargins = {"2", "4", "six", "8"};
  ApplyValues(values, nullptr, task);
  EXPECT_EQ(task.CropEnabled, 1);
  EXPECT_EQ((std::array<int32_t, 4>{task.CropTop, task.CropBottom, task.CropLeft, task.CropRight}),
            (std::array<int32_t, 4>{10, 0, 0, -4}));
  EXPECT_EQ((std::array<int32_t, 4>{task.PadTop, task.PadBottom, task.PadLeft, task.PadRight}),
            (std::array<int32_t, 4>{2, 4, 0, 8}));
}

TEST(VideoEditRules, WatermarkPictureOnlyFromAnUsableFileAndPositionsDefaultToTen) {
  TempDir dir;
  const std::string mark = dir.File("mark.png");
  // The bytes are no real picture; whether the file is usable is decided by the reader passed to
  // ApplyValues.
  test::WriteFileBytes(mark, "picture bytes");
  TTaskRecord task{};
  task.PictureMarkEnabled = 0;
  SetText(task.PictureMarkFile, "/old.png");
  task.PictureMarkX = 3;

  TVideoEditValues values = ValuesOfTask(task);
  values.pictureMark = true;
  values.picturePath = dir.File("missing.png");
  values.pictureX = "40";
  // A missing file gives no load request and leaves every picture setting untouched, including X,
  // which stays at 3 rather than taking "40".
  TPictureMarkRequest request = ApplyValues(values, nullptr, task);
  EXPECT_FALSE(request.load);
  EXPECT_EQ(task.PictureMarkEnabled, 0) << "a missing file leaves the settings";
  EXPECT_EQ(GetText(task.PictureMarkFile), "/old.png");
  EXPECT_EQ(int32_t{task.PictureMarkX}, 3);

  values.picturePath = mark;
  values.pictureX = "left";
  values.pictureY = "25";
  values.keyColor = ColorToRecord(QColor(0, 0, 255));
  values.alpha = 180;
  // A reader that returns false for the path is treated like a missing file.
  request = ApplyValues(values, nullptr, task,
                        [](const std::string&) { return false; });
  EXPECT_FALSE(request.load) << "a file the reader refuses leaves the settings too";
  EXPECT_EQ(task.PictureMarkEnabled, 0);

  // With the default reader the same file is accepted and a load request is returned.
  request = ApplyValues(values, nullptr, task);
  EXPECT_TRUE(request.load);
  EXPECT_EQ(request.file, mark);
  // QColor(0, 0, 255) is recorded as 0x00FF0000, with blue in the third byte.
  EXPECT_EQ(request.keyColor, 0x00FF0000);
  EXPECT_EQ(request.alpha, 180);
  EXPECT_EQ(task.PictureMarkEnabled, 1);
  EXPECT_EQ(GetText(task.PictureMarkFile), mark);
  // A position that is not a number falls back to 10.
  EXPECT_EQ(int32_t{task.PictureMarkX}, 10) << "not a number";
  EXPECT_EQ(int32_t{task.PictureMarkY}, 25);
  EXPECT_EQ(int32_t{task.PictureMarkKeyColor}, 0x00FF0000);
  EXPECT_EQ(int32_t{task.PictureMarkAlpha}, 180);

  TVideoEditValues shown = ValuesOfTask(task);
  EXPECT_EQ(shown.alpha, AlphaInitial) << "the alpha track bar is not set from the task";
  EXPECT_EQ(shown.keyColor, 0x00FF0000);
}

TEST(VideoEditRules, WatermarkTextOnlyWhenNotEmptyAndItsFontSizeNeverZero) {
  TTaskRecord task{};
  SetText(task.TextMarkText, "old");
  TVideoEditValues values = ValuesOfTask(task);
  values.text = "";
  values.textMark = true;
  ApplyValues(values, nullptr, task);
  // An empty text gives no text mark and keeps the old text.
  EXPECT_EQ(GetText(task.TextMarkText), "old") << "an empty text leaves the settings";
  EXPECT_EQ(task.TextMarkEnabled, 0);

  values.text = "   ";
  values.textX = "";
  values.textY = "7";
  SetText(values.font.Name, "DejaVu Sans");
  values.font.Size = 0;
  values.font.Color = 0x0000FFFF;
  ApplyValues(values, nullptr, task);
  EXPECT_EQ(GetText(task.TextMarkText), "   ") << "blanks are a text";
  EXPECT_EQ(task.TextMarkEnabled, 1);
  // An empty X falls back to 10, and a font size of 0 is replaced by DefaultMarkFontSize.
  EXPECT_EQ(int32_t{task.TextMarkX}, 10);
  EXPECT_EQ(int32_t{task.TextMarkY}, 7);
  EXPECT_EQ(int32_t{task.TextMarkFont.Size}, DefaultMarkFontSize);
  EXPECT_EQ(int32_t{task.TextMarkFont.Color}, 0x0000FFFF);
  EXPECT_EQ(GetText(task.TextMarkFont.Name), "DejaVu Sans");
}

TEST(VideoEditRules, FormatRowGivesNameClassKeyExtensionAndParameters) {
  TFormatRow format{};
  SetText(format.Record.Name, "MP4 高清");
  format.Record.ClassId = 7;
  TFormatParameters& block = format.Record.Parameters;
  SetText(block.FormatKey, "mp4");
  SetText(block.VideoCodec, "h264");
  SetText(block.AudioCodec, "aac");
  block.FrameRate = 29.97;
  block.Width = 1280;
  block.Height = 720;
  block.VideoBitRate = 2000;
  block.AudioBitRate = 128;
  block.SampleRate = 48000;
  block.Channels = 2;
  block.PadEnabled = 1;  // not a field the window copies

  TTaskRecord task{};
  SetText(task.FormatKey, "avi");
  SetText(task.OutputFileName, "holiday.trip.avi");
  task.Volume = 512;
  TVideoEditValues values = ValuesOfTask(task);
  // The format row's name, class, key, codecs and shape are copied. Bit rates are given in
  // thousands: 2000 becomes 2000000 and 128 becomes 128000.0f.
  ApplyValues(values, &format, task);
  EXPECT_EQ(GetText(task.FormatName), "MP4 高清");
  EXPECT_EQ(int32_t{task.FormatClassId}, 7);
  EXPECT_EQ(GetText(task.FormatKey), "mp4");
  // The key changed from "avi" to "mp4", so only the last extension of the output name is
  // replaced.
  EXPECT_EQ(GetText(task.OutputFileName), "holiday.trip.mp4");
  EXPECT_EQ(GetText(task.VideoCodec), "h264");
  EXPECT_EQ(GetText(task.AudioCodec), "aac");
  EXPECT_EQ(double{task.FrameRate}, 29.97);
  EXPECT_EQ(int32_t{task.Width}, 1280);
  EXPECT_EQ(int32_t{task.Height}, 720);
  EXPECT_EQ(int32_t{task.VideoBitRate}, 2000000);
  EXPECT_EQ(float{task.AudioBitRate}, 128000.0f);
  EXPECT_EQ(int32_t{task.SampleRate}, 48000);
  EXPECT_EQ(int32_t{task.Channels}, 2);
  // PadEnabled in the row's parameters is not copied; the task's 0 stays.
  EXPECT_EQ(task.PadEnabled, 0);
  // 512 is shown as 200% and converted back to 512.
  EXPECT_EQ(int32_t{task.Volume}, 512) << "the shown volume comes back unchanged";

  SetText(task.OutputFileName, "renamed.mp4");
  // The task's key is already "mp4", so the renamed output is kept as it is.
  ApplyValues(values, &format, task);
  EXPECT_EQ(GetText(task.OutputFileName), "renamed.mp4") << "same key: the name stays";
  // A name without an extension gets the new one appended after a dot.
  EXPECT_EQ(ReplaceExtension("noextension", "mkv"), "noextension.mkv");
}

TEST(VideoEditRules, ShownInputIsTheOriginalOfAScript) {
  TTaskRecord task{};
  SetText(task.SourceFile, "/tmp/qztmp/~temp0.avs");
  // Without an OriginalSource the script path itself is shown.
  EXPECT_EQ(ShownInputName(task), "/tmp/qztmp/~temp0.avs");
  SetText(task.OriginalSource, "/videos/film.rmvb");
  EXPECT_EQ(ShownInputName(task), "/videos/film.rmvb");
}

}  // namespace
}  // namespace vidora
