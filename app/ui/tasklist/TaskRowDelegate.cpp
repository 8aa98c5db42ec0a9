/*
 * Paints the task list's rows from TTaskListModel. paint fills the row background, hands the
 * status and progress columns to PaintStatus and PaintProgress, and elides and draws every other
 * column's text. The free helpers compute the bar geometry and strings without a painter. Cells
 * are laid out on WholeCell (the whole column width and row height), while painting is clipped to
 * the item's own rectangle.
 */
#include "TaskRowDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <cmath>

#include "TaskListModel.h"

namespace vidora {
namespace {

constexpr int ProgressInset = 2;
constexpr int ProgressMaxHeight = 16;
constexpr int TextMargin = 5;

double Limited(double progress) {
  return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
}

}  // namespace

// Red comes from the low byte and blue from the third, with the top byte ignored: 0xD18658 gives
// red 0x58, green 0x86 and blue 0xD1.
QColor ColourFromBgr(uint32_t bgr) {
  return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

TProgressBarGeometry ProgressBarGeometry(const QRect& cell, double progress) {
  TProgressBarGeometry bar;
  // Example: a 60 x 22 cell gives a 56 x 18 outline, cut to 16 high with its top moved down by (18
  // - 16) / 2 = 1. Inner is then 54 x 14, and progress 0.5 fills lround(27.0) = 27 pixels.
  bar.Outline = cell.adjusted(ProgressInset, ProgressInset, -ProgressInset, -ProgressInset);
  if (bar.Outline.height() > ProgressMaxHeight) {
    const int top = bar.Outline.top() + (bar.Outline.height() - ProgressMaxHeight) / 2;
    bar.Outline = QRect(bar.Outline.left(), top, bar.Outline.width(), ProgressMaxHeight);
  }
  bar.Inner = bar.Outline.adjusted(1, 1, -1, -1);
  const int filled = int(std::lround(bar.Inner.width() * Limited(progress)));
  bar.Filled = QRect(bar.Inner.left(), bar.Inner.top(), filled, bar.Inner.height());
  return bar;
}

QString ProgressText(double progress) {
  return QString::asprintf("%.1f%%", Limited(progress) * 100.0);
}

QString ElidedCellText(const QString& text, const QFontMetrics& metrics, int columnWidth) {
  // A 90-pixel column leaves 80 pixels for the text; a column narrower than 10 gives 0, which
  // elides everything.
  return metrics.elidedText(text, Qt::ElideRight, std::max(0, columnWidth - 2 * TextMargin));
}

TTaskRowDelegate::TTaskRowDelegate(const TTaskListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QRect TTaskRowDelegate::WholeCell(const QStyleOptionViewItem& option, const QModelIndex& index) {
  const auto* table = qobject_cast<const QTableView*>(option.widget);
  if (!table) return option.rect;
  return QRect(option.rect.left(), option.rect.top(), table->columnWidth(index.column()),
               table->rowHeight(index.row()));
}

QColor TTaskRowDelegate::Background(const QStyleOptionViewItem& option, const QModelIndex& index,
                                    bool& dark) {
  dark = false;
  if (option.state & QStyle::State_Selected) {
    // The focused row: the current row of the list that has the focus.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    dark = view && view->hasFocus() && view->currentIndex().row() == index.row();
    return ColourFromBgr(dark ? FocusedSelectionBgr : UnfocusedSelectionBgr);
  }
  // Row 0 counts as even, so the first row gets the tinted ground and odd rows get the palette's
  // Base colour.
  if (index.row() % 2 == 0) return ColourFromBgr(EvenRowBgr);
  return option.palette.color(QPalette::Base);
}

void TTaskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  painter->save();
  // WholeCell can reach past option.rect because it covers the grid line, so the clip keeps each
  // cell's drawing off its neighbours; save and restore undo the clip, pen and font before the
  // next cell.
  painter->setClipRect(option.rect);
  bool dark = false;
  painter->fillRect(option.rect, Background(option, index, dark));
  const QRect cell = WholeCell(option, index);
  const auto column = TTaskColumn(index.column());
  if (column == TTaskColumn::Status) {
    PaintStatus(painter, cell, index.row());
  } else if (column == TTaskColumn::Progress) {
    if (cell.width() > 0) PaintProgress(painter, cell, index.row());
  } else {
    const QString text = ElidedCellText(model_.CellText(index.row(), column), option.fontMetrics,
                                        cell.width());
    painter->setPen(option.palette.color(dark ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    painter->drawText(cell.adjusted(TextMargin, 0, -TextMargin, 0),
                      Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, text);
  }
  painter->restore();
}

void TTaskRowDelegate::PaintStatus(QPainter* painter, const QRect& cell, int row) const {
  const TTaskRecord* task = model_.RowRecord(row);
  if (!task) return;
  const int status = int(task->Status);
  if (!model_.RowWarning(row).isEmpty()) {
    // The warning sign in place of the finished picture, at its size.
    const int side = std::min(cell.height() - 2, 20);
    const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    warning.paint(painter, QRect(cell.left() + (cell.width() - side) / 2, cell.top() + 1, side, side));
    return;
  }
  // A status past the end of the icon list, or a null pixmap, draws nothing.
  if (status >= icons_.size() || icons_[status].isNull()) return;
  const QPixmap& icon = icons_[status];
  const QSize size = icon.deviceIndependentSize().toSize();
  painter->drawPixmap(cell.left() + (cell.width() - size.width()) / 2, cell.top() + 1, icon);
}

void TTaskRowDelegate::PaintProgress(QPainter* painter, const QRect& cell, int row) const {
  const TTaskRecord* task = model_.RowRecord(row);
  if (!task) return;
  const double progress = task->Progress;  // a copy: the field is unaligned
  const TProgressBarGeometry bar = ProgressBarGeometry(cell, progress);
  painter->setPen(QPen(Qt::blue, 1));
  painter->setBrush(Qt::NoBrush);
  // A pen of one pixel draws the outline on the rectangle's last row and
  // column too: shrink it by one so it stays inside.
  painter->drawRect(bar.Outline.adjusted(0, 0, -1, -1));
  const bool warned = !model_.RowWarning(row).isEmpty();
  if (bar.Filled.width() > 0)
    painter->fillRect(bar.Filled, warned ? QColor(0xF5, 0xB0, 0x41) : ColourFromBgr(ProgressFillBgr));
  painter->setPen(Qt::black);
  painter->drawText(bar.Outline, Qt::AlignCenter | Qt::TextSingleLine, ProgressText(progress));
}

QSize TTaskRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Every row is TaskRowHeight (22) high whatever the font; only the width comes from the base
  // delegate.
  size.setHeight(TaskRowHeight);
  return size;
}

}  // namespace vidora
