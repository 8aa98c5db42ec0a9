/*
 * Decides where the program reads its shipped files and where it writes them, from files on disk
 * and an environment passed in as data. FindShippedFolders picks the side-by-side or installed
 * layout. ChooseProgramFolders takes the first writable base among VIDORA_HOME, the program folder
 * and the user's data folder, then picks the package path. SeedCatalogue copies the shipped
 * catalogue into a base folder that lacks one.
 */
#include "ProgramFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

// The build gives the installed folders relative to the program folder; a
// build without them knows the default layout.
#ifndef VIDORA_INSTALLED_DATA_DIR
#define VIDORA_INSTALLED_DATA_DIR "../share/vidora"
#endif
#ifndef VIDORA_INSTALLED_LIB_DIR
#define VIDORA_INSTALLED_LIB_DIR "../lib/vidora"
#endif

namespace vidora {
namespace {

namespace fs = std::filesystem;

// A lone "/" is kept: "/opt/vidora//" becomes "/opt/vidora", and "/" stays "/".
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// An unset variable gives the same empty string as one set to nothing.
std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// $XDG_DATA_HOME/Vidora, else $HOME/.local/share/Vidora; empty without both.
std::string UserDataFolder(const TFolderEnvironment& environment) {
  // A relative XDG_DATA_HOME is ignored and HOME is used instead.
  if (!environment.XdgDataHome.empty() && environment.XdgDataHome.front() == '/')
    return WithoutTrailingSlash(environment.XdgDataHome) + "/Vidora";
  if (!environment.Home.empty()) return WithoutTrailingSlash(environment.Home) + "/.local/share/Vidora";
  return {};
}

// "<folder>/<relative>" with "." and ".." resolved by name, so that the
// folders show (and compare) as a user expects: "/usr/bin/../share/vidora"
// is "/usr/share/vidora".
std::string BelowOrBeside(const std::string& folder, const char* relative) {
  return WithoutTrailingSlash((fs::path(folder) / relative).lexically_normal().string());
}

bool HoldsShippedData(const std::string& folder) {
  return FileExists(folder + "/Profiles/CFList.dat") || FileExists(folder + "/res.pkg");
}

}  // namespace

const char* InstalledDataFolder() { return VIDORA_INSTALLED_DATA_DIR; }
const char* InstalledLibraryFolder() { return VIDORA_INSTALLED_LIB_DIR; }

TShippedFolders FindShippedFolders(const std::string& programFolder, const std::string& vidoraHome) {
  const std::string program = WithoutTrailingSlash(programFolder);
  const std::string installedData = BelowOrBeside(program, InstalledDataFolder());
  TShippedFolders shipped;
  // A program folder that holds either shipped file is always read side by side.
  if (!HoldsShippedData(program) && FileExists(installedData + "/Profiles/CFList.dat")) {
    shipped.Installed = true;
    shipped.DataFolder = installedData;
    shipped.LibraryFolder = BelowOrBeside(program, InstalledLibraryFolder()) + "/";
    shipped.PluginFolder = shipped.LibraryFolder;
    return shipped;
  }
  const std::string home = WithoutTrailingSlash(vidoraHome);
  shipped.DataFolder = program;
  // The library folder follows VIDORA_HOME when it is set, but the plug-in folder stays beside the
  // executable.
  shipped.LibraryFolder = (home.empty() ? program : home) + "/Lib/";
  shipped.PluginFolder = program + "/Lib/";
  return shipped;
}

bool MakeWritableFolder(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder, error)) return false;
  // access() says yes to root everywhere; a real file says what holds.
  std::string probe = WithoutTrailingSlash(folder) + "/.vidora-write-XXXXXX";
  // mkstemp fills in the X's with a fresh name, so the probe cannot touch an existing file. The
  // probe is removed at once.
  const int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

TProgramFolders ChooseProgramFolders(const std::string& programFolder,
                                     const TFolderEnvironment& environment,
                                     const std::function<bool(const std::string&)>& writable) {
  TProgramFolders folders;
  folders.ProgramFolder = WithoutTrailingSlash(programFolder);
  const TShippedFolders shipped = FindShippedFolders(folders.ProgramFolder, environment.VidoraHome);
  folders.DataFolder = shipped.DataFolder;
  folders.LibraryFolder = shipped.LibraryFolder;
  folders.PluginFolder = shipped.PluginFolder;

  // An installed copy's folders are never probed: the probe would write.
  const std::string home = WithoutTrailingSlash(environment.VidoraHome);
  // For an installed copy, the program folder drops out as an empty candidate.
  const std::string programCandidate = shipped.Installed ? std::string() : folders.ProgramFolder;
  // The first non-empty candidate that writable accepts becomes the base. If none is accepted,
  // BaseFolder stays empty.
  for (const std::string& candidate : {home, programCandidate, UserDataFolder(environment)}) {
    if (candidate.empty() || !writable(candidate)) continue;
    folders.BaseFolder = candidate;
    break;
  }
  const std::string basePackage = folders.BaseFolder + "/res.pkg";
  // The empty check keeps "/res.pkg" from being looked up when there is no base.
  folders.PackagePath = !folders.BaseFolder.empty() && FileExists(basePackage)
                            ? basePackage
                            : folders.DataFolder + "/res.pkg";
  return folders;
}

bool SeedCatalogue(const TProgramFolders& folders) {
  // A base equal to the data folder would copy the catalogue onto itself.
  if (folders.BaseFolder.empty() || folders.BaseFolder == folders.DataFolder) return false;
  const std::string target = folders.ProfilesFolder() + "/CFList.dat";
  if (FileExists(target) || !FileExists(folders.ShippedCatalogue())) return false;
  std::error_code error;
  fs::create_directories(folders.ProfilesFolder(), error);
  // skip_existing leaves alone a catalogue that appeared after the check.
  return fs::copy_file(folders.ShippedCatalogue(), target, fs::copy_options::skip_existing, error) &&
         !error;
}

std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink writes no terminator, so the returned length bounds the path.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string program(path, size_t(length));
  const size_t slash = program.rfind('/');
  // An executable directly in the root, such as "/prog", has its slash at 0 and gives "/".
  return slash == std::string::npos || slash == 0 ? "/" : program.substr(0, slash);
}

TFolderEnvironment CurrentFolderEnvironment() {
  return {EnvironmentValue("VIDORA_HOME"), EnvironmentValue("XDG_DATA_HOME"),
          EnvironmentValue("HOME")};
}

}  // namespace vidora
