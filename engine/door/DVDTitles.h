// What the windows use of DVDs, as the door's own records: a title's
// description, the choices for it and their "opendvd:" source string, and
// the optical drives.  The titles themselves are listed through the engine
// session (LoadDVDPlugin, EnumDVDTitles, GetDVDTitle), which reads them from
// the plug-in (Src/dvd/DVDPlugIn.h); the source string is written by the one
// formatter of Src/dvd/api/DVDSource.h.
//
// Plain C++, no media library.  The functions are pure except OpticalDrives,
// which reads the system's drive list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The plug-in's title record (DVDPlugInApi.h).
struct TDVDTitleInfo;

namespace vidora {

// Also reachable as vidora::TDVDTitleInfo, as from DVDPlugIn.h.
using ::TDVDTitleInfo;

// One audio or subtitle stream of a title.
struct TDVDTitleStream {
  int32_t Id = 0;           // the MPEG-PS stream id (DVDPlugInApi.h)
  std::string Description;  // e.g. "English AC3 2ch"
};

// One title as the plug-in described it.
struct TDVDTitle {
  double Length = 0;  // seconds
  int32_t ChapterCount = 0;
  std::vector<TDVDTitleStream> Audio;
  std::vector<TDVDTitleStream> Subtitles;
};

// The choices for one title.
struct TDVDTitleChoice {
  int32_t TitleIndex = 0;    // the plug-in's 0-based index
  int32_t FirstChapter = 1;
  int32_t LastChapter = 1;
  int32_t AudioId = 0;       // 0: the title has no audio
  int32_t SubtitleId = 0;    // 0: the title has no subtitles
  int32_t AudioChannels = 2;
  int32_t Deinterlace = 0;   // -1 deinterlace, 0 not
};

// The title of the plug-in's record.  The plug-in lies outside the program,
// so its counts are cut to what the record's arrays hold (a negative count
// is none, a negative chapter count 0) and each description ends at its
// field's end when the plug-in left it without a terminator.
TDVDTitle DVDTitleOf(const ::TDVDTitleInfo& info);

// The "opendvd:" source string of the chosen title of the DVD at `path`
// (a drive, a DVD folder or an ISO image); the string's title is 1-based.
std::string DVDTitleSourceString(const std::string& path, const TDVDTitleChoice& choice);

// The optical drives of this system (device paths such as "/dev/sr0",
// ascending); empty when there is none.
std::vector<std::string> OpticalDrives();

}  // namespace vidora
