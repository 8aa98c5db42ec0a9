/*
 * Polls every 20 ms for the top modal dialog and gives each newly shown one to the first pending
 * expectation whose test takes it, recording every dialog in the report. Look remembers the dialog
 * in answered_ so later polls skip it, and installs an event filter whose Hide event forgets it
 * again. Answer then either runs the expected answer or, when nothing expected it, runs the
 * OnUnexpected hook and dismisses it. Answers that failed and expectations never met gather in
 * problems_ until TakeProblems hands them to the step as one string.
 */
#include "JourneyModals.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace vidora::journey {

// A message box titled A with text B gives "A: B"; any other widget gives only its window title.
QString DialogText(QWidget& dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) return box->windowTitle() + QStringLiteral(": ") + box->text();
  return dialog.windowTitle();
}

// The timer also fires inside a dialog's nested exec() loop, so a dialog opened by a click is
// reached while that click has not yet returned.
TModalWatcher::TModalWatcher(TJourneyReport& report, QObject* parent) : QObject(parent), report_(report) {
  connect(&timer_, &QTimer::timeout, this, &TModalWatcher::Look);
  timer_.start(20);
}

// Kept in order: Answer takes the first accepting entry, so two expectations for the same kind of
// dialog are used in the order they were added.
void TModalWatcher::Expect(const QString& what, TAccepts accepts, TAnswer answer) {
  pending_.push_back({what, std::move(accepts), std::move(answer)});
}

// Copied and then cleared so each problem is handed out once; several are joined as "A: x; B was
// not shown".
QString TModalWatcher::TakeProblems() {
  QStringList problems = problems_;
  problems_.clear();
  return problems.join(QStringLiteral("; "));
}

void TModalWatcher::ForgetPending() {
  for (const TExpected& expected : pending_) problems_ << expected.What + QStringLiteral(" was not shown");
  pending_.clear();
}

// Hide forgets this dialog, and any entry whose dialog is already destroyed, so a dialog shown
// again later is answered again; the filter never consumes the event.
bool TModalWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide) {
    std::erase_if(answered_, [watched](const QPointer<QWidget>& dialog) { return !dialog || dialog == watched; });
    watched->removeEventFilter(this);
  }
  return QObject::eventFilter(watched, event);
}

void TModalWatcher::Look() {
  QWidget* dialog = QApplication::activeModalWidget();
  // Only the topmost modal widget is handled per tick; a dialog opened over one being answered is
  // taken on a later tick.
  if (!dialog || !dialog->isVisible()) return;
  for (const QPointer<QWidget>& answered : answered_)
    if (answered == dialog) return;
  // Remembered before the qWaitFor and the answer below, because both run the event loop, where
  // further ticks must skip this dialog.
  answered_.emplace_back(dialog);
  dialog->installEventFilter(this);
  // A progress dialog without a cancel button only shows what the program
  // does: there is nothing to answer.
  if (qobject_cast<QProgressDialog*>(dialog)) return;
  // A desktop's window manager gives a new dialog the focus; the test's X
  // server has none, so the dialog asks for it itself (its fields keep what
  // is typed only while they have the focus).
  dialog->activateWindow();
  // Waits up to 2 s; a dialog that never becomes active is only noted and still answered.
  if (!QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }, 2000))
    report_.Line(QStringLiteral("note"), {dialog->objectName() + QStringLiteral(" did not become the active window")});
  Answer(*dialog);
}

void TModalWatcher::Record(QWidget& dialog, bool expected) {
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
    report_.Line(QStringLiteral("message"), {box->objectName(), box->windowTitle(), box->text(),
                                             expected ? QStringLiteral("expected") : QStringLiteral("unexpected")});
    return;
  }
  report_.Line(QStringLiteral("dialog"), {dialog.objectName(), dialog.windowTitle(),
                                          expected ? QStringLiteral("expected") : QStringLiteral("unexpected")});
}

void TModalWatcher::Answer(QWidget& dialog) {
  // The first pending expectation whose test takes this dialog wins.
  const auto found = std::find_if(pending_.begin(), pending_.end(),
                                  [&dialog](const TExpected& expected) { return expected.Accepts(dialog); });
  Record(dialog, found != pending_.end());
  if (found == pending_.end()) {
    if (onUnexpected_) onUnexpected_(dialog);
    Dismiss(dialog);
    return;
  }
  // Copied and erased before the answer runs, because the answer may open further dialogs whose
  // nested Answer calls erase from pending_ and invalidate found.
  const TExpected expected = *found;
  pending_.erase(found);
  // The answer may close and destroy the dialog; the guard then becomes null and nothing is
  // dismissed.
  QPointer<QWidget> guard(&dialog);
  const QString failure = expected.Answer(dialog);
  if (failure.isEmpty()) return;
  problems_ << expected.What + QStringLiteral(": ") + failure;
  if (guard && guard->isVisible()) Dismiss(*guard);
}

void TModalWatcher::Dismiss(QWidget& dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
    // The button is taken in this order: escape, then default, then first; a box with no buttons
    // falls through to being closed like any other widget.
    QAbstractButton* button = box->escapeButton();
    if (!button) button = box->defaultButton();
    if (!button && !box->buttons().isEmpty()) button = box->buttons().constFirst();
    if (button) {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  }
  if (auto* modal = qobject_cast<QDialog*>(&dialog)) {
    modal->reject();
    return;
  }
  dialog.close();
}

}  // namespace vidora::journey
