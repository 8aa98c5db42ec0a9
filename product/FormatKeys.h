// The keys by which hosts name catalogue formats ("vidora-cli -f mp4",
// CorePrepareTask): a format's key is the name of its icon in the resource
// package ("mp4", "mp4-hevc", "iphone"), lower-cased; a format without an
// icon (one a user's saved task added) is keyed by its name ("Android 手机
// (H.264/AAC)" gives "android-h-264-aac"), and a key met twice gets "-2",
// "-3", ... in catalogue order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "OutputFormatList.h"

namespace vidora {

struct TKeyedFormat {
  std::string Key;
  std::string ClassName;  // the name of its class ("" when it has none)
  const TFormatRow* Row = nullptr;
};

// Every format of the catalogue (class rows left out) in catalogue order.
// The rows stay the catalogue's: the list is valid while it is unchanged.
std::vector<TKeyedFormat> KeyedFormats(const TOutputFormatList& catalogue);

// The format of a key, else of a name (letter case ignored); null when none.
const TKeyedFormat* FindKeyedFormat(const std::vector<TKeyedFormat>& formats,
                                    std::string_view keyOrName);

}  // namespace vidora
