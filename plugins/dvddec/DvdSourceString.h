// The DVD source string the host hands to DVDStreamOpen:
//   "opendvd:<path>|Title=%d,FromChapter=%d,ToChapter=%d,AudioID=%d,
//    SubtitleID=%d,AudioChannels=%d,Deinterlace=%d"
// (one line).  The path runs to the last '|', so a path may itself hold '|';
// the fields follow in this order with decimal values and nothing else.
#pragma once

#include <string>

namespace dvddec {

struct TSourceSelection {
  std::string path;
  int title = 0;          // 1-based
  int fromChapter = 0;    // 1-based, inclusive
  int toChapter = 0;
  int audioId = 0;
  int subtitleId = 0;
  int audioChannels = 0;
  int deinterlace = 0;
};

// Strict parse: a missing, extra or reordered field, a sign or letter out of
// place, a value outside int32, a title or chapter below 1, a reversed
// chapter range, negative ids or channels, a deinterlace value other than 0
// or -1, or an empty path all fail.
bool ParseSourceString(const std::string& text, TSourceSelection* out);

}  // namespace dvddec
