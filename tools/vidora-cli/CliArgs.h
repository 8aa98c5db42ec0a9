// Command line of vidora-cli.
//
//   vidora-cli [options] INPUT...
//   vidora-cli [options] --join NAME INPUT...
//   vidora-cli --dvd PATH --list
//   vidora-cli [options] --dvd PATH --title N [--chapters A-B] [--audio ID]
//              [--subtitle ID] [--deinterlace]
//   vidora-cli --info FILE
//   vidora-cli --formats
//
// Parsing is pure: it checks the syntax and the ranges of every value and
// that the options fit together, and leaves files and formats to the run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vidora::cli {

enum class TCliMode {
  Convert,     // each input into its own output
  Join,        // all inputs into one output
  DvdList,     // list a DVD's titles
  DvdConvert,  // convert one DVD title
  Info,        // print a file's information text
  Formats,     // list the output formats
  Help,        // print the usage text
};

struct TFrameSize {
  int width = 0;
  int height = 0;
};

struct TChapterRange {
  int from = 1;
  int to = 1;
};

struct TTimeRange {
  int64_t start = 0;  // microseconds
  int64_t end = 0;    // microseconds, above start
};

struct TCliOptions {
  TCliMode mode = TCliMode::Convert;
  std::vector<std::string> inputs;
  std::string formatKey = "mp4";         // -f (a key or a name): the format's key
  std::string outputFolder;              // -o; empty: the current folder
  std::optional<std::string> videoCodec;     // --vcodec
  std::optional<std::string> audioCodec;     // --acodec
  std::optional<TFrameSize> frameSize;       // --size
  std::optional<double> frameRate;           // --fps
  std::optional<int> videoKbit;              // --vb
  std::optional<int> audioKbit;              // --ab
  std::optional<int> sampleRate;             // --ar
  std::optional<int> channels;               // --ac
  std::optional<int> volumePercent;          // --volume
  std::optional<TTimeRange> trim;            // --trim
  int jobs = 1;                              // -j
  std::string joinName;                      // --join
  std::string dvdPath;                       // --dvd
  int dvdTitle = 0;                          // --title, 1-based
  std::optional<TChapterRange> chapters;     // --chapters
  std::optional<int> audioId;                // --audio
  std::optional<int> subtitleId;             // --subtitle
  bool deinterlace = false;                  // --deinterlace
  std::string infoFile;                      // --info
  std::string subtitleFile;                  // --subtitles: burnt into every input
  std::string subtitleCharset;               // --subtitle-charset: its character set
  bool noSubtitles = false;                  // --no-subtitles: none beside the inputs either
  bool quiet = false;                        // -q
};

struct TParseResult {
  bool ok = false;
  std::string error;  // what is wrong, when not ok
  TCliOptions options;
};

// Parses argv[1] .. argv[argc - 1].  Long options take their value as the
// next argument or after "=" ("--vb 800", "--vb=800"), short options as the
// next argument or attached ("-j 2", "-j2"); "--" ends the options.
// An unknown option, a missing or malformed value, a value out of range, an
// unknown format key, or options that do not fit together give ok false.
// The format of -f is looked up in the loaded catalogue (FormatTable.h);
// beforeFormatLookup, when given, runs once before the first lookup, so that
// a command line without -f is parsed without reading the catalogue.
TParseResult ParseCommandLine(int argc, const char* const* argv,
                              const std::function<void()>& beforeFormatLookup = {});

// The usage text, naming the program as `program`.
std::string UsageText(const std::string& program);

// Exit statuses.
inline constexpr int ExitAllFinished = 0;
inline constexpr int ExitSomeFailed = 1;
inline constexpr int ExitUsage = 2;
// Stopped by Ctrl-C, SIGTERM, SIGHUP or a closed standard output.
inline constexpr int ExitInterrupted = 130;

}  // namespace vidora::cli
