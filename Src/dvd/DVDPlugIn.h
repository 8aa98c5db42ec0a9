// Binding of the DVD plug-in library (libdvddec.so): loading, title listing,
// optical drives and the "opendvd:" inputs.  The plug-in's interface is
// DVDPlugInApi.h; the source string's parser and formatter are DVDSource.h.
//
// The plug-in is loaded once, at start-up, from the library folder and stays
// loaded until the process ends (UnloadDVDPlugin exists for orderly
// shut-down and tests).  Loading it also registers the "opendvd:" source with
// the engine's URL opener, so OpenInput("opendvd:...") reads the chosen
// chapters of a DVD title as an MPEG program stream.
//
// Threads: LoadDVDPlugin, UnloadDVDPlugin, EnumDVDTitles and GetDVDTitle run
// on the main thread; "opendvd:" inputs may be opened and read on any thread
// (each input owns its own plug-in stream handle).  Unload only while no
// "opendvd:" input is open.
//
// How the transcoder uses a DVD source (the selection values travel in the
// source string, which is also the input's file name):
//  1. ParseDVDSource(fileName, &source) gives the selection;
//  2. OpenInput(fileName) and avformat_find_stream_info on the result;
//  3. FindDVDStreams(input, source) gives the indexes of the video and the
//     chosen audio and subtitle streams: only those are mapped to the output;
//     -1 maps none of that kind (AudioID/SubtitleID 0, or the id was not seen
//     while probing); audio and subtitle packets before its startTime are
//     dropped;
//  4. source.selection.AudioChannels is the output's audio channel count and
//     source.selection.Deinterlace (-1) switches the deinterlacing filter on.
// Several source strings of one DVD task are opened one after another and
// joined into one output.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <vidora/DVDPlugInApi.h>

#include "DVDSource.h"

extern "C" {
struct AVFormatContext;
}

namespace vidora {

constexpr const char* DVDPluginFileName = "libdvddec.so";

// The plug-in's title record (DVDPlugInApi.h), also reachable as
// vidora::TDVDTitleInfo.
using ::TDVDTitleInfo;

// Loads libdvddec.so from folder (the system search path when the folder
// does not hold it; an empty folder means the search path only), binds its
// entry points, calls DVDInitialize(initText) and registers the "opendvd:"
// source.  True at once when already loaded.  On failure nothing stays
// loaded or bound and DVDPluginErrorText says why.
bool LoadDVDPlugin(const std::string& folder, const std::string& initText);
bool DVDPluginLoaded();
// Why the last LoadDVDPlugin failed; empty after a success.
const std::string& DVDPluginErrorText();
// Unregisters "opendvd:" and clears the entry points.  No "opendvd:" input may
// be open.  Safe when not loaded.
void UnloadDVDPlugin();

// The plug-in's title count for a drive, DVD folder or ISO image: 0 or less
// when there is none or the source is no DVD.  The plug-in must be loaded
// (assertion "DVD plug-in library is not loaded."; -1 in release builds).
int EnumDVDTitles(const std::string& path);
// Zeroes info and has the plug-in fill it for the 0-based title of the last
// EnumDVDTitles.  Same precondition as EnumDVDTitles (false in release builds).
bool GetDVDTitle(int index, TDVDTitleInfo& info);

// Optical drives on this system: returns their number and, when list is
// given, appends their roots (device paths such as "/dev/sr0", ascending).
// The kernel's /proc/sys/dev/cdrom/info names them; without it, /dev/sr*.
int ListDVDDrives(std::vector<std::string>* list);
// The device paths named on the "drive name:" line of a
// /proc/sys/dev/cdrom/info text, ascending; empty when there is none.
std::vector<std::string> ParseCdromInfo(const std::string& text);

// True when an AVStream id set by the MPEG-PS demuxer belongs to the DVD
// stream entry id: sub-streams of private stream 1 (AC-3, DTS, LPCM,
// subpictures) keep their sub-stream id; MPEG audio 0xC0+n appears with its
// start code, 0x1C0+n.
bool DVDStreamIdMatches(int entryId, int avStreamId);

struct TDVDStreamSelection {
  int videoIndex = -1;     // AVStream index of the title's video; -1 = none
  int audioIndex = -1;     // AVStream index of AudioID; -1 = none
  int subtitleIndex = -1;  // AVStream index of SubtitleID; -1 = none
  // Start of the video in AV_TIME_BASE units; INT64_MIN when unknown.
  int64_t startTime = std::numeric_limits<int64_t>::min();
};
// The streams of an opened DVD title input that the source selects.  A
// subpicture stream appears in the input only once a packet of it was read
// (while probing stream information or later), so run
// avformat_find_stream_info first.
//
// A chapter range starts on a video unit boundary, but a DVD multiplex
// carries audio some half second behind the video of the same time, so the
// range begins with audio of the previous chapter (and ends without the last
// half second of its own).  The transcoder drops audio and subtitle packets
// that end before startTime so the output starts with the chapter.
TDVDStreamSelection FindDVDStreams(const AVFormatContext* input, const TDVDSource& source);

}  // namespace vidora
