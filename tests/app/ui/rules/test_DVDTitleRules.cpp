// The DVD title window's rules without a window: which titles become items
// (a title the plug-in cannot describe or without chapters does not), the
// row and editor texts, the chapter snapping, the stream choices, the source
// strings and the DVD task; titles without chapters and counts no disc can
// have are left out; a folder the user may not read gives no title through
// the real plug-in.
#include "DVDTitleRules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "DVDPlugIn.h"
#include "DvdFixtures.h"
#include "TaskRecordTestSupport.h"
#include "TempDir.h"

namespace vidora {
namespace {

// A stream as a test writes it, an identifier and its description; Title copies each one into the
// title's Audio or Subtitles list.
struct Stream {
  int32_t id;
  const char* description;
};

TDVDTitle Title(double length, int chapters, std::vector<Stream> audio,
                std::vector<Stream> subtitles) {
  TDVDTitle title;
  title.Length = length;
  title.ChapterCount = chapters;
  for (const Stream& stream : audio) title.Audio.push_back({stream.id, stream.description});
  for (const Stream& stream : subtitles) title.Subtitles.push_back({stream.id, stream.description});
  return title;
}

// Titles given by the test; nullopt stands for a title the plug-in cannot
// describe.  Records the tasks handed to it.
class FakeTitleSource final : public IDVDTitleSource {
 public:
  // Index i answers GetDVDTitle(i); a nullopt entry makes that call fail, so Load must skip the
  // title and move on to the next index.
  std::vector<std::optional<TDVDTitle>> titles;
  // Lets a test report a count that differs from the list, such as one far past it or a negative
  // one, to see how Load bounds its loop.
  std::optional<int32_t> count;  // reported instead of titles.size()
  // Returned by every AddDVDRipperTask call, so a test can check that AddDVDTask passes the
  // source's result straight through.
  int32_t taskResult = 0;
  // One entry per AddDVDRipperTask call, holding the source strings in the order the list handed
  // them over.
  std::vector<std::vector<std::string>> tasks;
  // Counts GetDVDTitle calls, so a test can measure how many indexes Load asked for whatever the
  // count said.
  int getCalls = 0;

  bool LoadDVDPlugin(const std::string&, const std::string&) override { return true; }
  int32_t EnumDVDTitles(const std::string&) override {
    return count.value_or(int32_t(titles.size()));
  }
  bool GetDVDTitle(int32_t index, TDVDTitle& title) override {
    ++getCalls;
    // The title is cleared before any failing return, so a caller never reads the previous title's
    // data after a false result.
    title = TDVDTitle{};
    // Negative, past-the-end and nullopt indexes all fail the same way; past-the-end indexes are
    // what a too-large count produces.
    if (index < 0 || size_t(index) >= titles.size() || !titles[size_t(index)]) return false;
    title = *titles[size_t(index)];
    return true;
  }
  // Only the source list is recorded; the record itself is left as it came.
  int32_t AddDVDRipperTask(TTaskRecord&, const std::vector<std::string>& sources) override {
    tasks.push_back(sources);
    return taskResult;
  }
  std::string LastError() const override { return "fake"; }
};

// Two audio identifiers and one subtitle identifier. 0xC1 comes back as lower-case "0xc1" in the
// lines and as decimal 193 in the source string.
const Stream kEnglish{0x80, "English AC3 2ch"};
const Stream kChinese{0xC1, "Chinese MPEG 2ch"};
const Stream kSubtitle{0x20, "English"};

class DVDTitleRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Index 1 cannot be described, so Load keeps two items: item 0 is title index 0 and item 1 is
    // title index 2.
    source_.titles = {Title(6.0, 3, {kEnglish, kChinese}, {kSubtitle}), std::nullopt,
                      Title(125.456, 12, {}, {})};
    // Load returns the number of items kept, so each test starts from exactly these two rows.
    ASSERT_EQ(list_.Load(source_, "/media/disc"), 2u);
  }

  FakeTitleSource source_;
  TDVDTitleList list_;
};

TEST_F(DVDTitleRulesTest, ATitleThatCannotBeReadGetsNoRow) {
  EXPECT_EQ(list_.SourcePath(), "/media/disc");
  // The caption carries the zero-based title index, not the row number, so the second row reads
  // "#2".
  EXPECT_EQ(list_.Item(0).CaptionText(), "#0");
  EXPECT_EQ(list_.Item(1).CaptionText(), "#2");
  // The source string's Title is one-based: title index 2 gives Title=3. With no streams both
  // identifiers are 0, and the chapters span the whole title, 1 to 12.
  EXPECT_EQ(list_.Item(1).SourceString("/media/disc"),
            "opendvd:/media/disc|Title=3,FromChapter=1,ToChapter=12,AudioID=0,SubtitleID=0,"
            "AudioChannels=2,Deinterlace=0");
}

TEST_F(DVDTitleRulesTest, RowsAndEditorsShowTheTitle) {
  const TDVDTitleItem& first = list_.Item(0);
  // The length shows two decimals, rounded: 125.456 gives "125.46".
  EXPECT_EQ(first.LengthText(), "6.00");
  EXPECT_EQ(list_.Item(1).LengthText(), "125.46");
  EXPECT_EQ(first.ChapterCountText(), "3");
  // Each line is the description followed by the identifier in brackets, in lower-case hex with a
  // 0x prefix.
  EXPECT_EQ(first.AudioLines(),
            (std::vector<std::string>{"English AC3 2ch[0x80]", "Chinese MPEG 2ch[0xc1]"}));
  EXPECT_EQ(first.SubtitleLines(), std::vector<std::string>{"English[0x20]"});
  EXPECT_EQ(first.AudioLine(), 0);
  EXPECT_EQ(first.SubtitleLine(), 0);
  EXPECT_TRUE(list_.Item(1).AudioLines().empty());
  // With no lines of a kind, the line index is -1 rather than 0.
  EXPECT_EQ(list_.Item(1).AudioLine(), -1);
  EXPECT_EQ(list_.Item(1).SubtitleLine(), -1);

  // The first choice covers every chapter, takes the first audio and subtitle streams, and sets
  // two channels with deinterlace off.
  const TDVDTitleChoice& choice = first.Choice;
  EXPECT_EQ(choice.TitleIndex, 0);
  EXPECT_EQ(choice.FirstChapter, 1);
  EXPECT_EQ(choice.LastChapter, 3);
  EXPECT_EQ(choice.AudioId, 0x80);
  EXPECT_EQ(choice.SubtitleId, 0x20);
  EXPECT_EQ(choice.AudioChannels, 2);
  EXPECT_EQ(choice.Deinterlace, 0);
}

TEST_F(DVDTitleRulesTest, ChapterEditorsSnapBackToTheKeptValue) {
  const struct {
    const char* name;
    int32_t first, last;  // before
    bool firstEditor;
    int32_t typed;
    // shown is what the editor displays after the submit; firstAfter and lastAfter are the range
    // kept. A first chapter is kept only when 1 <= typed <= last, and a last chapter only when
    // first <= typed <= 12. Otherwise the editor snaps back: with 3..7, typing 8 or 0 as the first
    // shows 3 again.
    int32_t shown, firstAfter, lastAfter;
  } cases[] = {
      {"first within the range", 1, 12, true, 5, 5, 5, 12},
      {"first equal to the last", 1, 7, true, 7, 7, 7, 7},
      {"first after the last", 3, 7, true, 8, 3, 3, 7},
      {"first below 1", 3, 7, true, 0, 3, 3, 7},
      {"last within the range", 3, 7, false, 10, 10, 3, 10},
      {"last equal to the first", 3, 7, false, 3, 3, 3, 3},
      {"last before the first", 3, 7, false, 2, 7, 3, 7},
      {"last beyond the chapters", 3, 7, false, 13, 7, 3, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so each case starts from the loaded item and not from the range the previous case
    // left.
    TDVDTitleItem item = list_.Item(1);  // 12 chapters
    item.Choice.FirstChapter = c.first;
    item.Choice.LastChapter = c.last;
    const int32_t shown =
        c.firstEditor ? item.SubmitFirstChapter(c.typed) : item.SubmitLastChapter(c.typed);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(item.Choice.FirstChapter, c.firstAfter);
    EXPECT_EQ(item.Choice.LastChapter, c.lastAfter);
  }
}

TEST_F(DVDTitleRulesTest, StreamLinesAndDeinterlaceGoIntoTheSourceString) {
  TDVDTitleItem& item = list_.Item(0);
  item.SubmitAudioLine(1);
  EXPECT_EQ(item.Choice.AudioId, 0xC1);
  EXPECT_EQ(item.AudioLine(), 1);
  item.SubmitAudioLine(2);  // no such line
  item.SubmitSubtitleLine(-1);
  EXPECT_EQ(item.Choice.AudioId, 0xC1);
  EXPECT_EQ(item.Choice.SubtitleId, 0x20);
  // Deinterlace on is kept as -1 and off as 0, and the source string writes that number as it is.
  item.SubmitDeinterlace(true);
  EXPECT_EQ(item.Choice.Deinterlace, -1);
  EXPECT_EQ(item.SubmitFirstChapter(2), 2);
  // The path comes from the argument, not from the list. The identifiers print in decimal (0xC1 is
  // 193, 0x20 is 32), and FromChapter is 2 because the submit above was kept (2 <= 3).
  EXPECT_EQ(item.SourceString("/dev/sr0"),
            "opendvd:/dev/sr0|Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,"
            "AudioChannels=2,Deinterlace=-1");
  item.SubmitDeinterlace(false);
  EXPECT_EQ(item.Choice.Deinterlace, 0);
  // A kept identifier no stream carries shows the first line.
  item.Choice.AudioId = 0x99;
  EXPECT_EQ(item.AudioLine(), 0);
}

TEST_F(DVDTitleRulesTest, TickedTitlesMakeOneTask) {
  TTaskRecord record{};
  // A byte copy of the record, so the test can show that an empty tick list writes nothing at all
  // into it.
  const auto untouched = test::Bytes(record);
  // With nothing ticked the result is -1 and the source is never asked to make a task.
  EXPECT_EQ(list_.AddDVDTask(source_, record, {}), -1);
  EXPECT_TRUE(source_.tasks.empty());
  EXPECT_EQ(test::Bytes(record), untouched) << "nothing ticked leaves the record alone";

  source_.taskResult = 4;
  // Ticks are item indexes taken in the order given: {1, 0} puts title 3 first and title 1 second,
  // and both go into one task.
  EXPECT_EQ(list_.AddDVDTask(source_, record, {1, 0}), 4);
  ASSERT_EQ(source_.tasks.size(), 1u);
  ASSERT_EQ(source_.tasks[0].size(), 2u);
  EXPECT_NE(source_.tasks[0][0].find("|Title=3,"), std::string::npos);
  EXPECT_NE(source_.tasks[0][1].find("|Title=1,"), std::string::npos);
  // AddDVDTask fills the record's source text and marks it as a DVD task before handing it over.
  EXPECT_EQ(GetText(record.SourceFile), "[DVD源]");
  EXPECT_EQ(record.TaskKind, TaskKind::Dvd);
}

TEST(DVDTitleRulesPlugin, TitlesWithoutChaptersAndImpossibleCountsAreLeftOut) {
  FakeTitleSource source;
  // Chapter counts 2, 0 and -3: only the first title has chapters, so only it becomes an item.
  source.titles = {Title(1.0, 2, {kEnglish}, {}), Title(1.0, 0, {}, {}), Title(1.0, -3, {}, {})};
  TDVDTitleList list;
  ASSERT_EQ(list.Load(source, "/x"), 1u) << "titles without chapters get no row";
  const TDVDTitleItem& item = list.Item(0);
  EXPECT_EQ(item.AudioLines(), std::vector<std::string>{"English AC3 2ch[0x80]"});
  // With no subtitle streams the line is -1 and the kept subtitle identifier is 0.
  EXPECT_EQ(item.SubtitleCount(), 0);
  EXPECT_EQ(item.SubtitleLine(), -1);
  EXPECT_EQ(item.Choice.SubtitleId, 0);

  // A count no disc can have is cut to 99 titles.
  source.count = 1 << 30;
  source.getCalls = 0;
  // The result is ignored; only the number of GetDVDTitle calls matters, and it stops at
  // MaxDVDTitles even though indexes past 2 all fail.
  list.Load(source, "/x");
  EXPECT_EQ(source.getCalls, MaxDVDTitles);
  // No titles at all.
  source.count = -1;
  EXPECT_EQ(list.Load(source, "/x"), 0u);
  EXPECT_EQ(list.Count(), 0u);
}

// The plug-in's functions, without an engine session.
class PluginTitleSource final : public IDVDTitleSource {
 public:
  // Each override forwards to the plug-in's free function of the same name, and GetDVDTitle
  // converts the plug-in's info through DVDTitleOf. Because this source never makes a task, it is
  // only fit for Load.
  bool LoadDVDPlugin(const std::string& folder, const std::string& text) override {
    return vidora::LoadDVDPlugin(folder, text);
  }
  int32_t EnumDVDTitles(const std::string& path) override { return vidora::EnumDVDTitles(path); }
  bool GetDVDTitle(int32_t index, TDVDTitle& title) override {
    TDVDTitleInfo info{};
    if (!vidora::GetDVDTitle(index, info)) return false;
    title = DVDTitleOf(info);
    return true;
  }
  int32_t AddDVDRipperTask(TTaskRecord&, const std::vector<std::string>&) override { return -1; }
  std::string LastError() const override { return DVDPluginErrorText(); }
};

TEST(DVDTitleRulesPlugin, AFolderTheUserMayNotReadHasNoTitles) {
  PluginTitleSource source;
  // The plug-in is loaded from the build's decoder folder; on failure its error text explains why.
  ASSERT_TRUE(source.LoadDVDPlugin(VIDORA_DVDDEC_DIR, DVDPluginInitText))
      << DVDPluginErrorText();
  test::TempDir dir;
  const test::DvdFixture disc = test::MakeTwoTitleDvd(dir.Path());
  TDVDTitleList list;
  // First the fixture is read with normal permissions, so the later 0 can only come from the mode
  // change.
  ASSERT_EQ(list.Load(source, disc.folder), 2u) << "readable, the fixture has two titles";

  // The temporary folder stays readable, so only the disc folder's own mode stands between the
  // user and the titles.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  // Mode 0 removes every permission from the disc folder.
  ASSERT_EQ(chmod(disc.folder.c_str(), 0), 0);
  const auto titlesAsUser = [&]() -> int {
    // A process that is not root is stopped by the mode bits, so it can load directly.
    if (geteuid() != 0) return int(list.Load(source, disc.folder));
    // Permissions do not stop root: read as the unprivileged user instead.
    const pid_t child = fork();
    // The child drops its group before its user, since after setuid it could no longer change its
    // group.
    if (child == 0) {
      const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
      // The child's exit status carries the title count. 100 marks a failed privilege drop, so it
      // cannot be read as zero titles.
      _exit(dropped ? int(list.Load(source, disc.folder)) : 100);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 101 stands for a child that did not exit normally, for example one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
  };
  EXPECT_EQ(titlesAsUser(), 0);
  // The mode is put back so the temporary folder can be removed, and the plug-in is unloaded to
  // pair with the load at the start.
  chmod(disc.folder.c_str(), 0755);
  UnloadDVDPlugin();
}

}  // namespace
}  // namespace vidora
