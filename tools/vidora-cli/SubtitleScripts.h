// Subtitle burn-in for vidora-cli (--subtitles FILE, --subtitle-charset NAME).
//
// The command line takes the road the GUI takes: each input is probed, a
// frame-server script over it and the subtitle is written with the engine's
// script writer (linked by itself; the Core library leaves the writers out),
// and the script is probed with the saved fields of the real input and
// converted in its place.  The engine opens the script through its own
// frame-server layer.  A character set named on the command line is applied
// by recoding the subtitle to UTF-8 first, so detection has nothing to guess.
//
// Everything a run writes into the scratch folder (scripts, the recoded
// subtitle) is removed when the TSubtitleScripts object goes.
#pragma once

#include <string>
#include <vector>

#include "CommandSupport.h"

namespace vidora::cli {

class TSubtitleScripts {
 public:
  explicit TSubtitleScripts(const TCliContext& context) : context_(context) {}
  ~TSubtitleScripts();
  TSubtitleScripts(const TSubtitleScripts&) = delete;
  TSubtitleScripts& operator=(const TSubtitleScripts&) = delete;

  // True when the run burns a subtitle in.
  bool Active() const { return !context_.options.subtitleFile.empty(); }
  // Checks the subtitle and makes the scratch folder (and the recoded copy
  // for --subtitle-charset).  False with the reason reported.
  bool Prepare();
  // Probes `input` into `record`, through a script when Active(), else as it
  // is.  False with the reason reported.
  bool Probe(const std::string& input, TTaskRecord& record);

 private:
  bool Recode(const std::string& from, const std::string& to);

  const TCliContext& context_;
  std::string subtitle_;             // absolute path of what the scripts name
  std::vector<std::string> written_;  // scratch files to remove
};

}  // namespace vidora::cli
