/*
 * Drives the program through a list of steps. Begin polls every 50 ms for the visible main window
 * named Tfrm_main; Run then reports each step and hands it to its command through the commands_
 * table. A command that opens a modal dialog first registers the answer it expects with the
 * watcher, then clicks, and afterwards checks with CheckAnswers that every expectation was met.
 * The first failure is written with the title, a row snapshot and a screenshot, and then the
 * program is closed through its menu, or ended with status 3 when that cannot be done.
 */
#include "JourneyRunner.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>

#include "JourneyControls.h"

namespace vidora::journey {
namespace {

using namespace std::chrono_literals;

// The limit for every wait on a conversion: a row's status, the title's percentage and the end
// message.
constexpr auto kConversionTimeout = 300s;

QString Env(const char* name) { return qEnvironmentVariable(name); }

// An answer that reports a failure instead of throwing it through Qt.
TModalWatcher::TAnswer Guarded(std::function<void(QWidget&)> answer) {
  // The answer runs from the watcher's timer inside Qt's event loop, where an exception must not
  // escape, so a TStepFailure gives its own text and any other std::exception gives its what().
  return [answer = std::move(answer)](QWidget& dialog) -> QString {
    try {
      answer(dialog);
      return {};
    } catch (const TStepFailure& failure) {
      return failure.Text();
    } catch (const std::exception& error) {
      return QString::fromUtf8(error.what());
    }
  };
}

TModalWatcher::TAccepts IsFileDialog() {
  return [](QWidget& dialog) { return qobject_cast<QFileDialog*>(&dialog) != nullptr; };
}

// Matches on the object name the program gave the dialog; a dialog with any other name is left to
// other expectations or dismissed.
TModalWatcher::TAccepts IsNamed(const QString& objectName) {
  return [objectName](QWidget& dialog) { return dialog.objectName() == objectName; };
}

TModalWatcher::TAnswer Files(const QStringList& paths) {
  // AnswerFileDialog already returns a failure text instead of throwing, so no Guarded wrapper is
  // needed here.
  return [paths](QWidget& dialog) { return AnswerFileDialog(dialog, paths); };
}

// Types `text` into an input dialog and confirms it with Enter.
TModalWatcher::TAnswer TypeName(const QString& text) {
  return Guarded([text](QWidget& dialog) {
    auto& edit = *dialog.findChild<QLineEdit*>();
    TypeInto(edit, text);
    // Enter confirms the name the way a person would, through the dialog's own key handling.
    QTest::keyClick(&edit, Qt::Key_Return);
  });
}

// Clicks the message box's button of that role.
TModalWatcher::TAnswer Press(QMessageBox::StandardButton which) {
  return Guarded([which](QWidget& dialog) {
    // Given only to dialogs matched by the object name of a message box; the cast relies on that.
    auto& box = static_cast<QMessageBox&>(dialog);
    QAbstractButton* button = box.button(which);
    if (!button) throw TStepFailure(QStringLiteral("the message has no such button"));
    Click(*button);
  });
}

// Step files count rows from 1 and the model from 0, so "3" gives 2, while "0", "-1" or "x" fail
// the step.
int Row(const QString& text) {
  bool ok = false;
  const int row = text.toInt(&ok);
  if (!ok || row < 1) throw TStepFailure(QStringLiteral("bad row number ") + text);
  return row - 1;
}

}  // namespace

// Every setting comes from the environment; an empty VIDORA_JOURNEY_REPORT writes the report to
// standard error only, and watcher_ keeps a reference to report_.
TJourneyRunner::TJourneyRunner(QObject* parent)
    : QObject(parent),
      report_(Env("VIDORA_JOURNEY_REPORT")),
      watcher_(report_, this),
      name_(Env("VIDORA_JOURNEY")),
      ackFolder_(Env("VIDORA_JOURNEY_ACK_DIR")),
      steps_(ReadSteps(Env("VIDORA_JOURNEY_STEPS"))) {
  // Each command word of a step file maps to the member that performs it; RunStep fails a step
  // whose word is not here.
  commands_ = {
      {QStringLiteral("add-files"), &TJourneyRunner::AddFiles},
      {QStringLiteral("drop"), &TJourneyRunner::Drop},
      {QStringLiteral("format"), &TJourneyRunner::Format},
      {QStringLiteral("output-folder"), &TJourneyRunner::OutputFolder},
      {QStringLiteral("select"), &TJourneyRunner::Select},
      {QStringLiteral("edit-trim"), &TJourneyRunner::EditTrim},
      {QStringLiteral("join"), &TJourneyRunner::Join},
      {QStringLiteral("subtitle"), &TJourneyRunner::Subtitle},
      {QStringLiteral("dvd-folder"), &TJourneyRunner::DvdFolder},
      {QStringLiteral("start"), &TJourneyRunner::Start},
      {QStringLiteral("stop"), &TJourneyRunner::Stop},
      {QStringLiteral("wait-status"), &TJourneyRunner::WaitStatus},
      {QStringLiteral("wait-progress"), &TJourneyRunner::WaitProgress},
      {QStringLiteral("wait-end"), &TJourneyRunner::WaitEnd},
      {QStringLiteral("mark"), &TJourneyRunner::MarkPoint},
      {QStringLiteral("rows"), &TJourneyRunner::Rows},
      {QStringLiteral("folder"), &TJourneyRunner::Folder},
      {QStringLiteral("screenshot"), &TJourneyRunner::Screenshot},
      {QStringLiteral("quit"), &TJourneyRunner::Quit},
  };
  connect(&look_, &QTimer::timeout, this, &TJourneyRunner::LookForWindow);
  // A dialog nobody expected is photographed before the watcher dismisses it, under "unexpected-"
  // plus its object name.
  watcher_.OnUnexpected(
      [this](QWidget& dialog) { SaveScreenshot(QStringLiteral("unexpected-") + dialog.objectName()); });
}

// Called queued from the library's start-up function, so polling begins once the event loop runs.
void TJourneyRunner::Begin() { look_.start(50); }

// Stops polling at the first visible main window with that object name and starts Run from a zero
// timer, so the steps run on a later turn of the event loop instead of inside this timer slot.
void TJourneyRunner::LookForWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<QMainWindow*>(widget);
    if (!window || window->objectName() != QStringLiteral("Tfrm_main") || !window->isVisible()) continue;
    look_.stop();
    window_ = window;
    QTimer::singleShot(0, this, &TJourneyRunner::Run);
    return;
  }
}

void TJourneyRunner::Run() {
  // A window that is never drawn within 20 s fails the journey with no step number attached.
  if (!QTest::qWaitForWindowExposed(window_.data(), 20000)) {
    Fail(nullptr, QStringLiteral("the main window was never exposed"));
    return;
  }
  // What a window manager does for a new window (the test's X server has none).
  window_->activateWindow();
  if (!QTest::qWaitForWindowActive(window_.data(), 5000))
    report_.Line(QStringLiteral("note"), {QStringLiteral("the main window did not become the active window")});
  // The starting title is recorded under the label "start", just as Fail records it under
  // "failure".
  report_.Line(QStringLiteral("title"), {QStringLiteral("start"), window_->windowTitle()});
  // Each step is reported before it runs, so a report cut off mid-step still shows which step was
  // under way; the first exception ends the journey in Fail.
  for (const TStep& step : steps_) {
    QStringList fields{QString::number(step.Number), step.Command};
    report_.Line(QStringLiteral("step"), fields + step.Arguments);
    try {
      RunStep(step);
    } catch (const TStepFailure& failure) {
      Fail(&step, failure.Text());
      return;
    } catch (const std::exception& error) {
      Fail(&step, QString::fromUtf8(error.what()));
      return;
    }
    // The last step may have closed the program.
    if (!window_ || !window_->isVisible()) break;
  }
  // Reached only when every step ran or the window closed, never after a failure, since Fail
  // returns first.
  report_.Line(QStringLiteral("done"));
}

void TJourneyRunner::RunStep(const TStep& step) {
  // The member pointer is called on this; each command checks its own arguments.
  const auto command = commands_.find(step.Command);
  if (command == commands_.end()) throw TStepFailure(QStringLiteral("unknown step ") + step.Command);
  (this->*command->second)(step);
}

void TJourneyRunner::Fail(const TStep* step, const QString& reason) {
  // Answers still pending are dropped first, so the close question below is the only expectation
  // the watcher holds.
  watcher_.ForgetPending();
  // With a step, the reason is prefixed, e.g. "step 4 start: "; without one it stands alone.
  const QString where = step ? QStringLiteral("step %1 %2: ").arg(step->Number).arg(step->Command) : QString();
  report_.Line(QStringLiteral("fail"), {where + reason});
  if (window_) {
    report_.Line(QStringLiteral("title"), {QStringLiteral("failure"), window_->windowTitle()});
    ReportRows(QStringLiteral("failure"));
    SaveScreenshot(QStringLiteral("failure"));
  }
  CloseAfterFailure();
}

void TJourneyRunner::CloseAfterFailure() {
  // Closing asks nothing of an idle window; a question or a stuck dialog is
  // dismissed by the watcher.  A program that does not end still must.
  if (window_) {
    // Quit throws when the menu cannot be used or the window stays open; that is written as a fail
    // line and the process ends below.
    try {
      // The journey is over: a conversion still running is stopped.
      watcher_.Expect(QStringLiteral("the close question"), IsNamed(QStringLiteral("msg_CloseQuery")),
                      Press(QMessageBox::Yes));
      // A default step is enough, since Quit ignores its argument.
      Quit(TStep{});
      return;
    } catch (const TStepFailure& failure) {
      report_.Line(QStringLiteral("fail"), {QStringLiteral("closing after the failure: ") + failure.Text()});
    }
  }
  // Reached with no window or after closing failed; _Exit ends the process at once, without exit
  // handlers or static destructors, with status 3.
  std::_Exit(3);
}

// --- Commands -------------------------------------------------------------------

void TJourneyRunner::AddFiles(const TStep& step) {
  // The count before the click; the wait below expects one more row for each path given.
  const int before = RowCount();
  auto& button = Find<QToolButton>(Window(), QStringLiteral("添加文件"));
  // Registered before the click, because the click does not return until the file dialog it opens
  // has closed.
  watcher_.Expect(QStringLiteral("the add-files dialog"), IsFileDialog(), Files(step.Arguments));
  // The left part of the button: its right edge opens the drop-down.
  Click(button, QPoint(button.width() / 3, button.height() / 2));
  CheckAnswers(QStringLiteral("添加文件"));
  // E.g. 2 rows before and three paths: waits for at least 5 rows.
  WaitForRows(before + int(step.Arguments.size()), QStringLiteral("after adding the files"));
}

void TJourneyRunner::Drop(const TStep& step) {
  const int before = RowCount();
  // Where the list is, or the introduction picture while it is empty.
  DropFiles(Find<QStackedWidget>(Window(), QStringLiteral("stk_TaskArea")), step.Arguments);
  // Nothing was expected here, so this fails only on problems the watcher still holds.
  CheckAnswers(QStringLiteral("the drop"));
  WaitForRows(before + int(step.Arguments.size()), QStringLiteral("after dropping the files"));
}

void TJourneyRunner::Format(const TStep& step) {
  // The first argument picks the class list's entry; an optional second then picks the format
  // list's entry.
  if (step.Arguments.isEmpty()) throw TStepFailure(QStringLiteral("format needs a class"));
  Choose(Find<QComboBox>(Window(), QStringLiteral("输出格式分类")), step.Arguments[0]);
  if (step.Arguments.size() > 1) Choose(Find<QComboBox>(Window(), QStringLiteral("输出格式")), step.Arguments[1]);
  CheckAnswers(QStringLiteral("the format lists"));
}

void TJourneyRunner::OutputFolder(const TStep& step) {
  // A missing argument gives an empty path, which the check below compares like any other.
  const QString folder = step.Arguments.value(0);
  auto& field = Find<QLineEdit>(Window(), QStringLiteral("输出目录"));
  // The browse button is searched for under the field itself, not the whole window.
  auto& browse = Find<QToolButton>(field, QStringLiteral("选择输出主目录"));
  watcher_.Expect(QStringLiteral("the output folder dialog"), IsFileDialog(), Files({folder}));
  Click(browse);
  CheckAnswers(QStringLiteral("选择输出主目录"));
  // Both sides are cleaned, so "/tmp/out/" shown for "/tmp/out" still matches.
  const QString shown = QDir::cleanPath(field.text());
  if (shown != QDir::cleanPath(folder))
    throw TStepFailure(QStringLiteral("输出目录 shows \"") + field.text() + QStringLiteral("\" after choosing ") +
                       folder);
}

void TJourneyRunner::Select(const TStep& step) {
  QList<int> rows;
  // Every number is checked before any click, so one bad number fails the step with nothing
  // selected.
  for (const QString& row : step.Arguments) rows << Row(row);
  SelectRows(TaskList(), rows);
}

void TJourneyRunner::EditTrim(const TStep& step) {
  const QString start = step.Arguments.value(0);
  const QString end = step.Arguments.value(1);
  // The edit window is modal, so all of its handling is the expected answer, run while the click
  // on 编辑 has not returned: for each time it types it, jumps to it, then sets it, start before
  // end, then ticks the box and confirms.
  watcher_.Expect(QStringLiteral("the edit window"), IsNamed(QStringLiteral("Tfrm_VideoEdit")),
                  Guarded([start, end](QWidget& window) {
                    TypeMaskedTime(Find<QLineEdit>(window, QStringLiteral("起始时间")), start);
                    Click(Find<QPushButton>(window, QStringLiteral("跳到起始时间")));
                    Click(Find<QPushButton>(window, QStringLiteral("设为起始时间")));
                    TypeMaskedTime(Find<QLineEdit>(window, QStringLiteral("结束时间")), end);
                    Click(Find<QPushButton>(window, QStringLiteral("跳到结束时间")));
                    Click(Find<QPushButton>(window, QStringLiteral("设为结束时间")));
                    auto& enable = Find<QCheckBox>(window, QStringLiteral("启用剪辑"));
                    if (!enable.isChecked()) Tick(enable);
                    // Checked again after Tick, so a click that left the box unticked fails the
                    // step instead of confirming untrimmed.
                    if (!enable.isChecked()) throw TStepFailure(QStringLiteral("启用剪辑 stays unticked"));
                    Click(Find<QPushButton>(window, QStringLiteral("确定")));
                  }));
  Click(Find<QToolButton>(Window(), QStringLiteral("编辑")));
  CheckAnswers(QStringLiteral("编辑"));
}

void TJourneyRunner::Join(const TStep& step) {
  const QString name = step.Arguments.value(0);
  // Ticking 合并选中文件 opens the sid_Rename window, answered with the step's name.
  watcher_.Expect(QStringLiteral("the join's name"), IsNamed(QStringLiteral("sid_Rename")), TypeName(name));
  Tick(Find<QCheckBox>(Window(), QStringLiteral("合并选中文件")));
  CheckAnswers(QStringLiteral("合并选中文件"));
  // The join's own row names its output.
  const auto listed = [this, &name] {
    // With the name "out", a cell "out.mp4" matches and "output.mp4" does not.
    for (int row = 0; row < RowCount(); ++row)
      if (Cell(row, QStringLiteral("输出文件")).startsWith(name + QLatin1Char('.'))) return true;
    return false;
  };
  if (!WaitUntil(listed, 10s)) throw TStepFailure(QStringLiteral("no row of the list names the output ") + name);
}

void TJourneyRunner::Subtitle(const TStep& step) {
  Click(Find<QPushButton>(Window(), QStringLiteral("字幕")));
  QMenu* menu = nullptr;
  // The lambda stores the active popup into menu, so the menu is at hand once the wait ends.
  if (!WaitUntil([&menu] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 5s))
    throw TStepFailure(QStringLiteral("字幕 opened no menu"));
  // Registered after the menu is shown but before the entry click, which does not return until the
  // file dialog closes.
  watcher_.Expect(QStringLiteral("the subtitle file dialog"), IsFileDialog(), Files(step.Arguments));
  ClickMenuEntry(*menu, QStringLiteral("添加外挂字幕"));
  CheckAnswers(QStringLiteral("添加外挂字幕"));
}

void TJourneyRunner::DvdFolder(const TStep& step) {
  const int before = RowCount();
  // One menu click brings three dialogs in turn: the folder dialog, the title window, then the
  // name window; each is matched as it appears to the first pending expectation that takes it.
  watcher_.Expect(QStringLiteral("the DVD folder dialog"), IsFileDialog(), Files({step.Arguments.value(0)}));
  watcher_.Expect(QStringLiteral("the DVD title window"), IsNamed(QStringLiteral("Tfrm_AddDVDRipper")),
                  Guarded([](QWidget& window) {
                    auto& titles = Find<QTreeWidget>(window, QStringLiteral("DVD标题"));
                    QTreeWidgetItem* first = titles.topLevelItem(0);
                    if (!first) throw TStepFailure(QStringLiteral("the title window lists no title"));
                    // The click, 8 pixels in from the right edge of the first title's cell, makes
                    // that title current; Space then toggles its check state, which must end up
                    // Checked.
                    const QRect cell = titles.visualRect(titles.model()->index(0, 0));
                    QTest::mouseClick(titles.viewport(), Qt::LeftButton, {},
                                      QPoint(cell.right() - 8, cell.center().y()));
                    QTest::keyClick(&titles, Qt::Key_Space);
                    if (first->checkState(0) != Qt::Checked)
                      throw TStepFailure(QStringLiteral("the first title stays unticked"));
                    Click(Find<QPushButton>(window, QStringLiteral("确定")));
                  }));
  watcher_.Expect(QStringLiteral("the DVD output name"), IsNamed(QStringLiteral("sid_Rename")),
                  TypeName(step.Arguments.value(1)));
  ClickMenuEntry(OpenMenuBarMenu(Window(), QStringLiteral("文件")), QStringLiteral("选择DVD目录"));
  CheckAnswers(QStringLiteral("选择DVD目录"));
  // One ticked title adds one row.
  WaitForRows(before + 1, QStringLiteral("after adding the DVD title"));
}

void TJourneyRunner::Start(const TStep&) {
  // No dialog is expected, so CheckAnswers fails only on problems the watcher still holds.
  Click(Find<QPushButton>(Window(), QStringLiteral("开始")));
  CheckAnswers(QStringLiteral("开始"));
}

void TJourneyRunner::Stop(const TStep&) {
  // The stop question is answered Yes during the click on 停止.
  watcher_.Expect(QStringLiteral("the stop question"), IsNamed(QStringLiteral("msg_StopQuery")),
                  Press(QMessageBox::Yes));
  Click(Find<QPushButton>(Window(), QStringLiteral("停止")));
  CheckAnswers(QStringLiteral("停止"));
}

void TJourneyRunner::WaitStatus(const TStep& step) {
  const int row = Row(step.Arguments.value(0));
  const QString status = step.Arguments.value(1);
  // With arguments "2" and "X", row index 1 is compared with "X" until it matches or 300 s pass,
  // and the failure names row 2 with what it showed.
  if (!WaitUntil([&] { return RowStatus(row) == status; }, kConversionTimeout))
    throw TStepFailure(QStringLiteral("row %1 shows \"%2\", not \"%3\"").arg(row + 1).arg(RowStatus(row), status));
}

void TJourneyRunner::WaitProgress(const TStep& step) {
  // A missing or non-numeric argument gives 0, which is met as soon as the title shows any
  // percentage.
  const int percent = step.Arguments.value(0).toInt();
  // The number before a "%" that follows a space: a title "a 42% b" gives 42, a title with none
  // gives -1.
  static const QRegularExpression done(QStringLiteral(" (\\d+)%"));
  const auto shown = [this] {
    const QRegularExpressionMatch match = done.match(Window().windowTitle());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
  };
  if (!WaitUntil([&] { return shown() >= percent; }, kConversionTimeout))
    throw TStepFailure(
        QStringLiteral("the title never showed %1% done (it shows \"%2\")").arg(percent).arg(Window().windowTitle()));
}

void TJourneyRunner::WaitEnd(const TStep&) {
  const TModalWatcher::TAnswer ok = Press(QMessageBox::Ok);
  // The screenshot is taken while the end message still shows, before Ok closes it.
  watcher_.Expect(QStringLiteral("the end message"), IsNamed(QStringLiteral("msg_BatchEnd")), [this, ok](QWidget& box) {
    SaveScreenshot(QStringLiteral("end-message"));
    return ok(box);
  });
  // AllAnswered becomes true once the end message has been taken; otherwise the rows are written
  // before the step fails.
  if (!WaitUntil([this] { return watcher_.AllAnswered(); }, kConversionTimeout)) {
    ReportRows(QStringLiteral("waiting"));
    throw TStepFailure(QStringLiteral("no end message (title \"") + Window().windowTitle() + QStringLiteral("\")"));
  }
  CheckAnswers(QStringLiteral("the end message"));
}

void TJourneyRunner::MarkPoint(const TStep& step) {
  const QString name = step.Arguments.value(0);
  report_.Mark(name);
  if (ackFolder_.isEmpty()) return;
  // The test answers a mark by making a file with the mark's name in the ack folder; without that
  // folder the mark is only written and not waited on.
  const QString ack = QDir(ackFolder_).filePath(name);
  // The test may answer by ending the program (a signal): the window then
  // closes while this step waits, and the journey stops here.
  const auto closed = [this] { return !window_ || !window_->isVisible(); };
  if (!WaitUntil([&] { return QFileInfo::exists(ack) || closed(); }, 120s))
    throw TStepFailure(QStringLiteral("the test never answered mark ") + name);
  // A close during the wait is recorded as a closed line; Run then stops, because the window is no
  // longer visible.
  if (closed()) report_.Line(QStringLiteral("closed"), {name});
}

void TJourneyRunner::Rows(const TStep& step) { ReportRows(step.Arguments.value(0)); }

void TJourneyRunner::Folder(const TStep& step) {
  report_.Line(QStringLiteral("folder"),
               {step.Arguments.value(0), Find<QLineEdit>(Window(), QStringLiteral("输出目录")).text()});
}

void TJourneyRunner::Screenshot(const TStep& step) { SaveScreenshot(step.Arguments.value(0)); }

void TJourneyRunner::Quit(const TStep&) {
  // A local copy, so the wait can see the window destroyed or hidden without Window(), which would
  // throw.
  QPointer<QMainWindow> window = window_;
  ClickMenuEntry(OpenMenuBarMenu(Window(), QStringLiteral("文件")), QStringLiteral("退出"));
  if (!WaitUntil([window] { return !window || !window->isVisible(); }, 30s))
    throw TStepFailure(QStringLiteral("the window stayed open after 退出"));
  // Cleared so Run's visibility check, Fail and SaveScreenshot all treat the window as gone.
  window_.clear();
}

// --- Helpers ------------------------------------------------------------------------

QMainWindow& TJourneyRunner::Window() {
  // Each command reaches the window through this, so a closed program fails the step instead of
  // using a null pointer.
  if (!window_) throw TStepFailure(QStringLiteral("the main window is gone"));
  return *window_;
}

// Found by its accessible name among visible widgets, so this throws while the list is hidden.
QTableView& TJourneyRunner::TaskList() { return Find<QTableView>(Window(), QStringLiteral("任务列表")); }

int TJourneyRunner::RowCount() {
  QWidget* window = window_.data();
  if (!window) return 0;
  // The list is hidden behind the introduction picture while it is empty.
  auto* list = window->findChild<QTableView*>(QStringLiteral("lsv_TaskList"));
  // Looked up by object name, which finds a hidden list too, so an empty list counts 0 rows and a
  // missing window or list gives 0 without throwing.
  return list ? list->model()->rowCount() : 0;
}

// Takes the column whose horizontal header equals caption; no list, no such column or a row past
// the end gives an empty string.
QString TJourneyRunner::Cell(int row, const QString& caption) {
  auto* list = window_ ? window_->findChild<QTableView*>(QStringLiteral("lsv_TaskList")) : nullptr;
  if (!list) return {};
  const QAbstractItemModel& model = *list->model();
  for (int column = 0; column < model.columnCount(); ++column)
    if (model.headerData(column, Qt::Horizontal).toString() == caption)
      return model.index(row, column).data().toString();
  return {};
}

QString TJourneyRunner::RowStatus(int row) {
  auto* list = window_ ? window_->findChild<QTableView*>(QStringLiteral("lsv_TaskList")) : nullptr;
  // A row not yet in the model gives "(no row)", which a wait compares like any other status.
  if (!list || row >= list->model()->rowCount()) return QStringLiteral("(no row)");
  // The status is read from column 0's accessible text, not its display text.
  return list->model()->index(row, 0).data(Qt::AccessibleTextRole).toString();
}

// Writes a rows line with the count, then one row line per row: the 1-based number, the status,
// then header=text for each visible column from column 1 onward, e.g. "输出文件=a.mp4".
void TJourneyRunner::ReportRows(const QString& label) {
  auto* list = window_ ? window_->findChild<QTableView*>(QStringLiteral("lsv_TaskList")) : nullptr;
  if (!list) return;
  QAbstractItemModel& model = *list->model();
  report_.Line(QStringLiteral("rows"), {label, QString::number(model.rowCount())});
  for (int row = 0; row < model.rowCount(); ++row) {
    QStringList fields{label, QString::number(row + 1), RowStatus(row)};
    for (int column = 1; column < model.columnCount(); ++column) {
      if (list->isColumnHidden(column)) continue;
      fields << model.headerData(column, Qt::Horizontal).toString() + QLatin1Char('=') +
                    model.index(row, column).data().toString();
    }
    report_.Line(QStringLiteral("row"), fields);
  }
}

void TJourneyRunner::SaveScreenshot(const QString& label) {
  const QString folder = Env("VIDORA_SCREENSHOT_DIR");
  if (folder.isEmpty() || !window_) return;
  QDir().mkpath(folder);
  // Named <journey>-<counter>-<label>.png, e.g. the third screenshot of journey j labelled failure
  // is j-3-failure.png; the counter keeps names distinct within one run.
  const QString file = QDir(folder).filePath(QStringLiteral("%1-%2-%3.png")
                                                 .arg(name_.isEmpty() ? QStringLiteral("journey") : name_)
                                                 .arg(++screenshots_)
                                                 .arg(label));
  // The screen where the program's windows are: dialogs over the window show too.
  QRect shown = window_->frameGeometry();
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible()) shown = shown.united(widget->frameGeometry());
  // Grabs the whole screen (window id 0) and crops it to the union of all visible frames; a null
  // grab falls back to the main window's own rendering, which shows no dialogs.
  QPixmap picture = window_->screen()->grabWindow(0).copy(shown);
  if (picture.isNull()) picture = window_->grab();
  // A save that fails is written as a fail line but does not fail the step.
  if (!picture.save(file)) report_.Line(QStringLiteral("fail"), {QStringLiteral("screenshot not saved: ") + file});
}

// An expectation still pending means its dialog never came while the command ran; ForgetPending
// turns it into a problem, and then any problem, failed answers included, fails the step.
void TJourneyRunner::CheckAnswers(const QString& command) {
  // Answers run inside the command's dialogs; a dialog that did not come
  // shows here.
  if (!watcher_.AllAnswered()) watcher_.ForgetPending();
  // Taking the problems clears them, so the next step starts with none.
  const QString problems = watcher_.TakeProblems();
  if (!problems.isEmpty()) throw TStepFailure(command + QStringLiteral(": ") + problems);
}

void TJourneyRunner::WaitForRows(int count, const QString& what) {
  // The window is disabled while it probes the files it adds.
  const auto added = [this, count] { return RowCount() >= count && window_ && window_->isEnabled(); };
  // Both conditions must hold: enough rows and the window enabled again, within 60 s; the failure
  // shows the count actually reached.
  if (!WaitUntil(added, 60s))
    throw TStepFailure(
        QStringLiteral("the task list has %1 rows %2 (expected %3)").arg(RowCount()).arg(what).arg(count));
}

}  // namespace vidora::journey
