// libdvddec.so: the DVD plug-in's exported interface.
//
// The plug-in reads DVD-Video from a drive device (/dev/sr0), a folder holding
// VIDEO_TS (or the VIDEO_TS folder itself) or an ISO image, all through
// libdvdread.  It lists titles with their length, chapters and streams, and
// serves one title's chapter range as a single MPEG program stream (the VOB
// sectors of the chosen cells, in program-chain order) for the host's demuxer.
//
// Every entry point is extern "C", never throws and reports failure by its
// result.  Enumeration (DVDEnumTitle/DVDGetTitle) keeps one process-wide
// "current source" guarded by a mutex; stream handles are independent of it
// and of each other, so each may be used on its own thread (one thread per
// handle at a time).
//
// Stream identifiers are the MPEG-PS ids the VOB carries: AC-3 audio 0x80+n,
// DTS 0x88+n, LPCM 0xA0+n (all sub-streams of private stream 1), MPEG audio
// 0xC0+n, subpictures 0x20+n (private stream 1), n being the physical stream
// number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dvddec {

// The title record filled by DVDGetTitle; 3960 bytes, packed, little-endian.
// The host reads Length, AudioCount, Audio[].Id/Description, SubtitleCount,
// Subtitles[].Id/Description and ChapterCount; the other fields are the
// plug-in's own and carry extra detail for diagnostics.
#pragma pack(push, 1)
struct TAudioEntry {            // 84 bytes
  int32_t LogicalIndex;         // the stream's number in the title (0..7)
  int32_t Id;                   // MPEG-PS stream id, see above
  char LanguageCode[4];         // ISO 639-1, zero-padded; empty when unknown
  int32_t Format;               // IFO audio format: 0 AC-3, 2/3 MPEG, 4 LPCM, 6 DTS
  int32_t Channels;
  char Description[64];         // "English AC3 2ch", zero-terminated
};
struct TSubtitleEntry {         // 76 bytes
  int32_t LogicalIndex;         // the stream's number in the title (0..31)
  int32_t Id;                   // 0x20 + physical subpicture stream
  char LanguageCode[4];
  char Description[64];         // "English", zero-terminated
};
struct TTitleRecord {
  double Length;                // seconds
  int32_t TitleSet;             // VTS number
  int32_t TitleInSet;           // title number inside the VTS (1-based)
  int32_t AngleCount;
  uint8_t Reserved20[12];
  int32_t AudioCount;           // 0..8
  TAudioEntry Audio[8];
  int32_t SubtitleCount;        // 0..32
  TSubtitleEntry Subtitles[32];
  int32_t ChapterCount;
  uint8_t Reserved3148[812];
};
#pragma pack(pop)

static_assert(sizeof(TAudioEntry) == 84);
static_assert(offsetof(TAudioEntry, Id) == 4);
static_assert(offsetof(TAudioEntry, Description) == 20);
static_assert(sizeof(TSubtitleEntry) == 76);
static_assert(offsetof(TSubtitleEntry, Id) == 4);
static_assert(offsetof(TSubtitleEntry, Description) == 12);
static_assert(sizeof(TTitleRecord) == 3960);
static_assert(offsetof(TTitleRecord, AudioCount) == 32);
static_assert(offsetof(TTitleRecord, Audio) == 36);
static_assert(offsetof(TTitleRecord, SubtitleCount) == 708);
static_assert(offsetof(TTitleRecord, Subtitles) == 712);
static_assert(offsetof(TTitleRecord, ChapterCount) == 3144);

}  // namespace dvddec

// Exported from the plug-in; every other symbol stays hidden.
#define DVDDEC_API __attribute__((visibility("default")))

extern "C" {

// Applies the initialisation text: zero or more "Name=Value" items separated
// by ';' (each as DVDSetParam).  Null or empty text is fine.  False when an
// item is malformed or rejected; nothing needs undoing then.
DVDDEC_API bool DVDInitialize(const char* text);

// Opens the DVD source at path (device, folder or ISO image), makes it the
// current source for DVDGetTitle and returns its number of titles; 0 for a
// DVD without titles, -1 when path is no readable DVD.  A failed call leaves
// no current source.
DVDDEC_API int32_t DVDEnumTitle(const char* path);

// Fills the TTitleRecord at info (3960 bytes, written in full) for the title
// with the 0-based index of the current source.  Non-zero on success; 0 when
// there is no current source, the index is out of range or the title's IFO
// cannot be read.
DVDDEC_API int32_t DVDGetTitle(int32_t index, void* info);

// Sets a plug-in parameter; 1 on success, 0 for an unknown name or a bad
// value.  Parameters:
//   LogLevel  0 quiet, 1 errors (default), 2 warnings, 3 everything:
//             which libdvdread messages reach standard error.
DVDDEC_API int32_t DVDSetParam(const char* name, const char* value);

// The libdvdread version the plug-in was built with, as
// major * 10000 + minor * 100 + micro (e.g. 60103).
DVDDEC_API int32_t DVDGetLibVersion(void);

// Opens a DVD source string
//   "opendvd:<path>|Title=t,FromChapter=a,ToChapter=b,AudioID=x,SubtitleID=y,AudioChannels=c,Deinterlace=d"
// as a read-only byte stream over chapters a..b of title t (1-based).  Null
// when the string is malformed, the source no DVD, the title or chapter
// range out of range, or the cells lie outside the title's VOB files.  The
// AudioID/SubtitleID/AudioChannels/Deinterlace values are checked for form
// only: stream selection is the host's business.
DVDDEC_API void* DVDStreamOpen(const char* source);

// Reads up to size bytes at the current position; the byte count, 0 at the
// end of the range, -1 on a read error.
DVDDEC_API int32_t DVDStreamRead(void* stream, uint8_t* buffer, int32_t size);

// Moves the position (whence 0/1/2 = SEEK_SET/SEEK_CUR/SEEK_END); the new
// position, or -1 for a negative target (the position is then unchanged).
// Positions past the end are allowed and read as end of stream.
DVDDEC_API int64_t DVDStreamSeek(void* stream, int64_t offset, int32_t whence);

// Size of the whole range in bytes (whole 2048-byte sectors).
DVDDEC_API int64_t DVDStreamSize(void* stream);

// Closes a handle from DVDStreamOpen; null is ignored.
DVDDEC_API void DVDStreamClose(void* stream);

}  // extern "C"
