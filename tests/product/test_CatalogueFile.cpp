// The catalogue file's content: a byte-for-byte round trip, the older header
// layout, legacy records, the default-format rule, choice lists of length 0
// and 1, codec-name pairs, and damaged contents that are read as far as
// they go.
#include "CatalogueFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CatalogueTestSupport.h"
#include "OutputFormatList.h"

namespace vidora {
namespace {

using test::ClassRow;
using test::FormatRow;
using test::TContentBuilder;

// The pair is zero-initialised, so the bytes after each text are zero and two pairs built from the
// same texts are identical byte for byte.
TCodecNamePair Pair(std::string_view display, std::string_view codec) {
  TCodecNamePair pair{};
  SetFieldText(pair.DisplayName, display);
  SetFieldText(pair.CodecName, codec);
  return pair;
}

// Two classes and three formats with lists of every kind of length, and pairs.
TCatalogueData SampleData() {
  // The rows are class 0 with MP4, then class 1 with MP3 and WAV: five rows in all, with class
  // rows at 0 and 2. MP4's last argument 1 is its default flag.
  TCatalogueData data;
  data.SeriesName = "Vidora Video Converter Series";
  data.Tag = "自动";
  data.Rows.push_back(ClassRow("视频", 0, 0));
  TFormatRow mp4 = FormatRow("MP4 (H.264/AAC)", 0, "mp4", 1);
  mp4.Lists[clVideoCodecs] = "H.264, XviD";
  mp4.Lists[clChannels] = "自动, 1 单声道, 2 立体声";
  mp4.Record.Parameters.VideoBitRate = 2000;
  data.Rows.push_back(mp4);
  data.Rows.push_back(ClassRow("音频", 1, 1));
  TFormatRow mp3 = FormatRow("MP3", 1, "mp3");
  mp3.Record.Lists[clFrameRates].Length = 1;  // "no list", kept as written
  mp3.Lists[clAudioBitRates] = "128,192";
  data.Rows.push_back(mp3);
  data.Rows.push_back(FormatRow("WAV", 1, "wav"));
  data.CodecPairs = {Pair("H.264", "h264"), Pair("XviD", "xvid")};
  return data;
}

// Beyond the report flags, writing the data that was read must give exactly the bytes of the first
// writing.
TEST(CatalogueFile, ContentRoundTripsByteForByte) {
  const std::vector<uint8_t> written = WriteCatalogue(SampleData());
  TCatalogueData read;
  const TCatalogueReadReport report = ReadCatalogue(written, read);
  EXPECT_TRUE(report.Complete);
  EXPECT_TRUE(report.Problems.empty());
  EXPECT_FALSE(report.OlderLayout);
  ASSERT_EQ(read.Rows.size(), 5u);
  EXPECT_EQ(read.SeriesName, "Vidora Video Converter Series");
  EXPECT_EQ(read.Tag, "自动");
  // Row 1 is MP4 and row 3 is MP3, counting the class rows at 0 and 2.
  EXPECT_EQ(read.Rows[1].Lists[clChannels], "自动, 1 单声道, 2 立体声");
  EXPECT_EQ(read.Rows[3].Lists[clAudioBitRates], "128,192");
  EXPECT_EQ(read.CodecPairs.size(), 2u);
  EXPECT_EQ(WriteCatalogue(read), written);

  // The catalogue object keeps the bytes too (its default row is flagged).
  TOutputFormatList catalogue;
  EXPECT_TRUE(catalogue.LoadContent(written).Complete);
  EXPECT_EQ(catalogue.Content(), written);
}

TEST(CatalogueFile, ListsOfLengthZeroAndOneHaveNoBytes) {
  TCatalogueData data;
  data.Tag = "t";
  TFormatRow row = FormatRow("one", 0);
  row.Record.Lists[clFrameSizes].Length = 1;
  row.Lists[clAudioCodecs] = "x";  // one byte: no list either
  data.Rows.push_back(row);
  // Each text is a 4-byte length followed by its bytes with no terminator, so "Series" takes 4 + 6
  // bytes and "t" takes 4 + 1.
  const std::vector<uint8_t> written = WriteCatalogue(data);
  // "Series", "t", count, size, the record, the pair count: no list bytes.
  EXPECT_EQ(written.size(), 4 + 6 + 4 + 1 + 4 + 4 + FormatRecordSize + 4);

  TCatalogueData read;
  ASSERT_TRUE(ReadCatalogue(written, read).Complete);
  const TFormatRow& back = read.Rows.at(0);
  // Every list reads back empty with address 0. The length fields differ: the 1 that was set stays
  // 1, while the one-byte text leaves a length of 0.
  for (size_t list = 0; list < ChoiceListCount; ++list) {
    EXPECT_EQ(back.Lists[list], "") << list;
    EXPECT_EQ(+back.Record.Lists[list].Address, 0) << list;
  }
  EXPECT_EQ(+back.Record.Lists[clFrameSizes].Length, 1);
  EXPECT_EQ(+back.Record.Lists[clAudioCodecs].Length, 0);
}

TEST(CatalogueFile, TheOlderLayoutHasOnlyTheTag) {
  TContentBuilder older;
  // The older layout starts with the tag alone, followed by the count 1, the record size and one
  // record. It has no pair count and still reads as complete.
  older.Text("自动").Int(1).Int(int32_t(FormatRecordSize)).Record(FormatRow("F", 0).Record);
  TCatalogueData data;
  const TCatalogueReadReport report = ReadCatalogue(older.Bytes(), data);
  EXPECT_TRUE(report.Complete);
  EXPECT_TRUE(report.OlderLayout);
  EXPECT_EQ(data.SeriesName, "");
  EXPECT_EQ(data.Tag, "自动");
  ASSERT_EQ(data.Rows.size(), 1u);

  // "Series" anywhere in the first text makes it the series name.
  TContentBuilder newer;
  newer.Text("The Series 2").Text("tag").Int(0).Int(int32_t(FormatRecordSize));
  ASSERT_TRUE(ReadCatalogue(newer.Bytes(), data).Complete);
  EXPECT_EQ(data.SeriesName, "The Series 2");
  EXPECT_EQ(data.Tag, "tag");

  // Written again, a catalogue without a series name says "Series".
  TCatalogueData unnamed;
  unnamed.Tag = "自动";
  const std::vector<uint8_t> written = WriteCatalogue(unnamed);
  ASSERT_TRUE(ReadCatalogue(written, data).Complete);
  EXPECT_EQ(data.SeriesName, "Series");
  EXPECT_EQ(data.Tag, "自动");
}

// A legacy record with a value in every field group, at the legacy offsets.
std::vector<uint8_t> LegacyRecord() {
  // The buffer is zero-filled. put copies the raw bytes of any value at an offset. text copies
  // characters without a terminator and relies on the zero fill to end them.
  std::vector<uint8_t> legacy(LegacyFormatRecordSize, 0);
  auto put = [&](size_t offset, const auto& value) {
    std::memcpy(legacy.data() + offset, &value, sizeof value);
  };
  auto text = [&](size_t offset, std::string_view value) {
    std::memcpy(legacy.data() + offset, value.data(), value.size());
  };
  put(0, int32_t(1));       // default flag
  put(4, int32_t(3));       // class id
  put(8, int32_t(-1));      // format row
  std::memset(legacy.data() + 12, 'n', 64);  // a name that fills its field
  put(76, int32_t(7));      // icon index
  // Each list entry takes 8 bytes from offset 80, and its length is the first four. The 7 matches
  // the seven bytes of "MP3,AC3" that the test appends after the record.
  put(80 + 8 * clAudioCodecs, int32_t(7));   // the audio codec list: 7 bytes
  text(144, "avi");
  text(152, "legacy");
  put(160, int32_t(2));     // channels
  put(164, int32_t(44100));
  put(168, int32_t(256));
  put(172, int32_t(640));
  put(176, int32_t(480));
  put(180, double(25.0));
  text(188, "4:3");
  put(196, int32_t(1500));
  put(200, float(128.0f));
  text(204, "xvid");
  text(212, "mp3");
  legacy[228] = 1;          // trim on
  put(229, int64_t(5000000));
  legacy[302] = 1;          // speed expression on (last byte of the group)
  text(303, "PTS/2");
  legacy[559] = 1;          // watermark filter on
  text(560, "logo.png");
  put(816, int32_t(11));
  put(824, int32_t(33));
  text(828, "\\输出格式图标\\格式\\avi.png");
  return legacy;
}

TEST(CatalogueFile, LegacyRecordsAreConvertedFieldByField) {
  const std::vector<uint8_t> legacy = LegacyRecord();
  TContentBuilder content;
  content.Text("Old Series").Text("自动").Int(1).Int(int32_t(LegacyFormatRecordSize));
  // The list bytes follow the record directly, as many as the audio-codec length in the legacy
  // record says.
  content.Raw(legacy.data(), legacy.size()).Raw("MP3,AC3", 7);
  TCatalogueData data;
  const TCatalogueReadReport report = ReadCatalogue(content.Bytes(), data);
  ASSERT_TRUE(report.Complete) << report.Problems.front();
  EXPECT_TRUE(report.LegacyRecords);
  ASSERT_EQ(data.Rows.size(), 1u);
  const TFormatRow& row = data.Rows[0];
  const TFormatRecord& r = row.Record;
  const TFormatParameters& p = r.Parameters;
  EXPECT_EQ(+r.DefaultFlag, 1);
  EXPECT_EQ(+r.ClassId, 3);
  EXPECT_EQ(+r.Kind, -1);
  EXPECT_EQ(row.Name(), std::string(63, 'n')) << "cut so that the terminator fits";
  EXPECT_EQ(+r.IconIndex, 7);
  EXPECT_EQ(+r.Lists[clAudioCodecs].Length, 7);
  EXPECT_EQ(row.Lists[clAudioCodecs], "MP3,AC3");
  EXPECT_EQ(FieldText(p.FormatKey), "avi");
  // The text put at legacy offset 152 lands in Reserved16 and is compared as a zero-ended string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Reserved16)), "legacy");
  EXPECT_EQ(+p.Channels, 2);
  EXPECT_EQ(+p.SampleRate, 44100);
  EXPECT_EQ(+p.Volume, 256);
  EXPECT_EQ(+p.Width, 640);
  EXPECT_EQ(+p.Height, 480);
  EXPECT_EQ(+p.FrameRate, 25.0);
  EXPECT_EQ(FieldText(p.Aspect), "4:3");
  EXPECT_EQ(+p.VideoBitRate, 1500);
  EXPECT_EQ(+p.AudioBitRate, 128.0f);
  EXPECT_EQ(FieldText(p.VideoCodec), "xvid");
  EXPECT_EQ(FieldText(p.AudioCodec), "mp3");
  EXPECT_EQ(+p.TrimEnabled, 1);
  EXPECT_EQ(+p.TrimStart, 5000000);
  EXPECT_EQ(+p.SetPtsEnabled, 1);
  EXPECT_EQ(FieldText(p.SetPtsExpr), "PTS/2");
  EXPECT_EQ(+p.OverlayEnabled, 1);
  EXPECT_EQ(FieldText(p.OverlayFile), "logo.png");
  EXPECT_EQ(+p.OverlayParam, 11);
  EXPECT_EQ(+p.OverlayY, 33);
  EXPECT_EQ(FieldText(r.IconPath), "\\输出格式图标\\格式\\avi.png");

  // Never written back in the legacy layout.
  const std::vector<uint8_t> written = WriteCatalogue(data);
  TCatalogueData again;
  EXPECT_FALSE(ReadCatalogue(written, again).LegacyRecords);
  // The video codec survives conversion into the current layout and a second round through writing
  // and reading.
  EXPECT_EQ(FieldText(again.Rows.at(0).Record.Parameters.VideoCodec), "xvid");
}

TEST(CatalogueFile, TheLastFlaggedFormatIsTheDefault) {
  struct Case {
    const char* what;
    std::vector<int32_t> flags;  // of formats A, B, C (after class K)
    const char* expected;
  };
  const Case cases[] = {
      {"two flags: the last wins", {0, 1, 1}, "C"},
      {"no flag: the first format", {0, 0, 0}, "A"},
      {"one flag", {0, 1, 0}, "B"},
  };
  // Each case places A, B and C between two flagged class rows, so flags on class rows both before
  // and after the formats must be ignored when choosing the default.
  for (const Case& c : cases) {
    TCatalogueData data;
    TFormatRow flaggedClass = ClassRow("K", 0);
    flaggedClass.Record.DefaultFlag = 1;  // a class row never becomes the default
    data.Rows.push_back(flaggedClass);
    const char* names[] = {"A", "B", "C"};
    for (size_t i = 0; i < 3; ++i) data.Rows.push_back(FormatRow(names[i], 0, "mp4", c.flags[i]));
    data.Rows.push_back(flaggedClass);
    TOutputFormatList catalogue;
    catalogue.LoadContent(WriteCatalogue(data));
    ASSERT_NE(catalogue.DefaultFormat(), nullptr) << c.what;
    EXPECT_EQ(catalogue.DefaultFormat()->Name(), c.expected) << c.what;
    // A ends up flagged in all three cases, even when its own flag was 0 and B or C becomes the
    // default.
    EXPECT_EQ(+catalogue.FindRow("A")->Record.DefaultFlag, 1)
        << c.what << ": the first format row is flagged while no default is known";
  }
}

TEST(CatalogueFile, APairRepeatingTheFirstOfItsDisplayNameIsSkipped) {
  TCatalogueData data;
  // Traced: "h.264=h264" matches the first "H.264" pair apart from case and has the same codec, so
  // it is skipped. "H.264=x264" has a different codec and is kept. "XVID=xvid" repeats "XviD=xvid"
  // and is skipped.
  data.CodecPairs = {Pair("H.264", "h264"), Pair("h.264", "h264"), Pair("H.264", "x264"),
                     Pair("XviD", "xvid"), Pair("XVID", "xvid")};
  TCatalogueData read;
  ASSERT_TRUE(ReadCatalogue(WriteCatalogue(data), read).Complete);
  std::vector<std::string> kept;
  for (const TCodecNamePair& pair : read.CodecPairs)
    kept.push_back(FieldText(pair.DisplayName) + "=" + FieldText(pair.CodecName));
  EXPECT_EQ(kept, (std::vector<std::string>{"H.264=h264", "H.264=x264", "XviD=xvid"}));
}

// Damaged contents: what is read and that the reading says it stopped.
TEST(CatalogueFile, DamagedContentsKeepWhatWasReadBeforeTheDamage) {
  const TFormatRecord record = FormatRow("F", 0).Record;
  TFormatRecord withList = record;
  // The record promises 1000 list bytes, but only the 5 of "25,30" follow, so the second row is
  // refused and only the first stays.
  withList.Lists[clFrameRates].Length = 1000;  // longer than what remains
  const int32_t size = int32_t(FormatRecordSize);
  struct Case {
    const char* what;
    TContentBuilder content;
    size_t rows;
  };
  std::vector<Case> cases;
  // Texts just over their limits are refused before any row: 65 bytes for the first text and 17
  // bytes for the tag after "Series".
  cases.push_back({"empty", TContentBuilder(), 0});
  cases.push_back({"first text of 65 bytes", TContentBuilder().Text(std::string(65, 'S')), 0});
  cases.push_back({"first text longer than the file", TContentBuilder().Int(40).Raw("Ser", 3), 0});
  cases.push_back({"negative text length", TContentBuilder().Int(-3), 0});
  cases.push_back({"tag of 17 bytes", TContentBuilder().Text("Series").Text(std::string(17, 't')), 0});
  cases.push_back({"older-layout tag of 20 bytes", TContentBuilder().Text(std::string(20, 't')), 0});
  cases.push_back({"record size 1469", TContentBuilder().Text("Series").Text("").Int(1).Int(1469), 0});
  cases.push_back({"negative record count", TContentBuilder().Text("Series").Text("").Int(-1).Int(size), 0});
  cases.push_back({"no record size", TContentBuilder().Text("Series").Text("").Int(2), 0});
  // The count promises far more records than follow. The two records present are kept, and the
  // report says the reading stopped.
  cases.push_back({"count above the records present",
                   TContentBuilder().Text("Series").Text("").Int(1000000).Int(size).Record(record).Record(record),
                   2});
  cases.push_back({"record cut short",
                   TContentBuilder().Text("Series").Text("").Int(2).Int(size).Record(record).Raw(&record, 100),
                   1});
  cases.push_back({"list longer than what remains",
                   TContentBuilder().Text("Series").Text("").Int(2).Int(size).Record(record).Record(withList).Raw("25,30", 5),
                   1});
  // The count promises three pairs but only 64 bytes follow. The row before them is kept, yet the
  // content is incomplete.
  cases.push_back({"pair count above the pairs present",
                   TContentBuilder().Text("Series").Text("").Int(1).Int(size).Record(record).Int(3).Raw(&record, 64),
                   1});
  cases.push_back({"negative pair count",
                   TContentBuilder().Text("Series").Text("").Int(1).Int(size).Record(record).Int(-2), 1});
  // Only 2 bytes stand where the 4-byte pair count belongs. A content that ends exactly after the
  // rows is complete, but a partial count is not.
  cases.push_back({"pair count cut", TContentBuilder().Text("Series").Text("").Int(0).Int(size).Raw("ab", 2), 0});
  for (const Case& c : cases) {
    TCatalogueData data;
    const TCatalogueReadReport report = ReadCatalogue(c.content.Bytes(), data);
    EXPECT_FALSE(report.Complete) << c.what;
    EXPECT_FALSE(report.Problems.empty()) << c.what;
    EXPECT_EQ(data.Rows.size(), c.rows) << c.what;
  }
}

TEST(CatalogueFile, EveryCutOfAGoodContentIsReadUpToTheCut) {
  const std::vector<uint8_t> whole = WriteCatalogue(SampleData());
  // The pairs are optional: a content that ends right after the rows is whole.
  const size_t rowsEnd = whole.size() - 4 - 2 * CodecNamePairSize;
  size_t previousRows = 0;
  // whole.size() itself is excluded, so the last cut ends one byte into the last pair, after all
  // five rows.
  for (size_t length = 0; length < whole.size(); ++length) {
    TCatalogueData data;
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(length));
    const TCatalogueReadReport report = ReadCatalogue(cut, data);
    ASSERT_EQ(report.Complete, length == rowsEnd) << length;
    // A longer prefix never yields fewer rows: each row is kept once its record and list bytes are
    // all present.
    ASSERT_GE(data.Rows.size(), previousRows) << length;
    previousRows = data.Rows.size();
  }
  EXPECT_EQ(previousRows, 5u) << "only the pairs are missing just before the end";
}

TEST(CatalogueFile, NegativeListLengthsMeanNoList) {
  TFormatRecord record = FormatRow("F", 0).Record;
  record.Lists[clSampleRates].Length = -50;
  TContentBuilder content;
  // The trailing Int(0) is the pair count. A length of -50 is read back as 0, and the content is
  // still complete.
  content.Text("Series").Text("").Int(1).Int(int32_t(FormatRecordSize)).Record(record).Int(0);
  TCatalogueData data;
  ASSERT_TRUE(ReadCatalogue(content.Bytes(), data).Complete);
  EXPECT_EQ(+data.Rows.at(0).Record.Lists[clSampleRates].Length, 0);
}

}  // namespace
}  // namespace vidora
