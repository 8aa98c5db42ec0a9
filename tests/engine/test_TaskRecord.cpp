// The task record's stored layout, its text fields and its run-time slots.
#include "TaskRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vidora {
namespace {

using TBytes = std::vector<uint8_t>;

// Multi-byte fields of the packed record are unaligned, and the gtest macros
// take their arguments by reference: such fields are compared through a copy
// (unary +).

TBytes RecordBytes(const TTaskRecord& record) {
  // Takes all sizeof(TTaskRecord) bytes (4184, per the layout test), so whole records can be
  // compared byte for byte.
  TBytes bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// A value whose little-endian bytes are 0x11, 0x22, 0x33, ...
template <class T>
T Pattern() {
  // Only sizes 1, 4 and 8 are covered: any other size reaches the 8-byte branch, whose bit_cast
  // does not compile. A 4-byte field thus holds 11 22 33 44 from its lowest address up.
  if constexpr (sizeof(T) == 1) return std::bit_cast<T>(uint8_t{0x11});
  else if constexpr (sizeof(T) == 4) return std::bit_cast<T>(uint32_t{0x44332211});
  else return std::bit_cast<T>(uint64_t{0x8877665544332211});
}
// Differs from zero and from every pattern byte 0x11 to 0x88, so an array write can't pass for a
// scalar write or for an untouched byte.
constexpr uint8_t ArrayFill = 0xA5;

// One row of the layout table; isArray selects whether the expected bytes are ArrayFill or the
// rising pattern.
struct TFieldCase {
  const char* name;
  size_t offset;
  size_t size;
  std::function<void(TTaskRecord&)> write;
  bool isArray;
};

// The pattern type comes from the member's declared type, while offset and size are written by
// hand, so any mismatch between them shows up in the byte check.
#define SCALAR(field, offset, size)                                                      \
  TFieldCase {                                                                           \
    #field, offset, size,                                                                \
        [](TTaskRecord& r) { r.field = Pattern<decltype(TTaskRecord::field)>(); }, false \
  }
// Fills the member by its own sizeof, so a member whose real size differs from the stated one
// leaves bytes the check rejects.
#define ARRAY(field, offset, size)                                                              \
  TFieldCase {                                                                                  \
    #field, offset, size, [](TTaskRecord& r) { std::memset(&r.field, ArrayFill, sizeof r.field); }, \
        true                                                                                    \
  }

// Every field of the stored layout, in order, with its offset and size.
const std::vector<TFieldCase>& FieldCases() {
  // Each offset is the previous offset plus its size; for example, SourceFile at 14 plus 256 gives
  // Reserved270 at 270. 4-byte fields at odd offsets, such as DisplayFlags at 10, show that the
  // record has no padding.
  static const std::vector<TFieldCase> cases = {
      SCALAR(TaskId, 0, 4),
      SCALAR(EngineIndex, 4, 4),
      SCALAR(Status, 8, 1),
      SCALAR(StopMark, 9, 1),
      SCALAR(DisplayFlags, 10, 4),
      ARRAY(SourceFile, 14, 256),
      ARRAY(Reserved270, 270, 256),
      ARRAY(OutputFolder, 526, 256),
      ARRAY(OutputFileName, 782, 256),
      ARRAY(SourceFormat, 1038, 8),
      ARRAY(SourceVideoCodec, 1046, 64),
      ARRAY(SourceAudioCodec, 1110, 64),
      SCALAR(SourceChannels, 1174, 4),
      SCALAR(SourceSampleRate, 1178, 4),
      SCALAR(SourceAudioBitRate, 1182, 4),
      SCALAR(AudioStreamCount, 1186, 4),
      SCALAR(VideoStreamCount, 1190, 4),
      SCALAR(SourceFrameRate, 1194, 8),
      SCALAR(SourceWidth, 1202, 4),
      SCALAR(SourceHeight, 1206, 4),
      SCALAR(SourceVideoBitRate, 1210, 4),
      SCALAR(FrameCount, 1214, 8),
      SCALAR(Duration, 1222, 8),
      SCALAR(FileSize, 1230, 8),
      SCALAR(StartTick, 1238, 4),
      SCALAR(TaskKind, 1242, 1),
      SCALAR(GroupId, 1243, 4),
      SCALAR(MemberBytes, 1247, 4),
      SCALAR(Members, 1251, 4),
      SCALAR(InfoTextSize, 1255, 4),
      SCALAR(InfoText, 1259, 4),
      SCALAR(FormatClassId, 1263, 4),
      ARRAY(FormatName, 1267, 64),
      ARRAY(FormatKey, 1331, 16),
      ARRAY(Reserved1347, 1347, 128),
      SCALAR(Channels, 1475, 4),
      SCALAR(SampleRate, 1479, 4),
      SCALAR(Volume, 1483, 4),
      SCALAR(Width, 1487, 4),
      SCALAR(Height, 1491, 4),
      SCALAR(FrameRate, 1495, 8),
      ARRAY(Aspect, 1503, 32),
      SCALAR(VideoBitRate, 1535, 4),
      SCALAR(AudioBitRate, 1539, 4),
      ARRAY(VideoCodec, 1543, 128),
      ARRAY(AudioCodec, 1671, 128),
      SCALAR(TrimEnabled, 1799, 1),
      SCALAR(TrimStart, 1800, 8),
      SCALAR(TrimLength, 1808, 8),
      SCALAR(Reserved1816, 1816, 1),
      SCALAR(CopyTimestamps, 1817, 1),
      SCALAR(VideoNorm, 1818, 4),
      SCALAR(CropEnabled, 1822, 1),
      SCALAR(CropTop, 1823, 4),
      SCALAR(CropBottom, 1827, 4),
      SCALAR(CropLeft, 1831, 4),
      SCALAR(CropRight, 1835, 4),
      SCALAR(PadEnabled, 1839, 1),
      SCALAR(PadTop, 1840, 4),
      SCALAR(PadBottom, 1844, 4),
      SCALAR(PadLeft, 1848, 4),
      SCALAR(PadRight, 1852, 4),
      SCALAR(FlipVertical, 1856, 1),
      SCALAR(FlipHorizontal, 1857, 1),
      SCALAR(Negate, 1858, 1),
      SCALAR(ScaleEnabled, 1859, 1),
      SCALAR(ScaleWidth, 1860, 4),
      SCALAR(ScaleHeight, 1864, 4),
      SCALAR(RotateEnabled, 1868, 1),
      SCALAR(RotateAngle, 1869, 4),
      SCALAR(SetPtsEnabled, 1873, 1),
      ARRAY(SetPtsExpr, 1874, 256),
      SCALAR(OverlayEnabled, 2130, 1),
      ARRAY(OverlayFile, 2131, 256),
      SCALAR(OverlayParam, 2387, 4),
      SCALAR(OverlayX, 2391, 4),
      SCALAR(OverlayY, 2395, 4),
      SCALAR(PictureMarkEnabled, 2399, 1),
      SCALAR(PictureMarkImage, 2400, 4),
      ARRAY(PictureMarkFile, 2404, 256),
      SCALAR(PictureMarkX, 2660, 4),
      SCALAR(PictureMarkY, 2664, 4),
      SCALAR(PictureMarkKeyColor, 2668, 4),
      SCALAR(PictureMarkAlpha, 2672, 4),
      SCALAR(TextMarkEnabled, 2676, 1),
      ARRAY(TextMarkText, 2677, 256),
      ARRAY(TextMarkFont, 2933, 269),
      SCALAR(TextMarkX, 3202, 4),
      SCALAR(TextMarkY, 3206, 4),
      SCALAR(X264Threads, 3210, 4),
      SCALAR(Progress, 3214, 4),
      ARRAY(SubtitleFile, 3218, 256),
      ARRAY(Reserved3474, 3474, 256),
      ARRAY(OriginalSource, 3730, 256),
      ARRAY(SavedFormat, 3986, 8),
      ARRAY(SavedVideoCodec, 3994, 64),
      ARRAY(SavedAudioCodec, 4058, 64),
      ARRAY(Reserved4122, 4122, 4),
      SCALAR(SavedSampleRate, 4126, 4),
      SCALAR(SavedAudioBitRate, 4130, 4),
      SCALAR(SavedFrameRate, 4134, 8),
      SCALAR(SavedWidth, 4142, 4),
      SCALAR(SavedHeight, 4146, 4),
      SCALAR(SavedVideoBitRate, 4150, 4),
      ARRAY(Reserved4154, 4154, 8),
      SCALAR(SavedDuration, 4162, 8),
      SCALAR(SavedFileSize, 4170, 8),
      SCALAR(NeedsFFMS, 4178, 1),
      SCALAR(PreviewDC, 4179, 4),
      SCALAR(IsScript, 4183, 1),
  };
  return cases;
}
#undef SCALAR
#undef ARRAY

// A gap or an overlap between rows breaks offset == end. The final end of 4184 (IsScript at 4183
// plus 1) must equal sizeof, so nothing lies past the last row.
TEST(TaskRecordLayoutTest, TableCoversTheRecordWithoutGaps) {
  size_t end = 0;
  for (const auto& field : FieldCases()) {
    EXPECT_EQ(field.offset, end) << field.name;
    end = field.offset + field.size;
  }
  EXPECT_EQ(end, 4184u);
  EXPECT_EQ(sizeof(TTaskRecord), 4184u);
}

// Writing one field changes exactly its bytes, little-endian, at its offset.
TEST(TaskRecordLayoutTest, EveryFieldSitsAtItsOffset) {
  for (const auto& field : FieldCases()) {
    SCOPED_TRACE(field.name);
    TTaskRecord record{};
    field.write(record);
    const TBytes bytes = RecordBytes(record);
    for (size_t i = 0; i < bytes.size(); ++i) {
      uint8_t expected = 0;
      if (i >= field.offset && i < field.offset + field.size) {
        // Byte k of a scalar must be 0x11 × (k + 1): an 8-byte FrameRate at 1495 reads 0x11 at
        // 1495 up to 0x88 at 1502.
        expected = field.isArray ? ArrayFill : static_cast<uint8_t>(0x11 * (i - field.offset + 1));
      }
      if (bytes[i] != expected) {
        ADD_FAILURE() << "byte " << i << " is " << int{bytes[i]} << ", expected " << int{expected};
        // Stops at the first wrong byte, so a misplaced field is reported once rather than once
        // per byte.
        break;
      }
    }
  }
}

// The conversion block starts at FormatKey and ends where PictureMarkEnabled begins. It spans 2399
// − 1331 = 1068 bytes, FormatKey through OverlayY.
TEST(TaskRecordLayoutTest, ConversionBlockIsTheCatalogueParameterBlock) {
  EXPECT_EQ(ConversionBlockOffset, 1331u);
  EXPECT_EQ(ConversionBlockOffset + FormatParameterBlockSize, 2399u);  // PictureMarkEnabled
}

// Status and TaskKind are each stored as one byte of the record, so their numeric values are part
// of the stored layout and must not shift.
TEST(TaskRecordLayoutTest, EnumerationValues) {
  EXPECT_EQ(static_cast<int>(TaskStatus::New), 0);
  EXPECT_EQ(static_cast<int>(TaskStatus::Waiting), 1);
  EXPECT_EQ(static_cast<int>(TaskStatus::Queued), 2);
  EXPECT_EQ(static_cast<int>(TaskStatus::Started), 3);
  EXPECT_EQ(static_cast<int>(TaskStatus::Paused), 4);
  EXPECT_EQ(static_cast<int>(TaskStatus::Converting), 5);
  EXPECT_EQ(static_cast<int>(TaskStatus::Finished), 6);
  EXPECT_EQ(static_cast<int>(TaskStatus::Failed), 7);
  EXPECT_EQ(static_cast<int>(TaskKind::Plain), 0);
  EXPECT_EQ(static_cast<int>(TaskKind::JoinInput), 1);
  EXPECT_EQ(static_cast<int>(TaskKind::JoinOutput), 2);
  EXPECT_EQ(static_cast<int>(TaskKind::Join), 3);
  EXPECT_EQ(static_cast<int>(TaskKind::Dvd), 4);
}

// ---------------------------------------------------------------------------
// Text fields.

struct TTextField {
  const char* name;
  // Offset and size come from offsetof and sizeof in TEXT, so this table follows the header rather
  // than repeating the layout table's numbers.
  size_t offset;
  size_t size;
  std::function<void(TTaskRecord&, std::string_view)> set;
  std::function<std::string(const TTaskRecord&)> get;
};

#define TEXT(field)                                                                     \
  TTextField {                                                                          \
    #field, offsetof(TTaskRecord, field), sizeof(TTaskRecord::field),                   \
        [](TTaskRecord& r, std::string_view t) { SetText(r.field, t); },                \
        [](const TTaskRecord& r) { return GetText(r.field); }                           \
  }

// SourceFormat is left out: its setter may fill all eight bytes without a terminator, and it is
// tested on its own below.
const std::vector<TTextField>& TextFields() {
  static const std::vector<TTextField> fields = {
      TEXT(SourceFile),      TEXT(OutputFolder),     TEXT(OutputFileName),
      TEXT(SourceVideoCodec), TEXT(SourceAudioCodec), TEXT(FormatName),
      TEXT(FormatKey),       TEXT(Aspect),           TEXT(VideoCodec),
      TEXT(AudioCodec),      TEXT(SetPtsExpr),       TEXT(OverlayFile),
      TEXT(PictureMarkFile), TEXT(TextMarkText),     TEXT(SubtitleFile),
      TEXT(OriginalSource),  TEXT(SavedFormat),      TEXT(SavedVideoCodec),
      TEXT(SavedAudioCodec),
  };
  return fields;
}
#undef TEXT

// Bytes outside [offset, offset + size) must still be zero.
void ExpectOnlyFieldTouched(const TTaskRecord& record, size_t offset, size_t size) {
  // A nonzero byte there means the setter wrote beyond its field; the check returns after the
  // first one.
  const TBytes bytes = RecordBytes(record);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i >= offset && i < offset + size) continue;
    if (bytes[i] != 0) {
      ADD_FAILURE() << "byte " << i << " outside the field was written";
      return;
    }
  }
}

// A field of size n keeps at most n − 1 bytes and never a partial UTF-8 character. With n = 8, six
// a's plus the 2-byte é would end at 8, so only the six a's are kept; five a's plus é end at 7 and
// are kept whole.
TEST(TaskRecordTextTest, CutAtFieldSizeMinusOneOnACharacterBoundary) {
  const std::string two = "é";
  const std::string three = "源";
  for (const auto& field : TextFields()) {
    SCOPED_TRACE(field.name);
    const size_t n = field.size;
    struct TCase {
      std::string text;
      std::string stored;
    };
    // The smallest field listed, SavedFormat, has n = 8, so n − 4 never goes below 4.
    const TCase cases[] = {
        {"", ""},
        {std::string(n - 1, 'a'), std::string(n - 1, 'a')},
        {std::string(n, 'a'), std::string(n - 1, 'a')},
        {std::string(n + 50, 'a'), std::string(n - 1, 'a')},
        {std::string(n - 3, 'a') + two, std::string(n - 3, 'a') + two},      // ends at n - 1
        {std::string(n - 2, 'a') + two, std::string(n - 2, 'a')},            // would end at n
        {std::string(n - 4, 'a') + three, std::string(n - 4, 'a') + three},  // ends at n - 1
        {std::string(n - 3, 'a') + three, std::string(n - 3, 'a')},
        {std::string(n - 2, 'a') + three, std::string(n - 2, 'a')},
    };
    for (const auto& c : cases) {
      TTaskRecord record{};
      // A too-long text first fills the whole field with z's. A shorter second text then passes
      // only if the setter clears the bytes it no longer uses.
      field.set(record, std::string(n + 10, 'z'));  // leftovers must be cleared
      field.set(record, c.text);
      EXPECT_EQ(field.get(record), c.stored) << c.text.size();
      const TBytes bytes = RecordBytes(record);
      EXPECT_EQ(bytes[field.offset + n - 1], 0) << "terminator";
      EXPECT_EQ(bytes[field.offset + c.stored.size()], 0) << "rest zero";
      ExpectOnlyFieldTouched(record, field.offset, n);
    }
  }
}

// SourceFormat keeps up to all eight bytes with no terminator. Nine letters are cut to eight, and
// abcdef followed by the 3-byte 源 would need nine bytes, so the character is dropped whole.
TEST(TaskRecordTextTest, SourceFormatMayFillItsEightBytes) {
  struct TCase {
    const char* text;
    const char* stored;
  };
  const TCase cases[] = {
      {"matroska", "matroska"},
      {"matroska2", "matroska"},
      {"mpegts", "mpegts"},
      {"abcdef源", "abcdef"},
      {"", ""},
  };
  for (const auto& c : cases) {
    TTaskRecord record{};
    // Ten x's fill all eight bytes first, so the zero check below catches leftovers.
    SetSourceFormat(record, "xxxxxxxxxx");
    SetSourceFormat(record, c.text);
    EXPECT_EQ(GetText(record.SourceFormat), c.stored) << c.text;
    const TBytes bytes = RecordBytes(record);
    // Every byte from the end of the stored text to the field's end at 1038 + 8 must be zero.
    for (size_t i = std::strlen(c.stored); i < 8; ++i) EXPECT_EQ(bytes[1038 + i], 0) << c.text;
    ExpectOnlyFieldTouched(record, 1038, 8);
  }
}

// SourceVideoCodec follows SourceFormat directly at 1046, so a read past eight bytes would append
// v's. The 64 v's must likewise stop before SourceAudioCodec.
TEST(TaskRecordTextTest, FieldWithoutTerminatorReadsNoFurther) {
  TTaskRecord record{};
  std::memset(record.SourceFormat, 'f', sizeof record.SourceFormat);
  std::memset(record.SourceVideoCodec, 'v', sizeof record.SourceVideoCodec);
  EXPECT_EQ(GetText(record.SourceFormat), "ffffffff");
  EXPECT_EQ(GetText(record.SourceVideoCodec), std::string(64, 'v'));
}

// ---------------------------------------------------------------------------
// Blocks and run-time slots.

TEST(BlockStoreTest, AllocReadReplaceFree) {
  // LiveBlockCount takes no record, so counts are checked relative to its value at the start of
  // the test.
  const size_t before = LiveBlockCount();
  const TBytes first = {1, 2, 3};
  const TBlockHandle handle = AllocBlock(first);
  ASSERT_NE(handle, NoBlock);
  EXPECT_EQ(LiveBlockCount(), before + 1);
  TBytes out;
  ASSERT_TRUE(ReadBlock(handle, out));
  EXPECT_EQ(out, first);
  EXPECT_EQ(BlockSize(handle), 3u);

  const TBytes second = {9, 8, 7, 6, 5};
  ASSERT_TRUE(ReplaceBlock(handle, second));
  ASSERT_TRUE(ReadBlock(handle, out));
  EXPECT_EQ(out, second);

  // After FreeBlock the handle is dead: a read fails and leaves out empty, a second free and a
  // replace both fail, and its size reads as 0.
  EXPECT_TRUE(FreeBlock(handle));
  EXPECT_EQ(LiveBlockCount(), before);
  EXPECT_FALSE(ReadBlock(handle, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(FreeBlock(handle));
  EXPECT_FALSE(ReplaceBlock(handle, first));
  EXPECT_EQ(BlockSize(handle), 0u);
}

// A failed read empties the output even when it held data. A zero-initialised record's slots read
// as no members and no info text.
TEST(BlockStoreTest, ZeroIsNone) {
  TBytes out = {1};
  EXPECT_FALSE(ReadBlock(NoBlock, out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(BlockSize(NoBlock), 0u);
  EXPECT_FALSE(ReplaceBlock(NoBlock, TBytes{1}));
  EXPECT_FALSE(FreeBlock(NoBlock));
  EXPECT_EQ(ReadPointerBlock(NoBlock), nullptr);

  const TTaskRecord record{};
  EXPECT_TRUE(GetMembers(record).empty());
  EXPECT_TRUE(GetInfoText(record).empty());
}

// A zero-length block still gets a real handle and reads successfully as empty, unlike NoBlock.
TEST(BlockStoreTest, EmptyBlockIsABlock) {
  const TBlockHandle handle = AllocBlock({});
  ASSERT_NE(handle, NoBlock);
  TBytes out = {1};
  EXPECT_TRUE(ReadBlock(handle, out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(FreeBlock(handle));
}

// Reusing a freed handle at once would let a stale copy reach the new block, so the next
// allocation must return a different handle.
TEST(BlockStoreTest, FreedHandleIsNotHandedOutAgainAtOnce) {
  const TBlockHandle first = AllocBlock(TBytes{1});
  ASSERT_TRUE(FreeBlock(first));
  const TBlockHandle second = AllocBlock(TBytes{2});
  EXPECT_NE(second, first);
  EXPECT_TRUE(FreeBlock(second));
}

// ReadPointerBlock returns a pointer only for a block made by AllocPointerBlock; a byte block and
// a freed handle both give nullptr.
TEST(BlockStoreTest, PointerBlocks) {
  int object = 0;
  const TBlockHandle handle = AllocPointerBlock(&object);
  EXPECT_EQ(ReadPointerBlock(handle), &object);
  const TBlockHandle notAPointer = AllocBlock(TBytes{1, 2, 3});
  EXPECT_EQ(ReadPointerBlock(notAPointer), nullptr);
  EXPECT_TRUE(FreeBlock(handle));
  EXPECT_TRUE(FreeBlock(notAPointer));
  EXPECT_EQ(ReadPointerBlock(handle), nullptr);
}

// Four threads allocate 300 blocks each at the same time, then read back their own. Each thread
// counts mismatches in its own slot, so the counters need no lock. The index is cut to a byte, so
// i = 256 stores the same contents as i = 0: the handles, not the contents, must be distinct.
TEST(BlockStoreTest, ThreadsGetDistinctBlocks) {
  const size_t before = LiveBlockCount();
  constexpr int Threads = 4;
  constexpr int BlocksPerThread = 300;
  std::vector<std::vector<TBlockHandle>> handles(Threads);
  std::vector<int> mismatches(Threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < Threads; ++t) {
    workers.emplace_back([t, &handles, &mismatches] {
      for (int i = 0; i < BlocksPerThread; ++i) {
        handles[t].push_back(AllocBlock(TBytes{static_cast<uint8_t>(t), static_cast<uint8_t>(i)}));
      }
      TBytes out;
      for (int i = 0; i < BlocksPerThread; ++i) {
        const TBytes expected{static_cast<uint8_t>(t), static_cast<uint8_t>(i)};
        if (!ReadBlock(handles[t][i], out) || out != expected) ++mismatches[t];
      }
    });
  }
  for (auto& worker : workers) worker.join();
  std::set<TBlockHandle> distinct;
  for (int t = 0; t < Threads; ++t) {
    EXPECT_EQ(mismatches[t], 0) << t;
    distinct.insert(handles[t].begin(), handles[t].end());
  }
  // 4 × 300 = 1200 distinct handles, none of them NoBlock.
  EXPECT_EQ(distinct.size(), size_t{Threads * BlocksPerThread});
  EXPECT_EQ(distinct.count(NoBlock), 0u);
  EXPECT_EQ(LiveBlockCount(), before + Threads * BlocksPerThread);
  for (TBlockHandle handle : distinct) EXPECT_TRUE(FreeBlock(handle));
  EXPECT_EQ(LiveBlockCount(), before);
}

// Members are stored as little-endian int32 in one block, with MemberBytes = 4 × count. Three
// members give 12 bytes, and −7 becomes F9 FF FF FF.
TEST(TaskRecordSlotsTest, MembersReplaceAndClear) {
  const size_t before = LiveBlockCount();
  TTaskRecord record{};
  const std::vector<int32_t> members = {5, -7, 0x01020304};
  ASSERT_TRUE(SetMembers(record, members));
  EXPECT_NE(+record.Members, NoBlock);
  EXPECT_EQ(+record.MemberBytes, 12);
  EXPECT_EQ(GetMembers(record), members);
  TBytes raw;
  ASSERT_TRUE(ReadBlock(record.Members, raw));
  EXPECT_EQ(raw, (TBytes{5, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));  // int32 LE

  // Replacing the list frees the old block, so only one block stays live beyond the starting
  // count.
  ASSERT_TRUE(SetMembers(record, std::vector<int32_t>{42}));
  EXPECT_EQ(+record.MemberBytes, 4);
  EXPECT_EQ(GetMembers(record), std::vector<int32_t>{42});
  EXPECT_EQ(LiveBlockCount(), before + 1);  // the old list was freed

  // An empty list frees the block and clears both the handle and the byte count, rather than
  // keeping an empty block.
  ASSERT_TRUE(SetMembers(record, {}));
  EXPECT_EQ(+record.Members, NoBlock);
  EXPECT_EQ(+record.MemberBytes, 0);
  EXPECT_EQ(LiveBlockCount(), before);
}

// GetMembers reads no more than MemberBytes and no more than the block holds. A value of 8 gives
// two members, 4000 stops at the block's three, and a negative count reads nothing.
TEST(TaskRecordSlotsTest, MemberBytesBoundsTheRead) {
  TTaskRecord record{};
  ASSERT_TRUE(SetMembers(record, std::vector<int32_t>{1, 2, 3}));
  record.MemberBytes = 8;
  EXPECT_EQ(GetMembers(record), (std::vector<int32_t>{1, 2}));
  record.MemberBytes = 4000;
  EXPECT_EQ(GetMembers(record), (std::vector<int32_t>{1, 2, 3}));
  record.MemberBytes = -4;
  EXPECT_TRUE(GetMembers(record).empty());
  FreeRunTimeBlocks(record);
}

// InfoTextSize and the block size both include a terminating zero: the text's byte count plus one,
// so "short" gives 6.
TEST(TaskRecordSlotsTest, InfoTextReplaceAndClear) {
  const size_t before = LiveBlockCount();
  TTaskRecord record{};
  // The text mixes multi-byte UTF-8 and CR LF, so the size counts bytes, not characters.
  const std::string text = "视频: h264, 640x480\r\n音频: aac";
  ASSERT_TRUE(SetInfoText(record, text));
  EXPECT_EQ(+record.InfoTextSize, static_cast<int32_t>(text.size() + 1));
  EXPECT_EQ(BlockSize(record.InfoText), text.size() + 1);
  EXPECT_EQ(GetInfoText(record), text);

  ASSERT_TRUE(SetInfoText(record, "short"));
  EXPECT_EQ(+record.InfoTextSize, 6);
  EXPECT_EQ(GetInfoText(record), "short");
  EXPECT_EQ(LiveBlockCount(), before + 1);

  // Empty text frees the block rather than storing a lone terminator.
  ASSERT_TRUE(SetInfoText(record, ""));
  EXPECT_EQ(+record.InfoText, NoBlock);
  EXPECT_EQ(+record.InfoTextSize, 0);
  EXPECT_EQ(LiveBlockCount(), before);
}

// The four slots are Members, InfoText, PictureMarkImage and PreviewDC. After the free, the whole
// record equals a zeroed one, so the size fields are cleared too.
TEST(TaskRecordSlotsTest, FreeRunTimeBlocksReleasesAllFour) {
  const size_t before = LiveBlockCount();
  int picture = 0;
  int surface = 0;
  TTaskRecord record{};
  ASSERT_TRUE(SetMembers(record, std::vector<int32_t>{1, 2}));
  ASSERT_TRUE(SetInfoText(record, "info"));
  record.PictureMarkImage = AllocPointerBlock(&picture);
  record.PreviewDC = AllocPointerBlock(&surface);
  EXPECT_EQ(LiveBlockCount(), before + 4);

  FreeRunTimeBlocks(record);
  EXPECT_EQ(LiveBlockCount(), before);
  EXPECT_EQ(RecordBytes(record), RecordBytes(TTaskRecord{}));
}

// A record saved and loaded again keeps every byte except the four slots.
TEST(TaskRecordSlotsTest, SavedRecordKeepsEveryByteButTheSlots) {
  TTaskRecord record{};
  for (const auto& field : FieldCases()) field.write(record);
  ClearRunTimeSlots(record);  // the pattern values are no live blocks
  SetText(record.SourceFile, "/媒体/输入.mp4");
  int picture = 0;
  int surface = 0;
  ASSERT_TRUE(SetMembers(record, std::vector<int32_t>{3, 4}));
  ASSERT_TRUE(SetInfoText(record, "info"));
  record.PictureMarkImage = AllocPointerBlock(&picture);
  record.PreviewDC = AllocPointerBlock(&surface);
  // The saved bytes still hold the four live handles.
  const TBytes saved = RecordBytes(record);

  TTaskRecord loaded{};
  std::memcpy(&loaded, saved.data(), saved.size());
  // Loading copies the raw bytes and then clears the slots, because those handles name blocks
  // owned by the saved record, not by the loaded one.
  ClearRunTimeSlots(loaded);
  const TBytes reloaded = RecordBytes(loaded);
  // Byte offsets of Members, InfoText, PictureMarkImage and PreviewDC, each a 4-byte handle.
  const size_t slots[] = {1251, 1259, 2400, 4179};
  for (size_t i = 0; i < saved.size(); ++i) {
    const bool inSlot = std::any_of(std::begin(slots), std::end(slots),
                                    [i](size_t slot) { return i >= slot && i < slot + 4; });
    EXPECT_EQ(reloaded[i], inSlot ? 0 : saved[i]) << "byte " << i;
  }
  EXPECT_EQ(+loaded.MemberBytes, 8);  // tells the loader what to rebuild
  EXPECT_EQ(+loaded.InfoTextSize, 5);
  // The blocks are freed through the original record, since the loaded copy's slots were cleared
  // without freeing anything.
  FreeRunTimeBlocks(record);
}

}  // namespace
}  // namespace vidora
