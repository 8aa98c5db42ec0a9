// The batch's rules without a window: the cell texts of the examples
// (500.00K, 3.00M, 01:02:05, 100:00:00), the remaining time with and without
// pauses, the pause book-keeping of a batch, the title's batch progress, the
// fitting of conversion pictures into the preview and the batch end's
// choices.
#include <gtest/gtest.h>

#include <limits>

#include "BatchProgressRules.h"
#include "PictureFit.h"

namespace vidora {
namespace {

TEST(BatchProgressRulesTest, CellTextsOfTheExamples) {
  const struct {
    int64_t bytes;
    const char* text;
  } sizes[] = {{512000, "500.00K"}, {3145728, "3.00M"}, {1536, "1.50K"}, {1048576, "1024.00K"},
               {int64_t(5) << 30, "5.00G"}, {0, "0.00K"}};
  for (const auto& c : sizes) EXPECT_EQ(OutputSizeText(c.bytes), c.text) << c.bytes;

  const struct {
    int64_t ms;
    const char* text;
  } times[] = {{3725000, "01:02:05"}, {int64_t(100) * 3600 * 1000, "100:00:00"}, {1, "00:00:00"},
               {59999, "00:00:59"}, {86400000, "24:00:00"}};
  for (const auto& c : times) EXPECT_EQ(ElapsedText(c.ms), c.text) << c.ms;
}

TEST(BatchProgressRulesTest, ElapsedCountsFromTheStartTickAcrossAWrappedCounter) {
  EXPECT_EQ(StartTickOf(0), 1u) << "0 means not started";
  EXPECT_EQ(StartTickOf(int64_t(1) << 32), 1u);
  EXPECT_EQ(StartTickOf(1000), 1000u);
  EXPECT_EQ(ElapsedSince(1000, 4000), 3001);
  // The counter wrapped between the start and now.
  const int64_t start = (int64_t(1) << 32) - 500;
  EXPECT_EQ(ElapsedSince(StartTickOf(start), start + 1500), 1501);
}

TEST(BatchProgressRulesTest, RemainingTimeScalesTheTimeSpentConverting) {
  const struct {
    const char* name;
    int64_t elapsed, paused, current, total;
    std::optional<int64_t> remaining;
  } cases[] = {
      {"a quarter done in 10 s", 10000, 0, 25, 100, 30000},
      {"half done, no pause", 20000, 0, 50, 100, 20000},
      // Without pauses left out this would be 25 s: 20 s of it paused.
      {"half done after a 5 s pause", 25000, 5000, 50, 100, 20000},
      {"nothing converted yet", 5000, 0, 0, 100, std::nullopt},
      {"unknown duration", 5000, 0, 10, -1, std::nullopt},
      {"done", 8000, 0, 100, 100, 0},
      {"past the end", 8000, 0, 120, 100, 0},
      {"a pause longer than the wall time", 1000, 5000, 50, 100, 1},
      {"hours of media without overflow", int64_t(3600) * 1000, 0, int64_t(3600) * 1000000,
       int64_t(7200) * 1000000, int64_t(3600) * 1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RemainingTime(c.elapsed, c.paused, c.current, c.total), c.remaining) << c.name;
}

TEST(BatchProgressRulesTest, PausesCountPerTaskFromItsStart) {
  TBatchPauses pauses;
  pauses.TaskStarted(1, 0);
  pauses.Pause(1000);
  EXPECT_TRUE(pauses.Paused());
  EXPECT_EQ(pauses.PausedTotal(3000), 2000) << "a running pause counts up to now";
  pauses.Pause(2000);  // a second pause press changes nothing
  pauses.Resume(6000);
  EXPECT_FALSE(pauses.Paused());
  EXPECT_EQ(pauses.PausedTotal(9000), 5000);
  pauses.TaskStarted(2, 7000);  // after the pause
  pauses.Pause(8000);
  pauses.Resume(9000);
  EXPECT_EQ(pauses.PausedSince(1, 10000), 6000);
  EXPECT_EQ(pauses.PausedSince(2, 10000), 1000);
  EXPECT_EQ(pauses.PausedSince(99, 10000), 6000) << "unknown task: every pause of the batch";
  EXPECT_EQ(pauses.ConvertingSince(0, 10000), 4000);
  pauses.Resume(12000);  // resuming without a pause changes nothing
  EXPECT_EQ(pauses.PausedTotal(12000), 6000);
  pauses.Reset();
  EXPECT_EQ(pauses.PausedTotal(20000), 0);
  EXPECT_EQ(pauses.PausedSince(1, 20000), 0);
}

TEST(BatchProgressRulesTest, TheTitleCarriesTheBatchProgress) {
  using S = TaskStatus;
  const int64_t minute = 60 * 1000000LL;
  const struct {
    const char* name;
    std::vector<TBatchTitleTask> tasks;
    int64_t convertingMs;
    const char* title;
  } cases[] = {
      {"no batch", {}, 0, "Vidora"},
      {"just started", {{S::Started, minute, 0}, {S::Queued, minute, 0}}, 0, "Vidora - 0/2 - 0%"},
      // Three of eight one-minute tasks ended (a failed one counts whole)
      // and a fourth at 36%: 3.36 minutes of media converted in 100 s, so
      // 4.64 minutes take 138 s more.
      {"three of eight done",
       {{S::Finished, minute, 1}, {S::Finished, minute, 1}, {S::Failed, minute, 0.2f},
        {S::Converting, minute, 0.36f}, {S::Started, minute, 0}, {S::Started, minute, 0},
        {S::Started, minute, 0}, {S::Started, minute, 0}},
       100000, "Vidora - 3/8 - 42% - 剩余 00:02:18"},
      {"durations weigh", {{S::Converting, 3 * minute, 0.5f}, {S::Converting, minute, 0.5f}}, 60000,
       "Vidora - 0/2 - 50% - 剩余 00:01:00"},
      {"all ended", {{S::Finished, minute, 1}, {S::Failed, minute, 0.3f}}, 60000, "Vidora - 2/2 - 100%"},
  };
  for (const auto& c : cases) EXPECT_EQ(BatchTitle("Vidora", c.tasks, c.convertingMs), c.title) << c.name;
}

TEST(BatchProgressRulesTest, PicturesAreFittedKeepingTheirShape) {
  const struct {
    int w, h, W, H;
    TFitRect fit;
  } cases[] = {
      {1280, 720, 247, 188, {0, 24, 247, 139}},  // wider: full width, centred vertically
      {320, 240, 247, 188, {0, 1, 247, 185}},
      {240, 320, 247, 188, {53, 0, 141, 188}},   // taller: full height, centred horizontally
      {247, 188, 247, 188, {0, 0, 247, 188}},    // the same shape fills the image
      {0, 100, 247, 188, {0, 0, 0, 0}},          // no picture: nothing to draw
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitPicture(c.w, c.h, c.W, c.H), c.fit) << c.w << "x" << c.h;
}

TEST(BatchProgressRulesTest, TheBatchEndLeadsToTheNextBatchNothingOrActionAndMessage) {
  EXPECT_EQ(DecideBatchEnd(true, false), TBatchEndStep::NextBatch);
  EXPECT_EQ(DecideBatchEnd(true, true), TBatchEndStep::NextBatch);
  EXPECT_EQ(DecideBatchEnd(false, true), TBatchEndStep::Nothing);
  EXPECT_EQ(DecideBatchEnd(false, false), TBatchEndStep::ActionAndMessage);
  EXPECT_EQ(BatchEndMessageArgument(false, false), 0);
  EXPECT_EQ(BatchEndMessageArgument(true, false), 1);
  EXPECT_EQ(BatchEndMessageArgument(false, true), 1);
}

}  // namespace
}  // namespace vidora
