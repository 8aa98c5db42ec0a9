/*
 * Tests the text parsers behind option values: the splitter that cuts option text into key/value
 * lines, the integer and real parsers, and the parsers for codec tags, aspect ratios, quantiser
 * matrices, stream, chapter and metadata maps, stream ids, timestamp scales and rate-control
 * overrides. It also tests durations, dates and forced key frames. Most tests loop over a table of
 * cases and stream the input text into the failure output. Error cases compare the exact exception
 * text captured by ErrorOf. Only the last test runs under the OptionsTest fixture; the others are
 * plain tests.
 */
#include "FFmpegOptionValues.h"

#include <gtest/gtest.h>

#include <cmath>

#include "OptionsTestSupport.h"

namespace vidora {
namespace {

using test::ErrorOf;

// The cases show how the splitter works. CR, LF, CRLF and the literal text <CRLF> each end a line.
// Each line is trimmed, then split at its first '=', so "vcodec =x" keeps the space in the key and
// "vf= scale=320:240 " keeps the value's leading space. Keys are lower-cased but values keep their
// case. A line with no '=' gets an empty value, blank or whitespace-only lines are dropped, and
// "=x" gives an empty key.
TEST(SplitOptionText, CutsLinesKeysAndValues) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> lines;
  };
  const Case cases[] = {
      {"  vcodec=mpeg4\r\nAB=128000\rS=640x480\n  ", {{"vcodec", "mpeg4"}, {"ab", "128000"}, {"s", "640x480"}}},
      {"an<CRLF>Metadata=Title=A=B", {{"an", ""}, {"metadata", "Title=A=B"}}},
      {"vcodec =x", {{"vcodec ", "x"}}},
      {"vf= scale=320:240 ", {{"vf", " scale=320:240"}}},
      {"an=1\n\n   \r\n\t\nsn=1", {{"an", "1"}, {"sn", "1"}}},
      {"<CRLF><CRLF>", {}},
      {"", {}},
      {"=x", {{"", "x"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    // Copying into plain pairs lets a single EXPECT_EQ compare the whole result and print it on
    // failure.
    for (const TOptionLine& line : SplitOptionText(c.text)) got.emplace_back(line.Key, line.Value);
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

// The parser accepts a sign, leading but not trailing whitespace, and hex with a "$" or "0x"
// prefix, including negative hex. A 32-bit hex pattern wraps, so "$FFFFFFFF" is -1, while nine hex
// digits are refused. Decimal input must lie in INT32_MIN..INT32_MAX.
TEST(NumberParsers, IntegerKinds) {
  struct Case {
    const char* text;
    bool ok32;
    int32_t value32;
  };
  const Case cases[] = {
      {"42", true, 42},           {"-7", true, -7},         {"+5", true, 5},
      {" 12", true, 12},          {"$1F", true, 31},        {"0x1f", true, 31},
      {"-0x10", true, -16},       {"$FFFFFFFF", true, -1},  {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},   {"", false, 0},           {"abc", false, 0},
      {"12 ", false, 0},          {"1.5", false, 0},        {"0x", false, 0},
      {"$100000000", false, 0},   {"--1", false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(TryParseInteger(c.text, value), c.ok32) << c.text;
    if (c.ok32) {
      EXPECT_EQ(value, c.value32) << c.text;
    }
  }
  // ParseInteger throws with the text quoted. ParseInt64 widens the decimal range to 64 bits:
  // INT64_MAX passes and INT64_MAX + 1 gets the same message.
  EXPECT_EQ(ErrorOf([] { ParseInteger("x1"); }), "'x1' is not a valid integer value");
  EXPECT_EQ(ParseInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseInt64("5000000000"), 5000000000LL);
  EXPECT_EQ(ErrorOf([] { ParseInt64("9223372036854775808"); }),
            "'9223372036854775808' is not a valid integer value");
}

// Reals may have whitespace on both sides, a leading dot, an exponent and a plus sign. A decimal
// comma, inf, nan, trailing letters and a doubled sign are refused.
TEST(NumberParsers, Reals) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5}, {"-2e3", true, -2000}, {" 3 ", true, 3},   {".25", true, 0.25},
      {"+7", true, 7},    {"1,5", false, 0},     {"abc", false, 0},  {"inf", false, 0},
      {"nan", false, 0},  {"", false, 0},        {"1.5x", false, 0}, {"+-1", false, 0},
  };
  for (const Case& c : cases) {
    double value = 0;
    EXPECT_EQ(TryParseReal(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
  EXPECT_EQ(ErrorOf([] { ParseReal("1,5"); }), "'1,5' is not a valid floating point value");
}

// Digits or a "0x" number are read as an integer. Any other tag must be exactly four characters,
// packed with the first character in the low byte. " xvid" fails because the leading space makes
// it five characters.
TEST(ValueSyntaxes, CodecTagAndAspect) {
  EXPECT_EQ(ParseCodecTag("1234"), 1234u);
  EXPECT_EQ(ParseCodecTag("avc1"), uint32_t('a' | 'v' << 8 | 'c' << 16 | '1' << 24));
  EXPECT_EQ(ParseCodecTag("0x31637661"), 0x31637661u);
  for (const char* bad : {"abc", "abcde", " xvid"})
    EXPECT_EQ(ErrorOf([&] { ParseCodecTag(bad); }), "tag parameter must be 4 chars or int value")
        << bad;

  // "w:h" gives w/h, and other text is read as a real. A zero or negative denominator, or any
  // unreadable part, returns 0 instead of throwing.
  EXPECT_DOUBLE_EQ(ParseAspectValue("16:9"), 16.0 / 9.0);
  EXPECT_DOUBLE_EQ(ParseAspectValue("1.7777"), 1.7777);
  EXPECT_EQ(ParseAspectValue("16:0"), 0);
  EXPECT_EQ(ParseAspectValue("16:-9"), 0);
  EXPECT_EQ(ParseAspectValue("abc"), 0);
  EXPECT_EQ(ParseAspectValue("x:9"), 0);
}

// Builds the list "1,2,...,count"; for example, Numbers(3) is "1,2,3".
std::string Numbers(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? "," : "") + std::to_string(i);
  return text;
}

// ParseMatrix reads 64 coefficients in order. Text that runs short fails at the first coefficient
// with no comma after it: 63 numbers fill slots 0..62 and fail "at coeff 62".
TEST(ValueSyntaxes, QuantiserMatrix) {
  TQuantMatrix matrix{};
  ParseMatrix(Numbers(64), matrix);
  EXPECT_EQ(matrix[0], 1);
  EXPECT_EQ(matrix[63], 64);

  matrix.fill(0);
  ParseMatrix(Numbers(70), matrix);  // the last six are ignored
  EXPECT_EQ(matrix[63], 64);

  matrix.fill(0);
  std::string short63 = Numbers(63);
  EXPECT_EQ(ErrorOf([&] { ParseMatrix(short63, matrix); }),
            "Syntax error in matrix \"" + short63 + "\" at coeff 62");
  EXPECT_EQ(matrix[62], 63);  // coefficients read before the error stay

  matrix.fill(0);
  // Each field gives its leading integer, so " 5x" is 5, and -1 is stored as 65535. The two extra
  // fields plus Numbers(62) make exactly 64.
  ParseMatrix(" 5x,-1," + Numbers(62), matrix);  // each field's leading integer
  EXPECT_EQ(matrix[0], 5);
  EXPECT_EQ(matrix[1], 65535);
  EXPECT_EQ(ErrorOf([&] { ParseMatrix("", matrix); }), "Syntax error in matrix \"\" at coeff 0");
}

// '.' or ':' separates file from stream. The optional sync pair defaults to the main pair, and a
// bare number means stream 0. "010" reads as 8, which shows a leading zero means octal. Unreadable
// text gives all zeros without an error.
TEST(ValueSyntaxes, StreamMaps) {
  struct Case {
    const char* text;
    int file, stream, syncFile, syncStream;
  };
  const Case cases[] = {
      {"0.1", 0, 1, 0, 1},     {"0:1", 0, 1, 0, 1},       {"1.2:3.4", 1, 2, 3, 4},
      {"0x10.010", 16, 8, 16, 8}, {"2", 2, 0, 2, 0},       {"abc", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TStreamMap map = ParseStreamMap(c.text);
    EXPECT_EQ(map.File, c.file) << c.text;
    EXPECT_EQ(map.Stream, c.stream) << c.text;
    EXPECT_EQ(map.SyncFile, c.syncFile) << c.text;
    EXPECT_EQ(map.SyncStream, c.syncStream) << c.text;
  }
  // The first number of a chapter map is the output file and the second is the input file.
  TChapterMap chapters = ParseChapterMap("1:0");
  EXPECT_EQ(chapters.OutFile, 1);
  EXPECT_EQ(chapters.InFile, 0);
}

// Each side is "file[,typeIndex]". A missing type defaults to 'g' with index 0. An unknown letter
// or an empty type raises "Invalid metadata type" followed by that text.
TEST(ValueSyntaxes, MetadataMaps) {
  struct Case {
    const char* text;
    TMetadataMapSide out, in;
  };
  const Case cases[] = {
      {"0,s0:1", {0, 's', 0}, {1, 'g', 0}},
      {"0,g:1,c2", {0, 'g', 0}, {1, 'c', 2}},
      {"2,p3:0,s1", {2, 'p', 3}, {0, 's', 1}},
      {"1:0", {1, 'g', 0}, {0, 'g', 0}},
  };
  for (const Case& c : cases) {
    TMetadataMap map = ParseMetadataMap(c.text);
    EXPECT_EQ(map.Out.File, c.out.File) << c.text;
    EXPECT_EQ(map.Out.Type, c.out.Type) << c.text;
    EXPECT_EQ(map.Out.Index, c.out.Index) << c.text;
    EXPECT_EQ(map.In.File, c.in.File) << c.text;
    EXPECT_EQ(map.In.Type, c.in.Type) << c.text;
    EXPECT_EQ(map.In.Index, c.in.Index) << c.text;
  }
  EXPECT_EQ(ErrorOf([] { ParseMetadataMap("0,x:1"); }), "Invalid metadata type x.");
  EXPECT_EQ(ErrorOf([] { ParseMetadataMap("0:1,q"); }), "Invalid metadata type q.");
  EXPECT_EQ(ErrorOf([] { ParseMetadataMap("0,"); }), "Invalid metadata type .");
}

// Both parts must be integers, the index must not be negative, and the colon is required. The
// message quotes the option name that was passed in.
TEST(ValueSyntaxes, StreamIdAndTimestampScale) {
  TStreamId id = ParseStreamId("streamid", "1:5");
  EXPECT_EQ(id.Index, 1);
  EXPECT_EQ(id.Id, 5);
  const std::string syntax = "\", required syntax is \"index:value\"";
  for (const char* bad : {"1:x", "5", "x:1", "-1:5", ":"})
    EXPECT_EQ(ErrorOf([&] { ParseStreamId("streamid", bad); }),
              "Invalid value \"" + std::string(bad) + "\" for option \"streamid" + syntax)
        << bad;

  // The stream index may be hex. An unreadable scale silently becomes 0. An index from 20 upward,
  // a negative index or one that overflows all give the same message.
  TTsScale scale = ParseTsScale("0x3:0.5");
  EXPECT_EQ(scale.Stream, 3);
  EXPECT_DOUBLE_EQ(scale.Scale, 0.5);
  EXPECT_DOUBLE_EQ(ParseTsScale("19:2").Scale, 2);
  EXPECT_EQ(ParseTsScale("1:abc").Scale, 0);  // unreadable scale: no scale
  for (const char* bad : {"20:2", "-1:2", "99999999999:1"})
    EXPECT_EQ(ErrorOf([&] { ParseTsScale(bad); }), "stream index over MAX_STREAMS(20)") << bad;
}

// Sections are separated by '/' and each has the form "start,end,q". A positive q is stored as
// QScale with QualityFactor 1. A negative q sets QScale 0 and QualityFactor -q/100, so -50 gives
// 0.5. Empty text gives no sections.
TEST(ValueSyntaxes, RateControlOverride) {
  std::vector<TRcOverride> sections = ParseRcOverride("0,100,2/101,200,-50");
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].StartFrame, 0);
  EXPECT_EQ(sections[0].EndFrame, 100);
  EXPECT_EQ(sections[0].QScale, 2);
  EXPECT_FLOAT_EQ(sections[0].QualityFactor, 1.0f);
  EXPECT_EQ(sections[1].QScale, 0);
  EXPECT_FLOAT_EQ(sections[1].QualityFactor, 0.5f);
  EXPECT_TRUE(ParseRcOverride("").empty());
  for (const char* bad : {"1,2", "1,2,x", "0,10,1/", "a,b,c", "1,2,"})
    EXPECT_EQ(ErrorOf([&] { ParseRcOverride(bad); }), "error parsing rc_override") << bad;
}

class ValueSyntaxesWithLibrary : public test::OptionsTest {};

TEST_F(ValueSyntaxesWithLibrary, DurationsDatesAndKeyFrames) {
  // Durations are in microseconds: "00:01:02.5" is 62.5 s, or 62500000. Dates count microseconds
  // from 1970, so one day is 86400 * 1000000. A forced key-frame list is parsed as comma-separated
  // durations, and an empty field fails with an empty spec after the option name.
  EXPECT_EQ(ParseDuration("ss", "00:01:02.5"), 62500000);
  EXPECT_EQ(ParseDuration("ss", "90"), 90000000);
  EXPECT_EQ(ParseDuration("ss", "-1.5"), -1500000);
  EXPECT_EQ(ErrorOf([] { ParseDuration("ss", "1:xx"); }), "Invalid duration specification for ss: 1:xx");
  EXPECT_EQ(ParseDate("timestamp", "1970-01-02T00:00:00Z"), 86400LL * 1000000);
  EXPECT_EQ(ErrorOf([] { ParseDate("timestamp", "yesterday"); }),
            "Invalid date specification for timestamp: yesterday");

  EXPECT_EQ(ParseForcedKeyFrames("1,2.5,00:00:04"),
            (std::vector<int64_t>{1000000, 2500000, 4000000}));
  EXPECT_EQ(ErrorOf([] { ParseForcedKeyFrames("1,,2"); }),
            "Invalid duration specification for force_key_frames: ");
}

}  // namespace
}  // namespace vidora
