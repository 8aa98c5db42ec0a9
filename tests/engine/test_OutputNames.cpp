// Default output names: the suffix table, the extension swap and the numbering
// that keeps an output from landing on an existing file.
#include "OutputNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <vector>

#include "CommonHelpers.h"
#include "TempDir.h"
#include "TaskRecord.h"

namespace vidora {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Value-initialises the record, so every field other than the folder, name, format key and norm
// stays zero; the norm defaults to 1, which the table below maps to PAL for vcd, svcd and dvd.
TTaskRecord Task(const std::string& folder, const std::string& name, const std::string& key,
                 int32_t norm = 1) {
  TTaskRecord task{};
  SetText(task.OutputFolder, folder);
  SetText(task.OutputFileName, name);
  SetText(task.FormatKey, key);
  task.VideoNorm = norm;
  return task;
}

// One row of the suffix table: a format key and a video norm go in, and a suffix comes out. An
// empty suffix means the key has no entry.
struct SuffixCase {
  const char* key;
  int32_t norm;
  const char* suffix;
};

// Lets gtest name a failing row by key and norm, such as "vcd/2", instead of dumping the struct's
// bytes.
void PrintTo(const SuffixCase& c, std::ostream* out) { *out << c.key << "/" << c.norm; }

class SuffixTable : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(SuffixTable, GivesTheFormatsSuffix) {
  const SuffixCase& c = GetParam();
  // The folder and name are fixed placeholders; only the key and the norm vary between rows.
  EXPECT_EQ(DefaultOutputSuffix(Task("/tmp", "movie.avi", c.key, c.norm)), c.suffix);
}

// The rows cover each norm for the three disc formats and norms outside 0 and 2 that fall to PAL.
// They also cover keys that differ only in case or by a trailing space, which must give no suffix.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, SuffixTable,
    ::testing::Values(SuffixCase{"psp", 0, "_psp.mp4"}, SuffixCase{"psp", 2, "_psp.mp4"},
                      SuffixCase{"ipod", 1, "_ipod.mp4"}, SuffixCase{"rm10", 1, "_rv10.rm"},
                      SuffixCase{"rm20", 1, "_rv20.rm"},
                      SuffixCase{"vcd", 0, "_vcd_auto.mpg"}, SuffixCase{"vcd", 1, "_vcd_pal.mpg"},
                      SuffixCase{"vcd", 2, "_vcd_ntsc.mpg"},
                      SuffixCase{"svcd", 0, "_svcd_auto.mpg"},
                      SuffixCase{"svcd", 1, "_svcd_pal.mpg"},
                      SuffixCase{"svcd", 2, "_svcd_ntsc.mpg"},
                      SuffixCase{"dvd", 0, "_dcd_auto.mpg"}, SuffixCase{"dvd", 1, "_dcd_pal.mpg"},
                      SuffixCase{"dvd", 2, "_dcd_ntsc.mpg"},
                      // Any norm other than 0 and 2 is PAL.
                      SuffixCase{"dvd", 7, "_dcd_pal.mpg"}, SuffixCase{"vcd", -1, "_vcd_pal.mpg"},
                      // Keys compare exactly.
                      SuffixCase{"PSP", 1, ""}, SuffixCase{"dvd ", 1, ""},
                      SuffixCase{"mp4", 1, ""}, SuffixCase{"", 1, ""}));

// One naming scenario. The files in existing are created in a fresh folder before the call, and
// expected is the name the call must leave in the record.
struct NameCase {
  const char* label;
  const char* name;
  const char* key;
  int32_t norm;
  std::vector<const char*> existing;  // files in the output folder
  const char* expected;
};

// Printing only the label makes failures read as the scenario's name.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class DefaultName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DefaultName, FollowsTheNamingRules) {
  const NameCase& c = GetParam();
  TempDir dir;
  // Each file gets one byte; only its presence in the folder matters.
  for (const char* file : c.existing) WriteFileBytes(dir.File(file), "x");
  TTaskRecord task = Task(dir.Path(), c.name, c.key, c.norm);

  // The call rewrites task.OutputFileName in place, so the result is read back from the record.
  GenerateDefaultOutputFileName(task);

  EXPECT_EQ(GetText(task.OutputFileName), c.expected);
}

// Numbering starts at 1 and takes the first free number, as in gap_is_reused. The number goes
// before the suffix: for "svcd" with norm 0 the suffix is "_svcd_auto.mpg", that name is taken, so
// the result is "movie_1_svcd_auto.mpg".
INSTANTIATE_TEST_SUITE_P(
    Rules, DefaultName,
    ::testing::Values(
        NameCase{"extension_swapped", "movie.avi", "mp4", 1, {}, "movie.mp4"},
        NameCase{"numbered_past_existing", "movie.avi", "mp4", 1,
                 {"movie.mp4", "movie_1.mp4"}, "movie_2.mp4"},
        NameCase{"gap_is_reused", "movie.avi", "mp4", 1, {"movie.mp4", "movie_2.mp4"},
                 "movie_1.mp4"},
        NameCase{"other_extension_does_not_collide", "movie.avi", "mp4", 1,
                 {"movie.avi", "movie.mkv"}, "movie.mp4"},
        NameCase{"psp_suffix", "movie.avi", "psp", 1, {}, "movie_psp.mp4"},
        NameCase{"vcd_ntsc", "movie.avi", "vcd", 2, {}, "movie_vcd_ntsc.mpg"},
        NameCase{"dvd_pal", "movie.avi", "dvd", 1, {}, "movie_dcd_pal.mpg"},
        NameCase{"number_goes_before_suffix", "movie.avi", "svcd", 0, {"movie_svcd_auto.mpg"},
                 "movie_1_svcd_auto.mpg"},
        NameCase{"no_extension_keeps_all_text", "movie", "mp4", 1, {}, "movie.mp4"},
        NameCase{"no_extension_numbered", "my movie", "mkv", 1, {"my movie.mkv"},
                 "my movie_1.mkv"},
        NameCase{"only_last_dot_is_extension", "my.holiday.avi", "mp4", 1, {},
                 "my.holiday.mp4"},
        NameCase{"suffix_repeated_when_file_exists", "movie_psp.mp4", "psp", 1,
                 {"movie_psp.mp4"}, "movie_psp_psp.mp4"},
        NameCase{"suffix_repeated_on_every_call", "movie_psp.mp4", "psp", 1, {},
                 "movie_psp_psp.mp4"},
        NameCase{"unicode_name", "电影.avi", "mp4", 1, {"电影.mp4"}, "电影_1.mp4"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// Naming creates no file, and with "mp4" there is no suffix, so a second call swaps the extension
// again and gets the same name.
TEST(DefaultName, TwiceInARowGivesTheSameNameWhileTheFileIsMissing) {
  TempDir dir;
  TTaskRecord task = Task(dir.Path(), "movie.avi", "mp4");
  GenerateDefaultOutputFileName(task);
  GenerateDefaultOutputFileName(task);
  EXPECT_EQ(GetText(task.OutputFileName), "movie.mp4");
}

// A directory and a symlink whose target is missing both count as taken, so numbering passes over
// "movie.mp4" and "movie_1.mp4".
TEST(DefaultName, AFolderOrDanglingLinkTakesTheNameToo) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("movie.mp4"));
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("movie_1.mp4"));
  TTaskRecord task = Task(dir.Path(), "movie.avi", "mp4");
  GenerateDefaultOutputFileName(task);
  EXPECT_EQ(GetText(task.OutputFileName), "movie_2.mp4");
}

// The stem is cut from its end so the result is exactly MaxRecordNameBytes long. The first call
// keeps MaxRecordNameBytes - 4 letters before ".mp4"; once that file exists, two more letters go
// to fit "_1".
TEST(DefaultName, ALongNameIsShortenedSoTheEndingAndNumberSurvive) {
  TempDir dir;
  const std::string stem(300, 'a');
  TTaskRecord task = Task(dir.Path(), stem + ".avi", "mp4");  // stored cut to 255 bytes
  GenerateDefaultOutputFileName(task);
  const std::string first = GetText(task.OutputFileName);
  ASSERT_EQ(first.size(), MaxRecordNameBytes);
  EXPECT_EQ(first, std::string(MaxRecordNameBytes - 4, 'a') + ".mp4");

  WriteFileBytes(dir.File(first), "x");
  // The record is rebuilt because the first call replaced the ".avi" name.
  task = Task(dir.Path(), stem + ".avi", "mp4");
  GenerateDefaultOutputFileName(task);
  EXPECT_EQ(GetText(task.OutputFileName), std::string(MaxRecordNameBytes - 6, 'a') + "_1.mp4");
}

// Only the last path component is searched, so a dot in a folder name gives no extension. A
// trailing dot gives ".", and case is kept.
TEST(FileNameExtension, IsThePartFromTheLastDotOfTheName) {
  EXPECT_EQ(FileNameExtension("clip.MP4"), ".MP4");
  EXPECT_EQ(FileNameExtension("a.b.c"), ".c");
  EXPECT_EQ(FileNameExtension("clip"), "");
  EXPECT_EQ(FileNameExtension("dir.d/clip"), "");
  EXPECT_EQ(FileNameExtension("clip."), ".");
}

}  // namespace
}  // namespace vidora
