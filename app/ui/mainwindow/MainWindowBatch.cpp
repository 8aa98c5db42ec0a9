// Tfrm_main's batch control: start (subtitle scripts, submission, the
// engine), the engine's progress, preview and end events, stop, pause and
// resume, the next batch of tasks added meanwhile, the after-batch action
// and the end message.
//
// Threads: the progress and preview handlers run on the main thread (the
// engine queues them and wakes the window, which drains the queue in
// SyncUIShow).  The end of a task arrives on a delivery thread and is posted
// to the main thread with a copy of its record; a progress call of a task
// has always run before its end is posted (the worker waits for it), so the
// order of a task's events holds.  The video input hook runs on conversion
// threads and touches only TBatchVideoHook, which hands live preview
// pictures over to the main thread (ShowConversionPreview).  Everything else
// here runs on the main thread.
//
// Times: "消耗时间" is the wall time since the task's first progress; the
// remaining time scales the time the task spent converting, so pauses
// (TBatchPauses) do not count.  The window title carries the whole batch's
// progress while it runs.
#include <cstdio>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>

#include <utility>

#include "AfterBatchActions.h"
#include "EngineSession.h"
#include "MainWindow.h"
#include "PictureFit.h"
#include "ResourcePaths.h"
#include "TaskPreparation.h"
#include "TaskListView.h"
#include "TaskManager.h"
#include "TaskPicture.h"
#include "UserProfile.h"
#include "WatermarkPainter.h"

namespace vidora {
namespace {

}  // namespace

// --- Set-up ---------------------------------------------------------------------------

void Tfrm_main::SetBatchTicks(TTickSource ticks) { batchTicks_ = std::move(ticks); }

void Tfrm_main::SetPowerActions(std::unique_ptr<TPowerActions> power) { power_ = std::move(power); }

int64_t Tfrm_main::BatchNow() const { return batchTicks_ ? batchTicks_() : SystemTicks()(); }

TBatchVideoHook& Tfrm_main::VideoHook() {
  if (!videoHook_)
    videoHook_ = std::make_unique<TBatchVideoHook>(QSize(PreviewPictureWidth, PreviewPictureHeight), [this] {
      // A conversion thread: only post.
      QMetaObject::invokeMethod(this, &Tfrm_main::ShowConversionPreview, Qt::QueuedConnection);
    });
  return *videoHook_;
}

// --- Start ----------------------------------------------------------------------------

void Tfrm_main::act_StartJobExecute() {
  if (!tasks_ || !profile_) return;
  StopPlayerQuietly(true);
  SetPreviewCaption(QStringLiteral("    预览 "));
  ShowIdleFrame();
  QDir().mkpath(QString::fromStdString(profile_->OutputFolder()));
  const TFormatRow* format = SelectedFormatOrSay(QStringLiteral("开始转换"));
  if (!format) return;
  PrepareSubtitleScripts();
  tasks_->SubmitAll();
  if (tasks_->StartOrResume()) {
    previewOnConvert_ = profile_->PreviewOnConvert();
    batchTaskFailed_ = false;
    batchErrorText_.clear();
    batchWarnings_.clear();
    SaveProfile();
    StartBatch(false);
  }
  lsv_TaskListClick();
  lsv_TaskList->Repaint();
}

// Tasks with an external subtitle read it burnt in through a frame-server
// script.  Only tasks still to be handed over are wrapped: a task the engine
// already has keeps the input it was given.
void Tfrm_main::PrepareSubtitleScripts() {
  for (size_t i = 0; i < tasks_->Count(); ++i) {
    TTaskRecord& task = tasks_->Task(i);
    // A script that cannot be made leaves the task reading its input as it
    // is; the reason goes to the log.
    if (CanStart(task) && !Preparer().BurnInSubtitle(task))
      std::fprintf(stderr, "Vidora: subtitle: %s\n", Preparer().Error().c_str());
  }
}

std::vector<TBatchHookTask> Tfrm_main::BatchHookTasks() const {
  std::vector<TBatchHookTask> hookTasks;
  for (size_t i = 0; i < tasks_->Count(); ++i) {
    const TTaskRecord& task = tasks_->Task(i);
    if (task.Status != TaskStatus::Started) continue;
    TBatchHookTask& hookTask = hookTasks.emplace_back();
    hookTask.EngineIndex = task.EngineIndex;
    hookTask.Record = task;
    const TTaskEntry* entry = tasks_->EntryOf(task);
    if (const auto* picture = entry ? dynamic_cast<const TTaskWatermark*>(entry->Picture()) : nullptr)
      hookTask.Picture = picture->Image();
  }
  return hookTasks;
}

void Tfrm_main::StartBatch(bool previewPictures) {
  batchPauses_.Reset();
  batchStart_ = BatchNow();
  batchTaskIds_.clear();
  for (size_t i = 0; i < tasks_->Count(); ++i)
    if (tasks_->Task(i).Status == TaskStatus::Started) batchTaskIds_.push_back(tasks_->Task(i).TaskId);
  btn_PauseResume->setText(QStringLiteral("暂停"));
  TBatchVideoHook& hook = VideoHook();
  hook.SetTasks(BatchHookTasks());
  hook.SetPreviewOn(previewOnConvert_);
  hook.SetPreviewTask(currentTask_ ? currentTask_->TaskId : -1);

  TSessionHandlers handlers;
  handlers.VideoInputHook = [&hook](TCustomEncoder&, THookInfo* info, THookPicture& picture) {
    if (info) hook.Handle(*info, picture);
  };
  handlers.Progress = [this](TCustomEncoder&, const TProgressInfo* info) {
    if (info) OnProgress(*info);
  };
  handlers.PreviewBitmap = [this](TCustomEncoder&, const TPreviewInfo& info) {
    if (info.Bitmap) OnPreviewPicture(info.TaskIndex, WrapBitmapView(*info.Bitmap));
  };
  handlers.Terminate = [this](TCustomEncoder&, const TTerminateInfo& info) {
    const int32_t index = info.TaskIndex;
    const bool finished = info.Finished;
    const bool exception = info.Exception;
    const bool warning = info.Finished && info.Warning;
    const QString message = QString::fromUtf8(info.ExceptionMsg ? info.ExceptionMsg : "");
    QMetaObject::invokeMethod(
        this,
        [this, index, finished, exception, warning, message] {
          OnTaskEnd(index, finished, exception, warning, message);
        },
        Qt::QueuedConnection);
  };
  handlers.PreviewPictures = previewPictures;
  engine_->StartTask(uint8_t(profile_->ThreadPriority()), profile_->ThreadCountChoice() + 1,
                     [this] { WakeUp(); }, std::move(handlers));
  ShowBatchTitle();
}

// --- Progress -------------------------------------------------------------------------

void Tfrm_main::OnProgress(const TProgressInfo& info) {
  if (!tasks_) return;
  const int row = tasks_->FindRunningRow(*lsv_TaskList, info.TaskIndex);
  if (row < 0) return;
  TTaskRecord* task = tasks_->FindRunning(info.TaskIndex);
  if (!task) return;
  if (task->Status != TaskStatus::Converting) {
    task->Status = TaskStatus::Converting;
    lsv_TaskList->Repaint();
  }
  if (info.TotalDuration > 0)
    task->Progress = float(std::min(1.0, double(info.CurrentTime) / double(info.TotalDuration)));
  if (lsv_TaskList->IsRowSelected(row)) {
    SetPreviewTrack(TrackPositionOfProgress(task->Progress));
    VideoHook().SetPreviewTask(task->TaskId);
  } else {
    // The live preview follows the selection, checked at each progress.
    VideoHook().SetPreviewTask(currentTask_ ? currentTask_->TaskId : -1);
  }
  lsv_TaskList->SetCellText(row, TTaskColumn::Progress, "");
  WriteProgressCells(row, *task, info);
  lsv_TaskList->Repaint();
  ShowBatchTitle();
}

void Tfrm_main::WriteProgressCells(int row, TTaskRecord& task, const TProgressInfo& info) {
  const int64_t now = BatchNow();
  if (task.StartTick == 0) {
    task.StartTick = StartTickOf(now);
    batchPauses_.TaskStarted(task.TaskId, now);
  }
  const int64_t elapsed = ElapsedSince(task.StartTick, now);
  lsv_TaskList->SetCellText(row, TTaskColumn::Elapsed, ElapsedText(elapsed));
  if (const auto remaining = RemainingTime(elapsed, batchPauses_.PausedSince(task.TaskId, now), info.CurrentTime,
                                           info.TotalDuration))
    lsv_TaskList->SetCellText(row, TTaskColumn::Remaining, ElapsedText(*remaining));
  lsv_TaskList->SetCellText(row, TTaskColumn::OutputSize, OutputSizeText(info.OutputSize));
}

void Tfrm_main::ShowBatchTitle() {
  if (!series_) return;
  const std::string caption(series_->Caption);
  std::vector<TBatchTitleTask> batch;
  if (tasks_ && !tasks_->IsIdle()) {
    for (const int32_t taskId : batchTaskIds_) {
      const TTaskRecord* task = tasks_->FindTask(taskId);
      if (!task) continue;
      batch.push_back({task->Status, task->Duration, task->Progress});
    }
  }
  const QString title =
      QString::fromStdString(BatchTitle(caption, batch, batchPauses_.ConvertingSince(batchStart_, BatchNow())));
  setWindowTitle(title);
  if (trayIcon_) trayIcon_->setToolTip(title);
}

// --- Preview pictures -----------------------------------------------------------------

// Preview pictures of the engine (batches restarted at a batch end).
void Tfrm_main::OnPreviewPicture(int32_t taskIndex, const QImage& picture) {
  if (!tasks_ || picture.isNull() || !previewOnConvert_) return;
  if (tasks_->FindRunningRow(*lsv_TaskList, taskIndex) < 0) return;
  const TTaskRecord* task = tasks_->FindRunning(taskIndex);
  if (!task || task->Status != TaskStatus::Converting) return;
  QImage fitted(PreviewPictureWidth, PreviewPictureHeight, QImage::Format_RGB32);
  fitted.fill(Qt::black);
  const TFitRect fit = FitPicture(picture.width(), picture.height(), fitted.width(), fitted.height());
  QPainter painter(&fitted);
  painter.drawImage(QRect(fit.x, fit.y, fit.width, fit.height), picture);
  painter.end();
  ShowPreviewPicture(fitted);
}

// The video hook's live preview of the selected task.
void Tfrm_main::ShowConversionPreview() {
  if (!videoHook_) return;
  const std::optional<QImage> picture = videoHook_->TakePreview();
  if (!picture || !tasks_ || tasks_->IsIdle() || !previewOnConvert_) return;
  ShowPreviewPicture(*picture);
}

// --- End of a task and of the batch ---------------------------------------------------

void Tfrm_main::OnTaskEnd(int32_t taskIndex, bool finished, bool exception, bool warning,
                          const QString& message) {
  if (!tasks_) return;
  if (taskIndex < 0) {
    if (finished) OnBatchEnd(taskIndex, exception, message);
    return;
  }
  TTaskRecord* task = tasks_->FindRunning(taskIndex);
  if (finished) {
    if (task) {
      task->Status = TaskStatus::Finished;
      task->Progress = 1;
      // The row shows the warning (or no longer shows an earlier run's).
      lsv_TaskList->Model().SetTaskWarning(task->TaskId, warning ? message : QString());
      // Another program may have taken the planned name meanwhile: the
      // output then went under the next free numbered one.
      const std::string written = engine_->TaskOutputFile(taskIndex);
      if (!written.empty()) SetText(task->OutputFileName, QFileInfo(QString::fromStdString(written)).fileName().toStdString());
      if (warning) batchWarnings_ << QString::fromStdString(GetText(task->OutputFileName)) + QStringLiteral("：") + message;
    }
    lsv_TaskList->Repaint();
    tasks_->MarkFinished(taskIndex, *lsv_TaskList);
  } else if (exception && task) {
    // A conversion that failed (not one a stop ended: those are no longer
    // running): the task is Failed and its text is the batch's error.
    task->Status = TaskStatus::Failed;
    batchTaskFailed_ = true;
    batchErrorText_ = message;
    lsv_TaskList->Repaint();
  } else {
    return;
  }
  SaveProfile();
  uint32_t mask = lsv_TaskList->RowCount() == 0 ? EmptyListMask
                  : lsv_TaskList->selectionModel()->hasSelection() ? SelectionMask
                                                                    : NonEmptyListMask;
  // The rest of the batch can still be stopped or paused (the list's mask
  // alone would leave both off until the selection changes).
  if (!tasks_->IsIdle()) mask |= ActionBit(abStopJob) | ActionBit(abPauseJob);
  ApplyActionMask(mask);
  ShowBatchTitle();
}

void Tfrm_main::OnBatchEnd(int32_t taskIndex, bool exception, const QString& message) {
  tasks_->ResetBatch();
  ShowIdleFrame();
  btn_PauseRenderVideo->setText(QStringLiteral("||"));
  btn_PauseResume->setText(QStringLiteral("暂停"));
  SetPreviewTrack(stb_PreviewDuration->minimum());
  ApplyPreviewMask(PreviewMaskOpened);
  tasks_->RefreshRows(*lsv_TaskList, false);
  ShowBatchTitle();
  if (taskIndex != -1) return;
  const bool next = tasks_->ResubmitWaiting(true) && tasks_->StartOrResume();
  if (next) {
    SaveProfile();
    StartBatch(previewOnConvert_);
    lsv_TaskListClick();
    lsv_TaskList->Repaint();
    return;
  }
  FinishBatch(exception, message);
}

void Tfrm_main::FinishBatch(bool exception, const QString& message) {
  const bool stopMarked = tasks_->TakeStopMarks();
  lsv_TaskListClick();
  if (DecideBatchEnd(false, stopMarked) == TBatchEndStep::Nothing) {
    batchTaskFailed_ = false;
    batchWarnings_.clear();
    return;
  }
  if (!power_) power_ = std::make_shared<TPowerActions>();
  TAfterBatchHost host;
  host.OpenOutputFolder = [this] {
    if (profile_) OpenFolder(BatchOutputFolder());
  };
  host.CloseWindow = [this] { close(); };
  host.Power = power_.get();
  RunAfterBatchAction(afterBatchAction_, host);
  if (exception) batchErrorText_ = message;
  const int withError = BatchEndMessageArgument(exception, batchTaskFailed_);
  batchTaskFailed_ = false;
  QMetaObject::invokeMethod(this, [this, withError] { BatchEndMessage(withError); }, Qt::QueuedConnection);
}

std::string Tfrm_main::BatchOutputFolder() const {
  // The folder of the batch's last finished task: where the files are, even
  // when the folder field changed during the batch.
  for (auto id = batchTaskIds_.rbegin(); id != batchTaskIds_.rend(); ++id) {
    const TTaskRecord* task = tasks_->FindTask(*id);
    if (task && task->Status == TaskStatus::Finished && !GetText(task->OutputFolder).empty())
      return GetText(task->OutputFolder);
  }
  return profile_->OutputFolder();
}

void Tfrm_main::BatchEndMessage(int withError) {
  lsv_TaskListClick();
  const QStringList warnings = std::exchange(batchWarnings_, {});
  const QString warningText =
      warnings.isEmpty() ? QString()
                         : QStringLiteral("\n\n以下输出比输入短得多，请检查：\n") + warnings.join(QLatin1Char('\n'));
  if (withError == 0 && !warnings.isEmpty()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("转换完成"),
                    QStringLiteral("所有任务已转换完成。") + warningText, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("msg_BatchEnd"));
    box.exec();
    return;
  }
  if (withError == 0) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("转换完成"), QStringLiteral("所有任务已转换完成。"),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("msg_BatchEnd"));
    box.exec();
  } else {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("转换错误"),
                    QStringLiteral("转换任务结束，但发生错误：") + batchErrorText_ + warningText, QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("msg_BatchEnd"));
    box.exec();
  }
}

// --- Stop, pause, resume --------------------------------------------------------------

void Tfrm_main::StopConversions(bool ask) {
  if (!tasks_) return;
  if (ask) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("停止转换"),
                    QStringLiteral("将终止所有正在转换的任务，是否继续？"), QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("msg_StopQuery"));
    if (box.exec() != QMessageBox::Yes) return;
  }
  act_StopJob->setEnabled(false);
  act_PauseJob->setEnabled(false);
  btn_PauseResume->setText(QStringLiteral("暂停"));
  if (!tasks_->IsIdle()) engine_->StopTask();
  ShowIdleFrame();
  for (size_t i = 0; i < tasks_->Count(); ++i) {
    TTaskRecord& task = tasks_->Task(i);
    switch (task.Status) {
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

void Tfrm_main::act_PauseJobExecute() {
  if (!tasks_) return;
  act_PauseJob->setEnabled(false);
  if (btn_PauseResume->text() != QStringLiteral("继续")) {
    engine_->PauseTask();
    batchPauses_.Pause(BatchNow());
    for (size_t i = 0; i < tasks_->Count(); ++i) {
      TTaskRecord& task = tasks_->Task(i);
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
  batchPauses_.Resume(BatchNow());
  tasks_->StartOrResume();
  lsv_TaskListClick();
  lsv_TaskList->Repaint();
}

}  // namespace vidora
