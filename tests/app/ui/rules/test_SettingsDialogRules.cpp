// The settings dialogs' rules without a window: the items and the
// after-batch mapping, what OK writes into the profile (every field, all or
// nothing when a value is out of range, folders measured in bytes), what the
// reset sets and leaves, and the output-format OK over a real catalogue
// (saved, read back at the next start, put back when it cannot be saved).
#include "SettingsDialogRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "SettingsTestSupport.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;
using test::SettingsBytes;
using test::TSettingsHome;
using test::TSettingsRun;

// Each table is read by position, so the thread count choice 15 stands for "16个".
TEST(SettingsDialogRules, ItemsStandForTheirPositions) {
  EXPECT_STREQ(ThreadCountItems[0], "1个");
  EXPECT_STREQ(ThreadCountItems[1], "2个（推荐）");
  EXPECT_STREQ(ThreadCountItems[15], "16个");
  EXPECT_STREQ(ThreadPriorityItems[3], "正常优先级运行");
  EXPECT_STREQ(ThreadPriorityItems[6], "独占优先级运行");
  EXPECT_STREQ(SnapshotKindItems[1], "JPEG");
  EXPECT_STREQ(AfterBatchItems[OpenOutputFolderChoice], "打开输出目录");
}

TEST(SettingsDialogRules, AfterBatchChoicesMapToActions) {
  const struct {
    int choice;
    int32_t action;
  } choiceToAction[] = {{0, AfterBatchNone},          {1, AfterBatchOpenOutputFolder},
                        {2, AfterBatchExit},          {3, AfterBatchShutDown},
                        {4, AfterBatchHibernate},     {5, AfterBatchScreenSaver},
                        {-1, AfterBatchNone},         {6, AfterBatchNone}};
  // Choices outside 0..5 map to AfterBatchNone.
  for (const auto& c : choiceToAction)
    EXPECT_EQ(AfterBatchActionOfChoice(c.choice), c.action) << c.choice;
  const struct {
    int32_t action;
    int choice;
  } actionToChoice[] = {{AfterBatchNone, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3},
                        {4, 4},              {5, 5}, {6, 0}, {-2, 0}};
  // Actions outside 0..5 map back to the first choice, 0.
  for (const auto& c : actionToChoice)
    EXPECT_EQ(AfterBatchChoiceOfAction(c.action), c.choice) << c.action;
}

TEST(SettingsDialogRules, FoldersAreMeasuredInBytesOfTheirField) {
  // "视" takes three bytes: 85 of them are 255 bytes, the most a field keeps.
  std::string fits;
  for (int i = 0; i < 85; ++i) fits += "视";
  // 85 characters of three bytes each are exactly SettingsFolderCapacity bytes, which the field
  // accepts.
  ASSERT_EQ(fits.size(), SettingsFolderCapacity);
  EXPECT_EQ(CheckSettingsFolder(TSettingsFolder::Output, fits), "");
  // An empty folder is accepted.
  EXPECT_EQ(CheckSettingsFolder(TSettingsFolder::Snapshot, ""), "");

  const std::string tooLong = fits + "a";
  // One more byte is refused. The message names the field, the measured length 256 and the limit
  // 255.
  const std::string message = CheckSettingsFolder(TSettingsFolder::Output, tooLong);
  EXPECT_NE(message.find("音视频文件存储路径太长"), std::string::npos) << message;
  EXPECT_NE(message.find("256"), std::string::npos) << message;
  EXPECT_NE(message.find("255"), std::string::npos) << message;
  EXPECT_NE(CheckSettingsFolder(TSettingsFolder::Snapshot, tooLong).find("截图存储路径"),
            std::string::npos);
  // A string that holds a NUL byte is refused even though it is only four bytes.
  EXPECT_NE(CheckSettingsFolder(TSettingsFolder::Snapshot, std::string("/a\0b", 4)), "");
}

class SettingsRulesTest : public ::testing::Test {
 protected:
  TSettingsHome home_;
  // run_ is built from home_, so it must stay declared after home_ for home_ to exist first.
  TSettingsRun run_{home_};
  TUserProfile& profile_ = run_.profile;
};

TEST_F(SettingsRulesTest, TheControlsStartWithTheProfilesValues) {
  // Non-default values, plus a missing documents folder, show that DefaultSetValuesOf reads the
  // profile and remakes the output folder.
  profile_.SetThreadCountChoice(7);
  profile_.SetThreadPriority(5);
  profile_.SetSnapshotKind(4);
  profile_.SetMinimizeToTray(false);
  profile_.SetAutoOptimize(false);
  fs::remove_all(home_.Documents());

  // The second argument is the after-batch choice, and it passes into the values unchanged.
  const TDefaultSetValues values = DefaultSetValuesOf(profile_, 3);
  EXPECT_EQ(values.ThreadCountChoice, 7);
  EXPECT_EQ(values.ThreadPriority, 5);
  EXPECT_EQ(values.SnapshotKind, 4);
  EXPECT_FALSE(values.MinimizeToTray);
  EXPECT_TRUE(values.PreviewOnConvert);
  EXPECT_FALSE(values.AutoOptimize);
  EXPECT_EQ(values.AfterBatchChoice, 3);
  EXPECT_EQ(values.OutputFolder, home_.Documents() + "/视频转换文件/");
  EXPECT_EQ(values.SnapshotFolder, home_.Documents() + "/视频转换文件/视频快照/");
  EXPECT_TRUE(fs::is_directory(values.OutputFolder)) << "reading the output folder makes it";
}

TEST_F(SettingsRulesTest, OkWritesEveryValueIntoTheProfile) {
  const TDefaultSetValues cases[] = {
      {home_.File("out/a"), home_.File("shots/a"), 0, 0, 0, 15, false, false, false},
      {home_.File("out/b"), home_.File("shots/b"), 4, 5, 6, 0, true, true, true},
      {"", "", 2, 1, 3, 1, true, false, true},
  };
  for (const TDefaultSetValues& values : cases) {
    // Starts non-empty, to show that a successful OK clears the message.
    std::string message = "stale";
    ASSERT_TRUE(ApplyDefaultSetValues(values, profile_, message)) << message;
    EXPECT_EQ(message, "");
    EXPECT_EQ(FieldText(profile_.Settings().OutputFolder), values.OutputFolder);
    EXPECT_EQ(profile_.SnapshotFolder(), values.SnapshotFolder);
    EXPECT_EQ(profile_.SnapshotKind(), values.SnapshotKind);
    EXPECT_EQ(profile_.ThreadPriority(), values.ThreadPriority);
    EXPECT_EQ(profile_.ThreadCountChoice(), values.ThreadCountChoice);
    EXPECT_EQ(profile_.PreviewOnConvert(), values.PreviewOnConvert);
    EXPECT_EQ(profile_.MinimizeToTray(), values.MinimizeToTray);
    EXPECT_EQ(profile_.AutoOptimize(), values.AutoOptimize);
  }
  // "16个" is choice 15, kept through a save and the next start.
  std::string message;
  TDefaultSetValues values = cases[0];
  values.ThreadCountChoice = 15;
  ASSERT_TRUE(ApplyDefaultSetValues(values, profile_, message));
  ASSERT_TRUE(profile_.Save()) << profile_.LastError();
  TSettingsRun next(home_);
  EXPECT_EQ(next.profile.ThreadCountChoice(), 15);
}

TEST_F(SettingsRulesTest, AValueOutOfRangeRefusesTheWholeOk) {
  // "/" plus 255 bytes is 256, one past the capacity.
  const std::string longFolder = "/" + std::string(SettingsFolderCapacity, 'x');
  const struct {
    const char* what;
    // Each case spoils one field of otherwise valid values; the lambdas capture nothing, so they
    // convert to this plain function pointer.
    void (*spoil)(TDefaultSetValues&, const std::string&);
    const char* named;
  } cases[] = {
      {"output folder", [](TDefaultSetValues& v, const std::string& f) { v.OutputFolder = f; },
       "音视频文件存储路径"},
      {"snapshot folder", [](TDefaultSetValues& v, const std::string& f) { v.SnapshotFolder = f; },
       "截图存储路径"},
      {"kind 5", [](TDefaultSetValues& v, const std::string&) { v.SnapshotKind = 5; },
       "默认输出快照图片格式"},
      {"kind -1", [](TDefaultSetValues& v, const std::string&) { v.SnapshotKind = -1; },
       "默认输出快照图片格式"},
      {"after batch 6", [](TDefaultSetValues& v, const std::string&) { v.AfterBatchChoice = 6; },
       "任务完成后执行"},
      {"priority 7", [](TDefaultSetValues& v, const std::string&) { v.ThreadPriority = 7; },
       "后台转换优先级"},
      {"count 16", [](TDefaultSetValues& v, const std::string&) { v.ThreadCountChoice = 16; },
       "同时转换任务数"},
      {"count -1", [](TDefaultSetValues& v, const std::string&) { v.ThreadCountChoice = -1; },
       "同时转换任务数"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every other value differs from the profile, so a half-done OK shows.
    TDefaultSetValues values{home_.File("new/out"), home_.File("new/shots"), 4, 0, 6, 15,
                             false, false, false};
    c.spoil(values, longFolder);
    // The profile's settings are compared byte for byte before and after, so even one partly
    // written field would show.
    const std::string before = SettingsBytes(profile_);
    std::string message;
    EXPECT_FALSE(ApplyDefaultSetValues(values, profile_, message));
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    // The message equals what the check alone gives, which means the check runs before anything is
    // written.
    EXPECT_EQ(message, CheckDefaultSetValues(values));
    EXPECT_EQ(SettingsBytes(profile_), before) << "nothing was written";
  }
}

TEST_F(SettingsRulesTest, ResetSetsTheDefaultsAndLeavesTheRest) {
  const TDefaultSetValues changed{home_.File("elsewhere/out"), home_.File("elsewhere/shots"),
                                  4, 0, 6, 15, false, false, false};
  std::string message;
  ASSERT_TRUE(ApplyDefaultSetValues(changed, profile_, message));
  profile_.SetLastFolder("/last/used");
  TFormatParameters format = profile_.DefaultFormat();
  SetFieldText(format.FormatKey, "MKV");
  profile_.SetDefaultFormat(format);
  ASSERT_TRUE(profile_.Save());
  // The saved file is kept as bytes, and the folders are removed, so the test can see the reset
  // remake them without saving.
  const std::string onDisk = home_.UserFileBytes();
  fs::remove_all(home_.Documents() + "/视频转换文件");

  // The reset returns the values the dialog shows and writes them into the profile. The last
  // folder and the default format are left as they were.
  const TDefaultSetValues shown = ResetProfileToDefaults(profile_);
  const TDefaultSetValues expected{home_.Documents() + "/视频转换文件/",
                                   home_.Documents() + "/视频转换文件/视频快照/",
                                   1, OpenOutputFolderChoice, 3, 1, true, true, true};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(DefaultSetValuesOf(profile_, OpenOutputFolderChoice), expected) << "in the profile";
  EXPECT_TRUE(fs::is_directory(expected.OutputFolder));
  EXPECT_TRUE(fs::is_directory(expected.SnapshotFolder));
  EXPECT_EQ(profile_.LastFolder(), "/last/used");
  EXPECT_EQ(FieldText(profile_.DefaultFormat().FormatKey), "MKV");
  EXPECT_EQ(home_.UserFileBytes(), onDisk) << "the reset is saved with the next save";
}

// ---------------------------------------------------------------------------
// "输出格式设置"

class OutputFormatRulesTest : public SettingsRulesTest {
 protected:
  void SetUp() override {
    // The panel is filled from the catalogue the run loaded, starting at class 0 and format 0.
    panel_.Initialise(run_.catalogue, 0, 0);
    ASSERT_NE(run_.catalogue.DefaultFormat(), nullptr);
  }
  // Selects a format in the panel as the user would, by class and name.
  void SelectFormat(const std::string& name) {
    // The class is selected first because the format list holds only the selected class's formats;
    // the assert confirms the format was reached.
    const TFormatRow* row = run_.catalogue.FindRow(name);
    ASSERT_NE(row, nullptr) << name;
    const auto& classes = panel_.Classes().Items;
    for (size_t i = 0; i < classes.size(); ++i)
      if (classes[i].Row->Record.ClassId == row->Record.ClassId) panel_.SelectClass(int(i));
    const auto& formats = panel_.Formats().Items;
    for (size_t i = 0; i < formats.size(); ++i)
      if (formats[i].Row == row) panel_.SelectFormat(int(i));
    ASSERT_EQ(panel_.SelectedFormat(), row);
  }
  void Pick(TChoiceList list, const std::string& entry) {
    // The entry is found by its text. When it is missing, ADD_FAILURE marks the test as failed but
    // lets it carry on.
    const auto& items = panel_.List(list).Items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == entry) return panel_.SelectChoice(list, int(i));
    ADD_FAILURE() << entry << " is not in list " << int(list);
  }

  TConvertFormatModel panel_;
};

TEST_F(OutputFormatRulesTest, OkWritesTheChoicesAndTheDefaultIntoTheSavedCatalogue) {
  const std::string name = "MKV (H.264/AAC)";
  const std::string previousDefault = run_.catalogue.DefaultFormat()->Name();
  ASSERT_NE(previousDefault, name);
  // The first pass saves the choices without changing the default, the second makes the format the
  // default. Each pass is checked in a fresh run that reads the saved catalogue from disk.
  for (const bool makeDefault : {false, true}) {
    SCOPED_TRACE(makeDefault);
    SelectFormat(name);
    Pick(clFrameSizes, "640*360");
    Pick(clVideoBitRates, makeDefault ? "500" : "2000");
    std::string message;
    ASSERT_TRUE(ApplyOutputFormatChoices(run_.catalogue, panel_, makeDefault, message));

    TSettingsRun next(home_);
    const TFormatRow* format = next.catalogue.FindRow(name);
    EXPECT_EQ(int32_t(format->Record.Parameters.Width), 640);
    EXPECT_EQ(int32_t(format->Record.Parameters.VideoBitRate), makeDefault ? 500 : 2000);
    EXPECT_EQ(next.catalogue.DefaultFormat()->Name(), makeDefault ? name : previousDefault);
  }
}

TEST_F(OutputFormatRulesTest, ACatalogueThatCannotBeSavedIsPutBack) {
  SelectFormat("MKV (H.264/AAC)");
  TFormatRow* format = panel_.SelectedFormat();
  const TFormatParameters block = format->Record.Parameters;
  const TFormatRow* previousDefault = run_.catalogue.DefaultFormat();
  Pick(clFrameSizes, "640*360");
  // A folder under a plain file can never be made.
  test::WriteFileBytes(home_.File("plain"), "x");
  // The profiles folder is placed under a plain file, so saving the catalogue must fail.
  run_.catalogue.SetProfilesFolder(home_.File("plain") + "/Profiles");

  std::string message;
  // A failed save returns false, and the message names the folder it could not write.
  EXPECT_FALSE(ApplyOutputFormatChoices(run_.catalogue, panel_, true, message));
  EXPECT_NE(message.find("无法保存"), std::string::npos) << message;
  EXPECT_NE(message.find(home_.File("plain")), std::string::npos) << message;
  // The parameters are compared byte for byte, showing that every field was put back and not just
  // the frame size picked above.
  EXPECT_EQ(std::memcmp(&format->Record.Parameters, &block, sizeof block), 0);
  EXPECT_EQ(run_.catalogue.DefaultFormat(), previousDefault);
  // The default flags are put back too: the previous default keeps 1 and the chosen format keeps
  // 0.
  EXPECT_EQ(int32_t(previousDefault->Record.DefaultFlag), 1);
  EXPECT_EQ(int32_t(format->Record.DefaultFlag), 0);
}

}  // namespace
}  // namespace vidora
