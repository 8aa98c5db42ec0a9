// The HTTP client thread against servers the tests start on 127.0.0.1: the
// phases and the request's headers, cookies, statuses, compressed bodies,
// redirects, the limits (body size, read time-out, deadline, connecting) and
// cancelling; and how Qt's transfer errors become result codes.
#include "HttpClientThread.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <atomic>
#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "UpdateTestSupport.h"

namespace vidora {
namespace {

using test::HttpAnswer;
using test::THttpTestConnection;
using test::THttpTestServer;

// Generous bound for an exchange that should end on its own (sanitizer builds
// on a shared machine are slow); the limits under test are far below it.
constexpr int EndBoundMs = 15000;

// One PhaseReached emission as the test thread received it; Phase is compared with
// HttpRequestStarts, HttpTransferBegins, HttpTransferProgress, HttpRequestCompleted and
// HttpRequestFailed.
struct TPhase {
  int Phase;
  THttpRequestRecord Record;
  QByteArray Body;
};

// One client thread whose phases are collected in the test's thread.
class TClientRun {
 public:
  // Both connections are queued to receiver_, which belongs to the test's thread, so the lambdas
  // run only while the test runs events, never on the client thread, and phases_ and ended_ are
  // touched from one thread only. Because the phases and finished are posted to the same receiver
  // in order, ended_ turns true only after every earlier phase has been stored.
  explicit TClientRun(THttpClientLimits limits = {}) : thread_(limits) {
    QObject::connect(
        &thread_, &THttpClientThread::PhaseReached, &receiver_,
        [this](int phase, THttpRequestRecord record, QByteArray body) {
          // The record and body are stored by value, so later phases cannot change an earlier
          // entry.
          phases_.push_back({phase, record, body});
        },
        Qt::QueuedConnection);
    // finished is emitted once run() returns, whether the request completed, failed or was
    // cancelled.
    QObject::connect(&thread_, &QThread::finished, &receiver_, [this] { ended_ = true; },
                     Qt::QueuedConnection);
  }

  // When Request refuses the URL the thread is never started, and the caller's ASSERT fails. The
  // tag is carried in every record; the first test passes 42 and checks each phase for it.
  bool Start(const std::string& url, int32_t tag = 7) {
    if (!thread_.Request(QUrl(QString::fromStdString(url)), tag)) return false;
    thread_.start();
    return true;
  }
  // Runs events until the thread has ended and its phases have arrived.
  bool WaitForEnd(int boundMs = EndBoundMs) {
    // False when the bound passes first; the tests ASSERT on it so a hung exchange stops the test
    // rather than reading partial phases.
    return test::RunEventsUntil([this] { return ended_; }, boundMs);
  }
  THttpClientThread& Thread() { return thread_; }
  const std::vector<TPhase>& Phases() const { return phases_; }
  // The final phase (2 or 3); fails the test when there is none.
  TPhase Last() const {
    EXPECT_FALSE(phases_.empty());
    // The placeholder phase 0 matches no real phase, so the caller's own expectations also fail
    // readably instead of reading past the end.
    return phases_.empty() ? TPhase{0, {}, {}} : phases_.back();
  }

 private:
  QObject receiver_;         // lives in the test's thread; destroyed after the thread
  THttpClientThread thread_;
  std::vector<TPhase> phases_;
  bool ended_ = false;
};

// The explicit length keeps any zero bytes in compressed data, which a C-string conversion would
// cut off.
QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), qsizetype(text.size())); }

// A server that answers every connection with `answer`.
THttpTestServer::TScript Answer(std::string answer) {
  // An empty ReadRequest means no request was read, so nothing is sent on that connection.
  return [answer](THttpTestConnection& connection) {
    if (!connection.ReadRequest().empty()) connection.Send(answer);
  };
}

// A 200 answer of "hello" must give Starts first and Completed last, with a TransferBegins
// announcing 5 bytes, the length of "hello", and a progress phase of 5 bytes just before the end.
TEST(HttpClientThread, AnAnswerArrivesInPhasesWithTheRequestHeaders) {
  THttpTestServer server(Answer(HttpAnswer(200, "hello", {{"Content-Type", "text/plain"}})));
  TClientRun run;
  ASSERT_TRUE(run.Start(server.BaseUrl() + "/updater/?id=VD-2101&op=update", 42));
  ASSERT_TRUE(run.WaitForEnd());

  const std::vector<TPhase>& phases = run.Phases();
  // Starts, TransferBegins, at least one progress and Completed make the smallest expected run.
  ASSERT_GE(phases.size(), 3u);
  EXPECT_EQ(phases.front().Phase, HttpRequestStarts);
  EXPECT_EQ(phases.back().Phase, HttpRequestCompleted);
  EXPECT_EQ(phases.back().Record.ResultCode, 200);
  EXPECT_EQ(phases.back().Body, QByteArray("hello"));
  bool begins = false;
  for (const TPhase& phase : phases) {
    EXPECT_EQ(phase.Record.Tag, 42);
    if (phase.Phase == HttpTransferBegins) {
      begins = true;
      EXPECT_EQ(phase.Record.AnnouncedSize, 5);
    }
  }
  EXPECT_TRUE(begins);
  EXPECT_EQ(phases[phases.size() - 2].Phase, HttpTransferProgress);
  EXPECT_EQ(phases[phases.size() - 2].Record.Transferred, 5);

  const std::vector<test::THttpTestExchange> exchanges = server.Exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  const std::string& request = exchanges[0].Request;
  // rfind with position 0 is a prefix test: the request must begin with this exact line, query
  // string kept as given.
  EXPECT_EQ(request.rfind("GET /updater/?id=VD-2101&op=update HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_EQ(test::RequestHeader(request, "Accept"), "text/html, */*");
  EXPECT_EQ(test::RequestHeader(request, "Accept-Encoding"), "gzip, deflate");
  // An empty result is expected for headers the client must not send: no cookies, and a GET
  // without a body needs no Content-Length.
  EXPECT_EQ(test::RequestHeader(request, "Cookie"), "");
  EXPECT_EQ(test::RequestHeader(request, "Content-Length"), "");
}

// The first answer sets a cookie and redirects; the second request must carry no Cookie, so the
// cookie was not kept across the redirect, and the second answer's cookie is never sent on.
TEST(HttpClientThread, CookiesAreNeitherSentNorKept) {
  THttpTestServer server([](THttpTestConnection& connection) {
    if (connection.ReadRequest().empty()) return;
    // RequestIndex 0 is the first request the server sees, so only that one is redirected.
    if (connection.RequestIndex() == 0)
      connection.Send(HttpAnswer(302, "", {{"Location", "/second"}, {"Set-Cookie", "session=abc; Path=/"}}));
    else
      connection.Send(HttpAnswer(200, "ok", {{"Set-Cookie", "other=def; Path=/"}}));
  });
  TClientRun run;
  ASSERT_TRUE(run.Start(server.BaseUrl() + "/first"));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Last().Record.ResultCode, 200);
  const std::vector<test::THttpTestExchange> exchanges = server.Exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(test::RequestTarget(exchanges[1].Request), "/second");
  for (const test::THttpTestExchange& exchange : exchanges)
    EXPECT_EQ(test::RequestHeader(exchange.Request, "Cookie"), "") << exchange.Request;
}

// Only a 200 body marked gzip or deflate (matched without regard to case) is inflated; invalid or
// cut compressed data still completes with status 200 but an empty body, while unmarked gzip bytes
// and a marked 404 body arrive raw.
TEST(HttpClientThread, AnyStatusCompletesAndOnlyA200BodyIsInflated) {
  const std::string answer = "ver=20130101&update=TRUE";
  const std::string gzip = test::Gzip(answer);
  const struct {
    const char* name;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    QByteArray expected;
  } cases[] = {
      {"plain 200", 200, {}, answer, Bytes(answer)},
      {"gzip 200", 200, {{"Content-Encoding", "gzip"}}, gzip, Bytes(answer)},
      {"GZIP 200", 200, {{"Content-Encoding", "GZIP"}}, gzip, Bytes(answer)},
      {"deflate 200", 200, {{"Content-Encoding", "deflate"}}, test::Zlib(answer), Bytes(answer)},
      {"invalid gzip 200", 200, {{"Content-Encoding", "gzip"}}, "not gzip at all", QByteArray()},
      {"cut gzip 200", 200, {{"Content-Encoding", "gzip"}}, gzip.substr(0, 10), QByteArray()},
      {"gzip bytes without encoding", 200, {}, gzip, Bytes(gzip)},
      {"gzip 404 stays raw", 404, {{"Content-Encoding", "gzip"}}, gzip, Bytes(gzip)},
      {"500", 500, {}, "oops", QByteArray("oops")},
  };
  // Each case gets its own server and client, so exchanges and phases from one case cannot leak
  // into the next.
  for (const auto& c : cases) {
    THttpTestServer server(Answer(HttpAnswer(c.status, c.body, c.headers)));
    TClientRun run;
    ASSERT_TRUE(run.Start(server.BaseUrl() + "/updater/")) << c.name;
    ASSERT_TRUE(run.WaitForEnd()) << c.name;
    const TPhase last = run.Last();
    EXPECT_EQ(last.Phase, HttpRequestCompleted) << c.name;
    EXPECT_EQ(last.Record.ResultCode, c.status) << c.name;
    EXPECT_EQ(last.Body, c.expected) << c.name;
  }
}

// 4 << 20 = 4,194,304 bytes of 'a' compress to a small body; with MaxInflatedBytes 4096 the result
// is exactly the first 4096 inflated bytes, and the request still counts as completed, not failed.
TEST(HttpClientThread, ACompressedBodyInflatesNoFurtherThanTheLimit) {
  THttpClientLimits limits;
  limits.MaxInflatedBytes = 4096;
  THttpTestServer server(
      Answer(HttpAnswer(200, test::Gzip(std::string(4 << 20, 'a')), {{"Content-Encoding", "gzip"}})));
  TClientRun run(limits);
  ASSERT_TRUE(run.Start(server.BaseUrl() + "/"));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Last().Phase, HttpRequestCompleted);
  EXPECT_EQ(run.Last().Body, QByteArray(4096, 'a'));
}

TEST(HttpClientThread, RedirectsAreFollowedUpToTheirBound) {
  // A chain within the bound arrives; a loop ends as a failure after the
  // first request and exactly MaxRedirects more.
  THttpClientLimits limits;
  limits.MaxRedirects = 3;
  {
    // Requests 0, 1 and 2 redirect to /hop0, /hop1 and /hop2 and request 3 answers, so arrival
    // takes 1 + 3 = 4 exchanges, exactly within MaxRedirects 3.
    THttpTestServer server([](THttpTestConnection& connection) {
      if (connection.ReadRequest().empty()) return;
      const int hop = connection.RequestIndex();
      connection.Send(hop < 3 ? HttpAnswer(302, "", {{"Location", "/hop" + std::to_string(hop)}})
                              : HttpAnswer(200, "arrived"));
    });
    TClientRun run(limits);
    ASSERT_TRUE(run.Start(server.BaseUrl() + "/start"));
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(run.Last().Phase, HttpRequestCompleted);
    EXPECT_EQ(run.Last().Body, QByteArray("arrived"));
    EXPECT_EQ(server.Exchanges().size(), 4u);
  }
  {
    // Every answer redirects to /loop again; after the first request and 3 followed redirects, the
    // fourth redirect is refused, giving 4 exchanges, result code 0 and the failure message as
    // body.
    THttpTestServer server(Answer(HttpAnswer(302, "", {{"Location", "/loop"}})));
    TClientRun run(limits);
    ASSERT_TRUE(run.Start(server.BaseUrl() + "/loop"));
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_EQ(run.Last().Phase, HttpRequestFailed);
    EXPECT_EQ(run.Last().Record.ResultCode, 0);
    EXPECT_EQ(run.Last().Body, QByteArray("Too many redirects."));
    EXPECT_EQ(server.Exchanges().size(), 4u);
  }
}

TEST(HttpClientThread, ARedirectToAnotherSchemeIsNotFollowed) {
  // A refused redirect ends the request at once: the server sees only the first exchange.
  THttpTestServer server(Answer(HttpAnswer(302, "", {{"Location", "file:///etc/passwd"}})));
  TClientRun run;
  ASSERT_TRUE(run.Start(server.BaseUrl() + "/"));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Last().Phase, HttpRequestFailed);
  EXPECT_EQ(run.Last().Body, QByteArray("Redirect refused."));
  EXPECT_EQ(server.Exchanges().size(), 1u);
}

// RedirectAllowed is checked alone, without a server: the target must be http or https with a
// host, and https may not move to http even on the same host.
TEST(HttpClientThread, RedirectsGoToHttpOrHttpsAndNeverDownFromHttps) {
  const struct {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"http://a.example/", "http://b.example/x", true},
      {"http://a.example/", "https://b.example/x", true},
      {"https://a.example/", "https://b.example/x", true},
      {"https://a.example/", "http://a.example/x", false},
      {"http://a.example/", "file:///etc/passwd", false},
      {"http://a.example/", "ftp://a.example/x", false},
      {"http://a.example/", "javascript:alert(1)", false},
      {"http://a.example/", "http:///nohost", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RedirectAllowed(QUrl(c.from), QUrl(c.to)), c.allowed) << c.from << " -> " << c.to;
}

// Total is 50u << 20 = 52,428,800 bytes, sent as a head followed by 1 MiB chunks, once with and
// once without a Content-Length.
TEST(HttpClientThread, AnOversizedBodyEndsTheRequestEarly) {
  // 50 MB, announced or not: the client gives up near the limit and the
  // server finds the line closed long before it has sent everything.
  constexpr size_t Total = 50u << 20;
  for (const bool announced : {true, false}) {
    THttpTestServer server([announced](THttpTestConnection& connection) {
      if (connection.ReadRequest().empty()) return;
      std::vector<std::pair<std::string, std::string>> headers;
      if (announced) headers.emplace_back("Content-Length", std::to_string(Total));
      if (!connection.Send(HttpAnswer(200, "", headers, false))) return;
      const std::string chunk(1 << 20, 'x');
      // Fifty chunks at most; the script stops at the first Send that fails because the client has
      // closed.
      for (size_t sent = 0; sent < Total; sent += chunk.size())
        if (!connection.Send(chunk)) return;
    });
    TClientRun run;
    ASSERT_TRUE(run.Start(server.BaseUrl() + "/big"));
    ASSERT_TRUE(run.WaitForEnd()) << announced;
    const TPhase last = run.Last();
    EXPECT_EQ(last.Phase, HttpRequestFailed) << announced;
    EXPECT_EQ(last.Body, QByteArray("Answer too large.")) << announced;
    // Transferred may pass MaxBodyBytes by at most one byte.
    EXPECT_LE(last.Record.Transferred, run.Thread().Limits().MaxBodyBytes + 1) << announced;
    if (announced) {
      EXPECT_EQ(last.Record.AnnouncedSize, int64_t(Total));
    }
    // The server's script ends once its sends fail.
    ASSERT_TRUE(server.WaitForScripts(1, std::chrono::milliseconds(EndBoundMs))) << announced;
    // Under half of Total, 26,214,400 bytes, shows the client hung up early rather than draining
    // the whole body.
    EXPECT_LT(server.Exchanges().at(0).BytesSent, Total / 2) << announced;
  }
}

// The server reads the request and then sends nothing, holding the connection until the client
// goes.
TEST(HttpClientThread, AServerThatNeverAnswersEndsAtTheReadTimeOut) {
  std::atomic<bool> clientLeft = false;
  THttpTestServer server([&](THttpTestConnection& connection) {
    if (connection.ReadRequest().empty()) return;
    clientLeft = connection.HoldUntilClientLeaves();
  });
  TClientRun run;
  // The default read time-out is pinned at 2000 ms so the wait bound below and the elapsed-time
  // check agree with it.
  ASSERT_EQ(run.Thread().Limits().ReadTimeoutMs, 2000);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(run.Start(server.BaseUrl() + "/silent"));
  ASSERT_TRUE(run.WaitForEnd(2000 + EndBoundMs));
  // At least 2000 ms elapsed shows the request ended by the read time-out, not by an earlier
  // error.
  EXPECT_GE(clock.elapsed(), 2000);  // the time-out, not something sooner
  const TPhase last = run.Last();
  EXPECT_EQ(last.Phase, HttpRequestFailed);
  EXPECT_EQ(last.Record.ResultCode, 0);
  EXPECT_EQ(last.Body, QByteArray("Read timed out."));
}

// With a 5 ms pause between bytes, no gap comes near the 2000 ms read time-out, so the whole
// answer must be assembled and completed.
TEST(HttpClientThread, AnAnswerSentByteByByteArrivesWhileBytesKeepComing) {
  const std::string answer = HttpAnswer(200, "ver=20120519&update=FALSE");
  THttpTestServer server([answer](THttpTestConnection& connection) {
    if (connection.ReadRequest().empty()) return;
    for (const char byte : answer)
      if (!connection.Send(std::string(1, byte)) || !connection.Pause(std::chrono::milliseconds(5)))
        return;
  });
  TClientRun run;
  ASSERT_TRUE(run.Start(server.BaseUrl() + "/slow"));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Last().Phase, HttpRequestCompleted);
  EXPECT_EQ(run.Last().Body, QByteArray("ver=20120519&update=FALSE"));
}

// One byte every 50 ms keeps the read time-out from firing, while the announced 100000 bytes would
// take about 5000 s, so only the 1000 ms overall deadline can end the request, with its own
// message.
TEST(HttpClientThread, ATricklingServerEndsAtTheDeadline) {
  THttpClientLimits limits;
  limits.DeadlineMs = 1000;
  THttpTestServer server([](THttpTestConnection& connection) {
    if (connection.ReadRequest().empty()) return;
    if (!connection.Send(HttpAnswer(200, "", {{"Content-Length", "100000"}}))) return;
    while (connection.Send("v") && connection.Pause(std::chrono::milliseconds(50))) {
    }
  });
  TClientRun run(limits);
  ASSERT_TRUE(run.Start(server.BaseUrl() + "/trickle"));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Last().Phase, HttpRequestFailed);
  EXPECT_EQ(run.Last().Body, QByteArray("Transfer took too long."));
}

// A listening socket whose accept queue is full: the kernel drops further
// connection attempts, so a client never gets connected.
class TFullListener {
 public:
  TFullListener() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    // Binding to port 0 lets the kernel choose a free port; getsockname then reads which one it
    // chose.
    port_ = ntohs(address.sin_port);
    // A backlog of 0 leaves the queue room for very few pending connections.
    listen(listener_, 0);
    // The first connection fills the queue; the others stay half-open.
    for (int i = 0; i < 3; ++i) {
      // The first filler connects blocking, so it is queued before the loop goes on; the others
      // are non-blocking so their connect returns at once instead of hanging the constructor.
      const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (i ? SOCK_NONBLOCK : 0), 0);
      (void)connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(filler);
    }
  }
  // Closing the fillers and then the listener releases the port when the test ends.
  ~TFullListener() {
    for (const int filler : fillers_) close(filler);
    close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// Against the full listener the client's connect never completes, so the request must fail with
// HttpConnectTimedOut and no message body.
TEST(HttpClientThread, NoConnectionWithinTheTimeOutGivesMinus100) {
  TFullListener listener;
  TClientRun run;
  ASSERT_TRUE(run.Start("http://127.0.0.1:" + std::to_string(listener.Port()) + "/"));
  ASSERT_TRUE(run.WaitForEnd(2000 + EndBoundMs));
  const TPhase last = run.Last();
  EXPECT_EQ(last.Phase, HttpRequestFailed);
  EXPECT_EQ(last.Record.ResultCode, HttpConnectTimedOut);
  EXPECT_TRUE(last.Body.isEmpty());
}

// The probe is bound but never listens and is closed, so connecting to its port is refused; the
// failure keeps result code 0 and carries Qt's own non-empty message.
TEST(HttpClientThread, ARefusedConnectionFailsWithItsMessage) {
  int port = 0;
  {
    // A port that was free a moment ago and has no listener now.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    close(probe);
  }
  TClientRun run;
  ASSERT_TRUE(run.Start("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_EQ(run.Last().Phase, HttpRequestFailed);
  EXPECT_EQ(run.Last().Record.ResultCode, 0);
  EXPECT_FALSE(run.Last().Body.isEmpty());
}

// Waiting for the server to see the request makes Cancel hit a request in flight, not one still
// connecting.
TEST(HttpClientThread, CancelEndsARunningRequestWithoutAFinalPhase) {
  THttpTestServer server([](THttpTestConnection& connection) {
    if (!connection.ReadRequest().empty()) connection.HoldUntilClientLeaves();
  });
  TClientRun run;
  ASSERT_TRUE(run.Start(server.BaseUrl() + "/hold"));
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::milliseconds(EndBoundMs)));
  QElapsedTimer clock;
  clock.start();
  run.Thread().Cancel();
  // The thread must end well before a read time-out could, so the ending comes from Cancel, not
  // from the limit.
  ASSERT_TRUE(run.Thread().wait(QDeadlineTimer(run.Thread().Limits().ReadTimeoutMs)));
  EXPECT_LT(clock.elapsed(), run.Thread().Limits().ReadTimeoutMs);
  // Running events delivers the queued phases, so the loop below sees all of them.
  ASSERT_TRUE(run.WaitForEnd());
  for (const TPhase& phase : run.Phases()) {
    EXPECT_NE(phase.Phase, HttpRequestCompleted);
    EXPECT_NE(phase.Phase, HttpRequestFailed);
  }
}

// Cancel before start must leave the thread with no phases and the server with no exchange;
// afterwards the used thread accepts no new Request.
TEST(HttpClientThread, CancelBeforeStartEndsAtOnceWithoutPhases) {
  THttpTestServer server(Answer(HttpAnswer(200, "unused")));
  TClientRun run;
  ASSERT_TRUE(run.Thread().Request(QUrl(QString::fromStdString(server.BaseUrl() + "/")), 1));
  run.Thread().Cancel();
  run.Thread().start();
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_TRUE(run.Phases().empty());
  EXPECT_TRUE(server.Exchanges().empty());
  EXPECT_FALSE(run.Thread().Request(QUrl("http://127.0.0.1/"), 2));
}

// Request rejects an empty URL, non-http schemes, a URL without host and one without scheme; the
// first valid URL is taken, and a second is refused even when identical. The thread is never
// started, so port 1 is never contacted.
TEST(HttpClientThread, OneHttpRequestPerThread) {
  THttpClientThread thread;
  for (const char* url : {"", "about:blank", "file:///etc/passwd", "ftp://127.0.0.1/x",
                          "javascript:alert(1)", "http://", "127.0.0.1/updater/"})
    EXPECT_FALSE(thread.Request(QUrl(QString::fromUtf8(url)), 0)) << url;
  EXPECT_TRUE(thread.Request(QUrl("http://127.0.0.1:1/"), 0));
  EXPECT_FALSE(thread.Request(QUrl("http://127.0.0.1:1/"), 0));
}

// MapNetworkError reports host-not-found the same either way, splits TimeoutError on requestSent
// into a connect time-out code before sending and result code 0 with a read time-out message
// after, and otherwise passes Qt's text with code 0.
TEST(HttpClientThread, TransferErrorsBecomeResultCodes) {
  const struct {
    QNetworkReply::NetworkError error;
    bool requestSent;
    int32_t code;
    const char* message;
  } cases[] = {
      {QNetworkReply::HostNotFoundError, false, HttpHostNotFound, "Host not found."},
      {QNetworkReply::HostNotFoundError, true, HttpHostNotFound, "Host not found."},
      {QNetworkReply::TimeoutError, false, HttpConnectTimedOut, "Connect timed out."},
      {QNetworkReply::TimeoutError, true, 0, "Read timed out."},
      {QNetworkReply::ConnectionRefusedError, false, 0, "Qt says why"},
      {QNetworkReply::RemoteHostClosedError, true, 0, "Qt says why"},
      {QNetworkReply::TooManyRedirectsError, true, 0, "Qt says why"},
  };
  for (const auto& c : cases) {
    const THttpFailure failure = MapNetworkError(c.error, c.requestSent, QStringLiteral("Qt says why"));
    EXPECT_EQ(failure.ResultCode, c.code) << c.error;
    EXPECT_EQ(failure.Message.toStdString(), c.message) << c.error;
  }
  // With no text from Qt, an error without its own message falls back to "Request failed.".
  EXPECT_EQ(MapNetworkError(QNetworkReply::UnknownNetworkError, true, {}).Message.toStdString(),
            "Request failed.");

  // IsHttpAnswer holds for NoError and for the errors Qt derives from an HTTP status, where the
  // server did answer; transport and redirect errors below do not count as answers.
  for (const auto error : {QNetworkReply::NoError, QNetworkReply::ContentNotFoundError,
                           QNetworkReply::ContentAccessDenied, QNetworkReply::InternalServerError,
                           QNetworkReply::ServiceUnavailableError, QNetworkReply::UnknownContentError})
    EXPECT_TRUE(IsHttpAnswer(error)) << error;
  for (const auto error : {QNetworkReply::ConnectionRefusedError, QNetworkReply::RemoteHostClosedError,
                           QNetworkReply::TooManyRedirectsError, QNetworkReply::InsecureRedirectError,
                           QNetworkReply::OperationCanceledError, QNetworkReply::ProxyNotFoundError})
    EXPECT_FALSE(IsHttpAnswer(error)) << error;
}

}  // namespace
}  // namespace vidora
