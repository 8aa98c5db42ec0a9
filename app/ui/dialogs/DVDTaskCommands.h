// The three DVD commands of the main window (act_AddDVDDiscExecute,
// act_AddDVDFolderExecute, act_AddDVDFileExecute): each obtains a DVD source
// path -- a drive's device path, a folder chosen in the folder dialog, an
// ISO image chosen in the file dialog -- and runs AddDVDSource on it, which
// lists the titles in the DVD title window, shows the window modally and,
// after OK, asks for the output name and hands one DVD task to the engine.
//
// What the commands need of the main window (the selected format, the
// profile's folders and flag, the task list) comes through IDVDTaskHost, so
// that the commands work before the main window exists and tests run them
// with a small host of their own.
//
// Messages: no titles gives "没有发现DVD标题序列，或者是无效的DVD源！"
// ("错误"); a refused task "在添加任务 <name> 时" / "发生错误：<engine text>"
// ("添加任务错误"); an empty or invalid output name a warning titled
// "输出文件名".  Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "CatalogueFile.h"
#include "TaskRecord.h"

class QWidget;

namespace vidora {

class Tfrm_AddDVDRipper;

// Texts of the commands.
inline constexpr const char* NoDVDTitlesMessage = "没有发现DVD标题序列，或者是无效的DVD源！";
inline constexpr const char* InvalidDVDOutputNameMessage =
    "输出文件名不能为空，也不能含有下列字符：\\ / : * ? \" < > |";

// What the DVD commands use of the main window.
class IDVDTaskHost {
 public:
  virtual ~IDVDTaskHost() = default;
  // The format selected in the main window's format combo; null when none.
  virtual const TFormatRow* SelectedFormat() const = 0;
  // The profile's output folder and last-used folder.
  virtual std::string OutputFolder() const = 0;
  virtual std::string LastUsedFolder() const = 0;
  // The profile's "当输出设置高于原始视频参数时，程序自动优化".
  virtual bool AutoOptimise() const = 0;
  // Takes over a DVD task the engine accepted (Status New, EngineIndex set):
  // appends it to the task list and shows it.
  virtual void AddDVDTask(std::unique_ptr<TTaskRecord> task) = 0;
};

class TDVDTaskCommands : public QObject {
  Q_OBJECT

 public:
  // Dialogs and messages are parented to `window` (the main window).
  TDVDTaskCommands(Tfrm_AddDVDRipper& titleWindow, IDVDTaskHost& host, QWidget* window);

  // The three entry points.
  void act_AddDVDDiscExecute(const QString& driveRoot);
  void act_AddDVDFolderExecute();
  void act_AddDVDFileExecute();

  // Lists the source's titles and, when the user confirms, adds the DVD task.
  void AddDVDSource(const QString& sourcePath);

 private:
  // Asks for the output name until the user gives up or gives a usable one;
  // the name with the format's extension, or empty after Cancel.
  QString AskOutputName(const std::string& extension, const std::string& folder);
  void CreateTask(const TFormatRow& format, const QString& name, const std::string& folder);
  void ShowError(const QString& text, const QString& title);

  Tfrm_AddDVDRipper& titleWindow_;
  IDVDTaskHost& host_;
  QWidget* window_;
};

}  // namespace vidora
