// The lines of the media information dialog: which nodes a task gets and how
// its numbers are written.
#include <gtest/gtest.h>

#include <vector>

#include "VideoPropertyInfo.h"

namespace vidora {
namespace {

using Lines = std::vector<std::string>;

// The sizes and rates sit just under round values to show truncation: 3.5 MiB; 125.999999 s shows
// as 2 min 5 s; 4999999 bit/s shows as 4999 kbps; 128999 bit/s shows as 128 kbps.
TTaskRecord VideoTask() {
  TTaskRecord task{};
  SetText(task.SourceFile, "/films/片段.mp4");
  task.VideoStreamCount = 1;
  task.AudioStreamCount = 1;
  task.FileSize = 3 * 1024 * 1024 + 512 * 1024;
  task.Duration = 125 * 1000000LL + 999999;
  task.SourceWidth = 1920;
  task.SourceHeight = 1080;
  SetText(task.SourceVideoCodec, "h264");
  task.SourceFrameRate = 25;
  task.SourceVideoBitRate = 4999999;
  SetText(task.SourceAudioCodec, "aac");
  task.SourceChannels = 2;
  task.SourceSampleRate = 44100;
  task.SourceAudioBitRate = 128999;
  return task;
}

TEST(VideoPropertyInfoTest, DurationsInWholeSeconds) {
  struct Case {
    int64_t microseconds;
    const char* text;
  };
  // Seconds are truncated (59999999 µs gives 59). Leading zero fields print as "00", and later
  // fields are unpadded ("00:2:5", "1:0:0"). A negative value prints as zero.
  for (const Case& c : {Case{5000000, "00:00:5"}, Case{125000000, "00:2:5"},
                        Case{3725000000, "1:2:5"}, Case{0, "00:00:0"}, Case{59999999, "00:00:59"},
                        Case{60000000, "00:1:0"}, Case{3600000000, "1:0:0"},
                        Case{36000000000 + 61000000, "10:1:1"}, Case{-1, "00:00:0"}})
    EXPECT_EQ(TVideoPropertyInfo::DurationText(c.microseconds), c.text) << c.microseconds;
}

TEST(VideoPropertyInfoTest, FileSizesAsInTheProgressDisplay) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  // The unit changes only when a value passes 1024 of the smaller one: exactly 1 MiB is
  // "1024.00K", one byte more is "1.00M", and exactly 1 GiB is "1024.00M". 512 bytes are 0.50K.
  for (const Case& c : {Case{512, "0.50K"}, Case{1024 * 1024, "1024.00K"},
                        Case{1024 * 1024 + 11, "1.00M"}, Case{5 * 1024 * 1024 + 256 * 1024, "5.25M"},
                        Case{1024LL * 1024 * 1024, "1024.00M"},
                        Case{3LL * 1024 * 1024 * 1024 + 512LL * 1024 * 1024, "3.50G"}})
    EXPECT_EQ(TVideoPropertyInfo::FileSizeText(c.bytes), c.text) << c.bytes;
}

TEST(VideoPropertyInfoTest, AFileWithVideoAndAudioHasThreeNodes) {
  const std::vector<TPropertyNode> nodes = TVideoPropertyInfo::Build(VideoTask());
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].caption, "常规");
  // The file size of 3.5 MiB and the duration of 125.999999 s come from VideoTask.
  EXPECT_EQ(nodes[0].lines, (Lines{"文件：/films/片段.mp4", "类　型：视频", "大小：3.50M",
                                   "时　长：00:2:5"}));
  EXPECT_EQ(nodes[1].caption, "视频");
  EXPECT_EQ(nodes[1].lines, (Lines{"分辨率：1920 X 1080", "编码：h264", "帧速率：25.00 fps",
                                   "比特率：4999 kbps"}));
  EXPECT_EQ(nodes[2].caption, "音频");
  EXPECT_EQ(nodes[2].lines,
            (Lines{"编码：aac", "声道数：2", "采样率：44.10 kHz", "比特率：128 kbps"}));
}

TEST(VideoPropertyInfoTest, AudioOnlyAndVideoOnlyFilesLeaveTheOtherNodeOut) {
  TTaskRecord audio = VideoTask();
  audio.VideoStreamCount = 0;
  // With no video stream the type line reads audio and the video node is left out. Without audio
  // the audio node is left out.
  std::vector<TPropertyNode> nodes = TVideoPropertyInfo::Build(audio);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].lines[1], "类　型：音频");
  EXPECT_EQ(nodes[1].caption, "音频");

  TTaskRecord video = VideoTask();
  video.AudioStreamCount = 0;
  nodes = TVideoPropertyInfo::Build(video);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].lines[1], "类　型：视频");
  EXPECT_EQ(nodes[1].caption, "视频");
}

TEST(VideoPropertyInfoTest, AScriptInputShowsTheRealFile) {
  TTaskRecord task = VideoTask();
  SetText(task.SourceFile, "/tmp/qztmp/burn.avs");
  SetText(task.OriginalSource, "/films/with subtitles.mkv");
  // When a script stands in for the input, the file line shows OriginalSource.
  EXPECT_EQ(TVideoPropertyInfo::Build(task)[0].lines[0], "文件：/films/with subtitles.mkv");
}

TEST(VideoPropertyInfoTest, FrameRatesAndRatesKeepTwoDecimals) {
  TTaskRecord task = VideoTask();
  task.SourceFrameRate = 29.97002997;
  task.SourceSampleRate = 22050;
  const std::vector<TPropertyNode> nodes = TVideoPropertyInfo::Build(task);
  // 29.97002997 is rounded to two decimals, and 22050 Hz is shown as 22.05 kHz.
  EXPECT_EQ(nodes[1].lines[2], "帧速率：29.97 fps");
  EXPECT_EQ(nodes[2].lines[2], "采样率：22.05 kHz");
}

}  // namespace
}  // namespace vidora
