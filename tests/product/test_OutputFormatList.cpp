// TOutputFormatList: loading and saving "Profiles/CFList.dat" with its copy
// and backup files, an interrupted save, damaged files, the combo items,
// the selection of a task's format, defaults, new classes, formats named by
// saved tasks, codec-name lookups and icon loading.
#include "OutputFormatList.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "CatalogueTestSupport.h"
#include "FileScrambler.h"
#include "ResPackage.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::ClassRow;
using test::FormatRow;
using test::ReadFileBytes;
using test::TempDir;

// 视频 (0): MP4, MKV (default); 音频 (1): MP3; 光盘 (3): no format.
void FillSample(TOutputFormatList& catalogue) {
  catalogue.SetSeriesName("Vidora Video Converter Series");
  catalogue.SetCatalogueTag("自动");
  catalogue.AppendRow(ClassRow("视频", 0, 0));
  catalogue.AppendRow(FormatRow("MP4", 0, "mp4"));
  catalogue.AppendRow(FormatRow("MKV", 0, "mkv"));
  catalogue.AppendRow(ClassRow("音频", 1, 1));
  catalogue.AppendRow(FormatRow("MP3", 1, "mp3"));
  // Ids 0, 1 and 3 leave 2 free, which AddClass and EnsureFormat take later. Icon index 5 lies
  // beyond the icon counts used in the combo tests.
  catalogue.AppendRow(ClassRow("光盘", 3, 5));
  // With false, SetDefault only moves the flag in memory; nothing is saved, as
  // SetDefaultMovesTheFlagAndSavesOnRequest shows.
  catalogue.SetDefault(*catalogue.FindRow("mkv"), false);
  // Pairs map a display name to a codec name; CodecName and CodecDisplayName look them up in
  // either direction.
  catalogue.AddCodecPair("H.264", "h264");
  catalogue.AddCodecPair("XviD", "xvid");
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list rather than a failure.
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
        names.push_back(entry->d_name);
    closedir(dir);
  }
  // readdir returns names in no fixed order, so they are sorted before being compared.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Names(const TComboItems& items) {
  std::vector<std::string> names;
  for (const TComboItem& item : items.Items) names.push_back(item.Text);
  return names;
}

class OutputFormatListTest : public ::testing::Test {
 protected:
  // The folder is not made here; the tests rely on Save creating it.
  std::string Profiles() const { return dir_.File("Profiles"); }
  std::string PathOf(const char* name) const { return Profiles() + "/" + name; }

  TempDir dir_;
};

TEST_F(OutputFormatListTest, AMissingFileLeavesTheCatalogueEmpty) {
  TOutputFormatList catalogue(Profiles());
  const TCatalogueLoadResult result = catalogue.Load();
  EXPECT_EQ(result.Status, TCatalogueStatus::Missing);
  EXPECT_EQ(catalogue.RowCount(), 0u);
  EXPECT_EQ(catalogue.DefaultFormat(), nullptr);
  // Load writes nothing when the file is absent: no copy and no Profiles folder.
  EXPECT_TRUE(FilesIn(dir_.Path()).empty()) << "no copy of a file that is not there";
}

TEST_F(OutputFormatListTest, SaveWritesAScrambledFileThatLoadReadsBackAndCopies) {
  TOutputFormatList saved(Profiles());
  FillSample(saved);
  ASSERT_TRUE(saved.Save()) << "the Profiles folder is created";
  const std::string file = ReadFileBytes(PathOf(CatalogueFileName));
  std::vector<uint8_t> plain(file.begin(), file.end());
  // Content() returns the plain serialized bytes; the file only equals them after unscrambling
  // with the default key.
  ASSERT_NE(plain, saved.Content()) << "the file is scrambled";
  ASSERT_TRUE(UnscrambleBytes(plain));
  EXPECT_EQ(plain, saved.Content());

  TOutputFormatList loaded(Profiles());
  const TCatalogueLoadResult result = loaded.Load();
  EXPECT_EQ(result.Status, TCatalogueStatus::Loaded);
  EXPECT_TRUE(result.Problems.empty());
  // Loading flags the first format row while no default is known yet.
  saved.FindRow("MP4")->Record.DefaultFlag = 1;
  EXPECT_EQ(loaded.Content(), saved.Content());
  EXPECT_EQ(loaded.SeriesName(), "Vidora Video Converter Series");
  EXPECT_EQ(loaded.DefaultFormat(), loaded.FindRow("MKV"));
  // Load writes the copy file byte for byte from the scrambled file it read.
  EXPECT_EQ(ReadFileBytes(PathOf(CatalogueCopyFileName)), file) << "the copy is the raw file";
  EXPECT_EQ(FilesIn(Profiles()), (std::vector<std::string>{"Bef_CFList.dat", "CFList.dat"}))
      << "no backup before a save replaced a file, and no temporary file left";
}

TEST_F(OutputFormatListTest, TheFirstSaveKeepsTheOldCatalogueAndLaterSavesLeaveIt) {
  TOutputFormatList catalogue(Profiles());
  FillSample(catalogue);
  ASSERT_TRUE(catalogue.Save());
  const std::string first = ReadFileBytes(PathOf(CatalogueFileName));

  catalogue.Load();
  catalogue.AddClass("新分类");
  ASSERT_TRUE(catalogue.Save());
  const std::string second = ReadFileBytes(PathOf(CatalogueFileName));
  EXPECT_NE(second, first);
  // The second save replaces an existing file, so the backup now holds the first file's bytes.
  EXPECT_EQ(ReadFileBytes(PathOf(CatalogueBackupFileName)), first);

  catalogue.AddClass("再一个");
  ASSERT_TRUE(catalogue.Save());
  EXPECT_NE(ReadFileBytes(PathOf(CatalogueFileName)), second);
  // A later save does not overwrite the backup again.
  EXPECT_EQ(ReadFileBytes(PathOf(CatalogueBackupFileName)), first) << "the backup stays";
}

TEST_F(OutputFormatListTest, NothingIsSavedWhenTheFolderCannotBeMade) {
  // A regular file stands where a parent folder is needed, so the Profiles folder cannot be made.
  test::WriteFileBytes(dir_.File("plain-file"), "x");
  TOutputFormatList catalogue(dir_.File("plain-file") + "/Profiles");
  FillSample(catalogue);
  EXPECT_FALSE(catalogue.Save());
  // The failed save leaves nothing behind, not even a temporary file.
  EXPECT_EQ(FilesIn(dir_.Path()), std::vector<std::string>{"plain-file"});
}

// Saves a catalogue of 40 rows (about 60 KB) while files may not grow above
// 4 KB; with `ignoreSignal` the write fails instead of killing the process.
// Exits 0 when Save reported the failure.
[[noreturn]] void SaveLargeOverTheSizeLimit(const std::string& profiles, bool ignoreSignal) {
  // This runs in EXPECT_EXIT's child process, so the file size limit and the signal setting never
  // reach the test process.
  TOutputFormatList larger(profiles);
  larger.AppendRow(ClassRow("视频", 0));
  for (int i = 0; i < 40; ++i) larger.AppendRow(FormatRow("F" + std::to_string(i), 0));
  if (ignoreSignal) std::signal(SIGXFSZ, SIG_IGN);
  // With RLIMIT_FSIZE at 4096 bytes, a write past that size raises SIGXFSZ, which kills the
  // process by default. When the signal is ignored, the write fails with an error instead.
  const rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  // _Exit ends the child at once, without destructors or exit handlers; exit code 0 means Save
  // returned false.
  std::_Exit(larger.Save() ? 1 : 0);
}

TEST_F(OutputFormatListTest, AnInterruptedSaveLeavesThePreviousCatalogueReadable) {
  TOutputFormatList previous(Profiles());
  FillSample(previous);
  ASSERT_TRUE(previous.Save());
  const std::string before = ReadFileBytes(PathOf(CatalogueFileName));

  // The process dies in the middle of writing (the file size limit's signal).
  EXPECT_EXIT(SaveLargeOverTheSizeLimit(Profiles(), false), ::testing::KilledBySignal(SIGXFSZ), "");
  // The killed save was writing a separate temporary file, so CFList.dat still holds the earlier
  // bytes.
  EXPECT_EQ(ReadFileBytes(PathOf(CatalogueFileName)), before);

  // The write fails (the signal ignored): Save reports it and leaves no
  // temporary file.
  EXPECT_EXIT(SaveLargeOverTheSizeLimit(Profiles(), true), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFileBytes(PathOf(CatalogueFileName)), before);
  const std::vector<std::string> files = FilesIn(Profiles());
  // Names starting with '.' are the temporary files. The killed save leaves its file behind, while
  // the failed save removes its own, which leaves exactly one.
  EXPECT_EQ(std::count_if(files.begin(), files.end(),
                          [](const std::string& name) { return name[0] == '.'; }),
            1) << "only the temporary file of the killed save is left";

  TOutputFormatList loaded(Profiles());
  // The earlier catalogue still loads completely.
  EXPECT_EQ(loaded.Load().Status, TCatalogueStatus::Loaded);
  EXPECT_EQ(loaded.RowCount(), previous.RowCount());
}

TEST_F(OutputFormatListTest, DamagedFilesKeepWhatCouldBeReadAndSaySo) {
  TOutputFormatList saved(Profiles());
  FillSample(saved);
  ASSERT_TRUE(saved.Save());
  const std::string whole = ReadFileBytes(PathOf(CatalogueFileName));

  // Cut after the header, the first two rows and part of the third.
  const size_t header = 4 + 29 + 4 + 6 + 8;
  // The header fields add up to 51 bytes. The cut keeps the header, two whole records and 700
  // bytes of the third. Scrambled data cut short still unscrambles its whole blocks correctly, so
  // exactly two rows load.
  test::WriteFileBytes(PathOf(CatalogueFileName), whole.substr(0, header + 2 * FormatRecordSize + 700));
  TOutputFormatList cut(Profiles());
  TCatalogueLoadResult result = cut.Load();
  EXPECT_EQ(result.Status, TCatalogueStatus::Damaged);
  EXPECT_EQ(cut.RowCount(), 2u);
  ASSERT_FALSE(result.Problems.empty());
  // The first problem text names the file, so a message can tell the user which file is damaged.
  EXPECT_NE(result.Problems[0].find("CFList.dat"), std::string::npos) << result.Problems[0];

  // Unscrambling never fails, so these uniform bytes turn into garbage that only parsing rejects.
  test::WriteFileBytes(PathOf(CatalogueFileName), std::string(5000, '\x5A'));
  TOutputFormatList garbage(Profiles());
  EXPECT_EQ(garbage.Load().Status, TCatalogueStatus::Damaged);

  test::WriteFileBytes(PathOf(CatalogueFileName), "");
  TOutputFormatList empty(Profiles());
  // An empty file counts as damaged, not as missing.
  EXPECT_EQ(empty.Load().Status, TCatalogueStatus::Damaged);
  EXPECT_EQ(empty.RowCount(), 0u);
}

TEST(OutputFormatList, ComboItemsFollowTheRowsAndRememberTheDefault) {
  TOutputFormatList catalogue;
  FillSample(catalogue);
  TComboItems classes;
  // The second argument is the number of icons available; with 2 icons, the class with icon 5 gets
  // image index -1.
  catalogue.FillClassItems(classes, 2);
  EXPECT_EQ(Names(classes), (std::vector<std::string>{"视频", "音频", "光盘"}));
  EXPECT_EQ(classes.Items[0].ImageIndex, 0);
  EXPECT_EQ(classes.Items[1].ImageIndex, 1);
  EXPECT_EQ(classes.Items[2].ImageIndex, -1) << "icon 5 of 2 icons";
  EXPECT_EQ(classes.Items[1].Row, catalogue.FindRow("音频"));
  // The remembered class index is the item of the default format's class: MKV lies in the class at
  // item 0.
  EXPECT_EQ(catalogue.RememberedClassIndex(), 0);

  TComboItems formats;
  // With one icon, MP4's icon 0 is valid; remembered index 1 is MKV's place among the items.
  catalogue.FillFormatItems(0, formats, 1);
  EXPECT_EQ(Names(formats), (std::vector<std::string>{"MP4", "MKV"}));
  EXPECT_EQ(formats.Items[0].ImageIndex, 0);
  EXPECT_EQ(catalogue.RememberedFormatIndex(), 1);
  catalogue.FillFormatItems(1, formats, 0);
  EXPECT_EQ(Names(formats), std::vector<std::string>{"MP3"});
  // With no icons, every image index falls out of range and becomes -1.
  EXPECT_EQ(formats.Items[0].ImageIndex, -1);
  EXPECT_EQ(catalogue.RememberedFormatIndex(), -1) << "the default lies in another class";
  catalogue.FillFormatItems(3, formats, 0);
  // Class 3 has no format rows, so the list comes back empty.
  EXPECT_TRUE(formats.Items.empty());
}

TEST(OutputFormatList, EachClassIdLeadsToItsFirstClassRow) {
  TOutputFormatList catalogue;
  FillSample(catalogue);
  catalogue.AppendRow(ClassRow("视频 2", 0, 0));  // a later class row of a taken id
  catalogue.AppendRow(FormatRow("WAV", 9, "wav"));  // a format's id names no class
  // The map holds one entry per class id, taken from the first class row with that id; format rows
  // add no entries.
  const auto classes = catalogue.ClassRowsById();
  EXPECT_EQ(classes.size(), 3u);
  for (const int32_t id : {0, 1, 3}) {
    ASSERT_TRUE(classes.contains(id)) << id;
    EXPECT_EQ(classes.at(id), catalogue.FindClass(id)) << id;
  }
  EXPECT_EQ(classes.at(0)->Name(), "视频");
  EXPECT_FALSE(classes.contains(9));
  EXPECT_TRUE(TOutputFormatList().ClassRowsById().empty());
}

TEST(OutputFormatList, SelectingATasksFormatMovesBothCombos) {
  TOutputFormatList catalogue;
  FillSample(catalogue);
  TComboItems classes, formats;
  catalogue.FillClassItems(classes, 3);
  classes.Selected = 0;
  catalogue.FillFormatItems(0, formats, 3);
  formats.Selected = 1;

  // Class id 1 is item 1, so the class combo moves there, the formats are refilled for that class,
  // and MP3 is selected.
  catalogue.SelectTaskFormat(classes, formats, "MP3", 1, 3);
  EXPECT_EQ(classes.Selected, 1);
  EXPECT_EQ(Names(formats), std::vector<std::string>{"MP3"});
  EXPECT_EQ(formats.Selected, 0);

  // The class is selected already: the format items are not refilled.
  formats.Items.push_back({"marker", -1, nullptr});
  // The class already selected is kept as it is, so the marker item is found at index 1 without a
  // refill.
  catalogue.SelectTaskFormat(classes, formats, "marker", 1, 3);
  EXPECT_EQ(formats.Items.size(), 2u);
  EXPECT_EQ(formats.Selected, 1);

  // A format name the class does not have leaves the remembered format.
  catalogue.SelectTaskFormat(classes, formats, "gone", 0, 3);
  EXPECT_EQ(classes.Selected, 0);
  EXPECT_EQ(formats.Selected, 1) << "MKV, the default";
  // An unknown class id moves nothing.
  catalogue.SelectTaskFormat(classes, formats, "MP4", 42, 3);
  EXPECT_EQ(classes.Selected, 0);
  EXPECT_EQ(formats.Selected, 0);
}

TEST_F(OutputFormatListTest, SetDefaultMovesTheFlagAndSavesOnRequest) {
  TOutputFormatList catalogue(Profiles());
  FillSample(catalogue);
  TFormatRow& mp3 = *catalogue.FindRow("MP3");
  // Without the save request, nothing reaches the disk.
  catalogue.SetDefault(mp3, false);
  EXPECT_EQ(catalogue.DefaultFormat(), &mp3);
  EXPECT_EQ(+mp3.Record.DefaultFlag, 1);
  EXPECT_EQ(+catalogue.FindRow("MKV")->Record.DefaultFlag, 0);
  EXPECT_TRUE(FilesIn(dir_.Path()).empty());

  // A class row cannot take the flag, but the save still happens, and the saved file keeps MP3 as
  // default.
  catalogue.SetDefault(*catalogue.FindRow("音频"), true);
  EXPECT_EQ(catalogue.DefaultFormat(), &mp3) << "a class row is never the default";
  EXPECT_EQ(+catalogue.FindRow("音频")->Record.DefaultFlag, 0);
  TOutputFormatList loaded(Profiles());
  ASSERT_EQ(loaded.Load().Status, TCatalogueStatus::Loaded);
  EXPECT_EQ(loaded.DefaultFormat()->Name(), "MP3");
}

TEST(OutputFormatList, NewClassesTakeTheSmallestFreeId) {
  TOutputFormatList catalogue;
  FillSample(catalogue);  // ids 0, 1, 3
  // Free ids are filled from the smallest: 2 first, then 4 after 3.
  EXPECT_EQ(catalogue.AddClass("甲"), 2);
  EXPECT_EQ(catalogue.AddClass("乙"), 4);
  const TFormatRow& added = *catalogue.FindRow("甲");
  EXPECT_TRUE(added.IsClass());
  EXPECT_EQ(+added.Record.Kind, 0);
}

TEST(OutputFormatList, FormatsOfSavedTasksGoUnderTheCustomClass) {
  TOutputFormatList catalogue;
  FillSample(catalogue);
  const size_t rows = catalogue.RowCount();

  // A known class and format: nothing changes.
  EXPECT_EQ(catalogue.EnsureFormat("mp4", 0), 0);
  EXPECT_EQ(catalogue.RowCount(), rows);

  // An unknown class: "自定义" is made (id 2, the smallest free) with the format.
  EXPECT_EQ(catalogue.EnsureFormat("旧格式", 9), 2);
  ASSERT_EQ(catalogue.RowCount(), rows + 2);
  const TFormatRow& custom = catalogue.Row(rows);
  EXPECT_EQ(custom.Name(), "自定义");
  EXPECT_TRUE(custom.IsClass());
  const TFormatRow& old = catalogue.Row(rows + 1);
  EXPECT_EQ(old.Name(), "旧格式");
  EXPECT_EQ(+old.Record.ClassId, 2);
  EXPECT_EQ(+old.Record.Kind, FormatRowKind);
  // The new row carries only its name and class id.
  EXPECT_EQ(FieldText(old.Record.Parameters.FormatKey), "") << "nothing else is set";

  // Again with another missing class: the same "自定义"; a known name (letter
  // case ignored) adds no row.
  EXPECT_EQ(catalogue.EnsureFormat("旧格式", 8), 2);
  // The missing class id 7 leads again to class 2, and no row is added for a name that already
  // exists.
  EXPECT_EQ(catalogue.EnsureFormat("MKV", 7), 2);
  EXPECT_EQ(catalogue.RowCount(), rows + 2);
  // A class id carried only by format rows still counts as existing.
  catalogue.AppendRow(FormatRow("Lone", 11));
  EXPECT_EQ(catalogue.EnsureFormat("Lone", 11), 11);
  // A new format in an existing class.
  EXPECT_EQ(catalogue.EnsureFormat("新格式", 1), 1);
  EXPECT_EQ(+catalogue.FindRow("新格式")->Record.ClassId, 1);
}

TEST(OutputFormatList, CodecNamesAndDisplayNamesMatchExactly) {
  TOutputFormatList catalogue;
  FillSample(catalogue);
  EXPECT_EQ(catalogue.CodecName("H.264"), "h264");
  // Codec lookups do not fold letter case, unlike EnsureFormat's name match.
  EXPECT_EQ(catalogue.CodecName("h.264"), "h.264") << "letter case counts";
  EXPECT_EQ(catalogue.CodecName("divx"), "divx") << "no pair: the text itself";
  EXPECT_EQ(catalogue.CodecDisplayName("xvid"), "XviD");
  EXPECT_EQ(catalogue.CodecDisplayName("XVID"), "XVID");
}

TEST(OutputFormatList, IconsAreLoadedInRowOrderWithEmptyPicturesForMissingEntries) {
  TOutputFormatList catalogue;
  FillSample(catalogue);
  SetFieldText(catalogue.FindRow("视频")->Record.IconPath, "\\c\\video.png");
  SetFieldText(catalogue.FindRow("光盘")->Record.IconPath, "\\c\\missing.png");
  SetFieldText(catalogue.FindRow("MP4")->Record.IconPath, "\\f\\mp4.png");
  SetFieldText(catalogue.FindRow("MP3")->Record.IconPath, "\\f\\mp3.png");
  TCompressRes package;
  package.OpenBytes(BuildResPackage(
      {{"c", true, {}, {{"video.png", false, {'V'}, {}}}},
       {"f", true, {}, {{"mp4.png", false, {'4'}, {}}, {"mp3.png", false, {'3'}, {}}}}}));

  std::vector<std::string> pictures;
  // The callback gets the picture bytes, or null for a missing entry, and returns the picture's
  // position in the image list.
  auto add = [&](const std::vector<uint8_t>* bytes) {
    pictures.push_back(bytes ? std::string(bytes->begin(), bytes->end()) : "<empty>");
    // Three pictures give positions 10, 11 and 12.
    return int(pictures.size()) + 9;  // positions of an image list holding ten already
  };
  catalogue.LoadClassIcons(package, add);
  // Each of the three class rows gets a picture, even when it has no icon path (音频) or its file is
  // absent from the package (光盘).
  EXPECT_EQ(pictures, (std::vector<std::string>{"V", "<empty>", "<empty>"}));
  // Class rows keep their image position in Kind: 10 for the first class row, 12 for the third.
  EXPECT_EQ(+catalogue.FindRow("视频")->Record.Kind, 10);
  EXPECT_EQ(+catalogue.FindRow("光盘")->Record.Kind, 12);

  pictures.clear();
  catalogue.LoadFormatIcons(package, add);
  // Format rows go in row order MP4, MKV, MP3. MKV has no icon path, so it gets an empty picture,
  // and the positions are stored in IconIndex.
  EXPECT_EQ(pictures, (std::vector<std::string>{"4", "<empty>", "3"}));
  EXPECT_EQ(+catalogue.FindRow("MKV")->Record.IconIndex, 11);
  EXPECT_EQ(+catalogue.FindRow("MP3")->Record.IconIndex, 12);
}

}  // namespace
}  // namespace vidora
