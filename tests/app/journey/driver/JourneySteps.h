// The steps of one journey as the test writes them: one step a line, its
// command and arguments separated by tabs; rows are counted from 1.
//
//   add-files <path>...           添加文件, the paths typed into the dialog
//   drop <path>...                files dropped on the task list
//   format <class> [<format>]     the entries picked in the two format lists
//   output-folder <folder>        the folder typed into the 输出目录 browse dialog
//   select <row>...               rows clicked (the others with Ctrl)
//   edit-trim <start> <end>       编辑: start and end times set, 启用剪辑, 确定
//   join <name>                   合并选中文件 ticked, the join's name typed
//   subtitle <path>               字幕 -> 添加外挂字幕, the file typed
//   dvd-folder <folder> <name>    文件 -> 选择DVD目录, the first title ticked, named
//   start / stop                  开始 / 停止 (the stop question answered Yes)
//   wait-status <row> <status>    until the row's status reads so
//   wait-progress <percent>       until the window title shows that much done
//   wait-end                      until the batch's end message, answered OK
//   mark <name>                   tells the test, then waits for its answer
//   rows <label> / folder <label> the task list / the output folder reported
//   screenshot <label>            the window saved into VIDORA_SCREENSHOT_DIR
//   quit                          文件 -> 退出, until the window is gone
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vidora::journey {

struct TStep {
  int Number = 0;  // from 1, in file order
  QString Command;
  QStringList Arguments;
};

// The steps of the file; blank lines and lines starting with '#' are skipped.
std::vector<TStep> ReadSteps(const QString& path);

}  // namespace vidora::journey
