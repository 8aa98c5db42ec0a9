// The frame-server layer's picture path: what a generated script does to
// each decoded picture of its real input, done with libavfilter.
//
//   crop      the DirectShow script's fallback reader cuts 4:2:0 pictures to
//             a width that is a multiple of 4;
//   TextSub   libass through the "subtitles" filter, with the subtitle's
//             character set and a CJK-capable fallback font;
//   VobSub    the .idx/.sub pictures overlaid with the "overlay" filter.
//
// Paths never pass through a filter-graph description: every filter is
// created on its own and its options are set one by one (av_opt_set), so a
// path is the option's value whatever characters it has.
//
// A filter works for one picture geometry (size and pixel format) and hands
// back pictures of the same pixel format; it is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FFOwners.h"
#include "FrameServerScript.h"
#include "VobSubTrack.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;
}

namespace vidora {

// Everything a script input needs besides its real input: the parsed
// request, the subtitle's character set and, for VobSub, its pictures.
struct TScriptSource {
  std::string ScriptFile;
  TScriptRequest Request;
  std::string Charset;  // "charenc" of a text subtitle; empty: as it is
  std::shared_ptr<const TVobSubTrack> VobSub;
};

// Reads a script and what its subtitle needs: the character set of a text
// subtitle, the pictures of a VobSub pair.  False with a message naming the
// file at fault: an unreadable or foreign script, a missing subtitle file, a
// .sub without its .idx.  VobSub reading needs avformat and avcodec loaded.
bool LoadScriptSource(const std::string& scriptFile, TScriptSource& source, std::string& errorText);

// True when pictures of this pixel format go through the crop (8-bit 4:2:0).
bool IsCroppedFormat(AVPixelFormat format);
// The width a script delivers for pictures `width` wide in `format`.
int ScriptPictureWidth(const TScriptRequest& request, int width, AVPixelFormat format);
// True when the script changes pictures at all (a subtitle or the crop).
bool ScriptFiltersPictures(const TScriptRequest& request);

class TScriptPictureFilter {
 public:
  // Builds the filters for pictures of this geometry.  Throws
  // std::runtime_error naming the subtitle when a filter cannot be made (the
  // subtitle file cannot be read or parsed, no font, no libass).
  TScriptPictureFilter(const TScriptSource& source, int width, int height, AVPixelFormat format,
                       AVRational sampleAspect);
  ~TScriptPictureFilter();
  TScriptPictureFilter(const TScriptPictureFilter&) = delete;
  TScriptPictureFilter& operator=(const TScriptPictureFilter&) = delete;

  bool Fits(int width, int height, int format) const {
    return width == width_ && height == height_ && format == format_;
  }
  // The picture as the script delivers it at `time` (microseconds from the
  // start of the real input), with the input picture's properties; owned by
  // the filter until the next call.  Throws std::runtime_error when the
  // filters fail.
  AVFrame* Filter(const AVFrame* picture, int64_t time);

 private:
  using TFrame = TFramePtr;

  AVFilterContext* AddSubtitles(AVFilterContext* last);
  AVFilterContext* AddVobSubOverlay(AVFilterContext* last, int width, int height);
  // The overlay picture for an event (transparent for -1), made once per event.
  const AVFrame* Canvas(int event);

  const TScriptSource& source_;
  int width_, height_, format_;
  TFilterGraphPtr graph_;
  AVFilterContext* input_ = nullptr;
  AVFilterContext* canvasInput_ = nullptr;  // VobSub only
  AVFilterContext* output_ = nullptr;
  int canvasWidth_ = 0, canvasHeight_ = 0;
  int canvasEvent_ = -2;  // the event canvas_ shows; -2: none made yet
  TFrame canvas_;
  TFrame result_;
};

}  // namespace vidora
