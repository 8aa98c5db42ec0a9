// Text forms of sizes and times, time parsing, file-name check, path joining
// and the fixed-size text fields of stored records.
#include "CommonHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace vidora {
namespace {

struct TSizeCase {
  int64_t bytes;
  const char* text;
};

// FormatSize shows bytes divided by 1024 with two decimals in K. It moves to M only above 1024 K,
// and to G only above 1024 M. For example, 1536 bytes is 1536/1024 = 1.50, giving "1.50K". 1048576
// bytes is exactly 1024 K and stays "1024.00K". 1049600 bytes is 1025 K, and 1025/1024 rounds to
// "1.00M". The sign is kept, so -1536 gives "-1.50K".
TEST(FormatSizeTest, UnitsAndRounding) {
  const TSizeCase cases[] = {
      {0, "0.00K"},
      {1, "0.00K"},
      {1536, "1.50K"},
      {1024 * 1024, "1024.00K"},           // not above 1024 K: stays in K
      {1024 * 1024 + 1024, "1.00M"},
      {3 * 1024 * 1024 / 2, "1.50M"},
      {1024LL * 1024 * 1024, "1024.00M"},
      {1536LL * 1024 * 1024, "1.50G"},
      {5LL * 1024 * 1024 * 1024 * 1024, "5120.00G"},  // no unit above G
      {-1536, "-1.50K"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

// Only the unit letter is checked. The largest value must climb to G, and the most negative one
// stays in K, as -1536 does above.
TEST(FormatSizeTest, ExtremeValuesDoNotFail) {
  EXPECT_EQ(FormatSize(INT64_MAX).back(), 'G');
  EXPECT_EQ(FormatSize(INT64_MIN).back(), 'K');
}

// One int64 value with its expected text, shared by the microsecond, millisecond, second and
// parsing tables.
struct TTimeCase {
  int64_t value;
  const char* text;
};

// The layout is hours:minutes:seconds.milliseconds, and the sub-millisecond part is dropped. For
// example, 3723456000 µs is 3723.456 s, which is 1 h 2 min 3 s 456 ms, giving "01:02:03.456".
// Hours take as many digits as they need.
TEST(FormatMicrosecondsTest, Fields) {
  const TTimeCase cases[] = {
      {0, "00:00:00.000"},
      {999, "00:00:00.000"},  // below a millisecond
      {1000, "00:00:00.001"},
      {3723456000, "01:02:03.456"},
      {59999999, "00:00:59.999"},
      {86400000000, "24:00:00.000"},        // not wrapped at 24 hours
      {360000000000LL + 1000000, "100:00:01.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMicroseconds(c.value), c.text) << c.value;
}

// Same fields without the fraction; 86399999 ms truncates to 23:59:59 rather than rounding up to
// 24:00:00.
TEST(FormatMillisecondsTest, Fields) {
  const TTimeCase cases[] = {
      {0, "00:00:00"},
      {999, "00:00:00"},
      {3723456, "01:02:03"},
      {86399999, "23:59:59"},
      {86400000, "24:00:00"},
      {360000000, "100:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMilliseconds(c.value), c.text) << c.value;
}

// Zero hours print as "00". Zero minutes print as "00" only while the hours are zero. Every other
// field is printed without padding. For example, 3725 s is 1 h 2 min 5 s, giving "1:2:5", and 3600
// s gives "1:0:0".
TEST(FormatSecondsTest, NoPaddingOfMinutesAndSeconds) {
  const TTimeCase cases[] = {
      {0, "00:00:0"},     {5, "00:00:5"},       {59, "00:00:59"},  {60, "00:1:0"},
      {65, "00:1:5"},     {3599, "00:59:59"},   {3600, "1:0:0"},   {3725, "1:2:5"},
      {90061, "25:1:1"},  {360000, "100:0:0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatSeconds(static_cast<int32_t>(c.value)), c.text) << c.value;
  }
}

// The ":" must be the third character. Minutes and seconds are added only when a "." part follows;
// for example, "12:34:56" is 12 h + 34 min = 45240 s. A field that is not a number adds 0 while
// the others still count, so "01:xx:03.000" is 1 h + 3 s = 3603 s.
TEST(ParseTimeTextTest, ReadsAsMuchAsTheShapeAllows) {
  const TTimeCase cases[] = {
      {3723456000, "01:02:03.456"},
      {45240000000, "12:34:56"},   // seconds count only with a "." part
      {43200000000, "12:34"},      // hours only
      {0, "1:02:03"},              // first ":" is not the third character
      {0, ""},
      {0, "12"},
      {0, "1234:56"},
      {3723000000, "01:02:03."},   // empty fraction counts as 0
      {3723004000, "01:02:03.4"},  // the fraction is read as milliseconds
      {3723000000, "01:02:03.4x"}, // fraction not a number
      {3603000000, "01:xx:03.000"},// minutes not a number
      {3000000, "ab:cd:03.000"},
      {359999999000, "99:59:59.999"},
      {3723000000, "01:02:03.456:7"},  // fraction "456:7" is not a number
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTimeText(c.text), c.value) << c.text;
}

// Only whole-millisecond values below 100 hours are used. At 100 hours the hour field has three
// digits, the first ":" moves past the third character, and parsing would give 0.
TEST(ParseTimeTextTest, RoundTripsFormatMicrosecondsBelow100Hours) {
  for (int64_t t : {0LL, 1000LL, 3723456000LL, 86399999000LL, 359999999000LL}) {
    EXPECT_EQ(ParseTimeText(FormatMicroseconds(t)), t) << t;
  }
}

TEST(IsValidFileNameTest, ForbiddenCharacters) {
  for (const char* bad : {"a?b", "a\"b", "a*b", "a/b", "a:b", "a<b", "a>b", "a\\b", "a|b", "?"}) {
    EXPECT_FALSE(IsValidFileName(bad)) << bad;
  }
  for (const char* good : {"name.mp4", "", "a b.avi", "视频 (1).mkv", ".hidden", "a;b,c'd"}) {
    EXPECT_TRUE(IsValidFileName(good)) << good;
  }
}

struct TJoinCase {
  const char* folder;
  const char* name;
  const char* joined;
};

// Exactly one "/" joins the two parts, whatever slashes they bring. A folder with no "/" at all,
// including an empty one, gives an empty result. An empty name leaves the trailing "/".
TEST(JoinPathTest, Cases) {
  const TJoinCase cases[] = {
      {"/out", "a.mp4", "/out/a.mp4"},
      {"/out/", "/a.mp4", "/out/a.mp4"},
      {"out", "a.mp4", ""},        // no directory part
      {"", "a.mp4", ""},
      {"/out/", "a.mp4", "/out/a.mp4"},
      {"/out", "/a.mp4", "/out/a.mp4"},
      {"/", "a.mp4", "/a.mp4"},
      {"/", "/a.mp4", "/a.mp4"},
      {"out/sub", "a.mp4", "out/sub/a.mp4"},
      {"/out", "", "/out/"},
      {"/out", "sub/a.mp4", "/out/sub/a.mp4"},
      {"/视频", "片.mp4", "/视频/片.mp4"},
      {"/out", "C:\\a.mp4", "/out/C:\\a.mp4"},  // no drive letters here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
  }
}

// Both parts are cut to 255 bytes before joining. The 300-byte folder and the 300-byte name each
// lose 45 bytes.
TEST(JoinPathTest, InputsAreCutTo255Bytes) {
  const std::string folder = "/" + std::string(299, 'f');
  const std::string name = std::string(300, 'n');
  EXPECT_EQ(JoinPath(folder, name), folder.substr(0, 255) + "/" + name.substr(0, 255));
  // A cut never splits a character: "/" + 253 bytes + a 3-byte character.
  const std::string wide = "/" + std::string(253, 'f') + "视";
  // wide is 1 + 253 + 3 = 257 bytes. A 255-byte cut would end inside the 3-byte character, so the
  // cut falls back to 254 bytes.
  EXPECT_EQ(JoinPath(wide, "a"), wide.substr(0, 254) + "/a");
}

// ---------------------------------------------------------------------------
// Text fields.

struct TCutCase {
  // The input, its byte limit and the expected length of the cut.
  std::string text;
  size_t maxBytes;
  size_t length;
};

// The result is the longest prefix within maxBytes that ends on a character boundary. For example,
// with "ab" plus a 3-byte character and a limit of 4, the character would end at byte 5, so the
// length is 2. Two 4-byte characters with a limit of 7 give 4.
TEST(Utf8CutLengthTest, NeverSplitsACharacter) {
  const std::string two = "é";      // 2 bytes
  const std::string three = "源";   // 3 bytes
  const std::string four = "😀";    // 4 bytes
  const TCutCase cases[] = {
      {"abc", 5, 3},
      {"abcdef", 3, 3},
      {"", 0, 0},
      {"a" + two, 2, 1},
      {"a" + two, 3, 3},
      {three, 1, 0},
      {three, 2, 0},
      {"ab" + three, 4, 2},
      {"ab" + three + "c", 5, 5},
      {four + four, 7, 4},
      {four + four, 5, 4},
      {std::string(4, '\x80'), 2, 2},  // not UTF-8: cut where it stands
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8CutLength(c.text, c.maxBytes), c.length) << c.text << " / " << c.maxBytes;
  }
}

// The 'X' fill shows that SetText overwrites every byte of the field. It keeps at most size-1 text
// bytes, so a terminator always fits.
TEST(TextFieldTest, CutsAtFieldSizeMinusOneAndZeroFills) {
  char field[8];
  std::memset(field, 'X', sizeof field);
  SetText(field, "abc");
  EXPECT_EQ(std::string(field, sizeof field), std::string("abc\0\0\0\0\0", 8));

  SetText(field, "abcdefghij");
  EXPECT_EQ(std::string(field, sizeof field), std::string("abcdefg\0", 8));
  EXPECT_EQ(GetText(field), "abcdefg");

  SetText(field, "abcde源");  // the character would end at byte 8
  EXPECT_EQ(GetText(field), "abcde");
  // "abcde" takes 5 of the 7 text bytes. The 3-byte character would need bytes 5 to 7, leaving no
  // room for the terminator, so it is dropped and byte 5 ends the text.
  EXPECT_EQ(field[5], '\0');
}

// SetFullText may use all 8 bytes without a terminator. It cuts longer text to the field size and
// zero-fills shorter text.
TEST(TextFieldTest, FullTextMayFillTheField) {
  char field[8];
  SetFullText(field, "matroska");
  EXPECT_EQ(std::string(field, sizeof field), "matroska");
  EXPECT_EQ(GetText(field), "matroska");
  SetFullText(field, "matroska2");
  EXPECT_EQ(GetText(field), "matroska");
  SetFullText(field, "mp4");
  EXPECT_EQ(std::string(field, sizeof field), std::string("mp4\0\0\0\0\0", 8));
}

// GetText stops at the first zero byte or at the field's end, whichever comes first.
TEST(TextFieldTest, LoadStopsAtTheFieldEndWithoutTerminator) {
  char field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(GetText(field), "abcd");
}

// The record is copied out as raw bytes to check its layout. A 300-byte name keeps 255 bytes, so
// its terminator sits at byte 255.
TEST(FontRecordTest, NameIsATextField) {
  TFontRecord font{};
  SetText(font.Name, std::string(300, 'n'));
  EXPECT_EQ(GetText(font.Name).size(), 255u);
  font.Style = fsBold | fsStrikeOut;
  font.Color = 0x00332211;
  unsigned char bytes[sizeof font];
  std::memcpy(bytes, &font, sizeof font);
  EXPECT_EQ(bytes[255], 0);
  EXPECT_EQ(bytes[256], 0x11);  // colour, little-endian, at 256
  EXPECT_EQ(bytes[265], 9);     // style at 265
}

}  // namespace
}  // namespace vidora
