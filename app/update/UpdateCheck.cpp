#include "UpdateCheck.h"

#include <QDeadlineTimer>

#include <optional>

#include "HttpBody.h"
#include "UpdateAnswer.h"

namespace vidora {

TUpdateCheck::TUpdateCheck(TUpdateWindow& window, TUpdateSettings settings, QObject* parent)
    : QObject(parent), window_(window), settings_(std::move(settings)) {}

TUpdateCheck::~TUpdateCheck() {
  if (!thread_) return;
  thread_->disconnect(this);
  thread_->Cancel();
  // Cancel stops the exchange at once; the bound only matters should the
  // worker be stuck where no event reaches it.  Such a thread is left to the
  // end of the process: destroying a running QThread would abort it.
  if (!thread_->wait(QDeadlineTimer(settings_.Limits.ReadTimeoutMs))) (void)thread_.release();
}

void TUpdateCheck::Start(bool startedByUser) {
  startedByUser_ = startedByUser;
  updateRequestedExit_ = false;
  if (thread_) return;  // the running check answers under the new flag
  const QUrl url = UpdateRequestUrl(settings_.ServerBaseUrl, settings_.ProductNumber);
  if (url.isEmpty()) {
    if (startedByUser)
      window_.ShowUpdateInformation(QString::fromUtf8(UpdateTitle),
                                    QString::fromUtf8(UpdateNoServerText));
    emit Finished();
    return;
  }
  thread_ = std::make_unique<THttpClientThread>(settings_.Limits);
  connect(thread_.get(), &THttpClientThread::PhaseReached, this, &TUpdateCheck::OnPhase,
          Qt::QueuedConnection);
  connect(thread_.get(), &QThread::finished, this, &TUpdateCheck::OnThreadFinished,
          Qt::QueuedConnection);
  thread_->Request(url, 0);
  thread_->start();
}

void TUpdateCheck::OnPhase(int phase, const THttpRequestRecord& record, const QByteArray& body) {
  if (phase == HttpRequestCompleted && record.ResultCode == 200) ActOnAnswer(body);
}

void TUpdateCheck::OnThreadFinished() {
  // The phases were queued before this, so the answer has been read.
  if (thread_) {
    thread_->wait();
    thread_.reset();
  }
  if (answering_)
    finishPending_ = true;
  else
    emit Finished();
}

void TUpdateCheck::ActOnAnswer(const QByteArray& body) {
  answering_ = true;
  const TUpdateAnswer answer = ParseUpdateAnswer(BodyText(body));
  const bool linkOpenable = OpenableDownloadLink(answer.Link).has_value();
  const QString title = QString::fromUtf8(UpdateTitle);
  bool close = false;
  if (answer.Newer && answer.Compulsory) {
    updateRequestedExit_ = linkOpenable;
    window_.ShowUpdateInformation(title, QString::fromUtf8(UpdateCompulsoryText));
    close = true;
  } else if (answer.Newer) {
    close = window_.ConfirmUpdate(title, QString::fromUtf8(UpdateOfferText));
    updateRequestedExit_ = close && linkOpenable;
  } else if (startedByUser_) {
    window_.ShowUpdateInformation(title, QString::fromUtf8(UpdateUpToDateText));
  }
  if (close) OpenLinkAndClose(answer.Link);
  answering_ = false;
  if (finishPending_) {
    finishPending_ = false;
    emit Finished();
  }
}

void TUpdateCheck::OpenLinkAndClose(const QString& link) {
  const std::optional<QUrl> url = OpenableDownloadLink(link);
  if (!url) return;
  window_.OpenDownloadLink(*url);
  window_.CloseProgram();
}

}  // namespace vidora
