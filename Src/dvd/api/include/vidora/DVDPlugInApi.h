/*
 * DVDPlugInApi.h: the interface of the DVD plug-in libdvddec.so.
 *
 * The plug-in reads DVD-Video from a drive device (/dev/sr0), a folder
 * holding VIDEO_TS (or the VIDEO_TS folder itself) or an ISO image.  It lists
 * a source's titles (DVDEnumTitle, DVDGetTitle) and serves the DVD source
 * strings of DVDSource.h as read-only MPEG program streams (DVDStream*).
 *
 * This header is the one declaration of the plug-in's entry points and of the
 * records they exchange: the plug-in implements it, the engine's binding
 * (DVDPlugIn.cpp) types the entry points it looks up by name from it
 * (decltype(&DVDEnumTitle)), and Core.h hands the records on to hosts.  It
 * includes nothing but the standard C headers and compiles as C11 and C++.
 *
 * Every entry point never throws and reports failure by its result.
 * Enumeration (DVDEnumTitle, DVDGetTitle) works on one process-wide "current
 * source"; stream handles are independent of it and of each other, so each
 * may be used on its own thread (one thread per handle at a time).
 *
 * Stream identifiers are the MPEG-PS ids the VOB carries: AC-3 audio 0x80+n,
 * DTS 0x88+n, LPCM 0xA0+n (all sub-streams of private stream 1), MPEG audio
 * 0xC0+n, subpictures 0x20+n (private stream 1), n being the physical stream
 * number.
 */
#ifndef VIDORA_DVD_PLUGIN_API_H
#define VIDORA_DVD_PLUGIN_API_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define DVD_STATIC_ASSERT(condition, message) static_assert(condition, message)
extern "C" {
#else
#define DVD_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* The plug-in builds with DVD_PLUGIN_BUILD defined: its definitions of the
 * entry points are then the only symbols it exports. */
#if defined(DVD_PLUGIN_BUILD) && defined(__GNUC__)
#define DVD_PLUGIN_API __attribute__((visibility("default")))
#else
#define DVD_PLUGIN_API
#endif

/* ===========================================================================
 * The title record DVDGetTitle fills: 3960 bytes, packed, little-endian.
 *
 * The engine reads Length, AudioCount, Audio[].Id and .Description,
 * SubtitleCount, Subtitles[].Id and .Description and ChapterCount.  The other
 * fields are detail this project's plug-in adds; a host must not rely on
 * another plug-in filling them (it may leave them zero).
 * ======================================================================== */

#pragma pack(push, 1)
typedef struct TDVDAudioStream {    /* 84 bytes */
  int32_t LogicalIndex;             /* the stream's number in the title (0..7) */
  int32_t Id;                       /* MPEG-PS stream id, see above */
  char LanguageCode[4];             /* ISO 639-1, zero-padded; empty when unknown */
  int32_t Format;                   /* IFO audio format: 0 AC-3, 2/3 MPEG, 4 LPCM, 6 DTS */
  int32_t Channels;
  char Description[64];             /* NUL-terminated, e.g. "English AC3 2ch" */
} TDVDAudioStream;

typedef struct TDVDSubtitleStream { /* 76 bytes */
  int32_t LogicalIndex;             /* the stream's number in the title (0..31) */
  int32_t Id;                       /* 0x20 + physical subpicture stream */
  char LanguageCode[4];
  char Description[64];             /* NUL-terminated, e.g. "English" */
} TDVDSubtitleStream;

typedef struct TDVDTitleInfo {      /* 3960 bytes */
  double Length;                    /* seconds */
  int32_t TitleSet;                 /* VTS number */
  int32_t TitleInSet;               /* title number inside the VTS (1-based) */
  int32_t AngleCount;
  uint8_t Reserved20[12];
  int32_t AudioCount;               /* 0 to 8 */
  TDVDAudioStream Audio[8];
  int32_t SubtitleCount;            /* 0 to 32 */
  TDVDSubtitleStream Subtitles[32];
  int32_t ChapterCount;
  uint8_t Reserved3148[812];
} TDVDTitleInfo;
#pragma pack(pop)

DVD_STATIC_ASSERT(sizeof(TDVDAudioStream) == 84, "TDVDAudioStream size");
DVD_STATIC_ASSERT(offsetof(TDVDAudioStream, Id) == 4, "TDVDAudioStream.Id");
DVD_STATIC_ASSERT(offsetof(TDVDAudioStream, Description) == 20, "TDVDAudioStream.Description");
DVD_STATIC_ASSERT(sizeof(TDVDSubtitleStream) == 76, "TDVDSubtitleStream size");
DVD_STATIC_ASSERT(offsetof(TDVDSubtitleStream, Id) == 4, "TDVDSubtitleStream.Id");
DVD_STATIC_ASSERT(offsetof(TDVDSubtitleStream, Description) == 12,
                  "TDVDSubtitleStream.Description");
DVD_STATIC_ASSERT(sizeof(TDVDTitleInfo) == 3960, "TDVDTitleInfo size");
DVD_STATIC_ASSERT(offsetof(TDVDTitleInfo, Length) == 0, "TDVDTitleInfo.Length");
DVD_STATIC_ASSERT(offsetof(TDVDTitleInfo, AudioCount) == 32, "TDVDTitleInfo.AudioCount");
DVD_STATIC_ASSERT(offsetof(TDVDTitleInfo, Audio) == 36, "TDVDTitleInfo.Audio");
DVD_STATIC_ASSERT(offsetof(TDVDTitleInfo, SubtitleCount) == 708, "TDVDTitleInfo.SubtitleCount");
DVD_STATIC_ASSERT(offsetof(TDVDTitleInfo, Subtitles) == 712, "TDVDTitleInfo.Subtitles");
DVD_STATIC_ASSERT(offsetof(TDVDTitleInfo, ChapterCount) == 3144, "TDVDTitleInfo.ChapterCount");

/* ===========================================================================
 * The title selection a DVD source string carries after its path (see
 * DVDSource.h for the string): 28 bytes, seven 32-bit values in the order
 * and with the names of the string's fields.
 * ======================================================================== */

typedef struct TDVDTitleSelection {
  int32_t Title;          /* the plug-in's title index + 1 */
  int32_t FromChapter;    /* first chapter, 1-based */
  int32_t ToChapter;      /* last chapter, inclusive, not below FromChapter */
  int32_t AudioID;        /* TDVDAudioStream.Id of the chosen audio; 0 = none */
  int32_t SubtitleID;     /* TDVDSubtitleStream.Id of the chosen subtitles; 0 = none */
  int32_t AudioChannels;  /* output channel count (the title selection uses 2) */
  int32_t Deinterlace;    /* -1 deinterlace, 0 not; no other value */
} TDVDTitleSelection;

DVD_STATIC_ASSERT(sizeof(TDVDTitleSelection) == 28, "TDVDTitleSelection size");
DVD_STATIC_ASSERT(offsetof(TDVDTitleSelection, AudioID) == 12, "TDVDTitleSelection.AudioID");
DVD_STATIC_ASSERT(offsetof(TDVDTitleSelection, Deinterlace) == 24,
                  "TDVDTitleSelection.Deinterlace");

/* ===========================================================================
 * Entry points.  The engine requires the first five; the DVDStream functions
 * serve its "opendvd:" inputs.
 * ======================================================================== */

/* Applies the initialisation text: zero or more "Name=Value" items separated
 * by ';' (each as DVDSetParam).  NULL or empty text is fine.  False when an
 * item is malformed or rejected; nothing needs undoing then. */
DVD_PLUGIN_API bool DVDInitialize(const char* text);

/* Opens the DVD source at path (device, folder or ISO image), makes it the
 * current source for DVDGetTitle and returns its number of titles; 0 for a
 * DVD without titles, -1 when path is no readable DVD.  A failed call leaves
 * no current source. */
DVD_PLUGIN_API int32_t DVDEnumTitle(const char* path);

/* Fills *info (written in full) for the title with the 0-based index of the
 * current source.  Non-zero on success; 0 when there is no current source,
 * the index is out of range or the title's IFO cannot be read (the record is
 * then zeroed). */
DVD_PLUGIN_API int32_t DVDGetTitle(int32_t index, TDVDTitleInfo* info);

/* Sets a plug-in parameter; 1 on success, 0 for an unknown name or a bad
 * value.  Parameters:
 *   LogLevel  0 quiet, 1 errors (default), 2 warnings, 3 everything:
 *             which libdvdread messages reach standard error. */
DVD_PLUGIN_API int32_t DVDSetParam(const char* name, const char* value);

/* The libdvdread version the plug-in was built with, as
 * major * 10000 + minor * 100 + micro (e.g. 60103). */
DVD_PLUGIN_API int32_t DVDGetLibVersion(void);

/* Opens a DVD source string as a read-only byte stream over its chapter
 * range of its title.  NULL when the string is malformed (it is read by the
 * same rules as ParseDVDSource), the source no DVD, the title or chapter range
 * out of range, or the cells lie outside the title's VOB files.  AudioID,
 * SubtitleID, AudioChannels and Deinterlace are checked for form only: stream
 * selection is the host's business. */
DVD_PLUGIN_API void* DVDStreamOpen(const char* source);

/* Reads up to size bytes at the current position; the byte count, 0 at the
 * end of the range, -1 on a read error. */
DVD_PLUGIN_API int32_t DVDStreamRead(void* stream, uint8_t* buffer, int32_t size);

/* Moves the position (whence 0/1/2 = SEEK_SET/SEEK_CUR/SEEK_END); the new
 * position, or -1 for a negative target (the position is then unchanged).
 * Positions past the end are allowed and read as end of stream. */
DVD_PLUGIN_API int64_t DVDStreamSeek(void* stream, int64_t offset, int32_t whence);

/* Size of the whole range in bytes (whole 2048-byte sectors). */
DVD_PLUGIN_API int64_t DVDStreamSize(void* stream);

/* Closes a handle from DVDStreamOpen; NULL is ignored. */
DVD_PLUGIN_API void DVDStreamClose(void* stream);

#ifdef __cplusplus
}
#endif

#undef DVD_PLUGIN_API
#undef DVD_STATIC_ASSERT

#endif /* VIDORA_DVD_PLUGIN_API_H */
