// The main window's task list (lsv_TaskList): a table of one row per task,
// drawn by TTaskRowDelegate, filled and refreshed by the task manager
// through ITaskRows.
//
// Columns and widths: "状态" 40, "输入文件" 90, "输入时长" 60, "文件大小" 60,
// "输出文件" 90, "转换进度" 60, "消耗时间" 70, two hidden columns (their
// texts kept as data: estimated remaining time and output size), "字幕文件"
// 80 at the least: a column starts wide enough for its caption and its
// widest ordinary text in the font in use.  Rows are selected whole, several
// at a time, with grid lines.
//
// Header rules: columns keep the width the user drags them to, except that a
// drag ending at width 0 gives the column back the width it had before (a
// column of width 0 could not be grabbed again); the hidden columns cannot
// be dragged open; columns do not move or sort.
//
// Files dropped on the list (local files only) are reported once per drop,
// as paths in the order the drop lists them (filesDropped).
#pragma once

#include <QHeaderView>
#include <QStringList>
#include <QTableView>

#include <vector>

#include "TaskListModel.h"
#include "TaskRows.h"

namespace vidora {

class TCompressRes;
class TTaskRowDelegate;

// The header with the width rule above.
class TTaskListHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit TTaskListHeader(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::vector<int> widthsBeforeDrag_;
};

class TTaskListView : public QTableView, public ITaskRows {
  Q_OBJECT

 public:
  explicit TTaskListView(QWidget* parent = nullptr);
  ~TTaskListView() override;

  TTaskListModel& Model() { return *model_; }
  // Where the rows find their tasks' status and progress.
  void SetTaskLookup(TTaskLookup lookup) { model_->SetTaskLookup(std::move(lookup)); }
  // The status pictures (20 x 20) from the resource package; false when one
  // is missing or unreadable (it is then drawn as nothing).
  bool LoadStatusIcons(const TCompressRes& package);
  void SetStatusIcons(QList<QPixmap> icons);
  const TTaskRowDelegate& Delegate() const { return *delegate_; }

  // ITaskRows.
  int RowCount() const override;
  std::optional<int32_t> RowTask(int row) const override;
  void AppendRow(int32_t taskId, const TTaskRowTexts& texts) override;
  void InsertRow(int row, int32_t taskId, const TTaskRowTexts& texts) override;
  std::string CellText(int row, TTaskColumn column) const override;
  void SetCellText(int row, TTaskColumn column, std::string_view text) override;
  void DeleteRow(int row) override;
  void ClearRows() override;
  bool IsRowSelected(int row) const override;
  void Repaint() override;

 signals:
  // Local files dropped on the list, in the drop's order.
  void filesDropped(const QStringList& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TTaskListModel* model_;
  TTaskRowDelegate* delegate_;
};

// The local file paths of a drop, in order; empty when it holds none.
QStringList DroppedFilePaths(const QMimeData* data);

}  // namespace vidora
