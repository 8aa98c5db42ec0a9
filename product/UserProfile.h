// TUserProfile: what the program remembers between runs for the current
// user: the task list, the folders and preferences of the settings dialog,
// and a folder tree kept as data.
//
// Files, in the Profiles folder (ProfileFile.h has their layouts), both
// scrambled as a whole with the file scrambler:
//   default.dat     names the current user ("guest" unless another name is
//                   stored);
//   <user>.dat      that user's folder tree, task list and settings block.
// Both are written through a temporary file renamed over the old one
// (AtomicFile.h): a crash, a kill or a full disk during a save leaves the
// previous profile as it was.  A damaged user file is read as far as it can
// be; before anything replaces it, a copy is kept as "<user>.dat.damaged".
//
// The task list is written and read by its owner (the task manager) through
// ITaskListStore; loading the profile also loads the format catalogue, which
// the restored tasks' formats are made known to.
//
// Setters change the object only; the caller saves.  Not thread-safe: the
// GUI's main thread owns it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OutputFormatList.h"
#include "ProfileBytes.h"
#include "ProfileFile.h"

namespace vidora {

// Suffix of the copy kept of a user file that could not be read completely.
inline constexpr std::string_view DamagedCopySuffix = ".damaged";

// The owner of the saved task list.
class ITaskListStore {
 public:
  virtual ~ITaskListStore() = default;
  // Appends the saved task list to `out`.
  virtual void SaveTasks(TByteBuffer& out) = 0;
  // Replaces the tasks with the list read from `in`, making every restored
  // format known to the catalogue.  False, with the reason in `error`, when
  // the stream is refused: the list is then empty, the catalogue unchanged
  // and the reader's position meaningless.
  virtual bool LoadTasks(TByteReader& in, TOutputFormatList& catalogue, std::string& error) = 0;
  // Releases every task (a profile that cannot be read restores none).
  virtual void ClearTasks() = 0;
};

// What Open and Load found.
struct TProfileReport {
  bool Created = false;  // there was no user file: defaults were written
  bool Damaged = false;  // a part of the user file could not be read
  std::vector<std::string> Problems;  // one line each, in the order found
};

class TUserProfile {
 public:
  // `documentsFolder` is the user's documents folder (XdgDocumentsFolder()
  // in the program); empty when it cannot be found, which leaves both
  // default folders empty.
  TUserProfile(std::string profilesFolder, std::string documentsFolder, ITaskListStore& tasks,
               TOutputFormatList& catalogue);
  TUserProfile(const TUserProfile&) = delete;
  TUserProfile& operator=(const TUserProfile&) = delete;

  const std::string& ProfilesFolder() const { return profilesFolder_; }
  // "<profiles>/<user name>.dat".
  std::string UserDataPath() const;

  // LoadUser; then Load when the user file exists, otherwise Defaults,
  // BuildDefaultTree, the catalogue's Load and Save.  Leftover temporary
  // files of interrupted saves are removed first.
  TProfileReport Open();
  // Reads default.dat: the user name, and the second text unless the name is
  // "guest".  A missing file is written with "guest"; a file that cannot be
  // read or names no usable file name leaves the user "guest" (the file is
  // not rewritten) and adds a problem.
  void LoadUser(TProfileReport& report);
  // Creates the Profiles folder when missing and writes default.dat.
  bool SaveUser(std::string_view name, std::string_view secondText);
  // Reads the user file: tree, catalogue (loaded here), task list, settings.
  // A damaged tree or task list keeps the default tree or an empty list; the
  // settings are then taken from the file's last 1848 bytes, each field
  // checked.  A file that cannot be read at all gives the defaults.
  TProfileReport Load();
  // Writes tree, task list and settings.  False, with the reason in
  // LastError, when nothing was written; the old file is then unchanged.
  bool Save();
  const std::string& LastError() const { return lastError_; }

  // Zero settings with their defaults (DefaultFolders for the two folders).
  void Defaults();
  // The output and snapshot folders from the documents folder, each created
  // when missing (one level, output folder first).
  void DefaultFolders();
  void BuildDefaultTree();

  const std::string& UserName() const { return userName_; }
  const std::string& SecondUserText() const { return secondText_; }
  const TFolderTree& Tree() const { return tree_; }
  const TProfileSettings& Settings() const { return settings_; }

  // The output folder; reading it creates the folder (with its parents) when
  // it does not exist.
  std::string OutputFolder();
  void SetOutputFolder(std::string_view folder);
  std::string SnapshotFolder() const;
  void SetSnapshotFolder(std::string_view folder);
  std::string LastFolder() const;
  void SetLastFolder(std::string_view folder);
  // 0 "bmp", 1 "jpg", 2 "gif", 3 "tif", 4 "png"; other values are ignored.
  uint8_t SnapshotKind() const { return settings_.SnapshotKind; }
  void SetSnapshotKind(uint8_t kind);
  // 0 idle ... 6 time-critical; other values are ignored.
  int32_t ThreadPriority() const { return settings_.ThreadPriority; }
  void SetThreadPriority(int32_t priority);
  // Threads = choice + 1, choice 0 ... 15; other values are ignored.
  int32_t ThreadCountChoice() const { return settings_.ThreadCountChoice; }
  void SetThreadCountChoice(int32_t choice);
  bool MinimizeToTray() const { return settings_.MinimizeToTray != 0; }
  void SetMinimizeToTray(bool on) { settings_.MinimizeToTray = on; }
  bool PreviewOnConvert() const { return settings_.PreviewOnConvert != 0; }
  void SetPreviewOnConvert(bool on) { settings_.PreviewOnConvert = on; }
  bool AutoOptimize() const { return settings_.AutoOptimize != 0; }
  void SetAutoOptimize(bool on) { settings_.AutoOptimize = on; }
  const TFormatParameters& DefaultFormat() const { return settings_.DefaultFormat; }
  void SetDefaultFormat(const TFormatParameters& format) { settings_.DefaultFormat = format; }

  // The next free snapshot name for an input file: snapshot folder + the
  // input's file name without extension + a three-digit number (000 ... 999,
  // the first whose file does not exist; 999 when all do) + "." + the image
  // kind's extension.  Creates the snapshot folder (one level) when missing;
  // empty when there is no snapshot folder.
  std::string NextSnapshotPath(std::string_view inputFile);

  // Forward to the catalogue.
  void LoadClassIcons(const TCompressRes& package, const TAddIconPicture& addPicture);
  void LoadFormatIcons(const TCompressRes& package, const TAddIconPicture& addPicture);

 private:
  std::string UserFilePath() const;
  void LoadCatalogue(TProfileReport& report);
  // Reads the parts of the unscrambled file; false when a part could not be
  // read.
  bool ReadUserData(const std::vector<uint8_t>& content, TProfileReport& report);
  void ReadSettingsAt(TByteReader& in, TProfileReport& report);
  void KeepDamagedCopy(TProfileReport& report);
  void RemoveLeftoverTemporaries();

  std::string profilesFolder_;
  std::string documentsFolder_;
  ITaskListStore& tasks_;
  TOutputFormatList& catalogue_;
  std::string userName_{GuestUserName};
  std::string secondText_;
  TFolderTree tree_;
  TProfileSettings settings_;
  std::string lastError_;
};

}  // namespace vidora
