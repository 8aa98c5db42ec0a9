/* Example frame-hook plug-in: inverts the 8-bit samples of plane 0 (the luma
 * of planar YUV, or grey) inside a rectangle.
 *
 * Arguments: -x X -y Y -w W -h H (pixels; defaults 0, 0, 16, 16).  Any other
 * argument, a missing value or a value that is not a number refuses the
 * configuration.
 *
 * The Inspect* functions let tests see what the engine handed over; they are
 * not part of the plug-in interface. */
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "FrameHookPlugin.h"

typedef struct InvertRect {
  int x, y, w, h;
} InvertRect;

static int liveContexts;  /* configured and not yet released */
static int processCalls;
static int lastArgc = -1;
static int lastArgvTerminated;
static char configureDirectory[PATH_MAX];
static int64_t lastPts;
static int lastWidth, lastHeight;
static enum AVPixelFormat lastFormat = AV_PIX_FMT_NONE;

static int ParseValue(const char* text, int* value) {
  char* end = NULL;
  long number = strtol(text, &end, 10);
  if (!*text || *end || number < 0 || number > 1000000) return -1;
  *value = (int)number;
  return 0;
}

static int* Field(InvertRect* rect, const char* name) {
  if (strcmp(name, "-x") == 0) return &rect->x;
  if (strcmp(name, "-y") == 0) return &rect->y;
  if (strcmp(name, "-w") == 0) return &rect->w;
  if (strcmp(name, "-h") == 0) return &rect->h;
  return NULL;
}

int Configure(void** ctx, int argc, char* argv[]) {
  InvertRect rect = {0, 0, 16, 16};
  lastArgc = argc;
  lastArgvTerminated = argv[argc] == NULL;
  if (!getcwd(configureDirectory, sizeof configureDirectory)) configureDirectory[0] = 0;
  for (int i = 1; i < argc; i += 2) {
    int* field = Field(&rect, argv[i]);
    if (!field || i + 1 >= argc || ParseValue(argv[i + 1], field) != 0) return -1;
  }
  InvertRect* context = malloc(sizeof *context);
  if (!context) return -1;
  *context = rect;
  *ctx = context;
  ++liveContexts;
  return 0;
}

static int HasBytePlane(enum AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUV420P: case AV_PIX_FMT_YUV422P: case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ420P: case AV_PIX_FMT_YUVJ422P: case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_GRAY8:
      return 1;
    default:
      return 0;
  }
}

void Process(void* ctx, FrameHookPicture* picture, enum AVPixelFormat pix_fmt, int width,
             int height, int64_t pts) {
  const InvertRect* rect = ctx;
  ++processCalls;
  lastPts = pts;
  lastWidth = width;
  lastHeight = height;
  lastFormat = pix_fmt;
  if (!HasBytePlane(pix_fmt)) return;
  int right = rect->x + rect->w < width ? rect->x + rect->w : width;
  int bottom = rect->y + rect->h < height ? rect->y + rect->h : height;
  for (int y = rect->y; y < bottom; ++y) {
    uint8_t* row = picture->data[0] + (ptrdiff_t)y * picture->linesize[0];
    for (int x = rect->x; x < right; ++x) row[x] = (uint8_t)(255 - row[x]);
  }
}

void Release(void* ctx) {
  free(ctx);
  --liveContexts;
}

int InspectLiveContexts(void) { return liveContexts; }
int InspectProcessCalls(void) { return processCalls; }
int InspectLastArgc(void) { return lastArgc; }
int InspectLastArgvTerminated(void) { return lastArgvTerminated; }
const char* InspectConfigureDirectory(void) { return configureDirectory; }
int64_t InspectLastPts(void) { return lastPts; }
int InspectLastWidth(void) { return lastWidth; }
int InspectLastHeight(void) { return lastHeight; }
int InspectLastFormat(void) { return (int)lastFormat; }
