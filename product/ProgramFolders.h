// Where the program finds its files.
//
// The program folder is the folder of the running executable.  What ships
// with the program (the resource package "res.pkg", "Profiles/CFList.dat",
// the DVD plug-in) is laid out one of two ways:
//   - side by side: the data files beside the executable and the libraries in
//     its "Lib" subfolder (the build tree, a copy unpacked anywhere);
//   - installed: the executable in <prefix>/bin, the data files in
//     <prefix>/share/vidora and the libraries in <prefix>/lib/vidora (the
//     folders `cmake --install` and the Debian package use; their places
//     relative to the executable are fixed when the program is built).
// The installed layout is the one in use when the program folder holds no
// shipped data file and the installed data folder holds the catalogue.
//
// Everything the program writes hangs off the base folder: "Profiles/"
// (catalogue and user profile) and "temp/".  The base folder is
//   - $VIDORA_HOME when set (tests and portable copies),
//   - else, side by side, the program folder when it is writable,
//   - else "$XDG_DATA_HOME/Vidora" ("~/.local/share/Vidora").
// An installed copy never writes into its own folders, even where it could
// (a prefix in the user's home): its base is VIDORA_HOME or the user's data
// folder.
// A base folder that cannot be created or written falls back to the next.
// A base folder other than the shipped data folder is seeded on first use
// with the shipped catalogue; the package is read from the base folder when
// it has one, else from the shipped data folder.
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

// The folders of the shipped files for one program folder.
struct TShippedFolders {
  bool Installed = false;     // the installed layout (see above)
  std::string DataFolder;     // res.pkg and Profiles/CFList.dat, no trailing "/"
  std::string LibraryFolder;  // side by side "<VIDORA_HOME or program folder>/Lib/",
                              // installed "<prefix>/lib/vidora/"
  std::string PluginFolder;   // the plug-ins built with the program (the DVD plug-in):
                              // side by side "<program folder>/Lib/", installed as
                              // LibraryFolder; never the base folder's
};

// The installed data and library folders relative to the program folder
// (for example "../share/vidora" and "../lib/vidora").
const char* InstalledDataFolder();
const char* InstalledLibraryFolder();

// Which layout `programFolder` has (the files on disk decide) and where its
// shipped files are.
TShippedFolders FindShippedFolders(const std::string& programFolder, const std::string& vidoraHome);

struct TProgramFolders {
  std::string ProgramFolder;  // the executable's folder, no trailing "/"
  std::string DataFolder;     // the shipped data files' folder, no trailing "/"
  std::string BaseFolder;     // see above, no trailing "/"; empty when none is usable
  std::string LibraryFolder;  // see TShippedFolders, with a trailing "/"
  std::string PluginFolder;   // see TShippedFolders, with a trailing "/"
  std::string PackagePath;    // "<base>/res.pkg" when present, else "<data>/res.pkg"

  std::string ProfilesFolder() const { return BaseFolder + "/Profiles"; }
  std::string TempFolder() const { return BaseFolder + "/temp"; }
  std::string ShippedCatalogue() const { return DataFolder + "/Profiles/CFList.dat"; }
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
// folder is not the shipped data folder and has no catalogue yet.  True when a
// copy was made.
bool SeedCatalogue(const TProgramFolders& folders);

// The folder of the running executable; "." when it cannot be found.
std::string ExecutableFolder();
// The process environment's values.
TFolderEnvironment CurrentFolderEnvironment();

}  // namespace vidora
