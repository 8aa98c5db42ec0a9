// The one parser and formatter of DVD source strings: round trips at the
// edges of the value ranges and of the path, the value rules shared by the
// parser and DVDSourceValid, and rejected forms beyond those of the binding's
// parse table (tests/Src/dvd/test_DVDPlugIn.cpp).
#include "DVDSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vidora {
namespace {

constexpr int32_t Max = std::numeric_limits<int32_t>::max();
constexpr int32_t Min = std::numeric_limits<int32_t>::min();

bool SameSource(const TDVDSource& a, const TDVDSource& b) {
  const TDVDTitleSelection& x = a.selection;
  const TDVDTitleSelection& y = b.selection;
  return a.path == b.path && x.Title == y.Title && x.FromChapter == y.FromChapter &&
         x.ToChapter == y.ToChapter && x.AudioID == y.AudioID && x.SubtitleID == y.SubtitleID &&
         x.AudioChannels == y.AudioChannels && x.Deinterlace == y.Deinterlace;
}

struct SourceCase {
  TDVDSource source;
  bool valid;
};

std::vector<SourceCase> SourceCases() {
  return {
      // Paths the fields cannot be confused with.
      {{"/dev/sr0", {1, 1, 1, 0, 0, 2, 0}}, true},
      {{"/媒体/光盘 1.iso", {12, 2, 30, 0xC1, 0x21, 6, -1}}, true},
      {{"|", {1, 1, 1, 0, 0, 2, 0}}, true},
      {{"a||b|", {1, 1, 1, 0, 0, 2, 0}}, true},
      {{"/d|Title=1,FromChapter=1", {3, 1, 1, 0, 0, 2, 0}}, true},
      {{"opendvd:/nested", {1, 1, 1, 0, 0, 2, 0}}, true},
      {{"/x,y=z\t", {1, 1, 1, 0, 0, 2, 0}}, true},
      // The ends of the value ranges.
      {{"/a", {Max, Max, Max, Max, Max, Max, 0}}, true},
      {{"/a", {1, 1, 1, 0, 0, 0, -1}}, true},
      // Each value rule broken once.
      {{"", {1, 1, 1, 0, 0, 2, 0}}, false},
      {{"/a", {0, 1, 1, 0, 0, 2, 0}}, false},
      {{"/a", {Min, 1, 1, 0, 0, 2, 0}}, false},
      {{"/a", {1, 0, 1, 0, 0, 2, 0}}, false},
      {{"/a", {1, 2, 1, 0, 0, 2, 0}}, false},
      {{"/a", {1, 1, 1, -1, 0, 2, 0}}, false},
      {{"/a", {1, 1, 1, 0, Min, 2, 0}}, false},
      {{"/a", {1, 1, 1, 0, 0, -2, 0}}, false},
      {{"/a", {1, 1, 1, 0, 0, 2, 1}}, false},
      {{"/a", {1, 1, 1, 0, 0, 2, -2}}, false},
  };
}

// Whatever the formatter writes, the parser reads back exactly when the value
// rules allow it, and then unchanged.
TEST(DVDSource, FormattedSourcesParseBackWhenValid) {
  for (const SourceCase& c : SourceCases()) {
    const std::string text = FormatDVDSource(c.source);
    SCOPED_TRACE(text);
    EXPECT_EQ(DVDSourceValid(c.source), c.valid);
    EXPECT_EQ(text.rfind(DVDSourcePrefix + c.source.path + "|Title=", 0), 0u);
    TDVDSource parsed{"unchanged", {9, 9, 9, 9, 9, 9, 0}};
    ASSERT_EQ(ParseDVDSource(text, &parsed), c.valid);
    if (c.valid) {
      EXPECT_TRUE(SameSource(parsed, c.source));
      EXPECT_EQ(FormatDVDSource(parsed), text);
    } else {
      EXPECT_EQ(parsed.path, "unchanged");
      EXPECT_EQ(parsed.selection.Title, 9);
    }
  }
}

TEST(DVDSource, DefaultsAreTheFirstChapterInStereo) {
  EXPECT_EQ(FormatDVDSource(TDVDSource{"/dev/sr0"}),
            "opendvd:/dev/sr0|Title=1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,"
            "AudioChannels=2,Deinterlace=0");
}

// Forms the formatter never writes.  Leading zeros and "-0" are plain
// decimal and read; anything past int32, trailing bytes (even a NUL) and an
// empty field list are not.
TEST(DVDSource, ParseReadsDecimalInt32Only) {
  const std::string head = "opendvd:/a|Title=";
  const std::string tail = ",FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,"
                           "AudioChannels=2,Deinterlace=0";
  struct Case {
    std::string text;
    bool ok;
    int32_t title;
  } cases[] = {
      {head + "01" + tail, true, 1},
      {head + "2147483647" + tail, true, Max},
      {head + "2147483648" + tail, false, 0},
      {head + "1" + tail.substr(0, tail.size() - 1) + "-0", true, 1},
      {head + "1" + tail + std::string(1, '\0'), false, 0},
      {head + "1" + tail + "\n", false, 0},
      {head + "1" + tail + "|", false, 0},
      {head + "1" + tail + ",", false, 0},
      {"opendvd:", false, 0},
      {"opendvd:|", false, 0},
      {"opendv", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    TDVDSource parsed;
    ASSERT_EQ(ParseDVDSource(c.text, &parsed), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed.path, "/a");
      EXPECT_EQ(parsed.selection.Title, c.title);
    }
  }
}

}  // namespace
}  // namespace vidora
