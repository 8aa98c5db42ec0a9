// vidora-cli: batch conversion on the command line over libCore.so.
//
// The program uses nothing of the engine but Core.h.  It opens one engine
// session with the media libraries of its library folder (or the system's),
// runs the one command of its command line, and closes the session again.
// The library folder is <base>/Lib, where <base> is $VIDORA_HOME or the
// program's folder; an installed copy (bin/vidora-cli beside share/vidora)
// uses its own lib/vidora (ProgramFolders.h).  Its output formats are those
// of the GUI's catalogue (see CataloguePaths), which it only reads: it keeps
// no profile.
//
// Start-up does only what the command needs: the catalogue is read when a
// format is first needed (-f, --formats, a conversion), never for --help,
// --info or a DVD listing, and the session loads the media libraries a
// conversion always uses (the filter library follows when a picture is
// first filtered).
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <vidora/Core.h>

#include "CliArgs.h"
#include "CliSignals.h"
#include "CliText.h"
#include "CommandSupport.h"
#include "Conversions.h"
#include "FormatTable.h"
#include "ProgramFolders.h"
#include "ProgressView.h"

namespace {

using namespace vidora::cli;

std::string HomeFolder() {
  const char* home = std::getenv("VIDORA_HOME");
  return home && *home ? std::string(home) : "";
}

vidora::TShippedFolders Shipped() {
  return vidora::FindShippedFolders(vidora::ExecutableFolder(), HomeFolder());
}

// Where the catalogue may be, first found wins: the base folder's Profiles
// ($VIDORA_HOME's when set, else the user's data folder, where an installed
// program keeps the catalogue the GUI edits), then the shipped copy.
std::vector<std::string> CataloguePaths() {
  const std::string file = "/Profiles/CFList.dat";
  std::vector<std::string> paths;
  const std::string home = HomeFolder();
  if (!home.empty()) {
    paths.push_back(home + file);
  } else {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* user = std::getenv("HOME");
    if (data && *data)
      paths.push_back(std::string(data) + "/Vidora" + file);
    else if (user && *user)
      paths.push_back(std::string(user) + "/.local/share/Vidora" + file);
  }
  paths.push_back(Shipped().DataFolder + file);
  return paths;
}

// Reads the catalogue the first time a format is needed; a damaged one is
// reported then.  False when no catalogue could be read.
bool LoadCatalogueOnce() {
  static const bool read = [] {
    const bool found = LoadFormatCatalogue(CataloguePaths());
    if (found && !CatalogueProblem().empty())
      std::fprintf(stderr, "vidora-cli: warning: %s\n", EscapeControls(CatalogueProblem()).c_str());
    return found;
  }();
  return read;
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int RunCommand(const TCliContext& context) {
  switch (context.options.mode) {
    case TCliMode::Convert:
      return ConvertFiles(context);
    case TCliMode::Join:
      return JoinFiles(context);
    case TCliMode::DvdList:
      return ListDvdTitles(context);
    case TCliMode::DvdConvert:
      return ConvertDvdTitle(context);
    case TCliMode::Info:
      return PrintInfo(context);
    case TCliMode::Formats:
    case TCliMode::Help:
      break;
  }
  return ExitUsage;
}

int ListFormats() {
  LoadCatalogueOnce();
  if (Formats().empty()) {
    std::fprintf(stderr, "vidora-cli: %s\n", EscapeControls(CatalogueProblem()).c_str());
    return ExitSomeFailed;
  }
  std::fputs(FormatListing().c_str(), stdout);
  return ExitAllFinished;
}

// The conversion's format (mp4 when -f did not name one) is in the
// catalogue; else says so.
bool FormatKnown(const std::string& key) {
  LoadCatalogueOnce();
  if (FindFormat(key)) return true;
  std::fprintf(stderr, "vidora-cli: %s\n", EscapeControls(UnknownFormatText(key)).c_str());
  return false;
}

int Main(int argc, char** argv) {
  // Before any thread starts (setenv is not safe beside a thread reading the
  // environment): the scrambler's cipher library (Botan) would lock a pool
  // of memory pages on its first use and unlock them at exit, which guards
  // nothing here, as the catalogue holds no secret; a setting of the user's
  // own stays.  Then the signals become the watcher's alone.
  setenv("BOTAN_MLOCK_POOL_SIZE", "0", 0);
  TSignalWatch signals;
  const TParseResult parsed = ParseCommandLine(argc, argv, [] { LoadCatalogueOnce(); });
  if (!parsed.ok) {
    std::fprintf(stderr, "vidora-cli: %s\nTry 'vidora-cli --help' for more information.\n",
                 EscapeControls(parsed.error).c_str());
    return ExitUsage;
  }
  if (parsed.options.mode == TCliMode::Help) {
    std::fputs(UsageText("vidora-cli").c_str(), stdout);
    return ExitAllFinished;
  }
  if (parsed.options.mode == TCliMode::Formats) return ListFormats();
  const bool converts = parsed.options.mode == TCliMode::Convert ||
                        parsed.options.mode == TCliMode::Join ||
                        parsed.options.mode == TCliMode::DvdConvert;
  if (converts && !FormatKnown(parsed.options.formatKey)) return ExitSomeFailed;
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  TProgressView view(stdout, stderr, terminal, parsed.options.quiet,
                     terminal ? TerminalColumns() : 80);
  const vidora::TShippedFolders shipped = Shipped();
  const TCliContext context{parsed.options, view, shipped.LibraryFolder, shipped.PluginFolder, signals};
  if (!InitFFMPEG(context.libraryFolder.c_str())) {
    view.Error("vidora-cli: cannot load the media libraries: " + EngineError());
    FinalizeFFMPEG();
    return ExitSomeFailed;
  }
  const int status = RunCommand(context);
  FinalizeFFMPEG();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vidora-cli: %s\n", error.what());
    return ExitSomeFailed;
  }
}
