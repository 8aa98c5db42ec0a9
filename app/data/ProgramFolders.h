// Where the program finds its files.
//
// The program folder is the folder of the running executable; it holds what
// ships with the program (the resource package "res.pkg", "Profiles/CFList.dat",
// the "Lib" library folder and "Plugins").  Everything the program writes
// hangs off the base folder: "Profiles/" (catalogue and user profile) and
// "temp/".  The base folder is
//   - $VIDORA_HOME when set (tests and portable copies),
//   - else the program folder when it is writable,
//   - else "$XDG_DATA_HOME/Vidora" ("~/.local/share/Vidora"), for an installed
//     copy whose folder belongs to the system.
// A base folder that cannot be created or written falls back to the next.
// A base folder other than the program folder is seeded on first use with
// the shipped catalogue; the package is read from the base folder when it
// has one, else from the program folder.
//
// Plain C++: the decisions take the environment as data so that tests give
// their own.
#pragma once

#include <functional>
#include <string>

namespace vidora {

struct TFolderEnvironment {
  std::string VidoraHome;   // $VIDORA_HOME
  std::string XdgDataHome;  // $XDG_DATA_HOME
  std::string Home;         // $HOME
};

struct TProgramFolders {
  std::string ProgramFolder;  // the executable's folder, no trailing "/"
  std::string BaseFolder;     // see above, no trailing "/"; empty when none is usable
  std::string LibraryFolder;  // "<VIDORA_HOME or program folder>/Lib/"
  std::string PackagePath;    // "<base>/res.pkg" when present, else "<program>/res.pkg"

  std::string ProfilesFolder() const { return BaseFolder + "/Profiles"; }
  std::string TempFolder() const { return BaseFolder + "/temp"; }
  std::string ShippedCatalogue() const { return ProgramFolder + "/Profiles/CFList.dat"; }
};

// True when the folder exists (it is created with its parents when missing)
// and a file can be created in it.
bool MakeWritableFolder(const std::string& folder);

// The folders for a program folder and an environment.  `writable` decides
// whether a folder can serve as the base (MakeWritableFolder by default).
TProgramFolders ChooseProgramFolders(
    const std::string& programFolder, const TFolderEnvironment& environment,
    const std::function<bool(const std::string&)>& writable = MakeWritableFolder);

// Copies the shipped catalogue into the base folder's Profiles when the base
// folder is not the program folder and has no catalogue yet.  True when a
// copy was made.
bool SeedCatalogue(const TProgramFolders& folders);

// The folder of the running executable; "." when it cannot be found.
std::string ExecutableFolder();
// The process environment's values.
TFolderEnvironment CurrentFolderEnvironment();

}  // namespace vidora
