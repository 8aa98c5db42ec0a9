// Vidora installed with `cmake --install` into a temporary prefix, used the
// way a user, a desktop and a developer use an installed program: the
// command-line converter converts a clip, the program shows its main window
// under Xvfb, a plain C host builds against the installed header and
// pkg-config file and drives the installed library, and the desktop entry and
// AppStream data validate.  Every run keeps its files in a user folder of its
// own: the installed tree is never written.
//
// One ctest ("installed_copy", label "install") runs the whole program: the
// tree is installed once, the cases run in order and the last one compares
// the tree with what was installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DvdFixtures.h"  // ShellQuote
#include "MediaFixtures.h"
#include "MediaProbe.h"
#include "TempDir.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error together
};

CommandResult RunShell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char chunk[4096];
  for (size_t read; (read = fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.output.append(chunk, read);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quote(const std::string& text) { return test::ShellQuote(text); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file, link and folder below `root` with its kind, size and change
// time: two listings differ when anything was written.
std::map<std::string, std::string> Listing(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::ostringstream state;
    state << info.st_mode << ' ' << info.st_size << ' ' << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec;
    entries[entry.path().string()] = state.str();
  }
  return entries;
}

// The tree installed once for all cases.
class InstalledTree : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<test::TempDir>();
    prefix_ = dir_->File("prefix");
    const CommandResult install =
        RunShell("cmake --install " + Quote(VIDORA_BUILD_DIR) + " --prefix " + Quote(prefix_));
    ASSERT_EQ(install.status, 0) << install.output;
    installed_ = Listing(prefix_);
  }
  void TearDown() override { dir_.reset(); }

  static std::string Prefix() { return prefix_; }
  static std::string File(const std::string& relative) { return prefix_ + "/" + relative; }
  static const std::map<std::string, std::string>& AsInstalled() { return installed_; }

 private:
  static std::unique_ptr<test::TempDir> dir_;
  static std::string prefix_;
  static std::map<std::string, std::string> installed_;
};
std::unique_ptr<test::TempDir> InstalledTree::dir_;
std::string InstalledTree::prefix_;
std::map<std::string, std::string> InstalledTree::installed_;

::testing::Environment* const kInstalledTree = ::testing::AddGlobalTestEnvironment(new InstalledTree);

// A user of the installed copy: a home and a data folder of their own, no
// VIDORA_HOME (so the programs choose their folders as installed).
class InstalledCopy : public ::testing::Test {
 protected:
  std::string UserEnvironment() const {
    return "env -u VIDORA_HOME HOME=" + Quote(user_.Path()) +
           " XDG_DATA_HOME=" + Quote(user_.File("data")) + " ";
  }
  std::string Installed(const std::string& relative) const { return Quote(InstalledTree::File(relative)); }

  test::TempDir user_;
  test::TempDir work_;
};

TEST_F(InstalledCopy, HasTheLayoutOfADesktopProgram) {
  const char* files[] = {
      "bin/vidora", "bin/vidora-cli", "lib/vidora/libdvddec.so", "share/vidora/res.pkg",
      "share/vidora/Profiles/CFList.dat", "share/applications/vidora.desktop",
      "share/metainfo/org.vidora.Vidora.metainfo.xml", "share/icons/hicolor/scalable/apps/vidora.svg",
      "include/vidora/Core.h", "include/vidora/DVDPlugInApi.h", "lib/pkgconfig/vidora-core.pc"};
  for (const char* file : files) EXPECT_TRUE(fs::is_regular_file(InstalledTree::File(file))) << file;
  for (const char* size : {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
    const std::string icon = std::string("share/icons/hicolor/") + size + "/apps/vidora.png";
    EXPECT_TRUE(fs::is_regular_file(InstalledTree::File(icon))) << icon;
  }
  // libCore: the SONAME link a host loads and the link it is built against.
  EXPECT_EQ(fs::read_symlink(InstalledTree::File("lib/vidora/libCore.so")), "libCore.so.1");
  EXPECT_TRUE(fs::is_symlink(InstalledTree::File("lib/vidora/libCore.so.1")));
  EXPECT_TRUE(fs::is_regular_file(InstalledTree::File("lib/vidora/libCore.so.1")));

  // Run paths relative to the installed files, none into the build tree.
  const CommandResult paths = RunShell("readelf -d " + Installed("bin/vidora-cli") + " " +
                                       Installed("lib/vidora/libCore.so.1") + " " + Installed("bin/vidora"));
  ASSERT_EQ(paths.status, 0) << paths.output;
  EXPECT_TRUE(Contains(paths.output, "[$ORIGIN/../lib/vidora]")) << paths.output;
  EXPECT_TRUE(Contains(paths.output, "[$ORIGIN]")) << paths.output;
  EXPECT_FALSE(Contains(paths.output, VIDORA_BUILD_DIR)) << paths.output;
}

TEST_F(InstalledCopy, TheCommandLineConverterConvertsAClip) {
  const std::string clip = test::AviMpeg4Mp3(work_.Path());
  const std::string out = work_.File("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  const CommandResult run = RunShell(UserEnvironment() + Installed("bin/vidora-cli") + " -q -f mp4 -o " +
                                     Quote(out) + " " + Quote(clip));
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string output = out + "/avi_mpeg4_mp3.mp4";
  EXPECT_NEAR(test::ProbeDurationSeconds(output), 2.0, 0.2);
  const std::vector<test::FrameInfo> frames = test::DecodeVideoFrames(output);
  ASSERT_GE(frames.size(), 48u);
  EXPECT_EQ(frames[0].width, 320);

  // The formats come from the shipped catalogue; the DVD plug-in from lib/vidora.
  const CommandResult formats = RunShell(UserEnvironment() + Installed("bin/vidora-cli") + " --formats");
  EXPECT_EQ(formats.status, 0) << formats.output;
  EXPECT_TRUE(Contains(formats.output, "mp4")) << formats.output;
  // A folder that is no disc: the plug-in loads and finds no titles.
  const CommandResult dvd = RunShell(UserEnvironment() + Installed("bin/vidora-cli") + " --dvd " +
                                     Quote(out) + " --list");
  EXPECT_NE(dvd.status, 0);
  EXPECT_FALSE(Contains(dvd.output, "cannot load the DVD plug-in")) << dvd.output;
}

TEST_F(InstalledCopy, TheProgramShowsItsMainWindowUnderXvfb) {
  const CommandResult run =
      RunShell(UserEnvironment() + "VIDORA_EXIT_WHEN_IDLE=1 QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 " +
               "TMPDIR=" + Quote(work_.Path()) + " xvfb-run -a " + Installed("bin/vidora"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "window shown")) << run.output;
  // The profile lives in the user's data folder, seeded with the shipped catalogue.
  const std::string base = user_.File("data/Vidora");
  EXPECT_EQ(test::ReadFileBytes(base + "/Profiles/CFList.dat"),
            test::ReadFileBytes(InstalledTree::File("share/vidora/Profiles/CFList.dat")));
  EXPECT_TRUE(fs::exists(base + "/Profiles/guest.dat"));
}

TEST_F(InstalledCopy, ACHostBuildsWithPkgConfigAndDrivesTheInstalledLibrary) {
  const std::string pkgConfig =
      "PKG_CONFIG_PATH=" + Quote(InstalledTree::File("lib/pkgconfig")) + " pkg-config ";
  const CommandResult flags = RunShell(pkgConfig + "--cflags --libs vidora-core");
  ASSERT_EQ(flags.status, 0) << flags.output;
  // Hosts include the headers by their folder (<vidora/Core.h>): the flags
  // name include/ itself, so a bare <Core.h> finds nothing of Vidora's.
  std::vector<std::string> includeFlags;
  std::istringstream words(flags.output);
  for (std::string word; words >> word;)
    if (word.starts_with("-I")) includeFlags.push_back(word);
  EXPECT_EQ(includeFlags, std::vector<std::string>{"-I" + InstalledTree::File("include")}) << flags.output;
  EXPECT_TRUE(Contains(flags.output, "-L" + InstalledTree::File("lib/vidora"))) << flags.output;

  // The host (#include <vidora/Core.h>) binds Core.h's functions by name from
  // the library it is given; linking it with -lCore as well proves the .pc
  // file's flags link a program.
  const std::string host = work_.File("corehost");
  const CommandResult build =
      RunShell("cc -std=c11 -Wall -Werror " VIDORA_HOST_CFLAGS " " +
               Quote(VIDORA_SOURCE_DIR "/tests/corelib/corehost/CoreHost.c") + " -o " + Quote(host) +
               " -Wl,--no-as-needed $(" + pkgConfig + "--cflags --libs vidora-core) -ldl -lpthread");
  ASSERT_EQ(build.status, 0) << build.output;
  const CommandResult linked = RunShell("ldd " + Quote(host));
  EXPECT_TRUE(Contains(linked.output, InstalledTree::File("lib/vidora/libCore.so.1"))) << linked.output;

  const std::string fixture = test::AviMpeg4Mp3(work_.Path());
  const std::string out = work_.File("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  const CommandResult run = RunShell(Quote(host) + " " + Installed("lib/vidora/libCore.so.1") + " " +
                                     Quote(fixture) + " " + Quote(out));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "all checks passed")) << run.output;
}

TEST_F(InstalledCopy, TheDesktopEntryAndAppStreamDataValidate) {
  const CommandResult entry = RunShell("desktop-file-validate " + Installed("share/applications/vidora.desktop"));
  EXPECT_EQ(entry.status, 0) << entry.output;
  EXPECT_EQ(entry.output, "") << "no warning either";
  const CommandResult metainfo = RunShell("appstreamcli validate --no-net " +
                                          Installed("share/metainfo/org.vidora.Vidora.metainfo.xml"));
  EXPECT_EQ(metainfo.status, 0) << metainfo.output;
  EXPECT_FALSE(Contains(metainfo.output, "W:")) << metainfo.output;
  EXPECT_TRUE(Contains(metainfo.output, "successful")) << metainfo.output;
}

// Declared last, so it runs last: what the cases above ran wrote nothing into
// the installed tree.
TEST_F(InstalledCopy, NothingWroteIntoTheInstalledTree) {
  const std::map<std::string, std::string> now = Listing(InstalledTree::Prefix());
  std::vector<std::string> changed;
  for (const auto& [path, state] : now) {
    const auto before = InstalledTree::AsInstalled().find(path);
    if (before == InstalledTree::AsInstalled().end() || before->second != state) changed.push_back(path);
  }
  EXPECT_EQ(changed, std::vector<std::string>{});
  EXPECT_EQ(now.size(), InstalledTree::AsInstalled().size());
}

}  // namespace
}  // namespace vidora
