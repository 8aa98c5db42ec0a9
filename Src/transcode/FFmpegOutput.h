// Creating the outputs of the transcoder and their streams (the operations of
// TCustomFFmpeg defined in FFmpegOutput.cpp: OpenOutputFile, AddVideoStream,
// AddAudioStream, AddSubtitleStream, AddStream, FindCodecByName, SetupJoin)
// and the helpers they use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
#include <libavutil/rational.h>
struct AVCodec;
struct AVFormatContext;
struct AVOutputFormat;
}

namespace vidora {

// Whether a muxer's default video codec makes an output get a video stream.
// Today's library gives some audio muxers (mp3, flac, aiff) a PNG default for
// a cover picture, and the ipod muxer serves .m4a/.m4b audio files; those
// defaults do not count, so a video converted to an audio format stays audio.
bool FormatHasDefaultVideo(const AVOutputFormat* format, const std::string& fileName);

// Whether an output needs a number pattern in its file name: formats that
// say so, and the image-sequence muxer unless its "update" option is on
// (today's library no longer flags it).
bool NeedsNumberPattern(const AVFormatContext* context);

// The pixel formats an encoder accepts: its own list, or the wider lists of
// MJPEG and LJPEG at unofficial strictness (-1) or below.  Empty: any.
std::vector<AVPixelFormat> EncoderPixelFormats(const AVCodec* encoder, int strictness);

// The pixel format chosen for an encoder: `wanted` when it accepts it, else the
// first it lists.
AVPixelFormat ChooseEncoderPixelFormat(const AVCodec* encoder, int strictness,
                                       AVPixelFormat wanted);

// The pixel format of a new video stream: an H.264 or HEVC encoder that
// takes 8-bit 4:2:0 gets it unless a pixel format was asked for (`asked`),
// so that the output plays on phones, browsers and players whatever the
// source's depth and chroma; any other encoder as ChooseEncoderPixelFormat.
AVPixelFormat DefaultEncoderPixelFormat(const AVCodec* encoder, int strictness,
                                        AVPixelFormat wanted, bool asked);

// Rounds a picture size down to what the chroma planes of `format` can
// halve (even sizes for 4:2:0); true when it changed.  Sizes below one step
// stay as they are.
bool FitSizeToChroma(AVPixelFormat format, int& width, int& height);

// The sample format chosen for an encoder: `wanted` when it takes it, else the
// same samples in the other layout (planar or interleaved) when it takes that
// (no needless change of sample size), else the first it lists.
AVSampleFormat ChooseEncoderSampleFormat(const AVCodec* encoder, AVSampleFormat wanted);

// The listed sample rate nearest to `wanted` (the first of equally near ones);
// for an encoder that lists none, `wanted` brought within the range it takes
// (Windows Media Audio: at most 48000 Hz).
int ChooseEncoderSampleRate(const AVCodec* encoder, int wanted);

// The frame rate of a new video stream: the listed rate nearest to `wanted`
// unless `force` ("force_fps"); for an encoder that lists none, `wanted`
// brought within what it takes (MPEG-4 Part 2: a time base of 16 bits;
// SVT-AV1: at most 240 frames a second).
AVRational ChooseEncoderFrameRate(const AVCodec* encoder, AVRational wanted, bool force);

// The sample aspect ratio for a frame aspect (terms up to 255): aspect x
// height / width, or aspect x 3/4 without a size.
AVRational SampleAspectFor(float aspect, int width, int height);

// "creation_time" text (ISO 8601, UTC) of seconds since 1970.
std::string CreationTimeText(int64_t seconds);

}  // namespace vidora
