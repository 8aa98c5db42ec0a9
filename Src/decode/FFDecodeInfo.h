// The decoder's information records and the information text of an open
// demuxer context.
//
// The functions here only read the context (the stream time-base correction is
// the decoder's job) and need avformat, avcodec and avutil bound (FFLoad.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
struct AVDictionary;
struct AVFormatContext;
struct AVStream;
}

namespace vidora {

// A fraction with the fields of the library's AVRational, so that the
// records below need no library header.
struct TRational {
  int num = 0;
  int den = 0;
};

// Container information.  Numeric fields are -1 when the value is absent.
struct TFileStreamInfo {
  int64_t StartTime = -1;  // microseconds
  int64_t Duration = -1;   // microseconds
  int32_t BitRate = -1;    // bits per second
  int64_t TimeStamp = -1;  // seconds since 1970-01-01 (the "creation_time" tag)
  int32_t Year = -1;       // the "year" (else "date") tag's leading number
  int32_t Track = -1;      // the "track" tag's leading number
  std::string Title, Author, Copyright, Comment, Album, Genre;
};

// One audio stream.  Raw times are in the stream's time base, the others in
// microseconds; numeric fields are -1 when absent.
struct TAudioStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t RawStartTime = -1;
  int64_t StartTime = -1;
  int64_t RawDuration = -1;
  int64_t Duration = -1;
  int32_t BitRate = -1;
  int32_t Channels = -1;
  int32_t SampleRate = -1;
  int32_t SampleFormat = -1;  // AVSampleFormat
};

// One video stream, like TAudioStreamInfo.
struct TVideoStreamInfo {
  std::string Language;
  std::string CodecName;
  int64_t RawStartTime = -1;
  int64_t StartTime = -1;
  int64_t RawDuration = -1;
  int64_t Duration = -1;
  int32_t BitRate = -1;
  int32_t Height = -1;
  int32_t Width = -1;
  // Sample aspect ratio x width / height; 0 without a sample aspect ratio.
  float DisplayAspectRatio = -1.0f;
  int32_t PixelFormat = -1;  // AVPixelFormat
  // Average frame rate, else the real base frame rate.
  TRational FrameRate{-1, -1};
};

// Container values of `context` (which must be open).
void ReadFileStreamInfo(const AVFormatContext* context, TFileStreamInfo& info);
// Stream values; `stream` must be of the record's kind.
void ReadAudioStreamInfo(const AVStream* stream, TAudioStreamInfo& info);
void ReadVideoStreamInfo(const AVStream* stream, TVideoStreamInfo& info);

// The information text of an open context: file lines, metadata, chapters,
// programs and one line per stream, separated by CR LF.  `fileSize` is the
// decoder's FileSize, `info` its GetFileInfo record.
std::string FileInfoText(const AVFormatContext* context, int64_t fileSize,
                         const TFileStreamInfo& info);

// Pieces of the information text, exposed for tests.

// The display name of a stored metadata key ("TIT2" -> "title"); keys
// without a display name are returned unchanged.  Case-sensitive.
std::string DisplayMetadataKey(const std::string& storedKey);
// "<indent>Metadata:" and one "<indent>  <key>: <value>" line per entry
// other than "language"; no lines when there is nothing else.
std::vector<std::string> MetadataBlockLines(const AVDictionary* metadata,
                                            const std::string& indent);
// ", 25 fps", ", 29.97 tbr", ", 90k tbn" for a rate and its unit.
std::string RateText(double value, const char* unit);
// "<seconds>.<microseconds, 6 digits>"; "-0.023220" for -23220.
std::string SecondsText(int64_t microseconds);
// The line describing stream `index` (without its metadata block).
std::string StreamLine(const AVFormatContext* context, int index);

}  // namespace vidora
