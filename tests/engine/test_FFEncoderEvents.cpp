// The encoder component's hook and preview events and its destruction
// during a batch.  Outputs are checked by decoding them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "EncoderTestSupport.h"

namespace vidora::test {
namespace {

namespace fs = std::filesystem;

constexpr int SourceFrames = 25;

class FFEncoderEventsTest : public EncoderTest {};

// ---- Video hooks ----

TEST_F(FFEncoderEventsTest, HookThatSetsStopHookIsNotCalledAgain) {
  // The input hook sets StopHook on its first call, so exactly one input call is expected; a
  // second call would also fail the check that StopHook arrives false.
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  TOutputOptions options = AviOutput();
  options.VideoInputHook = true;
  options.VideoOutputHook = true;
  std::string output = dir.File("stophook.avi");
  AddConversion(encoder, Source(), output, options);
  int inputCalls = 0, outputCalls = 0;
  encoder.OnVideoInputHook = [&](TCustomEncoder&, THookInfo* info, THookPicture&) {
    ++inputCalls;
    EXPECT_FALSE(info->StopHook);
    info->StopHook = true;
  };
  encoder.OnVideoOutputHook = [&](TCustomEncoder&, THookInfo* info, THookPicture&) {
    ++outputCalls;
    // The output hook keeps StopHook false for two calls, which yields exactly three output calls.
    info->StopHook = outputCalls == 3;  // the third picture ends it
  };
  encoder.StartTask(0);
  // StartTask(0) has returned by the time these counts are read, and stopping a hook does not stop
  // the conversion: every source frame still reaches the output.
  EXPECT_EQ(inputCalls, 1);
  EXPECT_EQ(outputCalls, 3);
  EXPECT_EQ(DecodeVideoFrames(output).size(), size_t(SourceFrames));
}

// None leaves the picture alone; Read asks for a read-only bitmap; Black edits the bitmap and
// clears it; BlackNoUpdate clears it too but turns off Update, so the edit is not written back.
enum class Drawing { None, Read, Black, BlackNoUpdate };

struct HookCase {
  const char* name;
  Drawing drawing;
  int bitDepth;
  // These three fields are the expected outcomes, checked against the decoded output and the hook
  // counters.
  bool patternKept;   // the output still shows the source pattern
  bool converted;     // the picture was converted to a bitmap
  bool writtenBack;   // and back into the frame
};

class HookPictureTest : public EncoderTest, public ::testing::WithParamInterface<HookCase> {};

TEST_P(HookPictureTest, PictureIsConvertedOnlyWhenAskedFor) {
  const HookCase& c = GetParam();
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  TOutputOptions options = AviOutput();
  options.VideoInputHook = true;
  options.HookBitDepth = c.bitDepth;
  std::string output = dir.File("hook.avi");
  AddConversion(encoder, Source(), output, options);
  std::vector<int> frameNumbers;
  std::vector<int64_t> times;
  encoder.OnVideoInputHook = [&](TCustomEncoder&, THookInfo* info, THookPicture& picture) {
    EXPECT_EQ(info->TaskIndex, 0);
    // No bitmap exists until the handler asks for one with Read or Edit.
    EXPECT_TRUE(info->Update);
    EXPECT_EQ(info->Bitmap, nullptr);  // nothing converted yet
    EXPECT_EQ(picture.Width(), 160);
    EXPECT_EQ(picture.Height(), 120);
    frameNumbers.push_back(info->FrameNumber);
    times.push_back(info->PTS);
    if (c.drawing == Drawing::None) return;
    // Both calls convert the picture and publish the resulting view through info->Bitmap, which
    // the next line checks.
    const TBitmapView* view = c.drawing == Drawing::Read ? picture.Read() : picture.Edit();
    ASSERT_EQ(info->Bitmap, view);
    EXPECT_EQ(view->Width, 160);
    EXPECT_EQ(view->Height, 120);
    EXPECT_EQ(view->BitsPerPixel, c.bitDepth);
    // Rows are padded to a multiple of 4 bytes: at 24 bits, 160*3 = 480 already fits; at 32 bits,
    // 640 does too.
    EXPECT_EQ(view->RowBytes, (160 * c.bitDepth / 8 + 3) / 4 * 4);
    if (c.drawing == Drawing::Read) return;
    // Each row is cleared up to RowBytes, padding included; zero bytes read back as black.
    for (int y = 0; y < view->Height; ++y)
      std::memset(view->Bits + ptrdiff_t(y) * view->RowBytes, 0, size_t(view->RowBytes));
    // Without Update the cleared bitmap is discarded, so the output keeps the source pattern and
    // FromBitmap stays at zero.
    if (c.drawing == Drawing::BlackNoUpdate) info->Update = false;
  };
  encoder.StartTask(0);

  // Each source frame gets one call, numbered from 1, with strictly rising timestamps.
  ASSERT_EQ(int(frameNumbers.size()), SourceFrames);
  for (int i = 0; i < SourceFrames; ++i) {
    EXPECT_EQ(frameNumbers[size_t(i)], i + 1);
    if (i > 0) {
      EXPECT_GT(times[size_t(i)], times[size_t(i - 1)]);
    }
  }
  const THookCounters& counters = encoder.Task(0).Hooks.Counters();
  // The counters separate a picture converted only for reading, as in the Read case, from one also
  // written back into the frame.
  EXPECT_EQ(counters.ToBitmap > 0, c.converted);
  EXPECT_EQ(counters.FromBitmap > 0, c.writtenBack);
  std::vector<FrameInfo> frames = DecodeVideoFrames(output);
  ASSERT_EQ(int(frames.size()), SourceFrames);
  // A black picture's frame-number strip reads as frame 0.
  for (int i = 0; i < SourceFrames; ++i)
    EXPECT_EQ(frames[size_t(i)].patternIndex, c.patternKept ? i : 0) << "frame " << i;
}

// Each instance is named after its name field, so a failure shows which drawing mode broke.
INSTANTIATE_TEST_SUITE_P(
    Drawings, HookPictureTest,
    ::testing::Values(HookCase{"Untouched", Drawing::None, 24, true, false, false},
                      HookCase{"Read", Drawing::Read, 24, true, true, false},
                      HookCase{"Black", Drawing::Black, 24, false, true, true},
                      HookCase{"Black32", Drawing::Black, 32, false, true, true},
                      HookCase{"BlackWithoutUpdate", Drawing::BlackNoUpdate, 24, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two tasks each run an input and an output hook for every frame: 2 × 2 × 25 = 100 calls expected.
TEST_F(FFEncoderEventsTest, HookEventsOfParallelTasksRunOneAtATime) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  TOutputOptions options = AviOutput();
  options.VideoInputHook = true;
  options.VideoOutputHook = true;
  for (int i = 0; i < 2; ++i)
    AddConversion(encoder, Source(), dir.File("p" + std::to_string(i) + ".avi"), options);
  std::atomic<int> inside{0}, overlaps{0}, calls{0};
  std::atomic<bool> onMainThread{false};
  auto handler = [&](TCustomEncoder&, THookInfo*, THookPicture&) {
    // inside counts the handlers running at this moment; any value above 1 counts as an overlap.
    if (++inside > 1) ++overlaps;
    if (IsMainThread()) onMainThread = true;
    ++calls;
    // Yielding while inside widens the window in which a concurrent call would be caught.
    std::this_thread::yield();
    --inside;
  };
  encoder.OnVideoInputHook = handler;
  encoder.OnVideoOutputHook = handler;
  // With a thread count given, the test waits for the final event before checking, unlike the
  // StartTask(0) tests, which check right after the call.
  encoder.StartTask(2);
  ASSERT_TRUE(log.WaitFinal());
  EXPECT_EQ(calls.load(), 4 * SourceFrames);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_FALSE(onMainThread.load());
}

// ---- Audio hook ----

TEST_F(FFEncoderEventsTest, AudioHookSeesAndChangesTheSamples) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  TOutputOptions options = AviOutput();
  options.AudioHook = true;
  std::string silenced = dir.File("silenced.avi");
  std::string untouched = dir.File("untouched.avi");
  // Task 0 stays untouched and task 1 is silenced; the handler checks both but edits only task 1.
  AddConversion(encoder, Source(), untouched, options);
  AddConversion(encoder, Source(), silenced, options);
  int blocks = 0;
  int64_t lastPts = INT64_MIN;
  encoder.OnAudioHook = [&](TCustomEncoder&, int taskIndex, int64_t pts, uint8_t* samples, int size,
                            int sampleRate, int channels, AVSampleFormat format) {
    EXPECT_EQ(sampleRate, 44100);
    EXPECT_EQ(channels, 2);
    EXPECT_FALSE(av_sample_fmt_is_planar(format));
    // Samples are interleaved, so a block always holds whole sample frames: a multiple of channels
    // × bytes per sample.
    EXPECT_EQ(size % (channels * av_get_bytes_per_sample(format)), 0);
    if (taskIndex != 1) return;
    ++blocks;
    EXPECT_GT(pts, lastPts);
    lastPts = pts;
    // Zeroing the buffer in place changes what is encoded for task 1.
    std::memset(samples, 0, size_t(size));
  };
  encoder.StartTask(0);
  EXPECT_GT(blocks, 10);

  int rate = 0;
  std::vector<float> quiet = DecodeAudioMono(silenced, -1, &rate);
  ASSERT_FALSE(quiet.empty());
  float peak = 0;
  for (float sample : quiet) peak = std::max(peak, std::fabs(sample));
  EXPECT_LT(peak, 0.001f);
  // The untouched output still carries its tone near 440 Hz, so the silence comes from the hook
  // and not from the source.
  EXPECT_NEAR(DominantFrequency(DecodeAudioMono(untouched, -1, &rate), rate), 440, 3);
}

// ---- Preview bitmaps ----

TEST_F(FFEncoderEventsTest, PreviewBitmapsReachTheMainThread) {
  TerminateLog log;  // outlives the encoder's delivery threads
  TFFEncoder encoder;
  log.Attach(encoder);
  encoder.SetPreviewBitmap(true);
  AddConversion(encoder, Source(), dir.File("preview.avi"));
  int previews = 0;
  encoder.OnPreviewBitmap = [&](TCustomEncoder&, const TPreviewInfo& info) {
    ++previews;
    // Previews are delivered on the main thread, while the hook events are not, as the
    // parallel-task test checks.
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(info.TaskIndex, 0);
    EXPECT_GE(info.FrameNumber, 1);
    EXPECT_GE(info.PTS, 0);
    ASSERT_NE(info.Bitmap, nullptr);
    EXPECT_EQ(info.Bitmap->Width, 160);
    EXPECT_EQ(info.Bitmap->Height, 120);
    EXPECT_EQ(info.Bitmap->BitsPerPixel, 24);
    // 160 pixels × 3 bytes = 480, already a multiple of 4.
    EXPECT_EQ(info.Bitmap->RowBytes, 480);
    ASSERT_NE(info.Bitmap->Bits, nullptr);
  };
  encoder.StartTask(1);
  ASSERT_TRUE(log.WaitFinal());
  EXPECT_GE(previews, 1);
}

// ---- Destruction ----

TEST_F(FFEncoderEventsTest, DestructionDuringBatchStopsEverythingAndLeavesNoThread) {
  // Threads counted before the encoder exists; the destructor must bring the count back to this
  // value.
  const int threadsBefore = ThreadCount();
  std::vector<std::string> outputs;
  std::atomic<bool> destroying{false};
  std::atomic<int> lateEvents{0};
  {
    TFFEncoder encoder;
    TInputOptions realTime;
    realTime.OptionText = "re";  // each task takes about 1 s
    for (int i = 0; i < 4; ++i) {
      outputs.push_back(dir.File("d" + std::to_string(i) + ".avi"));
      AddConversion(encoder, Source(), outputs.back(), AviOutput(), &realTime);
    }
    bool reported = false;
    // Set by progress events, which the test waits for through WaitServing; once destroying is
    // set, any event counts as late.
    encoder.OnProgress = [&](TCustomEncoder&, const TProgressInfo*) {
      reported = true;
      if (destroying) ++lateEvents;
    };
    encoder.OnTerminate = [&](TCustomEncoder&, const TTerminateInfo&) {
      if (destroying) ++lateEvents;
    };
    // Two threads over four tasks, so only tasks 0 and 1 are running when the encoder is
    // destroyed.
    encoder.StartTask(2);
    ASSERT_TRUE(WaitServing([&] { return reported; }));
    EXPECT_TRUE(encoder.Task(0).Running());
    // Set just before the scope ends, so any event raised during or after destruction is caught.
    destroying = true;
  }
  EXPECT_EQ(lateEvents.load(), 0);
  EXPECT_EQ(ThreadCount(), threadsBefore);
  // The stopped conversions still closed their files properly, each kept
  // under its unfinished name.
  for (int i = 0; i < 2; ++i) {
    // Only tasks 0 and 1 had started; each was cut short with fewer than 25 frames written.
    EXPECT_LT(DecodeVideoFrames(dir.File("d" + std::to_string(i) + ".unfinished.avi")).size(),
              size_t(SourceFrames));
  }
}

}  // namespace
}  // namespace vidora::test
