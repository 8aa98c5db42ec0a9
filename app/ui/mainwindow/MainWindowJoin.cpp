// Tfrm_main's join of the selected tasks ("合并选中文件"): the selected
// rows' tasks become the members of one new join task, converted into one
// output file when the batch runs (the engine reads the members one after
// another).  The checks and what the join writes into its tasks are the
// plain rules of TaskArrangeRules.h.
//
// The hidden combo cmb_CombineVideo always stands on "合并输入视频": this
// join is the only mode.
#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <optional>
#include <vector>

#include "CommonHelpers.h"
#include "FormatRecord.h"
#include "MainWindow.h"
#include "OutputFormatList.h"
#include "TaskArrangeRules.h"
#include "TaskListView.h"
#include "TaskManager.h"
#include "UserProfile.h"

namespace vidora {
namespace {

void ShowJoinError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("无法合并"), text, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("msg_Join"));
  box.exec();
}

}  // namespace

std::vector<TTaskRecord*> Tfrm_main::SelectedTasks() const {
  std::vector<TTaskRecord*> selected;
  for (int row = 0; row < lsv_TaskList->RowCount(); ++row) {
    if (!lsv_TaskList->IsRowSelected(row)) continue;
    const std::optional<int32_t> taskId = lsv_TaskList->RowTask(row);
    TTaskRecord* task = taskId && tasks_ ? tasks_->FindTask(*taskId) : nullptr;
    if (task) selected.push_back(task);
  }
  return selected;
}

// Unticks the box without running this handler again.
void Tfrm_main::UntickCombineVideo() {
  combineGuard_ = true;
  chk_CombineVideo->setChecked(false);
  combineGuard_ = false;
}

void Tfrm_main::chk_CombineVideoClick() {
  if (combineGuard_ || !tasks_) return;
  // The hidden button forwards here: it ticks the box as a click on it would.
  if (sender() == btn_CombineVideo) {
    combineGuard_ = true;
    chk_CombineVideo->setChecked(true);
    combineGuard_ = false;
  }
  if (!chk_CombineVideo->isChecked()) return;
  const std::vector<TTaskRecord*> selected = SelectedTasks();
  const std::vector<const TTaskRecord*> checked(selected.begin(), selected.end());
  switch (CheckJoinSelection(checked)) {
    case TJoinRefusal::TooFew:
      UntickCombineVideo();
      ShowJoinError(this, QStringLiteral("请选择2个以上的文件进行合并任务！"));
      return;
    case TJoinRefusal::AlreadyJoined:
      ShowJoinError(this, QStringLiteral("被选择的文件已有部分参与其他合并任务！"));
      return;
    case TJoinRefusal::None:
      break;
  }
  const bool scriptInput = AnyScriptInput(checked);
  const TFormatRow* format = SelectedFormat();
  if (!format) return;
  const std::optional<std::string> name = AskJoinName(*format);
  if (!name) return;  // the box stays ticked

  auto entry = std::make_unique<TTaskEntry>();
  TTaskRecord& join = entry->Record();
  if (scriptInput) TakeLargestSourceValues(join, checked);
  SetText(join.OutputFileName, *name);
  SetText(join.OutputFolder, profile_->OutputFolder());
  SetText(join.FormatName, format->Name());
  join.FormatClassId = format->Record.ClassId;
  // A zero-filled record would have the sound at volume 0 (silence): the
  // members' sound keeps its level unless the format asks otherwise.
  join.Volume = 256;
  TTaskManager::MergeFormat(join, *format, profile_->AutoOptimize());
  join.EngineIndex = EngineIndexNotHanded;
  join.Status = TaskStatus::New;
  join.DisplayFlags = DisplayFlagsCreated;
  join.TaskKind = TaskKind::Join;
  join.GroupId = -1;
  TTaskRecord* joinTask = &join;
  tasks_->AppendTask(std::move(entry));
  if (!MarkJoinMembers(*joinTask, selected)) {
    std::fprintf(stderr, "Vidora: the join's member list could not be stored\n");
    tasks_->RemoveTask(*joinTask);
    UntickCombineVideo();
    return;
  }

  tasks_->RefreshRows(*lsv_TaskList, false);
  SaveProfile();
  lsv_TaskListClick();
  btn_CombineVideo->setEnabled(false);
  UntickCombineVideo();
  chk_CombineVideo->setEnabled(false);
}

// Asks until the name passes the valid-name rule and names no existing file
// in the output folder; a refused name is offered again with its extension.
std::optional<std::string> Tfrm_main::AskJoinName(const TFormatRow& format) {
  const QString extension = QString::fromStdString(FieldText(format.Record.Parameters.FormatKey));
  const std::string folder = profile_->OutputFolder();
  QString text;
  for (;;) {
    if (!AskName(QStringLiteral("重命名"), QStringLiteral("请输入合并文件的文件名（不包含扩展名）"), text))
      return std::nullopt;
    const std::string name = (text + QLatin1Char('.') + extension).toStdString();
    const std::string path = JoinPath(folder, name);
    const bool exists = !path.empty() && QFileInfo::exists(QString::fromStdString(path));
    if (IsAcceptedJoinName(name, exists)) return name;
    text = QString::fromStdString(name);
  }
}

}  // namespace vidora
