// Runs one journey in the real program: waits until the main window
// ("Tfrm_main") is shown, then does the steps of the journey's file
// (JourneySteps.h) through the window's controls, reporting each step and
// what the user was shown (JourneyReport.h).
//
// Environment: VIDORA_JOURNEY (the journey's name, for screenshots),
// VIDORA_JOURNEY_STEPS (the steps file), VIDORA_JOURNEY_REPORT (the report
// file), VIDORA_JOURNEY_ACK_DIR (where the test answers marks: a file named
// after the mark), VIDORA_SCREENSHOT_DIR (where screenshots go; none when
// unset).
//
// A step that cannot be done ends the journey: the reason is reported with
// the task list and a screenshot, and the program is closed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <vector>

#include "JourneyModals.h"
#include "JourneyReport.h"
#include "JourneySteps.h"

class QMainWindow;
class QTableView;

namespace vidora::journey {

class TJourneyRunner : public QObject {
 public:
  explicit TJourneyRunner(QObject* parent);

  // Starts looking for the main window (the event loop must run).
  void Begin();

 private:
  using TCommand = void (TJourneyRunner::*)(const TStep&);

  void LookForWindow();
  void Run();
  void RunStep(const TStep& step);
  void Fail(const TStep* step, const QString& reason);
  void CloseAfterFailure();

  // Commands (JourneySteps.h).
  void AddFiles(const TStep& step);
  void Drop(const TStep& step);
  void Format(const TStep& step);
  void OutputFolder(const TStep& step);
  void Select(const TStep& step);
  void EditTrim(const TStep& step);
  void Join(const TStep& step);
  void Subtitle(const TStep& step);
  void DvdFolder(const TStep& step);
  void Start(const TStep& step);
  void Stop(const TStep& step);
  void WaitStatus(const TStep& step);
  void WaitProgress(const TStep& step);
  void WaitEnd(const TStep& step);
  void MarkPoint(const TStep& step);
  void Rows(const TStep& step);
  void Folder(const TStep& step);
  void Screenshot(const TStep& step);
  void Quit(const TStep& step);

  // Helpers.
  QMainWindow& Window();
  QTableView& TaskList();
  int RowCount();
  QString RowStatus(int row);
  // The text of a row's cell under that column caption.
  QString Cell(int row, const QString& caption);
  void ReportRows(const QString& label);
  void SaveScreenshot(const QString& label);
  // Waits for the answers expected of a command; throws with what went wrong.
  void CheckAnswers(const QString& command);
  void WaitForRows(int count, const QString& what);

  TJourneyReport report_;
  TModalWatcher watcher_;
  QTimer look_;
  QPointer<QMainWindow> window_;
  QString name_;
  QString ackFolder_;
  std::vector<TStep> steps_;
  std::map<QString, TCommand> commands_;
  int screenshots_ = 0;
};

}  // namespace vidora::journey
