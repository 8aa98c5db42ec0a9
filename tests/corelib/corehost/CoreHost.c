/*
 * A host of libCore.so written in plain C, as a program in another language
 * would use the library: it loads the library with dlopen, binds every
 * function of Core.h by name and drives the session with its own records,
 * streams and buffers.
 *
 *   corehost LIBCORE FIXTURE OUTDIR
 *
 * FIXTURE is a 2-second 320x240 25 fps video with one audio stream; OUTDIR an
 * empty writable folder.  Prints one line per failed check, one line
 * "output N PATH" per converted file (N: the task index), and exits 0 when
 * every check passed.
 *
 * The batch runs the way a host with an event loop runs it: the wake-up
 * callback (a worker thread) only signals a condition, and the main loop,
 * woken by it, calls SyncUIShow, which delivers the progress events on the
 * main thread.  Terminate events come on delivery threads and are handed to
 * the main loop the same way.
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vidora/Core.h>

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
  X(CoreEnumDVDTitles) X(CoreGetDVDTitle) X(CoreFormatDVDSource)            \
  X(CoreGetLastErrorCode) X(CoreGetApiVersion) X(CoreGetTaskLog)             \
  X(CoreGetTaskOutputFile) X(CoreRemoveStaleOutputParts) X(CoreGetOutputPartName)

#define DECLARE_POINTER(name) static __typeof__(&name) p##name;
CORE_FUNCTIONS(DECLARE_POINTER)

static int failures = 0;

#define CHECK(condition)                                                  \
  do {                                                                    \
    if (!(condition)) {                                                   \
      ++failures;                                                         \
      fprintf(stderr, "FAIL line %d: %s\n", __LINE__, #condition);        \
    }                                                                     \
  } while (0)

/* The call code the last session function left. */
#define CHECK_CODE(expected) CHECK(pCoreGetLastErrorCode() == (expected))

static const char* ErrorText(void) {
  const char* text = pGetLastError();
  return text ? text : "(null)";
}

/* ---- A growing byte buffer as the host's stream ------------------------- */

typedef struct Buffer {
  unsigned char* bytes;
  size_t size;
  size_t position;
  bool refuse; /* every write fails */
} Buffer;

static bool BufferSetPosition(void* context, int64_t position) {
  Buffer* buffer = context;
  if (position < 0) return false;
  buffer->position = (size_t)position;
  return true;
}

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

static int32_t ReadInt32(const unsigned char* bytes) {
  return (int32_t)((uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
                   (uint32_t)bytes[3] << 24);
}

/* A complete BMP file image of a 320x240 picture. */
static bool IsBitmapImage(const Buffer* buffer) {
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

static void CountCall(void* context, void* sender, const TTerminateInfo* info) {
  (void)sender;
  (void)info;
  ++*(int*)context;
}

static void CheckWithoutSession(const char* fixture) {
  TTaskRecord record;
  memset(&record, 0, sizeof record);
  CHECK(pGetLastError() == NULL);
  int calls = 0;
  pStartTask(CoreThreadNormal, 0, NULL, NULL, NULL, NULL, NULL, NULL, CountCall, &calls);
  CHECK_CODE(CORE_ERR_NO_SESSION);
  pStopTask();
  CHECK_CODE(CORE_ERR_NO_SESSION);
  pPauseTask();
  CHECK_CODE(CORE_ERR_NO_SESSION);
  pResumeTask();
  CHECK_CODE(CORE_ERR_NO_SESSION);
  pRemoveTask(0);
  CHECK_CODE(CORE_ERR_NO_SESSION);
  pClearTaskList();
  CHECK_CODE(CORE_ERR_NO_SESSION);
  CHECK(calls == 0); /* no batch, not even an empty one */
  CHECK(!pPreAnalysizeFile(fixture, &record, 0));
  CHECK_CODE(CORE_ERR_NO_SESSION);
  CHECK(pAddTask(&record) == -1);
  CHECK_CODE(CORE_ERR_NO_SESSION);
  CHECK(pAddJoinTask(&record, "a|b|") == -1);
  CHECK_CODE(CORE_ERR_NO_SESSION);
  CHECK(pMoveForward(1) == 0);
  CHECK_CODE(CORE_ERR_NO_SESSION);
  CHECK(!pMoveBackward(0));
  CHECK_CODE(CORE_ERR_NO_SESSION);
  CHECK(!pSyncUIShow());
  CHECK_CODE(CORE_ERR_NONE);
  CHECK(pCoreEnumDVDTitles("/nowhere") == -1);
  CHECK_CODE(CORE_ERR_NO_SESSION);
  CHECK(!pCoreLoadDVDPlugin(NULL, NULL));
  CHECK_CODE(CORE_ERR_NO_SESSION);
  char log[16] = "untouched";
  CHECK(pCoreGetTaskLog(0, log, sizeof log) == 0);
  CHECK_CODE(CORE_ERR_NO_SESSION);
  CHECK(pCoreGetTaskOutputFile(0, NULL, 0) == 0);
  CHECK_CODE(CORE_ERR_NO_SESSION);
  CHECK(AllZero(&record, sizeof record));
  pFinalizeFFMPEG(); /* needs no session */
  CHECK_CODE(CORE_ERR_NONE);
}

/* DVD source strings come from the library's formatter, which needs no
 * session: the exact text, measuring, cutting, and refused selections. */
static void CheckDvdSource(void) {
  const TDVDTitleSelection selection = {2, 1, 3, 0x81, 0x21, 2, -1};
  const char* expected = "opendvd:/media/DVD|1|Title=2,FromChapter=1,ToChapter=3,"
                         "AudioID=129,SubtitleID=33,AudioChannels=2,Deinterlace=-1";
  char text[256];
  CHECK(pCoreFormatDVDSource("/media/DVD|1", &selection, text, sizeof text) == strlen(expected));
  CHECK(strcmp(text, expected) == 0);
  CHECK(pCoreFormatDVDSource("/media/DVD|1", &selection, NULL, 0) == strlen(expected));
  char small[8];
  CHECK(pCoreFormatDVDSource("/media/DVD|1", &selection, small, sizeof small) ==
        strlen(expected));
  CHECK(strcmp(small, "opendvd") == 0);
  TDVDTitleSelection reversed = selection;
  reversed.FromChapter = 4;
  CHECK(pCoreFormatDVDSource("/media/DVD", &reversed, text, sizeof text) == 0);
  CHECK(text[0] == '\0');
  CHECK(pCoreFormatDVDSource(NULL, &selection, text, sizeof text) == 0);
  CHECK(pCoreFormatDVDSource("/media/DVD", NULL, text, sizeof text) == 0);
}

static void CheckProbe(const char* fixture, const char* outdir) {
  TTaskRecord record;
  memset(&record, 0, sizeof record);
  char missing[512];
  snprintf(missing, sizeof missing, "%s/missing.avi", outdir);
  CHECK(!pPreAnalysizeFile(missing, &record, 0));
  CHECK_CODE(CORE_ERR_FAILED);
  CHECK(strstr(ErrorText(), "missing.avi") != NULL);
  CHECK(AllZero(&record, sizeof record));
  CHECK(!pPreAnalysizeFile(NULL, &record, 0));
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);
  CHECK(!pPreAnalysizeFile(fixture, NULL, 0));
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);

  CHECK(pPreAnalysizeFile(fixture, &record, 0));
  CHECK_CODE(CORE_ERR_NONE);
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
  const char* name = strrchr(fixture, '/');
  CHECK(name && strcmp(record.OutputFileName, name + 1) == 0);

  /* The information text lives in an engine block named by the record. */
  CHECK(record.InfoText != 0 && record.InfoTextSize > 1);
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
  CHECK(pCoreBlockSize(first) == 0 || record.InfoText == first);
  const TBlockHandle second = record.InfoText;
  pCoreFreeRunTimeBlocks(&record);
  CHECK(record.InfoText == 0 && record.InfoTextSize == 0);
  CHECK(pCoreBlockSize(second) == 0);
}

static void CheckFrames(const char* fixture) {
  Buffer buffer = {NULL, 0, 0, false};
  const TByteStream stream = {&buffer, BufferSetPosition, BufferWrite};
  CHECK(!pGetSiblingFrame(&stream, 1)); /* no file open */
  CHECK_CODE(CORE_ERR_FAILED);
  CHECK(pGetCurrentPTS() == 0);
  CHECK_CODE(CORE_ERR_NONE);
  CHECK(pOpenVideoFile(fixture));
  CHECK(pGetSiblingFrame(&stream, 1));
  CHECK_CODE(CORE_ERR_NONE);
  CHECK(IsBitmapImage(&buffer));
  CHECK(!pGetSiblingFrame(NULL, 1));
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);

  CHECK(pGetDesireFrame(1000000, &stream));
  CHECK(IsBitmapImage(&buffer));
  CHECK(pGetCurrentPTS() >= 1000000);
  CHECK(!pIsLastFrame());

  Buffer refusing = {NULL, 0, 0, true};
  const TByteStream refused = {&refusing, BufferSetPosition, BufferWrite};
  CHECK(!pGetSiblingFrame(&refused, 1));

  CHECK(!pGetDesireFrame(60000000, &stream));
  CHECK_CODE(CORE_ERR_FAILED);
  CHECK(pIsLastFrame());
  CHECK_CODE(CORE_ERR_NONE);
  pCloseVideoFile();
  CHECK(pGetCurrentPTS() == 0);
  CHECK(!pIsLastFrame());
  free(buffer.bytes);
}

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
  CHECK_CODE(CORE_ERR_NONE);
  pGenerateDefaultOutputFileName(NULL);
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);
}

static void CheckBlocks(void) {
  TTaskRecord record;
  memset(&record, 0, sizeof record);
  pGenerateDefaultOutputFileName(NULL); /* a code the block functions keep */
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
  CHECK(record.InfoTextSize == 5);
  pCoreFreeRunTimeBlocks(&record);
  CHECK(record.Members == 0 && record.PictureMarkImage == 0 && record.InfoText == 0);
  CHECK(record.MemberBytes == 0);
  CHECK(pCoreBlockSize(block) == 0);
  CHECK(!pCoreFreeBlock(block));

  /* A record read from a file carries stale handles: clearing keeps sizes. */
  record.Members = 0x12345678;
  record.MemberBytes = 8;
  pCoreClearRunTimeSlots(&record);
  CHECK(record.Members == 0 && record.MemberBytes == 8);
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);
}

static void CheckTaskEdges(const char* fixture, const char* outdir) {
  TTaskRecord record;
  memset(&record, 0, sizeof record);
  CHECK(pPreAnalysizeFile(fixture, &record, 0));
  strcpy(record.FormatKey, "mkv");
  record.Volume = 256;
  /* An output that cannot be set leaves the task list as it was. */
  snprintf(record.OutputFolder, sizeof record.OutputFolder, "%s/no/such/folder", outdir);
  CHECK(pAddTask(&record) < 0);
  CHECK_CODE(CORE_ERR_FAILED);
  CHECK(strlen(ErrorText()) > 0);
  CHECK(!pMoveBackward(0)); /* no two tasks to exchange */
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);
  CHECK(pMoveForward(0) == 0);
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);
  CHECK(pAddJoinTask(&record, "a list without a bar") == -1);
  CHECK_CODE(CORE_ERR_FAILED);
  CHECK(pAddJoinTask(&record, NULL) == -1);
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);
  CHECK(pAddDVDRipperTask(&record, NULL, 0) == -1);
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);
  /* A well-formed source string of a disc that is not there. */
  const TDVDTitleSelection title = {1, 1, 1, 0, 0, 2, 0};
  char disc[512], source[640];
  snprintf(disc, sizeof disc, "%s/no/such/disc", outdir);
  CHECK(pCoreFormatDVDSource(disc, &title, source, sizeof source) < sizeof source);
  const char* sources[] = {source};
  CHECK(pAddDVDRipperTask(&record, sources, 1) == -1);
  pRemoveTask(0); /* an empty list: nothing to do */
  CHECK_CODE(CORE_ERR_NONE);
  pCoreFreeRunTimeBlocks(&record);
}

/* Text fields without a terminator are read within their arrays. */
static void CheckGarbageRecord(const char* outdir) {
  TTaskRecord record;
  memset(&record, 'Z', sizeof record);
  pCoreClearRunTimeSlots(&record);
  snprintf(record.OutputFolder, sizeof record.OutputFolder, "%s", outdir);
  pGenerateDefaultOutputFileName(&record);
  CHECK(memchr(record.OutputFileName, 0, sizeof record.OutputFileName) != NULL);
  CHECK(!pPreAnalysizeFile("/no/such/file.avi", &record, 1));
  CHECK(pAddTask(&record) < 0);
  CHECK(pAddJoinTask(&record, "/no/such/file.avi|") == -1);
  const char* source = "opendvd:/no/such/disc|Title=1";
  CHECK(pAddDVDRipperTask(&record, &source, 1) == -1);
}

/* ---- A batch on two worker threads ---------------------------------------- */

#define BATCH_TASKS 2
#define BATCH_EVENTS 8

typedef struct TaskEnd {
  int32_t index;
  bool finished;
  bool failed;
  bool warning;
  char message[256];
} TaskEnd;

/* Shared between the main loop, the workers (wake-up, hooks) and the
 * delivery threads (terminate); every field is guarded by `lock`. */
typedef struct Host {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  pthread_t mainThread;
  bool woken;
  int wakeUps;
  int progressEvents;
  bool progressOffMain;        /* a progress event came on another thread */
  bool progressBadIndex;
  int64_t lastTime[BATCH_TASKS];
  int hookCalls[BATCH_TASKS];
  bool hookBadPicture;
  TaskEnd ends[BATCH_EVENTS];
  int endCount;
} Host;

static void Signal(Host* host) {
  host->woken = true;
  pthread_cond_signal(&host->changed);
}

/* Worker thread: only signals the main loop. */
static void OnWakeUp(void* context) {
  Host* host = context;
  pthread_mutex_lock(&host->lock);
  ++host->wakeUps;
  Signal(host);
  pthread_mutex_unlock(&host->lock);
}

/* Main thread, inside SyncUIShow. */
static void OnProgress(void* context, void* sender, const TProgressInfo* info) {
  Host* host = context;
  (void)sender;
  pthread_mutex_lock(&host->lock);
  ++host->progressEvents;
  if (!pthread_equal(pthread_self(), host->mainThread)) host->progressOffMain = true;
  if (info->TaskIndex < 0 || info->TaskIndex >= BATCH_TASKS)
    host->progressBadIndex = true;
  else
    host->lastTime[info->TaskIndex] = info->CurrentTime;
  pthread_mutex_unlock(&host->lock);
}

/* Delivery thread: copies the event (its text is valid only now). */
static void OnTerminate(void* context, void* sender, const TTerminateInfo* info) {
  Host* host = context;
  (void)sender;
  pthread_mutex_lock(&host->lock);
  if (host->endCount < BATCH_EVENTS) {
    TaskEnd* end = &host->ends[host->endCount++];
    end->index = info->TaskIndex;
    end->finished = info->Finished;
    end->failed = info->Exception;
    end->warning = info->Warning;
    snprintf(end->message, sizeof end->message, "%s",
             info->ExceptionMsg ? info->ExceptionMsg : "(null)");
  }
  Signal(host);
  pthread_mutex_unlock(&host->lock);
}

/* Conversion thread.  Task 0 looks at one picture and leaves it; task 1
 * paints every picture mid-grey, which the engine writes back into the frame. */
static void OnVideoInputHook(void* context, void* sender, THookInfo* info) {
  Host* host = context;
  (void)sender;
  const TBitmapView* bitmap = info->Bitmap;
  const bool valid = bitmap && bitmap->Bits && bitmap->Width == 320 && bitmap->Height == 240 &&
                     bitmap->BitsPerPixel == 24 && bitmap->RowBytes >= 320 * 3 &&
                     info->Update && !info->StopHook;
  pthread_mutex_lock(&host->lock);
  if (!valid) host->hookBadPicture = true;
  if (info->TaskIndex >= 0 && info->TaskIndex < BATCH_TASKS) ++host->hookCalls[info->TaskIndex];
  pthread_mutex_unlock(&host->lock);
  if (!valid) return;
  if (info->TaskIndex == 0) {
    info->Update = false;
    info->StopHook = true;
  } else {
    for (int32_t row = 0; row < bitmap->Height; ++row)
      memset(bitmap->Bits + (size_t)row * (size_t)bitmap->RowBytes, 0x80,
             (size_t)bitmap->Width * 3);
  }
}

static bool BatchOver(const Host* host) {
  return host->endCount > 0 && host->ends[host->endCount - 1].index == -1;
}

/* The host's main loop: sleep until woken, then run the queued calls. */
static bool ServeBatch(Host* host) {
  struct timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 300;
  for (;;) {
    pthread_mutex_lock(&host->lock);
    while (!host->woken) {
      if (pthread_cond_timedwait(&host->changed, &host->lock, &deadline) != 0) {
        pthread_mutex_unlock(&host->lock);
        return false;
      }
    }
    host->woken = false;
    pthread_mutex_unlock(&host->lock);
    pSyncUIShow();
    pthread_mutex_lock(&host->lock);
    const bool over = BatchOver(host);
    pthread_mutex_unlock(&host->lock);
    if (over) return true;
  }
}

static bool AddConversion(const char* fixture, const char* outdir, const char* name,
                          int32_t expectedIndex, char* output, size_t outputSize) {
  TTaskRecord record;
  memset(&record, 0, sizeof record);
  bool ok = pPreAnalysizeFile(fixture, &record, 0);
  strcpy(record.FormatKey, "mkv");
  strcpy(record.VideoCodec, "h264");
  strcpy(record.AudioCodec, "aac");
  record.Volume = 256;
  snprintf(record.OutputFolder, sizeof record.OutputFolder, "%s", outdir);
  snprintf(record.OutputFileName, sizeof record.OutputFileName, "%s", name);
  pGenerateDefaultOutputFileName(&record);
  const int32_t index = pAddTask(&record);
  if (index != expectedIndex) {
    fprintf(stderr, "AddTask: %d: %s\n", index, ErrorText());
    ok = false;
  }
  snprintf(output, outputSize, "%s/%s", record.OutputFolder, record.OutputFileName);
  pCoreFreeRunTimeBlocks(&record);
  return ok;
}

static void CheckBatch(const char* fixture, const char* outdir) {
  char outputs[BATCH_TASKS][600];
  CHECK(AddConversion(fixture, outdir, "looked_at.mkv", 0, outputs[0], sizeof outputs[0]));
  CHECK(AddConversion(fixture, outdir, "painted.mkv", 1, outputs[1], sizeof outputs[1]));

  static Host host;
  memset(&host, 0, sizeof host);
  pthread_mutex_init(&host.lock, NULL);
  pthread_cond_init(&host.changed, NULL);
  host.mainThread = pthread_self();
  CHECK(pMoveForward(1) == 1 && pMoveBackward(0)); /* exchanged twice: as before */
  CHECK_CODE(CORE_ERR_NONE);
  pRemoveTask(2);
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);
  CHECK(strstr(ErrorText(), "out of bounds") != NULL);
  pStartTask(CoreThreadNormal, 2, OnWakeUp, &host, OnVideoInputHook, &host, OnProgress, &host,
             OnTerminate, &host);
  CHECK_CODE(CORE_ERR_NONE);
  CHECK(ServeBatch(&host));

  pthread_mutex_lock(&host.lock);
  CHECK(host.wakeUps > 0);
  CHECK(host.progressEvents > 0);
  CHECK(!host.progressOffMain);
  CHECK(!host.progressBadIndex);
  CHECK(host.lastTime[0] >= 1800000 && host.lastTime[1] >= 1800000);
  CHECK(!host.hookBadPicture);
  CHECK(host.hookCalls[0] == 1); /* StopHook ended its hook */
  CHECK(host.hookCalls[1] >= 48);
  CHECK(host.endCount == BATCH_TASKS + 1);
  bool seen[BATCH_TASKS] = {false, false};
  for (int i = 0; i < host.endCount - 1; ++i) {
    const TaskEnd* end = &host.ends[i];
    CHECK(end->index >= 0 && end->index < BATCH_TASKS);
    CHECK(end->finished && !end->failed && !end->warning && strcmp(end->message, "") == 0);
    if (end->index >= 0 && end->index < BATCH_TASKS) seen[end->index] = true;
  }
  CHECK(seen[0] && seen[1]);
  const TaskEnd* final = &host.ends[host.endCount - 1];
  CHECK(final->index == -1 && final->finished && !final->failed && !final->warning);
  pthread_mutex_unlock(&host.lock);

  /* Each task's log of warnings and errors: measured, then copied whole or
   * cut; none for a task outside the list. */
  for (int i = 0; i < BATCH_TASKS; ++i) {
    const size_t length = pCoreGetTaskLog(i, NULL, 0);
    CHECK_CODE(CORE_ERR_NONE);
    char whole[4096];
    CHECK(pCoreGetTaskLog(i, whole, sizeof whole) == length);
    if (length < sizeof whole) CHECK(strlen(whole) == length);
    if (length > 0 && length < sizeof whole) CHECK(whole[length - 1] == '\n');
    char cut[4];
    CHECK(pCoreGetTaskLog(i, cut, sizeof cut) == length);
    CHECK(strlen(cut) == (length < sizeof cut ? length : sizeof cut - 1));
  }
  CHECK(pCoreGetTaskLog(BATCH_TASKS, NULL, 0) == 0);
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);

  /* Each finished output is under its own name; while it was written it was
   * this process's hidden part, which no clean-up takes for a stale one. */
  for (int i = 0; i < BATCH_TASKS; ++i) {
    char kept[600] = "untouched";
    CHECK(pCoreGetTaskOutputFile(i, kept, sizeof kept) == strlen(outputs[i]));
    CHECK_CODE(CORE_ERR_NONE);
    CHECK(strcmp(kept, outputs[i]) == 0);
  }
  CHECK(pCoreGetTaskOutputFile(BATCH_TASKS, NULL, 0) == 0);
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT);
  char part[700];
  const size_t partLength = pCoreGetOutputPartName(outputs[0], part, sizeof part);
  CHECK(partLength == strlen(part) && partLength > strlen(outputs[0]));
  CHECK(strstr(part, "/.looked_at.vidora-") != NULL);
  CHECK(partLength > 9 && strcmp(part + partLength - 9, ".part.mkv") == 0);
  CHECK(pCoreGetOutputPartName(outputs[0], NULL, 0) == partLength);
  char none[8] = "x";
  CHECK(pCoreGetOutputPartName("", none, sizeof none) == 0 && none[0] == '\0');
  FILE* ours = fopen(part, "w");
  CHECK(ours != NULL);
  if (ours) fclose(ours);
  CHECK(pCoreRemoveStaleOutputParts(outdir) == 0);
  CHECK(pCoreRemoveStaleOutputParts(NULL) == -1);
  CHECK(remove(part) == 0); /* it was still there */
  CHECK_CODE(CORE_ERR_BAD_ARGUMENT); /* left alone by the two functions */

  /* The finished batch keeps the list closed until it is cleared. */
  CHECK(!pMoveBackward(0));
  CHECK(strstr(ErrorText(), "while working") != NULL);
  CHECK_CODE(CORE_ERR_BUSY);
  pStartTask(CoreThreadNormal, 2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  CHECK_CODE(CORE_ERR_BUSY);
  pClearTaskList();
  CHECK_CODE(CORE_ERR_NONE);
  CHECK(!pMoveBackward(1)); /* an empty list */
  for (int i = 0; i < BATCH_TASKS; ++i) printf("output %d %s\n", i, outputs[i]);
  pthread_cond_destroy(&host.changed);
  pthread_mutex_destroy(&host.lock);
}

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

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: corehost LIBCORE FIXTURE OUTDIR\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "FAIL: dlopen: %s\n", dlerror());
    return 1;
  }
  if (!Bind(library)) return 1;
  const char* fixture = argv[2];
  const char* outdir = argv[3];

  CHECK_CODE(CORE_ERR_NONE); /* before any call */
  CHECK(pCoreGetApiVersion() == CORE_API_VERSION);
  CheckWithoutSession(fixture);
  CheckDvdSource();
  CHECK(pInitFFMPEG(""));
  CHECK_CODE(CORE_ERR_NONE);
  CHECK(pInitFFMPEG("/no/such/folder")); /* loaded already: nothing to load */
  CHECK(pGetLastError() != NULL);
  CheckProbe(fixture, outdir);
  CheckFrames(fixture);
  CheckNames(outdir);
  CheckBlocks();
  CheckTaskEdges(fixture, outdir);
  CheckGarbageRecord(outdir);
  CHECK(pSyncUIShow() == false); /* nothing queued */
  CheckBatch(fixture, outdir);

  pFinalizeFFMPEG();
  CHECK_CODE(CORE_ERR_NONE);
  CHECK(pGetLastError() == NULL);
  CheckWithoutSession(fixture);
  CHECK(pInitFFMPEG(NULL));
  pFinalizeFFMPEG();
  pFinalizeFFMPEG(); /* twice is harmless */

  if (failures == 0) printf("corehost: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
