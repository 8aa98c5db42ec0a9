/*
 * Routes the FFmpeg libraries' log messages and the components' own messages to one process-wide
 * logger. The library callback formats each message under logMutex, joins fragments into whole
 * lines per thread and folds repeated line-ending chunks into a "Last message repeated" line. Once
 * the lock is released, each line goes to the calling thread's TLogCollector and then to the
 * logger's OnLog handler. Deliver runs the handler directly, queues it for the main thread, or
 * parks it in the thread's held lines while a TLogDeliveryHold is active. The logger owns the
 * library level: PushLevel stores it in libraryLevel and passes it to av_log_set_level.
 */
#include "FFLog.h"

#include <cassert>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "FFApi.h"
#include "MainThreadQueue.h"

namespace vidora {

namespace {

// Log-layer state.  Protected by logMutex: pendingLines, lastChunk,
// repeatCount, libraryLevel and the logger pointers.  A leaf lock
// (CodecLock.h): lines are handed to the handler after it is released.
std::mutex logMutex;
// Keyed by CurrentThreadId, so fragments from different threads never mix; an entry stays,
// possibly empty, once its line is complete, until ResetLogLines clears the map.
std::map<uint32_t, std::string> pendingLines;  // per-thread unfinished line
// Shared by all threads: the last chunk that went into a line, compared against each new chunk to
// detect repeats.
std::string lastChunk;
// How many identical line-ending chunks were dropped since lastChunk was emitted.
int repeatCount = 0;
// Copy of the level pushed to the library, read by LibraryLogCallback to drop messages above it
// before any formatting.
int libraryLevel = AV_LOG_INFO;
// The logger that library lines go to; autoLogger owns it only when DefaultLogger created it.
TFFLogger* processLogger = nullptr;
std::unique_ptr<TFFLogger> autoLogger;

struct LogLine {
  uint32_t threadId;
  int level;
  std::string text;
};

// A line bound for the main thread, held back by a TLogDeliveryHold.
struct HeldLine {
  TLogEvent handler;
  const void* sender;
  uint32_t threadId;
  TLogLevel level;
  std::string message;
};

// Per thread: the depth of TLogDeliveryHold scopes and the lines they hold.
thread_local int holdDepth = 0;
thread_local std::vector<HeldLine> heldLines;
// Per thread: the innermost TLogCollector.
thread_local TLogCollector* threadCollector = nullptr;

// Formats into a 2048-byte buffer first; vsnprintf returns the full length, so a longer message is
// formatted again into a buffer grown in 2048-byte steps from 4096 until it exceeds that length.
// For example, needed 5000 gives 4096 and then 6144. args is copied for each pass because a
// va_list is consumed by use, and a formatting error yields an empty string.
std::string FormatVa(const char* format, va_list args) {
  std::vector<char> buffer(2048, '\0');
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  if (size_t(needed) >= buffer.size()) {
    size_t size = 4096;
    while (size <= size_t(needed)) size += 2048;
    buffer.assign(size, '\0');
    va_copy(copy, args);
    std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
  }
  return std::string(buffer.data(), size_t(needed));
}

std::string FormatPrefix(void* context) {
  if (!context) return std::string();
  // A library log context begins with an AVClass pointer; when that class names a parent context
  // offset, the parent is named first, giving "[parent @ p] [item @ q]".
  const AVClass* avc = *static_cast<AVClass**>(context);
  if (!avc) return std::string();
  char buffer[512];
  std::string prefix;
  if (avc->parent_log_context_offset) {
    void* parent = *reinterpret_cast<void**>(static_cast<uint8_t*>(context) +
                                             avc->parent_log_context_offset);
    if (parent && *static_cast<AVClass**>(parent)) {
      const AVClass* parentClass = *static_cast<AVClass**>(parent);
      std::snprintf(buffer, sizeof buffer, "[%s @ %p] ", parentClass->item_name(parent), parent);
      prefix = buffer;
    }
  }
  std::snprintf(buffer, sizeof buffer, "[%s @ %p]", avc->item_name(context), context);
  return prefix + buffer;
}

// Assembles one library message into complete lines; returns the lines to
// emit.  Runs under logMutex.
std::vector<LogLine> AssembleLines(uint32_t threadId, int level, const std::string& prefix,
                                   const std::string& text) {
  std::vector<LogLine> out;
  // A thread's first message creates its entry empty.
  std::string& pending = pendingLines[threadId];
  // The prefix goes only before the first fragment of a line, so continuation fragments are not
  // tagged again.
  std::string chunk = pending.empty() ? prefix + text : text;
  pending += chunk;
  // A chunk that ends a line and equals the previous chunk is counted instead of emitted, and it
  // is taken back out of pending.
  if (!chunk.empty() && chunk.back() == '\n' && chunk == lastChunk) {
    ++repeatCount;
    pending.erase(pending.size() - chunk.size());
    return out;
  }
  // The first different chunk flushes the count before its own text, so the summary line comes
  // first; it carries this message's thread and level.
  if (repeatCount > 0) {
    out.push_back({threadId, level,
                   "    Last message repeated " + std::to_string(repeatCount) + " times"});
    repeatCount = 0;
  }
  lastChunk = chunk;
  // Emits each complete line without its newline; text after the last newline stays pending for
  // the thread's next message.
  for (size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
    out.push_back({threadId, level, pending.substr(0, lf)});
    pending.erase(0, lf + 1);
  }
  return out;
}

}  // namespace

// The library's levels step by 8 from AV_LOG_QUIET (-8) to AV_LOG_DEBUG (48),
// one step per TLogLevel.
constexpr int LibraryLevelStep = AV_LOG_FATAL - AV_LOG_PANIC;
// For example, llError is 3, so (3 - 1) * 8 = 16, the library's error level.
static_assert((llQuiet - 1) * LibraryLevelStep == AV_LOG_QUIET &&
              (llError - 1) * LibraryLevelStep == AV_LOG_ERROR &&
              (llDebug - 1) * LibraryLevelStep == AV_LOG_DEBUG);

// Integer division truncates toward zero between steps: 20 gives 20 / 8 + 1 = 3 (llError), and -3
// gives 0 + 1 = 1 (llPanic); below -8 is llQuiet, and 48 or more is llDebug.
TLogLevel LibraryToLogLevel(int level) {
  if (level < AV_LOG_QUIET) return llQuiet;
  if (level >= AV_LOG_DEBUG) return llDebug;
  return TLogLevel(level / LibraryLevelStep + 1);
}

int LogLevelToLibrary(TLogLevel level) { return (int(level) - 1) * LibraryLevelStep; }

// A host-created logger takes over from an on-demand one: the auto logger is moved out under the
// lock and destroyed when replaced leaves scope. The new logger starts at the level last pushed to
// the library.
TFFLogger::TFFLogger() : TFFBaseComponent(LibraryBit(libAVUtil)) {
  std::unique_ptr<TFFLogger> replaced;
  {
    std::lock_guard lock(logMutex);
    if (processLogger && processLogger == autoLogger.get()) {
      replaced = std::move(autoLogger);
      processLogger = nullptr;
    }
    assert(!processLogger && "Allow creating only one instance of TFFLogger.");
    logLevel_ = LibraryToLogLevel(libraryLevel);
    processLogger = this;
  }
  // The replaced logger dies outside the lock: its destructor takes it.
}

// Clears processLogger only while it still points here, so destroying a replaced logger leaves its
// successor registered.
TFFLogger::~TFFLogger() {
  std::lock_guard lock(logMutex);
  if (processLogger == this) processLogger = nullptr;
}

void TFFLogger::SetLogLevel(TLogLevel level) {
  // An unchanged level is not pushed to the library again.
  if (level == logLevel_) return;
  logLevel_ = level;
  PushLevel();
}

// Names match in any case. Other text is parsed as a library level and mapped through
// LibraryToLogLevel, so "20" selects llError. std::stoi also throws std::out_of_range beyond int,
// and the used check rejects trailing characters such as "20x".
void TFFLogger::SetLogLevelText(const std::string& text) {
  static const std::pair<const char*, int> names[] = {
      {"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC}, {"fatal", AV_LOG_FATAL},
      {"error", AV_LOG_ERROR},     {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
      {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG}};
  std::string lower;
  for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, value] : names)
    if (lower == name) return SetLogLevel(LibraryToLogLevel(value));
  size_t used = 0;
  int value = std::stoi(text, &used);  // throws std::invalid_argument
  if (used != text.size()) throw std::invalid_argument("'" + text + "' is not a valid integer value");
  SetLogLevel(LibraryToLogLevel(value));
}

// libraryLevel changes under the lock so the callback's filter sees it. The library call is
// skipped while avutil is unbound, and HookLibraryLog pushes the level again once it is bound.
void TFFLogger::PushLevel() {
  int level = LogLevelToLibrary(logLevel_);
  {
    std::lock_guard lock(logMutex);
    libraryLevel = level;
  }
  if (ff::av_log_set_level) ff::av_log_set_level(level);
}

void TFFLogger::HookLibraryLog() {
  assert(ff::av_log_set_callback && ff::av_log_set_level);
  ff::av_log_set_callback(&TFFLogger::LibraryLogCallback);
  PushLevel();
}

void TFFLogger::UnhookLibraryLog() {
  if (ff::av_log_set_callback && ff::av_log_default_callback)
    ff::av_log_set_callback(ff::av_log_default_callback);
}

// The collector sees the message whatever the filter or handler. llVerbose passes at any level
// except llQuiet, so verbose messages reach the handler even at llInfo.
void TFFLogger::Log(const void* sender, TLogLevel level, const std::string& message) {
  TLogCollector::Collect(level, message);
  if (!OnLog) return;
  if (!(level <= logLevel_ || (level == llVerbose && logLevel_ != llQuiet))) return;
  Deliver(CurrentThreadId(), level, message, sender);
}

// Formatting is skipped unless a collector on this thread would take the level or the handler
// would receive it.
void TFFLogger::LogFmt(const void* sender, TLogLevel level, const char* format, ...) {
  bool collected = threadCollector && level <= llWarning;
  if (!OnLog && !collected) return;
  bool delivered = OnLog && (level <= logLevel_ || (level == llVerbose && logLevel_ != llQuiet));
  if (!delivered && !collected) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatVa(format, args);
  va_end(args);
  TLogCollector::Collect(level, text);
  if (delivered) Deliver(CurrentThreadId(), level, text, sender);
}

// OnLog is copied so the handler that is called, queued or held is the one current now, even if
// OnLog is reassigned. Off the main thread with TriggerEventInMainThread set, the line waits in
// RunInMainThread, or it is stored for the hold's end while a TLogDeliveryHold is active.
void TFFLogger::Deliver(uint32_t threadId, TLogLevel level, const std::string& message,
                        const void* sender) {
  TLogEvent handler = OnLog;
  if (!handler) return;
  if (!TriggerEventInMainThread || IsMainThread()) {
    handler(sender, threadId, level, message);
  } else if (holdDepth > 0) {
    heldLines.push_back({std::move(handler), sender, threadId, level, message});
  } else {
    // Capturing by reference works because RunInMainThread returns only after the call has run; a
    // handler's exception is rethrown here to the logger's caller.
    RunInMainThread([&] { handler(sender, threadId, level, message); });
  }
}

// The filter, formatting, line assembly and the read of processLogger all share one lock, so every
// thread's lines are assembled against the same repeat state.
void TFFLogger::LibraryLogCallback(void* context, int level, const char* format, va_list args) {
  std::vector<LogLine> lines;
  TFFLogger* logger = nullptr;
  {
    std::lock_guard lock(logMutex);
    if (level > libraryLevel) return;
    std::string prefix = FormatPrefix(context);
    std::string text = FormatVa(format, args);
    lines = AssembleLines(CurrentThreadId(), level, prefix, text);
    logger = processLogger;
  }
  // Lines are handed out after leaving the lock: a handler that runs on the
  // main thread must never wait for a worker that waits for this lock.
  for (const LogLine& line : lines) TLogCollector::Collect(LibraryToLogLevel(line.level), line.text);
  // Without a logger, the lines have still reached the collector.
  if (!logger) return;
  // The logger itself is the sender of library lines.
  for (const LogLine& line : lines)
    logger->Deliver(line.threadId, LibraryToLogLevel(line.level), line.text, logger);
}

// creationMutex makes check-and-create one step between racing callers. logMutex is not held
// across make_unique because the constructor takes it; the constructor registers the new logger as
// processLogger, which is then returned.
TFFLogger& DefaultLogger() {
  static std::mutex creationMutex;  // one on-demand logger, even when threads race
  std::lock_guard creation(creationMutex);
  {
    std::lock_guard lock(logMutex);
    if (processLogger) return *processLogger;
  }
  auto logger = std::make_unique<TFFLogger>();
  logger->autoCreated_ = true;
  std::lock_guard lock(logMutex);
  autoLogger = std::move(logger);
  return *processLogger;
}

void LogMessage(TLogLevel level, const std::string& message) {
  DefaultLogger().Log(nullptr, level, message);
}

// The destructor restores outer_ unconditionally, so collectors must end in reverse order on the
// thread that made them.
TLogCollector::TLogCollector(TSink sink) : sink_(std::move(sink)), outer_(threadCollector) {
  threadCollector = this;
}

TLogCollector::~TLogCollector() { threadCollector = outer_; }

void TLogCollector::Collect(TLogLevel level, const std::string& line) {
  // Only the innermost collector is asked, even when its sink is empty; levels llQuiet through
  // llWarning pass.
  if (!threadCollector || level > llWarning || !threadCollector->sink_) return;
  threadCollector->sink_(level, line);
}

TLogDeliveryHold::TLogDeliveryHold() { ++holdDepth; }

TLogDeliveryHold::~TLogDeliveryHold() {
  // Only the end of the outermost hold flushes. The lines are swapped out so the thread's list is
  // empty before any handler runs.
  if (--holdDepth > 0 || heldLines.empty()) return;
  std::vector<HeldLine> lines;
  lines.swap(heldLines);
  for (const HeldLine& line : lines) {
    try {
      // Lines wait for the main thread one at a time, in order; an exception skips only that line.
      RunInMainThread([&] { line.handler(line.sender, line.threadId, line.level, line.message); });
    } catch (...) {
      // Nowhere to go from a destructor; the handler's own business.
    }
  }
}

void ResetLogLines() {
  std::lock_guard lock(logMutex);
  pendingLines.clear();
  lastChunk.clear();
  repeatCount = 0;
}

// Library messages reach the default logger while libavutil is bound.
const bool libraryLogHooked = RegisterBindingHook(
    {libAVUtil, [] { DefaultLogger().HookLibraryLog(); },
     [] { DefaultLogger().UnhookLibraryLog(); }});

}  // namespace vidora
