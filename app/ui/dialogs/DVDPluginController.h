// TDVDPluginController: the DVD entries of the program's menus.  Once the
// DVD plug-in has loaded, the main window has it insert, into the "文件(&F)"
// menu and the add-files drop-down, a separator, the submenu "选择DVD光驱"
// (one entry per optical drive, only when there is a drive), "选择DVD目录",
// "选择ISO镜像文件" and a separator.  Without the plug-in the entries are
// never added, so the DVD commands do not exist for the run.
//
// Optical drives are found by ListDVDDrives (the kernel's CD-ROM list, else
// /dev/sr*); a drive entry's caption is the drive's device path, which is
// also the DVD source path the drive command opens.  Tests give the
// controller a drive list of their own.
//
// Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace vidora {

// Captions of the entries.
inline constexpr const char* DVDDriveMenuCaption = "选择DVD光驱";
inline constexpr const char* DVDFolderCaption = "选择DVD目录";
inline constexpr const char* DVDImageFileCaption = "选择ISO镜像文件";

// The actions one AddDVDMenuItems call inserted, in menu order.
struct TDVDMenuEntries {
  QAction* LeadingSeparator = nullptr;
  QAction* DriveMenu = nullptr;  // the submenu's action; null without a drive
  QList<QAction*> Drives;        // one per drive, captioned with its root
  QAction* Folder = nullptr;
  QAction* ImageFile = nullptr;
  QAction* TrailingSeparator = nullptr;
};

class TDVDPluginController : public QObject {
  Q_OBJECT

 public:
  // The optical drives' roots, in the order the menu lists them.
  using TDriveLister = std::function<std::vector<std::string>()>;
  using TCommand = std::function<void()>;
  using TDriveCommand = std::function<void(const QString& root)>;

  // Uses the system's drives unless a lister is given.
  explicit TDVDPluginController(TDriveLister drives = {}, QObject* parent = nullptr);

  // Inserts the entries into parent from position index on (appended when
  // index is past the end).  A drive entry calls onDrive with its caption.
  TDVDMenuEntries AddDVDMenuItems(QMenu& parent, int index, TCommand onImageFile,
                                  TCommand onFolder, TDriveCommand onDrive);

 private:
  TDriveLister drives_;
};

// The system's optical drives (ListDVDDrives).
std::vector<std::string> SystemDVDDrives();

}  // namespace vidora
