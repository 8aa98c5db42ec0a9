// The rules of adding and arranging tasks, without a window: which entries
// the folder scan takes (case, no extension, folders, substrings of the
// pattern list), the scan over unreadable folders and link loops, the
// subtitle beside an input and its order, script inputs, duplicates (also
// twice in one list), rename and join names, the join's checks and what it
// writes into the join task and its members, and RealMedia/MTS inputs
// wrapped in scripts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CommonHelpers.h"
#include "FFDecode.h"
#include "MediaFixtures.h"
#include "ScriptInput.h"
#include "ScriptWriter.h"
#include "TaskArrangeRules.h"
#include "TaskPreparation.h"
#include "TempDir.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;

// Creating the file with std::ofstream and writing one byte leaves a regular, non-empty entry. The
// byte itself never matters to the scans.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Reduces full paths to their last component, so that expected lists can name entries without the
// temporary folder's prefix.
std::vector<std::string> Names(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(fs::path(path).filename().string());
  return names;
}

// Each name is judged on its own. A name with no extension, or with only a trailing dot, is
// expected to be taken, while ".hidden" is expected to be refused. Case is expected not to matter
// ("A.TS", "movie.Mp4").
TEST(FolderScan, TakesEntriesWhoseExtensionOccursInThePatternList) {
  const struct {
    const char* name;
    bool taken;
  } cases[] = {
      {"A.TS", true},     {"b.ts", true},    {"movie.Mp4", true},  {"noextension", true},
      {"clip.rmvb", true}, {"x.t", true},    // "*.T" is a part of "*.TP"
      {"notes.txt", false}, {"song.mp3", false}, {"pic.jpeg", false},
      {"dir.d/file", true},  // the extension belongs to the last part only
      {".hidden", false},  {"trailingdot.", true},
  };
  // The name is streamed into the failure message, so a failing row of the table names itself.
  for (const auto& c : cases) EXPECT_EQ(FolderScanTakes(c.name), c.taken) << c.name;
}

TEST(FolderScan, TheFlatScanTakesFilesAndFoldersTheRecursiveOneEntersFolders) {
  test::TempDir dir;
  for (const char* name : {"A.TS", "b.ts", "plain", "notes.txt", "中文 名字.mkv"}) Touch(dir.File(name));
  fs::create_directories(dir.File("sub"));
  Touch(dir.File("sub/inner.avi"));
  Touch(dir.File("sub/inner.txt"));
  fs::create_directories(dir.File("box.vob"));
  // "notes.txt" is left out, yet "sub" and "box.vob" appear as entries. The expected order is the
  // byte order of the names, which puts the UTF-8 name last.
  EXPECT_EQ(Names(ScanFolder(dir.Path(), false)),
            (std::vector<std::string>{"A.TS", "b.ts", "box.vob", "plain", "sub", "中文 名字.mkv"}));
  // Entries come back as full paths joined to the scanned folder, not as bare names.
  EXPECT_EQ(ScanFolder(dir.Path(), false)[0], dir.File("A.TS"));
  // In the recursive scan "sub" is replaced in place by what it holds that is taken ("inner.avi"
  // but not "inner.txt"). The empty "box.vob" folder contributes nothing.
  EXPECT_EQ(Names(ScanFolder(dir.Path(), true)),
            (std::vector<std::string>{"A.TS", "b.ts", "plain", "inner.avi", "中文 名字.mkv"}));
  // A missing folder and an empty path both give an empty list rather than a failure.
  EXPECT_TRUE(ScanFolder(dir.File("missing"), false).empty());
  EXPECT_TRUE(ScanFolder("", true).empty());
}

TEST(FolderScan, LinkLoopsAndUnreadableFoldersEndNothingButThemselves) {
  test::TempDir dir;
  fs::create_directories(dir.File("a/b"));
  Touch(dir.File("a/one.avi"));
  Touch(dir.File("a/b/two.avi"));
  fs::create_directory_symlink(dir.File("a"), dir.File("a/b/back"));  // a loop
  fs::create_directory_symlink(dir.File("a/b/self"), dir.File("a/b/self"));  // a link to itself
  fs::create_directories(dir.File("closed"));
  Touch(dir.File("closed/hidden.avi"));
  // Permission 0 makes "closed" unreadable for a non-root user. The ASSERT stops the test before
  // the scan if the mode cannot be dropped.
  ASSERT_EQ(chmod(dir.File("closed").c_str(), 0), 0);
  const std::vector<std::string> found = ScanFolder(dir.Path(), true);
  // Read and execute rights are given back at once, so the folder can be removed at cleanup even
  // if an expectation below fails.
  chmod(dir.File("closed").c_str(), 0755);
  // "a" is entered once: "back" leads to it again; "self" is no folder (a
  // link to itself), so it is taken as an entry without extension.
  std::vector<std::string> expected = {"self", "two.avi", "one.avi"};
  if (geteuid() == 0) expected.push_back("hidden.avi");  // root reads any folder
  // The order is depth first with names in byte order: "b" comes before "one.avi" in "a", and
  // within "b" the link "back" is skipped.
  EXPECT_EQ(Names(found), expected);
  // Closed again to check that a flat scan of the unreadable folder itself yields nothing. Root is
  // skipped below because it could still read it.
  ASSERT_EQ(chmod(dir.File("closed").c_str(), 0), 0);
  if (geteuid() != 0) {
    EXPECT_TRUE(ScanFolder(dir.File("closed"), false).empty());
  }
  chmod(dir.File("closed").c_str(), 0755);
}

TEST(TaskInputs, TheSubtitleBesideTheInputComesInItsOrder) {
  test::TempDir dir;
  const std::string clip = dir.File("clip.mp4");
  Touch(clip);
  // With no companion file beside the clip, the result is the empty string.
  EXPECT_EQ(SubtitleBeside(clip), "");
  Touch(dir.File("clip.ass"));
  EXPECT_EQ(SubtitleBeside(clip), dir.File("clip.ass"));
  Touch(dir.File("clip.srt"));
  EXPECT_EQ(SubtitleBeside(clip), dir.File("clip.srt")) << ".srt before .ass";
  Touch(dir.File("clip.sub"));
  EXPECT_EQ(SubtitleBeside(clip), dir.File("clip.sub")) << ".sub wins over both";
  // "other.avi" need not exist; only the entry beside it is looked at, and a folder with a
  // subtitle name is refused.
  fs::create_directories(dir.File("other.srt"));
  EXPECT_EQ(SubtitleBeside(dir.File("other.avi")), "") << "a folder is no subtitle";
  EXPECT_EQ(SubtitleBeside(dir.File("noext")), "");
}

TEST(TaskInputs, RealMediaAndMtsInputsNeedAScript) {
  // Matching ignores case, and only the last component's extension counts: "/a/rm" has none, and
  // "/a.rm/x" has a dotted folder, not a dotted file. ".m2ts" is not ".mts".
  for (const char* path : {"/a/x.rm", "/a/x.RMVB", "/a/x.mts", "/a/x.MTS"}) EXPECT_TRUE(NeedsScriptInput(path)) << path;
  for (const char* path : {"/a/x.m2ts", "/a/x.ts", "/a/rm", "/a.rm/x"}) EXPECT_FALSE(NeedsScriptInput(path)) << path;
}

TEST(TaskInputs, DuplicatesAreTheKnownPathsAndRepeatsInTheSameList) {
  const std::vector<std::string> known = {"/in/a.avi", "/tmp/qztmp/~temp0.avs", "/in/real.rmvb"};
  const std::vector<std::string> paths = {"/in/b.avi", "/in/a.avi", "/in/b.avi", "/in/real.rmvb", "/in/A.avi"};
  // Traced: "b.avi" is new and goes to Work. "a.avi" and "real.rmvb" are known and go to
  // Duplicates. The second "b.avi" repeats within this list and goes to Duplicates. "A.avi"
  // differs in case and goes to Work. Both lists keep the input order.
  const TPathSplit split = SplitDuplicates(paths, known);
  EXPECT_EQ(split.Work, (std::vector<std::string>{"/in/b.avi", "/in/A.avi"}));
  EXPECT_EQ(split.Duplicates, (std::vector<std::string>{"/in/a.avi", "/in/b.avi", "/in/real.rmvb"}));
  const std::vector<std::string> refused = {"/in/x.txt", "/in/空.avi"};
  // The text is a caption, a blank line, then one path per line with no trailing newline.
  EXPECT_EQ(RefusedFilesText(refused), "以下文件无法被接受进行转换...\n\n/in/x.txt\n/in/空.avi");
}

TEST(TaskNames, RenameTakesValidNamesAndKeepsTheExtension) {
  const struct {
    const char* text;
    bool usable;
  } cases[] = {
      {"new", true}, {"新的 名字", true}, {"it's \"q\"", false}, {"a/b", false}, {".", false},
      {"..", false}, {"", false},         {"a:b", false},         {"...", true}, {"a\nb", true},
  };
  // Quotes, a slash, a colon, "." , ".." and the empty text are refused. "..." and a text holding
  // a newline are accepted.
  for (const auto& c : cases) EXPECT_EQ(IsUsableRenameText(c.text), c.usable) << c.text;
  // Only the last extension of the old name is kept ("a.b.mkv" gives "中文.mkv"). A name without an
  // extension stays bare.
  EXPECT_EQ(RenamedOutput("movie.mp4", "new"), "new.mp4");
  EXPECT_EQ(RenamedOutput("a.b.mkv", "中文"), "中文.mkv");
  EXPECT_EQ(RenamedOutput("noext", "x"), "x");
  EXPECT_EQ(OutputBaseName("movie.part.mp4"), "movie.part");
  EXPECT_EQ(OutputBaseName("noext"), "noext");
  // The same valid name is refused when the second argument is true. A '?' in the name is refused
  // either way.
  EXPECT_TRUE(IsAcceptedJoinName("joined.mp4", false));
  EXPECT_FALSE(IsAcceptedJoinName("joined.mp4", true));
  EXPECT_FALSE(IsAcceptedJoinName("a?b.mp4", false));
}

TEST(TaskJoin, TheSelectionIsCheckedAndTheMembersMarked) {
  TTaskRecord a{}, b{}, c{}, join{};
  a.TaskId = 3;
  b.TaskId = 5;
  c.TaskId = 8;
  const TTaskRecord* one[] = {&a};
  // A single task is too few to join.
  EXPECT_EQ(CheckJoinSelection(one), TJoinRefusal::TooFew);
  const TTaskRecord* three[] = {&a, &b, &c};
  EXPECT_EQ(CheckJoinSelection(three), TJoinRefusal::None);
  // One member with TaskKind::Dvd is enough to refuse the whole selection as AlreadyJoined. It is
  // set back to Plain before the next checks.
  b.TaskKind = TaskKind::Dvd;
  EXPECT_EQ(CheckJoinSelection(three), TJoinRefusal::AlreadyJoined);
  b.TaskKind = TaskKind::Plain;
  EXPECT_FALSE(AnyScriptInput(three));
  // A RealMedia path in one member's OriginalSource makes AnyScriptInput true for the whole
  // selection.
  SetText(c.OriginalSource, "/in/real.rmvb");
  EXPECT_TRUE(AnyScriptInput(three));

  a.SourceFrameRate = 25;
  b.SourceFrameRate = 29.97;
  a.SourceWidth = 720;
  c.SourceWidth = 640;
  c.SourceHeight = 576;
  b.SourceVideoBitRate = 900000;
  a.SourceSampleRate = 48000;
  b.SourceSampleRate = 44100;
  // Each field takes the largest value among the members: frame rate 29.97 over 25, width 720 over
  // 640 and 0, height 576, bit rate 900000, sample rate 48000 over 44100. The output fields
  // FrameRate, Width, VideoBitRate and SampleRate are set from those maxima too.
  TakeLargestSourceValues(join, three);
  EXPECT_DOUBLE_EQ(+join.SourceFrameRate, 29.97);
  EXPECT_DOUBLE_EQ(+join.FrameRate, 29.97);
  EXPECT_EQ(+join.Width, 720);
  EXPECT_EQ(+join.SourceHeight, 576);
  EXPECT_EQ(+join.VideoBitRate, 900000);
  EXPECT_EQ(+join.SampleRate, 48000);

  join.TaskId = 9;
  TTaskRecord* members[] = {&a, &b, &c};
  // Members are stored as their TaskIds in the given order. MemberBytes is 12 for three 4-byte
  // int32_t ids. Each member is rewritten as a finished JoinInput whose GroupId is the join's
  // TaskId 9.
  ASSERT_TRUE(MarkJoinMembers(join, members));
  EXPECT_EQ(GetMembers(join), (std::vector<int32_t>{3, 5, 8}));
  EXPECT_EQ(+join.MemberBytes, 12);
  for (const TTaskRecord* member : {&a, &b, &c}) {
    EXPECT_EQ(member->TaskKind, TaskKind::JoinInput);
    EXPECT_EQ(member->Status, TaskStatus::Finished);
    EXPECT_EQ(+member->DisplayFlags, DisplayFlagsDone);
    EXPECT_EQ(+member->GroupId, 9);
  }
  // Called after the last read of the join's member list, before the record leaves scope.
  FreeRunTimeBlocks(join);
}

// RealMedia and MTS inputs: the script the decoder's look decides, the real
// input kept; a file that is no media still gets a script (its probe fails
// later).
TEST(TaskInputs, RealMediaAndMtsInputsAreWrappedInScripts) {
  test::TempDir dir;
  const std::string mts = dir.File("camera.mts");
  test::MediaSpec clipShape = test::Mp4H264AacSpec();
  clipShape.format = "mpegts";
  // An MPEG-TS stream with the MP4/H.264/AAC shape, saved under an .mts name so that
  // NeedsScriptInput picks it.
  test::MakeMedia(mts, clipShape);
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadAVLib(""));
  TTaskRecord task{};
  SetText(task.SourceFile, mts);
  SetText(task.SubtitleFile, dir.File("camera.srt"));
  // SourceFile is replaced by the written script's path, and the real input moves to
  // OriginalSource.
  ASSERT_TRUE(WrapInScript(decoder, task));
  const std::string script = GetText(task.SourceFile);
  EXPECT_EQ(GetText(task.OriginalSource), mts);
  EXPECT_EQ(fs::path(script).extension(), ".avs");
  EXPECT_EQ(+task.IsScript, 1);
  EXPECT_EQ(+task.NeedsFFMS, 0) << "the first picture keeps the header's size";
  EXPECT_EQ(+task.SavedWidth, clipShape.video->width);
  EXPECT_EQ(+task.SavedHeight, clipShape.video->height);
  // Durations are in microseconds, with 0.2 s of slack for the probe.
  EXPECT_NEAR(task.SavedDuration, clipShape.seconds * 1'000'000, 200'000);
  EXPECT_EQ(GetText(task.SavedFormat), "mts");
  // Codec names are compared by prefix, so a longer decoder name still passes.
  EXPECT_EQ(GetText(task.SavedVideoCodec).substr(0, 4), "h264");
  EXPECT_EQ(GetText(task.SavedAudioCodec).substr(0, 3), "aac");
  EXPECT_GT(+task.SavedVideoBitRate, 0);
  EXPECT_GT(+task.SavedSampleRate, 0);
  EXPECT_GT(+task.SavedFileSize, 0);
  std::ifstream in(script);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The script text must name both the real input and the subtitle set on the task.
  EXPECT_NE(text.find(mts), std::string::npos);
  EXPECT_NE(text.find("camera.srt"), std::string::npos);
  // The script's path comes from WrapInScript rather than from dir, so it is removed explicitly.
  fs::remove(script);

  const std::string fake = dir.File("fake.rm");
  // A one-byte file with a RealMedia name: wrapping still succeeds and keeps the original, but the
  // probe saves no shape.
  Touch(fake);
  TTaskRecord bad{};
  SetText(bad.SourceFile, fake);
  EXPECT_TRUE(WrapInScript(decoder, bad));
  EXPECT_EQ(GetText(bad.OriginalSource), fake);
  EXPECT_EQ(+bad.SavedWidth, 0) << "nothing saved of a file the decoder cannot open";
  fs::remove(GetText(bad.SourceFile));
}

}  // namespace
}  // namespace vidora
