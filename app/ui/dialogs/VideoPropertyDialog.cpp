/*
 * Builds the file-information dialog: a one-column, header-less, read-only tree and a default
 * Close button that accepts. ShowTask refills the tree from TVideoPropertyInfo::Build, one top
 * item per node with that node's lines as children, so calling it again replaces the contents
 * rather than appending to them.
 */
#include "VideoPropertyDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "VideoPropertyInfo.h"

namespace vidora {

Tfrm_VideoProperty::Tfrm_VideoProperty(QWidget* parent) : QDialog(parent) {
  setObjectName("frm_VideoProperty");
  setWindowTitle(QStringLiteral("文件信息"));
  setAccessibleName(QStringLiteral("文件信息"));
  setModal(true);
  resize(458, 381);

  trv_VideoProperty = new QTreeWidget(this);
  trv_VideoProperty->setObjectName("trv_VideoProperty");
  trv_VideoProperty->setAccessibleName(QStringLiteral("文件信息"));
  trv_VideoProperty->setHeaderHidden(true);
  trv_VideoProperty->setColumnCount(1);
  trv_VideoProperty->setEditTriggers(QAbstractItemView::NoEditTriggers);
  trv_VideoProperty->setSelectionMode(QAbstractItemView::SingleSelection);
  // Long file names scroll instead of being cut.
  trv_VideoProperty->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // With stretching off and the section sized to its contents, the column can grow wider than the
  // view, and that is what brings up the horizontal scroll bar.
  trv_VideoProperty->header()->setStretchLastSection(false);

  btn_Close = new QPushButton(QStringLiteral("关闭"), this);
  btn_Close->setObjectName("btn_Close");
  btn_Close->setAccessibleName(QStringLiteral("关闭"));
  btn_Close->setDefault(true);
  connect(btn_Close, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btn_Close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(trv_VideoProperty);
  layout->addLayout(buttons);
}

void Tfrm_VideoProperty::ShowTask(const TTaskRecord& task) {
  // Clearing first lets the same dialog be reused for another task without leftover nodes.
  trv_VideoProperty->clear();
  for (const TPropertyNode& node : TVideoPropertyInfo::Build(task)) {
    auto* top = new QTreeWidgetItem(trv_VideoProperty, {QString::fromStdString(node.caption)});
    for (const std::string& line : node.lines)
      new QTreeWidgetItem(top, {QString::fromStdString(line)});
    // Expanded after its children are added, so every line shows without a click.
    top->setExpanded(true);
  }
}

}  // namespace vidora
