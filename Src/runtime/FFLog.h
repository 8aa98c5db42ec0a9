// The process-wide logger of the media layer.
//
// TFFLogger collects the FFmpeg libraries' messages (through the library log
// callback) and the components' own messages, and hands them line by line to
// its OnLog event.  There is at most one logger per process; DefaultLogger()
// creates one on demand.  The logger owns the library's log level.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

#include "FFLoad.h"

namespace vidora {

enum TLogLevel : uint8_t {
  llQuiet = 0,
  llPanic,
  llFatal,
  llError,
  llWarning,
  llInfo,
  llVerbose,
  llDebug,
};

// Library level (-8, 0, 8, ... 48) to TLogLevel and back.
TLogLevel LibraryToLogLevel(int level);
int LogLevelToLibrary(TLogLevel level);

using TLogEvent = std::function<void(const void* sender, uint32_t threadId, TLogLevel level,
                                     const std::string& message)>;

class TFFLogger : public TFFBaseComponent {
 public:
  // A logger created by the host replaces one created on demand; a second
  // host logger is a programming error (assertion).
  TFFLogger();
  ~TFFLogger() override;
  TFFLogger(const TFFLogger&) = delete;
  TFFLogger& operator=(const TFFLogger&) = delete;

  TLogLevel LogLevel() const { return logLevel_; }
  // Stores the level and pushes it to the library (which then produces only
  // messages at or below it).
  void SetLogLevel(TLogLevel level);
  // "quiet" ... "debug" (any case) or a decimal library level.  Throws
  // std::invalid_argument for any other text.
  void SetLogLevelText(const std::string& text);

  bool TriggerEventInMainThread = true;
  TLogEvent OnLog;

  // Components' entry points: delivered when level <= LogLevel, or when level
  // is llVerbose and LogLevel is not llQuiet.
  void Log(const void* sender, TLogLevel level, const std::string& message);
  void LogFmt(const void* sender, TLogLevel level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // Installs the library log callback and pushes the level (the loader calls it
  // when avutil is bound); Unhook restores the library's default callback.
  void HookLibraryLog();
  void UnhookLibraryLog();

  bool AutoCreated() const { return autoCreated_; }

  // The library log callback itself; exposed for tests.
  static void LibraryLogCallback(void* context, int level, const char* format, va_list args);

 private:
  friend TFFLogger& DefaultLogger();
  void PushLevel();
  void Deliver(uint32_t threadId, TLogLevel level, const std::string& message, const void* sender);

  bool autoCreated_ = false;
  TLogLevel logLevel_ = llInfo;
};

// The process-wide logger, created (AutoCreated) when none exists.
TFFLogger& DefaultLogger();

// Convenience: log through the process-wide logger without a sender.
void LogMessage(TLogLevel level, const std::string& message);

// Forgets every thread's unfinished line, the last emitted chunk and the
// repeat counter (used between tests and at shutdown).
void ResetLogLines();

// Hands the warnings and errors logged on the calling thread (levels llQuiet
// up to llWarning: the library's messages and the components' own) to
// `sink` while it lives, whatever the logger's handler does with them: a
// conversion keeps the lines that explain its failure.  The sink runs on the
// logging thread with no log-layer lock held.  Collectors nest; the
// innermost one collects.
class TLogCollector {
 public:
  using TSink = std::function<void(TLogLevel level, const std::string& line)>;
  explicit TLogCollector(TSink sink);
  ~TLogCollector();
  TLogCollector(const TLogCollector&) = delete;
  TLogCollector& operator=(const TLogCollector&) = delete;

  // Hands `line` to the calling thread's collector when it is a warning or
  // worse.
  static void Collect(TLogLevel level, const std::string& line);

 private:
  TSink sink_;
  TLogCollector* outer_;
};

// Holds back the calling thread's log lines that would wait for the main
// thread (a logger with TriggerEventInMainThread, logging from another
// thread) while the thread holds an engine lock that the main thread may
// itself wait for: the codec lock, the interrupt registry, the encoder's
// terminate lock.  The lines go out in order when the thread's outermost hold
// ends, after the lock is released; an exception of a handler is then
// dropped.  Lines a handler takes on the logging thread itself are not held:
// such a handler runs under whatever lock its caller holds (see the lock
// order in CodecLock.h).  Declare the hold before the lock it covers.
class TLogDeliveryHold {
 public:
  TLogDeliveryHold();
  ~TLogDeliveryHold();
  TLogDeliveryHold(const TLogDeliveryHold&) = delete;
  TLogDeliveryHold& operator=(const TLogDeliveryHold&) = delete;
};

}  // namespace vidora
