// The task record: one fixed-size packed record per conversion task.
//
// The record is a storage format: the profile saves it byte for byte and the
// Core library hands it to other programs, so its layout (4184 bytes, no
// padding, little-endian) must never change.  A host allocates it zero-filled
// (TTaskRecord record{}) and owns it; the engine keeps no pointer to a record
// after a call returns.
//
// Text fields are UTF-8, NUL-terminated in fixed arrays and cut to the array
// size minus one at a character boundary: use SetText / GetText of
// CommonHelpers.h.  SourceFormat alone may fill its 8 bytes without a
// terminator: use SetSourceFormat for it.
//
// Multi-byte fields are unaligned: copy them by value, never bind a pointer
// or reference to one (std::min, gtest macros and the like take references).
//
// Run-time slots.  Members, InfoText, PictureMarkImage and PreviewDC are four
// bytes wide, too small for an address on a 64-bit system.  They hold 32-bit
// handles of blocks kept by the engine's block store (0 = none).  The handles
// mean nothing outside the running process: a record loaded from a file must
// have its slots cleared (ClearRunTimeSlots) before any block call uses them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "CommonHelpers.h"

namespace vidora {

// The task manager owns the transitions.
enum class TaskStatus : uint8_t {
  New = 0,         // just added
  Waiting = 1,     // queued by the host, not yet in the engine
  Queued = 2,      // added to the engine's task list
  Started = 3,     // the batch was started
  Paused = 4,
  Converting = 5,  // progress has been reported
  Finished = 6,
  Failed = 7,      // stopped or ended while converting
};

enum class TaskKind : uint8_t {
  Plain = 0,       // an ordinary task
  JoinInput = 1,   // join member whose input file is joined as it is
  JoinOutput = 2,  // join member whose converted output is joined
  Join = 3,        // the join task itself; members listed in Members
  Dvd = 4,         // inputs are DVD title source strings
};

// Handle of a block in the engine's block store; 0 = none.
using TBlockHandle = uint32_t;
inline constexpr TBlockHandle NoBlock = 0;

// EngineIndex of a task not handed to the engine.
inline constexpr int32_t EngineIndexNotHanded = -1000;
// DisplayFlags when the host creates a task, and when it finishes or becomes
// a join member.
inline constexpr int32_t DisplayFlagsCreated = 0x00010001;
inline constexpr int32_t DisplayFlagsDone = 0x0000FFFF;

#pragma pack(push, 1)
struct TTaskRecord {
  int32_t TaskId;
  int32_t EngineIndex;          // EngineIndexNotHanded while not handed
  TaskStatus Status;
  uint8_t StopMark;             // 1 when a stop command hit the task
  int32_t DisplayFlags;
  char SourceFile[256];
  uint8_t Reserved270[256];
  char OutputFolder[256];
  char OutputFileName[256];     // with extension, without folder
  char SourceFormat[8];         // may be full without a terminator
  char SourceVideoCodec[64];
  char SourceAudioCodec[64];
  int32_t SourceChannels;
  int32_t SourceSampleRate;     // Hz
  int32_t SourceAudioBitRate;   // bit/s
  int32_t AudioStreamCount;
  int32_t VideoStreamCount;
  double SourceFrameRate;
  int32_t SourceWidth;
  int32_t SourceHeight;
  int32_t SourceVideoBitRate;   // bit/s
  int64_t FrameCount;           // frames, or tenths of a second without video
  int64_t Duration;             // microseconds
  int64_t FileSize;             // bytes
  uint32_t StartTick;           // ms tick of the first progress event; 0 = not yet
  ::vidora::TaskKind TaskKind;
  int32_t GroupId;              // join member: TaskId of its join; join: -1
  int32_t MemberBytes;          // 4 per member
  TBlockHandle Members;         // block of member TaskIds (int32)
  int32_t InfoTextSize;         // text length + 1
  TBlockHandle InfoText;        // block of the NUL-terminated media description
  int32_t FormatClassId;
  char FormatName[64];
  // Conversion block: the catalogue's format records carry its first
  // FormatParameterBlockSize bytes at the same offsets from FormatKey.
  char FormatKey[16];
  uint8_t Reserved1347[128];
  int32_t Channels;             // used when above 0
  int32_t SampleRate;           // used when above 0
  int32_t Volume;               // 256 = unchanged; -1 or 0 = not set (also unchanged)
  int32_t Width;
  int32_t Height;
  double FrameRate;             // used when above 0
  char Aspect[32];
  int32_t VideoBitRate;         // bit/s
  float AudioBitRate;           // bit/s
  char VideoCodec[128];
  char AudioCodec[128];
  uint8_t TrimEnabled;
  int64_t TrimStart;            // microseconds
  int64_t TrimLength;           // microseconds
  uint8_t Reserved1816;
  uint8_t CopyTimestamps;
  int32_t VideoNorm;            // 0 automatic, 1 PAL, 2 NTSC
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
  int32_t RotateAngle;          // degrees
  uint8_t SetPtsEnabled;
  char SetPtsExpr[256];
  uint8_t OverlayEnabled;
  char OverlayFile[256];        // PNG
  int32_t OverlayParam;
  int32_t OverlayX;
  int32_t OverlayY;
  uint8_t PictureMarkEnabled;
  TBlockHandle PictureMarkImage;  // host-defined block of the loaded picture
  char PictureMarkFile[256];
  int32_t PictureMarkX;
  int32_t PictureMarkY;
  int32_t PictureMarkKeyColor;  // 0x00BBGGRR
  int32_t PictureMarkAlpha;
  uint8_t TextMarkEnabled;
  char TextMarkText[256];
  TFontRecord TextMarkFont;
  int32_t TextMarkX;
  int32_t TextMarkY;
  int32_t X264Threads;
  float Progress;               // 0 to 1
  char SubtitleFile[256];
  uint8_t Reserved3474[256];
  char OriginalSource[256];     // the real input when SourceFile is a script
  char SavedFormat[8];
  char SavedVideoCodec[64];
  char SavedAudioCodec[64];
  uint8_t Reserved4122[4];
  int32_t SavedSampleRate;
  int32_t SavedAudioBitRate;
  double SavedFrameRate;
  int32_t SavedWidth;
  int32_t SavedHeight;
  int32_t SavedVideoBitRate;
  uint8_t Reserved4154[8];
  int64_t SavedDuration;
  int64_t SavedFileSize;
  uint8_t NeedsFFMS;            // the script uses the index-based reader only
  TBlockHandle PreviewDC;       // host-defined block of its preview target
  uint8_t IsScript;             // SourceFile is a generated script
};
#pragma pack(pop)

// Offset of the conversion block (FormatKey) and the size of its part that a
// catalogue format record carries.
inline constexpr size_t ConversionBlockOffset = 1331;
inline constexpr size_t FormatParameterBlockSize = 1068;

// Stores SourceFormat cut to 8 bytes; a full field has no terminator.  GetText
// reads it back.
void SetSourceFormat(TTaskRecord& record, std::string_view format);

// ---------------------------------------------------------------------------
// Block store: process-wide, thread-safe.  A block is a byte array the engine
// keeps until it is freed; its handle is never 0 and is not reused while the
// block lives.

// A new block holding a copy of bytes (which may be empty); 0 when memory
// runs out.
TBlockHandle AllocBlock(std::span<const uint8_t> bytes);
// Copies the block's bytes into out; false (out emptied) for 0 or an unknown
// handle.
bool ReadBlock(TBlockHandle handle, std::vector<uint8_t>& out);
// Size of the block; 0 for 0 or an unknown handle.
size_t BlockSize(TBlockHandle handle);
// Replaces the block's bytes, keeping its handle; false for 0 or an unknown
// handle (nothing changes).
bool ReplaceBlock(TBlockHandle handle, std::span<const uint8_t> bytes);
// Frees the block; false for 0 or an unknown handle.
bool FreeBlock(TBlockHandle handle);
// Number of live blocks.
size_t LiveBlockCount();

// A block holding a host object's address, for slots such as PictureMarkImage
// and PreviewDC whose content is a host object.  The block borrows the
// object: freeing the block leaves the object alone.  ReadPointerBlock gives
// null for 0, an unknown handle or a block that does not hold an address.
TBlockHandle AllocPointerBlock(const void* object);
void* ReadPointerBlock(TBlockHandle handle);

// ---------------------------------------------------------------------------
// The record's run-time slots.

// Replaces the member list: frees the old block, stores the ids in a new one
// (none for an empty list) and sets MemberBytes.  False when memory runs out
// (the record then has no members).
bool SetMembers(TTaskRecord& record, std::span<const int32_t> taskIds);
// The member ids; empty when there is no block.
std::vector<int32_t> GetMembers(const TTaskRecord& record);

// Replaces the information text: frees the old block, stores the text with
// its terminator in a new one (none for an empty text) and sets InfoTextSize.
// False when memory runs out (the record then has no text).
bool SetInfoText(TTaskRecord& record, std::string_view text);
// The information text; empty when there is no block.
std::string GetInfoText(const TTaskRecord& record);

// Frees the blocks of all four slots (not the objects a pointer block names)
// and clears the slots, MemberBytes and InfoTextSize.
void FreeRunTimeBlocks(TTaskRecord& record);
// Clears the four slots without freeing anything and keeps the sizes: for a
// record just loaded from a file, whose slot values are stale and whose sizes
// tell the loader what to rebuild.
void ClearRunTimeSlots(TTaskRecord& record);

// ---------------------------------------------------------------------------
// Layout checks.

static_assert(std::endian::native == std::endian::little,
              "the task record is stored in the machine's byte order");
static_assert(std::is_standard_layout_v<TTaskRecord>);
static_assert(std::is_trivially_copyable_v<TTaskRecord>);
static_assert(sizeof(TTaskRecord) == 4184);
static_assert(alignof(TTaskRecord) == 1);

#define VIDORA_RECORD_OFFSET(field, offset) \
  static_assert(offsetof(TTaskRecord, field) == (offset), "TTaskRecord::" #field)
VIDORA_RECORD_OFFSET(TaskId, 0);
VIDORA_RECORD_OFFSET(EngineIndex, 4);
VIDORA_RECORD_OFFSET(Status, 8);
VIDORA_RECORD_OFFSET(StopMark, 9);
VIDORA_RECORD_OFFSET(DisplayFlags, 10);
VIDORA_RECORD_OFFSET(SourceFile, 14);
VIDORA_RECORD_OFFSET(Reserved270, 270);
VIDORA_RECORD_OFFSET(OutputFolder, 526);
VIDORA_RECORD_OFFSET(OutputFileName, 782);
VIDORA_RECORD_OFFSET(SourceFormat, 1038);
VIDORA_RECORD_OFFSET(SourceVideoCodec, 1046);
VIDORA_RECORD_OFFSET(SourceAudioCodec, 1110);
VIDORA_RECORD_OFFSET(SourceChannels, 1174);
VIDORA_RECORD_OFFSET(SourceSampleRate, 1178);
VIDORA_RECORD_OFFSET(SourceAudioBitRate, 1182);
VIDORA_RECORD_OFFSET(AudioStreamCount, 1186);
VIDORA_RECORD_OFFSET(VideoStreamCount, 1190);
VIDORA_RECORD_OFFSET(SourceFrameRate, 1194);
VIDORA_RECORD_OFFSET(SourceWidth, 1202);
VIDORA_RECORD_OFFSET(SourceHeight, 1206);
VIDORA_RECORD_OFFSET(SourceVideoBitRate, 1210);
VIDORA_RECORD_OFFSET(FrameCount, 1214);
VIDORA_RECORD_OFFSET(Duration, 1222);
VIDORA_RECORD_OFFSET(FileSize, 1230);
VIDORA_RECORD_OFFSET(StartTick, 1238);
VIDORA_RECORD_OFFSET(TaskKind, 1242);
VIDORA_RECORD_OFFSET(GroupId, 1243);
VIDORA_RECORD_OFFSET(MemberBytes, 1247);
VIDORA_RECORD_OFFSET(Members, 1251);
VIDORA_RECORD_OFFSET(InfoTextSize, 1255);
VIDORA_RECORD_OFFSET(InfoText, 1259);
VIDORA_RECORD_OFFSET(FormatClassId, 1263);
VIDORA_RECORD_OFFSET(FormatName, 1267);
VIDORA_RECORD_OFFSET(FormatKey, 1331);
VIDORA_RECORD_OFFSET(Reserved1347, 1347);
VIDORA_RECORD_OFFSET(Channels, 1475);
VIDORA_RECORD_OFFSET(SampleRate, 1479);
VIDORA_RECORD_OFFSET(Volume, 1483);
VIDORA_RECORD_OFFSET(Width, 1487);
VIDORA_RECORD_OFFSET(Height, 1491);
VIDORA_RECORD_OFFSET(FrameRate, 1495);
VIDORA_RECORD_OFFSET(Aspect, 1503);
VIDORA_RECORD_OFFSET(VideoBitRate, 1535);
VIDORA_RECORD_OFFSET(AudioBitRate, 1539);
VIDORA_RECORD_OFFSET(VideoCodec, 1543);
VIDORA_RECORD_OFFSET(AudioCodec, 1671);
VIDORA_RECORD_OFFSET(TrimEnabled, 1799);
VIDORA_RECORD_OFFSET(TrimStart, 1800);
VIDORA_RECORD_OFFSET(TrimLength, 1808);
VIDORA_RECORD_OFFSET(Reserved1816, 1816);
VIDORA_RECORD_OFFSET(CopyTimestamps, 1817);
VIDORA_RECORD_OFFSET(VideoNorm, 1818);
VIDORA_RECORD_OFFSET(CropEnabled, 1822);
VIDORA_RECORD_OFFSET(CropTop, 1823);
VIDORA_RECORD_OFFSET(CropBottom, 1827);
VIDORA_RECORD_OFFSET(CropLeft, 1831);
VIDORA_RECORD_OFFSET(CropRight, 1835);
VIDORA_RECORD_OFFSET(PadEnabled, 1839);
VIDORA_RECORD_OFFSET(PadTop, 1840);
VIDORA_RECORD_OFFSET(PadBottom, 1844);
VIDORA_RECORD_OFFSET(PadLeft, 1848);
VIDORA_RECORD_OFFSET(PadRight, 1852);
VIDORA_RECORD_OFFSET(FlipVertical, 1856);
VIDORA_RECORD_OFFSET(FlipHorizontal, 1857);
VIDORA_RECORD_OFFSET(Negate, 1858);
VIDORA_RECORD_OFFSET(ScaleEnabled, 1859);
VIDORA_RECORD_OFFSET(ScaleWidth, 1860);
VIDORA_RECORD_OFFSET(ScaleHeight, 1864);
VIDORA_RECORD_OFFSET(RotateEnabled, 1868);
VIDORA_RECORD_OFFSET(RotateAngle, 1869);
VIDORA_RECORD_OFFSET(SetPtsEnabled, 1873);
VIDORA_RECORD_OFFSET(SetPtsExpr, 1874);
VIDORA_RECORD_OFFSET(OverlayEnabled, 2130);
VIDORA_RECORD_OFFSET(OverlayFile, 2131);
VIDORA_RECORD_OFFSET(OverlayParam, 2387);
VIDORA_RECORD_OFFSET(OverlayX, 2391);
VIDORA_RECORD_OFFSET(OverlayY, 2395);
VIDORA_RECORD_OFFSET(PictureMarkEnabled, 2399);
VIDORA_RECORD_OFFSET(PictureMarkImage, 2400);
VIDORA_RECORD_OFFSET(PictureMarkFile, 2404);
VIDORA_RECORD_OFFSET(PictureMarkX, 2660);
VIDORA_RECORD_OFFSET(PictureMarkY, 2664);
VIDORA_RECORD_OFFSET(PictureMarkKeyColor, 2668);
VIDORA_RECORD_OFFSET(PictureMarkAlpha, 2672);
VIDORA_RECORD_OFFSET(TextMarkEnabled, 2676);
VIDORA_RECORD_OFFSET(TextMarkText, 2677);
VIDORA_RECORD_OFFSET(TextMarkFont, 2933);
VIDORA_RECORD_OFFSET(TextMarkX, 3202);
VIDORA_RECORD_OFFSET(TextMarkY, 3206);
VIDORA_RECORD_OFFSET(X264Threads, 3210);
VIDORA_RECORD_OFFSET(Progress, 3214);
VIDORA_RECORD_OFFSET(SubtitleFile, 3218);
VIDORA_RECORD_OFFSET(Reserved3474, 3474);
VIDORA_RECORD_OFFSET(OriginalSource, 3730);
VIDORA_RECORD_OFFSET(SavedFormat, 3986);
VIDORA_RECORD_OFFSET(SavedVideoCodec, 3994);
VIDORA_RECORD_OFFSET(SavedAudioCodec, 4058);
VIDORA_RECORD_OFFSET(Reserved4122, 4122);
VIDORA_RECORD_OFFSET(SavedSampleRate, 4126);
VIDORA_RECORD_OFFSET(SavedAudioBitRate, 4130);
VIDORA_RECORD_OFFSET(SavedFrameRate, 4134);
VIDORA_RECORD_OFFSET(SavedWidth, 4142);
VIDORA_RECORD_OFFSET(SavedHeight, 4146);
VIDORA_RECORD_OFFSET(SavedVideoBitRate, 4150);
VIDORA_RECORD_OFFSET(Reserved4154, 4154);
VIDORA_RECORD_OFFSET(SavedDuration, 4162);
VIDORA_RECORD_OFFSET(SavedFileSize, 4170);
VIDORA_RECORD_OFFSET(NeedsFFMS, 4178);
VIDORA_RECORD_OFFSET(PreviewDC, 4179);
VIDORA_RECORD_OFFSET(IsScript, 4183);
#undef VIDORA_RECORD_OFFSET

static_assert(offsetof(TTaskRecord, FormatKey) == ConversionBlockOffset);
static_assert(offsetof(TTaskRecord, PictureMarkEnabled) ==
              ConversionBlockOffset + FormatParameterBlockSize);

}  // namespace vidora
