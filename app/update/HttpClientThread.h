// THttpClientThread: one HTTP GET on a worker thread of its own, reported to
// its owner in phases.
//
// The owner creates the thread, hands it one request (Request) and starts it.
// The worker runs a QNetworkAccessManager in its own event loop and emits
// PhaseReached for each phase; the owner's slot runs in the owner's thread (a
// queued connection: the worker never waits for the owner, so an owner that
// is shutting down and waiting for the worker cannot deadlock with it).
// After the last phase the thread ends; the owner then destroys it.
//
// Phases: 1 request starts; 2 request completed (ResultCode = HTTP status,
// body = the answer, inflated and only then when the status is 200);
// 3 request failed (ResultCode -100 when no connection came up within the
// time-out, -101 when the host name is unknown, otherwise 0 with the error
// message as the body); 4 transfer begins (AnnouncedSize); 5 transfer
// progress (Transferred).
//
// The request: GET, HTTP/1.1, headers Accept "text/html, */*" and
// Accept-Encoding "gzip, deflate" (so Qt leaves compressed bodies to us), no
// cookies sent or kept (the manager's cookie jar refuses every cookie),
// redirects (301, 302, 303, 307, 308 with a Location) followed by the thread
// itself up to a bound, only to http and https and never from https down to
// http.  Limits
// guard the program against a hostile or broken server: a read time-out
// (no byte for that long ends the request), a deadline for the whole
// exchange, and a cap on the body before and after inflating.
//
// Cancel may be called from any thread at any time: the exchange is
// abandoned at once, no further phase is emitted, and the thread ends.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QNetworkReply>
#include <QString>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <cstdint>
#include <mutex>

class QEventLoop;

namespace vidora {

enum THttpPhase : int {
  HttpRequestStarts = 1,
  HttpRequestCompleted = 2,
  HttpRequestFailed = 3,
  HttpTransferBegins = 4,
  HttpTransferProgress = 5,
};

// Result codes of a failed request.
inline constexpr int32_t HttpConnectTimedOut = -100;
inline constexpr int32_t HttpHostNotFound = -101;

// The record of one request, handed out by value with every phase.
struct THttpRequestRecord {
  int32_t Tag = 0;            // the caller's tag given to Request
  int32_t ResultCode = 0;     // see the phases above
  int64_t AnnouncedSize = 0;  // Content-Length of the answer, -1 when not announced
  int64_t Transferred = 0;    // body bytes received so far
};

struct THttpClientLimits {
  int ReadTimeoutMs = 2000;        // no byte (and no connection) for this long ends the request
  int DeadlineMs = 30000;          // the whole exchange, however busy a trickling server keeps it
  int MaxRedirects = 10;
  int64_t MaxBodyBytes = 256 * 1024;      // body as received
  int64_t MaxInflatedBytes = 256 * 1024;  // body after inflating
};

// A failed request as the phase reports it.
struct THttpFailure {
  int32_t ResultCode = 0;
  QString Message;
};

// A transfer error of Qt as a failure: an unknown host gives -101, a time-out
// before the request went out (no connection) -100, anything else 0 with
// Qt's message.
THttpFailure MapNetworkError(QNetworkReply::NetworkError error, bool requestSent,
                             const QString& errorText);

// Whether a redirect from `from` to `to` is followed: to http or https only,
// and never from https down to http.
bool RedirectAllowed(const QUrl& from, const QUrl& to);

// Whether a finished reply that carries an HTTP status is the server's answer
// (any status, 404 and 500 too) rather than a failed transfer (a redirect
// loop, a refused redirect, a broken connection).
bool IsHttpAnswer(QNetworkReply::NetworkError error);

class THttpClientThread : public QThread {
  Q_OBJECT

 public:
  explicit THttpClientThread(THttpClientLimits limits = {}, QObject* parent = nullptr);
  // Cancels a running request and waits for the worker (it ends promptly).
  ~THttpClientThread() override;

  // Accepts one GET of `url` (http or https) for this thread.  Refused when a
  // request was already given or the URL is not an absolute http/https URL.
  bool Request(const QUrl& url, int32_t tag);
  // Abandons the request; safe from any thread, also before start().
  void Cancel();

  const THttpClientLimits& Limits() const { return limits_; }

 signals:
  void PhaseReached(int phase, vidora::THttpRequestRecord record, QByteArray body);

 protected:
  void run() override;

 private:
  enum class TState { Idle, Pending, Running, Done };

  // Waits until a request is pending or the thread is cancelled; true for a
  // request, which the state then marks as running.
  bool WaitForRequest();
  // Runs the worker's event loop for the exchange, reachable by Cancel while
  // it runs; false when the thread was cancelled before or during it.
  bool RunLoop(QEventLoop& loop);
  bool Cancelled();

  const THttpClientLimits limits_;
  std::mutex mutex_;  // guards state_, cancelled_, activeLoop_, url_, record_
  std::condition_variable wake_;
  TState state_ = TState::Idle;
  bool cancelled_ = false;
  QEventLoop* activeLoop_ = nullptr;  // the worker's loop while it runs
  QUrl url_;
  THttpRequestRecord record_;
};

}  // namespace vidora

Q_DECLARE_METATYPE(vidora::THttpRequestRecord)
