// Collects what the process-wide logger delivers while a capture lives.
#pragma once

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FFLog.h"

namespace vidora::test {

// Every line DefaultLogger() hands out, on the logging thread
// (TriggerEventInMainThread is off meanwhile).  A test that makes its own
// logger declares the capture after it.  With a level the logger's level is
// set for the capture's life.
class LogCapture {
 public:
  struct Line {
    const void* sender;
    TLogLevel level;
    std::string text;
  };

  explicit LogCapture(std::optional<TLogLevel> level = std::nullopt) {
    TFFLogger& logger = DefaultLogger();
    savedTrigger_ = logger.TriggerEventInMainThread;
    savedLevel_ = logger.LogLevel();
    logger.TriggerEventInMainThread = false;
    if (level) logger.SetLogLevel(*level);
    restoreLevel_ = level.has_value();
    logger.OnLog = [this](const void* sender, uint32_t, TLogLevel lineLevel,
                          const std::string& text) {
      std::lock_guard lock(mutex_);
      lines_.push_back({sender, lineLevel, text});
    };
  }
  ~LogCapture() {
    TFFLogger& logger = DefaultLogger();
    logger.OnLog = nullptr;
    logger.TriggerEventInMainThread = savedTrigger_;
    if (restoreLevel_) logger.SetLogLevel(savedLevel_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // Lines at `level` equal to text.
  int Count(TLogLevel level, const std::string& text) const {
    std::lock_guard lock(mutex_);
    return int(std::count_if(lines_.begin(), lines_.end(), [&](const Line& line) {
      return line.level == level && line.text == text;
    }));
  }
  bool Has(TLogLevel level, const std::string& text) const { return Count(level, text) > 0; }
  // Lines from `sender` beginning with prefix.
  int CountFrom(const void* sender, const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return int(std::count_if(lines_.begin(), lines_.end(), [&](const Line& line) {
      return line.sender == sender && line.text.rfind(prefix, 0) == 0;
    }));
  }
  // Lines at llWarning or more severe.
  std::vector<std::string> Problems() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> problems;
    for (const Line& line : lines_)
      if (line.level <= llWarning) problems.push_back(line.text);
    return problems;
  }
  // Every line, each ended by a line feed (for failure messages).
  std::string Text() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const Line& line : lines_) all += line.text + "\n";
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  bool savedTrigger_ = true;
  TLogLevel savedLevel_ = llInfo;
  bool restoreLevel_ = false;
};

}  // namespace vidora::test
