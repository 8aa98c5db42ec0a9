// The output formats vidora-cli offers (-f KEY) and how a format and the
// command line's settings go into a task record.
//
// The formats are those of the output format catalogue the GUI uses
// ("Profiles/CFList.dat", shipped with the program): one catalogue for every
// host.  main() loads it before the command line is parsed.  A format's key
// is the name of its icon in the resource package ("mp4", "mp4-hevc",
// "iphone"), lower-cased; a format without an icon (one a user's saved task
// added) is keyed by its name, and a key met twice gets "-2", "-3", ...
//
// A task is made by the rule the window follows (CorePrepareTask), and the
// command line's explicit settings go over it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <vidora/Core.h>
#include "FormatKeys.h"

// The record types are Core.h's (global) ones, named with "::" so that a test
// that also sees the engine's vidora::TTaskRecord cannot confuse them.
namespace vidora::cli {

struct TCliOptions;

struct TCliFormat {
  std::string key;              // -f KEY
  std::string className;        // the name of its class ("" when it has none)
  const TFormatRow* row = nullptr;

  std::string Name() const { return row->Name(); }
  const TFormatParameters& Parameters() const { return row->Record.Parameters; }
};

// Loads the catalogue from the first of `paths` that exists, replacing the
// formats.  False when none exists or it cannot be read; the reason is kept
// for messages (CatalogueProblem).  A damaged file keeps the formats read
// before the damage and reports true.
bool LoadFormatCatalogue(const std::vector<std::string>& paths);
// Why the catalogue is missing or damaged; empty when it loaded completely.
const std::string& CatalogueProblem();
// The file the formats were loaded from; empty before.
const std::string& CataloguePath();

// Every format in catalogue order.
const std::vector<TCliFormat>& Formats();
// The format of a key or a name (letter case ignored); null when unknown.
const TCliFormat* FindFormat(std::string_view keyOrName);
// Keys of the formats whose key or name is close to `text`, best first.
std::vector<std::string> NearFormats(std::string_view text);
// The message for an unknown key: "unknown format key 'x'" and the near
// matches or where the list is.
std::string UnknownFormatText(std::string_view text);
// The --formats listing: each class's name as a heading line, then one
// indented line per format: key, name and codecs.
std::string FormatListing();

// Makes `record` (zero-filled) the task converting `input` into the -f
// format in `folder`, by the rule every host shares (CorePrepareTask: the
// window's format merge, subtitle burn-in, default name), then puts the
// command line's settings over it (ApplyCommandLine).  `subtitle` is the
// file to burn in; empty: the one beside the input unless --no-subtitles.
// False with GetLastError() set.
bool PrepareCliTask(const TCliOptions& options, const std::string& input,
                    const std::string& folder, const std::string& subtitle,
                    ::TTaskRecord& record);

// Puts the command line's explicit settings (codecs, size, frame rate, bit
// rates, sample rate, channels, volume, trim range) over the format's.  A
// size clears the display aspect: the picture keeps its own inside the frame.
void ApplyCommandLine(::TTaskRecord& record, const TCliOptions& options);

// Volume on the engine's scale (256 = unchanged) for a percentage.
int VolumeFromPercent(int percent);

}  // namespace vidora::cli
