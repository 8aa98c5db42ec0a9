// Answers the program's modal dialogs as the journey expects them.
//
// A command that opens a modal dialog does not return until the dialog
// closes, so the answer cannot come from the step that gave the command:
// the watcher looks at the top modal dialog from the event loop every few
// milliseconds -- from inside the dialog's own exec() -- and runs the first
// expected answer that takes it.  A dialog nobody expected is recorded and
// dismissed (a message box with its escape button, another dialog
// rejected), so a journey never hangs on a question it did not foresee.
// Progress dialogs are left alone: they ask nothing.
// Every message box shown is recorded, expected or not.
//
// Answers may open further dialogs (a window that asks a name, a message
// box over a dialog): a dialog on top of one being answered is answered in
// turn.  Answers never throw: a failure is kept and taken by the step.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <vector>

#include "JourneyReport.h"

namespace vidora::journey {

class TModalWatcher : public QObject {
 public:
  using TAccepts = std::function<bool(QWidget& dialog)>;
  // Operates the dialog; returns a failure text, empty when it went well.
  using TAnswer = std::function<QString(QWidget& dialog)>;

  TModalWatcher(TJourneyReport& report, QObject* parent);

  // The next dialog that `accepts` takes gets `answer`; `what` names it in
  // failures.
  void Expect(const QString& what, TAccepts accepts, TAnswer answer);
  // True when every expected dialog has been answered.
  bool AllAnswered() const { return pending_.empty(); }
  // What was expected and not seen, or failed, since the last call; empty
  // when all went well.
  QString TakeProblems();
  // Forgets answers still waiting for their dialog.
  void ForgetPending();
  // Runs before a dialog nobody expected is dismissed (a screenshot of it).
  void OnUnexpected(std::function<void(QWidget& dialog)> seen) { onUnexpected_ = std::move(seen); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TExpected {
    QString What;
    TAccepts Accepts;
    TAnswer Answer;
  };
  void Look();
  void Answer(QWidget& dialog);
  void Dismiss(QWidget& dialog);
  void Record(QWidget& dialog, bool expected);

  TJourneyReport& report_;
  QTimer timer_;
  std::deque<TExpected> pending_;
  // Dialogs answered and still showing: they are not answered twice.
  std::vector<QPointer<QWidget>> answered_;
  QStringList problems_;
  std::function<void(QWidget&)> onUnexpected_;
};

// The title and text of a message box, or the title of another dialog.
QString DialogText(QWidget& dialog);

}  // namespace vidora::journey
