// Tfrm_main's commands that add and arrange tasks: files (dialog, drop,
// command line), folders, DVD tasks, removing, renaming, subtitles.
//
// Not built yet here: the progress window while files are probed, inputs
// wrapped in frame-server scripts (RealMedia, MTS), moving rows and joining
// selected files; their commands are wired and do nothing more than said.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "EngineSession.h"
#include "MainWindow.h"
#include "OutputFormatList.h"
#include "TaskListView.h"
#include "TaskManager.h"
#include "UserProfile.h"

namespace vidora {
namespace {

// The extensions of the add-files dialog's filters.
const char* const kVideoExtensions[] = {"AVI", "ASF", "MP4", "MPG", "MPEG", "MOV", "M2V",  "M4V", "MKV",
                                        "MTS", "M2TS", "TS", "3GP", "3G2", "FLV", "F4V", "SWF", "VOB",
                                        "RM",  "RMVB", "WMV", "WEBM", "XVID", "DIVX", "DAT", "QT"};
// Used by the audio filter and the combined filter of the add-files dialog.
const char* const kAudioExtensions[] = {"AMR", "AAC", "AC3", "AIFF", "AU",  "FLAC", "MP2", "MP3",
                                        "M4A", "MKA", "WMA", "WAV", "OGG", "RA",   "MIDI", "VQF"};
// Only used in the combined video/audio filter.
const char* const kPictureExtensions[] = {"BMP", "GIF", "JPEG", "JPG", "PNG"};

// The folder scan's pattern list.
constexpr const char* kFolderPatterns =
    "*.3GP;*.ASF;*.AVI;*.AVM;*.AVS;*.DAT;*.FLV;*.MKV;*.MOV;*.MP4;*.MPEG;*.MPG;*.NSV;*.OGM;*.RM;"
    "*.RMVB;*.TP;*.TS;*.VOB;*.WMV;";

// Each extension gives an upper- and a lower-case pattern, so "AVI" gives "*.AVI" and "*.avi".
template <size_t N>
QStringList Patterns(const char* const (&extensions)[N]) {
  QStringList patterns;
  for (const char* extension : extensions) {
    patterns << QStringLiteral("*.") + QString::fromLatin1(extension);
    patterns << QStringLiteral("*.") + QString::fromLatin1(extension).toLower();
  }
  return patterns;
}

// For example, "caption (*.AVI *.avi)".
QString FilterEntry(const QString& caption, const QStringList& patterns) {
  return caption + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The first of "<path without extension>.sub/.srt/.ssa/.ass" that exists.
QString SubtitleBeside(const QString& path) {
  const QFileInfo info(path);
  // completeBaseName drops only the last suffix, so "/v/a.b.mkv" first looks for "/v/a.b.sub".
  const QString stem = info.dir().filePath(info.completeBaseName());
  for (const char* extension : {".sub", ".srt", ".ssa", ".ass"}) {
    const QString candidate = stem + QString::fromLatin1(extension);
    if (QFileInfo::exists(candidate)) return candidate;
  }
  return {};
}

// Modal; returns once the user closes the box.
void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("msg_Tasks"));
  box.exec();
}

}  // namespace

// --- Adding files ------------------------------------------------------------------

void Tfrm_main::AddFileList(const QStringList& paths) {
  if (!tasks_ || !engine_) return;
  QStringList work;
  for (const QString& path : paths) {
    const std::string text = path.toStdString();
    bool duplicate = false;
    // A path counts as a duplicate when it equals an existing task's original source (when one is
    // set) or its source file, as an exact string.
    for (size_t i = 0; i < tasks_->Count() && !duplicate; ++i) {
      const TTaskRecord& task = tasks_->Task(i);
      const std::string original = GetText(task.OriginalSource);
      duplicate = (!original.empty() && original == text) || GetText(task.SourceFile) == text;
    }
    // Each duplicate gets its own box and is left out of the work list.
    if (duplicate)
      ShowBox(this, QMessageBox::Information, QStringLiteral("提示"),
              QStringLiteral("等待转换列表中已有重复任务存在!"));
    else
      work << path;
  }
  const TFormatRow* format = SelectedFormat();
  // Stops without adding anything when no output format is selected.
  if (work.isEmpty() || !format) return;

  QStringList refused;
  std::vector<std::unique_ptr<TTaskEntry>> accepted;
  for (const QString& path : work) {
    auto entry = std::make_unique<TTaskEntry>();
    TTaskRecord& task = entry->Record();
    SetText(task.SubtitleFile, SubtitleBeside(path).toStdString());
    SetText(task.SourceFile, path.toStdString());
    // A file is refused when pre-analysis fails or reports no positive duration.
    if (!engine_->PreAnalysizeFile(path.toStdString(), task, task.IsScript != 0) || task.Duration <= 0) {
      refused << path;
      continue;
    }
    SetText(task.OutputFolder, profile_->OutputFolder());
    SetText(task.FormatName, format->Name());
    task.FormatClassId = format->Record.ClassId;
    // New files may be auto-optimised, following the profile; ApplyFormat never does this.
    TTaskManager::MergeFormat(task, *format, profile_->AutoOptimize());
    task.EngineIndex = EngineIndexNotHanded;
    task.Status = TaskStatus::New;
    task.DisplayFlags = DisplayFlagsCreated;
    accepted.push_back(std::move(entry));
  }
  // All refused paths are listed in one box, shown before any accepted task joins the list.
  if (!refused.isEmpty()) {
    QString text = QStringLiteral("以下文件无法被接受进行转换...\n");
    for (const QString& path : refused) text += QLatin1Char('\n') + path;
    ShowBox(this, QMessageBox::Critical, QStringLiteral("无法接受的文件"), text);
  }
  for (auto& entry : accepted) {
    // The default output name is made before the task joins the manager. Rows are refreshed after
    // each append.
    engine_->GenerateDefaultOutputFileName(entry->Record());
    tasks_->AppendTask(std::move(entry));
    tasks_->RefreshRows(*lsv_TaskList, false);
  }
  SaveProfile();
  SelectLastRowWhenNoneSelected();
  lsv_TaskListClick();
}

void Tfrm_main::SelectLastRowWhenNoneSelected() {
  const int rows = lsv_TaskList->RowCount();
  // Leaves an existing selection alone and does nothing on an empty list.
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
  // Preselects the combined video/audio/picture filter.
  dialog.selectNameFilter(filters[1]);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return;
  // The last folder is taken from the last selected file and stored with a trailing "/".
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
  // Every entry whose "*" + extension, upper-cased, occurs in the pattern
  // list (folders too; no extension gives "*", which always occurs).
  const QString patterns = QString::fromLatin1(kFolderPatterns);
  QDir folder(dialog.selectedFiles().constFirst());
  QStringList found;
  // Lists one folder level only, sorted by name; subfolders are not entered.
  for (const QFileInfo& entry :
       folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
    const QString name = entry.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString key = QLatin1Char('*') + (dot < 0 ? QString() : name.mid(dot).toUpper());
    if (patterns.contains(key)) found << entry.absoluteFilePath();
  }
  AddFileList(found);
}

void Tfrm_main::AddDVDTask(std::unique_ptr<TTaskRecord> task) {
  if (!tasks_ || !task) return;
  // The record is copied into a new entry; the passed pointer is released on return.
  tasks_->AppendTask(std::make_unique<TTaskEntry>(*task));
  tasks_->RefreshRows(*lsv_TaskList, false);
  SaveProfile();
  SelectLastRowWhenNoneSelected();
  lsv_TaskListClick();
}

// Always returns true. A refused submission reports the engine's last error, an existing output
// file gets a new default name, and other codes do nothing.
bool Tfrm_main::OnSubmitError(TTaskRecord& task, int32_t code) {
  if (code == SubmitRefused) {
    const std::string original = GetText(task.OriginalSource);
    const QString name =
        QFileInfo(QString::fromStdString(original.empty() ? GetText(task.SourceFile) : original)).fileName();
    ShowBox(this, QMessageBox::Critical, QStringLiteral("添加任务错误"),
            QStringLiteral("在添加任务 ") + name + QStringLiteral(" 时\n发生错误：") +
                QString::fromUtf8(engine_->LastError() ? engine_->LastError() : ""));
  } else if (code == SubmitOutputExists) {
    engine_->GenerateDefaultOutputFileName(task);
  }
  return true;
}

// --- Removing, moving, renaming ------------------------------------------------------

void Tfrm_main::act_RemoveJobExecute() {
  if (!tasks_) return;
  // Removal is refused while any conversion runs.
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
  tasks_->RemoveTasks(*lsv_TaskList, true);
  SaveProfile();
  lsv_TaskListClick();
}

// Moving rows needs a row insertion the list view does not offer yet.
void Tfrm_main::act_moveupExecute() {}
void Tfrm_main::act_movedownExecute() {}

void Tfrm_main::act_renameExecute() {
  if (!tasks_) return;
  for (int row = 0; row < lsv_TaskList->RowCount(); ++row) {
    if (!lsv_TaskList->IsRowSelected(row)) continue;
    const std::optional<int32_t> taskId = lsv_TaskList->RowTask(row);
    TTaskRecord* task = taskId ? tasks_->FindTask(*taskId) : nullptr;
    // Returning here stops the loop, so later selected rows are not renamed.
    if (!task) return;
    const QFileInfo output(QString::fromStdString(GetText(task->OutputFileName)));
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("sid_Rename"));
    dialog.setWindowTitle(QStringLiteral("重命名"));
    dialog.setLabelText(QStringLiteral("请输入新的文件名(不包含扩展名):"));
    dialog.setTextValue(output.completeBaseName());
    // A cancelled dialog or an empty name skips this row.
    if (dialog.exec() != QDialog::Accepted || dialog.textValue().isEmpty()) continue;
    const QString suffix = output.suffix();
    // Keeps the old suffix: "clip.mp4" renamed to "new" becomes "new.mp4". A name without a suffix
    // gets none.
    const QString name = dialog.textValue() + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    SetText(task->OutputFileName, name.toStdString());
    lsv_TaskList->SetCellText(row, TTaskColumn::OutputFile, name.toStdString());
    SaveProfile();
  }
}

// Joining selected files is not built yet: the box unticks itself.
void Tfrm_main::chk_CombineVideoClick() {
  // The guard ignores any call that arrives while the box is being unticked.
  if (combineGuard_) return;
  combineGuard_ = true;
  chk_CombineVideo->setChecked(false);
  combineGuard_ = false;
}

// --- External subtitles --------------------------------------------------------------

void Tfrm_main::act_zmExecute() {
  const TTaskRecord* task = FirstSelectedTask();
  const bool hasSubtitle = task && !GetText(task->SubtitleFile).empty();
  // The menu text and the clear command follow whether the first selected task already has a
  // subtitle.
  act_zmAdd->setText(hasSubtitle ? QStringLiteral("更改外挂字幕") : QStringLiteral("添加外挂字幕"));
  act_zmClear->setEnabled(hasSubtitle);
  // Pops the menu just below the button.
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
  // The task keeps the full path, but its cell shows only the file name.
  SetText(task->SubtitleFile, path.toStdString());
  const int row = FindTaskRow(*lsv_TaskList, task->TaskId);
  if (row >= 0) lsv_TaskList->SetCellText(row, TTaskColumn::Subtitle, QFileInfo(path).fileName().toStdString());
  SaveProfile();
}

void Tfrm_main::act_zmClearExecute() {
  TTaskRecord* task = FirstSelectedTask();
  if (!task) return;
  // The task and its subtitle cell are cleared together, and the change is saved.
  SetText(task->SubtitleFile, "");
  const int row = FindTaskRow(*lsv_TaskList, task->TaskId);
  if (row >= 0) lsv_TaskList->SetCellText(row, TTaskColumn::Subtitle, "");
  SaveProfile();
}

}  // namespace vidora
