/*
 * Compares a produced media file with an OutputExpectation and returns every mismatch as a
 * readable sentence, not just the first. OutputFaults checks that the file exists, then its
 * container name, container duration, the presence and length of the video and audio streams, the
 * picture size and display aspect, and the mean volume against the source's. Each helper reopens
 * the file through OpenProbed. ContentInsideBars and PictureAt work on grey pictures from
 * DecodeGreyPictures.
 */
#include "OutputChecks.h"

#include "LibavHelpers.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace vidora::test {
namespace {

bool HasStream(const std::string& path, AVMediaType type) {
  InputFile input = OpenProbed(path);
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == type) return true;
  return false;
}

// How long the first stream of `type` plays, from its packets: from the
// first to the end of the last, by presentation time, or by decoding time
// where a container keeps no presentation times (AVI).
double StreamSeconds(const std::string& path, AVMediaType type) {
  InputFile input = OpenProbed(path);
  // av_find_best_stream may pick a stream other than the first of its type; when there is none
  // (negative) the length is 0.
  const int index = av_find_best_stream(input.get(), type, -1, -1, nullptr, 0);
  if (index < 0) return 0;
  const AVRational timeBase = input->streams[index]->time_base;
  double start = INFINITY;
  double end = -INFINITY;
  av::PacketPtr packet = av::NewPacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    // Falls back to the decoding time when a packet carries no presentation time.
    const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (packet->stream_index == index && time != AV_NOPTS_VALUE) {
      start = std::min(start, double(time) * av_q2d(timeBase));
      end = std::max(end, double(time + std::max<int64_t>(packet->duration, 0)) * av_q2d(timeBase));
    }
    av_packet_unref(packet.get());
  }
  // Times before zero are not counted: a first packet at -0.1 s ending at 2.0 s gives 2.0 s. No
  // timed packet gives 0.
  return end > start ? end - std::max(0.0, start) : 0;
}

void CheckStream(const std::string& path, AVMediaType type, bool wanted, const OutputExpectation& expected,
                 std::vector<std::string>& faults) {
  const std::string kind = av_get_media_type_string(type);
  const bool present = HasStream(path, type);
  // A stream that is missing, or present when it should not be, is the only fault reported for
  // that type; its length is not checked.
  if (present != wanted) {
    faults.push_back(wanted ? "no " + kind + " stream" : "a stream of " + kind + " it should not have");
    return;
  }
  if (!present) return;
  const double length = StreamSeconds(path, type);
  if (std::abs(length - expected.seconds) > expected.secondsTolerance)
    faults.push_back(kind + " plays " + Fixed(length, 2) + " s, expected " + Fixed(expected.seconds, 2) + " s");
}

void CheckPicture(const std::string& path, const OutputExpectation& expected, std::vector<std::string>& faults) {
  // Skipped when no video is expected or neither a size nor an aspect is asked for.
  if (!expected.video || (expected.width == 0 && expected.displayAspect == 0)) return;
  const PictureShape shape = ProbePictureShape(path);
  if (expected.width > 0 && (shape.width != expected.width || shape.height != expected.height))
    faults.push_back("picture " + std::to_string(shape.width) + "x" + std::to_string(shape.height) + ", expected " +
                     std::to_string(expected.width) + "x" + std::to_string(expected.height));
  // Relative 1% tolerance: 1.75 against 16:9 (1.778) is off by 1.6% and is reported.
  if (expected.displayAspect > 0 && std::abs(shape.DisplayAspect() / expected.displayAspect - 1) > 0.01)
    faults.push_back("shown at aspect " + Fixed(shape.DisplayAspect(), 3) + " (pixel aspect " +
                     std::to_string(shape.sampleAspectNum) + ":" + std::to_string(shape.sampleAspectDen) +
                     "), expected " + Fixed(expected.displayAspect, 3));
}

}  // namespace

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::vector<std::string> OutputFaults(const std::string& path, const OutputExpectation& expected) {
  std::vector<std::string> faults;
  std::error_code error;
  // The error_code overload does not throw; a missing path or a non-file gives the single fault
  // "no file".
  if (!std::filesystem::is_regular_file(path, error)) return {"no file"};
  try {
    InputFile input = OpenProbed(path);
    // Substring match, because libavformat input names can be comma lists such as
    // "mov,mp4,m4a,3gp,3g2,mj2".
    if (!expected.container.empty() && std::string(input->iformat->name).find(expected.container) == std::string::npos)
      faults.push_back(std::string("a file of kind ") + input->iformat->name + ", expected " + expected.container);
    // An unknown duration becomes -1 and is compared like any other value.
    const double seconds = input->duration == AV_NOPTS_VALUE ? -1 : double(input->duration) / AV_TIME_BASE;
    if (std::abs(seconds - expected.seconds) > expected.secondsTolerance)
      faults.push_back("plays " + Fixed(seconds, 2) + " s, expected " + Fixed(expected.seconds, 2) + " s");
    CheckStream(path, AVMEDIA_TYPE_VIDEO, expected.video, expected, faults);
    CheckStream(path, AVMEDIA_TYPE_AUDIO, expected.audio, expected, faults);
    CheckPicture(path, expected, faults);
    if (expected.audio && expected.sourceMeanVolumeDb && HasStream(path, AVMEDIA_TYPE_AUDIO)) {
      const double volume = MeanVolumeDb(path);
      // The volume must be within 1 dB of the source.
      if (std::abs(volume - *expected.sourceMeanVolumeDb) > 1.0)
        faults.push_back("mean volume " + Fixed(volume) + " dB" + (volume <= kSilenceDb ? " (silent)" : "") +
                         ", source " + Fixed(*expected.sourceMeanVolumeDb) + " dB");
    }
  } catch (const std::exception& failure) {
    // Any exception ends the checks; faults found before it are kept.
    faults.push_back(std::string("unreadable: ") + failure.what());
  }
  return faults;
}

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // An iteration error stops the listing without throwing.
  for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    if (!entry->is_directory(error)) files.push_back(std::filesystem::relative(entry->path(), folder).string());
  }
  // Sorted so the result does not depend on directory order.
  std::sort(files.begin(), files.end());
  return files;
}

PictureContent ContentInsideBars(const GreyPicture& picture) {
  // A bar is black with some coding noise; the test pattern's darkest
  // corner is still far brighter than this in every row and column.
  constexpr int kBlack = 48;
  const auto rowLit = [&](int y) {
    const uint8_t* row = picture.pixels.data() + size_t(y) * size_t(picture.width);
    return *std::max_element(row, row + picture.width) > kBlack;
  };
  const auto columnLit = [&](int x) {
    for (int y = 0; y < picture.height; ++y)
      if (picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)] > kBlack) return true;
    return false;
  };
  // Each side moves inward past dark rows or columns, giving the half-open rectangle of lit
  // content. An all-dark picture ends with top == bottom and left == right.
  PictureContent content{0, 0, picture.width, picture.height};
  while (content.top < content.bottom && !rowLit(content.top)) ++content.top;
  while (content.bottom > content.top && !rowLit(content.bottom - 1)) --content.bottom;
  while (content.left < content.right && !columnLit(content.left)) ++content.left;
  while (content.right > content.left && !columnLit(content.right - 1)) --content.right;
  return content;
}

const GreyPicture* PictureAt(const std::vector<GreyPicture>& pictures, double seconds) {
  // Returns the last picture shown at or before `seconds`, which relies on output order. Pictures
  // without a time are skipped, and the 1e-6 slack absorbs rounding. With pictures at 0, 0.04 and
  // 0.08 s, a query at 0.05 s gives the 0.04 s picture. The first picture is the fallback, and
  // null is returned only for an empty list.
  const GreyPicture* found = pictures.empty() ? nullptr : &pictures.front();
  for (const GreyPicture& picture : pictures)
    if (!std::isnan(picture.seconds) && picture.seconds <= seconds + 1e-6) found = &picture;
  return found;
}

}  // namespace vidora::test
