// Where the program keeps its files: VIDORA_HOME, the program folder when it
// is writable, else the user's data folder; the package and the library
// folder; seeding a new base folder with the shipped catalogue.
#include "ProgramFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "TempDir.h"

namespace vidora {
namespace {

// Writability decided by a set of folders that refuse.
auto RefusingWrites(std::set<std::string> refused) {
  // Reports every folder writable except exact string matches in the set. The lambda holds its own
  // copy, so it outlives the argument.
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
  // Each environment gives VIDORA_HOME, XDG_DATA_HOME and the home folder in that order, and an
  // empty string means unset. The expected bases follow the fallback order: VIDORA_HOME, then the
  // program folder, then the data folder plus "/Vidora".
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
    // Derived folders are the base plus a fixed suffix even when no base was found, which gives
    // "/Profiles" and "/temp".
    EXPECT_EQ(folders.ProfilesFolder(), c.base + "/Profiles");
    EXPECT_EQ(folders.TempFolder(), c.base + "/temp");
  }
}

TEST(ProgramFolders, LibrariesComeFromVidoraHomeOrTheProgramFolder) {
  const auto all = RefusingWrites({});
  // VIDORA_HOME "/h" gives "/h/Lib/". Without it, the program folder gives its own Lib folder, and
  // a trailing slash on that folder still yields a single slash.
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
  // With no res.pkg in the base folder the package path is the program folder's. Once the file
  // exists in the base folder (VIDORA_HOME here), that copy is chosen.
  EXPECT_EQ(ChooseProgramFolders(program.Path(), environment).PackagePath, program.File("res.pkg"));
  test::WriteFileBytes(home.File("res.pkg"), "package");
  EXPECT_EQ(ChooseProgramFolders(program.Path(), environment).PackagePath, home.File("res.pkg"));
}

TEST(ProgramFolders, ARealFolderIsMadeAndProbed) {
  test::TempDir dir;
  // Missing parents are created along the way.
  EXPECT_TRUE(MakeWritableFolder(dir.File("a/b/c")));
  struct stat info {};
  EXPECT_EQ(stat(dir.File("a/b/c").c_str(), &info), 0);
  EXPECT_FALSE(MakeWritableFolder(""));
  test::WriteFileBytes(dir.File("file"), "x");
  EXPECT_FALSE(MakeWritableFolder(dir.File("file")));  // a file is no folder
  // Root ignores permission bits, so these refusals could not happen there.
  if (geteuid() != 0) {  // root writes anywhere
    // With mode 0555 on the folder, both the existing folder and a new child inside it are
    // reported unwritable.
    ASSERT_EQ(chmod(dir.File("a").c_str(), 0555), 0);
    EXPECT_FALSE(MakeWritableFolder(dir.File("a")));
    EXPECT_FALSE(MakeWritableFolder(dir.File("a/new")));
    // Deleting entries needs write permission on their folder, so it is restored before the
    // temporary tree goes.
    chmod(dir.File("a").c_str(), 0755);
  }
}

TEST(ProgramFolders, ANewBaseFolderGetsTheShippedCatalogueOnce) {
  test::TempDir program;
  test::TempDir home;
  // The shipped catalogue lives in the program folder, and the base folder is the separate one
  // given as VIDORA_HOME.
  ASSERT_TRUE(MakeWritableFolder(program.File("Profiles")));
  test::WriteFileBytes(program.File("Profiles/CFList.dat"), "shipped");
  const TProgramFolders folders = ChooseProgramFolders(program.Path(), {home.Path(), "", ""});
  // The first call copies the catalogue and reports true.
  EXPECT_TRUE(SeedCatalogue(folders));
  EXPECT_EQ(test::ReadFileBytes(home.File("Profiles/CFList.dat")), "shipped");
  // The user's catalogue is never replaced.
  test::WriteFileBytes(home.File("Profiles/CFList.dat"), "edited");
  EXPECT_FALSE(SeedCatalogue(folders));
  EXPECT_EQ(test::ReadFileBytes(home.File("Profiles/CFList.dat")), "edited");
  // The program folder as base needs no copy.
  EXPECT_FALSE(SeedCatalogue(ChooseProgramFolders(program.Path(), {"", "", ""})));
}

TEST(ProgramFolders, TheExecutableFolderHoldsThisTest) {
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  // The folder is absolute and holds this test binary, with execute permission.
  EXPECT_EQ(access((folder + "/test_ProgramFolders").c_str(), X_OK), 0);
}

}  // namespace
}  // namespace vidora
