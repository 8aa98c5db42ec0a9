// Where the program keeps its files: VIDORA_HOME, the program folder when it
// is writable, else the user's data folder; the package and the library
// folder; seeding a new base folder with the shipped catalogue; the installed
// layout (bin/, share/vidora, lib/vidora), which never writes its own folders.
#include "ProgramFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TempDir.h"

namespace vidora {
namespace {

// Writability decided by a set of folders that refuse.
auto RefusingWrites(std::set<std::string> refused) {
  return [refused](const std::string& folder) { return !refused.count(folder); };
}

TEST(ProgramFolders, TheBaseFolderFallsBackInOrder) {
  struct Case {
    const char* name;
    TFolderEnvironment environment;
    std::set<std::string> refused;
    std::string base;
  };
  const std::string program = "/opt/vidora";
  const Case cases[] = {
      {"VIDORA_HOME wins", {"/home/u/v", "/home/u/data", "/home/u"}, {}, "/home/u/v"},
      {"a trailing slash is dropped", {"/home/u/v/", "", "/home/u"}, {}, "/home/u/v"},
      {"the program folder when writable", {"", "/home/u/data", "/home/u"}, {}, "/opt/vidora"},
      {"XDG_DATA_HOME for an installed copy", {"", "/home/u/data", "/home/u"}, {"/opt/vidora"},
       "/home/u/data/Vidora"},
      {"~/.local/share without XDG_DATA_HOME", {"", "", "/home/u"}, {"/opt/vidora"},
       "/home/u/.local/share/Vidora"},
      {"a relative XDG_DATA_HOME is ignored", {"", "rel", "/home/u"}, {"/opt/vidora"},
       "/home/u/.local/share/Vidora"},
      {"an unwritable VIDORA_HOME falls back", {"/ro", "", "/home/u"}, {"/ro"}, "/opt/vidora"},
      {"nothing writable", {"", "", ""}, {"/opt/vidora"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TProgramFolders folders = ChooseProgramFolders(program, c.environment, RefusingWrites(c.refused));
    EXPECT_EQ(folders.BaseFolder, c.base);
    EXPECT_EQ(folders.ProgramFolder, program);
    EXPECT_EQ(folders.ProfilesFolder(), c.base + "/Profiles");
    EXPECT_EQ(folders.TempFolder(), c.base + "/temp");
  }
}

TEST(ProgramFolders, LibrariesComeFromVidoraHomeOrTheProgramFolder) {
  const auto all = RefusingWrites({});
  EXPECT_EQ(ChooseProgramFolders("/opt/vidora", {"/h", "", "/u"}, all).LibraryFolder, "/h/Lib/");
  EXPECT_EQ(ChooseProgramFolders("/opt/vidora/", {"", "", "/u"}, all).LibraryFolder, "/opt/vidora/Lib/");
  // An installed copy keeps its libraries beside the program.
  EXPECT_EQ(ChooseProgramFolders("/opt/vidora", {"", "", "/u"}, RefusingWrites({"/opt/vidora"})).LibraryFolder,
            "/opt/vidora/Lib/");
}

TEST(ProgramFolders, ThePackageIsTheBaseFoldersWhenItHasOne) {
  test::TempDir program;
  test::TempDir home;
  const TFolderEnvironment environment{home.Path(), "", ""};
  EXPECT_EQ(ChooseProgramFolders(program.Path(), environment).PackagePath, program.File("res.pkg"));
  test::WriteFileBytes(home.File("res.pkg"), "package");
  EXPECT_EQ(ChooseProgramFolders(program.Path(), environment).PackagePath, home.File("res.pkg"));
}

TEST(ProgramFolders, ARealFolderIsMadeAndProbed) {
  test::TempDir dir;
  EXPECT_TRUE(MakeWritableFolder(dir.File("a/b/c")));
  struct stat info {};
  EXPECT_EQ(stat(dir.File("a/b/c").c_str(), &info), 0);
  EXPECT_FALSE(MakeWritableFolder(""));
  test::WriteFileBytes(dir.File("file"), "x");
  EXPECT_FALSE(MakeWritableFolder(dir.File("file")));  // a file is no folder
  if (geteuid() != 0) {  // root writes anywhere
    ASSERT_EQ(chmod(dir.File("a").c_str(), 0555), 0);
    EXPECT_FALSE(MakeWritableFolder(dir.File("a")));
    EXPECT_FALSE(MakeWritableFolder(dir.File("a/new")));
    chmod(dir.File("a").c_str(), 0755);
  }
}

TEST(ProgramFolders, ANewBaseFolderGetsTheShippedCatalogueOnce) {
  test::TempDir program;
  test::TempDir home;
  ASSERT_TRUE(MakeWritableFolder(program.File("Profiles")));
  test::WriteFileBytes(program.File("Profiles/CFList.dat"), "shipped");
  const TProgramFolders folders = ChooseProgramFolders(program.Path(), {home.Path(), "", ""});
  EXPECT_TRUE(SeedCatalogue(folders));
  EXPECT_EQ(test::ReadFileBytes(home.File("Profiles/CFList.dat")), "shipped");
  // The user's catalogue is never replaced.
  test::WriteFileBytes(home.File("Profiles/CFList.dat"), "edited");
  EXPECT_FALSE(SeedCatalogue(folders));
  EXPECT_EQ(test::ReadFileBytes(home.File("Profiles/CFList.dat")), "edited");
  // The program folder as base needs no copy.
  EXPECT_FALSE(SeedCatalogue(ChooseProgramFolders(program.Path(), {"", "", ""})));
}

// An installed tree in a temporary prefix: <prefix>/bin and the shipped data
// where the installed program looks for it.
struct InstalledTree {
  test::TempDir prefix;
  std::string bin = prefix.File("bin");
  std::string data = Normal(bin + "/" + InstalledDataFolder());
  std::string lib = Normal(bin + "/" + InstalledLibraryFolder());

  static std::string Normal(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
  }
  InstalledTree() {
    EXPECT_TRUE(MakeWritableFolder(bin));
    EXPECT_TRUE(MakeWritableFolder(data + "/Profiles"));
    EXPECT_TRUE(MakeWritableFolder(lib));
    test::WriteFileBytes(data + "/Profiles/CFList.dat", "shipped");
    test::WriteFileBytes(data + "/res.pkg", "package");
  }
};

TEST(ProgramFolders, AnInstalledCopyReadsItsSharedDataAndKeepsTheProfileWithTheUser) {
  InstalledTree tree;
  EXPECT_EQ(std::string(InstalledDataFolder()).front(), '.');  // relative to the program
  test::TempDir user;
  std::vector<std::string> asked;
  const auto recording = [&asked](const std::string& folder) {
    asked.push_back(folder);
    return MakeWritableFolder(folder);
  };
  // The bin folder is writable here (as a prefix in the user's home would
  // be), yet the profile goes to the user's data folder.
  const TProgramFolders folders = ChooseProgramFolders(tree.bin + "/", {"", user.Path(), "/nohome"}, recording);
  EXPECT_EQ(folders.ProgramFolder, tree.bin);
  EXPECT_EQ(folders.DataFolder, tree.data);
  EXPECT_EQ(folders.LibraryFolder, tree.lib + "/");
  EXPECT_EQ(folders.BaseFolder, user.File("Vidora"));
  EXPECT_EQ(folders.PackagePath, tree.data + "/res.pkg");
  EXPECT_EQ(folders.ShippedCatalogue(), tree.data + "/Profiles/CFList.dat");
  EXPECT_EQ(asked, std::vector<std::string>{user.File("Vidora")});  // the install is never probed

  EXPECT_TRUE(SeedCatalogue(folders));
  EXPECT_EQ(test::ReadFileBytes(user.File("Vidora/Profiles/CFList.dat")), "shipped");
  EXPECT_FALSE(SeedCatalogue(folders));

  // VIDORA_HOME moves what the program writes, not the installed libraries.
  test::TempDir home;
  const TProgramFolders homed = ChooseProgramFolders(tree.bin, {home.Path(), user.Path(), ""});
  EXPECT_EQ(homed.BaseFolder, home.Path());
  EXPECT_EQ(homed.LibraryFolder, tree.lib + "/");
  EXPECT_EQ(homed.PluginFolder, tree.lib + "/");
  EXPECT_EQ(homed.DataFolder, tree.data);
  // Nothing writable: no base folder rather than the install.
  EXPECT_EQ(ChooseProgramFolders(tree.bin, {"", "", ""}).BaseFolder, "");
}

TEST(ProgramFolders, DataBesideTheProgramMakesItSideBySide) {
  InstalledTree tree;
  struct Case {
    const char* name;
    const char* besideProgram;  // a shipped file written beside the program; null: none
    bool installed;
  };
  const Case cases[] = {
      {"only the installed folders", nullptr, true},
      {"a catalogue beside the program", "Profiles/CFList.dat", false},
      {"a package beside the program", "res.pkg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.besideProgram) {
      ASSERT_TRUE(MakeWritableFolder(tree.bin + "/Profiles"));
      test::WriteFileBytes(tree.bin + "/" + c.besideProgram, "beside");
    }
    const TShippedFolders shipped = FindShippedFolders(tree.bin, "/h");
    EXPECT_EQ(shipped.Installed, c.installed);
    EXPECT_EQ(shipped.DataFolder, c.installed ? tree.data : tree.bin);
    EXPECT_EQ(shipped.LibraryFolder, c.installed ? tree.lib + "/" : "/h/Lib/");
    // The plug-ins built with the program never move to VIDORA_HOME.
    EXPECT_EQ(shipped.PluginFolder, c.installed ? tree.lib + "/" : tree.bin + "/Lib/");
    std::filesystem::remove_all(tree.bin + "/Profiles");
    std::filesystem::remove(tree.bin + "/res.pkg");
  }
  // A program folder with nothing installed around it is side by side too.
  test::TempDir lone;
  EXPECT_FALSE(FindShippedFolders(lone.Path(), "").Installed);
  EXPECT_EQ(FindShippedFolders(lone.Path(), "").LibraryFolder, lone.Path() + "/Lib/");
}

TEST(ProgramFolders, TheExecutableFolderHoldsThisTest) {
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_EQ(access((folder + "/test_ProgramFolders").c_str(), X_OK), 0);
}

}  // namespace
}  // namespace vidora
