/*
 * Keeps, for each row, an optional TaskId and the texts of columns 1 to 9, stored at Texts[column
 * - 1]. The status and warnings are not stored in the rows: they are read live through lookup_ and
 * warnings_, both keyed by TaskId. Row insertions, removals and clears are wrapped in Qt's
 * begin/end calls so attached views stay in step. A cell edit emits dataChanged for that one cell,
 * and RowChanged redraws a whole row after its task's status or progress moves.
 */
#include "TaskListModel.h"

#include "ResourcePaths.h"

namespace vidora {

QString StatusName(TaskStatus status) {
  // The status pictures are named after the states they show.
  return QString::fromStdString(IconKey(StatusIconPath(uint8_t(status))));
}

TTaskListModel::TTaskListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Null when the row is out of range, has no TaskId, or no lookup has been set yet.
const TTaskRecord* TTaskListModel::RowRecord(int row) const {
  const std::optional<int32_t> id = RowTask(row);
  return id && lookup_ ? lookup_(*id) : nullptr;
}

int TTaskListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int TTaskListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : TaskColumnCount;
}

QVariant TTaskListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto column = TTaskColumn(index.column());
  const QString warning = RowWarning(index.row());
  // A warning's tool tip takes precedence in every column, the status column included.
  if (!warning.isEmpty() && role == Qt::ToolTipRole) return warning;
  if (column == TTaskColumn::Status) {
    // The status cell has no display text because the delegate draws the picture there. Only its
    // accessible text is answered: the warning when there is one, else the status name.
    if (role != Qt::AccessibleTextRole) return {};
    const TTaskRecord* task = RowRecord(index.row());
    if (!warning.isEmpty()) return QStringLiteral("警告：") + warning;
    return task ? StatusName(task->Status) : QString();
  }
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
    return CellText(index.row(), column);
  return {};
}

QVariant TTaskListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= TaskColumnCount) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    const std::string_view caption = TaskColumns[section].Caption;
    return QString::fromUtf8(caption.data(), qsizetype(caption.size()));
  }
  return {};
}

std::optional<int32_t> TTaskListModel::RowTask(int row) const {
  if (row < 0 || size_t(row) >= rows_.size()) return std::nullopt;
  return rows_[size_t(row)].TaskId;
}

void TTaskListModel::AppendRow(int32_t taskId, const TTaskRowTexts& texts) { InsertRow(rowCount(), taskId, texts); }

void TTaskListModel::InsertRow(int position, int32_t taskId, const TTaskRowTexts& texts) {
  // A position equal to rowCount appends; any position outside 0..rowCount is ignored without a
  // signal.
  if (position < 0 || position > rowCount()) return;
  TRow row;
  row.TaskId = taskId;
  for (size_t i = 0; i < texts.size(); ++i) row.Texts[i] = QString::fromStdString(texts[i]);
  beginInsertRows(QModelIndex(), position, position);
  rows_.insert(rows_.begin() + position, std::move(row));
  endInsertRows();
}

bool TTaskListModel::ValidCell(int row, TTaskColumn column) const {
  return row >= 0 && size_t(row) < rows_.size() && column != TTaskColumn::Status &&
         int(column) > 0 && int(column) < TaskColumnCount;
}

QString TTaskListModel::CellText(int row, TTaskColumn column) const {
  if (!ValidCell(row, column)) return {};
  // Column 1 maps to Texts[0]; column 0 and anything past the last column are rejected by
  // ValidCell.
  return rows_[size_t(row)].Texts[size_t(column) - 1];
}

void TTaskListModel::SetCellText(int row, TTaskColumn column, const QString& text) {
  if (!ValidCell(row, column)) return;
  QString& cell = rows_[size_t(row)].Texts[size_t(column) - 1];
  // Unchanged text returns before the signal, so repeated identical progress updates cause no
  // redraw.
  if (cell == text) return;
  cell = text;
  const QModelIndex changed = index(row, int(column));
  emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void TTaskListModel::DeleteRow(int row) {
  if (row < 0 || size_t(row) >= rows_.size()) return;
  beginRemoveRows(QModelIndex(), row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

void TTaskListModel::ClearRows() {
  // An empty model skips the reset, so views get no needless change notification.
  if (rows_.empty()) return;
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void TTaskListModel::SetTaskWarning(int32_t taskId, const QString& text) {
  if (text.isEmpty())
    warnings_.erase(taskId);
  else
    warnings_[taskId] = text;
  // A warning is stored even while the task is not Finished, and it shows once the task finishes
  // and its row is drawn again. Every row showing the task is refreshed.
  for (int row = 0; row < rowCount(); ++row)
    if (RowTask(row) == taskId) RowChanged(row);
}

QString TTaskListModel::RowWarning(int row) const {
  const TTaskRecord* task = RowRecord(row);
  // A row whose task is unknown, or whose task has any status other than Finished, shows no
  // warning.
  if (!task || task->Status != TaskStatus::Finished) return {};
  const auto found = warnings_.find(task->TaskId);
  return found == warnings_.end() ? QString() : found->second;
}

void TTaskListModel::RowChanged(int row) {
  if (row < 0 || size_t(row) >= rows_.size()) return;
  // No roles are named, so views treat every role of the row's cells as changed.
  emit dataChanged(index(row, 0), index(row, TaskColumnCount - 1));
}

}  // namespace vidora
