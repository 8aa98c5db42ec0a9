// Media text helpers: the texts the media components show or log for library
// values (error codes, durations, sizes, codecs, media types, metadata, dates),
// and a text splitter.
//
// Every function here is stateless and may be called on any thread; the ones
// that look codecs up need avcodec bound (FFLoad.h), MetadataValue needs avutil.
// The main-thread helpers RunInMainThread and PumpMessages come with this
// header from MainThreadQueue.h.
#pragma once

#include <cstdint>
#include <string>

#include "MainThreadQueue.h"

extern "C" {
struct AVCodecContext;
struct AVCodecParameters;
struct AVDictionary;
}

namespace vidora {

// fileName + ": " + the message of a library error code (negative), or
// "Error number <code> occurred" for a code without a message.
std::string ErrorText(const std::string& fileName, int code);

// "hh:mm:ss.zzz" with whole hours (not wrapped at 24); "N/A" for the no-value
// marker AV_NOPTS_VALUE.  A negative duration gets a leading '-'.
std::string DurationText(int64_t microseconds);

// "1.50 GB", "3.25 MB", "1.00 KB" (binary units, only above each unit), else
// "<n> Byte" (also for negative counts).
std::string SizeText(int64_t bytes);

// Description of a stream's codec for the information records: the short name
// of the encoder (encoder true) or decoder found by the codec identifier, with
// "(long name)" appended when it has one.  Without such a codec: "mpeg2ts" for
// the MPEG-2 TS pseudo codec, else the codec descriptor's name, else the codec
// tag as "ABCD / 0x44434241" when its four bytes are printable or as "0x%04x".
// Returns "" for a null pointer.  Needs avcodec bound.
std::string CodecText(const AVCodecContext* context, bool encoder);
std::string CodecText(const AVCodecParameters* parameters, bool encoder);

// "Video", "Audio", "Data", "Subtitle", "Attachment" for AVMediaType 0..4,
// "Unknown" for anything else.
std::string MediaTypeName(int type);

// Value of the first entry whose key equals key (ASCII case ignored), or def
// when there is none or metadata is null.  Needs avutil bound.
std::string MetadataValue(const AVDictionary* metadata, const std::string& key,
                          const std::string& def);

// Day number of 1970-01-01 in the date-time counting used by the information
// texts (day 0 = 1899-12-30, fraction of a day = time of day).
constexpr double UnixEpochDays = 25569.0;

// Seconds since 1970-01-01 UTC as a local date-time value (days since
// 1899-12-30).  The local offset is the time zone's standard offset: daylight
// saving is never applied.  Re-reads the time-zone setting (tzset) each call.
double UnixToLocalDateTime(int64_t seconds);

// Splits source at the first occurrence of separator: head receives the text
// before it and, with remove, source keeps only the text after it.  When the
// separator does not occur (an empty separator never occurs), head receives
// the whole source and, with remove, source becomes empty.
void SplitAt(std::string& source, const std::string& separator, bool remove,
             std::string& head);

}  // namespace vidora
