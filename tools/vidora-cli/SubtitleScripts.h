// Subtitle burn-in for vidora-cli (--subtitles FILE, --subtitle-charset NAME).
//
// The subtitle is burnt in by the rule every host shares (CorePrepareTask
// writes a frame-server script over each input and its subtitle; the Core
// library removes the scripts when the session ends).  Here the subtitle is
// checked, and a character set named on the command line is applied by
// recoding the subtitle to UTF-8 first, so detection has nothing to guess;
// the recoded copy in the scratch folder is removed when the
// TSubtitleScripts object goes.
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
  // The file the scripts name (absolute, or the recoded copy); empty when
  // not Active().
  const std::string& Subtitle() const { return subtitle_; }

 private:
  bool Recode(const std::string& from, const std::string& to);

  const TCliContext& context_;
  std::string subtitle_;             // absolute path of what the scripts name
  std::vector<std::string> written_;  // scratch files to remove
};

}  // namespace vidora::cli
