/*
 * Builds the information tree of one task's input from the pre-analysis fields of its record:
 * Build always adds the general node, adds the video node when a video stream was counted and the
 * audio node when an audio stream was counted, in that order. The duration and size lines come
 * from DurationText and FileSizeText, and the numeric lines come from the local printf-style
 * Format. Every function is static and keeps no state between calls.
 */
#include "VideoPropertyInfo.h"

#include <cstdarg>
#include <cstdio>

namespace vidora {

namespace {

// vsnprintf cuts any longer result to 511 bytes plus the terminator. The attribute lets the
// compiler check each call's arguments against its format string.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

std::string TVideoPropertyInfo::DurationText(int64_t microseconds) {
  // Integer division drops the fraction of a second, so 59,999,999 µs gives 59 s and the text
  // "00:00:59".
  const int64_t seconds = microseconds / 1000000;
  std::string text = ":" + std::to_string(seconds % 60);
  if (seconds < 60) return "00:00" + text;
  text = ":" + std::to_string(seconds / 60 % 60) + text;
  // For 7260 s the seconds part is ":0", the minutes part 121 % 60 is ":1" and the hours are 2,
  // giving "2:1:0".
  return (seconds >= 3600 ? std::to_string(seconds / 3600) : std::string("00")) + text;
}

std::string TVideoPropertyInfo::FileSizeText(int64_t bytes) {
  // For 1,572,864 bytes, 1536 K is above 1024, so the text is "1.50M". Exactly 1024 K stays
  // "1024.00K" because the tests are strictly greater.
  double size = double(bytes) / 1024;
  const char* unit = "K";
  if (size > 1024) {
    size /= 1024;
    unit = "M";
    if (size > 1024) {
      size /= 1024;
      unit = "G";
    }
  }
  return Format("%.2f%s", size, unit);
}

std::vector<TPropertyNode> TVideoPropertyInfo::Build(const TTaskRecord& task) {
  std::vector<TPropertyNode> nodes;
  const std::string original = GetText(task.OriginalSource);
  // Any video stream makes the type line say video; otherwise it says audio, even when no audio
  // stream was counted.
  const bool video = task.VideoStreamCount > 0;
  nodes.push_back({"常规",
                   {"文件：" + (original.empty() ? GetText(task.SourceFile) : original),
                    video ? "类　型：视频" : "类　型：音频",
                    "大小：" + FileSizeText(task.FileSize),
                    "时　长：" + DurationText(task.Duration)}});
  if (video)
    nodes.push_back({"视频",
                     {Format("分辨率：%d X %d", task.SourceWidth, task.SourceHeight),
                      "编码：" + GetText(task.SourceVideoCodec),
                      Format("帧速率：%.2f fps", task.SourceFrameRate),
                      Format("比特率：%d kbps", task.SourceVideoBitRate / 1000)}});
  if (task.AudioStreamCount > 0)
    nodes.push_back({"音频",
                     {"编码：" + GetText(task.SourceAudioCodec),
                      Format("声道数：%d", task.SourceChannels),
                      Format("采样率：%.2f kHz", task.SourceSampleRate / 1000.0),
                      Format("比特率：%d kbps", task.SourceAudioBitRate / 1000)}});
  return nodes;
}

}  // namespace vidora
