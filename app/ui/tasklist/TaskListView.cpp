/*
 * Implements the task list widget. TTaskListView owns a TTaskListModel and a TTaskRowDelegate and
 * forwards the row calls to the model, converting UTF-8 std::string texts to and from QString. It
 * loads the status pictures from a resource package into the delegate and turns drops of local
 * files into the filesDropped signal. TTaskListHeader records every section width when the mouse
 * is pressed; on release it gives back the earlier width to any visible section that was dragged
 * down to 0. Each column's starting width is its listed width, widened to fit its caption and
 * typical content in the current font.
 */
#include "TaskListView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <algorithm>

#include "CatalogueIcons.h"
#include "ResPackage.h"
#include "ResourcePaths.h"
#include "TaskRowDelegate.h"

namespace vidora {

namespace {

// The widest text a column shows in ordinary use, besides its caption.
QString WidestText(TTaskColumn column) {
  switch (column) {
    case TTaskColumn::Duration:
    case TTaskColumn::Elapsed:
      return QStringLiteral("00:00:00");
    case TTaskColumn::FileSize:
      return QStringLiteral("999.99M");
    default:
      return {};
  }
}

// The listed widths were chosen for a small bitmap font; a column grows to
// fit its caption and its widest text in the font in use.
int StartingWidth(const QFontMetrics& metrics, int column) {
  // The margins leave room for cell padding. With a listed width of 60, a 40 px caption and 52 px
  // of widest text, the result is max(60, 52 + 16) = 68.
  constexpr int CellMargins = 16;
  const TTaskColumnInfo& info = TaskColumns[column];
  // Columns listed with width 0 stay at 0 and are not widened.
  if (info.Width == 0) return 0;
  const QString caption = QString::fromUtf8(info.Caption.data(), qsizetype(info.Caption.size()));
  const int needed = std::max(metrics.horizontalAdvance(caption),
                              metrics.horizontalAdvance(WidestText(TTaskColumn(column))));
  return std::max(info.Width, needed + CellMargins);
}

}  // namespace

// --- Header -------------------------------------------------------------------

TTaskListHeader::TTaskListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  // Widths are the user's to choose down to 0, which the release then undoes.
  setMinimumSectionSize(0);
  // Sections stay in their fixed order and do not react to clicks, so the header offers no
  // sorting.
  setSectionsMovable(false);
  setSectionsClickable(false);
  setStretchLastSection(false);
  setSectionResizeMode(QHeaderView::Interactive);
  setHighlightSections(false);
}

void TTaskListHeader::mousePressEvent(QMouseEvent* event) {
  // The widths are taken before the base class can start a resize drag, so they are the widths
  // before the drag.
  widthsBeforeDrag_.assign(size_t(count()), 0);
  for (int section = 0; section < count(); ++section)
    widthsBeforeDrag_[size_t(section)] = sectionSize(section);
  QHeaderView::mousePressEvent(event);
}

void TTaskListHeader::mouseReleaseEvent(QMouseEvent* event) {
  // The base class runs first so that the drag's final width is in place before the zero-width
  // check.
  QHeaderView::mouseReleaseEvent(event);
  for (int section = 0; section < count() && size_t(section) < widthsBeforeDrag_.size(); ++section) {
    if (isSectionHidden(section) || sectionSize(section) > 0) continue;
    const int before = widthsBeforeDrag_[size_t(section)];
    // A section that was already 0 at the press stays 0, because only positive earlier widths are
    // given back.
    if (before > 0) resizeSection(section, before);
  }
  // Clearing the widths means a release without a matching press restores nothing.
  widthsBeforeDrag_.clear();
}

// --- View ---------------------------------------------------------------------

TTaskListView::TTaskListView(QWidget* parent)
    : QTableView(parent),
      model_(new TTaskListModel(this)),
      delegate_(new TTaskRowDelegate(*model_, this)) {
  setObjectName("lsv_TaskList");
  setAccessibleName(QStringLiteral("任务列表"));
  setModel(model_);
  setItemDelegate(delegate_);
  setHorizontalHeader(new TTaskListHeader(this));
  verticalHeader()->hide();
  // The hidden vertical header still sets the row height, which stays fixed at TaskRowHeight.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(TaskRowHeight);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setAcceptDrops(true);
  // Item views take drag events on their viewport, so the viewport must accept drops as well as
  // the view.
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDropIndicatorShown(false);
  for (int column = 0; column < TaskColumnCount; ++column) {
    setColumnWidth(column, StartingWidth(fontMetrics(), column));
    setColumnHidden(column, IsHiddenColumn(TTaskColumn(column)));
  }
}

TTaskListView::~TTaskListView() = default;

bool TTaskListView::LoadStatusIcons(const TCompressRes& package) {
  QList<QPixmap> icons;
  bool all = true;
  // The loop covers status values 0 to Failed, so each icon's list position equals its status
  // value.
  for (uint8_t status = 0; status <= uint8_t(TaskStatus::Failed); ++status) {
    QImage image;
    if (LoadPackagePicture(package, StatusIconPath(status), image) != TPictureResult::Loaded) {
      all = false;
      // A null pixmap keeps the later icons at their status positions when one picture cannot be
      // loaded.
      icons.append(QPixmap());
      continue;
    }
    if (image.size() != QSize(StatusIconSize, StatusIconSize))
      image = image.scaled(StatusIconSize, StatusIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    icons.append(QPixmap::fromImage(image));
  }
  // The delegate receives the list even when some pictures failed; the return value only reports
  // whether every one loaded.
  SetStatusIcons(std::move(icons));
  return all;
}

void TTaskListView::SetStatusIcons(QList<QPixmap> icons) {
  delegate_->SetStatusIcons(std::move(icons));
  viewport()->update();
}

int TTaskListView::RowCount() const { return model_->rowCount(); }

std::optional<int32_t> TTaskListView::RowTask(int row) const { return model_->RowTask(row); }

void TTaskListView::AppendRow(int32_t taskId, const TTaskRowTexts& texts) {
  model_->AppendRow(taskId, texts);
}

void TTaskListView::InsertRow(int row, int32_t taskId, const TTaskRowTexts& texts) {
  model_->InsertRow(row, taskId, texts);
}

std::string TTaskListView::CellText(int row, TTaskColumn column) const {
  return model_->CellText(row, column).toStdString();
}

void TTaskListView::SetCellText(int row, TTaskColumn column, std::string_view text) {
  model_->SetCellText(row, column, QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void TTaskListView::DeleteRow(int row) { model_->DeleteRow(row); }

void TTaskListView::ClearRows() { model_->ClearRows(); }

bool TTaskListView::IsRowSelected(int row) const {
  // Without a selection model, no row counts as selected.
  return selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
}

void TTaskListView::Repaint() { viewport()->update(); }

// --- Drops --------------------------------------------------------------------

QStringList DroppedFilePaths(const QMimeData* data) {
  QStringList paths;
  // A null mime object or one without URLs gives an empty list. Non-local URLs are skipped, so a
  // mixed drop keeps only its local files.
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  return paths;
}

void TTaskListView::dragEnterEvent(QDragEnterEvent* event) {
  // Ignoring a drag that carries no local file makes the cursor show that it cannot be dropped
  // here.
  if (DroppedFilePaths(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void TTaskListView::dragMoveEvent(QDragMoveEvent* event) {
  if (DroppedFilePaths(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void TTaskListView::dropEvent(QDropEvent* event) {
  const QStringList paths = DroppedFilePaths(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Receivers get only local file paths, and only when there is at least one.
  emit filesDropped(paths);
}

}  // namespace vidora
