// The task list view: columns and captions (hidden columns keep their
// texts), the manager filling it through ITaskRows, the drawing (row and
// selection colours, status pictures from the shipped package, the progress
// bar, elided texts) read back from the painted pixels, several rows
// selected, dropped files, the header's width rule, and a screenshot with a
// row in every status.
#include "TaskListView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <cstdlib>

#include "ResPackage.h"
#include "TaskManager.h"
#include "TaskRowDelegate.h"
#include "TaskTestSupport.h"

namespace vidora {
namespace {

using test::NewTask;
using test::TFakeTaskEngine;

QApplication& Application() {
  // argc and argv are static because QApplication keeps references to them for its whole life.
  static int argc = 1;
  static char name[] = "test_TaskListView";
  static char* argv[] = {name, nullptr};
  // The offscreen platform is chosen only when none is set, so the tests run without a display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Never destroyed: Qt's devices outlive the exit handlers otherwise.
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

class TaskListViewTest : public ::testing::Test {
 protected:
  // The application exists before the fixture's widgets.
  static void SetUpTestSuite() { Application(); }
  // The view finds each row's record through the manager. The size leaves room for every visible
  // column.
  TaskListViewTest() {
    view_.SetTaskLookup([this](int32_t id) { return manager_.FindTask(id); });
    view_.resize(620, 260);
  }
  // The id must exist, since the result of FindTask is dereferenced unchecked.
  TTaskRecord& Task(int32_t id) { return *manager_.FindTask(id); }
  // One task per status 0 ... 7, with a row each.
  void FillEveryStatus() {
    // Task for status s has a duration of 95 + 600·s seconds and a size of 3 + s MiB. Its output
    // name is the first 6 bytes of its name, which is two CJK characters or "新建", plus ".mp4".
    const char* names[] = {"新建.avi", "等待.mkv", "排队.mp4", "开始.mov",
                           "暂停的一个名字很长的视频文件.wmv", "转换中.flv", "完成.avi", "失败.ts"};
    for (int status = 0; status < 8; ++status) {
      auto entry = NewTask(std::string("/films/") + names[status]);
      TTaskRecord& task = entry->Record();
      task.Status = TaskStatus(status);
      task.Duration = int64_t(95 + 600 * status) * 1'000'000;
      task.FileSize = int64_t(3 + status) << 20;
      SetText(task.OutputFileName, std::string(names[status]).substr(0, 6) + ".mp4");
      // Status 5 is half done, 6 is full, and 4 is at 0.3. Only status 2 has a subtitle.
      task.Progress = status == 5 ? 0.5f : status == 6 ? 1.0f : status == 4 ? 0.3f : 0.0f;
      if (status == 2) SetText(task.SubtitleFile, "/subs/字幕.srt");
      manager_.AppendTask(std::move(entry));
    }
    // The true argument is the first fill. Later calls pass false after a removal.
    manager_.RefreshRows(view_, true);
  }
  QImage Painted() {
    // Showing the view and processing events lets layout and painting happen before the viewport
    // is grabbed.
    view_.show();
    QApplication::processEvents();
    return view_.viewport()->grab().toImage();
  }
  // The viewport rectangle of a cell.
  QRect CellRect(int row, TTaskColumn column) {
    // visualRect is in viewport coordinates, the same ones as the grabbed viewport image.
    return view_.visualRect(view_.Model().index(row, int(column)));
  }

  TFakeTaskEngine engine_;
  TTaskManager manager_{engine_};
  TTaskListView view_;
};

// Columns start at their listed widths, wider where the font in use needs
// room for the caption or the column's widest ordinary text.
TEST_F(TaskListViewTest, ColumnsCarryTheirCaptionsAndWidths) {
  const char* captions[] = {"状态", "输入文件", "输入时长", "文件大小", "输出文件",
                            "转换进度", "消耗时间", "",        "",        "字幕文件"};
  const int widths[] = {40, 90, 60, 60, 90, 60, 70, 0, 0, 80};
  // The widest ordinary texts are a full duration and a three-digit megabyte size.
  const char* widestTexts[] = {"", "", "00:00:00", "999.99M", "", "", "00:00:00", "", "", ""};
  const QFontMetrics metrics = view_.fontMetrics();
  ASSERT_EQ(view_.model()->columnCount(), 10);
  for (int column = 0; column < 10; ++column) {
    EXPECT_EQ(view_.model()->headerData(column, Qt::Horizontal).toString(),
              QString::fromUtf8(captions[column]));
    // Columns 7 and 8 start hidden and are listed with width 0, so their widths are not checked.
    const bool hidden = column == 7 || column == 8;
    EXPECT_EQ(view_.isColumnHidden(column), hidden) << column;
    if (!hidden) {
      EXPECT_GE(view_.columnWidth(column), widths[column]) << column;
      EXPECT_GT(view_.columnWidth(column), metrics.horizontalAdvance(QString::fromUtf8(captions[column])))
          << column;
      EXPECT_GT(view_.columnWidth(column), metrics.horizontalAdvance(QString::fromUtf8(widestTexts[column])))
          << column;
    }
  }
  EXPECT_EQ(view_.objectName(), "lsv_TaskList");
  EXPECT_FALSE(view_.accessibleName().isEmpty());
  EXPECT_EQ(view_.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(view_.selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(view_.showGrid());
}

TEST_F(TaskListViewTest, TheManagerFillsTheViewAndHiddenColumnsKeepTheirTexts) {
  FillEveryStatus();
  ASSERT_EQ(view_.RowCount(), 8);
  EXPECT_EQ(view_.CellText(0, TTaskColumn::InputFile), "新建.avi");
  // Status 6 has a progress of 1.0, which the column shows as "100".
  EXPECT_EQ(view_.CellText(6, TTaskColumn::Progress), "100");
  // Only the file name of the subtitle path is shown.
  EXPECT_EQ(view_.CellText(2, TTaskColumn::Subtitle), "字幕.srt");
  view_.SetCellText(3, TTaskColumn::Remaining, "00:01:10");
  view_.SetCellText(3, TTaskColumn::OutputSize, "12.00M");
  EXPECT_EQ(view_.CellText(3, TTaskColumn::Remaining), "00:01:10");
  // Column 8 is hidden, yet reading it through the model returns the text that was set.
  EXPECT_EQ(view_.model()->data(view_.model()->index(3, 8)).toString(), "12.00M");
  EXPECT_EQ(view_.model()->data(view_.model()->index(6, 0), Qt::AccessibleTextRole).toString(),
            QString::fromUtf8("转换完成"));

  // The tasks here have ids 0 to 7 in row order, so removing id 1 moves id 2 up to row 1.
  manager_.RemoveTask(Task(1));
  manager_.RefreshRows(view_, false);
  EXPECT_EQ(view_.RowCount(), 7);
  EXPECT_EQ(view_.RowTask(1), 2);
}

TEST_F(TaskListViewTest, SeveralRowsAreSelectedAndReportedToTheManager) {
  FillEveryStatus();
  view_.selectionModel()->select(view_.Model().index(0, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view_.selectionModel()->select(view_.Model().index(2, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_TRUE(view_.IsRowSelected(0));
  EXPECT_FALSE(view_.IsRowSelected(1));
  EXPECT_TRUE(view_.IsRowSelected(2));
  // Rows 0 and 2 are selected and removed, so 6 rows remain and task 1 is first.
  manager_.RemoveTasks(view_, false);
  EXPECT_EQ(view_.RowCount(), 6);
  EXPECT_EQ(view_.RowTask(0), 1);
}

// A Progress of 0.5 in the 60-pixel column fills 27 of the 54 inner pixels
// and shows "50.0%".
TEST_F(TaskListViewTest, TheProgressCellIsABarFilledByTheTasksProgress) {
  FillEveryStatus();
  view_.setColumnWidth(int(TTaskColumn::Progress), 60);
  const QImage image = Painted();
  const QRect cell = CellRect(5, TTaskColumn::Progress);
  const TProgressBarGeometry bar = ProgressBarGeometry(QRect(cell.topLeft(), QSize(60, TaskRowHeight)), 0.5);
  // The 54 inner pixels are 60 − 6, and half of 54 is 27.
  EXPECT_EQ(bar.Inner.width(), 54);
  EXPECT_EQ(bar.Filled.width(), 27);
  EXPECT_EQ(bar.Outline.height(), 16) << "cut to 16 pixels";
  const QColor fill = ColourFromBgr(ProgressFillBgr);
  // The bar's top inner line (above the text) is fill colour for exactly
  // the first 27 pixels, background after them.
  const int y = bar.Inner.top();
  // Counts the fill-coloured pixels on the bar's top inner line. The count, together with the
  // first pixel and pixel 27, shows the fill is one run from the left.
  int filled = 0;
  for (int x = bar.Inner.left(); x <= bar.Inner.right(); ++x)
    filled += image.pixelColor(x, y) == fill;
  EXPECT_EQ(filled, 27);
  EXPECT_EQ(image.pixelColor(bar.Inner.left(), y), fill);
  EXPECT_NE(image.pixelColor(bar.Inner.left() + 27, y), fill);
  // The outline is drawn in blue.
  EXPECT_EQ(image.pixelColor(bar.Outline.left(), bar.Outline.top() + 3), QColor(Qt::blue));
  EXPECT_EQ(ProgressText(0.5), "50.0%");
  // One decimal is kept (1/3 gives 33.3%), and values above 1 show as 100.0%.
  EXPECT_EQ(ProgressText(1.0 / 3), "33.3%");
  EXPECT_EQ(ProgressText(7.0), "100.0%");
  // A task with no progress shows an empty bar.
  const QRect empty = CellRect(0, TTaskColumn::Progress);
  // Row 0 has a progress of 0, so no fill shows near its left edge.
  EXPECT_NE(image.pixelColor(empty.left() + 5, empty.top() + 4), fill);
}

// A finished task with a warning: the sign in the status cell, an amber bar,
// the reason as tool tip and for assistive tools; once it is no longer
// finished (converted again) the row is plain again.
TEST_F(TaskListViewTest, AWarnedFinishedRowShowsItsReason) {
  FillEveryStatus();
  const QString reason = QStringLiteral("输出时长 4.8 秒，短于输入的 10.0 秒");
  view_.Model().SetTaskWarning(6, reason);
  view_.Model().SetTaskWarning(0, reason);  // not finished: nothing shows
  const QModelIndex status = view_.Model().index(6, int(TTaskColumn::Status));
  // The status cell's accessible text is the warning prefix followed by the reason. The output
  // cell carries the reason as its tool tip.
  EXPECT_EQ(view_.Model().data(status, Qt::AccessibleTextRole).toString(), QStringLiteral("警告：") + reason);
  EXPECT_EQ(view_.Model().data(view_.Model().index(6, int(TTaskColumn::OutputFile)), Qt::ToolTipRole).toString(),
            reason);
  EXPECT_TRUE(view_.Model().RowWarning(0).isEmpty());

  view_.setColumnWidth(int(TTaskColumn::Progress), 60);
  const QImage image = Painted();
  const QRect bar = CellRect(6, TTaskColumn::Progress);
  // The warned bar's colour is checked only loosely, as strong red with little blue.
  const QColor amber = image.pixelColor(bar.left() + 5, bar.top() + 4);
  EXPECT_GT(amber.red(), 200);
  EXPECT_LT(amber.blue(), 120) << amber.name().toStdString();
  const QRect plainBar = CellRect(5, TTaskColumn::Progress);
  EXPECT_EQ(image.pixelColor(plainBar.left() + 5, plainBar.top() + 4), ColourFromBgr(ProgressFillBgr));

  // The warning is hidden while the task is not finished. After it is cleared, returning to
  // Finished does not bring it back.
  Task(6).Status = TaskStatus::Waiting;
  EXPECT_TRUE(view_.Model().RowWarning(6).isEmpty());
  view_.Model().SetTaskWarning(6, {});
  Task(6).Status = TaskStatus::Finished;
  EXPECT_TRUE(view_.Model().RowWarning(6).isEmpty()) << "cleared";
}

TEST_F(TaskListViewTest, RowsArePaintedInTheirColours) {
  FillEveryStatus();
  view_.show();
  view_.activateWindow();
  view_.setFocus();
  // The view must be the active window for the focused selection colour to be used.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view_));
  view_.selectionModel()->setCurrentIndex(view_.Model().index(3, 1),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view_.selectionModel()->select(view_.Model().index(1, 1),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QImage image = Painted();
  // A spot in the duration column just inside the cell's top left.
  auto ground = [&](int row) {
    const QRect cell = CellRect(row, TTaskColumn::Duration);
    return image.pixelColor(cell.left() + 1, cell.top() + 1);
  };
  // Even rows are painted 0xF2F2F2 and odd rows use the palette's Base colour. The selected rows 3
  // and 1 show the focused and unfocused selection colours.
  EXPECT_EQ(ground(0), QColor(0xF2, 0xF2, 0xF2)) << "even rows";
  EXPECT_EQ(ground(2), QColor(0xF2, 0xF2, 0xF2));
  EXPECT_EQ(ground(4), QColor(0xF2, 0xF2, 0xF2));
  EXPECT_EQ(ground(5), view_.palette().color(QPalette::Base)) << "odd rows";
  EXPECT_EQ(ground(3), QColor(0x58, 0x86, 0xD1)) << "selected, focused (0xD18658)";
  EXPECT_EQ(ground(1), QColor(0xAD, 0xC4, 0xE9)) << "selected without focus (0xE9C4AD)";
}

TEST_F(TaskListViewTest, StatusPicturesComeFromTheShippedPackage) {
  TCompressRes package;
  ASSERT_TRUE(package.Open(std::string(VIDORA_DATA_DIR) + "/res.pkg"));
  EXPECT_TRUE(view_.LoadStatusIcons(package));
  // The package holds a picture for each of the 8 statuses, each 20 by 20 pixels.
  ASSERT_EQ(view_.Delegate().StatusIcons().size(), 8);
  for (const QPixmap& icon : view_.Delegate().StatusIcons()) EXPECT_EQ(icon.size(), QSize(20, 20));
  FillEveryStatus();
  const QImage image = Painted();
  // Each row's status cell holds its picture: pixels other than the ground.
  for (int row = 0; row < 8; ++row) {
    // A 20×20 area starting 10 pixels in and 1 pixel down must differ from the cell's corner
    // colour in more than 20 pixels.
    const QRect cell = CellRect(row, TTaskColumn::Status);
    const QColor ground = image.pixelColor(cell.left(), cell.top());
    int painted = 0;
    for (int y = cell.top() + 1; y < cell.top() + 21 && y <= cell.bottom(); ++y)
      for (int x = cell.left() + 10; x < cell.left() + 30; ++x) painted += image.pixelColor(x, y) != ground;
    EXPECT_GT(painted, 20) << "row " << row;
  }
  // A row whose task is gone draws no picture.
  view_.AppendRow(99, {});
  // Id 99 has no task in the manager, so the lookup finds nothing. A line across the first 38
  // pixels of its status cell must be plain ground.
  const QImage after = Painted();
  const QRect orphan = CellRect(8, TTaskColumn::Status);
  const QColor ground = after.pixelColor(orphan.left(), orphan.top());
  int painted = 0;
  for (int x = orphan.left(); x < orphan.left() + 38; ++x) painted += after.pixelColor(x, orphan.top() + 10) != ground;
  EXPECT_EQ(painted, 0);
}

TEST_F(TaskListViewTest, LongTextsEndInAnEllipsis) {
  const QFontMetrics metrics(view_.font());
  const QString longName = QString::fromUtf8("暂停的一个名字很长的视频文件.wmv");
  // 90 pixels less 5 at each side leaves at most 80 for the elided text.
  const QString shown = ElidedCellText(longName, metrics, 90);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(metrics.horizontalAdvance(shown), 80) << "5 pixels kept free at each side";
  // A text that fits is returned unchanged.
  EXPECT_EQ(ElidedCellText("a.avi", metrics, 90), "a.avi");
}

TEST_F(TaskListViewTest, DroppedFilesArriveOnceInTheirOrder) {
  // The signal is expected once per drop.
  QSignalSpy dropped(&view_, &TTaskListView::filesDropped);
  view_.show();
  QMimeData data;
  // The https URL is not a local file and is dropped. The local paths keep their order, including
  // the blank and the CJK name.
  data.setUrls({QUrl::fromLocalFile("/films/c.avi"), QUrl::fromLocalFile("/films/a 1.mkv"),
                QUrl("https://example.com/x.mp4"), QUrl::fromLocalFile("/films/视频.mp4")});
  const QPoint at = view_.viewport()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_.viewport(), &drop);
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped.at(0).at(0).toStringList(),
            (QStringList{"/films/c.avi", "/films/a 1.mkv", QString::fromUtf8("/films/视频.mp4")}));

  QMimeData text;
  text.setText("not a file");
  // Plain text with no URLs is refused when the drag enters.
  QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_.viewport(), &refused);
  EXPECT_FALSE(refused.isAccepted());
}

// Drags a header divider from the right edge of `column` by `dx` pixels.
void DragDivider(QHeaderView& header, int column, int dx) {
  // The divider is grabbed at the last pixel of the section. Press, a move with the left button
  // held, and release make up one drag.
  const int edge = header.sectionViewportPosition(column) + header.sectionSize(column) - 1;
  const QPoint from(edge, header.height() / 2);
  const QPoint to(edge + dx, header.height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, from, header.mapToGlobal(from), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(header.viewport(), &press);
  QMouseEvent move(QEvent::MouseMove, to, header.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(header.viewport(), &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, header.mapToGlobal(to), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(header.viewport(), &release);
}

TEST_F(TaskListViewTest, ADividerDraggedToZeroLeavesTheColumnsWidth) {
  view_.show();
  QApplication::processEvents();
  QHeaderView& header = *view_.horizontalHeader();
  // Column 1 starts at 90 here, so a 30-pixel drag gives 120.
  DragDivider(header, 1, 30);
  EXPECT_EQ(view_.columnWidth(1), 120) << "a drag sets the width";
  // Dragging 500 pixels to the left would leave no width, so the drag is undone and 120 stays.
  DragDivider(header, 1, -500);
  EXPECT_EQ(view_.columnWidth(1), 120) << "a drag to 0 is undone";
  // 120 − 100 = 20 is kept. The hidden columns stay hidden through all the drags.
  DragDivider(header, 1, -100);
  EXPECT_EQ(view_.columnWidth(1), 20);
  EXPECT_TRUE(view_.isColumnHidden(7));
  EXPECT_TRUE(view_.isColumnHidden(8));
}

// The picture to look at: a row in every status, a half-done bar, a
// selection, the Chinese captions.
TEST_F(TaskListViewTest, Screenshot) {
  TCompressRes package;
  ASSERT_TRUE(package.Open(std::string(VIDORA_DATA_DIR) + "/res.pkg"));
  view_.LoadStatusIcons(package);
  FillEveryStatus();
  view_.resize(560, 230);
  view_.show();
  view_.activateWindow();
  view_.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view_));
  view_.Model().SetTaskWarning(6, QStringLiteral("输出时长 4.8 秒，短于输入的 10.0 秒"));
  view_.selectRow(5);
  QApplication::processEvents();
  // mkpath creates the folder if it is missing. The save result is checked, not the image.
  QDir().mkpath("/tmp/shots");
  EXPECT_TRUE(view_.grab().save("/tmp/shots/task_list.png"));
}

}  // namespace
}  // namespace vidora
