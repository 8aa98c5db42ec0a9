/* Example frame-hook plug-in with Process only: no Configure (so it takes no
 * arguments) and no Release.  It counts the pictures it sees and blackens the
 * first sample of plane 0. */
#include "FrameHookPlugin.h"

static int processCalls;

void Process(void* ctx, FrameHookPicture* picture, enum AVPixelFormat pix_fmt, int width,
             int height, int64_t pts) {
  (void)ctx;
  (void)pix_fmt;
  (void)pts;
  ++processCalls;
  if (width > 0 && height > 0) picture->data[0][0] = 0;
}

int InspectProcessCalls(void) { return processCalls; }
