// Draws every cell of the task list itself:
//   - the row's background: selected rows 0xD18658 while the list has the
//     focus and the row is the current one, other selected rows 0xE9C4AD;
//     unselected rows 0xF2F2F2 on even rows and the window colour on odd
//     ones (colours as 0x00BBGGRR);
//   - column 0: the task's status picture (by Status), centred, one pixel
//     below the row's top;
//   - the progress column (when wider than 0): a blue outline 2 pixels inside
//     the cell (at most 16 pixels high, centred), filled from the left with
//     0xA9EB85 over Progress of its inner width, and "%.1f%%" of Progress
//     centred on it;
//   - every other column: its text, 5 pixels in from each side, one line,
//     at the bottom, with an ellipsis at the end when it does not fit.
// The geometry uses whole column widths (not the cell less the grid line),
// so a 60-pixel progress column has an inner bar of 54 pixels.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>

#include <cstdint>

namespace vidora {

class TTaskListModel;

// 0x00BBGGRR as a colour.
QColor ColourFromBgr(uint32_t bgr);

inline constexpr uint32_t FocusedSelectionBgr = 0xD18658;
inline constexpr uint32_t UnfocusedSelectionBgr = 0xE9C4AD;
inline constexpr uint32_t EvenRowBgr = 0xF2F2F2;
inline constexpr uint32_t ProgressFillBgr = 0xA9EB85;
inline constexpr int TaskRowHeight = 22;
inline constexpr int StatusIconSize = 20;

// The parts of a progress cell.
struct TProgressBarGeometry {
  QRect Outline;  // the outlined rectangle
  QRect Inner;    // inside the outline
  QRect Filled;   // the filled left part of Inner
};
TProgressBarGeometry ProgressBarGeometry(const QRect& cell, double progress);
// "%.1f%%" of progress x 100 (progress limited to 0 ... 1).
QString ProgressText(double progress);
// The text as the cell shows it in a column of that width.
QString ElidedCellText(const QString& text, const QFontMetrics& metrics, int columnWidth);

class TTaskRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TTaskRowDelegate(const TTaskListModel& model, QObject* parent = nullptr);

  // Pictures by status value (0 New ... 7 Failed); a missing one draws
  // nothing.
  void SetStatusIcons(QList<QPixmap> icons) { icons_ = std::move(icons); }
  const QList<QPixmap>& StatusIcons() const { return icons_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // The cell with the column's whole width and the row's whole height.
  static QRect WholeCell(const QStyleOptionViewItem& option, const QModelIndex& index);
  // The row's ground; `dark` for the focused selection, whose texts are
  // drawn in the highlighted-text colour.
  static QColor Background(const QStyleOptionViewItem& option, const QModelIndex& index,
                           bool& dark);
  void PaintStatus(QPainter* painter, const QRect& cell, int row) const;
  void PaintProgress(QPainter* painter, const QRect& cell, int row) const;

  const TTaskListModel& model_;
  QList<QPixmap> icons_;
};

}  // namespace vidora
