// The media information dialog "文件信息": the pre-analysis of a task's input
// as a read-only tree (TVideoPropertyInfo) and a "关闭" button.  Modal; the
// main window opens it for the first selected plain task.
#pragma once

#include <QDialog>

#include "TaskRecord.h"

class QPushButton;
class QTreeWidget;

namespace vidora {

class Tfrm_VideoProperty : public QDialog {
 public:
  explicit Tfrm_VideoProperty(QWidget* parent = nullptr);

  // Clears the tree and fills it for task; every top node is expanded.
  void ShowTask(const TTaskRecord& task);

  QTreeWidget* trv_VideoProperty = nullptr;
  QPushButton* btn_Close = nullptr;
};

}  // namespace vidora
