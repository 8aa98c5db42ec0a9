// TUserProfile: the first run, another user, the file layout byte by byte,
// a save/load round trip with the task list, damaged and cut files (the
// settings still read, nothing good overwritten), saves cut by a kill or a
// full disk, a folder that cannot be made, snapshot names and the documents
// folder of the desktop's settings.
#include "UserProfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "FileScrambler.h"
#include "TempDir.h"
#include "UserFolders.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A task list owner that stores an opaque list: a count and that many
// bytes, each 0x5A (enough to find the list's place in the file).
class TListStore : public ITaskListStore {
 public:
  // Written by SaveTasks and set by a successful LoadTasks, so tests read it as the list the
  // profile saved or restored.
  int32_t count = 0;
  // When set, LoadTasks fails even on well-formed bytes.
  bool refuse = false;
  int loads = 0;
  int clears = 0;

  void SaveTasks(TByteBuffer& out) override {
    out.Int32(count);
    for (int32_t i = 0; i < count; ++i) out.Raw("\x5A", 1);
  }
  bool LoadTasks(TByteReader& in, TOutputFormatList&, std::string& error) override {
    ++loads;
    int32_t stored = 0;
    std::string bytes;
    // The load fails on a forced refusal, a missing or negative count, or fewer bytes left than
    // the count asks for. With a count of 7,000,000 it is the Text read that fails.
    if (refuse || !in.Int32(stored) || stored < 0 || !in.Text(size_t(stored), bytes)) {
      error = "bad list";
      // A failed load empties the list, so a test sees count 0 rather than the value from before.
      count = 0;
      return false;
    }
    count = stored;
    return true;
  }
  void ClearTasks() override {
    ++clears;
    count = 0;
  }
};

// Unscrambles in place and expects success, so a test checks the plain layout rather than the
// scrambled file bytes.
std::vector<uint8_t> Unscrambled(const std::string& path) {
  const std::string file = ReadFileBytes(path);
  std::vector<uint8_t> bytes(file.begin(), file.end());
  EXPECT_TRUE(UnscrambleBytes(bytes));
  return bytes;
}

// ASSERT_TRUE only returns from this helper on failure, so the file is then left unwritten and the
// test goes on.
void WriteScrambled(const std::string& path, std::vector<uint8_t> bytes) {
  ASSERT_TRUE(ScrambleBytes(bytes));
  WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

// memcpy reads from any offset without an alignment requirement, in host byte order.
int32_t IntAt(const std::vector<uint8_t>& bytes, size_t offset) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

class UserProfileTest : public ::testing::Test {
 protected:
  std::string Profiles() const { return dir_.File("Profiles"); }
  std::string Documents() const { return dir_.File("Documents"); }
  std::string PathOf(const std::string& name) const { return Profiles() + "/" + name; }
  // Every profile shares tasks_ and catalogue_, so a second profile in one test sees what the
  // first stored in them.
  std::unique_ptr<TUserProfile> MakeProfile() {
    return std::make_unique<TUserProfile>(Profiles(), Documents(), tasks_, catalogue_);
  }
  // A saved guest profile with the given list count and a changed setting.
  void SaveGuestProfile(int32_t listCount) {
    // Opening first makes the profile's files, then the list count and settings are set so Save
    // writes them.
    auto profile = MakeProfile();
    profile->Open();
    tasks_.count = listCount;
    profile->SetThreadCountChoice(7);
    profile->SetLastFolder("/media/films");
    ASSERT_TRUE(profile->Save()) << profile->LastError();
  }

  TempDir dir_;
  TListStore tasks_;
  // Built from Profiles(), which needs dir_, so catalogue_ must stay declared after dir_.
  TOutputFormatList catalogue_{Profiles()};
};

TEST_F(UserProfileTest, TheFirstRunWritesTheGuestFilesWithDefaults) {
  // The Documents folder must exist for the default output and snapshot folders to be made inside
  // it.
  fs::create_directories(Documents());
  auto profile = MakeProfile();
  const TProfileReport report = profile->Open();
  EXPECT_TRUE(report.Created);
  EXPECT_FALSE(report.Damaged);

  const std::vector<uint8_t> user = Unscrambled(PathOf("default.dat"));
  // default.dat holds 40 bytes: "guest", and 35 zero bytes after it.
  ASSERT_EQ(user.size(), 40u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(user.data())), "guest");
  EXPECT_EQ(std::vector<uint8_t>(user.begin() + 5, user.end()), std::vector<uint8_t>(35, 0));

  const std::string output = Documents() + "/视频转换文件/";
  const std::string snapshot = Documents() + "/视频转换文件/视频快照/";
  EXPECT_TRUE(fs::is_directory(output));
  EXPECT_TRUE(fs::is_directory(snapshot));
  EXPECT_EQ(profile->OutputFolder(), output);
  EXPECT_EQ(profile->SnapshotFolder(), snapshot);
  EXPECT_EQ(profile->SnapshotKind(), 1);
  EXPECT_EQ(profile->ThreadPriority(), 3);
  EXPECT_EQ(profile->ThreadCountChoice(), 1);
  EXPECT_TRUE(profile->MinimizeToTray());
  EXPECT_TRUE(profile->PreviewOnConvert());
  EXPECT_TRUE(profile->AutoOptimize());
  EXPECT_EQ(FieldText(profile->DefaultFormat().FormatKey), "MP4");
  EXPECT_EQ(int32_t(profile->DefaultFormat().Volume), -1);

  // The guest file: the default tree, the (empty) list, the settings.
  const std::vector<uint8_t> data = Unscrambled(PathOf("guest.dat"));
  TByteReader in(data);
  TFolderTree tree;
  std::vector<std::string> problems;
  ASSERT_TRUE(ReadFolderTree(in, tree, problems));
  // The default tree has 11 nodes, and each node's image index equals its position.
  ASSERT_EQ(tree.Nodes.size(), 11u);
  const TFolderTree expected = BuildDefaultFolderTree(output);
  for (size_t i = 0; i < tree.Nodes.size(); ++i) {
    EXPECT_EQ(tree.Nodes[i].Text, expected.Nodes[i].Text);
    EXPECT_EQ(tree.Nodes[i].Parent, expected.Nodes[i].Parent);
    EXPECT_EQ(tree.Nodes[i].ImageIndex, int32_t(i));
    EXPECT_EQ(FieldText(tree.Nodes[i].Data.Folder), FieldText(expected.Nodes[i].Data.Folder));
  }
  EXPECT_EQ(FieldText(tree.Nodes[3].Data.Folder), Documents() + "/视频转换文件/hd/");
  EXPECT_EQ(int32_t(tree.Nodes[10].Data.Kind), 65547);
  int32_t listCount = -1;
  ASSERT_TRUE(in.Int32(listCount));
  EXPECT_EQ(listCount, 0);
  // After the tree and the list count nothing but the settings remains, so the settings are the
  // file's last ProfileSettingsSize bytes.
  EXPECT_EQ(in.Remaining(), ProfileSettingsSize);
}

// Offsets of the stored tree and settings, counted by hand from the layout.
TEST_F(UserProfileTest, TheUserFileKeepsItsLayoutByteForByte) {
  SaveGuestProfile(3);
  const std::vector<uint8_t> data = Unscrambled(PathOf("guest.dat"));
  EXPECT_EQ(IntAt(data, 0), 11) << "node count";
  // Node 0: parent -1, image 0, kind 65536, name, folder, text length.
  EXPECT_EQ(IntAt(data, 4), -1);
  EXPECT_EQ(IntAt(data, 8), 0);
  EXPECT_EQ(IntAt(data, 12), 65536);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[16])), "视频转换");
  // The stored length counts the terminator: four three-byte UTF-8 characters give 12 bytes plus
  // 1, so 13.
  const size_t textLength = std::string_view("视频转换").size() + 1;
  // The text length sits at 336, so the kind and the fields after it take 324 bytes from offset
  // 12.
  EXPECT_EQ(IntAt(data, 12 + 324), int32_t(textLength));
  EXPECT_EQ(data[12 + 324 + 4 + textLength - 1], 0) << "the text's terminator";
  // Node 1 follows: parent 0, image 1.
  const size_t node1 = 12 + 324 + 4 + textLength;
  EXPECT_EQ(IntAt(data, node1), 0);
  EXPECT_EQ(IntAt(data, node1 + 4), 1);
  // The list (count 3 and three bytes) ends where the settings begin.
  const size_t settings = data.size() - ProfileSettingsSize;
  // The count is followed by its three 0x5A bytes, so it sits 3 + 4 = 7 bytes before the settings.
  EXPECT_EQ(IntAt(data, settings - 7), 3);
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + ptrdiff_t(settings) - 3, data.begin() + ptrdiff_t(settings)),
            std::vector<uint8_t>(3, 0x5A));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[settings])), "/media/films");
  EXPECT_EQ(data[settings + 768], 1) << "snapshot kind";
  EXPECT_EQ(IntAt(data, settings + 769), 3) << "thread priority";
  EXPECT_EQ(IntAt(data, settings + 773), 7) << "thread count choice";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[settings + 777])), "MP4");
  // The three bytes at settings offsets 1845 to 1847 are saved as 1.
  EXPECT_EQ((std::vector<uint8_t>{data[settings + 1845], data[settings + 1846], data[settings + 1847]}),
            (std::vector<uint8_t>{1, 1, 1}));
}

TEST_F(UserProfileTest, SettingsTreeAndListComeBackFromTheSavedFile) {
  SaveGuestProfile(5);
  // The count is reset so that reading 5 afterwards can only come from loading the file.
  tasks_.count = 0;
  auto profile = MakeProfile();
  const TProfileReport report = profile->Open();
  EXPECT_FALSE(report.Created);
  EXPECT_FALSE(report.Damaged);
  EXPECT_TRUE(report.Problems.empty()) << report.Problems.front();
  EXPECT_EQ(tasks_.count, 5);
  EXPECT_EQ(profile->ThreadCountChoice(), 7);
  EXPECT_EQ(profile->LastFolder(), "/media/films");
  EXPECT_EQ(profile->Tree().Nodes.size(), 11u);
  EXPECT_EQ(profile->UserName(), "guest");
}

TEST_F(UserProfileTest, AnotherUserOpensTheFileOfThatName) {
  fs::create_directories(Profiles());
  // The record is zero-filled, so the user names and second text are terminated, and default.dat
  // holds only this record.
  TUserRecord record{};
  SetFieldText(record.UserName, "alice");
  SetFieldText(record.SecondText, "工作室");
  std::vector<uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  WriteScrambled(PathOf("default.dat"), bytes);
  auto profile = MakeProfile();
  // Created is true because no file for this user exists yet. alice.dat is made, and guest.dat is
  // never made.
  EXPECT_TRUE(profile->Open().Created);
  EXPECT_EQ(profile->UserName(), "alice");
  EXPECT_EQ(profile->SecondUserText(), "工作室");
  EXPECT_TRUE(fs::exists(PathOf("alice.dat")));
  EXPECT_FALSE(fs::exists(PathOf("guest.dat")));

  // "guest" never reads the second text.
  SetFieldText(record.UserName, "guest");
  std::memcpy(bytes.data(), &record, sizeof record);
  WriteScrambled(PathOf("default.dat"), bytes);
  auto guest = MakeProfile();
  guest->Open();
  EXPECT_EQ(guest->SecondUserText(), "");
}

TEST_F(UserProfileTest, AUserNameThatIsNoFileNameMakesTheUserGuest) {
  fs::create_directories(Profiles());
  // Each name would either leave the Profiles folder or be empty, and each must fall back to guest
  // with a problem reported.
  for (const char* name : {"../escape", "", "a/b", ".."}) {
    TUserRecord record{};
    SetFieldText(record.UserName, name);
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    WriteScrambled(PathOf("default.dat"), bytes);
    const std::string before = ReadFileBytes(PathOf("default.dat"));
    auto profile = MakeProfile();
    const TProfileReport report = profile->Open();
    EXPECT_EQ(profile->UserName(), "guest") << name;
    EXPECT_FALSE(report.Problems.empty()) << name;
    EXPECT_EQ(ReadFileBytes(PathOf("default.dat")), before) << name << ": the file is left alone";
  }
  // escape.dat would sit one level above Profiles if "../escape" had been used as a file name.
  EXPECT_FALSE(fs::exists(dir_.File("escape.dat")));
}

// A damaged task list: the tree and the settings (the file's last bytes)
// are still read, the list is empty, the file is kept as it was and a copy
// is kept beside it.
TEST_F(UserProfileTest, ADamagedTaskListLeavesTheSettingsAndTheFile) {
  SaveGuestProfile(4);
  std::vector<uint8_t> data = Unscrambled(PathOf("guest.dat"));
  // The list here is a 4-byte count and four bytes of 0x5A, so it starts 8 bytes before the
  // settings.
  const size_t listStart = data.size() - ProfileSettingsSize - 4 - 4;
  ASSERT_EQ(IntAt(data, listStart), 4);
  // The count claims far more bytes than remain, so the task store's read of the list fails.
  const int32_t millions = 7'000'000;
  std::memcpy(&data[listStart], &millions, sizeof millions);
  WriteScrambled(PathOf("guest.dat"), data);
  const std::string damaged = ReadFileBytes(PathOf("guest.dat"));

  auto profile = MakeProfile();
  const TProfileReport report = profile->Open();
  EXPECT_TRUE(report.Damaged);
  EXPECT_EQ(tasks_.count, 0);
  EXPECT_EQ(profile->ThreadCountChoice(), 7) << "the settings it could read";
  EXPECT_EQ(profile->LastFolder(), "/media/films");
  EXPECT_EQ(profile->Tree().Nodes.size(), 11u);
  EXPECT_EQ(ReadFileBytes(PathOf("guest.dat")), damaged) << "opening writes nothing over it";
  // The damaged content is copied beside the file under the name guest.dat.damaged.
  EXPECT_EQ(ReadFileBytes(PathOf("guest.dat.damaged")), damaged);
}

TEST_F(UserProfileTest, CutOrGarbledFilesOpenWithWhatCouldBeRead) {
  SaveGuestProfile(2);
  const std::vector<uint8_t> whole = Unscrambled(PathOf("guest.dat"));
  struct TCase {
    const char* what;
    std::vector<uint8_t> content;
    bool settingsKept;
  };
  std::vector<uint8_t> hugeTree = whole;
  const int32_t count = 0x7FFFFFFF;
  std::memcpy(hugeTree.data(), &count, sizeof count);
  std::vector<uint8_t> badText = whole;
  const int32_t length = 1 << 28;
  // Offset 336 is node 0's text length, the same position the layout test checks.
  std::memcpy(&badText[12 + 324], &length, sizeof length);
  // 100 bytes end inside node 0, which alone takes 353 bytes, so the settings tail is missing too.
  const std::vector<uint8_t> cases_cut(whole.begin(), whole.begin() + 100);
  const TCase cases[] = {
      {"a node count in the billions", hugeTree, true},
      {"a node text longer than the file", badText, true},
      {"cut inside the tree", cases_cut, false},
      {"empty", {}, false},
  };
  for (const TCase& c : cases) {
    WriteScrambled(PathOf("guest.dat"), c.content);
    // A nonzero count before opening shows that a damaged file leaves no task behind.
    tasks_.count = 9;
    auto profile = MakeProfile();
    const TProfileReport report = profile->Open();
    EXPECT_TRUE(report.Damaged) << c.what;
    EXPECT_EQ(tasks_.count, 0) << c.what << ": no task is restored";
    EXPECT_EQ(profile->Tree().Nodes.size(), 11u) << c.what << ": the default tree";
    // Full-length files still carry the saved settings at their end, where the 7 comes back. Cut
    // or empty files give the default of 1.
    EXPECT_EQ(profile->ThreadCountChoice(), c.settingsKept ? 7 : 1) << c.what;
  }
}

TEST_F(UserProfileTest, SettingsOutOfRangeTakeTheirDefaults) {
  SaveGuestProfile(0);
  std::vector<uint8_t> data = Unscrambled(PathOf("guest.dat"));
  const size_t settings = data.size() - ProfileSettingsSize;
  // Kind 9 and priority 40 are out of range. The 256 non-zero bytes leave the folder text
  // unterminated. That makes three problems, and Damaged is not set.
  data[settings + 768] = 9;
  const int32_t priority = 40;
  std::memcpy(&data[settings + 769], &priority, sizeof priority);
  std::memset(&data[settings], 'x', 256);  // a folder text without terminator
  WriteScrambled(PathOf("guest.dat"), data);
  auto profile = MakeProfile();
  const TProfileReport report = profile->Open();
  EXPECT_FALSE(report.Damaged);
  EXPECT_EQ(report.Problems.size(), 3u);
  EXPECT_EQ(profile->SnapshotKind(), 1);
  EXPECT_EQ(profile->ThreadPriority(), 3);
  // The thread count choice was left intact, so it keeps the saved 7 while the other settings fall
  // back.
  EXPECT_EQ(profile->ThreadCountChoice(), 7);
  EXPECT_EQ(profile->LastFolder(), "");
}

// Saves a profile with a long task list while files may not grow above
// 8 KB; with `ignoreSignal` the write fails instead of killing the process.
// Exits 0 when Save reported the failure.
[[noreturn]] void SaveOverTheSizeLimit(TUserProfile& profile, TListStore& tasks,
                                       bool ignoreSignal) {
  // 65,536 one-byte tasks push the file past the 8192-byte limit set below.
  tasks.count = 64 * 1024;
  // Without SIG_IGN the oversized write raises SIGXFSZ, whose default action kills the process.
  // Ignored, the write fails instead.
  if (ignoreSignal) std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{8192, 8192};
  setrlimit(RLIMIT_FSIZE, &limit);
  // _Exit skips destructors and atexit handlers in the death-test child. Code 0 means Save
  // reported failure.
  std::_Exit(profile.Save() ? 1 : 0);
}

TEST_F(UserProfileTest, ASaveCutByAKillOrAFullDiskLeavesTheOldProfile) {
  SaveGuestProfile(3);
  const std::string before = ReadFileBytes(PathOf("guest.dat"));
  auto profile = MakeProfile();
  profile->Open();

  // The killed save must not have replaced guest.dat.
  EXPECT_EXIT(SaveOverTheSizeLimit(*profile, tasks_, false), ::testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EQ(ReadFileBytes(PathOf("guest.dat")), before);
  // Here Save must see the failed write, return false and leave guest.dat unchanged.
  EXPECT_EXIT(SaveOverTheSizeLimit(*profile, tasks_, true), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFileBytes(PathOf("guest.dat")), before);

  // The killed save left its temporary file; the next opening removes it
  // and reads the old profile.
  auto temporaries = [&] {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(Profiles()))
      found += entry.path().filename().string().starts_with(".guest.dat.");
    return found;
  };
  // Exactly one is left, by the killed save. The save that saw the error left none.
  EXPECT_EQ(temporaries(), 1);
  tasks_.count = 0;
  auto reopened = MakeProfile();
  const TProfileReport report = reopened->Open();
  EXPECT_FALSE(report.Damaged);
  EXPECT_EQ(tasks_.count, 3);
  // Opening removed the leftover and read the old profile with its 3 tasks.
  EXPECT_EQ(temporaries(), 0);
}

TEST_F(UserProfileTest, NothingIsWrittenWhereTheFolderCannotBeMade) {
  // A plain file where a folder is needed makes the profile folder impossible to create.
  WriteFileBytes(dir_.File("plain-file"), "x");
  TUserProfile profile(dir_.File("plain-file") + "/Profiles", Documents(), tasks_, catalogue_);
  const TProfileReport report = profile.Open();
  EXPECT_FALSE(report.Problems.empty());
  EXPECT_FALSE(profile.Save());
  // The error names the blocking path.
  EXPECT_NE(profile.LastError().find("plain-file"), std::string::npos) << profile.LastError();
  EXPECT_EQ(ReadFileBytes(dir_.File("plain-file")), "x");
}

TEST_F(UserProfileTest, SnapshotNamesCountUpInTheSnapshotFolder) {
  auto profile = MakeProfile();
  profile->SetSnapshotFolder(dir_.File("shots"));
  const std::string first = profile->NextSnapshotPath("/films/clip.avi");
  // The snapshot name is the source's base name, a three-digit counter and an extension chosen by
  // the kind: kind 1 gives jpg.
  EXPECT_EQ(first, dir_.File("shots") + "/clip000.jpg");
  EXPECT_TRUE(fs::is_directory(dir_.File("shots"))) << "made on demand";
  WriteFileBytes(first, "");
  // An existing name moves the counter on to the next free number.
  EXPECT_EQ(profile->NextSnapshotPath("/films/clip.avi"), dir_.File("shots") + "/clip001.jpg");
  profile->SetSnapshotKind(4);
  // Kind 4 gives png, and no png exists yet, so counting starts again at 000.
  EXPECT_EQ(profile->NextSnapshotPath("clip.avi"), dir_.File("shots") + "/clip000.png");
  profile->SetSnapshotKind(9);
  EXPECT_EQ(profile->SnapshotKind(), 4) << "an unknown kind is ignored";

  for (int n = 0; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/many%03d.png", n);
    WriteFileBytes(dir_.File("shots") + name, "");
  }
  // With every number from 000 to 999 taken, the last name is returned again.
  EXPECT_EQ(profile->NextSnapshotPath("many.mov"), dir_.File("shots") + "/many999.png");

  profile->SetSnapshotFolder(dir_.File("missing/deeper"));
  // Only the last folder level is made, so a missing parent gives an empty path.
  EXPECT_EQ(profile->NextSnapshotPath("clip.avi"), "") << "made one level only";
  profile->SetSnapshotFolder("");
  EXPECT_EQ(profile->NextSnapshotPath("clip.avi"), "");
}

TEST_F(UserProfileTest, WithoutADocumentsFolderTheDefaultFoldersStayEmpty) {
  // An empty documents path leaves both default folders empty.
  TUserProfile profile(Profiles(), "", tasks_, catalogue_);
  profile.Open();
  EXPECT_EQ(profile.OutputFolder(), "");
  EXPECT_EQ(profile.SnapshotFolder(), "");
  // An output folder set later is made, with its parents, when read.
  profile.SetOutputFolder(dir_.File("a/b/c"));
  EXPECT_EQ(profile.OutputFolder(), dir_.File("a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir_.File("a/b/c")));
}

class EnvironmentOverride {
 public:
  // The old value is kept so the destructor can restore it, or unset the variable when there was
  // none.
  EnvironmentOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvironmentOverride() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Held as a pointer, so the name must outlive the override. The tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserFolders, TheDocumentsFolderComesFromTheDesktopsUserDirs) {
  TempDir home;
  EnvironmentOverride homeVariable("HOME", home.Path());
  EnvironmentOverride config("XDG_CONFIG_HOME", home.File("config"));
  // Without a user-dirs file the result is HOME followed by /Documents.
  EXPECT_EQ(XdgDocumentsFolder(), home.Path() + "/Documents") << "no user-dirs file";
  fs::create_directories(home.File("config"));
  WriteFileBytes(home.File("config/user-dirs.dirs"),
                 "# written by xdg-user-dirs-update\n"
                 "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                 "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
  // $HOME in the file is replaced by the HOME variable.
  EXPECT_EQ(XdgDocumentsFolder(), home.Path() + "/文档");
  WriteFileBytes(home.File("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n");
  // The trailing slash is dropped.
  EXPECT_EQ(XdgDocumentsFolder(), "/srv/docs");
  WriteFileBytes(home.File("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"relative\"\n");
  EXPECT_EQ(XdgDocumentsFolder(), home.Path() + "/Documents") << "only full paths count";
  {
    EnvironmentOverride noHome("HOME", "");
    // An empty HOME gives an empty result.
    EXPECT_EQ(XdgDocumentsFolder(), "");
  }
}

}  // namespace
}  // namespace vidora
