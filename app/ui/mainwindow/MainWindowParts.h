// The windows and components the main window uses but does not build itself:
// the output-format dialog "输出格式设置", the settings dialog "系统选项", the
// preview player, the edit window and the media information dialog.  The
// main window reaches each through the small interface below and gets it
// from one factory of TMainWindowParts, so that
//   - the program's factories (ProgramParts, MainWindowParts.cpp) are the one
//     place where each real window is plugged in, and
//   - tests give the window parts of their own (a player that records calls,
//     a settings dialog that answers at once).
// A factory left empty means the part is not available in this build: the
// commands that need it do nothing.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TaskRecord.h"

class QWidget;

namespace vidora {

class TCompressRes;
class TEngineSession;
class TOutputFormatList;
class TTaskEntry;
class TUserProfile;

// "输出格式设置" (Tfrm_option): edits one catalogue format.  It owns the
// catalogue's icon lists, which the main window's format combos borrow.
class IOutputFormatDialog {
 public:
  virtual ~IOutputFormatDialog() = default;
  // Replaces the icon lists from the package (before Initialise).
  virtual void LoadCatalogueIcons(TOutputFormatList& catalogue, const TCompressRes& package) = 0;
  virtual const QList<QImage>& ClassIcons() const = 0;
  virtual const QList<QImage>& FormatIcons() const = 0;
  // Once at start-up; throws when the dialog cannot be set up.
  virtual void Initialise(TOutputFormatList& catalogue) = 0;
  // Shows the dialog modally on a class and format; true after OK (the
  // catalogue then holds the changes).
  virtual bool Execute(int32_t classId, const std::string& formatName) = 0;
  // The class and format selected in the dialog.
  virtual int32_t SelectedClassId() const = 0;
  virtual std::string SelectedFormatName() const = 0;
};

// "系统选项" (Tfrm_DefaultSet): the profile's preferences and the after-batch
// choice.
class ISettingsDialog {
 public:
  virtual ~ISettingsDialog() = default;
  // Once at start-up; throws when the dialog cannot be set up.
  virtual void Initialise(TUserProfile& profile) = 0;
  // Shows the dialog modally with the profile's values as they are now and
  // the window's after-batch choice; true after OK (the profile then holds
  // the choices, not yet saved).
  virtual bool Execute(int afterBatchChoice) = 0;
  // The after-batch choice: 0 "无动作" ... 5 "待机".
  virtual int AfterBatchChoice() const = 0;
};

// The preview player playing a task's input inside the preview panel.
class IPreviewPlayer {
 public:
  virtual ~IPreviewPlayer() = default;
  // The widget the pictures are shown in; the main window places it.
  virtual QWidget* View() = 0;
  // Loads the media libraries (and the audio device library) from the
  // library folder; false with the reason in LastErrMsg.  May throw.
  virtual bool LoadLibraries(const std::string& libraryFolder) = 0;
  // Opens a file paused on its first picture; false with LastErrMsg set.
  virtual bool Open(const std::string& fileName) = 0;
  virtual void Stop(bool wait) = 0;
  virtual void TogglePause() = 0;
  virtual void Pause() = 0;
  // Microseconds from the file start; flags as the player's seek flags.
  virtual void Seek(uint8_t flags, bool wait, int64_t position) = 0;
  virtual bool IsPausedOrClosed() const = 0;
  // True while no file plays (the player's state is "stop").
  virtual bool IsStopped() const = 0;
  virtual std::string FileName() const = 0;
  virtual std::string LastErrMsg() const = 0;
  virtual void SetMute(bool mute) = 0;
  virtual void SetAudioVolume(int volume) = 0;  // 0 ... 128
  // The picture on screen at the video's size; null without one.
  virtual QImage CurrentFrame() = 0;

  // Events, on the main thread: the position moved (microseconds); the file
  // played to its end.
  std::function<void(int64_t position)> OnPosition;
  std::function<void()> OnEnd;
};

// The seek flag the preview uses (seek to a frame).
inline constexpr uint8_t PreviewSeekFlags = 8;

// What the edit window needs from the main window.
struct TEditRequest {
  TEngineSession* Engine = nullptr;
  TOutputFormatList* Catalogue = nullptr;
  TUserProfile* Profile = nullptr;
  IOutputFormatDialog* OutputFormatDialog = nullptr;
  // The task list entry that owns the task's watermark picture.
  TTaskEntry* Entry = nullptr;
  QWidget* Parent = nullptr;
};

struct TMainWindowParts {
  std::function<std::unique_ptr<IOutputFormatDialog>(QWidget* parent)> MakeOutputFormatDialog;
  std::function<std::unique_ptr<ISettingsDialog>(QWidget* parent)> MakeSettingsDialog;
  std::function<std::unique_ptr<IPreviewPlayer>(QWidget* parent)> MakePreviewPlayer;
  // Edits a task in the edit window; true when it was closed with OK and
  // its settings were applied to the task.
  std::function<bool(const TEditRequest& request, TTaskRecord& task)> EditTask;
  // Shows the media information of a task modally.
  std::function<void(QWidget* parent, const TTaskRecord& task)> ShowMediaInformation;
  // Saves a snapshot in the profile's image kind (0 BMP, 1 JPEG, 2 GIF,
  // 3 TIFF, 4 PNG); false when it could not be written.  Empty: Qt's own
  // image writers, which have no GIF.
  std::function<bool(const QImage& picture, int kind, const QString& fileName)> SaveSnapshot;
};

// The parts of the program as built.
TMainWindowParts ProgramParts();

}  // namespace vidora
