// The update check as the main window uses it, against update servers the
// tests start on 127.0.0.1 and a stand-in window that records what the
// check asks of it: the three outcomes with their messages and flags, the
// download link opened only when it is http/https, the silent failures, the
// configured server, and a check in progress at shut-down.
#include "UpdateCheck.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "UpdateTestSupport.h"

namespace vidora {
namespace {

using test::HttpAnswer;
using test::THttpTestConnection;
using test::THttpTestServer;

// The upper bound in milliseconds for waiting on a check or a server script. Checks normally end
// much sooner, and the bound only keeps a stuck case from hanging the run.
constexpr int EndBoundMs = 15000;
using TCalls = std::vector<std::string>;

// Info, Ask and Open build exactly the strings TStandInWindow records, so each case can state its
// expected calls as a plain vector of strings and compare the whole order at once.
std::string Info(const char* text) { return std::string("info ") + UpdateTitle + ": " + text; }
std::string Ask(const char* text) { return std::string("ask ") + UpdateTitle + ": " + text; }
std::string Open(const std::string& url) { return "open " + url; }
const std::string Close = "close";

// Records every call of the check, in order; answers questions as told.
class TStandInWindow : public TUpdateWindow {
 public:
  // Recorded as "info title: text", the same shape Info builds.
  void ShowUpdateInformation(const QString& title, const QString& text) override {
    Calls.push_back("info " + title.toStdString() + ": " + text.toStdString());
  }
  // Returning Confirm lets a case answer the question with OK (true) or Cancel (false).
  bool ConfirmUpdate(const QString& title, const QString& text) override {
    Calls.push_back("ask " + title.toStdString() + ": " + text.toStdString());
    return Confirm;
  }
  // The link is recorded fully encoded, so any percent-encoding the check applied shows up in the
  // comparison.
  void OpenDownloadLink(const QUrl& link) override {
    Calls.push_back(Open(link.toString(QUrl::FullyEncoded).toStdString()));
  }
  void CloseProgram() override { Calls.push_back(Close); }

  // OK by default, so only the Cancel cases need to set it.
  bool Confirm = true;
  TCalls Calls;
};

// A window, its update check on a server base URL, and the count of ended checks.
class TCheckRun {
 public:
  // window_ is declared before check_, so it is built first and destroyed after the check that was
  // given it, including when ShutDown is never called.
  explicit TCheckRun(const std::string& serverBaseUrl, THttpClientLimits limits = {})
      : check_(std::make_unique<TUpdateCheck>(
            window_, TUpdateSettings{QString::fromStdString(serverBaseUrl), QStringLiteral("VD-2101"), limits})) {
    // Counting ends, rather than setting a flag, lets Check wait for the end of the check it
    // started even after earlier checks on the same run have ended.
    QObject::connect(check_.get(), &TUpdateCheck::Finished, [this] { ++finished_; });
  }

  // Starts a check and runs events until it has ended.
  bool Check(bool startedByUser, int boundMs = EndBoundMs) {
    // The count is taken before Start, so an end that is signalled while Start is still running is
    // counted too.
    const int before = finished_;
    check_->Start(startedByUser);
    // Events of this thread are run while waiting, because the check's network answer is delivered
    // only through this thread's event loop.
    return test::RunEventsUntil([&] { return finished_ > before; }, boundMs);
  }
  TStandInWindow& Window() { return window_; }
  TUpdateCheck& Controller() { return *check_; }
  int Finished() const { return finished_; }
  // Destroys the check as the window's shut-down does.
  void ShutDown() { check_.reset(); }

 private:
  TStandInWindow window_;
  std::unique_ptr<TUpdateCheck> check_;
  int finished_ = 0;
};

// A server answering every request with `answer`.
THttpTestServer::TScript Answer(std::string answer) {
  // Each connection sends the whole canned answer once; if reading the request gives nothing, the
  // client is gone and nothing is sent.
  return [answer](THttpTestConnection& connection) {
    if (!connection.ReadRequest().empty()) connection.Send(answer);
  };
}
// A server that reads the request and never answers.
THttpTestServer::TScript NeverAnswer(std::atomic<bool>* clientLeft = nullptr) {
  // After reading the request, the connection is held open without a reply until the client
  // disconnects, and whether that was seen is stored in clientLeft, so a test can prove the check
  // hung up.
  return [clientLeft](THttpTestConnection& connection) {
    if (connection.ReadRequest().empty()) return;
    const bool left = connection.HoldUntilClientLeaves();
    if (clientLeft) *clientLeft = left;
  };
}

const char kNewLink[] = "http://dl.example/vidora-setup.exe";

// The client asks as version 20120519. A newer compulsory answer shows information, opens the link
// and closes the program, which sets UpdateRequestedExit. A newer optional answer asks first, and
// only OK opens and closes. An answer that is not newer shows information only when the user
// started the check. Bodies that cannot be read count as not newer, and in the zero-byte case the
// text ends at the zero, so only ver=20120519 is seen.
TEST(UpdateCheck, AnswersOfAServerLeadToTheirOutcome) {
  const std::string gzipped = test::Gzip(std::string("ver=20130101&update=TRUE&link=") + kNewLink);
  const struct {
    const char* name;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool startedByUser;
    bool confirm;
    TCalls calls;
    bool exit;  // update-requested-exit afterwards
  } cases[] = {
      {"newer, compulsory", 200, {}, std::string("ver=20130101&update=TRUE&link=") + kNewLink, false, true,
       {Info(UpdateCompulsoryText), Open(kNewLink), Close}, true},
      {"newer, compulsory, user", 200, {{"Content-Type", "text/plain; charset=UTF-8"}},
       std::string("ver=20130101&update=true&link=") + kNewLink, true, true,
       {Info(UpdateCompulsoryText), Open(kNewLink), Close}, true},
      {"newer, optional, OK", 200, {}, "ver=20130101&update=FALSE&link=https://dl.example/new", false, true,
       {Ask(UpdateOfferText), Open("https://dl.example/new"), Close}, true},
      {"newer, optional, Cancel", 200, {}, "ver=20130101&update=FALSE&link=https://dl.example/new", false,
       false, {Ask(UpdateOfferText)}, false},
      {"same version, user", 200, {}, std::string("ver=20120519&update=TRUE&link=") + kNewLink, true, true,
       {Info(UpdateUpToDateText)}, false},
      {"same version, silent", 200, {}, std::string("ver=20120519&update=TRUE&link=") + kNewLink, false,
       true, {}, false},
      {"older, user", 200, {}, "ver=20110101", true, true, {Info(UpdateUpToDateText)}, false},
      {"gzip body", 200, {{"Content-Encoding", "gzip"}}, gzipped, false, true,
       {Info(UpdateCompulsoryText), Open(kNewLink), Close}, true},
      // A missing link means about:blank, which is not opened, and the
      // program stays.
      {"no link, compulsory", 200, {}, "ver=20130101&update=TRUE", false, true,
       {Info(UpdateCompulsoryText)}, false},
      {"no link, optional, OK", 200, {}, "ver=20130101", false, true, {Ask(UpdateOfferText)}, false},
      // Other statuses show nothing, also for a check the user started.
      {"404, user", 404, {}, std::string("ver=20130101&update=TRUE&link=") + kNewLink, true, true, {}, false},
      {"500, user", 500, {}, std::string("ver=20130101&update=TRUE&link=") + kNewLink, true, true, {}, false},
      // Bad bodies read as "not newer".
      {"invalid gzip, user", 200, {{"Content-Encoding", "gzip"}}, "ver=20130101&update=TRUE", true, true,
       {Info(UpdateUpToDateText)}, false},
      {"invalid gzip, silent", 200, {{"Content-Encoding", "gzip"}}, "ver=20130101&update=TRUE", false, true,
       {}, false},
      {"no pairs, user", 200, {}, "<html>maintenance</html>", true, true, {Info(UpdateUpToDateText)}, false},
      {"no pairs, silent", 200, {}, "<html>maintenance</html>", false, true, {}, false},
      {"empty body, user", 200, {}, "", true, true, {Info(UpdateUpToDateText)}, false},
      {"version not a number", 200, {}, std::string("ver=2013.1&update=TRUE&link=") + kNewLink, true, true,
       {Info(UpdateUpToDateText)}, false},
      {"version overflows", 200, {}, std::string("ver=99999999999&update=TRUE&link=") + kNewLink, true,
       true, {Info(UpdateUpToDateText)}, false},
      {"body with a zero byte", 200, {}, std::string("ver=20120519") + '\0' + "&ver=20130101&update=TRUE", true,
       true, {Info(UpdateUpToDateText)}, false},
  };
  for (const auto& c : cases) {
    // A new server and run for each case keep exchanges, recorded calls and flags from carrying
    // over between cases.
    THttpTestServer server(Answer(HttpAnswer(c.status, c.body, c.headers)));
    TCheckRun run(server.BaseUrl());
    run.Window().Confirm = c.confirm;
    ASSERT_TRUE(run.Check(c.startedByUser)) << c.name;
    EXPECT_EQ(run.Window().Calls, c.calls) << c.name;
    // The flags are read after Finished, so they describe the ended check; Running must already be
    // false by then.
    EXPECT_EQ(run.Controller().UpdateRequestedExit(), c.exit) << c.name;
    EXPECT_EQ(run.Controller().CheckStartedByUser(), c.startedByUser) << c.name;
    EXPECT_FALSE(run.Controller().Running()) << c.name;
  }
}

TEST(UpdateCheck, AHostileLinkIsNeverOpened) {
  const std::string hostile[] = {
      "file:///etc/passwd",
      "javascript:alert(document.cookie)",
      "/usr/bin/xterm",
      "xterm -e sh -c id",
      "ftp://dl.example/setup.exe",
      "about:blank",
      "http://dl.example/a\x01" "b",
      "http://dl.example/a\r\nb",
      "http://dl.example/a\x1b[2Jb",
      "http://dl.example/a b",
  };
  for (const std::string& link : hostile) {
    for (const bool compulsory : {true, false}) {
      THttpTestServer server(Answer(HttpAnswer(
          200, "ver=20130101&update=" + std::string(compulsory ? "TRUE" : "no") + "&link=" + link)));
      TCheckRun run(server.BaseUrl());
      ASSERT_TRUE(run.Check(false)) << link;
      const TCalls expected = {compulsory ? Info(UpdateCompulsoryText) : Ask(UpdateOfferText)};
      EXPECT_EQ(run.Window().Calls, expected) << link;
      EXPECT_FALSE(run.Controller().UpdateRequestedExit()) << link;
    }
  }
}

// A configured base with a path keeps that path, and the request is sent to "updater/" below it,
// as exactly one exchange.
TEST(UpdateCheck, TheQuestionGoesToTheUpdaterPathOfTheConfiguredServer) {
  THttpTestServer server(Answer(HttpAnswer(200, "ver=20120519")));
  TCheckRun run(server.BaseUrl() + "/vidora/");
  ASSERT_TRUE(run.Check(true));
  ASSERT_EQ(server.Exchanges().size(), 1u);
  EXPECT_EQ(test::RequestTarget(server.Exchanges()[0].Request),
            "/vidora/updater/?id=VD-2101&op=update&ver=20120519&refer=client");
  EXPECT_EQ(run.Window().Calls, TCalls{Info(UpdateUpToDateText)});
}

// Each of these bases is one that UpdateRequestUrl refuses, so no request is ever made. Both
// checks still end with Finished, and calls pile up over the run, so a single recorded message
// proves that the silent check added nothing.
TEST(UpdateCheck, WithoutAServerTheSilentCheckDoesNothingAndTheUserIsTold) {
  for (const char* base : {"", "  ", "ftp://updates.example", "updates.example"}) {
    TCheckRun run(base);
    ASSERT_TRUE(run.Check(false)) << base;
    EXPECT_TRUE(run.Window().Calls.empty()) << base;
    ASSERT_TRUE(run.Check(true)) << base;
    EXPECT_EQ(run.Window().Calls, TCalls{Info(UpdateNoServerText)}) << base;
    EXPECT_FALSE(run.Controller().Running());
  }
}

TEST(UpdateCheck, FailingServersStaySilentAlsoForTheUser) {
  THttpClientLimits limits;
  // Three redirects are allowed, so the loop back to /updater/ ends after a few requests instead
  // of running on until a time-out.
  limits.MaxRedirects = 3;
  const struct {
    const char* name;
    THttpTestServer::TScript script;
  } cases[] = {
      {"redirect loop", Answer(HttpAnswer(302, "", {{"Location", "/updater/"}}))},
      {"closes at once", [](THttpTestConnection& connection) { connection.ReadRequest(); }},
      {"garbage instead of HTTP", Answer("\x01\x02 garbage\r\n\r\nver=20130101&update=TRUE")},
      {"50 MB body", [](THttpTestConnection& connection) {
         if (connection.ReadRequest().empty()) return;
         // The header and the start of a link go first, then up to 50 chunks of 1 MiB of 'x'. The
         // loop stops as soon as Send fails, once the client has stopped taking the body.
         if (!connection.Send(HttpAnswer(200, "", {}, false) + "ver=20130101&update=TRUE&link=")) return;
         const std::string chunk(1 << 20, 'x');
         for (int i = 0; i < 50 && connection.Send(chunk); ++i) {
         }
       }},
  };
  // Every case is started by the user, and still nothing is shown and no exit is requested:
  // transport failures end silently even when the user asked.
  for (const auto& c : cases) {
    THttpTestServer server(c.script);
    TCheckRun run(server.BaseUrl(), limits);
    ASSERT_TRUE(run.Check(true)) << c.name;
    EXPECT_TRUE(run.Window().Calls.empty()) << c.name;
    EXPECT_FALSE(run.Controller().UpdateRequestedExit()) << c.name;
  }
}

TEST(UpdateCheck, ASlowAnswerByteByByteIsStillRead) {
  const std::string answer = HttpAnswer(200, "ver=20120519");
  THttpTestServer server([answer](THttpTestConnection& connection) {
    if (connection.ReadRequest().empty()) return;
    // Each byte of the answer goes out on its own with a 5 ms pause, so the answer arrives over
    // many reads; sending stops when Send or Pause fails.
    for (const char byte : answer)
      if (!connection.Send(std::string(1, byte)) || !connection.Pause(std::chrono::milliseconds(5)))
        return;
  });
  TCheckRun run(server.BaseUrl());
  ASSERT_TRUE(run.Check(true));
  EXPECT_EQ(run.Window().Calls, TCalls{Info(UpdateUpToDateText)});
}

TEST(UpdateCheck, AServerThatNeverAnswersEndsSilentlyWithinTheTimeOut) {
  for (const bool startedByUser : {false, true}) {
    std::atomic<bool> clientLeft = false;
    {
      THttpTestServer server(NeverAnswer(&clientLeft));
      TCheckRun run(server.BaseUrl());
      // The default limits are the same ones TCheckRun passes when a test gives none, so this is
      // the time-out the check is really using.
      const int timeout = THttpClientLimits{}.ReadTimeoutMs;
      QElapsedTimer clock;
      clock.start();
      // The wait allows the time-out plus the usual bound so the wait itself cannot end first,
      // while the elapsed-time check shows the check ended near the time-out rather than near that
      // bound.
      ASSERT_TRUE(run.Check(startedByUser, timeout + EndBoundMs));
      // Ends at the time-out: the bound only leaves room for a loaded machine.
      EXPECT_LT(clock.elapsed(), 2 * timeout);
      EXPECT_TRUE(run.Window().Calls.empty());
      // The script has to finish before the scope closes, so clientLeft holds the server's final
      // view when it is read below.
      ASSERT_TRUE(server.WaitForScripts(1, std::chrono::milliseconds(EndBoundMs)));
    }
    EXPECT_TRUE(clientLeft) << "the client hung up at the time-out";
  }
}

TEST(UpdateCheck, ACheckInProgressAtShutDownDoesNotHoldUpTheExit) {
  std::atomic<bool> clientLeft = false;
  THttpTestServer server(NeverAnswer(&clientLeft));
  TCheckRun run(server.BaseUrl());
  // Start is called without running events, so the request is still in flight when the check is
  // destroyed.
  run.Controller().Start(true);
  ASSERT_TRUE(run.Controller().Running());
  // Waiting for the request makes sure the connection is open, so the shut-down really has a live
  // exchange to abandon.
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::milliseconds(EndBoundMs)));
  QElapsedTimer clock;
  clock.start();
  run.ShutDown();
  // Destruction must return sooner than the read time-out, so it cannot be waiting for the silent
  // server to time out.
  EXPECT_LT(clock.elapsed(), THttpClientLimits{}.ReadTimeoutMs);
  ASSERT_TRUE(server.WaitForScripts(1, std::chrono::milliseconds(EndBoundMs)));
  EXPECT_TRUE(clientLeft);
  // Nothing more arrives from the abandoned check.
  QCoreApplication::processEvents();
  EXPECT_TRUE(run.Window().Calls.empty());
  EXPECT_EQ(run.Finished(), 0);
}

TEST(UpdateCheck, AStartDuringACheckTakesOverItsFlagWithoutASecondRequest) {
  THttpTestServer server(Answer(HttpAnswer(200, "ver=20120519")));
  TCheckRun run(server.BaseUrl());
  // The silent start-up check is still running (its answer can only be read
  // by this thread's event loop) when the user asks.
  run.Controller().Start(false);
  // The user's start joins the silent check already running: no second request is made, Finished
  // comes once, and the check now counts as started by the user, so the up-to-date message is
  // shown.
  ASSERT_TRUE(run.Check(true));
  EXPECT_EQ(run.Window().Calls, TCalls{Info(UpdateUpToDateText)});
  EXPECT_EQ(server.Exchanges().size(), 1u);
  EXPECT_EQ(run.Finished(), 1);

  // A later check asks again.
  ASSERT_TRUE(run.Check(false));
  EXPECT_EQ(server.Exchanges().size(), 2u);
  EXPECT_EQ(run.Window().Calls, TCalls{Info(UpdateUpToDateText)});
}

TEST(UpdateCheck, EachCheckStartsWithoutAnExitRequest) {
  THttpTestServer server([](THttpTestConnection& connection) {
    if (connection.ReadRequest().empty()) return;
    // The first request gets a newer compulsory answer and every later one gets the client's own
    // version, so the exit request set by the first check must be cleared when the second check
    // starts.
    connection.Send(HttpAnswer(200, connection.RequestIndex() == 0 ? std::string("ver=20130101&update=TRUE&link=") + kNewLink
                                               : std::string("ver=20120519")));
  });
  TCheckRun run(server.BaseUrl());
  ASSERT_TRUE(run.Check(false));
  EXPECT_TRUE(run.Controller().UpdateRequestedExit());
  ASSERT_TRUE(run.Check(true));
  EXPECT_FALSE(run.Controller().UpdateRequestedExit());
  EXPECT_TRUE(run.Controller().CheckStartedByUser());
}

}  // namespace
}  // namespace vidora
