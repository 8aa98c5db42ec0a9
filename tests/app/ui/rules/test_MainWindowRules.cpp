// The main window's rules without a window: the command masks of the
// selection cases (one table), the preview track
// bar's arithmetic, the preview caption and error text, the help addresses.
#include "MainWindowRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vidora {
namespace {

// ORs each listed bit's ActionBit into one mask, so the tables name commands instead of numbers.
constexpr uint32_t Bits(std::initializer_list<TActionBit> bits) {
  uint32_t mask = 0;
  for (TActionBit bit : bits) mask |= ActionBit(bit);
  return mask;
}

// One list row as DecideSelection sees it, a plain task with zero progress unless the test says
// otherwise.
TSelectionRow Row(TaskStatus status, bool selected, TaskKind kind = TaskKind::Plain, float progress = 0) {
  TSelectionRow row;
  row.Selected = selected;
  row.Status = status;
  row.Kind = kind;
  row.Progress = progress;
  return row;
}

// One-letter names for the task states keep each table row on a line or two.
constexpr auto N = TaskStatus::New;
constexpr auto W = TaskStatus::Waiting;
constexpr auto C = TaskStatus::Converting;
constexpr auto S = TaskStatus::Started;
constexpr auto P = TaskStatus::Paused;
constexpr auto F = TaskStatus::Finished;
constexpr auto X = TaskStatus::Failed;
constexpr auto Q = TaskStatus::Queued;

// A class change selects the format last used in the class, else the
// default when it is among the class's formats, else the first.
TEST(MainWindowFormats, AClassChangeAlwaysSelectsAFormat) {
  const std::vector<std::string> names = {"MP4", "AVI", "MKV"};
  const struct {
    const char* lastUsed;
    int defaultIndex;
    int chosen;
  } cases[] = {{"MKV", 1, 2}, {"", 1, 1}, {"gone", 1, 1}, {"", -1, 0}, {"", 7, 0}, {"gone", -1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(ChooseFormatIndex(names, c.lastUsed, c.defaultIndex), c.chosen) << c.lastUsed << " " << c.defaultIndex;
  // With no names there is nothing to select, so the result is -1.
  EXPECT_EQ(ChooseFormatIndex({}, "MP4", 0), -1) << "a class without formats";
}

TEST(MainWindowMasks, TheThreeBaseMasksHoldTheirBits) {
  EXPECT_EQ(EmptyListMask, 0x1FFF802Fu);  // bits 0, 1, 2, 3, 5, 15 ... 28
  // Each base mask adds one command to the one before it: a non-empty list adds removing all jobs,
  // and a selection adds removing one.
  EXPECT_EQ(NonEmptyListMask, EmptyListMask | ActionBit(abRemoveAllJobs));
  EXPECT_EQ(SelectionMask, NonEmptyListMask | ActionBit(abRemoveJob));
  // Bits 21 and 22 name no command; 14 is outside every mask.
  for (uint32_t mask : {EmptyListMask, NonEmptyListMask, SelectionMask}) EXPECT_FALSE(HasBit(mask, 14));
  // With nothing opened, only the shot-folder button is on.
  EXPECT_EQ(PreviewMaskIdle, 1 << pbOpenShotFolder);
  EXPECT_EQ(PreviewMaskOpened, 249);
  // 249 and 253 differ by 4, a single bit, and the next two checks show that bit is pbStop.
  EXPECT_EQ(PreviewMaskPlaying, 253);
  EXPECT_TRUE(HasBit(PreviewMaskPlaying, pbStop));
  EXPECT_FALSE(HasBit(PreviewMaskOpened, pbStop));
}

// One selection table row. A nullopt previewMask means the decision leaves the preview buttons
// alone, as for join and DVD tasks. currentRow is the single selected row, or -1.
struct SelectionCase {
  const char* name;
  std::vector<TSelectionRow> rows;
  bool idle;
  uint32_t mask;
  std::optional<uint8_t> previewMask;
  TPreviewStep preview;
  int currentRow;
};

TEST(MainWindowMasks, SelectionCasesGiveTheirMasks) {
  const uint32_t sel = SelectionMask;
  const uint32_t nonEmpty = NonEmptyListMask;
  // Each row gives the list, whether the batch is idle, and the command mask, preview mask,
  // preview step and current row the test expects.
  const std::vector<SelectionCase> cases = {
      {"empty list", {}, true, EmptyListMask, PreviewMaskIdle, TPreviewStep::ShowIdleStopped, -1},
      {"rows, none selected", {Row(N, false), Row(W, false)}, true, nonEmpty | Bits({abStartJob}),
       PreviewMaskIdle, TPreviewStep::ShowIdleStopped, -1},
      {"none selected, one converting", {Row(C, false), Row(P, false)}, false,
       nonEmpty | Bits({abStopJob, abPauseJob}), PreviewMaskIdle, TPreviewStep::ShowIdleStopped, -1},
      {"the only row, new, idle", {Row(N, true)}, true,
       sel | Bits({abRename, abEditVideo, abStartJob}), PreviewMaskOpened, TPreviewStep::OpenPreview, 0},
      {"one of two, waiting, idle", {Row(N, false), Row(W, true)}, true,
       sel | Bits({abRename, abEditVideo, abMoveUp, abMoveDown, abStartJob}), PreviewMaskOpened,
       TPreviewStep::OpenPreview, 1},
      {"one of two, new, batch running", {Row(N, true), Row(C, false)}, false,
       sel | Bits({abRename, abEditVideo, abMoveUp, abMoveDown, abStartJob}), PreviewMaskOpened,
       TPreviewStep::Keep, 0},
      {"a join task", {Row(N, true, TaskKind::Join)}, true, sel | Bits({abRename, abStartJob}),
       std::nullopt, TPreviewStep::OpenPreview, 0},
      {"a DVD task", {Row(W, true, TaskKind::Dvd)}, true, sel | Bits({abRename, abStartJob}),
       std::nullopt, TPreviewStep::OpenPreview, 0},
      {"converting", {Row(C, true, TaskKind::Plain, 0.426f)}, false, sel | Bits({abStopJob, abPauseJob}),
       PreviewMaskIdle, TPreviewStep::ShowProgress, 0},
      {"started", {Row(S, true)}, false, sel | Bits({abStopJob, abPauseJob}), PreviewMaskIdle,
       TPreviewStep::ShowProgress, 0},
      {"paused", {Row(P, true)}, false, sel | Bits({abStopJob, abPauseJob}), PreviewMaskIdle,
       TPreviewStep::Keep, 0},
      {"finished, idle", {Row(F, true)}, true, sel, PreviewMaskOpened, TPreviewStep::OpenPreview, 0},
      {"finished, batch running", {Row(F, true), Row(C, false)}, false, sel, PreviewMaskOpened,
       TPreviewStep::ShowProgress, 0},
      // A stopped or failed task is converted again by 开始, and edited first.
      {"failed", {Row(X, true)}, true, sel | Bits({abRename, abEditVideo, abStartJob}), PreviewMaskOpened,
       TPreviewStep::OpenPreview, 0},
      {"a failed DVD task", {Row(X, true, TaskKind::Dvd)}, true, sel, PreviewMaskIdle, TPreviewStep::Keep, 0},
      // 开始 converts every task that can start, whichever row is selected.
      {"finished selected, one new", {Row(F, true), Row(N, false)}, true, sel | Bits({abStartJob}),
       PreviewMaskOpened, TPreviewStep::OpenPreview, 0},
      {"finished selected, one failed", {Row(F, true), Row(X, false)}, true, sel | Bits({abStartJob}),
       PreviewMaskOpened, TPreviewStep::OpenPreview, 0},
      {"two failed selected", {Row(X, true), Row(X, true)}, true, sel | Bits({abStartJob, abCombineVideo}),
       PreviewMaskIdle, TPreviewStep::ShowIdle, -1},
      {"queued", {Row(Q, true)}, false, sel, PreviewMaskIdle, TPreviewStep::Keep, 0},
      {"two new selected", {Row(N, true), Row(W, true)}, true, sel | Bits({abStartJob, abCombineVideo}),
       PreviewMaskIdle, TPreviewStep::ShowIdle, -1},
      {"new and converting selected", {Row(N, true), Row(C, true)}, false,
       sel | Bits({abStartJob, abStopJob, abPauseJob}), PreviewMaskIdle, TPreviewStep::ShowIdle, -1},
      {"two converting selected", {Row(C, true), Row(C, true)}, false, sel | Bits({abStopJob, abPauseJob}),
       PreviewMaskIdle, TPreviewStep::ShowIdle, -1},
      {"two paused selected", {Row(P, true), Row(P, true)}, false, sel | Bits({abStopJob, abPauseJob}),
       PreviewMaskIdle, TPreviewStep::ShowIdle, -1},
      {"paused and converting selected", {Row(P, true), Row(C, true)}, false,
       sel | Bits({abStopJob, abPauseJob}), PreviewMaskIdle, TPreviewStep::ShowIdle, -1},
      {"two finished selected", {Row(F, true), Row(F, true)}, true, sel, PreviewMaskIdle,
       TPreviewStep::ShowIdle, -1},
      // The walk stops after the first selected row that differs: the
      // converting row behind it is not visited.
      {"walk stops at a difference", {Row(N, true), Row(F, true), Row(C, false)}, false,
       sel | Bits({abStartJob}), PreviewMaskIdle, TPreviewStep::ShowIdle, -1},
      {"unselected rows count until the stop", {Row(P, false), Row(N, true), Row(W, true)}, false,
       sel | Bits({abStopJob, abStartJob, abCombineVideo}), PreviewMaskIdle, TPreviewStep::ShowIdle, -1},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TSelectionDecision decision = DecideSelection(c.rows, c.idle);
    // On a mismatch the XOR of the two masks is printed in hex, so only the differing bits show.
    EXPECT_EQ(decision.ActionMask, c.mask) << std::hex << (decision.ActionMask ^ c.mask);
    EXPECT_EQ(decision.PreviewMask, c.previewMask);
    EXPECT_EQ(decision.Preview, c.preview);
    EXPECT_EQ(decision.CurrentRow, c.currentRow);
    // ListEmpty follows the row list, whatever the idle flag.
    EXPECT_EQ(decision.ListEmpty, c.rows.empty());
  }
}

TEST(MainWindowMasks, ConvertingShowsItsProgressAndResetsThePauseCaption) {
  // Progress 0.426 sets the track bar to 43, that is 42.6 rounded to the nearest.
  const TSelectionDecision decision = DecideSelection({Row(C, true, TaskKind::Plain, 0.426f)}, false);
  EXPECT_EQ(decision.TrackPosition, 43);
  EXPECT_TRUE(decision.ResetPauseCaption);
  // Converting resets the pause button's caption, while a paused task keeps it.
  EXPECT_FALSE(DecideSelection({Row(P, true)}, false).ResetPauseCaption);
}

TEST(MainWindowMasks, SubtitlesNeedEverySelectedTaskToBePlain) {
  // An unselected join row does not count; once a join row is selected, or the selected row is a
  // DVD task, subtitles are refused.
  EXPECT_TRUE(DecideSelection({Row(N, true), Row(N, false, TaskKind::Join)}, true).SubtitleAllowed);
  EXPECT_FALSE(DecideSelection({Row(N, true), Row(N, true, TaskKind::Join)}, true).SubtitleAllowed);
  EXPECT_FALSE(DecideSelection({Row(N, true, TaskKind::Dvd)}, true).SubtitleAllowed);
}

// Without a task, the row's status and kind are ignored, so this converting join row gets the same
// mask as a new plain single row.
TEST(MainWindowMasks, ARowWithoutTaskCountsAsNewAndPlain) {
  TSelectionRow orphan;
  orphan.Selected = true;
  orphan.HasTask = false;
  orphan.Status = TaskStatus::Converting;
  orphan.Kind = TaskKind::Join;
  const TSelectionDecision decision = DecideSelection({orphan}, true);
  EXPECT_EQ(decision.ActionMask, SelectionMask | Bits({abRename, abEditVideo, abStartJob}));
  EXPECT_EQ(decision.PreviewMask, PreviewMaskOpened);
}

TEST(MainWindowMasks, ClearingTheListIsOffWhileTheManagerWorks) {
  // With the second argument false, removing all jobs is dropped from the mask and every other bit
  // is kept.
  EXPECT_EQ(EffectiveActionMask(SelectionMask, true), SelectionMask);
  EXPECT_EQ(EffectiveActionMask(SelectionMask, false), SelectionMask & ~ActionBit(abRemoveAllJobs));
}

TEST(MainWindowTrackBar, AClickSetsTheValueOfItsPlace) {
  struct Case {
    int x, half, width, min, max, value;
  };
  // The track starts at half + 2 and is width - 2 * half pixels long, so with 220 and 10 it spans
  // 200. For example, x = 112 gives (112 - 12) / 200 = 0.5, which is 50 for 0..100 and 20 + 50 =
  // 70 for 20..120. When the width leaves no track, the value is 0.
  const Case cases[] = {
      {12, 10, 220, 0, 100, 0},     // at the track's start: (12 - 10 - 2) / 200
      {0, 10, 220, 0, 100, 0},      // before it: clamped
      {212, 10, 220, 0, 100, 100},  // at its end
      {300, 10, 220, 0, 100, 100},  // past it: clamped
      {112, 10, 220, 0, 100, 50},   // the middle
      {13, 10, 220, 0, 100, 1},     // 0.5 rounds away from zero
      {112, 10, 220, 20, 120, 70},  // the minimum counts
      {50, 10, 20, 0, 100, 0},      // no room for the thumb: 0
      {50, 10, 10, 0, 100, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScrubValue(c.x, c.half, c.width, c.min, c.max), c.value) << c.x << " " << c.width;
}

TEST(MainWindowTrackBar, ScrubbingSeeksAndPlayingMovesTheBar) {
  // The seek position is duration * value / range in integer arithmetic: 10'000'001 * 33 / 100
  // truncates to 3'300'000. A zero range gives 0.
  EXPECT_EQ(ScrubSeekPosition(10'000'000, 50, 100), 5'000'000);
  EXPECT_EQ(ScrubSeekPosition(10'000'001, 33, 100), 3'300'000);  // integer arithmetic
  EXPECT_EQ(ScrubSeekPosition(10'000'000, 50, 0), 0);
  // The bar position is time * 100 / duration rounded to the nearest, and a zero duration gives 0.
  EXPECT_EQ(TrackPositionOfTime(2'500'000, 10'000'000), 25);
  EXPECT_EQ(TrackPositionOfTime(1'005'000, 2'000'000), 50);  // 50.25 rounds down
  EXPECT_EQ(TrackPositionOfTime(1'015'000, 2'000'000), 51);  // 50.75 rounds up
  EXPECT_EQ(TrackPositionOfTime(5, 0), 0);
  // Progress is scaled to 0..100 and rounded: 0.006 becomes 0.6, which rounds to 1, and 0.004
  // becomes 0.4, which rounds to 0.
  EXPECT_EQ(TrackPositionOfProgress(0.006f), 1);
  EXPECT_EQ(TrackPositionOfProgress(0.004f), 0);
  EXPECT_EQ(TrackPositionOfProgress(1.0f), 100);
}

// Every character is 10 pixels wide.
int Width(std::string_view text) {
  // Counts UTF-8 characters by skipping continuation bytes (top bits 10), so each Chinese
  // character counts once, as 10 pixels.
  int characters = 0;
  for (const char c : text)
    if ((uint8_t(c) & 0xC0) != 0x80) ++characters;
  return characters * 10;
}

TEST(MainWindowPreviewCaption, ALongNameLosesWholeCharactersAndGetsDots) {
  // "    预览：" is 7 characters (70 pixels).
  EXPECT_EQ(ShortenPreviewCaption("a.mp4", 200, Width), "    预览：a.mp4");
  EXPECT_EQ(ShortenPreviewCaption("a.mp4", 120, Width), "    预览：a.mp4");
  // The full caption is 70 + 110 pixels, too wide for 150. Five name characters plus the three
  // dots give 70 + 50 + 30 = 150.
  EXPECT_EQ(ShortenPreviewCaption("视频文件名很长.mp4", 150, Width), "    预览：视频文件名...");
  // At 155 a sixth character would need 160 pixels, so the cut is the same as at 150.
  const std::string cut = ShortenPreviewCaption("视频文件名很长.mp4", 155, Width);
  EXPECT_LE(Width(cut), 155);
  EXPECT_EQ(cut, "    预览：视频文件名...");
  // Never below the prefix.
  EXPECT_EQ(ShortenPreviewCaption("视频.mp4", 10, Width), "    预览：...");
}

TEST(MainWindowPreviewCaption, ErrorsNameTheRealInputInsteadOfTheScript) {
  // The script path inside the message is replaced by the real input. A message without the path,
  // or an empty script path, leaves the text unchanged.
  EXPECT_EQ(PreviewErrorText("cannot open /tmp/qztmp/~temp0.avs: bad", "/tmp/qztmp/~temp0.avs", "/v/a.rmvb"),
            "cannot open /v/a.rmvb: bad");
  EXPECT_EQ(PreviewErrorText("decoder failed", "/tmp/qztmp/~temp0.avs", "/v/a.rmvb"), "decoder failed");
  EXPECT_EQ(PreviewErrorText("decoder failed", "", "/v/a.rmvb"), "decoder failed");
}

TEST(MainWindowHelp, OnlyHttpServersAreUsed) {
  // Only http and https with a host and no spaces are accepted. Trailing slashes are removed, and
  // the scheme keeps its case.
  EXPECT_EQ(UsableServerBase(""), std::nullopt);
  EXPECT_EQ(UsableServerBase("ftp://example.org"), std::nullopt);
  EXPECT_EQ(UsableServerBase("file:///help"), std::nullopt);
  EXPECT_EQ(UsableServerBase("http:///nohost"), std::nullopt);
  EXPECT_EQ(UsableServerBase("http://a b"), std::nullopt);
  EXPECT_EQ(UsableServerBase("http://example.org/"), "http://example.org");
  EXPECT_EQ(UsableServerBase("HTTPS://example.org/site//"), "HTTPS://example.org/site");
}

TEST(MainWindowHelp, AddressesCarryTheProductAndVersion) {
  // The id is percent-encoded, space as %20 and & as %26, while the version and the other
  // parameters are fixed text. HomePageUrl only appends a slash.
  EXPECT_EQ(OnlineHelpUrl("http://h", "VD-2101"), "http://h/go/?id=VD-2101&op=help&ver=20120519&refer=client");
  EXPECT_EQ(MiniHelpUrl("http://h", "VD-2101"), "http://h/help/mini/?id=VD-2101&ver=20120519");
  EXPECT_EQ(OnlineHelpUrl("http://h", "a b&c"), "http://h/go/?id=a%20b%26c&op=help&ver=20120519&refer=client");
  EXPECT_EQ(HomePageUrl("https://h/x"), "https://h/x/");
}

}  // namespace
}  // namespace vidora
