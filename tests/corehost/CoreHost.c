/*
 * A host of libCore.so written in plain C, as a program in another language
 * would use the library: it loads the library with dlopen, binds every
 * function of Core.h by name and drives the session with its own records,
 * streams and buffers.
 *
 *   corehost LIBCORE FIXTURE OUTDIR
 *
 * FIXTURE is a 2-second 320x240 25 fps video with one audio stream; OUTDIR an
 * empty writable folder.  Prints one line per failed check and exits 0 when
 * every check passed.
 */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Core.h"

/* Every function of Core.h, bound at run time.  The pointer types come from
 * the header's declarations, so a mismatch fails to compile. */
#define CORE_FUNCTIONS(X)                                                     \
  X(InitFFMPEG) X(FinalizeFFMPEG) X(GetLastError) X(OpenVideoFile)            \
  X(CloseVideoFile) X(PreAnalysizeFile) X(GetCurrentPTS) X(GetSiblingFrame)   \
  X(GetDesireFrame) X(IsLastFrame) X(GenerateDefaultOutputFileName) X(AddTask) \
  X(AddJoinTask) X(AddDVDRipperTask) X(RemoveTask) X(ClearTaskList)           \
  X(StartTask) X(StopTask) X(PauseTask) X(ResumeTask) X(MoveForward)          \
  X(MoveBackward) X(SyncUIShow) X(CoreAllocBlock) X(CoreBlockSize)            \
  X(CoreReadBlock) X(CoreReplaceBlock) X(CoreFreeBlock) X(CoreSetInfoText)    \
  X(CoreGetInfoText) X(CoreSetMembers) X(CoreGetMembers)                      \
  X(CoreFreeRunTimeBlocks) X(CoreClearRunTimeSlots) X(CoreLoadDVDPlugin)      \
  X(CoreEnumDVDTitles) X(CoreGetDVDTitle)

/* For each name this declares a static pointer p<name> whose type is taken from the declaration in
   Core.h. __typeof__ does not evaluate its operand, so nothing from the library is linked in; the
   functions are reached only through these pointers once Bind has filled them. */
#define DECLARE_POINTER(name) static __typeof__(&name) p##name;
CORE_FUNCTIONS(DECLARE_POINTER)

static int failures = 0;

/* A failed condition is counted and printed with its source line and text, and the run goes on;
   do/while(0) makes the macro a single statement, so it also works inside an if without braces. */
#define CHECK(condition)                                                  \
  do {                                                                    \
    if (!(condition)) {                                                   \
      ++failures;                                                         \
      fprintf(stderr, "FAIL line %d: %s\n", __LINE__, #condition);        \
    }                                                                     \
  } while (0)

/* "(null)" stands in for a missing error text, so callers can pass the result to strstr or strlen. */
static const char* ErrorText(void) {
  const char* text = pGetLastError();
  return text ? text : "(null)";
}

/* ---- A growing byte buffer as the host's stream ------------------------- */

typedef struct Buffer {
  /* Owned by the host and released with free; size is the extent written so far and position is
     where the next write starts. */
  unsigned char* bytes;
  size_t size;
  size_t position;
  bool refuse; /* every write fails */
} Buffer;

/* Negative positions are refused. A position past size is accepted, and the next write fills the
   gap with zeros. */
static bool BufferSetPosition(void* context, int64_t position) {
  Buffer* buffer = context;
  if (position < 0) return false;
  buffer->position = (size_t)position;
  return true;
}

/* The buffer grows to exactly position + size. For example, with size 10, position 20 and a 4-byte
   write, it grows to 24 bytes, bytes 10 to 23 are zeroed, and bytes 20 to 23 are then overwritten.
   If realloc fails, the old bytes stay valid and false is returned. */
static bool BufferWrite(void* context, const void* data, size_t size) {
  Buffer* buffer = context;
  if (buffer->refuse) return false;
  if (buffer->position + size > buffer->size) {
    unsigned char* grown = realloc(buffer->bytes, buffer->position + size);
    if (!grown) return false;
    memset(grown + buffer->size, 0, buffer->position + size - buffer->size);
    buffer->bytes = grown;
    buffer->size = buffer->position + size;
  }
  memcpy(buffer->bytes + buffer->position, data, size);
  buffer->position += size;
  return true;
}

/* Little-endian: each byte is widened to unsigned before shifting, so bytes[3] << 24 cannot
   overflow a signed int, and the final cast turns values above INT32_MAX into negatives such as a
   height of -240. */
static int32_t ReadInt32(const unsigned char* bytes) {
  return (int32_t)((uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
                   (uint32_t)bytes[3] << 24);
}

/* A complete BMP file image of a 320x240 picture. */
static bool IsBitmapImage(const Buffer* buffer) {
  /* 54 bytes is the 14-byte file header plus the 40-byte information header of BMP. Offset 2 holds
     the file size, and it must equal the whole buffer, so any extra or missing bytes fail; offsets
     18 and 22 hold the width and height, and a negative height means rows are stored top-down. */
  if (buffer->size < 54 || buffer->bytes[0] != 'B' || buffer->bytes[1] != 'M') return false;
  const int32_t fileSize = ReadInt32(buffer->bytes + 2);
  const int32_t width = ReadInt32(buffer->bytes + 18);
  const int32_t height = ReadInt32(buffer->bytes + 22);
  return (size_t)fileSize == buffer->size && width == 320 && (height == 240 || height == -240);
}

/* ---- Checks --------------------------------------------------------------- */

static bool AllZero(const void* bytes, size_t size) {
  const unsigned char* p = bytes;
  for (size_t i = 0; i < size; ++i)
    if (p[i] != 0) return false;
  return true;
}

/* Runs both before InitFFMPEG and after FinalizeFFMPEG. Without a session every call fails in its
   own way (false, -1 or 0), no error text is set, and the record stays all zeros. */
static void CheckWithoutSession(const char* fixture) {
  TTaskRecord record;
  memset(&record, 0, sizeof record);
  CHECK(pGetLastError() == NULL);
  CHECK(!pPreAnalysizeFile(fixture, &record, 0));
  CHECK(pAddTask(&record) == -1);
  CHECK(pAddJoinTask(&record, "a|b|") == -1);
  CHECK(pMoveForward(1) == 0);
  CHECK(!pMoveBackward(0));
  CHECK(!pSyncUIShow());
  CHECK(pCoreEnumDVDTitles("/nowhere") == -1);
  CHECK(AllZero(&record, sizeof record));
}

/* A failed probe names the missing file in the error text and leaves the record untouched. The
   fixture runs 2 s, so the duration range around 2,000,000 shows durations are in microseconds,
   and 25 fps over 2 s gives the 48 to 52 frame range. */
static void CheckProbe(const char* fixture, const char* outdir) {
  TTaskRecord record;
  memset(&record, 0, sizeof record);
  char missing[512];
  snprintf(missing, sizeof missing, "%s/missing.avi", outdir);
  CHECK(!pPreAnalysizeFile(missing, &record, 0));
  CHECK(strstr(ErrorText(), "missing.avi") != NULL);
  CHECK(AllZero(&record, sizeof record));
  CHECK(!pPreAnalysizeFile(NULL, &record, 0));
  CHECK(!pPreAnalysizeFile(fixture, NULL, 0));

  CHECK(pPreAnalysizeFile(fixture, &record, 0));
  CHECK(record.VideoStreamCount == 1);
  CHECK(record.AudioStreamCount == 1);
  CHECK(record.SourceWidth == 320 && record.SourceHeight == 240);
  CHECK(record.Width == 320 && record.Height == 240);
  CHECK(record.Duration >= 1900000 && record.Duration <= 2200000);
  CHECK(record.FrameCount >= 48 && record.FrameCount <= 52);
  CHECK(record.SourceFrameRate > 24.9 && record.SourceFrameRate < 25.1);
  CHECK(strcmp(record.SourceFile, fixture) == 0);
  /* Codec names are descriptive texts; the output fields start as copies. */
  CHECK(strlen(record.SourceVideoCodec) > 0 && strlen(record.SourceAudioCodec) > 0);
  CHECK(strcmp(record.VideoCodec, record.SourceVideoCodec) == 0);
  CHECK(strcmp(record.AudioCodec, record.SourceAudioCodec) == 0);
  CHECK(record.SourceChannels == 2 && record.SourceSampleRate == 44100);
  /* The proposed output name is the fixture's name after its last slash, unchanged. */
  const char* name = strrchr(fixture, '/');
  CHECK(name && strcmp(record.OutputFileName, name + 1) == 0);

  /* The information text lives in an engine block named by the record. */
  CHECK(record.InfoText != 0 && record.InfoTextSize > 1);
  /* With no buffer, CoreGetInfoText returns the text length without its terminator, one less than
     InfoTextSize. A buffer of 8 gets 7 characters and a terminator, yet the call still returns the
     full length. */
  const size_t length = pCoreGetInfoText(&record, NULL, 0);
  CHECK(length + 1 == (size_t)record.InfoTextSize);
  char small[8];
  CHECK(pCoreGetInfoText(&record, small, sizeof small) == length);
  CHECK(strlen(small) == sizeof small - 1);
  char* text = malloc(length + 1);
  CHECK(text && pCoreGetInfoText(&record, text, length + 1) == length);
  CHECK(text && strlen(text) == length && strstr(text, "mpeg4") != NULL);
  free(text);

  /* Probing again replaces the block; freeing leaves nothing behind. */
  const TBlockHandle first = record.InfoText;
  CHECK(pPreAnalysizeFile(fixture, &record, 0));
  /* A new probe either frees the old block, whose size then reads 0, or keeps using the same
     handle. */
  CHECK(pCoreBlockSize(first) == 0 || record.InfoText == first);
  const TBlockHandle second = record.InfoText;
  /* Freeing releases the block and zeros both the handle and the size, so the old handle then
     reports size 0. */
  pCoreFreeRunTimeBlocks(&record);
  CHECK(record.InfoText == 0 && record.InfoTextSize == 0);
  CHECK(pCoreBlockSize(second) == 0);
}

/* Frames are written as complete BMP files into the host's stream. Stepping needs an open file;
   seeking to 1,000,000 (1 s) leaves the position at or after that time. A stream that refuses
   writes makes the call fail, and a seek to 60 s, past the 2 s clip, fails and marks the last
   frame. Closing the file resets the position and that mark. */
static void CheckFrames(const char* fixture) {
  Buffer buffer = {NULL, 0, 0, false};
  const TByteStream stream = {&buffer, BufferSetPosition, BufferWrite};
  CHECK(!pGetSiblingFrame(&stream, 1)); /* no file open */
  CHECK(pGetCurrentPTS() == 0);
  CHECK(pOpenVideoFile(fixture));
  CHECK(pGetSiblingFrame(&stream, 1));
  CHECK(IsBitmapImage(&buffer));
  CHECK(!pGetSiblingFrame(NULL, 1));

  CHECK(pGetDesireFrame(1000000, &stream));
  CHECK(IsBitmapImage(&buffer));
  CHECK(pGetCurrentPTS() >= 1000000);
  CHECK(!pIsLastFrame());

  Buffer refusing = {NULL, 0, 0, true};
  const TByteStream refused = {&refusing, BufferSetPosition, BufferWrite};
  CHECK(!pGetSiblingFrame(&refused, 1));

  CHECK(!pGetDesireFrame(60000000, &stream));
  CHECK(pIsLastFrame());
  pCloseVideoFile();
  CHECK(pGetCurrentPTS() == 0);
  CHECK(!pIsLastFrame());
  free(buffer.bytes);
}

/* The extension is replaced by the one for FormatKey, and an existing clip.mkv pushes the name on
   to clip_1.mkv. The "psp" key then builds on the current stem "clip_1" and gives
   "clip_1_psp.mp4". The call with NULL must simply return. */
static void CheckNames(const char* outdir) {
  TTaskRecord record;
  memset(&record, 0, sizeof record);
  strcpy(record.OutputFolder, outdir);
  strcpy(record.OutputFileName, "clip.avi");
  strcpy(record.FormatKey, "mkv");
  pGenerateDefaultOutputFileName(&record);
  CHECK(strcmp(record.OutputFileName, "clip.mkv") == 0);

  char path[512];
  snprintf(path, sizeof path, "%s/clip.mkv", outdir);
  FILE* taken = fopen(path, "w");
  CHECK(taken != NULL);
  if (taken) fclose(taken);
  pGenerateDefaultOutputFileName(&record);
  CHECK(strcmp(record.OutputFileName, "clip_1.mkv") == 0);

  strcpy(record.FormatKey, "psp");
  pGenerateDefaultOutputFileName(&record);
  CHECK(strcmp(record.OutputFileName, "clip_1_psp.mp4") == 0);
  pGenerateDefaultOutputFileName(NULL);
}

/* Members stores three int32 values as 12 bytes, and reading into room for two still returns 3,
   the full count. A block copies its bytes and can be replaced with a shorter content; allocating
   from NULL data gives handle 0. A block placed in PictureMarkImage is freed with the record's
   other blocks, so freeing it again fails. */
static void CheckBlocks(void) {
  TTaskRecord record;
  memset(&record, 0, sizeof record);
  const int32_t ids[3] = {7, -1, 42};
  CHECK(pCoreSetMembers(&record, ids, 3));
  CHECK(record.MemberBytes == 12 && record.Members != 0);
  int32_t read[2] = {0, 0};
  CHECK(pCoreGetMembers(&record, read, 2) == 3);
  CHECK(read[0] == 7 && read[1] == -1);

  const char bytes[5] = {'h', 'o', 's', 't', 0};
  const TBlockHandle block = pCoreAllocBlock(bytes, sizeof bytes);
  CHECK(block != 0 && pCoreBlockSize(block) == 5);
  char copy[8] = {0};
  CHECK(pCoreReadBlock(block, copy, sizeof copy) == 5 && strcmp(copy, "host") == 0);
  CHECK(pCoreReplaceBlock(block, "xy", 2) && pCoreBlockSize(block) == 2);
  CHECK(pCoreAllocBlock(NULL, 3) == 0);
  record.PictureMarkImage = block;

  CHECK(pCoreSetInfoText(&record, "text"));
  /* The size counts the terminator: "text" gives 5. */
  CHECK(record.InfoTextSize == 5);
  pCoreFreeRunTimeBlocks(&record);
  CHECK(record.Members == 0 && record.PictureMarkImage == 0 && record.InfoText == 0);
  CHECK(record.MemberBytes == 0);
  CHECK(pCoreBlockSize(block) == 0);
  CHECK(!pCoreFreeBlock(block));

  /* A record read from a file carries stale handles: clearing keeps sizes. */
  record.Members = 0x12345678;
  record.MemberBytes = 8;
  /* Clearing only zeros the handles, so a record read back from a file keeps its stored sizes. */
  pCoreClearRunTimeSlots(&record);
  CHECK(record.Members == 0 && record.MemberBytes == 8);
}

/* With an output folder that does not exist, AddTask fails and sets an error text. No task was
   added, so neither move finds two tasks to exchange, and malformed join or DVD requests return -1
   before doing anything. */
static void CheckTaskEdges(const char* fixture, const char* outdir) {
  TTaskRecord record;
  memset(&record, 0, sizeof record);
  CHECK(pPreAnalysizeFile(fixture, &record, 0));
  strcpy(record.FormatKey, "mkv");
  record.Volume = 256;
  /* An output that cannot be set leaves the task list as it was. */
  snprintf(record.OutputFolder, sizeof record.OutputFolder, "%s/no/such/folder", outdir);
  CHECK(pAddTask(&record) < 0);
  CHECK(strlen(ErrorText()) > 0);
  CHECK(!pMoveBackward(0)); /* no two tasks to exchange */
  CHECK(pMoveForward(0) == 0);
  CHECK(pAddJoinTask(&record, "a list without a bar") == -1);
  CHECK(pAddJoinTask(&record, NULL) == -1);
  CHECK(pAddDVDRipperTask(&record, NULL, 0) == -1);
  pCoreFreeRunTimeBlocks(&record);
}

/* Text fields without a terminator are read within their arrays. */
static void CheckGarbageRecord(const char* outdir) {
  TTaskRecord record;
  memset(&record, 'Z', sizeof record);
  /* The 'Z' fill sets every handle field to 0x5A5A5A5A, so the handles are cleared first, and only
     the text fields are left without terminators. */
  pCoreClearRunTimeSlots(&record);
  snprintf(record.OutputFolder, sizeof record.OutputFolder, "%s", outdir);
  pGenerateDefaultOutputFileName(&record);
  /* The generated name must be terminated within its array even though the stem it was built from
     had no terminator. */
  CHECK(memchr(record.OutputFileName, 0, sizeof record.OutputFileName) != NULL);
  CHECK(!pPreAnalysizeFile("/no/such/file.avi", &record, 1));
  CHECK(pAddTask(&record) < 0);
}

/* dlsym's result is stored through a void** cast, because ISO C gives no direct conversion from an
   object pointer to a function pointer. The first missing export is named, and binding stops. */
static bool Bind(void* library) {
#define BIND(name)                                                   \
  *(void**)(&p##name) = dlsym(library, #name);                       \
  if (!p##name) {                                                    \
    fprintf(stderr, "FAIL: %s is not exported\n", #name);           \
    return false;                                                    \
  }
  CORE_FUNCTIONS(BIND)
#undef BIND
  return true;
}

/* Exits with 2 on wrong usage, and with 1 when loading or binding fails or any check failed. */
int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: corehost LIBCORE FIXTURE OUTDIR\n");
    return 2;
  }
  /* RTLD_NOW resolves all of the library's own undefined symbols at load time, so a missing
     dependency fails here rather than halfway through the checks. */
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "FAIL: dlopen: %s\n", dlerror());
    return 1;
  }
  if (!Bind(library)) return 1;
  const char* fixture = argv[2];
  const char* outdir = argv[3];

  CheckWithoutSession(fixture);
  /* The second call reports success, since the library is already loaded, but it leaves a
     last-error text, which the next check requires. */
  CHECK(pInitFFMPEG(""));
  CHECK(pInitFFMPEG("/no/such/folder")); /* loaded already: nothing to load */
  CHECK(pGetLastError() != NULL);
  CheckProbe(fixture, outdir);
  CheckFrames(fixture);
  CheckNames(outdir);
  CheckBlocks();
  CheckTaskEdges(fixture, outdir);
  CheckGarbageRecord(outdir);
  /* Nothing is queued, since every AddTask above failed. */
  CHECK(pSyncUIShow() == false); /* nothing queued */

  /* Finalizing clears the last error and returns to the state without a session, which the second
     CheckWithoutSession confirms; a NULL folder is then accepted, and finalizing twice is called
     only to show that it returns. */
  pFinalizeFFMPEG();
  CHECK(pGetLastError() == NULL);
  CheckWithoutSession(fixture);
  CHECK(pInitFFMPEG(NULL));
  pFinalizeFFMPEG();
  pFinalizeFFMPEG(); /* twice is harmless */

  if (failures == 0) printf("corehost: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
