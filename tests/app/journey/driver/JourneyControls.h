// How the journey driver operates the program's controls: as a person does,
// through what the window shows.  Controls are found by their accessible
// name (what a screen reader announces: the name the program gave, else the
// caption) or by the object name the program gave them, among the visible
// ones; clicks, keys and drops go to them as events, never as calls into
// the program.
//
// Every operation that cannot be done throws TStepFailure with what the
// user would have seen instead ("开始 is disabled").  They are called only
// from the driver's own frames, never from inside a Qt event handler.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <stdexcept>

class QMainWindow;
class QTableView;

namespace vidora::journey {

class TStepFailure : public std::runtime_error {
 public:
  explicit TStepFailure(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& Text() const { return text_; }

 private:
  QString text_;
};

// What assistive tools call the widget.
QString AccessibleName(QWidget& widget);

// The visible widgets of type T under `root` (root included) named `name`;
// throws when there is none.
QWidget& FindNamed(QWidget& root, const QString& name, const char* typeName,
                   const std::function<bool(QWidget&)>& isType);
template <typename T>
T& Find(QWidget& root, const QString& name) {
  return static_cast<T&>(FindNamed(root, name, T::staticMetaObject.className(),
                                   [](QWidget& widget) { return qobject_cast<T*>(&widget) != nullptr; }));
}

// Runs the event loop until `done` holds or `timeout` passes; true when it held.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A left click in the middle of the widget (or at `at`); the widget must be
// visible and enabled.
void Click(QWidget& widget, QPoint at = {}, Qt::KeyboardModifiers modifiers = {});
// A click on a check box's indicator.
void Tick(QAbstractButton& box);
// Clicks into the edit, selects what it holds and types `text`.
void TypeInto(QLineEdit& edit, const QString& text);
// Types a time into an edit with an input mask: the digits, over what it shows.
void TypeMaskedTime(QLineEdit& edit, const QString& time);
// Opens the combo's list with a click and picks the entry `text` with the
// arrow keys and Enter.
void Choose(QComboBox& combo, const QString& text);
// Clicks the entry of a shown menu whose caption, without its mnemonic, is
// `caption` or starts with `caption` followed by "(".
void ClickMenuEntry(QMenu& menu, const QString& caption);
// Opens a menu of the menu bar by its caption and returns it.
QMenu& OpenMenuBarMenu(QMainWindow& window, const QString& caption);
// The captions of a menu's entries (for failures).
QStringList MenuCaptions(const QMenu& menu);
// Drops local files in the middle of `area` as a file manager does: on the
// widget there that takes drops (the list's own, or the window's while the
// introduction picture covers the list).
void DropFiles(QWidget& area, const QStringList& paths);
// Clicks the rows (the first plainly, the others with Ctrl held).
void SelectRows(QTableView& list, const QList<int>& rows);

// Answers a non-native file dialog through its name field: a folder to pick
// is typed whole; files are picked as a person does, typing their folder and
// Enter (the dialog goes into it), then their names (several quoted) and
// Enter.  Returns a failure text, empty when the dialog closed accepted with
// exactly those paths chosen.
QString AnswerFileDialog(QWidget& dialog, const QStringList& paths);

}  // namespace vidora::journey
