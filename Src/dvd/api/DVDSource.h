// The DVD source string: one title selection of a DVD as a file name.
//
//   "opendvd:PATH|Title=%d,FromChapter=%d,ToChapter=%d,AudioID=%d,
//    SubtitleID=%d,AudioChannels=%d,Deinterlace=%d"          (one line)
//
// It is the input file name of a DVD task: the plug-in opens it as a byte
// stream (DVDStreamOpen), the engine reads the stream choices from it, and
// hosts build it for the titles they convert.  This unit is the one parser
// and formatter of the string for all of them; it depends on nothing but the
// standard library and the records of DVDPlugInApi.h.  Pure functions, safe
// on any thread.
#pragma once

#include <string>

#include <vidora/DVDPlugInApi.h>

namespace vidora {

constexpr const char* DVDSourcePrefix = "opendvd:";

// What a DVD source string names.
struct TDVDSource {
  std::string path;  // drive device, DVD folder or ISO image; may hold '|'
  TDVDTitleSelection selection{.Title = 1,
                               .FromChapter = 1,
                               .ToChapter = 1,
                               .AudioID = 0,
                               .SubtitleID = 0,
                               .AudioChannels = 2,
                               .Deinterlace = 0};
};

// The string of source, every value written as it is in decimal.
std::string FormatDVDSource(const TDVDSource& source);

// Strict inverse of FormatDVDSource.  The path runs to the last '|'.  Fails on
// a missing, extra or reordered field, a value that is not a decimal int32
// with an optional '-' (no '+', blanks, letters or hex), or values that
// DVDSourceValid refuses.  *out is changed only on success.  Whether the
// title and chapters exist is for the plug-in to say when the source is
// opened.
bool ParseDVDSource(const std::string& text, TDVDSource* out);

// The value rules of a source string: a non-empty path, a title and chapters
// from 1, ToChapter not below FromChapter, ids and channel count not
// negative, and Deinterlace 0 or -1.  What FormatDVDSource writes of a valid
// source, ParseDVDSource reads back unchanged.
bool DVDSourceValid(const TDVDSource& source);

}  // namespace vidora
