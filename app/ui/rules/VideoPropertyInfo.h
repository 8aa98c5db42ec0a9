// The lines of the media information dialog ("文件信息") for one task: what
// the pre-analysis of its input found, as a tree of three nodes (常规, 视频,
// 音频) with their lines.  Plain data, no widgets: the dialog (ui/) shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TaskRecord.h"

namespace vidora {

// One top node of the tree and its child lines (UTF-8).
struct TPropertyNode {
  std::string caption;
  std::vector<std::string> lines;
};

class TVideoPropertyInfo {
 public:
  // 常规 (always), 视频 (when the input has video), 音频 (when it has audio),
  // in this order.
  static std::vector<TPropertyNode> Build(const TTaskRecord& task);

  // Whole seconds as "h:m:s" without leading zeros, "00" in place of no
  // hours and "00:00" in place of no minutes: 5 s "00:00:5", 125 s "00:2:5",
  // 3725 s "1:2:5".
  static std::string DurationText(int64_t microseconds);
  // Bytes as in the progress display: "%.2fK" of size / 1024, divided again
  // as "%.2fM" while above 1024, and "%.2fG" while still above 1024.
  static std::string FileSizeText(int64_t bytes);
};

}  // namespace vidora
