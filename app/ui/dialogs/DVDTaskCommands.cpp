/*
 * Runs the DVD task flow for the three menu commands. Each command obtains a source path and
 * passes it to AddDVDSource. AddDVDSource has the title window load the titles and show them
 * modally, then asks for an output name. It then builds a task record, registers it with the
 * engine through the title window and hands it to the host. Failures are shown as modal message
 * boxes parented to window_.
 */
#include "DVDTaskCommands.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

#include "AddDVDRipper.h"
#include "TaskPreparation.h"

namespace vidora {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TDVDTaskCommands::TDVDTaskCommands(Tfrm_AddDVDRipper& titleWindow, IDVDTaskHost& host,
                                   QWidget* window)
    : QObject(window), titleWindow_(titleWindow), host_(host), window_(window) {}

void TDVDTaskCommands::act_AddDVDDiscExecute(const QString& driveRoot) { AddDVDSource(driveRoot); }

void TDVDTaskCommands::act_AddDVDFolderExecute() {
  QFileDialog dialog(window_, QStringLiteral("选择目录（视频）"), Text(host_.LastUsedFolder()));
  dialog.setObjectName(QStringLiteral("sdd_AddNewFiles"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Cancel or an empty selection returns before the title window is touched.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  AddDVDSource(dialog.selectedFiles().constFirst());
}

void TDVDTaskCommands::act_AddDVDFileExecute() {
  QFileDialog dialog(window_, QStringLiteral("新建任务"), Text(host_.LastUsedFolder()),
                     QStringLiteral("DVD镜像文件 (*.iso *.ISO)"));
  dialog.setObjectName(QStringLiteral("opd_AddNewFiles"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  AddDVDSource(dialog.selectedFiles().constFirst());
}

void TDVDTaskCommands::AddDVDSource(const QString& sourcePath) {
  // If loading fails, the error is shown and the title window never opens.
  if (!titleWindow_.LoadTitles(sourcePath.toStdString())) {
    ShowError(QString::fromUtf8(NoDVDTitlesMessage), QStringLiteral("错误"));
    return;
  }
  if (titleWindow_.exec() != QDialog::Accepted) return;

  const TFormatRow* format = host_.SelectedFormat();
  // The format is read after the title window closes, so it is the host's selection at that
  // moment; no format or no checked title ends the flow without a message.
  if (!format || titleWindow_.CheckedTitleCount() < 1) return;
  const std::string folder = host_.OutputFolder();
  // The extension is the format's FormatKey field, and the folder is passed on so AskOutputName
  // can look for an existing file.
  const QString name = AskOutputName(FieldText(format->Record.Parameters.FormatKey), folder);
  if (name.isEmpty()) return;
  CreateTask(*format, name, folder);
}

QString TDVDTaskCommands::AskOutputName(const std::string& extension, const std::string& folder) {
  QString typed;
  // typed survives each round, so after a warning the dialog reopens with the text the user
  // entered.
  for (;;) {
    QInputDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("sid_Rename"));
    dialog.setWindowTitle(QStringLiteral("输出文件名"));
    dialog.setLabelText(QStringLiteral("请输入DVD转换后输出的文件名（不包含扩展名）"));
    dialog.setTextValue(typed);
    if (dialog.exec() != QDialog::Accepted) return {};
    typed = dialog.textValue();
    // For example, typed "movie" with extension "mp4" gives "movie.mp4".
    const QString name = typed + QLatin1Char('.') + Text(extension);
    // A name already in the folder goes on to the engine, which refuses to
    // replace the file and says so.
    const bool exists = QFileInfo::exists(QDir(Text(folder)).filePath(name));
    // Text that is empty after trimming is refused even when the composed name would pass.
    if (!typed.trimmed().isEmpty() && (IsValidFileName(name.toStdString()) || exists)) return name;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("输出文件名"),
                    QString::fromUtf8(InvalidDVDOutputNameMessage), QMessageBox::Ok, window_);
    box.setObjectName(QStringLiteral("msg_InvalidOutputName"));
    box.exec();
  }
}

void TDVDTaskCommands::CreateTask(const TFormatRow& format, const QString& name,
                                  const std::string& folder) {
  auto task = std::make_unique<TTaskRecord>();  // zero-filled
  SetText(task->OutputFileName, name.toStdString());
  SetText(task->OutputFolder, folder);
  SetText(task->FormatName, format.Name());
  task->FormatClassId = format.Record.ClassId;
  // Volume 0 would silence the output: the title's audio keeps its level
  // unless the format asks otherwise (MergeTaskFormat).
  task->Volume = 256;
  // MergeTaskFormat runs after the defaults are set, so the format can still change the volume and
  // the other fields.
  MergeTaskFormat(*task, format, host_.AutoOptimise());

  // A negative index means the engine refused the task, and the unique_ptr frees the record on
  // return.
  const int32_t index = titleWindow_.AddDVDTask(*task);
  if (index < 0) {
    ShowError(QStringLiteral("在添加任务 ") + name + QStringLiteral(" 时") + QLatin1Char('\n') +
                  QStringLiteral("发生错误：") + Text(titleWindow_.EngineError()),
              QStringLiteral("添加任务错误"));
    return;  // the record is released here
  }
  // EngineIndex, status and flags are set only once the engine has accepted the task, and the host
  // then takes ownership.
  task->EngineIndex = index;
  task->Status = TaskStatus::New;
  task->DisplayFlags = DisplayFlagsCreated;
  host_.AddDVDTask(std::move(task));
}

void TDVDTaskCommands::ShowError(const QString& text, const QString& title) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, window_);
  box.setObjectName(QStringLiteral("msg_Error"));
  box.exec();
}

}  // namespace vidora
