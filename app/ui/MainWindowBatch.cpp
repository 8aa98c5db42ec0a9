// Tfrm_main's batch control: start, stop, pause and resume, and the engine's
// progress and end events.
//
// The engine calls the progress handler on the main thread (through the
// wake-up and SyncUIShow) and the end handler on a delivery thread; the end
// is posted to the main thread with a copy of its record, so everything the
// handlers touch stays on the main thread.
//
// Not built yet here: subtitle scripts prepared at the start, the live
// conversion preview and watermarks (video hook), the elapsed, remaining
// and size cells, the next batch of tasks added meanwhile and the
// after-batch actions with their end message.
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>

#include "EngineSession.h"
#include "MainWindow.h"
#include "TaskListView.h"
#include "TaskManager.h"
#include "UserProfile.h"

namespace vidora {

// Does nothing without a task manager or profile, and stops before submitting when no output
// format is selected.
void Tfrm_main::act_StartJobExecute() {
  if (!tasks_ || !profile_) return;
  StopPlayerQuietly(true);
  SetPreviewCaption(QStringLiteral("    预览 "));
  ShowIdleFrame();
  profile_->OutputFolder();
  if (!SelectedFormat()) return;
  // The batch starts only if StartOrResume reports success. The list's selection state and
  // painting are refreshed either way.
  tasks_->SubmitAll(profile_->ThreadCountChoice());
  if (tasks_->StartOrResume()) {
    previewOnConvert_ = profile_->PreviewOnConvert();
    SaveProfile();
    StartBatch(false);
  }
  lsv_TaskListClick();
  lsv_TaskList->Repaint();
}

// The engine runs with one more thread than the profile's choice. The wake-up callback makes the
// progress events reach the main thread.
void Tfrm_main::StartBatch(bool previewPictures) {
  TSessionHandlers handlers;
  handlers.Progress = [this](TCustomEncoder&, const TProgressInfo* info) {
    // Progress events with no info are ignored.
    if (info) OnProgress(*info);
  };
  handlers.Terminate = [this](TCustomEncoder&, const TTerminateInfo& info) {
    // The fields are copied out now, because the posted call runs later on the main thread. A null
    // exception message becomes empty text.
    const int32_t index = info.TaskIndex;
    const bool finished = info.Finished;
    const bool exception = info.Exception;
    const QString message = QString::fromUtf8(info.ExceptionMsg ? info.ExceptionMsg : "");
    QMetaObject::invokeMethod(
        this, [this, index, finished, exception, message] { OnTaskEnd(index, finished, exception, message); },
        Qt::QueuedConnection);
  };
  handlers.PreviewPictures = previewPictures;
  engine_->StartTask(uint8_t(profile_->ThreadPriority()), profile_->ThreadCountChoice() + 1,
                     [this] { WakeUp(); }, std::move(handlers));
}

// Ignores events for engine indexes that have no running task or no row.
void Tfrm_main::OnProgress(const TProgressInfo& info) {
  if (!tasks_) return;
  const int row = tasks_->FindRunningRow(*lsv_TaskList, info.TaskIndex);
  if (row < 0) return;
  TTaskRecord* task = tasks_->FindRunning(info.TaskIndex);
  if (!task) return;
  // The first progress event turns the task's status to Converting.
  if (task->Status != TaskStatus::Converting) {
    task->Status = TaskStatus::Converting;
    lsv_TaskList->Repaint();
  }
  if (info.TotalDuration > 0)
    task->Progress = float(std::min(1.0, double(info.CurrentTime) / double(info.TotalDuration)));
  if (lsv_TaskList->IsRowSelected(row)) SetPreviewTrack(TrackPositionOfProgress(task->Progress));
  // The progress column is drawn as a bar from task->Progress, so its text is blanked.
  lsv_TaskList->SetCellText(row, TTaskColumn::Progress, "");
  lsv_TaskList->Repaint();
}

// Events that are not finished are ignored. A non-negative index ends one task, and a negative one
// ends the batch.
void Tfrm_main::OnTaskEnd(int32_t taskIndex, bool finished, bool exception, const QString& message) {
  if (!tasks_ || !finished) return;
  if (taskIndex >= 0) {
    if (TTaskRecord* task = tasks_->FindRunning(taskIndex)) {
      task->Status = TaskStatus::Finished;
      task->Progress = 1;
    }
    lsv_TaskList->Repaint();
    tasks_->MarkFinished(taskIndex, *lsv_TaskList);
    SaveProfile();
    // Picks the action set from the list: empty, with a selection, or non-empty without one.
    ApplyActionMask(lsv_TaskList->RowCount() == 0 ? EmptyListMask
                    : lsv_TaskList->selectionModel()->hasSelection() ? SelectionMask
                                                                      : NonEmptyListMask);
    return;
  }
  tasks_->ResetBatch();
  ShowIdleFrame();
  btn_PauseRenderVideo->setText(QStringLiteral("||"));
  SetPreviewTrack(0);
  ApplyPreviewMask(PreviewMaskOpened);
  tasks_->RefreshRows(*lsv_TaskList, false);
  // Only index -1 goes on to record the error text and take the stop marks; other negative indexes
  // end here.
  if (taskIndex != -1) return;
  if (exception) batchErrorText_ = message;
  tasks_->TakeStopMarks();
  lsv_TaskListClick();
}

// withError 0 shows the completion box; any other value shows batchErrorText_.
void Tfrm_main::BatchEndMessage(int withError) {
  lsv_TaskListClick();
  if (withError == 0) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("转换完成"), QStringLiteral("所有任务已转换完成。"),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("msg_BatchEnd"));
    box.exec();
  } else {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("转换错误"),
                    QStringLiteral("转换任务结束，但发生错误：") + batchErrorText_, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("msg_BatchEnd"));
    box.exec();
  }
}

void Tfrm_main::StopConversions(bool ask) {
  if (!tasks_) return;
  if (ask) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("停止转换"),
                    QStringLiteral("将终止所有正在转换的任务，是否继续？"), QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("msg_StopQuery"));
    if (box.exec() != QMessageBox::Yes) return;
  }
  act_StopJob->setEnabled(false);
  act_PauseJob->setEnabled(false);
  btn_PauseResume->setText(QStringLiteral("暂停"));
  // The engine is told to stop only while tasks are not idle.
  if (!tasks_->IsIdle()) engine_->StopTask();
  ShowIdleFrame();
  for (size_t i = 0; i < tasks_->Count(); ++i) {
    TTaskRecord& task = tasks_->Task(i);
    switch (task.Status) {
      // A converting task becomes Failed, and queued, started or paused ones go back to Waiting.
      // Any other status skips the marks below.
      case TaskStatus::Converting: task.Status = TaskStatus::Failed; break;
      case TaskStatus::Queued:
      case TaskStatus::Started:
      case TaskStatus::Paused: task.Status = TaskStatus::Waiting; break;
      default: continue;
    }
    task.StopMark = 1;
    task.StartTick = 0;
  }
}

void Tfrm_main::act_StopJobExecute() {
  StopConversions(true);
  lsv_TaskListClick();
  lsv_TaskList->Repaint();
}

// The button's text decides between pausing and resuming. The action stays disabled until the
// toggle is done.
void Tfrm_main::act_PauseJobExecute() {
  if (!tasks_) return;
  act_PauseJob->setEnabled(false);
  if (btn_PauseResume->text() != QStringLiteral("继续")) {
    engine_->PauseTask();
    for (size_t i = 0; i < tasks_->Count(); ++i) {
      TTaskRecord& task = tasks_->Task(i);
      // Every active status, converting included, becomes Paused.
      if (task.Status == TaskStatus::Queued || task.Status == TaskStatus::Started ||
          task.Status == TaskStatus::Paused || task.Status == TaskStatus::Converting)
        task.Status = TaskStatus::Paused;
    }
    lsv_TaskListClick();
    lsv_TaskList->Repaint();
    btn_PauseResume->setText(QStringLiteral("继续"));
  } else {
    btn_PauseResume->setText(QStringLiteral("暂停"));
    act_ResumeJobExecute();
  }
  act_PauseJob->setEnabled(true);
}

void Tfrm_main::act_ResumeJobExecute() {
  if (!tasks_) return;
  // The result is not checked; the list is refreshed either way.
  tasks_->StartOrResume();
  lsv_TaskListClick();
  lsv_TaskList->Repaint();
}

}  // namespace vidora
