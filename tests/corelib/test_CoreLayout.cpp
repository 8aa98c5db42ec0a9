// The records that cross the Core library's C interface: the C declarations
// of Core.h against the engine's own (task record, font record), field by
// field, the fixed layouts of the DVD records Core.h takes from the plug-in's
// interface header, and the x86-64 layouts of the event records.
//
// The field list is the C struct's in declaration order; the test also
// checks that the fields follow one another without a gap and fill the whole
// record, so a field missing from the list cannot go unnoticed.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <vidora/Core.h>

#include "DVDPlugIn.h"
#include "TaskRecord.h"

namespace {

// One field's offset and size as the C declaration of Core.h lays it out, beside a second offset
// and size to compare with. That second pair is the engine declaration's, or fixed literal
// numbers, or zeros when only the C side is measured. The name labels failure messages.
struct FieldLayout {
  std::string name;
  size_t cOffset, cSize;
  size_t engineOffset, engineSize;
};

// Lists the task record's fields once, in declaration order; each X(field) is expanded by
// whichever macro is passed in. The order matters: ExpectSameLayout requires each listed field to
// start where the one before it ended, so a reordered or skipped name fails.
#define TASK_RECORD_FIELDS(X)                                                              \
  X(TaskId) X(EngineIndex) X(Status) X(StopMark) X(DisplayFlags) X(SourceFile)             \
  X(Reserved270) X(OutputFolder) X(OutputFileName) X(SourceFormat) X(SourceVideoCodec)     \
  X(SourceAudioCodec) X(SourceChannels) X(SourceSampleRate) X(SourceAudioBitRate)          \
  X(AudioStreamCount) X(VideoStreamCount) X(SourceFrameRate) X(SourceWidth)                \
  X(SourceHeight) X(SourceVideoBitRate) X(FrameCount) X(Duration) X(FileSize)              \
  X(StartTick) X(TaskKind) X(GroupId) X(MemberBytes) X(Members) X(InfoTextSize)            \
  X(InfoText) X(FormatClassId) X(FormatName) X(FormatKey) X(Reserved1347) X(Channels)      \
  X(SampleRate) X(Volume) X(Width) X(Height) X(FrameRate) X(Aspect) X(VideoBitRate)        \
  X(AudioBitRate) X(VideoCodec) X(AudioCodec) X(TrimEnabled) X(TrimStart) X(TrimLength)    \
  X(Reserved1816) X(CopyTimestamps) X(VideoNorm) X(CropEnabled) X(CropTop) X(CropBottom)   \
  X(CropLeft) X(CropRight) X(PadEnabled) X(PadTop) X(PadBottom) X(PadLeft) X(PadRight)     \
  X(FlipVertical) X(FlipHorizontal) X(Negate) X(ScaleEnabled) X(ScaleWidth)                \
  X(ScaleHeight) X(RotateEnabled) X(RotateAngle) X(SetPtsEnabled) X(SetPtsExpr)            \
  X(OverlayEnabled) X(OverlayFile) X(OverlayParam) X(OverlayX) X(OverlayY)                 \
  X(PictureMarkEnabled) X(PictureMarkImage) X(PictureMarkFile) X(PictureMarkX)             \
  X(PictureMarkY) X(PictureMarkKeyColor) X(PictureMarkAlpha) X(TextMarkEnabled)            \
  X(TextMarkText) X(TextMarkFont) X(TextMarkX) X(TextMarkY) X(X264Threads) X(Progress)     \
  X(SubtitleFile) X(Reserved3474) X(OriginalSource) X(SavedFormat) X(SavedVideoCodec)      \
  X(SavedAudioCodec) X(Reserved4122) X(SavedSampleRate) X(SavedAudioBitRate)               \
  X(SavedFrameRate) X(SavedWidth) X(SavedHeight) X(SavedVideoBitRate) X(Reserved4154)      \
  X(SavedDuration) X(SavedFileSize) X(NeedsFFMS) X(PreviewDC) X(IsScript)

// Each expansion ends in a comma, so expansions written back to back form one braced initializer
// list with no separators. #field turns the member name into the label, and sizeof(CType::field)
// measures a member without an object.
#define FIELD_LAYOUT(CType, EngineType, field)                                  \
  FieldLayout{#field, offsetof(CType, field), sizeof(CType::field),             \
              offsetof(EngineType, field), sizeof(EngineType::field)},

std::vector<FieldLayout> TaskRecordFields() {
// ::TTaskRecord is the global C declaration from Core.h, vidora::TTaskRecord the engine's; the
// comma left after the last expansion is allowed inside braces.
#define TASK_FIELD(field) FIELD_LAYOUT(::TTaskRecord, vidora::TTaskRecord, field)
  return {TASK_RECORD_FIELDS(TASK_FIELD)};
#undef TASK_FIELD
}

// Every field at the engine's offset with the engine's size, one after
// another from 0 to the end of the record.
void ExpectSameLayout(const std::vector<FieldLayout>& fields, size_t cSize, size_t engineSize) {
  // ASSERT_EQ returns from this helper on a total-size mismatch, so no per-field results are
  // reported for records that cannot match.
  ASSERT_EQ(cSize, engineSize);
  // Where the next field must begin. A 4-byte field at 0 sets next to 4; a following field at 8
  // fails, showing 4 bytes of padding or an unlisted field in between.
  size_t next = 0;
  for (const FieldLayout& field : fields) {
    EXPECT_EQ(field.cOffset, field.engineOffset) << field.name;
    EXPECT_EQ(field.cSize, field.engineSize) << field.name;
    EXPECT_EQ(field.cOffset, next) << field.name << " does not follow the field before it";
    next = field.cOffset + field.cSize;
  }
  // After the last field, next must equal the record size; an unlisted trailing field or tail
  // padding leaves it short.
  EXPECT_EQ(next, cSize) << "the listed fields do not fill the record";
}

TEST(CoreLayout, EveryTaskRecordFieldMatchesTheEngine) {
  ExpectSameLayout(TaskRecordFields(), sizeof(::TTaskRecord), sizeof(vidora::TTaskRecord));
  // A size of 4184 with alignment 1 means the record has no padding, which the gap check above
  // also relies on.
  EXPECT_EQ(sizeof(::TTaskRecord), 4184u);
  EXPECT_EQ(alignof(::TTaskRecord), 1u);
  // The engine's ConversionBlockOffset constant must land on FormatKey in the C declaration as
  // well.
  EXPECT_EQ(offsetof(::TTaskRecord, FormatKey), vidora::ConversionBlockOffset);
}

TEST(CoreLayout, FontRecordMatchesTheEngine) {
  // The font record's five fields, in order, under the same gap-free and full-record check.
  const std::vector<FieldLayout> fields = {
      FIELD_LAYOUT(::TFontRecord, vidora::TFontRecord, Name)
      FIELD_LAYOUT(::TFontRecord, vidora::TFontRecord, Color)
      FIELD_LAYOUT(::TFontRecord, vidora::TFontRecord, Size)
      FIELD_LAYOUT(::TFontRecord, vidora::TFontRecord, Charset)
      FIELD_LAYOUT(::TFontRecord, vidora::TFontRecord, Style)};
  ExpectSameLayout(fields, sizeof(::TFontRecord), sizeof(vidora::TFontRecord));
}

// The event records keep their field order and types; on x86-64 only the
// pointers widen, to 8 bytes at 8-byte offsets.  Offsets and sizes as a host
// written in another language would declare them.
struct ExpectedField {
  // Offset and size given as literal numbers, independent of any declaration.
  const char* name;
  size_t offset;
  size_t size;
};

// Unlike ExpectSameLayout this allows gaps, since alignment padding before 8-byte members is part
// of the expected layout. The count is asserted first because the loop indexes both lists by the
// same i.
void ExpectFields(const std::vector<FieldLayout>& actual,
                  const std::vector<ExpectedField>& expected, size_t actualSize,
                  size_t expectedSize) {
  EXPECT_EQ(actualSize, expectedSize);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // Names are compared too, so the two lists must be in the same order.
    EXPECT_EQ(actual[i].name, expected[i].name);
    EXPECT_EQ(actual[i].cOffset, expected[i].offset) << expected[i].name;
    EXPECT_EQ(actual[i].cSize, expected[i].size) << expected[i].name;
  }
}

// Only the C declaration is measured here, so the engine offset and size are left at 0 and never
// read.
#define C_FIELD(Type, field) FieldLayout{#field, offsetof(Type, field), sizeof(Type::field), 0, 0},

TEST(CoreLayout, EventRecordsHaveTheirX64Layouts) {
  // Six 4-byte fields fill 0 to 24, then three 8-byte fields at 24, 32 and 40 end at 48, with no
  // padding.
  ExpectFields({C_FIELD(TProgressInfo, TaskIndex) C_FIELD(TProgressInfo, CurrentInput)
                C_FIELD(TProgressInfo, FrameNumber) C_FIELD(TProgressInfo, FPS)
                C_FIELD(TProgressInfo, Quality) C_FIELD(TProgressInfo, BitRate)
                C_FIELD(TProgressInfo, OutputSize) C_FIELD(TProgressInfo, CurrentTime)
                C_FIELD(TProgressInfo, TotalDuration)},
               {{"TaskIndex", 0, 4}, {"CurrentInput", 4, 4}, {"FrameNumber", 8, 4},
                {"FPS", 12, 4}, {"Quality", 16, 4}, {"BitRate", 20, 4},
                {"OutputSize", 24, 8}, {"CurrentTime", 32, 8}, {"TotalDuration", 40, 8}},
               sizeof(TProgressInfo), 48);
  // Three 1-byte flags at 4, 5 and 6; byte 7 is padding so that the 8-byte ExceptionMsg starts at
  // 8, giving 16.
  ExpectFields({C_FIELD(TTerminateInfo, TaskIndex) C_FIELD(TTerminateInfo, Finished)
                C_FIELD(TTerminateInfo, Exception) C_FIELD(TTerminateInfo, Warning)
                C_FIELD(TTerminateInfo, ExceptionMsg)},
               {{"TaskIndex", 0, 4}, {"Finished", 4, 1}, {"Exception", 5, 1},
                {"Warning", 6, 1}, {"ExceptionMsg", 8, 8}},
               sizeof(TTerminateInfo), 16);
  // Four padding bytes follow TaskIndex before Bitmap at 8, and four more follow FrameNumber (16
  // to 20) before PTS at 24.
  ExpectFields({C_FIELD(TPreviewInfo, TaskIndex) C_FIELD(TPreviewInfo, Bitmap)
                C_FIELD(TPreviewInfo, FrameNumber) C_FIELD(TPreviewInfo, PTS)},
               {{"TaskIndex", 0, 4}, {"Bitmap", 8, 8}, {"FrameNumber", 16, 4}, {"PTS", 24, 8}},
               sizeof(TPreviewInfo), 32);
  // After the two 1-byte flags at 32 and 33, tail padding rounds the size up to 40, a multiple of
  // 8.
  ExpectFields({C_FIELD(THookInfo, TaskIndex) C_FIELD(THookInfo, Bitmap)
                C_FIELD(THookInfo, FrameNumber) C_FIELD(THookInfo, PTS) C_FIELD(THookInfo, Update)
                C_FIELD(THookInfo, StopHook)},
               {{"TaskIndex", 0, 4}, {"Bitmap", 8, 8}, {"FrameNumber", 16, 4}, {"PTS", 24, 8},
                {"Update", 32, 1}, {"StopHook", 33, 1}},
               sizeof(THookInfo), 40);
  // Four 4-byte fields fill exactly 16 bytes, so Bits follows at 16 without padding and the size
  // is 24.
  ExpectFields({C_FIELD(TBitmapView, Width) C_FIELD(TBitmapView, Height)
                C_FIELD(TBitmapView, BitsPerPixel) C_FIELD(TBitmapView, RowBytes)
                C_FIELD(TBitmapView, Bits)},
               {{"Width", 0, 4}, {"Height", 4, 4}, {"BitsPerPixel", 8, 4}, {"RowBytes", 12, 4},
                {"Bits", 16, 8}},
               sizeof(TBitmapView), 24);
}

// Hosts compile the call codes in: their values are part of the interface,
// like the record layouts.
TEST(CoreLayout, CallCodesKeepTheirValues) {
  // Each pair holds a constant as compiled and the number a host is expected to have compiled in.
  const std::vector<std::pair<int, int>> codes = {
      {CORE_ERR_NONE, 0}, {CORE_ERR_NO_SESSION, 1}, {CORE_ERR_BUSY, 2},
      {CORE_ERR_BAD_ARGUMENT, 3}, {CORE_ERR_FAILED, 4}};
  for (const auto& [code, value] : codes) EXPECT_EQ(code, value);
  EXPECT_GE(CORE_API_VERSION, 1);
  // These are compile-time checks: changing either function's parameters or return type breaks the
  // build instead of failing a test.
  static_assert(std::is_same_v<decltype(&CoreGetLastErrorCode), int32_t (*)()>);
  static_assert(std::is_same_v<decltype(&CoreGetApiVersion), int32_t (*)()>);
}

TEST(CoreLayout, ByteStreamAndBooleansAreWhatACHostPasses) {
  // A 1-byte bool is what lets a C host pass its own 1-byte flag where the interface takes bool.
  EXPECT_EQ(sizeof(bool), 1u);
  // Three consecutive 8-byte slots with no padding, 24 bytes in all.
  EXPECT_EQ(offsetof(TByteStream, Context), 0u);
  EXPECT_EQ(offsetof(TByteStream, SetPosition), 8u);
  EXPECT_EQ(offsetof(TByteStream, Write), 16u);
  EXPECT_EQ(sizeof(TByteStream), 24u);
}

// The DVD records are one declaration (DVDPlugInApi.h) for the plug-in, the
// engine and Core.h's hosts: every field at its fixed offset, one after
// another, filling the record.
#define FIXED_FIELD(Type, field, offset, size) \
  FieldLayout{#field, offsetof(Type, field), sizeof(Type::field), offset, size},

TEST(CoreLayout, DvdRecordsHaveTheirFixedLayouts) {
  // Core.h and the engine name one type here, not two copies, so checking it once against fixed
  // numbers covers both.
  static_assert(std::is_same_v<::TDVDTitleInfo, vidora::TDVDTitleInfo>);
  // Audio holds 8 streams of 84 bytes, 672 in all, so 36 + 672 = 708 is where SubtitleCount
  // starts. Subtitles holds 32 × 76 = 2432, ending at 3144, and Reserved3148 pads 3148 + 812 to
  // the full 3960.
  ExpectSameLayout({FIXED_FIELD(TDVDTitleInfo, Length, 0, 8)
                    FIXED_FIELD(TDVDTitleInfo, TitleSet, 8, 4)
                    FIXED_FIELD(TDVDTitleInfo, TitleInSet, 12, 4)
                    FIXED_FIELD(TDVDTitleInfo, AngleCount, 16, 4)
                    FIXED_FIELD(TDVDTitleInfo, Reserved20, 20, 12)
                    FIXED_FIELD(TDVDTitleInfo, AudioCount, 32, 4)
                    FIXED_FIELD(TDVDTitleInfo, Audio, 36, 8 * 84)
                    FIXED_FIELD(TDVDTitleInfo, SubtitleCount, 708, 4)
                    FIXED_FIELD(TDVDTitleInfo, Subtitles, 712, 32 * 76)
                    FIXED_FIELD(TDVDTitleInfo, ChapterCount, 3144, 4)
                    FIXED_FIELD(TDVDTitleInfo, Reserved3148, 3148, 812)},
                   sizeof(TDVDTitleInfo), 3960);
  EXPECT_EQ(alignof(TDVDTitleInfo), 1u);
  // Description ends at 20 + 64 = 84, the size each Audio element takes above.
  ExpectSameLayout({FIXED_FIELD(TDVDAudioStream, LogicalIndex, 0, 4)
                    FIXED_FIELD(TDVDAudioStream, Id, 4, 4)
                    FIXED_FIELD(TDVDAudioStream, LanguageCode, 8, 4)
                    FIXED_FIELD(TDVDAudioStream, Format, 12, 4)
                    FIXED_FIELD(TDVDAudioStream, Channels, 16, 4)
                    FIXED_FIELD(TDVDAudioStream, Description, 20, 64)},
                   sizeof(TDVDAudioStream), 84);
  // Description ends at 12 + 64 = 76, the size each Subtitles element takes above.
  ExpectSameLayout({FIXED_FIELD(TDVDSubtitleStream, LogicalIndex, 0, 4)
                    FIXED_FIELD(TDVDSubtitleStream, Id, 4, 4)
                    FIXED_FIELD(TDVDSubtitleStream, LanguageCode, 8, 4)
                    FIXED_FIELD(TDVDSubtitleStream, Description, 12, 64)},
                   sizeof(TDVDSubtitleStream), 76);
  // Seven 4-byte fields, 28 bytes with no gap.
  ExpectSameLayout({FIXED_FIELD(TDVDTitleSelection, Title, 0, 4)
                    FIXED_FIELD(TDVDTitleSelection, FromChapter, 4, 4)
                    FIXED_FIELD(TDVDTitleSelection, ToChapter, 8, 4)
                    FIXED_FIELD(TDVDTitleSelection, AudioID, 12, 4)
                    FIXED_FIELD(TDVDTitleSelection, SubtitleID, 16, 4)
                    FIXED_FIELD(TDVDTitleSelection, AudioChannels, 20, 4)
                    FIXED_FIELD(TDVDTitleSelection, Deinterlace, 24, 4)},
                   sizeof(TDVDTitleSelection), 28);
}

}  // namespace
