// Tfrm_main's commands that add and arrange tasks: files (dialog, drop,
// command line), folders, DVD tasks, the task manager's submission problems,
// removing, moving, renaming, subtitles.  Joining selected tasks is in
// MainWindowJoin.cpp; the rules both apply are in TaskArrangeRules.h.
//
// Adding files probes each file on the main thread: the window is disabled
// meanwhile and its messages run after each step, so the progress dialog
// repaints and no other command starts half-way.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <cstdio>

#include "EngineSession.h"
#include "MainWindow.h"
#include "OutputFormatList.h"
#include "TaskPreparation.h"
#include "TaskArrangeRules.h"
#include "TaskListView.h"
#include "TaskManager.h"
#include "UserProfile.h"

namespace vidora {
namespace {

// The extensions of the add-files dialog's filters.
const char* const kVideoExtensions[] = {"AVI", "ASF", "MP4", "MPG", "MPEG", "MOV", "M2V",  "M4V", "MKV",
                                        "MTS", "M2TS", "TS", "3GP", "3G2", "FLV", "F4V", "SWF", "VOB",
                                        "RM",  "RMVB", "WMV", "WEBM", "XVID", "DIVX", "DAT", "QT"};
const char* const kAudioExtensions[] = {"AMR", "AAC", "AC3", "AIFF", "AU",  "FLAC", "MP2", "MP3",
                                        "M4A", "MKA", "WMA", "WAV", "OGG", "RA",   "MIDI", "VQF"};
const char* const kPictureExtensions[] = {"BMP", "GIF", "JPEG", "JPG", "PNG"};

// Each extension yields an upper-case and a lower-case pattern, e.g. "MP4" gives "*.MP4" and
// "*.mp4", so filters match both spellings where names are case-sensitive.
template <size_t N>
QStringList Patterns(const char* const (&extensions)[N]) {
  QStringList patterns;
  for (const char* extension : extensions) {
    patterns << QStringLiteral("*.") + QString::fromLatin1(extension);
    patterns << QStringLiteral("*.") + QString::fromLatin1(extension).toLower();
  }
  return patterns;
}

// Builds a name filter such as "视频文件 (*.AVI *.avi ...)", the caption followed by its
// space-separated patterns in parentheses.
QString FilterEntry(const QString& caption, const QStringList& patterns) {
  return caption + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// Every message from these commands is a modal box with a single OK button, under one shared
// object name.
void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("msg_Tasks"));
  box.exec();
}

// While files are probed: the window disabled (so no command runs in the
// middle), the progress dialog up.  Leaving the scope -- normally or by an
// exception -- enables the window again and fills the dialog to its end.
class TProbingScope {
 public:
  // The dialog runs from 0 to steps, has no cancel button so probing cannot be abandoned, appears
  // at once, and neither closes nor resets by itself on reaching the maximum.
  TProbingScope(QWidget& window, int steps)
      : window_(window), progress_(QStringLiteral("正在预分析视频文件..."), QString(), 0, steps, &window) {
    progress_.setObjectName(QStringLiteral("pdg_PreAnalysizeFile"));
    progress_.setWindowTitle(QStringLiteral("预分析视频文件"));
    progress_.setCancelButton(nullptr);
    progress_.setMinimumDuration(0);
    progress_.setAutoClose(false);
    progress_.setAutoReset(false);
    progress_.setWindowModality(Qt::WindowModal);
    window_.setEnabled(false);
    // The dialog's parent is the window disabled just above, so the dialog is enabled again
    // explicitly.
    progress_.setEnabled(true);  // a window of its own: it stays drawn as enabled
    progress_.setValue(0);
  }
  // The window is enabled again before the dialog is filled; the dialog goes away with the scope.
  ~TProbingScope() {
    window_.setEnabled(true);
    progress_.setValue(progress_.maximum());
  }
  TProbingScope(const TProbingScope&) = delete;
  TProbingScope& operator=(const TProbingScope&) = delete;

  // One step; the window's messages run so the dialog repaints.
  void Step() {
    // Extra steps stop at the maximum instead of running past it; the window being disabled keeps
    // the events processed here from starting its commands.
    progress_.setValue(std::min(progress_.value() + 1, progress_.maximum()));
    QCoreApplication::processEvents();
  }

 private:
  QWidget& window_;
  QProgressDialog progress_;
};

}  // namespace

// --- Adding files ------------------------------------------------------------------

TTaskPreparer& Tfrm_main::Preparer() {
  // The preparer is created on first use from the engine, so engine_ must be set before any file
  // is added.
  if (!preparer_) preparer_ = std::make_unique<TTaskPreparer>(*engine_);
  return *preparer_;
}

// Each file takes two progress steps, one before and one after Prepare, which is why AddFileList
// sizes the dialog at twice the file count; a failed preparation returns null and drops the entry,
// and exceptions from Prepare reach the caller.
std::unique_ptr<TTaskEntry> Tfrm_main::ProbeNewTask(const std::string& path, const TFormatRow& format,
                                                    const std::function<void()>& step) {
  auto entry = std::make_unique<TTaskEntry>();
  TPreparationSettings settings;
  settings.OutputFolder = profile_->OutputFolder();
  settings.AutoOptimise = profile_->AutoOptimize();
  step();
  const bool prepared = Preparer().Prepare(path, format, settings, entry->Record());
  step();
  if (!prepared) return nullptr;
  return entry;
}

// Paths are checked against the original and source file of every listed task; each path
// SplitDuplicates puts in Duplicates gets one box of its own, so three duplicates give three
// boxes.
void Tfrm_main::AddFileList(const QStringList& paths) {
  if (!tasks_ || !engine_) return;
  std::vector<std::string> list;
  for (const QString& path : paths) list.push_back(path.toStdString());
  std::vector<std::string> known;
  for (size_t i = 0; i < tasks_->Count(); ++i) {
    const TTaskRecord& task = tasks_->Task(i);
    if (const std::string original = GetText(task.OriginalSource); !original.empty()) known.push_back(original);
    known.push_back(GetText(task.SourceFile));
  }
  const TPathSplit split = SplitDuplicates(list, known);
  for (size_t i = 0; i < split.Duplicates.size(); ++i)
    ShowBox(this, QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("等待转换列表中已有重复任务存在!"));
  if (split.Work.empty()) return;
  // The output format is required before any probing; without one nothing is added, though the
  // duplicate messages have already been shown.
  const TFormatRow* format = SelectedFormatOrSay(QStringLiteral("添加文件"));
  if (!format) return;

  std::vector<std::string> refused;
  std::vector<std::unique_ptr<TTaskEntry>> accepted;
  {
    // The probing scope ends at the closing brace, so the window is enabled and the progress full
    // before the refused-files box and the list update.
    TProbingScope probing(*this, int(2 * split.Work.size()));
    try {
      for (const std::string& path : split.Work) {
        if (auto entry = ProbeNewTask(path, *format, [&probing] { probing.Step(); }))
          accepted.push_back(std::move(entry));
        else
          refused.push_back(path);
      }
    } catch (const std::exception& error) {
      // An exception ends the loop: entries accepted before it are still appended below, while the
      // remaining paths are neither added nor reported as refused.
      std::fprintf(stderr, "Vidora: adding files: %s\n", error.what());
    }
  }
  if (!refused.empty())
    ShowBox(this, QMessageBox::Critical, QStringLiteral("无法接受的文件"),
            QString::fromStdString(RefusedFilesText(refused)));
  // Each accepted entry is appended and the rows are refreshed straight after it.
  for (auto& entry : accepted) {
    tasks_->AppendTask(std::move(entry));
    tasks_->RefreshRows(*lsv_TaskList, false);
  }
  // The profile is saved and the selection handler runs even when nothing was accepted.
  SaveProfile();
  SelectLastRowWhenNoneSelected();
  lsv_TaskListClick();
}

// Only an empty selection is changed: the last row becomes selected and current, and moving the
// current index changes no selection.
void Tfrm_main::SelectLastRowWhenNoneSelected() {
  const int rows = lsv_TaskList->RowCount();
  if (rows == 0 || lsv_TaskList->selectionModel()->hasSelection()) return;
  const QModelIndex last = lsv_TaskList->model()->index(rows - 1, 0);
  lsv_TaskList->selectionModel()->select(last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  lsv_TaskList->selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
}

void Tfrm_main::act_AddNewFilesExecute() {
  if (!profile_) return;
  const QStringList video = Patterns(kVideoExtensions);
  const QStringList audio = Patterns(kAudioExtensions);
  const QStringList filters = {
      QStringLiteral("所有文件 (*)"),
      FilterEntry(QStringLiteral("视频/音频文件"), video + audio + Patterns(kPictureExtensions)),
      FilterEntry(QStringLiteral("视频文件"), video),
      FilterEntry(QStringLiteral("音频文件"), audio),
  };
  QFileDialog dialog(this, QStringLiteral("新建任务"), QString::fromStdString(profile_->LastFolder()));
  dialog.setObjectName(QStringLiteral("opd_AddNewFiles"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(filters);
  // Filter 1, the combined video, audio and picture entry, is preselected.
  dialog.selectNameFilter(filters[1]);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return;
  // The last folder becomes the folder of the last chosen file plus a slash, e.g. "/v/a.mp4" gives
  // "/v/".
  profile_->SetLastFolder(QFileInfo(files.constLast()).absolutePath().toStdString() + "/");
  AddFileList(files);
}

void Tfrm_main::act_AddFolderFilesExecute() {
  if (!profile_) return;
  QFileDialog dialog(this, QStringLiteral("选择目录（视频）"), QString::fromStdString(profile_->LastFolder()));
  dialog.setObjectName(QStringLiteral("sdd_AddNewFiles"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The flat scan: the command has no recursive form (the last-used folder
  // stays as it was).
  QStringList found;
  for (const std::string& path : ScanFolder(dialog.selectedFiles().constFirst().toStdString(), false))
    found << QString::fromStdString(path);
  AddFileList(found);
}

// The list entry is built from the record, after which the passed record is freed on return; the
// rest matches the end of AddFileList.
void Tfrm_main::AddDVDTask(std::unique_ptr<TTaskRecord> task) {
  if (!tasks_ || !task) return;
  tasks_->AppendTask(std::make_unique<TTaskEntry>(*task));
  tasks_->RefreshRows(*lsv_TaskList, false);
  SaveProfile();
  SelectLastRowWhenNoneSelected();
  lsv_TaskListClick();
}

// Every code returns true; a refused task shows the engine's last error, with an empty text when
// the engine has none, and codes other than the two handled change nothing.
bool Tfrm_main::OnSubmitError(TTaskRecord& task, int32_t code) {
  if (code == SubmitRefused) {
    const std::string original = GetText(task.OriginalSource);
    const QString name =
        QFileInfo(QString::fromStdString(original.empty() ? GetText(task.SourceFile) : original)).fileName();
    ShowBox(this, QMessageBox::Critical, QStringLiteral("添加任务错误"),
            QStringLiteral("在添加任务 ") + name + QStringLiteral(" 时\n发生错误：") +
                QString::fromUtf8(engine_->LastError() ? engine_->LastError() : ""));
  } else if (code == SubmitOutputExists && !(task.TaskKind == TaskKind::Dvd && task.EngineIndex >= 0)) {
    // A DVD task entered the engine when it was added, and the engine opened
    // its output file then: the file found is its own, and a new name would
    // only make the list name a file the engine never writes.
    engine_->GenerateDefaultOutputFileName(task);
  }
  return true;
}

// --- Removing, moving, renaming ------------------------------------------------------

void Tfrm_main::act_RemoveJobExecute() {
  if (!tasks_) return;
  // Removing is refused while the task manager is not idle, and the list stays as it was.
  if (!tasks_->IsIdle()) {
    ShowBox(this, QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("转换任务正在进行中，不能移除！"));
    return;
  }
  tasks_->RemoveTasks(*lsv_TaskList, false);
  SaveProfile();
  lsv_TaskListClick();
}

void Tfrm_main::act_RemoveAllJobsExecute() {
  if (!tasks_) return;
  if (!tasks_->IsIdle()) {
    ShowBox(this, QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("转换任务正在进行中，不能移除！"));
    return;
  }
  // The true argument removes every task; act_RemoveJobExecute passes false to remove the selected
  // ones.
  tasks_->RemoveTasks(*lsv_TaskList, true);
  SaveProfile();
  lsv_TaskListClick();
}

void Tfrm_main::act_moveupExecute() { MoveSelectedRow(true); }
void Tfrm_main::act_movedownExecute() { MoveSelectedRow(false); }

void Tfrm_main::MoveSelectedRow(bool up) {
  if (!tasks_) return;
  const int row = tasks_->MoveSelectedRow(*lsv_TaskList, up);
  // A negative row means nothing moved, and neither selection nor profile is touched.
  if (row < 0) return;
  // The moved row is a new row: select and focus it (other selected rows
  // keep their selection).
  const QModelIndex index = lsv_TaskList->model()->index(row, 0);
  lsv_TaskList->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  lsv_TaskList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  lsv_TaskList->scrollTo(index);
  SaveProfile();
}

// The prompt's text becomes a file name inside the output folder: a text
// that fails the valid-name rule, or is "." or "..", is asked for again
// (prefilled with what was typed).  An empty text keeps the old name.
void Tfrm_main::act_renameExecute() {
  if (!tasks_) return;
  // Each selected row is prompted in turn; a row whose task cannot be found ends the whole
  // command, not just that row.
  for (int row = 0; row < lsv_TaskList->RowCount(); ++row) {
    if (!lsv_TaskList->IsRowSelected(row)) continue;
    const std::optional<int32_t> taskId = lsv_TaskList->RowTask(row);
    TTaskRecord* task = taskId ? tasks_->FindTask(*taskId) : nullptr;
    if (!task) return;
    const std::string oldName = GetText(task->OutputFileName);
    QString text = QString::fromStdString(OutputBaseName(oldName));
    for (;;) {
      // Cancel moves on to the next selected row, leaving this task's name unchanged.
      if (!AskName(QStringLiteral("重命名"), QStringLiteral("请输入新的文件名(不包含扩展名):"), text)) break;
      if (text.isEmpty()) break;
      // Rejected text loops back to the prompt, which shows what was typed.
      if (!IsUsableRenameText(text.toStdString())) continue;
      // RenamedOutput builds the new name from the old name and the typed text, and both the task
      // and the row's output cell get it.
      const std::string name = RenamedOutput(oldName, text.toStdString());
      SetText(task->OutputFileName, name);
      lsv_TaskList->SetCellText(row, TTaskColumn::OutputFile, name);
      SaveProfile();
      break;
    }
  }
}

// The text is both the prefill and the result; on cancel it stays as passed in and false is
// returned.
bool Tfrm_main::AskName(const QString& title, const QString& prompt, QString& text) {
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("sid_Rename"));
  dialog.setWindowTitle(title);
  dialog.setLabelText(prompt);
  dialog.setTextValue(text);
  if (dialog.exec() != QDialog::Accepted) return false;
  text = dialog.textValue();
  return true;
}

// --- External subtitles --------------------------------------------------------------

void Tfrm_main::act_zmExecute() {
  // The menu's wording and the clear command follow the first selected task's subtitle, and the
  // menu opens just below the button's bottom edge.
  const TTaskRecord* task = FirstSelectedTask();
  const bool hasSubtitle = task && !GetText(task->SubtitleFile).empty();
  act_zmAdd->setText(hasSubtitle ? QStringLiteral("更改外挂字幕") : QStringLiteral("添加外挂字幕"));
  act_zmClear->setEnabled(hasSubtitle);
  pom_zm->popup(btn_zm->mapToGlobal(QPoint(0, btn_zm->height())));
}

void Tfrm_main::act_zmAddExecute() {
  TTaskRecord* task = FirstSelectedTask();
  if (!task) return;
  QFileDialog dialog(this, QStringLiteral("打开字幕文件"));
  dialog.setObjectName(QStringLiteral("opd_Subtitle"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters({QStringLiteral("All supported Subtitle File (*.srt *.ssa *.ass *.sub)"),
                         QStringLiteral("srt supported Subtitle File (*.srt)"),
                         QStringLiteral("ssa supported Subtitle File (*.ssa)"),
                         QStringLiteral("ass supported Subtitle File (*.ass)"),
                         QStringLiteral("sub supported Subtitle File (*.sub)"),
                         QStringLiteral("All Files (*)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().constFirst();
  // The task keeps the full path, while the list row shows only the file name; a task without a
  // row is still updated.
  SetText(task->SubtitleFile, path.toStdString());
  const int row = FindTaskRow(*lsv_TaskList, task->TaskId);
  if (row >= 0) lsv_TaskList->SetCellText(row, TTaskColumn::Subtitle, QFileInfo(path).fileName().toStdString());
  SaveProfile();
}

void Tfrm_main::act_zmClearExecute() {
  TTaskRecord* task = FirstSelectedTask();
  if (!task) return;
  // Clearing empties both the task's subtitle path and its row's cell.
  SetText(task->SubtitleFile, "");
  const int row = FindTaskRow(*lsv_TaskList, task->TaskId);
  if (row >= 0) lsv_TaskList->SetCellText(row, TTaskColumn::Subtitle, "");
  SaveProfile();
}

}  // namespace vidora
