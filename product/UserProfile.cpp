/*
 * Keeps one user's profile: a scrambled user file naming the current user, and a scrambled
 * per-user data file holding the folder tree, the task list and a fixed-size settings block, in
 * that order. Open reads the user, removes leftover temporary files, then either loads the data
 * file or builds defaults and saves them. Loading copes with damage part by part, reporting each
 * problem and keeping a copy of a damaged file. The task store and catalogue are references owned
 * by the caller; setters change only memory until Save writes everything with WriteFileAtomically.
 */
#include "UserProfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "AtomicFile.h"
#include "CommonHelpers.h"
#include "FileScrambler.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;

// Subfolders under the documents folder, joined to it with JoinPath for the default output and
// snapshot folders.
constexpr std::string_view OutputSubfolder = "/视频转换文件/";
constexpr std::string_view SnapshotSubfolder = "/视频转换文件/视频快照/";
// mkstemp's six characters after ".<file name>.".
constexpr size_t TemporarySuffixLength = 6;

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// The user name names a file in the Profiles folder: it must be a plain file
// name (no separator, no "." or "..", no control character).
bool UsableUserName(std::string_view name) {
  // On top of IsValidFileName, rejects the empty name, "." and "..", and any byte below 0x20.
  if (name.empty() || name == "." || name == ".." || !IsValidFileName(name)) return false;
  for (const char c : name)
    if (uint8_t(c) < 0x20) return false;
  return true;
}

std::string FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string WithoutExtension(std::string name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// A stored folder is a full path or nothing; anything else came from a
// damaged file.
template <size_t N>
void RepairFolder(char (&field)[N], std::string_view fallback, const char* what,
                  std::vector<std::string>& problems) {
  const std::string folder = FieldText(field);
  // An empty field is accepted as "no folder"; only a value that does not start with "/" is
  // replaced, and for the last-used folder the fallback is empty.
  if (folder.empty() || folder.front() == '/') return;
  problems.push_back(std::string(what) + " is not a full path; the default is used");
  SetFieldText(field, fallback);
}

}  // namespace

TUserProfile::TUserProfile(std::string profilesFolder, std::string documentsFolder,
                           ITaskListStore& tasks, TOutputFormatList& catalogue)
    : profilesFolder_(std::move(profilesFolder)),
      documentsFolder_(std::move(documentsFolder)),
      tasks_(tasks),
      catalogue_(catalogue),
      settings_(DefaultProfileSettings("", "")) {}

std::string TUserProfile::UserFilePath() const {
  return profilesFolder_ + "/" + UserFileName;
}

std::string TUserProfile::UserDataPath() const {
  return profilesFolder_ + "/" + userName_ + ".dat";
}

// LoadUser must come first: it sets userName_, which both UserDataPath and the temporary-file
// prefixes depend on.
TProfileReport TUserProfile::Open() {
  TProfileReport report;
  LoadUser(report);
  RemoveLeftoverTemporaries();
  // An existing data file: the report takes Load's Damaged flag and problems, and Created stays
  // false.
  if (Exists(UserDataPath())) {
    TProfileReport loaded = Load();
    report.Damaged = loaded.Damaged;
    report.Problems.insert(report.Problems.end(), loaded.Problems.begin(), loaded.Problems.end());
    return report;
  }
  // No data file yet: Defaults must precede BuildDefaultTree, which reads the output folder it
  // sets, and the result is saved so the next Open finds a file.
  report.Created = true;
  Defaults();
  BuildDefaultTree();
  LoadCatalogue(report);
  if (!Save()) report.Problems.push_back(lastError_);
  return report;
}

void TUserProfile::LoadUser(TProfileReport& report) {
  userName_ = std::string(GuestUserName);
  secondText_.clear();
  const std::string path = UserFilePath();
  // First run: writes a guest user file; a failed write is only reported and the user is still
  // guest.
  if (!Exists(path)) {
    if (!SaveUser(GuestUserName, "")) report.Problems.push_back(lastError_);
    return;
  }
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path);
  // Content shorter than UserTextSize is refused; the record starts zeroed and at most its size is
  // copied, so longer content is cut and a shorter tail stays zero.
  if (!bytes || !UnscrambleBytes(*bytes) || bytes->size() < UserTextSize) {
    report.Problems.push_back("cannot read the user name from " + path + "; the user is \"guest\"");
    return;
  }
  TUserRecord record{};
  std::memcpy(&record, bytes->data(), std::min(bytes->size(), sizeof record));
  const std::string name = FieldText(record.UserName);
  if (!UsableUserName(name)) {
    report.Problems.push_back(path + " names no usable user; the user is \"guest\"");
    return;
  }
  userName_ = name;
  // The guest user never carries a second text.
  if (name != GuestUserName) secondText_ = FieldText(record.SecondText);
}

// userName_ and secondText_ change before the write, so they hold the new values even when it
// fails.
bool TUserProfile::SaveUser(std::string_view name, std::string_view secondText) {
  if (!UsableUserName(name)) {
    lastError_ = "\"" + std::string(name) + "\" cannot name a user file";
    return false;
  }
  userName_ = std::string(name);
  secondText_ = std::string(secondText);
  std::error_code error;
  fs::create_directories(profilesFolder_, error);
  TUserRecord record{};
  SetFieldText(record.UserName, name);
  SetFieldText(record.SecondText, secondText);
  std::vector<uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  if (!ScrambleBytes(bytes)) {
    lastError_ = "cannot scramble " + UserFilePath();
    return false;
  }
  return WriteFileAtomically(UserFilePath(), bytes, &lastError_);
}

TProfileReport TUserProfile::Load() {
  TProfileReport report;
  const std::string path = UserDataPath();
  std::optional<std::vector<uint8_t>> content = ReadWholeFile(path);
  // An unreadable or unscramblable file falls back entirely to defaults, with tasks cleared and
  // the catalogue still loaded; no damaged copy is kept in this case.
  if (!content || !UnscrambleBytes(*content)) {
    report.Damaged = true;
    report.Problems.push_back("cannot read " + path + "; the defaults are used");
    tasks_.ClearTasks();
    Defaults();
    BuildDefaultTree();
    LoadCatalogue(report);
    return report;
  }
  // A readable file with damaged parts is copied aside; the file itself is not rewritten here.
  if (!ReadUserData(*content, report)) {
    report.Damaged = true;
    KeepDamagedCopy(report);
  }
  return report;
}

bool TUserProfile::ReadUserData(const std::vector<uint8_t>& content, TProfileReport& report) {
  const std::string path = UserDataPath();
  TByteReader in(content);
  // inStep: the reader stands where the next part begins.
  const bool treeRead = ReadFolderTree(in, tree_, report.Problems);
  // inStep is false once any part failed, after which the reader's position can no longer be
  // trusted for the parts that follow.
  bool inStep = treeRead;
  if (!treeRead) report.Problems.push_back(path + ": the folder tree is damaged; the default tree is used");
  // The catalogue is loaded before the tasks because LoadTasks resolves tasks against it and may
  // add rows, which the row count comparison detects and saves.
  LoadCatalogue(report);
  if (inStep) {
    const size_t rows = catalogue_.RowCount();
    std::string error;
    inStep = tasks_.LoadTasks(in, catalogue_, error);
    if (!inStep) report.Problems.push_back(path + ": the task list is refused (" + error + ")");
    else if (catalogue_.RowCount() != rows && !catalogue_.Save())
      report.Problems.push_back("cannot save the catalogue with the restored tasks' formats");
  } else {
    tasks_.ClearTasks();
  }
  bool settingsRead = true;
  // Normal case: the settings follow the tasks directly; extra bytes after them are reported and
  // ignored.
  if (inStep && in.Remaining() >= ProfileSettingsSize) {
    if (in.Remaining() > ProfileSettingsSize)
      report.Problems.push_back(path + ": " + std::to_string(in.Remaining() - ProfileSettingsSize) +
                                " bytes follow the settings");
    ReadSettingsAt(in, report);
  } else if (!inStep && content.size() >= ProfileSettingsSize) {
    // The settings block is the file's last part whatever came before it.
    TByteReader tail(std::span<const uint8_t>(content).subspan(content.size() - ProfileSettingsSize));
    ReadSettingsAt(tail, report);
  } else {
    // Reached when the bytes left, or the whole file after a damaged part, are fewer than one
    // settings block.
    report.Problems.push_back(path + ": the settings are cut; the defaults are used");
    settingsRead = false;
    Defaults();
  }
  // The default tree is built only after the settings so it uses the restored output folder.
  if (!treeRead) BuildDefaultTree();
  // Damaged means either a lost reader position or settings that fell back to defaults.
  return inStep && settingsRead;
}

void TUserProfile::ReadSettingsAt(TByteReader& in, TProfileReport& report) {
  // Copies the raw settings block, then repairs out-of-range values and non-absolute folders,
  // reporting each change.
  in.Record(settings_);
  std::vector<std::string> problems;
  RepairProfileSettings(settings_, problems);
  RepairFolder(settings_.LastFolder, "", "the last-used folder", problems);
  RepairFolder(settings_.OutputFolder, JoinPath(documentsFolder_, OutputSubfolder),
               "the output folder", problems);
  RepairFolder(settings_.SnapshotFolder, JoinPath(documentsFolder_, SnapshotSubfolder),
               "the snapshot folder", problems);
  for (std::string& problem : problems) report.Problems.push_back(UserDataPath() + ": " + problem);
}

void TUserProfile::KeepDamagedCopy(TProfileReport& report) {
  // The copy replaces any earlier damaged copy of the same user.
  const std::string copy = UserDataPath() + std::string(DamagedCopySuffix);
  std::error_code error;
  fs::copy_file(UserDataPath(), copy, fs::copy_options::overwrite_existing, error);
  if (error) report.Problems.push_back("cannot keep a copy of the damaged file as " + copy);
  else report.Problems.push_back("the damaged file is kept as " + copy);
}

void TUserProfile::RemoveLeftoverTemporaries() {
  // For user "guest", temporaries named ".<UserFileName>." or ".guest.dat." plus six characters
  // are removed.
  const std::string prefixes[] = {"." + std::string(UserFileName) + ".", "." + userName_ + ".dat."};
  std::error_code error;
  // The error_code form means a missing profiles folder gives no entries instead of throwing.
  for (const auto& entry : fs::directory_iterator(profilesFolder_, error)) {
    const std::string name = entry.path().filename().string();
    for (const std::string& prefix : prefixes) {
      if (name.size() == prefix.size() + TemporarySuffixLength && name.starts_with(prefix)) {
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
      }
    }
  }
}

void TUserProfile::LoadCatalogue(TProfileReport& report) {
  TCatalogueLoadResult result = catalogue_.Load();
  for (std::string& problem : result.Problems) report.Problems.push_back(std::move(problem));
}

bool TUserProfile::Save() {
  lastError_.clear();
  std::error_code error;
  fs::create_directories(profilesFolder_, error);
  if (error) {
    lastError_ = "cannot create " + profilesFolder_ + ": " + error.message();
    return false;
  }
  TByteBuffer out;
  // Written in the order ReadUserData reads: tree, tasks, settings; the settings must stay last
  // because after damage they are read from the file's tail.
  WriteFolderTree(tree_, out);
  tasks_.SaveTasks(out);
  out.Record(settings_);
  if (!ScrambleBytes(out.Bytes())) {
    lastError_ = "cannot scramble " + UserDataPath();
    return false;
  }
  return WriteFileAtomically(UserDataPath(), out.Bytes(), &lastError_);
}

void TUserProfile::Defaults() {
  settings_ = DefaultProfileSettings("", "");
  DefaultFolders();
}

void TUserProfile::DefaultFolders() {
  const std::string output = JoinPath(documentsFolder_, OutputSubfolder);
  const std::string snapshot = JoinPath(documentsFolder_, SnapshotSubfolder);
  SetFieldText(settings_.OutputFolder, output);
  SetFieldText(settings_.SnapshotFolder, snapshot);
  // mkdir creates one level only and its result is ignored, so it quietly fails when the documents
  // folder itself is missing.
  for (const std::string& folder : {output, snapshot})
    if (!folder.empty()) mkdir(folder.c_str(), 0755);
}

void TUserProfile::BuildDefaultTree() {
  tree_ = BuildDefaultFolderTree(FieldText(settings_.OutputFolder));
}

std::string TUserProfile::OutputFolder() {
  const std::string folder = FieldText(settings_.OutputFolder);
  std::error_code error;
  // Creates the folder with its parents whenever it is missing; errors are ignored and the path is
  // returned either way.
  if (!folder.empty() && !fs::exists(folder, error)) fs::create_directories(folder, error);
  return folder;
}

void TUserProfile::SetOutputFolder(std::string_view folder) {
  SetFieldText(settings_.OutputFolder, folder);
}

std::string TUserProfile::SnapshotFolder() const { return FieldText(settings_.SnapshotFolder); }

void TUserProfile::SetSnapshotFolder(std::string_view folder) {
  SetFieldText(settings_.SnapshotFolder, folder);
}

std::string TUserProfile::LastFolder() const { return FieldText(settings_.LastFolder); }

void TUserProfile::SetLastFolder(std::string_view folder) {
  SetFieldText(settings_.LastFolder, folder);
}

void TUserProfile::SetSnapshotKind(uint8_t kind) {
  // Out-of-range values are ignored and the old setting stays, as in the two setters below.
  if (kind < SnapshotKindCount) settings_.SnapshotKind = kind;
}

void TUserProfile::SetThreadPriority(int32_t priority) {
  if (priority >= 0 && priority < ThreadPriorityCount) settings_.ThreadPriority = priority;
}

void TUserProfile::SetThreadCountChoice(int32_t choice) {
  if (choice >= 0 && choice < ThreadCountChoiceCount) settings_.ThreadCountChoice = choice;
}

std::string TUserProfile::NextSnapshotPath(std::string_view inputFile) {
  const std::string folder = SnapshotFolder();
  if (folder.empty()) return {};
  if (!Exists(folder) && mkdir(folder.c_str(), 0755) != 0) return {};
  const std::string base = JoinPath(folder, WithoutExtension(FileNameOf(inputFile)));
  if (base.empty()) return {};
  // The modulo keeps a stored kind beyond the table inside SnapshotExtensions.
  const std::string_view extension = SnapshotExtensions[SnapshotKind() % SnapshotKindCount];
  std::string path;
  // Tries base000 to base999: input "/v/clip.mp4" with folder "/s" gives "/s/clip000.<ext>", then
  // "clip001" if that exists; when all exist, the last tried path is returned.
  for (int number = 0; number < 1000; ++number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%.3d", number);
    path = base + digits + "." + std::string(extension);
    if (!Exists(path)) break;
  }
  return path;
}

// Both icon loaders only forward to the catalogue, which receives the package and the callback.
void TUserProfile::LoadClassIcons(const TCompressRes& package, const TAddIconPicture& addPicture) {
  catalogue_.LoadClassIcons(package, addPicture);
}

void TUserProfile::LoadFormatIcons(const TCompressRes& package, const TAddIconPicture& addPicture) {
  catalogue_.LoadFormatIcons(package, addPicture);
}

}  // namespace vidora
