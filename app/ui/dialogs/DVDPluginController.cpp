/*
 * Inserts the DVD entries into a given menu and wires each one to a callback the caller supplies.
 * The drive entries come from a lister function, which is the system's optical drives unless
 * another lister is given.
 */
#include "DVDPluginController.h"

#include <QAction>
#include <QMenu>

#include "DVDTitles.h"

namespace vidora {

std::vector<std::string> SystemDVDDrives() { return OpticalDrives(); }

TDVDPluginController::TDVDPluginController(TDriveLister drives, QObject* parent)
    : QObject(parent), drives_(drives ? std::move(drives) : TDriveLister(SystemDVDDrives)) {}

TDVDMenuEntries TDVDPluginController::AddDVDMenuItems(QMenu& parent, int index,
                                                      TCommand onImageFile, TCommand onFolder,
                                                      TDriveCommand onDrive) {
  // Each entry goes in front of the action that was at `index` before the
  // call, so the entries keep their order and the rest of the menu follows.
  const QList<QAction*> existing = parent.actions();
  // An index outside the menu leaves before null, and insertAction with a null action appends; for
  // example, index 5 in a three-action menu puts the entries at the end.
  QAction* before = index >= 0 && index < existing.size() ? existing[index] : nullptr;
  const auto insert = [&](QAction* action) {
    parent.insertAction(before, action);
    return action;
  };
  const auto separator = [&] {
    auto* action = new QAction(&parent);
    action->setSeparator(true);
    return insert(action);
  };

  TDVDMenuEntries entries;
  entries.LeadingSeparator = separator();

  // The lister is asked again on each call, so each menu that is built sees the drives present at
  // that moment.
  const std::vector<std::string> drives = drives_();
  if (!drives.empty()) {
    auto* driveMenu = new QMenu(QString::fromUtf8(DVDDriveMenuCaption), &parent);
    driveMenu->setObjectName(QStringLiteral("mnu_DVDDrives"));
    for (const std::string& drive : drives) {
      const QString root = QString::fromStdString(drive);
      QAction* entry = driveMenu->addAction(root);
      // root is captured by value, and an empty onDrive makes the entry do nothing when triggered.
      connect(entry, &QAction::triggered, this, [onDrive, root] {
        if (onDrive) onDrive(root);
      });
      entries.Drives.append(entry);
    }
    entries.DriveMenu = insert(driveMenu->menuAction());
  }

  const auto command = [&](const char* caption, const char* objectName, TCommand run) {
    auto* action = new QAction(QString::fromUtf8(caption), &parent);
    action->setObjectName(QString::fromUtf8(objectName));
    connect(action, &QAction::triggered, this, [run] {
      if (run) run();
    });
    return insert(action);
  };
  // Folder is inserted before ImageFile, so the menu lists the folder entry first, which is the
  // reverse of the parameter order.
  entries.Folder = command(DVDFolderCaption, "act_AddDVDFolder", std::move(onFolder));
  entries.ImageFile = command(DVDImageFileCaption, "act_AddDVDFile", std::move(onImageFile));
  entries.TrailingSeparator = separator();
  return entries;
}

}  // namespace vidora
