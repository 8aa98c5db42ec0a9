/*
 * Core.h: the Vidora conversion engine as a C library (libCore.so).
 *
 * A host drives the whole engine through the flat functions below: it opens
 * one engine session (InitFFMPEG), probes media files into task records,
 * fetches single pictures, hands conversion tasks to the engine, starts,
 * pauses, resumes and stops the batch, and receives the engine's events.
 * This header is the whole contract, with the DVD plug-in's interface header
 * DVDPlugInApi.h that it includes for the DVD records; plain C11 or C++ may
 * include both.
 *
 * ---------------------------------------------------------------------------
 * Threads
 *
 * Every function of the engine session (all functions except the block and
 * record-slot functions) is called on the host's main thread: the thread
 * that called InitFFMPEG.  The session is not locked: never call it from
 * two threads at once, and never from an event handler that runs on another
 * thread (terminate events, video hooks).
 *
 * Conversions run on the engine's own worker threads.  Events reach the host
 * in three ways:
 *  - Progress events are marshalled to the main thread: a worker queues the
 *    call, calls the host's wake-up callback (on the worker's thread) and
 *    waits until the main thread has run it.  The wake-up callback must only
 *    arrange for SyncUIShow to be called on the main thread soon (post a
 *    message to an event loop, write to a pipe, signal a condition); it must
 *    not call into the engine itself and must not block.  SyncUIShow then runs
 *    the queued handlers on the main thread.  A host that stops calling
 *    SyncUIShow stalls every conversion that wants to report.
 *  - Video hook events run on the conversion thread, one at a time across all
 *    conversions.
 *  - Terminate events run on short-lived delivery threads, one at a time in
 *    the order the tasks ended; the final event of a batch (TaskIndex -1)
 *    comes after every task's event.
 * A handler must not call the engine session; it copies what it needs and,
 * where it has main-thread work to do, hands that to its main thread.
 *
 * The block and record-slot functions (Core*Block, CoreSetInfoText, ...) and
 * CoreFormatDVDSource are thread-safe and may be called on any thread, with
 * or without a session.
 *
 * ---------------------------------------------------------------------------
 * Ownership
 *
 * - Task records (TTaskRecord) belong to the host.  The engine reads and
 *   writes a record only during the call it is passed to and keeps no pointer
 *   to it afterwards.  A host allocates a record zero-filled.
 * - A record's four run-time slots (Members, InfoText, PictureMarkImage,
 *   PreviewDC) are 32-bit handles of byte blocks the engine keeps for the
 *   host (0 = none); an address does not fit in 4 bytes.  The blocks belong
 *   to whoever owns the record: free them with CoreFreeRunTimeBlocks (or
 *   CoreFreeBlock) before the record is dropped.  The engine itself frees a
 *   block only where a function says so (PreAnalysizeFile replaces InfoText).
 *   A slot must hold 0 or a handle this process allocated: a record read from
 *   a file first gets CoreClearRunTimeSlots.
 * - Text arguments are NUL-terminated UTF-8; the engine copies what it keeps.
 * - Byte streams, string lists and callbacks are borrowed for the duration of
 *   the call (callbacks: until the batch is over or the session finalised).
 * - Texts and records the engine hands out (GetLastError, event records, the
 *   bitmaps inside them) belong to the engine and stay valid only as long as
 *   each function or handler says.
 *
 * ---------------------------------------------------------------------------
 * Errors
 *
 * Functions report failure by their result: false, -1, 0 or NULL as each
 * says.  The reason is then in the session's error text, GetLastError().
 * The text is not cleared by a successful call, so read it only right after
 * a call reported failure.  The text is for people: a host that acts on the
 * outcome of a call (StartTask and the other functions without a result in
 * particular) asks CoreGetLastErrorCode() right after it, which is
 * CORE_ERR_NONE after a success and names the kind of failure otherwise.
 * Without a session (before InitFFMPEG, after FinalizeFFMPEG) the probing,
 * task and DVD functions return their failure values (CORE_ERR_NO_SESSION)
 * and GetLastError() returns NULL; frame access needs only the media
 * libraries, GenerateDefaultOutputFileName nothing.  No function lets a C++
 * exception out, and no record text without terminator makes the engine
 * read outside its field.
 *
 * ---------------------------------------------------------------------------
 * Stability
 *
 * The 23 engine-interface functions, the record layouts and their static
 * assertions below are fixed: TTaskRecord is also a storage format (4184
 * bytes, packed, little-endian) that saved task lists keep byte for byte.
 * The Core* functions are this library's own additions for hosts that cannot
 * reach 32-bit slots, the DVD plug-in or the outcome of a call otherwise;
 * their names carry the prefix so that they never clash with the interface.
 * Only the symbols declared here are exported.  CORE_API_VERSION below
 * numbers the revisions of this header; the library file is libCore.so.1
 * (its SONAME), with libCore.so as the link for building against it.
 *
 * Time values are 64-bit microseconds.  Bit rates are bit/s.
 */
#ifndef VIDORA_CORE_H
#define VIDORA_CORE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* TDVDTitleInfo, TDVDAudioStream, TDVDSubtitleStream, TDVDTitleSelection.
 * The header also declares the plug-in's own entry points (DVDInitialize,
 * ...); libCore does not export those: hosts reach the plug-in through the
 * Core*DVD* functions below. */
#include <vidora/DVDPlugInApi.h>
/*
 * The revision of this interface that the header describes; the library
 * reports its own with CoreGetApiVersion().  Raised by one whenever an export
 * is added or a documented behaviour changes, so that a host can refuse a
 * library older than the header it was built with.  A change that breaks
 * hosts built before it (an export removed or changed, a record layout
 * changed) also raises the number of the SONAME, libCore.so.N.
 *   1: the engine interface, run-time slots, DVD titles, CoreGetApiVersion,
 *      CoreGetLastErrorCode and CoreFormatDVDSource.
 *   2: CoreGetTaskLog.
 *   3: outputs written under a part's name until complete (a stopped task's
 *      part kept under an unfinished name), CoreGetTaskOutputFile,
 *      CoreGetOutputPartName, CoreRemoveStaleOutputParts; TTerminateInfo's
 *      Warning for a finished output much shorter than its input; Volume 0
 *      means "not set".
 *   4: CorePrepareTask (TCorePreparation).
 */
#define CORE_API_VERSION 4

#ifdef __cplusplus
#define CORE_STATIC_ASSERT(condition, message) static_assert(condition, message)
extern "C" {
#else
#define CORE_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* ===========================================================================
 * The task record
 * ======================================================================== */

/* Values of TTaskRecord.Status.  The host owns the transitions. */
enum {
  TaskStatusNew = 0,        /* just added */
  TaskStatusWaiting = 1,    /* queued by the host, not yet in the engine */
  TaskStatusQueued = 2,     /* added to the engine's task list */
  TaskStatusStarted = 3,    /* the batch was started */
  TaskStatusPaused = 4,
  TaskStatusConverting = 5, /* progress has been reported */
  TaskStatusFinished = 6,
  TaskStatusFailed = 7      /* stopped or ended while converting */
};

/* Values of TTaskRecord.TaskKind. */
enum {
  TaskKindPlain = 0,      /* an ordinary task */
  TaskKindJoinInput = 1,  /* join member whose input file is joined as it is */
  TaskKindJoinOutput = 2, /* join member whose converted output is joined */
  TaskKindJoin = 3,       /* the join task itself; members listed in Members */
  TaskKindDvd = 4         /* inputs are DVD title source strings */
};

/* TTaskRecord.EngineIndex of a task not handed to the engine. */
#define CORE_ENGINE_INDEX_NOT_HANDED (-1000)

/* Handle of an engine-kept byte block; 0 = none. */
typedef uint32_t TBlockHandle;

#pragma pack(push, 1)

/* Font of a text watermark (269 bytes). */
typedef struct TFontRecord {
  char Name[256];   /* NUL-terminated */
  int32_t Color;    /* 0x00BBGGRR */
  int32_t Size;     /* points */
  uint8_t Charset;
  int32_t Style;    /* bits: 1 bold, 2 italic, 4 underline, 8 strike-out */
} TFontRecord;

/*
 * One conversion task: 4184 bytes, packed, little-endian.  Text fields are
 * UTF-8, NUL-terminated in their arrays and cut to the array size minus one
 * at a character boundary; SourceFormat alone may fill its 8 bytes without a
 * terminator.  Multi-byte fields are unaligned: copy them by value (a
 * compiler reads them correctly through the struct; do not take their
 * address as an aligned pointer).
 *
 * The fields from FormatKey on form the conversion block that the option
 * builder turns into the conversion's options; "used when above 0" fields
 * keep the engine's choice otherwise.
 */
typedef struct TTaskRecord {
  int32_t TaskId;               /* host's own number */
  int32_t EngineIndex;          /* host's note of the engine index; CORE_ENGINE_INDEX_NOT_HANDED */
  uint8_t Status;               /* TaskStatus* */
  uint8_t StopMark;             /* 1 when a stop command hit the task */
  int32_t DisplayFlags;         /* host's own; the engine ignores it */
  char SourceFile[256];         /* input path ("[DVD源]" for a DVD task) */
  uint8_t Reserved270[256];
  char OutputFolder[256];       /* absolute folder of the output file */
  char OutputFileName[256];     /* output name with extension, no folder */
  char SourceFormat[8];         /* forced input format; empty = detect */
  char SourceVideoCodec[64];
  char SourceAudioCodec[64];
  int32_t SourceChannels;
  int32_t SourceSampleRate;     /* Hz */
  int32_t SourceAudioBitRate;   /* bit/s */
  int32_t AudioStreamCount;
  int32_t VideoStreamCount;
  double SourceFrameRate;
  int32_t SourceWidth;
  int32_t SourceHeight;
  int32_t SourceVideoBitRate;   /* bit/s */
  int64_t FrameCount;           /* frames; tenths of a second without video */
  int64_t Duration;             /* microseconds */
  int64_t FileSize;             /* bytes */
  uint32_t StartTick;           /* host's ms tick of the first progress event */
  uint8_t TaskKind;             /* TaskKind* */
  int32_t GroupId;              /* join member: TaskId of its join; join: -1 */
  int32_t MemberBytes;          /* 4 per member */
  TBlockHandle Members;         /* block of member TaskIds (int32) */
  int32_t InfoTextSize;         /* text length + 1 */
  TBlockHandle InfoText;        /* block of the NUL-terminated media description */
  int32_t FormatClassId;
  char FormatName[64];
  /* Conversion block. */
  char FormatKey[16];           /* output format key; also the file extension */
  uint8_t Reserved1347[128];
  int32_t Channels;             /* used when above 0 */
  int32_t SampleRate;           /* Hz; used when above 0 */
  int32_t Volume;               /* 256 = unchanged; -1 or 0 = not set, also unchanged */
  /* Output frame size, used when Width and Height are above 0.  Unless
   * Aspect is set, a disc format (vcd, svcd, dvd) owns the size, or the
   * video is copied, the frame keeps the picture's display aspect: the
   * picture (after the crop) is scaled to fit inside it, centred between
   * black bars, and the output's display aspect is the frame's.  With
   * Aspect set the picture is scaled to the size and Aspect applies. */
  int32_t Width;
  int32_t Height;
  double FrameRate;             /* used when above 0 */
  char Aspect[32];              /* display aspect text such as "1.7778" or "16:9" */
  int32_t VideoBitRate;         /* bit/s; used when above 0 */
  float AudioBitRate;           /* bit/s; used when above 0 */
  char VideoCodec[128];         /* "h264", "xvid", "divx", "mpeg4", "copy", "auto", ... */
  char AudioCodec[128];         /* "aac", "mp3", "ac3", "flac", "copy", "auto", ... */
  uint8_t TrimEnabled;          /* 1: convert only TrimStart .. TrimStart + TrimLength */
  int64_t TrimStart;            /* microseconds */
  int64_t TrimLength;           /* microseconds */
  uint8_t Reserved1816;
  uint8_t CopyTimestamps;
  int32_t VideoNorm;            /* 0 automatic, 1 PAL, 2 NTSC */
  uint8_t CropEnabled;          /* 1: the margins below are cut off the picture first */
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
  int32_t RotateAngle;          /* degrees */
  uint8_t SetPtsEnabled;
  char SetPtsExpr[256];
  uint8_t OverlayEnabled;
  char OverlayFile[256];        /* PNG */
  int32_t OverlayParam;
  int32_t OverlayX;
  int32_t OverlayY;
  uint8_t PictureMarkEnabled;
  TBlockHandle PictureMarkImage; /* host-defined block */
  char PictureMarkFile[256];
  int32_t PictureMarkX;
  int32_t PictureMarkY;
  int32_t PictureMarkKeyColor;  /* 0x00BBGGRR */
  int32_t PictureMarkAlpha;
  uint8_t TextMarkEnabled;
  char TextMarkText[256];
  TFontRecord TextMarkFont;
  int32_t TextMarkX;
  int32_t TextMarkY;
  int32_t X264Threads;          /* thread count given to libx264; 0 = automatic */
  float Progress;               /* 0 to 1, host's own */
  char SubtitleFile[256];
  uint8_t Reserved3474[256];
  char OriginalSource[256];     /* the real input when SourceFile is a script */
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
  uint8_t NeedsFFMS;
  TBlockHandle PreviewDC;       /* host-defined block */
  uint8_t IsScript;             /* SourceFile is a generated script */
} TTaskRecord;

#pragma pack(pop)

CORE_STATIC_ASSERT(sizeof(TFontRecord) == 269, "TFontRecord size");
CORE_STATIC_ASSERT(sizeof(TTaskRecord) == 4184, "TTaskRecord size");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, SourceFile) == 14, "TTaskRecord.SourceFile");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, SourceFormat) == 1038, "TTaskRecord.SourceFormat");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, FrameCount) == 1214, "TTaskRecord.FrameCount");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, Members) == 1251, "TTaskRecord.Members");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, InfoText) == 1259, "TTaskRecord.InfoText");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, FormatKey) == 1331, "TTaskRecord.FormatKey");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, Volume) == 1483, "TTaskRecord.Volume");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, TrimStart) == 1800, "TTaskRecord.TrimStart");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, PictureMarkImage) == 2400, "TTaskRecord.PictureMarkImage");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, TextMarkFont) == 2933, "TTaskRecord.TextMarkFont");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, X264Threads) == 3210, "TTaskRecord.X264Threads");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, OriginalSource) == 3730, "TTaskRecord.OriginalSource");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, SavedDuration) == 4162, "TTaskRecord.SavedDuration");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, PreviewDC) == 4179, "TTaskRecord.PreviewDC");
CORE_STATIC_ASSERT(offsetof(TTaskRecord, IsScript) == 4183, "TTaskRecord.IsScript");

/* ===========================================================================
 * Event records
 *
 * Natural C alignment.  Each record is refilled by the engine for every
 * event and is valid only while the handler runs: copy what you keep.
 * ======================================================================== */

/*
 * A picture lent to a handler: Height rows of Width pixels, top row first,
 * rows RowBytes apart (a multiple of 4).  24-bit pixels are B, G, R bytes;
 * 32-bit pixels B, G, R, A; 8-bit pixels are grey.  The engine owns the
 * pixels; they are valid while the handler runs.
 */
typedef struct TBitmapView {
  int32_t Width;
  int32_t Height;
  int32_t BitsPerPixel; /* 24 unless the task asked for another hook depth */
  int32_t RowBytes;
  uint8_t* Bits;        /* the top row */
} TBitmapView;

/* Progress of one task, on the main thread (through SyncUIShow). */
typedef struct TProgressInfo {
  int32_t TaskIndex;     /* position of the task in the engine's list */
  int32_t CurrentInput;  /* input being read; -1 in the task's final report */
  int32_t FrameNumber;   /* frames encoded in the first video output stream */
  int32_t FPS;           /* frames per second so far; 0 during the first second */
  float Quality;         /* quantiser of the first video encoder; -1 when copied */
  float BitRate;         /* output bit rate so far, kbit/s */
  int64_t OutputSize;    /* bytes written so far */
  int64_t CurrentTime;   /* output time reached, microseconds */
  int64_t TotalDuration; /* time the conversion will reach; -1 when not known */
} TProgressInfo;

/*
 * End of one task, or of the batch (TaskIndex -1), on a delivery thread.
 *  - Finished, no Exception, no Warning: the output is complete.
 *  - Finished and Warning: the output is complete, but much shorter than its
 *    input promised -- short of the duration the task should reach (the trim
 *    length when trimmed, else the input's duration from its start; a join's
 *    members together) by more than max(1 s, 2 %).  The input is most likely
 *    truncated or damaged.  ExceptionMsg is the warning, in Chinese, naming
 *    both durations in seconds ("输出时长 4.8 秒，短于输入的 10.0 秒：输入文件
 *    可能已损坏或不完整").  The task still counts as finished.
 *  - Exception: it failed; ExceptionMsg says why.
 *  - neither Finished nor Exception: it was stopped.
 * The final event of a batch carries -1, Finished, no Exception, no Warning
 * and "".
 */
typedef struct TTerminateInfo {
  int32_t TaskIndex;        /* -1: the final event of the batch */
  bool Finished;            /* the conversion ran to its end */
  bool Exception;           /* it ended by an error */
  bool Warning;             /* it finished, and ExceptionMsg warns */
  uint8_t Reserved7[1];
  const char* ExceptionMsg; /* the error or warning text; "" otherwise; never NULL */
} TTerminateInfo;

/* A preview picture of a running task (not delivered by this library). */
typedef struct TPreviewInfo {
  int32_t TaskIndex;
  uint8_t Reserved4[4];
  const TBitmapView* Bitmap;
  int32_t FrameNumber;   /* 1 for the first encoded frame */
  uint8_t Reserved20[4];
  int64_t PTS;           /* microseconds */
} TPreviewInfo;

/*
 * A decoded picture of a running task before filtering, on the conversion
 * thread.  The handler may change the pixels in place.  Update comes in
 * true: leave it true to have the bitmap written back into the frame, set it
 * false when the picture was not changed.  StopHook comes in false: set it
 * true to receive no more pictures of this output.
 */
typedef struct THookInfo {
  int32_t TaskIndex;
  uint8_t Reserved4[4];
  TBitmapView* Bitmap;
  int32_t FrameNumber;
  uint8_t Reserved20[4];
  int64_t PTS;           /* microseconds */
  bool Update;
  bool StopHook;
  uint8_t Reserved34[6];
} THookInfo;

CORE_STATIC_ASSERT(sizeof(TBitmapView) == 24, "TBitmapView size");
CORE_STATIC_ASSERT(offsetof(TBitmapView, Bits) == 16, "TBitmapView.Bits");
CORE_STATIC_ASSERT(sizeof(TProgressInfo) == 48, "TProgressInfo size");
CORE_STATIC_ASSERT(offsetof(TProgressInfo, Quality) == 16, "TProgressInfo.Quality");
CORE_STATIC_ASSERT(offsetof(TProgressInfo, OutputSize) == 24, "TProgressInfo.OutputSize");
CORE_STATIC_ASSERT(offsetof(TProgressInfo, CurrentTime) == 32, "TProgressInfo.CurrentTime");
CORE_STATIC_ASSERT(offsetof(TProgressInfo, TotalDuration) == 40, "TProgressInfo.TotalDuration");
CORE_STATIC_ASSERT(sizeof(TTerminateInfo) == 16, "TTerminateInfo size");
CORE_STATIC_ASSERT(offsetof(TTerminateInfo, Finished) == 4, "TTerminateInfo.Finished");
CORE_STATIC_ASSERT(offsetof(TTerminateInfo, Exception) == 5, "TTerminateInfo.Exception");
CORE_STATIC_ASSERT(offsetof(TTerminateInfo, Warning) == 6, "TTerminateInfo.Warning");
CORE_STATIC_ASSERT(offsetof(TTerminateInfo, ExceptionMsg) == 8, "TTerminateInfo.ExceptionMsg");
CORE_STATIC_ASSERT(sizeof(TPreviewInfo) == 32, "TPreviewInfo size");
CORE_STATIC_ASSERT(offsetof(TPreviewInfo, Bitmap) == 8, "TPreviewInfo.Bitmap");
CORE_STATIC_ASSERT(offsetof(TPreviewInfo, FrameNumber) == 16, "TPreviewInfo.FrameNumber");
CORE_STATIC_ASSERT(offsetof(TPreviewInfo, PTS) == 24, "TPreviewInfo.PTS");
CORE_STATIC_ASSERT(sizeof(THookInfo) == 40, "THookInfo size");
CORE_STATIC_ASSERT(offsetof(THookInfo, Bitmap) == 8, "THookInfo.Bitmap");
CORE_STATIC_ASSERT(offsetof(THookInfo, FrameNumber) == 16, "THookInfo.FrameNumber");
CORE_STATIC_ASSERT(offsetof(THookInfo, PTS) == 24, "THookInfo.PTS");
CORE_STATIC_ASSERT(offsetof(THookInfo, Update) == 32, "THookInfo.Update");
CORE_STATIC_ASSERT(offsetof(THookInfo, StopHook) == 33, "THookInfo.StopHook");

/*
 * Callbacks: a code pointer and a context pointer that is handed back
 * unchanged.  A NULL code pointer means "no handler".  `sender` identifies
 * the engine's encoder; it is opaque and only valid during the call.
 */
typedef void (*TCoreWakeUpCallback)(void* context);
typedef void (*TCoreVideoHookEvent)(void* context, void* sender, THookInfo* info);
typedef void (*TCoreProgressEvent)(void* context, void* sender, const TProgressInfo* info);
typedef void (*TCoreTerminateEvent)(void* context, void* sender, const TTerminateInfo* info);

/* Thread priorities of StartTask (best effort on this system). */
enum {
  CoreThreadIdle = 0,
  CoreThreadLowest = 1,
  CoreThreadLower = 2,
  CoreThreadNormal = 3,
  CoreThreadHigher = 4,
  CoreThreadHighest = 5,
  CoreThreadTimeCritical = 6
};

/*
 * A writable byte stream of the host, for the picture functions: the engine
 * moves the position to 0 and writes a whole BMP file image.  SetPosition
 * moves the write position (bytes from the start); Write writes `size` bytes
 * there, overwriting and extending, and advances.  Both return false on
 * failure.  Called on the calling thread during the call only.
 */
typedef struct TByteStream {
  void* Context;
  bool (*SetPosition)(void* context, int64_t position);
  bool (*Write)(void* context, const void* data, size_t size);
} TByteStream;

/* ===========================================================================
 * Session
 * ======================================================================== */

/*
 * Opens the engine session, or refreshes the open one.  Loads the media
 * libraries of the engine from `libraryFolder` (UTF-8; a library not found
 * there, or an empty or NULL folder, comes from the system search path) and
 * makes the calling thread the main thread.  Progress events are reported
 * every 500 ms.  A second call with the libraries loaded loads nothing and
 * only resets these settings.
 *
 * Returns false when a library cannot be loaded; the session then exists
 * without libraries and GetLastError() names the library and the reason.
 * Must precede every other session function.
 */
bool InitFFMPEG(const char* libraryFolder);

/*
 * Closes the session: closes the frame-access file, stops every conversion
 * and waits for it (running queued main-thread calls meanwhile), empties the
 * task list and frees the engine, and removes the subtitle scripts
 * CorePrepareTask wrote.  No handler is called afterwards.  Nothing else
 * happens without a session.  InitFFMPEG may open a new session later.
 */
void FinalizeFFMPEG(void);

/*
 * The session's error text (UTF-8), or NULL without a session.  The text
 * belongs to the engine and is valid until the next call of any session
 * function.
 */
const char* GetLastError(void);

/* Codes of CoreGetLastErrorCode. */
#define CORE_ERR_NONE 0         /* the call succeeded */
#define CORE_ERR_NO_SESSION 1   /* it needs a session and there is none */
#define CORE_ERR_BUSY 2         /* refused while a batch is working ("Cannot %s while working.") */
#define CORE_ERR_BAD_ARGUMENT 3 /* a NULL pointer, a count below 1, a task index outside the list */
#define CORE_ERR_FAILED 4       /* any other failure; GetLastError() says why */

/*
 * The outcome of the last call of a session function (main thread, like the
 * session): CORE_ERR_NONE, or the code of its failure.  Every session
 * function sets it:
 *  - one whose result reports failure (false, a negative index, 0 titles)
 *    sets a failure code exactly when its result does; MoveForward's 0 and
 *    MoveBackward's false at an end of the list are CORE_ERR_BAD_ARGUMENT;
 *  - one without a result sets a failure code when it refused or failed:
 *    StartTask while a batch is working (CORE_ERR_BUSY), RemoveTask of an
 *    index outside a list that is not empty and GenerateDefaultOutputFileName
 *    of a NULL record (CORE_ERR_BAD_ARGUMENT);
 *  - the probing, task, batch and DVD functions set CORE_ERR_NO_SESSION
 *    without a session (frame access, GenerateDefaultOutputFileName,
 *    FinalizeFFMPEG and SyncUIShow need none);
 *  - GetCurrentPTS, IsLastFrame and SyncUIShow answer a question: only a
 *    failure inside them makes their code non-zero.
 * GetLastError and the two functions below leave the code alone, and so do
 * the block and record-slot functions (any thread).  The code is 0 before
 * the first call and outlives FinalizeFFMPEG.
 */
int32_t CoreGetLastErrorCode(void);

/* CORE_API_VERSION of the library: compare it with the header's.  Needs no
 * session; any thread. */
int32_t CoreGetApiVersion(void);

/* ===========================================================================
 * Probing and frame access
 *
 * The session has one decoder.  OpenVideoFile keeps a file open for frame
 * access; PreAnalysizeFile uses the same decoder and closes that file.
 * ======================================================================== */

/* Opens `path` for frame access, closing any file open before.  False when
 * it cannot be opened (GetLastError says why while a session exists).  Works
 * whenever the media libraries are loaded. */
bool OpenVideoFile(const char* path);

/* Closes the frame-access file; nothing without one. */
void CloseVideoFile(void);

/*
 * Probes `path` into `task`: SourceFile, OutputFileName (the input's file
 * name), SourceFormat, Duration, FileSize, FrameCount, the stream counts, the
 * source media fields and their output counterparts (Width, Height,
 * FrameRate, Aspect, VideoBitRate, VideoCodec, Channels, SampleRate,
 * AudioBitRate, AudioCodec) from the first video and audio streams, and
 * InfoText (the previous block is freed and replaced).  The codec fields get
 * the library's descriptive codec names, which are for showing: before
 * AddTask a host sets VideoCodec and AudioCodec to codec texts ("h264",
 * "aac", "auto", ...) and FormatKey to the output format.
 *
 * keepSaved (low byte used) non-zero: `path` is a generated script whose
 * real input the record's Saved* fields describe; durations, sizes, codecs,
 * sample rate and bit rates then come from those fields, picture geometry
 * and channels from the script, and OutputFileName from OriginalSource.
 *
 * False without a session, when `path` or `task` is NULL, or when the input
 * cannot be opened: the record is then unchanged and GetLastError() says why
 * (naming `path` when the input cannot be opened).
 * No file is open for frame access afterwards.
 */
bool PreAnalysizeFile(const char* path, TTaskRecord* task, int32_t keepSaved);

/* Time (microseconds from the stream start) of the current picture of the
 * frame-access file; 0 without one. */
int64_t GetCurrentPTS(void);

/*
 * Decodes the next picture (direction 1) or steps back one picture (any
 * other direction) of the frame-access file and writes it into `stream` from
 * position 0 as a BMP file image (24-bit, bottom-up rows).  False, with
 * nothing written, without a file, at either end, or when the stream refuses
 * the bytes.
 */
bool GetSiblingFrame(const TByteStream* stream, int32_t direction);

/*
 * Seeks to `time` (microseconds from the stream start), decodes up to the
 * first picture at or after it (one picture for 0 or less) and writes it
 * like GetSiblingFrame.  False when no seek succeeds or decoding meets the
 * end (IsLastFrame() is then true).
 */
bool GetDesireFrame(int64_t time, const TByteStream* stream);

/* True when decoding of the frame-access file met its end. */
bool IsLastFrame(void);

/*
 * Gives `task` its default output name in OutputFileName: the current name
 * without its extension, then the format's ending ("." FormatKey, or a device
 * suffix such as "_psp.mp4" for FormatKey "psp"), numbered "_1", "_2", ...
 * before the ending while a file of that name exists in OutputFolder.  Needs
 * no session; nothing happens for a NULL task.
 */
void GenerateDefaultOutputFileName(TTaskRecord* task);

/*
 * What CorePrepareTask needs beside the input: the output format, named by
 * its key ("mp4", "iphone"; the icon name of its catalogue row, lower-cased,
 * "-2", "-3" ... added to a key met twice) or by its name, in the catalogue
 * file `Catalogue` (the program's "Profiles/CFList.dat"; read once and again
 * when the file changes); the output folder; auto-optimise ("当输出设置高于
 * 原始视频参数时，程序自动优化": 1 on, 0 off); and a subtitle to burn in
 * (NULL or "": the one beside the input, "<name>.sub", ".srt", ".ssa" or
 * ".ass", unless NoSubtitleBeside is non-zero).  Size is
 * sizeof(TCorePreparation).
 */
typedef struct TCorePreparation {
  uint32_t Size;
  const char* Catalogue;
  const char* Format;
  const char* OutputFolder;
  const char* SubtitleFile;
  int32_t AutoOptimise;
  int32_t NoSubtitleBeside;
} TCorePreparation;

/*
 * Makes `task` -- a zero-filled record -- the task converting `input` as the
 * Vidora window would: probes it (RealMedia and MTS inputs through a script),
 * merges the catalogue format into it (frame size, rate and bit rates as the
 * format and auto-optimise decide; a fixed frame size keeps the picture's
 * aspect), and fills OutputFolder, FormatName, FormatClassId, SubtitleFile,
 * the default OutputFileName, Volume -1 (not set), X264Threads 0, Status 0
 * and EngineIndex CORE_ENGINE_INDEX_NOT_HANDED.  A subtitle is burnt in: the
 * task reads a frame-server script over the input (IsScript 1,
 * OriginalSource the input); the script is removed with the host's other
 * scripts when the session ends.  The host may change the record after it
 * (its own options) before AddTask.
 * False without a session, with a NULL preparation or task or a Size other than
 * sizeof(TCorePreparation), an unknown catalogue or format, or an input that
 * is not a readable file with a duration; GetLastError() says why.
 */
bool CorePrepareTask(const char* input, const TCorePreparation* preparation, TTaskRecord* task);

/* ===========================================================================
 * Tasks
 *
 * The engine keeps a list of tasks.  Adding builds the task's options from
 * the record (the option builder writes back the output name when it has to
 * choose one, and pad widths rounded to even numbers) and opens its inputs
 * and output; indexes are positions in that list.  While a batch is working
 * (from StartTask until ClearTaskList) tasks cannot be added, removed or
 * moved: such calls fail with "Cannot %s while working.".
 * ======================================================================== */

/*
 * The result of AddTask, AddJoinTask and AddDVDRipperTask when a file is
 * already at the task's output name.  Outputs are created exclusively: a file
 * that appeared after the name was chosen (another program, another process)
 * is never replaced.  The host gives the task a new name
 * (GenerateDefaultOutputFileName) and adds it again.  Equal to
 * CORE_ENGINE_INDEX_NOT_HANDED: the task was not handed to the engine.
 */
#define CORE_ADD_TASK_OUTPUT_EXISTS (-1000)

/*
 * Adds a task converting task->SourceFile (forced format SourceFormat) into
 * OutputFolder/OutputFileName.  With TrimEnabled 1 the input starts at
 * TrimStart.  Volume is taken as it is: a value above 0 other than 256
 * scales the sound (256 = unchanged); -1 and 0 mean "not set" and leave it
 * unchanged, they never silence it.
 * Returns the task index, or a negative value (-1) with GetLastError() set;
 * a task whose output cannot be set is removed again, so the task count is
 * unchanged after a failure.  CORE_ADD_TASK_OUTPUT_EXISTS (with the error
 * text "<file>: File exists") when a file is at the output name.
 */
int32_t AddTask(TTaskRecord* task);

/*
 * Adds one task that joins several inputs into task's output (the result
 * CORE_ADD_TASK_OUTPUT_EXISTS as for AddTask).  `members` is
 * a text of input paths, each followed by "|" ("a.avi|b.avi|"); text after
 * the last "|" is ignored.  Each member is probed on its own.  The engine
 * works on a copy: the host's text is not changed.  Returns the task index,
 * or -1: a text without any "|" adds nothing; when a member fails, a task
 * already created for the earlier members stays in the list without output.
 */
int32_t AddJoinTask(TTaskRecord* task, const char* members);

/*
 * Empties the task list, then adds one task whose inputs are the `count` DVD
 * source strings ("DVD source string" below), joined into task's output
 * when there are several (the result CORE_ADD_TASK_OUTPUT_EXISTS as for
 * AddTask); CoreLoadDVDPlugin must have succeeded before.
 * Returns the task index, or -1: when a batch is working (the batch is left
 * alone), when count < 1, or when a source or the output cannot be opened.
 */
int32_t AddDVDRipperTask(TTaskRecord* task, const char* const* sources, int32_t count);

/* Removes the task at `index` (when the list is not empty). */
void RemoveTask(int32_t index);

/* Stops a working batch, waiting for its conversions, and empties the list.
 * This is also how a host returns the engine to idle after a batch. */
void ClearTaskList(void);

/*
 * Starts the batch.  `threadCount` N > 0 runs up to N conversions at once on
 * worker threads and returns at once; 0 or less runs every task in turn
 * inside this call (events then come on the calling thread).  `priority`
 * (CoreThread*; any other value counts as normal) applies to the conversion
 * threads.  The wake-up callback and the handlers stay registered until the
 * next StartTask or FinalizeFFMPEG; each handler pair is (code, context),
 * NULL code = none.  A video input hook receives every decoded picture of
 * every task, each converted to a bitmap for it: leave it NULL unless
 * needed.  Nothing happens without a session; while a batch is working the
 * call fails ("Cannot StartTask while working." in GetLastError).
 *
 * Every task ends with one terminate event (Finished false for a task that
 * was stopped or failed, Exception true with ExceptionMsg for a failure,
 * Warning true with ExceptionMsg for a finished output much shorter than its
 * input); then one final terminate event with TaskIndex -1 ends the batch.  Call
 * ClearTaskList before adding tasks for the next batch.
 */
void StartTask(uint8_t priority, int32_t threadCount,
               TCoreWakeUpCallback wakeUp, void* wakeUpContext,
               TCoreVideoHookEvent videoInputHook, void* videoInputHookContext,
               TCoreProgressEvent progress, void* progressContext,
               TCoreTerminateEvent terminate, void* terminateContext);

/* Asks every conversion of a working batch to stop and returns at once;
 * each task then ends with Finished false.  Outputs stay as far as written,
 * each finalised (it plays) under its unfinished name (see "Output files"
 * below; CoreGetTaskOutputFile names it). */
void StopTask(void);

/*
 * The warnings and errors the engine logged while task `index` converted
 * (the media libraries' and its own), the last 12, one per line, each ended
 * by "\n": the detail behind a failure that points to "the error log".
 * Written into buffer like snprintf (cut and always terminated when
 * bufferSize > 0; NULL with bufferSize 0 only measures); returns the full
 * length, 0 for a task that has not run or logged nothing.  An index outside
 * the list is CORE_ERR_BAD_ARGUMENT.  Session function; the lines stay until
 * the task is removed (ClearTaskList).
 */
size_t CoreGetTaskLog(int32_t index, char* buffer, size_t bufferSize);

/*
 * Where the output of task `index` is once the task has ended (its terminate
 * event was delivered): its own name OutputFolder/OutputFileName when it
 * finished, the unfinished name its part was kept under when it was stopped
 * ("movie.unfinished.mp4"), "" when it failed (nothing stays) or has not
 * ended.  Written into buffer like snprintf (NULL with bufferSize 0 only
 * measures); returns the full length.  An index outside the list is
 * CORE_ERR_BAD_ARGUMENT.  Session function; valid until ClearTaskList.
 */
size_t CoreGetTaskOutputFile(int32_t index, char* buffer, size_t bufferSize);

/* Halts every running conversion at a safe point; they use no CPU. */
void PauseTask(void);

/* Lets halted conversions continue. */
void ResumeTask(void);

/* Exchanges tasks `index` and index - 1: 1 when done, 0 when index - 1 is
 * negative or there is no session. */
int32_t MoveForward(int32_t index);

/* Exchanges tasks `index` and index + 1: false when index + 1 is not below
 * the task count or there is no session. */
bool MoveBackward(int32_t index);

/*
 * Runs every call the worker threads have queued for the main thread (the
 * progress handlers) and returns whether any ran.  Call it on the main
 * thread whenever the wake-up callback has fired; calling it more often is
 * harmless.
 */
bool SyncUIShow(void);

/* ===========================================================================
 * Output files
 *
 * An output file never carries its name before it is complete.  A task
 * writes a local output under a hidden part's name in the output folder:
 *
 *   <folder>/.<stem>.vidora-<pid>.part<ext>
 *
 * where <stem><ext> is OutputFileName (<ext> from its last ".", with the dot)
 * and <pid> the id of the process that converts, in decimal; a very long
 * <stem> is cut so that the name fits 255 bytes.  When the task ends:
 *  - finished: the part is renamed to <stem><ext>, never over a file that is
 *    there; when a file took that name during the conversion the task fails
 *    (ExceptionMsg says so) and the part is removed;
 *  - stopped (StopTask, FinalizeFFMPEG): the part, whose trailer was written
 *    so that it plays, is renamed to <stem>.unfinished<ext>, or to the first
 *    free <stem>.unfinished_2<ext>, <stem>.unfinished_3<ext>, ...;
 *  - failed: the part is removed.
 * A process killed while converting leaves its parts behind: they are stale
 * once the process is gone, and CoreRemoveStaleOutputParts removes them.
 * While a running process has a part of a name, the name counts as taken:
 * GenerateDefaultOutputFileName passes over it and AddTask answers
 * CORE_ADD_TASK_OUTPUT_EXISTS.  Devices and FIFOs are written in place.
 *
 * The two functions below need no session, may be called on any thread and
 * leave the call code alone.
 * ======================================================================== */

/*
 * Removes the parts in `folder` whose process no longer runs; parts of
 * running processes (this one included) stay.  Returns the number removed,
 * or -1 when `folder` is NULL or cannot be read.  A host calls it for its
 * output folders before it converts into them.
 */
int32_t CoreRemoveStaleOutputParts(const char* folder);

/*
 * The part under which this process writes the output file `outputPath`
 * (folder and name) until its task ends, written into buffer like snprintf
 * (NULL with bufferSize 0 only measures); returns the full length, 0 for a
 * NULL or empty path.  A host that must quit at once unlinks it.
 */
size_t CoreGetOutputPartName(const char* outputPath, char* buffer, size_t bufferSize);

/* ===========================================================================
 * Library additions: run-time slots of the task record
 *
 * Thread-safe; no session needed.  A block is a byte array the engine keeps
 * until it is freed; its handle is never 0 and is not reused soon.
 * ======================================================================== */

/* A new block with a copy of `size` bytes (none when size is 0); 0 when out
 * of memory or when bytes is NULL with size above 0. */
TBlockHandle CoreAllocBlock(const void* bytes, size_t size);

/* Size of the block; 0 for 0 or an unknown handle. */
size_t CoreBlockSize(TBlockHandle block);

/* Copies up to bufferSize bytes of the block into buffer and returns how many
 * it copied; 0 for 0 or an unknown handle. */
size_t CoreReadBlock(TBlockHandle block, void* buffer, size_t bufferSize);

/* Replaces the block's bytes, keeping its handle; false for an unknown
 * handle (nothing changes). */
bool CoreReplaceBlock(TBlockHandle block, const void* bytes, size_t size);

/* Frees the block; false for 0 or an unknown handle. */
bool CoreFreeBlock(TBlockHandle block);

/* Replaces task's InfoText: frees the old block, stores `text` with its
 * terminator in a new one (none for an empty or NULL text) and sets
 * InfoTextSize.  False when out of memory (the record then has no text). */
bool CoreSetInfoText(TTaskRecord* task, const char* text);

/* Copies task's InfoText into buffer like snprintf (cut and always
 * terminated when bufferSize > 0) and returns the full text length without
 * terminator; 0 without a text. */
size_t CoreGetInfoText(const TTaskRecord* task, char* buffer, size_t bufferSize);

/* Replaces task's member list with `count` TaskIds (frees the old block; none
 * for count 0) and sets MemberBytes.  False when out of memory. */
bool CoreSetMembers(TTaskRecord* task, const int32_t* taskIds, int32_t count);

/* Copies up to `capacity` member TaskIds into taskIds and returns the number
 * of members (never more than MemberBytes / 4). */
int32_t CoreGetMembers(const TTaskRecord* task, int32_t* taskIds, int32_t capacity);

/* Frees the blocks of all four run-time slots and clears the slots,
 * MemberBytes and InfoTextSize.  Call before dropping a record. */
void CoreFreeRunTimeBlocks(TTaskRecord* task);

/* Clears the four slots without freeing anything, keeping the sizes: for a
 * record just read from a file, whose slot values are stale. */
void CoreClearRunTimeSlots(TTaskRecord* task);

/* ===========================================================================
 * Library additions: DVD titles
 *
 * The engine-interface functions above convert DVD titles (AddDVDRipperTask)
 * but cannot list them; these functions reach the DVD plug-in libdvddec.so
 * for that.  Session functions: main thread, after InitFFMPEG.  The title
 * record TDVDTitleInfo and its stream records are DVDPlugInApi.h's.
 *
 * A DVD source string names one title selection:
 *   "opendvd:PATH|Title=%d,FromChapter=%d,ToChapter=%d,AudioID=%d,
 *    SubtitleID=%d,AudioChannels=2,Deinterlace=%d"   (one line)
 * PATH is a drive device, a folder holding VIDEO_TS or an ISO image; the
 * values are those of a TDVDTitleSelection (DVDPlugInApi.h): Title is the
 * title's index + 1; chapters are 1-based and inclusive; AudioID and
 * SubtitleID are stream identifiers from TDVDTitleInfo (0 = none); Deinterlace
 * is -1 (on) or 0 (off).  Build it with CoreFormatDVDSource.
 * ======================================================================== */

/*
 * Loads the DVD plug-in from `folder` (the system search path when it is not
 * there; NULL or "" means the search path only) and initialises it with
 * `initText` ("Key=Value;..." settings of the plug-in; NULL = none).  The
 * plug-in stays loaded for the rest of the process; a second call returns
 * true at once.  False without a session or when it cannot be loaded
 * (GetLastError says why).  Needed before CoreEnumDVDTitles and before
 * AddDVDRipperTask.
 */
bool CoreLoadDVDPlugin(const char* folder, const char* initText);

/* Scans the DVD at `path` and returns its number of titles; 0 or less when
 * there is none, the source is no DVD, or the plug-in is not loaded (-1,
 * GetLastError says so). */
int32_t CoreEnumDVDTitles(const char* path);

/* Fills *info (zeroed first) for the 0-based title `index` of the last
 * CoreEnumDVDTitles.  False when the title cannot be read. */
bool CoreGetDVDTitle(int32_t index, TDVDTitleInfo* info);

/*
 * Writes the DVD source string of `selection` on the DVD at `path` into
 * buffer like snprintf (cut and always terminated when bufferSize > 0; NULL
 * with bufferSize 0 only measures) and returns the full string length
 * without terminator: the string is whole when the result is below
 * bufferSize.  The buffer belongs to the host; nothing is kept.  Returns 0
 * (and writes "" when bufferSize > 0) for a NULL or empty path, a NULL
 * selection, or values the engine would not read back: a Title or
 * FromChapter below 1, ToChapter below FromChapter, a negative AudioID,
 * SubtitleID or AudioChannels, a Deinterlace other than 0 and -1.  Any
 * thread, no session needed; GetLastError is not changed.
 */
size_t CoreFormatDVDSource(const char* path, const TDVDTitleSelection* selection, char* buffer,
                           size_t bufferSize);

#ifdef __cplusplus
}
#endif

#undef CORE_STATIC_ASSERT

#endif /* VIDORA_CORE_H */
