// The media information dialog: the tree it shows for a task, its controls'
// names, captions that fit, glyphs the font has, and a screenshot
// (Tfrm_VideoProperty.png when VIDORA_SCREENSHOT_DIR names a folder).
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>

#include "UiTestSupport.h"
#include "VideoPropertyDialog.h"

namespace vidora {
namespace {

// The file size 734003200 is 700 × 1048576 bytes, shown as "700.00M"; the duration 3725000000 is
// 3725 seconds in microseconds, shown as "1:2:5" (1 hour, 2 minutes, 5 seconds).
TTaskRecord SampleTask() {
  TTaskRecord task{};
  SetText(task.SourceFile, "/home/用户/视频/旅行记录 2024.mp4");
  task.VideoStreamCount = 1;
  task.AudioStreamCount = 1;
  task.FileSize = 734003200;
  task.Duration = 3725000000;
  task.SourceWidth = 1920;
  task.SourceHeight = 1080;
  SetText(task.SourceVideoCodec, "h264 (H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)");
  task.SourceFrameRate = 25;
  task.SourceVideoBitRate = 1500000;
  SetText(task.SourceAudioCodec, "aac (AAC (Advanced Audio Coding))");
  task.SourceChannels = 2;
  task.SourceSampleRate = 48000;
  task.SourceAudioBitRate = 128000;
  return task;
}

// Collects the first-column texts of an item's direct children, in order.
std::vector<std::string> Texts(const QTreeWidgetItem* item) {
  std::vector<std::string> texts;
  for (int i = 0; i < item->childCount(); ++i) texts.push_back(item->child(i)->text(0).toStdString());
  return texts;
}

class VideoPropertyDialogTest : public ::testing::Test {};

TEST_F(VideoPropertyDialogTest, ShowsTheTaskAsAnExpandedReadOnlyTree) {
  Tfrm_VideoProperty dialog;
  dialog.ShowTask(SampleTask());
  QTreeWidget* tree = dialog.trv_VideoProperty;
  // A task with video and audio shows three groups, general, video and audio, each expanded and
  // with four lines.
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  const char* captions[] = {"常规", "视频", "音频"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tree->topLevelItem(i)->text(0).toStdString(), captions[i]);
    EXPECT_TRUE(tree->topLevelItem(i)->isExpanded());
    EXPECT_EQ(tree->topLevelItem(i)->childCount(), 4);
  }
  EXPECT_EQ(Texts(tree->topLevelItem(0)),
            (std::vector<std::string>{"文件：/home/用户/视频/旅行记录 2024.mp4", "类　型：视频",
                                      "大小：700.00M", "时　长：1:2:5"}));
  EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);

  // Showing an audio-only task replaces the tree.
  TTaskRecord audio = SampleTask();
  // With no video stream the video group is dropped and the type line reads audio; two groups
  // remain, so ShowTask replaces the earlier tree rather than adding to it.
  audio.VideoStreamCount = 0;
  dialog.ShowTask(audio);
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(1)->text(0).toStdString(), "音频");
  EXPECT_EQ(tree->topLevelItem(0)->child(1)->text(0).toStdString(), "类　型：音频");
}

TEST_F(VideoPropertyDialogTest, ControlsAreNamedAndCaptionsFit) {
  Tfrm_VideoProperty dialog;
  dialog.ShowTask(SampleTask());
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "文件信息");
  EXPECT_TRUE(dialog.isModal());
  // The dialog opens at a fixed 458 by 381.
  EXPECT_EQ(dialog.size(), QSize(458, 381));
  EXPECT_EQ(dialog.trv_VideoProperty->objectName(), "trv_VideoProperty");
  EXPECT_EQ(dialog.btn_Close->objectName(), "btn_Close");
  EXPECT_EQ(dialog.btn_Close->text().toStdString(), "关闭");
  for (const QWidget* widget : dialog.findChildren<QWidget*>()) {
    // Only visible widgets that can take focus must carry an accessible name.
    if (widget->isVisible() && widget->focusPolicy() != Qt::NoFocus) {
      EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
    }
  }
  EXPECT_FALSE(dialog.accessibleName().isEmpty());

  // The button holds its caption; every line of the tree is as wide as its
  // text (long lines scroll, none is cut).
  EXPECT_LE(dialog.btn_Close->sizeHint().width(), dialog.btn_Close->width());
  EXPECT_LE(dialog.btn_Close->sizeHint().height(), dialog.btn_Close->height());
  QTreeWidget* tree = dialog.trv_VideoProperty;
  // Line widths are measured with the tree's own font, since that is the font the lines are drawn
  // in.
  const QFontMetrics metrics(tree->font());
  QStringList texts = test::VisibleTexts(dialog);
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* top = tree->topLevelItem(i);
    for (int j = 0; j < top->childCount(); ++j) {
      const QString text = top->child(j)->text(0);
      texts << text;
      // QRect::right() is left() + width() - 1, hence the -1: a line fits when its rectangle spans
      // at least the text's advance.
      EXPECT_GE(tree->visualItemRect(top->child(j)).right(),
                tree->visualItemRect(top->child(j)).left() + metrics.horizontalAdvance(text) - 1)
          << text.toStdString();
    }
  }
  // No missing-glyph boxes: the font has every character shown.
  EXPECT_EQ(test::UndrawableCharacters(*tree, texts), QStringList());
  // The dialog's own visible texts are checked as well as the tree's lines, and then the window is
  // saved as a screenshot.
  EXPECT_EQ(test::UndrawableCharacters(dialog, test::VisibleTexts(dialog)), QStringList());
  test::SaveScreenshot(dialog, QStringLiteral("Tfrm_VideoProperty"));
}

// The close button ends the dialog as accepted and hides it, even with no task shown.
TEST_F(VideoPropertyDialogTest, CloseAccepts) {
  Tfrm_VideoProperty dialog;
  dialog.show();
  dialog.btn_Close->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
