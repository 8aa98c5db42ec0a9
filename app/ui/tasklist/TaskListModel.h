// The rows of the task list as a Qt table model: per row the TaskId it
// shows (or none) and the texts of columns 1 ... 9 (TaskRows.h).  Column 0
// has no text: the view draws the task's status picture there, and its
// accessible text is the status name.
//
// The model reads a task's status and progress through a lookup the owner
// gives it (the task manager's FindTask), so a row never holds a record that
// might be released before it.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "TaskRecord.h"
#include "TaskRows.h"

namespace vidora {

// The task of a TaskId; null when there is none.
using TTaskLookup = std::function<const TTaskRecord*(int32_t taskId)>;

// The status name shown to assistive tools ("等待转换", "转换完成", ...).
QString StatusName(TaskStatus status);

class TTaskListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TTaskListModel(QObject* parent = nullptr);

  void SetTaskLookup(TTaskLookup lookup) { lookup_ = std::move(lookup); }
  // The task of a row; null for a row without one or a task no longer known.
  const TTaskRecord* RowRecord(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The row operations of ITaskRows (the view forwards them).
  std::optional<int32_t> RowTask(int row) const;
  void AppendRow(int32_t taskId, const TTaskRowTexts& texts);
  void InsertRow(int row, int32_t taskId, const TTaskRowTexts& texts);
  QString CellText(int row, TTaskColumn column) const;
  void SetCellText(int row, TTaskColumn column, const QString& text);
  void DeleteRow(int row);
  void ClearRows();
  // Every cell of the row drawn again (status or progress changed).
  void RowChanged(int row);
  // A finished task whose result needs a look (its output much shorter than
  // its input): the row shows a warning and tells `text` as tool tip and to
  // assistive tools.  An empty text clears it.  Only a Finished task shows it.
  void SetTaskWarning(int32_t taskId, const QString& text);
  // The warning the row shows; empty for none.
  QString RowWarning(int row) const;

 private:
  struct TRow {
    std::optional<int32_t> TaskId;
    std::array<QString, TaskSubItemCount> Texts;
  };
  bool ValidCell(int row, TTaskColumn column) const;

  std::vector<TRow> rows_;
  TTaskLookup lookup_;
  std::map<int32_t, QString> warnings_;  // by TaskId
};

}  // namespace vidora
