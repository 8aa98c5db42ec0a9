// The stored records of the output format catalogue ("Profiles/CFList.dat"):
// the 1468-byte format record (class rows and format rows alike), its
// 1068-byte parameter block, the 64-byte codec-name pair, and the 1084-byte
// legacy record that older catalogues hold.
//
// The records are storage formats: packed, little-endian, the same bytes in
// memory and in the file, so their layouts never change.  Texts are UTF-8,
// NUL-terminated in fixed fields; a field loaded from a damaged file may lack
// its terminator, so read texts with FieldText, never as C strings.
//
// The parameter block has exactly the layout of the first 1068 bytes of a
// task record's conversion block (from FormatKey on): a host merges a format
// into a task by copying fields between the two at equal offsets.  Multi-byte
// fields are unaligned: copy them by value, never bind a reference to one.
//
// Plain C++ without Qt or the engine: the command-line host uses it too.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace vidora {

// Number of choice lists of a format record, and their order.
inline constexpr size_t ChoiceListCount = 8;
enum TChoiceList : size_t {
  clVideoCodecs = 0,
  clFrameRates = 1,
  clFrameSizes = 2,
  clVideoBitRates = 3,
  clAudioCodecs = 4,
  clSampleRates = 5,
  clChannels = 6,
  clAudioBitRates = 7,
};

// Kind value (offset 8) of a format row; a class row holds its icon index
// (0 or more) there instead.
inline constexpr int32_t FormatRowKind = -1;

// The catalogue's word for "keep the engine's choice" in a codec field.
inline constexpr std::string_view AutoCodecText = "auto";

#pragma pack(push, 1)

// Length and address slot of one choice list.  The slot held the list's
// memory address in the program that wrote the file; its stored value means
// nothing and is written as 0.  A length of 0 or 1 means "no list".
struct TChoiceListSlot {
  int32_t Length;
  int32_t Address;
};

// The format parameters (offsets relative to FormatKey).  Only FormatKey to
// AudioCodec matter for a catalogue format; the rest is carried as it is.
struct TFormatParameters {
  char FormatKey[16];        // output key without dot; the output file's extension
  uint8_t Reserved16[128];   // filled only by the legacy conversion; never read
  int32_t Channels;          // 0 keeps the task's value when merged
  int32_t SampleRate;        // Hz; -1 automatic
  int32_t Volume;            // 0 makes the task's volume -1 when merged
  int32_t Width;             // 0 automatic
  int32_t Height;            // 0 automatic
  double FrameRate;          // 0 automatic
  char Aspect[32];           // not merged
  int32_t VideoBitRate;      // kbit/s; -1 automatic
  float AudioBitRate;        // kbit/s; -1 automatic
  char VideoCodec[128];      // "auto" or a codec text ("h264", "xvid", ...)
  char AudioCodec[128];      // "auto" or a codec text ("aac", "mp3", ...)
  uint8_t TrimEnabled;
  int64_t TrimStart;
  int64_t TrimLength;
  uint8_t Reserved485;
  uint8_t CopyTimestamps;
  int32_t VideoNorm;
  uint8_t CropEnabled;
  int32_t CropTop;
  int32_t CropBottom;
  int32_t CropLeft;
  int32_t CropRight;
  uint8_t PadEnabled;
  int32_t PadTop;
  int32_t PadBottom;
  int32_t PadLeft;
  int32_t PadRight;
  uint8_t FlipVertical;
  uint8_t FlipHorizontal;
  uint8_t Negate;
  uint8_t ScaleEnabled;
  int32_t ScaleWidth;
  int32_t ScaleHeight;
  uint8_t RotateEnabled;
  int32_t RotateAngle;
  uint8_t SetPtsEnabled;
  char SetPtsExpr[256];
  uint8_t OverlayEnabled;
  char OverlayFile[256];
  int32_t OverlayParam;
  int32_t OverlayX;
  int32_t OverlayY;
};

// One catalogue row: a class (Kind >= 0, its icon index) or a format
// (Kind == FormatRowKind).
struct TFormatRecord {
  int32_t DefaultFlag;       // 1 on the default format row
  int32_t ClassId;           // class row: its own id; format row: its class's id
  int32_t Kind;              // class row: icon index; format row: -1
  char Name[64];
  int32_t IconIndex;         // format rows: icon index
  TChoiceListSlot Lists[ChoiceListCount];
  TFormatParameters Parameters;
  char IconPath[256];        // entry path in the resource package
};

// Display name of a video codec and the codec text stored for it.
struct TCodecNamePair {
  char DisplayName[32];
  char CodecName[32];
};

#pragma pack(pop)

inline constexpr size_t FormatRecordSize = 1468;
inline constexpr size_t LegacyFormatRecordSize = 1084;
inline constexpr size_t FormatParametersSize = 1068;
inline constexpr size_t CodecNamePairSize = 64;

static_assert(std::endian::native == std::endian::little,
              "the catalogue records are stored in the machine's byte order");
static_assert(std::is_trivially_copyable_v<TFormatRecord>);
static_assert(std::is_standard_layout_v<TFormatRecord>);
static_assert(sizeof(TFormatParameters) == FormatParametersSize);
static_assert(sizeof(TFormatRecord) == FormatRecordSize);
static_assert(sizeof(TCodecNamePair) == CodecNamePairSize);
static_assert(alignof(TFormatRecord) == 1);

#define VIDORA_PARAMETER_OFFSET(field, offset) \
  static_assert(offsetof(TFormatParameters, field) == (offset), "TFormatParameters::" #field)
VIDORA_PARAMETER_OFFSET(FormatKey, 0);
VIDORA_PARAMETER_OFFSET(Reserved16, 16);
VIDORA_PARAMETER_OFFSET(Channels, 144);
VIDORA_PARAMETER_OFFSET(SampleRate, 148);
VIDORA_PARAMETER_OFFSET(Volume, 152);
VIDORA_PARAMETER_OFFSET(Width, 156);
VIDORA_PARAMETER_OFFSET(Height, 160);
VIDORA_PARAMETER_OFFSET(FrameRate, 164);
VIDORA_PARAMETER_OFFSET(Aspect, 172);
VIDORA_PARAMETER_OFFSET(VideoBitRate, 204);
VIDORA_PARAMETER_OFFSET(AudioBitRate, 208);
VIDORA_PARAMETER_OFFSET(VideoCodec, 212);
VIDORA_PARAMETER_OFFSET(AudioCodec, 340);
VIDORA_PARAMETER_OFFSET(TrimEnabled, 468);
VIDORA_PARAMETER_OFFSET(TrimStart, 469);
VIDORA_PARAMETER_OFFSET(TrimLength, 477);
VIDORA_PARAMETER_OFFSET(Reserved485, 485);
VIDORA_PARAMETER_OFFSET(CopyTimestamps, 486);
VIDORA_PARAMETER_OFFSET(VideoNorm, 487);
VIDORA_PARAMETER_OFFSET(CropEnabled, 491);
VIDORA_PARAMETER_OFFSET(CropTop, 492);
VIDORA_PARAMETER_OFFSET(PadEnabled, 508);
VIDORA_PARAMETER_OFFSET(PadTop, 509);
VIDORA_PARAMETER_OFFSET(FlipVertical, 525);
VIDORA_PARAMETER_OFFSET(FlipHorizontal, 526);
VIDORA_PARAMETER_OFFSET(Negate, 527);
VIDORA_PARAMETER_OFFSET(ScaleEnabled, 528);
VIDORA_PARAMETER_OFFSET(ScaleWidth, 529);
VIDORA_PARAMETER_OFFSET(RotateEnabled, 537);
VIDORA_PARAMETER_OFFSET(RotateAngle, 538);
VIDORA_PARAMETER_OFFSET(SetPtsEnabled, 542);
VIDORA_PARAMETER_OFFSET(SetPtsExpr, 543);
VIDORA_PARAMETER_OFFSET(OverlayEnabled, 799);
VIDORA_PARAMETER_OFFSET(OverlayFile, 800);
VIDORA_PARAMETER_OFFSET(OverlayParam, 1056);
VIDORA_PARAMETER_OFFSET(OverlayY, 1064);
#undef VIDORA_PARAMETER_OFFSET

#define VIDORA_FORMAT_OFFSET(field, offset) \
  static_assert(offsetof(TFormatRecord, field) == (offset), "TFormatRecord::" #field)
VIDORA_FORMAT_OFFSET(DefaultFlag, 0);
VIDORA_FORMAT_OFFSET(ClassId, 4);
VIDORA_FORMAT_OFFSET(Kind, 8);
VIDORA_FORMAT_OFFSET(Name, 12);
VIDORA_FORMAT_OFFSET(IconIndex, 76);
VIDORA_FORMAT_OFFSET(Lists, 80);
VIDORA_FORMAT_OFFSET(Parameters, 144);
VIDORA_FORMAT_OFFSET(IconPath, 1212);
#undef VIDORA_FORMAT_OFFSET

// ---------------------------------------------------------------------------
// Text fields.

// The text up to the first NUL or the end of the field (safe on fields
// loaded from damaged files).
std::string LoadField(const char* field, size_t size);
// Stores text cut to size - 1 bytes at a UTF-8 character boundary,
// NUL-terminated, the rest of the field zero.
void StoreField(char* field, size_t size, std::string_view text);

template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return LoadField(field, N);
}
template <size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
  StoreField(field, N, text);
}

// A zero-filled record with the catalogue's neutral parameters: codecs
// "auto", sample rate and bit rates -1 (automatic), volume 256.
TFormatRecord NeutralFormatRecord();

// True for a class row, false for a format row.
inline bool IsClassRecord(const TFormatRecord& record) { return record.Kind >= 0; }

// Converts a legacy 1084-byte record: the result starts zero-filled and gets
// every legacy field at its new offset; texts are copied up to their
// terminator (and never fill their new field without one).
TFormatRecord ConvertLegacyRecord(std::span<const uint8_t, LegacyFormatRecordSize> legacy);

}  // namespace vidora
