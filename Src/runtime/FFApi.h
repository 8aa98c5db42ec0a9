// Declarations of the run-time bound FFmpeg entry points.
//
// The product never links the FFmpeg libraries: every call goes through a
// pointer in namespace ff, bound by the loader (FFLoad.h) with dlsym.  Each
// pointer has the exact type of the function declared by the real header, so
// `ff::av_read_frame(ctx, pkt)` is checked like a direct call.  A pointer is
// nullptr while its library is not loaded.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/eval.h>
#include <libavutil/fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "FFEntryPoints.h"

namespace ff {

#define FF_DECLARE_ENTRY(name) extern decltype(&::name) name;
FF_AVUTIL_ENTRIES(FF_DECLARE_ENTRY, FF_DECLARE_ENTRY, FF_DECLARE_ENTRY)
FF_SWRESAMPLE_ENTRIES(FF_DECLARE_ENTRY, FF_DECLARE_ENTRY, FF_DECLARE_ENTRY)
FF_SWSCALE_ENTRIES(FF_DECLARE_ENTRY, FF_DECLARE_ENTRY, FF_DECLARE_ENTRY)
FF_AVCODEC_ENTRIES(FF_DECLARE_ENTRY, FF_DECLARE_ENTRY, FF_DECLARE_ENTRY)
FF_AVFORMAT_ENTRIES(FF_DECLARE_ENTRY, FF_DECLARE_ENTRY, FF_DECLARE_ENTRY)
FF_AVFILTER_ENTRIES(FF_DECLARE_ENTRY, FF_DECLARE_ENTRY, FF_DECLARE_ENTRY)
FF_AVDEVICE_ENTRIES(FF_DECLARE_ENTRY, FF_DECLARE_ENTRY, FF_DECLARE_ENTRY)
FF_LIBC_ENTRIES(FF_DECLARE_ENTRY, FF_DECLARE_ENTRY, FF_DECLARE_ENTRY)
#undef FF_DECLARE_ENTRY

}  // namespace ff
