/* The frame-hook plug-in interface ("vhook").
 *
 * A frame-hook plug-in is a shared library that sees, and may change, every
 * decoded video picture of a conversion before it is encoded.  The engine
 * loads it once per process and keeps it loaded until the program ends; each
 * "vhook" option of a conversion makes one plug-in instance (one context).
 *
 * Exported functions (C linkage, exact names):
 *
 *   int  Configure(void** ctx, int argc, char* argv[]);      optional
 *   void Process(void* ctx, FrameHookPicture* picture, enum AVPixelFormat pix_fmt,
 *                int width, int height, int64_t pts);          required
 *   void Release(void* ctx);                                   optional
 *
 * Configure is called once when the option is given, on the thread that sets
 * the conversion's options.  argv[0] is the module's file name as written in
 * the option, argv[1..argc-1] its arguments, argv[argc] is NULL; the strings
 * belong to the engine and are valid only during the call.  *ctx is NULL on
 * entry; the plug-in may store its own context there.  0 means success; any
 * other result refuses the option.  A plug-in without Configure is accepted
 * only when it is given no arguments (its context stays NULL).
 *
 * Process is called on the conversion thread for every picture, in the order
 * the plug-ins were given.  The picture is writable and belongs to the engine:
 * change it in place, keep no pointer to it after returning.  pts is the
 * picture's presentation time in microseconds.  Width, height and pixel
 * format may change between calls.
 *
 * Release is called once with the context when the conversion is released,
 * on the thread that releases it.  It is not called when Configure failed.
 *
 * A plug-in must not let a C++ exception or a longjmp leave these functions.
 */
#ifndef VIDORA_FRAMEHOOKPLUGIN_H
#define VIDORA_FRAMEHOOKPLUGIN_H

#include <stdint.h>

#include <libavutil/pixfmt.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Four plane pointers and four line sizes (bytes from one row to the next) of
 * a picture, laid out like the library's planes of AV_PIX_FMT_* formats. */
typedef struct FrameHookPicture {
  uint8_t* data[4];
  int linesize[4];
} FrameHookPicture;

typedef int (*FrameHookConfigureProc)(void** ctx, int argc, char* argv[]);
typedef void (*FrameHookProcessProc)(void* ctx, FrameHookPicture* picture,
                                     enum AVPixelFormat pix_fmt, int width, int height,
                                     int64_t pts);
typedef void (*FrameHookReleaseProc)(void* ctx);

#ifdef __cplusplus
}
#endif

#endif /* VIDORA_FRAMEHOOKPLUGIN_H */
