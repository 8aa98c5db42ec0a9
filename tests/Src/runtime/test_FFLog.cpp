/*
 * Tests how FFmpeg's av_log output and the components' own lines reach a host TFFLogger. It covers
 * level mapping in both directions, filtering, per-thread collectors, folding of repeated lines,
 * joining of unfinished lines, and delivery to the main thread. LogCapture installs a handler that
 * appends each delivered line under a mutex, so lines from several threads can be read back
 * safely. FFLogTest binds avutil so that ff::av_log works, and calls ResetLogLines before and
 * after each test, because the folding and joining tests depend on what was logged before them.
 * The level set on any logger is also the library's process-wide level.
 */
#include "FFLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "FFApi.h"
#include "MainThreadQueue.h"

namespace vidora {
namespace {

// One delivered line, with the thread id the handler was given.
struct Captured {
  uint32_t threadId;
  TLogLevel level;
  std::string text;
};

// A host logger that records every delivered line.
class LogCapture {
 public:
  LogCapture() {
    logger.SetLogLevel(llInfo);  // the library level is process-wide
    // With no main-thread queue, the handler runs on whichever thread logged. That is why lines is
    // guarded by the mutex.
    logger.TriggerEventInMainThread = false;
    logger.OnLog = [this](const void*, uint32_t thread, TLogLevel level, const std::string& text) {
      std::lock_guard lock(mutex);
      lines.push_back({thread, level, text});
    };
  }
  // Copies the texts under the lock, so the result stays valid while other threads keep logging.
  std::vector<std::string> Texts() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const Captured& c : lines) out.push_back(c.text);
    return out;
  }
  TFFLogger logger;
  std::mutex mutex;
  std::vector<Captured> lines;
};

class FFLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFLoader().LoadLibraries(LibraryBit(libAVUtil)));
    ResetLogLines();
  }
  void TearDown() override { ResetLogLines(); }
};

// Library levels between two steps round down to the lower step, for example 47 to llVerbose and
// 56 to llDebug. Anything at or below -8 is llQuiet. The reverse mapping gives the step values.
TEST(LogLevelConversion, LibraryLevelsMapBothWays) {
  struct Case {
    int library;
    TLogLevel level;
  } cases[] = {{-100, llQuiet}, {-8, llQuiet},   {0, llPanic},   {8, llFatal},
               {16, llError},   {24, llWarning}, {32, llInfo},   {40, llVerbose},
               {47, llVerbose}, {48, llDebug},   {56, llDebug}};
  for (const Case& c : cases) EXPECT_EQ(LibraryToLogLevel(c.library), c.level) << c.library;
  EXPECT_EQ(LogLevelToLibrary(llQuiet), -8);
  EXPECT_EQ(LogLevelToLibrary(llInfo), 32);
  EXPECT_EQ(LogLevelToLibrary(llDebug), 48);
}

TEST_F(FFLogTest, SetLogLevelTextAcceptsNamesAndNumbers) {
  LogCapture capture;
  struct Case {
    const char* text;
    TLogLevel level;
  } cases[] = {{"16", llError}, {"ERROR", llError}, {"Quiet", llQuiet}, {"debug", llDebug},
               {"24", llWarning}, {"-8", llQuiet}};
  for (const Case& c : cases) {
    capture.logger.SetLogLevelText(c.text);
    EXPECT_EQ(capture.logger.LogLevel(), c.level) << c.text;
  }
  // Text that is neither a number nor a known name throws invalid_argument.
  EXPECT_THROW(capture.logger.SetLogLevelText("loud"), std::invalid_argument);
}

TEST_F(FFLogTest, ComponentMessagesAreFilteredWithTheVerboseException) {
  LogCapture capture;
  capture.logger.SetLogLevel(llWarning);
  // At llWarning, verbose lines still pass while info is dropped; llQuiet drops even verbose
  // lines.
  capture.logger.Log(nullptr, llVerbose, "verbose passes");
  capture.logger.Log(nullptr, llInfo, "info is dropped");
  capture.logger.LogFmt(nullptr, llError, "error %d", 7);
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"verbose passes", "error 7"}));

  capture.logger.SetLogLevel(llQuiet);
  capture.logger.Log(nullptr, llVerbose, "nothing when quiet");
  EXPECT_EQ(capture.Texts().size(), 2u);
}

// A collector takes its thread's warnings and errors -- the library's and the
// components', whatever the handler or the level -- and nothing of other
// threads; the innermost of nested collectors takes them.
TEST_F(FFLogTest, CollectorsTakeTheirThreadsWarningsAndErrors) {
  LogCapture capture;  // at llInfo: the handler sees more than the collector
  std::vector<std::pair<TLogLevel, std::string>> outer, inner;
  {
    TLogCollector collecting([&](TLogLevel level, const std::string& line) {
      outer.emplace_back(level, line);
    });
    // Library lines end in '\n', and the delivered text has it stripped.
    ff::av_log(nullptr, AV_LOG_WARNING, "library warning\n");
    ff::av_log(nullptr, AV_LOG_INFO, "library information\n");
    capture.logger.Log(nullptr, llError, "component error");
    capture.logger.LogFmt(nullptr, llWarning, "component warning %d", 4);
    // Debug is below the handler's llInfo, so neither the handler nor the collector sees this
    // line.
    capture.logger.Log(nullptr, llDebug, "component detail");
    // The other thread's error reaches the handler but not this thread's collector.
    std::thread other([&] { capture.logger.Log(nullptr, llError, "another thread's error"); });
    other.join();
    {
      TLogCollector nested([&](TLogLevel level, const std::string& line) {
        inner.emplace_back(level, line);
      });
      capture.logger.Log(nullptr, llError, "nested error");
    }
    // llQuiet lines count as taken by the collector.
    capture.logger.Log(nullptr, llQuiet, "always shown");
  }
  capture.logger.Log(nullptr, llError, "after the collector");
  using Line = std::pair<TLogLevel, std::string>;
  EXPECT_EQ(outer, (std::vector<Line>{{llWarning, "library warning"},
                                      {llError, "component error"},
                                      {llWarning, "component warning 4"},
                                      {llQuiet, "always shown"}}));
  EXPECT_EQ(inner, (std::vector<Line>{{llError, "nested error"}}));
  EXPECT_EQ(capture.Texts(),
            (std::vector<std::string>{"library warning", "library information", "component error",
                                      "component warning 4", "another thread's error",
                                      "nested error", "always shown", "after the collector"}))
      << "the handler is served as before";
}

TEST_F(FFLogTest, RepeatedLibraryLinesAreFolded) {
  LogCapture capture;
  // Three equal lines give the first line, then one "Last message repeated 2 times" line, emitted
  // when a different line arrives.
  for (int i = 0; i < 3; ++i) ff::av_log(nullptr, AV_LOG_ERROR, "same line\n");
  ff::av_log(nullptr, AV_LOG_ERROR, "different line\n");
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"same line",
                                                       "    Last message repeated 2 times",
                                                       "different line"}));
}

TEST_F(FFLogTest, UnfinishedLineWaitsForItsEndAndKeepsTheFirstPrefix) {
  LogCapture capture;
  static const AVClass testClass = [] {
    AVClass c{};
    c.class_name = "TestContext";
    c.item_name = [](void*) { return "TestContext"; };
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
  }();
  struct {
    // The first field is the AVClass pointer, which is where av_log looks for a context's class to
    // build the prefix.
    const AVClass* avClass = &testClass;
  } context;
  ff::av_log(&context, AV_LOG_ERROR, "first %s", "part");
  EXPECT_TRUE(capture.Texts().empty());
  // The line ends only here. The second part's null context adds no prefix, and the level comes
  // from the first part.
  ff::av_log(nullptr, AV_LOG_ERROR, ", second part\n");
  ASSERT_EQ(capture.Texts().size(), 1u);
  char prefix[64];
  // The prefix is the class name and the context's address, formatted with %p to match.
  std::snprintf(prefix, sizeof prefix, "[TestContext @ %p]", static_cast<void*>(&context));
  EXPECT_EQ(capture.Texts()[0], std::string(prefix) + "first part, second part");
  EXPECT_EQ(capture.lines[0].level, llError);
}

TEST_F(FFLogTest, LinesOfTwoThreadsStayApart) {
  LogCapture capture;
  std::mutex m;
  std::condition_variable cv;
  int step = 0;
  auto waitStep = [&](int s) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return step >= s; });
  };
  auto advance = [&] {
    {
      std::lock_guard lock(m);
      ++step;
    }
    cv.notify_all();
  };
  // Thread a leaves its line unfinished until b has logged a complete line. The partial lines are
  // kept per thread, so b's line arrives first and a's is not broken by it.
  std::thread a([&] {
    ff::av_log(nullptr, AV_LOG_ERROR, "a-start ");
    advance();  // step 1
    waitStep(2);
    ff::av_log(nullptr, AV_LOG_ERROR, "a-end\n");
  });
  std::thread b([&] {
    waitStep(1);
    ff::av_log(nullptr, AV_LOG_ERROR, "b-start ");
    ff::av_log(nullptr, AV_LOG_ERROR, "b-end\n");
    advance();  // step 2
  });
  a.join();
  b.join();
  EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"b-start b-end", "a-start a-end"}));
  EXPECT_NE(capture.lines[0].threadId, capture.lines[1].threadId);
}

TEST_F(FFLogTest, QuietSilencesTheLibrary) {
  LogCapture capture;
  capture.logger.SetLogLevel(llQuiet);
  // llQuiet sets the library level to -8, so av_log drops even errors.
  EXPECT_EQ(ff::av_log_get_level(), -8);
  ff::av_log(nullptr, AV_LOG_ERROR, "suppressed\n");
  EXPECT_TRUE(capture.Texts().empty());
  capture.logger.SetLogLevel(llInfo);
  EXPECT_EQ(ff::av_log_get_level(), AV_LOG_INFO);
}

TEST_F(FFLogTest, HostLoggerReplacesTheOnDemandOne) {
  // With no host logger alive, DefaultLogger returns one it created itself. A host logger takes
  // its place while it exists.
  TFFLogger& onDemand = DefaultLogger();
  EXPECT_TRUE(onDemand.AutoCreated());
  {
    TFFLogger host;
    EXPECT_FALSE(host.AutoCreated());
    EXPECT_EQ(&DefaultLogger(), &host);
  }
  EXPECT_TRUE(DefaultLogger().AutoCreated());
}

TEST_F(FFLogTest, LinesFromWorkersReachTheHandlerOnTheMainThread) {
  LogCapture capture;
  // Lines are now queued for the main thread. WaitServingMainThreadCalls runs the queued calls on
  // this thread until done is true or 10 s pass.
  capture.logger.TriggerEventInMainThread = true;
  std::thread::id handlerThread;
  capture.logger.OnLog = [&](const void*, uint32_t, TLogLevel, const std::string&) {
    handlerThread = std::this_thread::get_id();
  };
  std::atomic<bool> done{false};
  std::thread worker([&] {
    capture.logger.Log(nullptr, llError, "from worker");
    done = true;
    // Wakes the wait, so it checks done again instead of sleeping on.
    NotifyMainThreadWaiters();
  });
  EXPECT_TRUE(WaitServingMainThreadCalls([&] { return done.load(); }, std::chrono::seconds(10)));
  worker.join();
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
}

}  // namespace
}  // namespace vidora
