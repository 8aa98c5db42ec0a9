/*
 * Lets a script file stand in for a real input. ReadScriptInput loads the script and replaces the
 * file name with the real input's, so it has to run before that input is opened.
 * AdoptScriptStreams runs on the opened context: it keeps only the first video and audio streams,
 * records the size of the delivered picture in the settings, and builds a trial picture filter so
 * that a bad script fails before conversion starts. During decoding, FilterScriptPicture passes
 * each picture through a filter kept on the input stream, which is rebuilt whenever the picture's
 * size or format changes.
 */
#include "FFmpegScriptInput.h"

#include <exception>

#include "FFApi.h"
#include "FFLog.h"
#include "FFmpeg.h"
#include "FFmpegTranscode.h"
#include "ScriptPictureFilter.h"

namespace vidora {

namespace {

// The first stream of a kind, or -1.
int FirstStream(const AVFormatContext* context, AVMediaType type) {
  // Attached pictures such as cover art are skipped, so a cover image is never taken as the video.
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (context->streams[i]->codecpar->codec_type == type &&
        !(context->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return int(i);
  return -1;
}

// Microseconds from the start of the real input: the script's own clock, on
// which the subtitle's cue times are measured.
int64_t ScriptTime(const TInputStream& ist, const AVFrame* frame) {
  const AVStream* stream = ist.Stream;
  int64_t pts = frame->best_effort_timestamp;
  if (pts == AV_NOPTS_VALUE) return ist.Pts;
  // Subtracting the stream's start time makes the clock begin at zero.
  if (stream->start_time != AV_NOPTS_VALUE) pts -= stream->start_time;
  return ff::av_rescale_q(pts, stream->time_base, AV_TIME_BASE_Q);
}

}  // namespace

bool ReadScriptInput(TInputFile& input, std::string& failureText) {
  // Inputs that are not scripts pass through untouched.
  if (!IsScriptName(input.FileName)) return true;
  auto source = std::make_shared<TScriptSource>();
  if (!LoadScriptSource(input.FileName, *source, failureText)) return false;
  // From here on the input is the real one: messages and dumps name it.
  input.FileName = source->Request.Input;
  input.Script = std::move(source);
  return true;
}

bool AdoptScriptStreams(TInputFile& input, TFFmpegSettings& settings, std::string& failureText) {
  if (!input.Script) return true;
  AVFormatContext* context = input.Context.get();
  const int video = FirstStream(context, AVMEDIA_TYPE_VIDEO);
  const int audio = FirstStream(context, AVMEDIA_TYPE_AUDIO);
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (int(i) != video && int(i) != audio) context->streams[i]->discard = AVDISCARD_ALL;
  if (video < 0) return true;
  const AVCodecParameters* par = context->streams[video]->codecpar;
  const AVPixelFormat format = AVPixelFormat(par->format);
  // The pending size is the delivered picture's (of the first video stream).
  if (par->width > 0 && par->height > 0) {
    // Only the width can change with the script; the height is kept.
    settings.FrameWidth = ScriptPictureWidth(input.Script->Request, par->width, format);
    settings.FrameHeight = par->height;
  }
  if (!ScriptFiltersPictures(input.Script->Request) || format == AV_PIX_FMT_NONE ||
      par->width <= 0 || par->height <= 0)
    return true;
  // The trial filter is built and thrown away, so that errors in the script show up before any
  // conversion.
  try {
    TScriptPictureFilter trial(*input.Script, par->width, par->height, format,
                               context->streams[video]->sample_aspect_ratio);
  } catch (const std::exception& error) {
    failureText = error.what();
    return false;
  }
  return true;
}

int ScriptDeliveredWidth(const TInputFile& input, int width, int format) {
  return input.Script ? ScriptPictureWidth(input.Script->Request, width, AVPixelFormat(format))
                      : width;
}

bool ScriptNeedsDecodedVideo(const TInputFile& input) {
  return input.Script && ScriptFiltersPictures(input.Script->Request);
}

AVFrame* FilterScriptPicture(TInputStream& ist, const TInputFile& input, AVFrame* frame) {
  if (!ScriptNeedsDecodedVideo(input)) return frame;
  try {
    // A filter is built on the first picture and rebuilt whenever the picture no longer fits it.
    if (!ist.ScriptFilter || !ist.ScriptFilter->Fits(frame->width, frame->height, frame->format))
      ist.ScriptFilter = std::make_unique<TScriptPictureFilter>(
          *input.Script, frame->width, frame->height, AVPixelFormat(frame->format),
          frame->sample_aspect_ratio);
    return ist.ScriptFilter->Filter(frame, ScriptTime(ist, frame));
  } catch (const FFmpegException&) {
    throw;
  } catch (const std::exception& error) {
    throw FFmpegException(error.what());
  }
}

}  // namespace vidora
