// The door's DVD records: a plug-in record whose counts go beyond its arrays
// (or below zero) and whose descriptions lack their terminator becomes a
// title within bounds; a choice becomes the source string the parser reads
// back with the title 1-based; the optical drives are the binding's list.
#include "DVDTitles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DVDPlugIn.h"
#include "DVDSource.h"

namespace vidora {
namespace {

void SetStream(auto& stream, int32_t id, const char* description) {
  stream.Id = id;
  std::strncpy(stream.Description, description, sizeof stream.Description - 1);
}

TEST(DVDTitles, ARecordBecomesATitleWithinItsBounds) {
  struct Case {
    const char* name;
    int32_t audioCount, subtitleCount, chapterCount;
    size_t audio, subtitles;
    int32_t chapters;
  };
  const Case cases[] = {
      {"as reported", 2, 1, 5, 2, 1, 5},
      {"beyond the arrays", 99, 1000, 3, 8, 32, 3},
      {"negative", -5, -1, -3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TDVDTitleInfo info{};
    info.Length = 125.5;
    info.ChapterCount = c.chapterCount;
    info.AudioCount = c.audioCount;
    info.SubtitleCount = c.subtitleCount;
    for (int i = 0; i < 8; ++i) SetStream(info.Audio[i], 0x80 + i, "English AC3 2ch");
    for (int i = 0; i < 32; ++i) SetStream(info.Subtitles[i], 0x20 + i, "English");
    const TDVDTitle title = DVDTitleOf(info);
    EXPECT_EQ(title.Length, 125.5) << c.name;
    EXPECT_EQ(title.ChapterCount, c.chapters) << c.name;
    ASSERT_EQ(title.Audio.size(), c.audio) << c.name;
    ASSERT_EQ(title.Subtitles.size(), c.subtitles) << c.name;
    if (c.audio > 0) {
      EXPECT_EQ(title.Audio.back().Id, int32_t(0x80 + c.audio - 1)) << c.name;
      EXPECT_EQ(title.Audio.back().Description, "English AC3 2ch") << c.name;
    }
    if (c.subtitles > 0) {
      EXPECT_EQ(title.Subtitles[0].Id, 0x20) << c.name;
    }
  }
}

TEST(DVDTitles, ADescriptionWithoutTerminatorEndsAtItsField) {
  TDVDTitleInfo info{};
  info.ChapterCount = 1;
  info.AudioCount = 1;
  info.Audio[0].Id = 0x80;
  std::memset(info.Audio[0].Description, 'a', sizeof info.Audio[0].Description);
  // The next field follows the description directly in the packed record.
  info.Audio[1].LogicalIndex = 0x62626262;
  const TDVDTitle title = DVDTitleOf(info);
  ASSERT_EQ(title.Audio.size(), 1u);
  EXPECT_EQ(title.Audio[0].Description, std::string(64, 'a'));
}

TEST(DVDTitles, AChoiceBecomesTheSourceStringOfItsTitle) {
  const TDVDTitleChoice choice{.TitleIndex = 2,
                               .FirstChapter = 3,
                               .LastChapter = 7,
                               .AudioId = 0x81,
                               .SubtitleId = 0x21,
                               .AudioChannels = 6,
                               .Deinterlace = -1};
  const std::string text = DVDTitleSourceString("/media/a|b", choice);
  EXPECT_EQ(text,
            "opendvd:/media/a|b|Title=3,FromChapter=3,ToChapter=7,AudioID=129,SubtitleID=33,"
            "AudioChannels=6,Deinterlace=-1");
  TDVDSource parsed;
  ASSERT_TRUE(ParseDVDSource(text, &parsed));
  EXPECT_EQ(parsed.path, "/media/a|b");
  EXPECT_EQ(parsed.selection.Title, 3);
  EXPECT_EQ(parsed.selection.AudioChannels, 6);
}

TEST(DVDTitles, OpticalDrivesAreTheBindingsList) {
  std::vector<std::string> listed;
  EXPECT_EQ(ListDVDDrives(&listed), int(listed.size()));
  EXPECT_EQ(OpticalDrives(), listed);
}

}  // namespace
}  // namespace vidora
