// TUpdateCheck: the main window's update check.
//
// The window creates one TUpdateCheck and starts it silently once at start-up
// (Start(false)) and again whenever the user chooses "检查更新(&U)..."
// (Start(true)).  A check asks the update server on a THttpClientThread and
// reads the answer in the window's thread; of all that can happen only a 200
// answer is acted on, with one of three outcomes:
//   newer and compulsory  - tell the user, open the download link, close the program;
//   newer, not compulsory - ask (OK/Cancel); OK opens the link and closes the program;
//   not newer             - "当前软件已经为最新版本！", only for a check the user started.
// Failures, time-outs and other statuses show nothing, also for a check the
// user started.  The download link is handed to the window only when it is
// an http or https address; any other link is not opened and the program is
// not closed for it (the messages still appear).
//
// With no update server configured (empty or unusable base URL) the silent
// check does nothing and a user-started one says so.
//
// One check runs at a time: Start during a check only takes over the new
// check-started-by-user flag, and the running check answers.  Destroying the
// check (at the window's shut-down) abandons a running request and waits for
// its thread no longer than the read time-out, so the program's exit is never
// held up by a server that does not answer.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

#include "HttpClientThread.h"

namespace vidora {

// What the check needs from the main window.  Every call comes in the
// window's thread.
class TUpdateWindow {
 public:
  virtual ~TUpdateWindow() = default;
  // An information box with an OK button.
  virtual void ShowUpdateInformation(const QString& title, const QString& text) = 0;
  // A confirmation box with OK and Cancel; true for OK.
  virtual bool ConfirmUpdate(const QString& title, const QString& text) = 0;
  // Opens an http/https address in the desktop's browser.
  virtual void OpenDownloadLink(const QUrl& link) = 0;
  // Closes the main window (and so ends the program).  Must not destroy the
  // TUpdateCheck before returning: close, do not delete.
  virtual void CloseProgram() = 0;
};

// The captions and messages of the check.
inline constexpr char UpdateTitle[] = "更新提示";
inline constexpr char UpdateCompulsoryText[] =
    "软件有重要更新，完善和增加了许多功能，请下载新版本安装使用。";
inline constexpr char UpdateOfferText[] =
    "软件有重要更新，完善和增加了许多功能，您需要现在进行版本更新吗？";
inline constexpr char UpdateUpToDateText[] = "当前软件已经为最新版本！";
inline constexpr char UpdateNoServerText[] = "没有设置更新服务器，无法检查更新。";

struct TUpdateSettings {
  QString ServerBaseUrl;  // the update server setting; empty: none configured
  QString ProductNumber;  // "id" of the request
  THttpClientLimits Limits;
};

class TUpdateCheck : public QObject {
  Q_OBJECT

 public:
  TUpdateCheck(TUpdateWindow& window, TUpdateSettings settings, QObject* parent = nullptr);
  // Abandons a running check; waits for its thread at most the read time-out.
  ~TUpdateCheck() override;

  // Starts a check (see above).
  void Start(bool startedByUser);
  bool Running() const { return thread_ != nullptr; }

  // The window's flags: the current check was started by the user; an
  // answer asked the program to end for the update (the program entry skips
  // its message loop when this is set before the loop starts).
  bool CheckStartedByUser() const { return startedByUser_; }
  bool UpdateRequestedExit() const { return updateRequestedExit_; }

 signals:
  // A check has ended (answered, failed, or found no server); the outcome's
  // messages have been shown by then.
  void Finished();

 private:
  void OnPhase(int phase, const THttpRequestRecord& record, const QByteArray& body);
  void OnThreadFinished();
  void ActOnAnswer(const QByteArray& body);
  // Opens the link and closes the program; a link that is not http/https does neither.
  void OpenLinkAndClose(const QString& link);

  TUpdateWindow& window_;
  const TUpdateSettings settings_;
  std::unique_ptr<THttpClientThread> thread_;
  bool startedByUser_ = false;
  bool updateRequestedExit_ = false;
  // The thread may end while a message box of the answer runs its own event
  // loop; Finished then waits until the answer has been dealt with.
  bool answering_ = false;
  bool finishPending_ = false;
};

}  // namespace vidora
