#include "HttpClientThread.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "HttpBody.h"

namespace vidora {
namespace {

// Bytes Qt may buffer from the socket before we read them: with readyRead
// draining it, this keeps a fast server from filling memory behind our
// back before the body limit is checked.
constexpr qint64 SocketReadBuffer = 64 * 1024;

// A cookie jar that neither sends nor keeps a cookie.
class TNoCookieJar : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

QNetworkRequest MakeRequest(const QUrl& url) {
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "text/html, */*");
  // Naming the encodings ourselves stops Qt from inflating on its own: the
  // body arrives as sent and InflateBody decides what a damaged one gives.
  request.setRawHeader("Accept-Encoding", "gzip, deflate");
  // The exchange follows redirects itself (exact count, allowed schemes).
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       QNetworkRequest::AlwaysNetwork);
  return request;
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The last phase of an exchange.
struct TOutcome {
  int Phase = HttpRequestFailed;
  THttpRequestRecord Record;
  QByteArray Body;
};

THttpFailure TooLarge() { return {0, QStringLiteral("Answer too large.")}; }

// The failed phase: the message becomes the body, except for the two result
// codes that say it all.
TOutcome FailureOutcome(const THttpFailure& failure, THttpRequestRecord record) {
  record.ResultCode = failure.ResultCode;
  return {HttpRequestFailed, record, failure.ResultCode < 0 ? QByteArray() : failure.Message.toUtf8()};
}

using TEmitPhase = std::function<void(int, const THttpRequestRecord&, const QByteArray&)>;
// Runs an event loop of the worker until it is quit; false when the thread
// was cancelled (before or while the loop ran).
using TRunLoop = std::function<bool(QEventLoop&)>;

// One GET on the worker thread, with the redirects it follows: the manager,
// the reply of the current hop, the two timers and the body received so far.
// Lives on the worker's stack for one request.
class THttpExchange {
 public:
  THttpExchange(const THttpClientLimits& limits, THttpRequestRecord record, TEmitPhase emitPhase)
      : limits_(limits), record_(record), emitPhase_(std::move(emitPhase)) {}

  // The final phase, or nullopt when the thread was cancelled.
  std::optional<TOutcome> Run(const QUrl& url, const TRunLoop& runLoop);

 private:
  // The hops of the request: each redirect the next, up to the bound.
  std::optional<TOutcome> FollowHops(const QUrl& url, const TRunLoop& runLoop);
  // Sends the GET of one hop and runs the loop until it ends; false when
  // the thread was cancelled.
  bool RunHop(const QUrl& url, const TRunLoop& runLoop);
  void Connect();
  // Drops the current hop's reply; its signals reach no handler any more.
  void ReleaseReply();
  void Touch() { idle_.start(); }
  void Fail(const THttpFailure& failure);
  void OnMetaData();
  // Moves what Qt received into the body; false once the body passes its limit.
  bool TakeBody();
  void OnReadyRead();
  // Where a finished hop redirects to; empty when it is the answer.
  QUrl RedirectTarget() const;
  TOutcome Finish();

  const THttpClientLimits limits_;
  THttpRequestRecord record_;
  TEmitPhase emitPhase_;
  QEventLoop loop_;  // the worker's loop for every hop; outlives the replies
  QNetworkAccessManager manager_;
  std::unique_ptr<QNetworkReply> reply_;  // declared after the manager: freed first
  QTimer idle_;
  QTimer deadline_;
  QByteArray body_;
  bool requestSent_ = false;  // the current hop's connection is up and carried the request
  bool announced_ = false;    // phase 4 emitted
  bool ended_ = false;        // the current hop finished or the exchange failed
  std::optional<TOutcome> failure_;
};

std::optional<TOutcome> THttpExchange::Run(const QUrl& url, const TRunLoop& runLoop) {
  manager_.setCookieJar(new TNoCookieJar);  // the manager takes the jar as its child
  idle_.setSingleShot(true);
  idle_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire up to 5% early
  idle_.setInterval(limits_.ReadTimeoutMs);
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);
  deadline_.setInterval(limits_.DeadlineMs);
  QObject::connect(&idle_, &QTimer::timeout, &loop_, [this] {
    // Before the request went out the time ran out connecting.
    Fail(MapNetworkError(QNetworkReply::TimeoutError, requestSent_, {}));
  });
  QObject::connect(&deadline_, &QTimer::timeout, &loop_,
                   [this] { Fail({0, QStringLiteral("Transfer took too long.")}); });
  deadline_.start();
  std::optional<TOutcome> outcome = FollowHops(url, runLoop);
  idle_.stop();
  deadline_.stop();
  ReleaseReply();
  return outcome;
}

std::optional<TOutcome> THttpExchange::FollowHops(const QUrl& url, const TRunLoop& runLoop) {
  QUrl current = url;
  for (int redirects = 0;; ++redirects) {
    if (!RunHop(current, runLoop)) return std::nullopt;
    if (failure_) return failure_;
    const QUrl target = RedirectTarget();
    if (target.isEmpty()) return Finish();
    if (redirects >= limits_.MaxRedirects)
      return FailureOutcome({0, QStringLiteral("Too many redirects.")}, record_);
    if (!RedirectAllowed(current, target))
      return FailureOutcome({0, QStringLiteral("Redirect refused.")}, record_);
    current = target;
  }
}

bool THttpExchange::RunHop(const QUrl& url, const TRunLoop& runLoop) {
  ReleaseReply();
  body_.clear();
  requestSent_ = false;
  ended_ = false;
  reply_.reset(manager_.get(MakeRequest(url)));
  reply_->setReadBufferSize(SocketReadBuffer);
  Connect();
  Touch();
  const bool carriedOn = runLoop(loop_);
  idle_.stop();
  return carriedOn && ended_;
}

void THttpExchange::Connect() {
  QNetworkReply* reply = reply_.get();
  QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [this] {
    requestSent_ = false;
    Touch();
  });
  QObject::connect(reply, &QNetworkReply::requestSent, reply, [this] {
    requestSent_ = true;
    Touch();
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { OnMetaData(); });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { OnReadyRead(); });
  QObject::connect(reply, &QNetworkReply::finished, reply, [this] {
    ended_ = true;
    loop_.quit();
  });
}

void THttpExchange::ReleaseReply() {
  if (!reply_) return;
  // Abort emits finished: no handler may run for it.
  reply_->disconnect();
  if (!reply_->isFinished()) reply_->abort();
  reply_.reset();
}

void THttpExchange::Fail(const THttpFailure& failure) {
  if (ended_) return;
  ended_ = true;
  failure_ = FailureOutcome(failure, record_);
  // Stop the transfer now rather than when the loop has unwound.  The reply
  // may be inside one of its own signals here: abort it, free it later.
  reply_->disconnect();
  if (!reply_->isFinished()) reply_->abort();
  idle_.stop();
  deadline_.stop();
  loop_.quit();
}

void THttpExchange::OnMetaData() {
  Touch();
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A redirect's headers are not the answer's.
  if (announced_ || !status.isValid() || IsRedirectStatus(status.toInt())) return;
  announced_ = true;
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  record_.AnnouncedSize = length.isValid() ? length.toLongLong() : -1;
  if (record_.AnnouncedSize > limits_.MaxBodyBytes) {
    Fail(TooLarge());
    return;
  }
  emitPhase_(HttpTransferBegins, record_, {});
}

bool THttpExchange::TakeBody() {
  // Reading one byte past the limit is enough to know it is exceeded.
  const qint64 room = limits_.MaxBodyBytes - body_.size() + 1;
  const QByteArray bytes = reply_->read(room);
  if (bytes.isEmpty()) return true;
  body_ += bytes;
  record_.Transferred = body_.size();
  if (body_.size() > limits_.MaxBodyBytes) return false;
  emitPhase_(HttpTransferProgress, record_, {});
  return true;
}

void THttpExchange::OnReadyRead() {
  Touch();
  if (!TakeBody()) Fail(TooLarge());
}

QUrl THttpExchange::RedirectTarget() const {
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QUrl location = reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
  if (!status.isValid() || !IsRedirectStatus(status.toInt()) || location.isEmpty()) return {};
  return reply_->url().resolved(location);
}

TOutcome THttpExchange::Finish() {
  if (!TakeBody()) return FailureOutcome(TooLarge(), record_);  // what arrived with the end
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = reply_->error();
  if (!status.isValid() || !IsHttpAnswer(error))
    return FailureOutcome(MapNetworkError(error, requestSent_, reply_->errorString()), record_);
  TOutcome outcome{HttpRequestCompleted, record_, body_};
  outcome.Record.ResultCode = status.toInt();
  if (outcome.Record.ResultCode == 200 &&
      IsCompressedEncoding(reply_->rawHeader("Content-Encoding")))
    outcome.Body = InflateBody(body_, limits_.MaxInflatedBytes);
  return outcome;
}
}  // namespace

THttpFailure MapNetworkError(QNetworkReply::NetworkError error, bool requestSent,
                             const QString& errorText) {
  switch (error) {
    case QNetworkReply::HostNotFoundError:
      return {HttpHostNotFound, QStringLiteral("Host not found.")};
    case QNetworkReply::TimeoutError:
      if (!requestSent) return {HttpConnectTimedOut, QStringLiteral("Connect timed out.")};
      return {0, QStringLiteral("Read timed out.")};
    default:
      return {0, errorText.isEmpty() ? QStringLiteral("Request failed.") : errorText};
  }
}

bool RedirectAllowed(const QUrl& from, const QUrl& to) {
  const QString scheme = to.scheme();
  if (!to.isValid() || to.host().isEmpty()) return false;
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && from.scheme() != QLatin1String("https");
}

bool IsHttpAnswer(QNetworkReply::NetworkError error) {
  // Qt numbers the errors of an answered request (content, protocol and
  // server errors: 4xx and 5xx statuses among them) from 201 up; below are
  // the failures of the transfer itself.
  return error == QNetworkReply::NoError || error > QNetworkReply::UnknownProxyError;
}

THttpClientThread::THttpClientThread(THttpClientLimits limits, QObject* parent)
    : QThread(parent), limits_(limits) {
  qRegisterMetaType<THttpRequestRecord>();
}

THttpClientThread::~THttpClientThread() {
  Cancel();
  wait();
}

bool THttpClientThread::Request(const QUrl& url, int32_t tag) {
  const QString scheme = url.scheme();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return false;
  std::lock_guard lock(mutex_);
  if (state_ != TState::Idle || cancelled_) return false;
  url_ = url;
  record_ = THttpRequestRecord{};
  record_.Tag = tag;
  state_ = TState::Pending;
  wake_.notify_all();
  return true;
}

void THttpClientThread::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  wake_.notify_all();
  // The loop lives on the worker; quitting it there is a posted event, which
  // Qt drops should the loop be gone by then.
  if (activeLoop_)
    QMetaObject::invokeMethod(activeLoop_, &QEventLoop::quit, Qt::QueuedConnection);
}

bool THttpClientThread::WaitForRequest() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return state_ == TState::Pending || cancelled_; });
  if (cancelled_) return false;
  state_ = TState::Running;
  return true;
}

bool THttpClientThread::RunLoop(QEventLoop& loop) {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    activeLoop_ = &loop;
  }
  loop.exec();
  std::lock_guard lock(mutex_);
  activeLoop_ = nullptr;
  return !cancelled_;
}

bool THttpClientThread::Cancelled() {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void THttpClientThread::run() {
  if (!WaitForRequest()) return;
  QUrl url;
  THttpRequestRecord record;
  {
    std::lock_guard lock(mutex_);
    url = url_;
    record = record_;
  }
  // Emitted from the worker: the owner's slots run queued in its own thread.
  // A cancelled thread reports nothing more.
  const TEmitPhase emitPhase = [this](int phase, const THttpRequestRecord& r, const QByteArray& body) {
    if (!Cancelled()) emit PhaseReached(phase, r, body);
  };
  emitPhase(HttpRequestStarts, record, {});
  std::optional<TOutcome> outcome;
  {
    THttpExchange exchange(limits_, record, emitPhase);
    outcome = exchange.Run(url, [this](QEventLoop& loop) { return RunLoop(loop); });
  }
  {
    std::lock_guard lock(mutex_);
    state_ = TState::Done;
  }
  if (outcome) emitPhase(outcome->Phase, outcome->Record, outcome->Body);
}

}  // namespace vidora
