/*
 * Drives Qt widgets the way a person would for the journey driver. It finds widgets by accessible
 * name or object name, waits until they are shown and enabled, and sends synthetic mouse and key
 * input through QTest rather than calling setters. Helpers report problems by throwing
 * TStepFailure, whose text names the control and, where useful, what was shown instead.
 * AnswerFileDialog is the exception: it catches that failure and returns the text. Waiting goes
 * through WaitUntil, which keeps processing events while it polls, so the window's own handlers
 * run between steps.
 */
#include "JourneyControls.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QUrl>

namespace vidora::journey {
namespace {

using namespace std::chrono_literals;

// Removes every '&', so "&File" becomes "File"; a doubled "&&" is removed as well.
QString WithoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

bool CaptionMatches(const QString& shown, const QString& caption) {
  const QString plain = WithoutMnemonic(shown);
  // Accepts a trailing bracketed accelerator, so "&Open(&O)" becomes "Open(O)" and matches the
  // caption "Open".
  return plain == caption || plain.startsWith(caption + QLatin1Char('('));
}

// A control a person can use: shown and enabled.  The window enables
// commands from handlers it runs after a change is complete, so it gets the
// moment a person needs to see it.
void CheckUsable(QWidget& widget) {
  // Failure texts prefer the accessible name and fall back to the object name.
  const QString name = AccessibleName(widget).isEmpty() ? widget.objectName() : AccessibleName(widget);
  // The QPointer turns null if the widget is deleted during the wait, so the predicate never
  // touches a dead widget. The wait ends silently after 3 s, and the checks below tell which
  // condition failed.
  QPointer<QWidget> guard(&widget);
  WaitUntil([guard] { return !guard || (guard->isVisible() && guard->isEnabled()); }, 3s);
  if (!guard) throw TStepFailure(name + QStringLiteral(" went away"));
  if (!widget.isVisible()) throw TStepFailure(name + QStringLiteral(" is not shown"));
  if (!widget.isEnabled()) throw TStepFailure(name + QStringLiteral(" is disabled"));
}

}  // namespace

QString AccessibleName(QWidget& widget) {
  // An explicitly set accessible name comes first; otherwise the name from the widget's
  // accessibility interface is used, without its '&' marks.
  if (!widget.accessibleName().isEmpty()) return widget.accessibleName();
  if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget))
    return WithoutMnemonic(face->text(QAccessible::Name));
  return {};
}

QWidget& FindNamed(QWidget& root, const QString& name, const char* typeName,
                   const std::function<bool(QWidget&)>& isType) {
  QList<QWidget*> candidates = root.findChildren<QWidget*>();
  // The root itself is a candidate and is checked before its children.
  candidates.prepend(&root);
  QStringList seen;
  for (QWidget* widget : candidates) {
    // Hidden widgets and widgets of the wrong type are skipped and left out of the list of names
    // in the failure text.
    if (!isType(*widget) || !widget->isVisible()) continue;
    const QString accessible = AccessibleName(*widget);
    // The first match in findChildren order is returned, whether it matched on accessible name or
    // on object name.
    if (accessible == name || widget->objectName() == name) return *widget;
    if (!accessible.isEmpty()) seen << accessible;
  }
  throw TStepFailure(QStringLiteral("no %1 named \"%2\" is shown (shown: %3)")
                         .arg(QString::fromLatin1(typeName), name, seen.join(QStringLiteral(", "))));
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // qWaitFor keeps processing events until done returns true or the milliseconds run out, and
  // returns the predicate's last result.
  return QTest::qWaitFor(done, int(timeout.count()));
}

void Click(QWidget& widget, QPoint at, Qt::KeyboardModifiers modifiers) {
  CheckUsable(widget);
  // A null point means the middle of the widget.
  QTest::mouseClick(&widget, Qt::LeftButton, modifiers, at.isNull() ? widget.rect().center() : at);
}

// Clicks 8 pixels from the left edge at half height instead of the centre.
void Tick(QAbstractButton& box) { Click(box, QPoint(8, box.height() / 2)); }

void TypeInto(QLineEdit& edit, const QString& text) {
  Click(edit);
  // Ctrl+A then Delete clears any old text first. The text is compared afterwards because a
  // validator or completer can change what is shown.
  QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&edit, Qt::Key_Delete);
  QTest::keyClicks(&edit, text);
  if (edit.text() != text)
    throw TStepFailure(AccessibleName(edit) + QStringLiteral(" shows \"") + edit.text() +
                       QStringLiteral("\" after typing \"") + text + QLatin1Char('"'));
}

void TypeMaskedTime(QLineEdit& edit, const QString& time) {
  Click(edit);
  // Starts at the field's start and types only the digits, because the input mask supplies the
  // separators. For example "01:02:03.500" is typed as "010203500", and the shown text must then
  // equal "01:02:03.500".
  QTest::keyClick(&edit, Qt::Key_Home);
  QString digits = time;
  digits.remove(QLatin1Char(':')).remove(QLatin1Char('.'));
  QTest::keyClicks(&edit, digits);
  if (edit.text() != time)
    throw TStepFailure(AccessibleName(edit) + QStringLiteral(" shows \"") + edit.text() +
                       QStringLiteral("\" after typing \"") + time + QLatin1Char('"'));
}

void Choose(QComboBox& combo, const QString& text) {
  CheckUsable(combo);
  // findText matches exactly and case-sensitively by default.
  const int target = combo.findText(text);
  if (target < 0) {
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    throw TStepFailure(AccessibleName(combo) + QStringLiteral(" has no entry \"") + text +
                       QStringLiteral("\" (entries: ") + items.join(QStringLiteral(", ")) + QLatin1Char(')'));
  }
  QTest::mouseClick(&combo, Qt::LeftButton);
  QAbstractItemView* view = combo.view();
  if (!WaitUntil([view] { return view->isVisible(); }, 5s))
    throw TStepFailure(AccessibleName(combo) + QStringLiteral(": its list did not open"));
  // Moves the highlight one row at a time toward the target, bounded to count + 1 presses so a row
  // the keys cannot reach cannot loop forever. The check after Return catches that case.
  for (int step = 0; step <= combo.count() && view->currentIndex().row() != target; ++step)
    QTest::keyClick(view, view->currentIndex().row() < target ? Qt::Key_Down : Qt::Key_Up);
  QTest::keyClick(view, Qt::Key_Return);
  // The outcome of this wait is not checked; the text comparison below decides success.
  WaitUntil([view] { return !view->isVisible(); }, 5s);
  if (combo.currentText() != text)
    throw TStepFailure(AccessibleName(combo) + QStringLiteral(" shows \"") + combo.currentText() +
                       QStringLiteral("\" after choosing \"") + text + QLatin1Char('"'));
}

QStringList MenuCaptions(const QMenu& menu) {
  QStringList captions;
  for (const QAction* action : menu.actions())
    if (!action->isSeparator()) captions << WithoutMnemonic(action->text());
  return captions;
}

void ClickMenuEntry(QMenu& menu, const QString& caption) {
  // The menu must already have been opened by a click; it gets 5 s to appear.
  if (!WaitUntil([&menu] { return menu.isVisible(); }, 5s))
    throw TStepFailure(QStringLiteral("the menu with \"") + caption + QStringLiteral("\" did not open"));
  for (QAction* action : menu.actions()) {
    if (action->isSeparator() || !CaptionMatches(action->text(), caption)) continue;
    if (!action->isEnabled()) {
      // The menu is closed before throwing so no popup stays open over later steps.
      menu.close();
      throw TStepFailure(QStringLiteral("menu entry ") + caption + QStringLiteral(" is disabled"));
    }
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
    return;
  }
  const QString captions = MenuCaptions(menu).join(QStringLiteral(", "));
  menu.close();
  throw TStepFailure(QStringLiteral("the menu has no entry \"") + caption + QStringLiteral("\" (entries: ") + captions +
                     QLatin1Char(')'));
}

QMenu& OpenMenuBarMenu(QMainWindow& window, const QString& caption) {
  QMenuBar* bar = window.menuBar();
  for (QAction* action : bar->actions()) {
    if (!action->menu() || !CaptionMatches(action->text(), caption)) continue;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
    // The returned menu may not be visible yet; ClickMenuEntry waits for it.
    return *action->menu();
  }
  throw TStepFailure(QStringLiteral("the menu bar has no menu ") + caption);
}

void DropFiles(QWidget& area, const QStringList& paths) {
  CheckUsable(area);
  // The widget under the middle of the area that takes drops, as the window
  // system's drop goes to it.
  QWidget& window = *area.window();
  const QPoint global = area.mapToGlobal(area.rect().center());
  // Hit-tests the window at the area's centre and then climbs to the nearest ancestor that accepts
  // drops.
  QWidget* target = window.childAt(window.mapFromGlobal(global));
  if (!target) target = &window;
  while (target && !target->acceptDrops()) target = target->parentWidget();
  if (!target) throw TStepFailure(QStringLiteral("nothing under the task area takes dropped files"));
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data.setUrls(urls);
  const QPoint at = target->mapFromGlobal(global);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  // Enter and move events come first, as in a real drag. The drop is sent only if either of them
  // was accepted.
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(at, actions, &data, Qt::LeftButton, {});
  QApplication::sendEvent(target, &move);
  if (!enter.isAccepted() && !move.isAccepted())
    throw TStepFailure(QStringLiteral("the window refuses the dragged files"));
  QDropEvent drop(at, actions, &data, Qt::LeftButton, {});
  QApplication::sendEvent(target, &drop);
}

void SelectRows(QTableView& list, const QList<int>& rows) {
  CheckUsable(list);
  bool first = true;
  for (const int row : rows) {
    if (row < 0 || row >= list.model()->rowCount())
      throw TStepFailure(
          QStringLiteral("the task list has no row %1 (it has %2)").arg(row + 1).arg(list.model()->rowCount()));
    // Clicks the cell in column 1 of each row. The first click is plain and replaces the
    // selection; later ones hold Ctrl to add to it. Rows are zero-based, but the failure text
    // counts from one.
    const QModelIndex cell = list.model()->index(row, 1);
    list.scrollTo(cell);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                      list.visualRect(cell).center());
    first = false;
  }
}

namespace {

// Types into the field and presses Enter; the dialog may reshape what it
// shows as it completes names, so the text is not compared.
void EnterText(QLineEdit& field, const QString& text) {
  Click(field);
  QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&field, Qt::Key_Delete);
  QTest::keyClicks(&field, text);
  QTest::keyClick(&field, Qt::Key_Return);
}

QString Canonical(const QString& path) {
  // canonicalFilePath is empty for a path that does not exist; cleanPath still gives a comparable
  // form then. Links are resolved, so two spellings of one folder compare equal.
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

}  // namespace

QString AnswerFileDialog(QWidget& dialog, const QStringList& paths) {
  auto* files = qobject_cast<QFileDialog*>(&dialog);
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  // Needs Qt's own dialog, whose name field is "fileNameEdit". Problems come back as text rather
  // than a thrown failure.
  if (!files || !name || !name->isVisible()) return QStringLiteral("no file dialog with a file name field");
  QPointer<QWidget> guard(&dialog);
  try {
    // paths.value(0) gives an empty string for an empty list instead of failing.
    const QString folder = QFileInfo(paths.value(0)).absolutePath();
    const bool pickFolder = files->fileMode() == QFileDialog::Directory;
    if (pickFolder) {
      EnterText(*name, paths.value(0));
    } else {
      // As a person does: into the files' folder first, then their names.
      EnterText(*name, folder);
      // Waits for the dialog to switch folders and compares canonical forms of both paths.
      if (!WaitUntil([files, &folder] { return Canonical(files->directory().absolutePath()) == Canonical(folder); },
                     5s))
        return QStringLiteral("the file dialog did not go into %1 (it shows %2, its name field reads \"%3\")")
            .arg(folder, files->directory().absolutePath(), name->text());
      QStringList names;
      for (const QString& path : paths) names << QFileInfo(path).fileName();
      // Several names are quoted and separated by spaces, e.g. "a.avi" "b.avi".
      EnterText(*name, names.size() == 1 ? names.constFirst()
                                         : QLatin1Char('"') + names.join(QStringLiteral("\" \"")) + QLatin1Char('"'));
    }
  } catch (const TStepFailure& failure) {
    return failure.Text();
  }
  // The guard is null if the dialog was deleted on closing, which also counts as closed.
  if (!WaitUntil([guard] { return !guard || !guard->isVisible(); }, 10s))
    return QStringLiteral("the file dialog stayed open after Enter");
  if (!guard || files->result() != QDialog::Accepted) return QStringLiteral("the file dialog was not accepted");
  QStringList chosen;
  QStringList wanted;
  for (const QString& path : files->selectedFiles()) chosen << Canonical(path);
  for (const QString& path : paths) wanted << Canonical(path);
  // Both lists are compared in order, so the dialog must return the files in the order they were
  // asked for.
  if (chosen != wanted)
    return QStringLiteral("the file dialog chose ") + chosen.join(QStringLiteral(", ")) + QStringLiteral(" for ") +
           wanted.join(QStringLiteral(", "));
  // An empty text means the dialog chose exactly the wanted files.
  return {};
}

}  // namespace vidora::journey
