// The commands of vidora-cli over an open engine session: converting files,
// joining them, listing and converting DVD titles, printing a file's
// information.  Each returns the process exit status (CliArgs.h).
#pragma once

#include <string>

#include "CliArgs.h"
#include "CliSignals.h"
#include "ProgressView.h"

namespace vidora::cli {

// Everything the commands share.
struct TCliContext {
  const TCliOptions& options;
  TProgressView& view;
  std::string libraryFolder;  // where the media libraries are looked for first
  std::string pluginFolder;   // where the DVD plug-in is looked for first
  TSignalWatch& signals;
};

int ConvertFiles(const TCliContext& context);
int JoinFiles(const TCliContext& context);
int ListDvdTitles(const TCliContext& context);
int ConvertDvdTitle(const TCliContext& context);
int PrintInfo(const TCliContext& context);

}  // namespace vidora::cli
