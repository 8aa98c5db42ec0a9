/*
 * Converts the DVD plug-in's fixed-size title record into a TDVDTitle and builds the source string
 * that selects one title of a disc. Counts from the record are clamped to the sizes of its arrays,
 * and description texts are read without relying on a terminator. OpticalDrives returns whatever
 * ListDVDDrives puts in its list.
 */
#include "DVDTitles.h"

#include <algorithm>
#include <cstring>

#include "DVDPlugIn.h"
#include "DVDSource.h"

namespace vidora {
namespace {

// A description field the plug-in may have left without its terminator.
template <size_t N>
std::string DescriptionText(const char (&field)[N]) {
  // strnlen never reads past the N bytes of the field.
  return std::string(field, strnlen(field, N));
}

template <typename TRecord, size_t N>
std::vector<TDVDTitleStream> StreamsOf(const TRecord (&streams)[N], int32_t count) {
  std::vector<TDVDTitleStream> result;
  // A negative count gives no streams; a count above the array size is cut to N.
  const int32_t kept = std::clamp(count, int32_t(0), int32_t(N));
  for (int32_t i = 0; i < kept; ++i)
    result.push_back({streams[i].Id, DescriptionText(streams[i].Description)});
  return result;
}

}  // namespace

TDVDTitle DVDTitleOf(const ::TDVDTitleInfo& info) {
  TDVDTitle title;
  title.Length = info.Length;
  // A negative chapter count becomes 0.
  title.ChapterCount = std::max(info.ChapterCount, int32_t(0));
  title.Audio = StreamsOf(info.Audio, info.AudioCount);
  title.Subtitles = StreamsOf(info.Subtitles, info.SubtitleCount);
  return title;
}

std::string DVDTitleSourceString(const std::string& path, const TDVDTitleChoice& choice) {
  TDVDSource source;
  source.path = path;
  // TitleIndex is counted from 0 and Title from 1: index 0 selects title 1. The other fields are
  // passed through unchanged.
  source.selection = TDVDTitleSelection{.Title = choice.TitleIndex + 1,
                                        .FromChapter = choice.FirstChapter,
                                        .ToChapter = choice.LastChapter,
                                        .AudioID = choice.AudioId,
                                        .SubtitleID = choice.SubtitleId,
                                        .AudioChannels = choice.AudioChannels,
                                        .Deinterlace = choice.Deinterlace};
  return FormatDVDSource(source);
}

std::vector<std::string> OpticalDrives() {
  std::vector<std::string> drives;
  ListDVDDrives(&drives);
  return drives;
}

}  // namespace vidora
