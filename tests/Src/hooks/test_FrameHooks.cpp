/*
 * Tests the frame-hook plug-in loader. SplitFrameHookValue turns one option value into a module
 * path and its arguments. AddFrameHook loads the module, configures one instance and appends it to
 * a TFrameHookChain; RunFrameHooks passes the picture planes through each instance in turn, and
 * ReleaseFrameHooks or the chain's destructor frees the instances. Each test copies a test plug-in
 * under a fresh name into its own temporary folder, then reopens it with PluginProbe to read the
 * counters and last call arguments the plug-in records. The fixture loads the libav libraries and
 * resets captured log lines around every test, so log assertions see only that test's lines.
 */
#include "FrameHooks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "FFLoad.h"
#include "FFLog.h"
#include "LibavHelpers.h"
#include "LogCapture.h"
#include "MainThreadProbe.h"
#include "PluginProbe.h"
#include "TempDir.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;
using test::av::FramePtr;
using test::PluginProbe;

// Folder of the built test plug-ins, set at build time by the VIDORA_HOOKPLUGIN_DIR definition;
// the tests here only load copies of the two files below.
const std::string PluginDir = VIDORA_HOOKPLUGIN_DIR;
const std::string InvertRectPlugin = PluginDir + "/libinvertrect.so";
const std::string NoConfigurePlugin = PluginDir + "/libnoconfigure.so";

// Returns the process's working directory, or an empty string when getcwd fails; tests compare it
// before and after AddFrameHook to show that the directory change made for Configure is undone.
std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

class FrameHooksTest : public ::testing::Test {
 protected:
  // Loading the encoder libraries must succeed before any hook call; the log level and capture are
  // reset so each test's log checks start empty.
  void SetUp() override {
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)) << FFLoader().LastErrorText();
    ResetLogLines();
    logger_.SetLogLevel(llInfo);
    log_.Clear();
  }
  void TearDown() override { ResetLogLines(); }

  // The plug-in copied under a new name into a folder of the temporary
  // folder, so each test loads a module of its own (the module list and the
  // plug-in's counters are process-wide).
  std::string CopyPlugin(const std::string& plugin, const std::string& folder,
                         const std::string& name) {
    // create_directories accepts an existing folder, so copies may share one, while copy_file
    // throws if the target name already exists in it.
    const fs::path dir = fs::path(temp_.Path()) / folder;
    fs::create_directories(dir);
    fs::copy_file(plugin, dir / name);
    return (dir / name).string();
  }

  test::TempDir temp_;
  TFFLogger logger_;
  test::LogCapture log_;  // of logger_
};

// A grey yuv420p picture whose luma counts up along each row.
FramePtr MakePicture(int width, int height) {
  FramePtr frame = test::av::NewFrame();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  // Alignment 0 lets libav choose the stride, so linesize may exceed width and all indexing goes
  // through linesize.
  test::av::Check(av_frame_get_buffer(frame.get(), 0), "av_frame_get_buffer");
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) frame->data[0][y * frame->linesize[0] + x] = uint8_t(x * 3 + y);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < height / 2; ++y)
      std::fill_n(frame->data[p] + y * frame->linesize[p], width / 2, uint8_t(128));
  return frame;
}

// Copies the four plane pointers and strides, not the pixels: hooks run on the returned picture
// write straight into the frame's buffers.
FrameHookPicture PlanesOf(AVFrame* frame) {
  FrameHookPicture picture{};
  for (int i = 0; i < 4; ++i) {
    picture.data[i] = frame->data[i];
    picture.linesize[i] = frame->linesize[i];
  }
  return picture;
}

// When a value has any bar, it is split only at bars and spaces stay inside tokens ("a b|c d");
// otherwise runs of spaces separate tokens. Empty tokens from leading, trailing or doubled
// separators are dropped, so blank or separator-only values give no tokens.
TEST(SplitFrameHookValue, SplitsAtBarsWhenPresentElseAtSpaces) {
  struct Case {
    const char* value;
    std::vector<std::string> tokens;
  } cases[] = {
      {"/hooks/fish.so -w 3", {"/hooks/fish.so", "-w", "3"}},
      {"/hooks/my hook.so|-w|3", {"/hooks/my hook.so", "-w", "3"}},
      {"  fish.so    -w   3  ", {"fish.so", "-w", "3"}},
      {"|my hook.so||-w|||3|", {"my hook.so", "-w", "3"}},
      {"a b|c d", {"a b", "c d"}},
      {"fish.so", {"fish.so"}},
      {"", {}},
      {"   ", {}},
      {"|||", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitFrameHookValue(c.value), c.tokens) << c.value;
}

TEST_F(FrameHooksTest, BarSeparatedValueKeepsSpacesInTheModuleName) {
  // The folder and file names both contain spaces, which only bar separation can carry through to
  // the module path.
  const std::string path = CopyPlugin(InvertRectPlugin, "hook folder", "my hook.so");
  const std::string before = CurrentDirectory();
  TFrameHookChain chain;
  ASSERT_EQ(AddFrameHook(chain, path + "|-w|3"), 0) << log_.Text();
  ASSERT_EQ(chain.Size(), 1u);
  EXPECT_EQ(chain.Nodes()[0].ModuleName, path);

  PluginProbe probe(path);
  ASSERT_TRUE(probe.Loaded());
  // argc 3 counts the module path plus "-w" and "3"; the plug-in also reports whether argv[argc]
  // is the closing null entry.
  EXPECT_EQ(probe.Call<int>("InspectLastArgc"), 3);
  EXPECT_EQ(probe.Call<int>("InspectLastArgvTerminated"), 1);
  // Configure ran inside the module's folder; the directory is back now.
  EXPECT_EQ(std::string(probe.Call<const char*>("InspectConfigureDirectory")),
            fs::canonical(fs::path(path).parent_path()).string());
  EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(FrameHooksTest, ChainInvertsExactlyTheConfiguredRectangle) {
  const std::string path = CopyPlugin(InvertRectPlugin, "plain", "invert.so");
  TFrameHookChain chain;
  // -x 6 -y 4 -w 10 -h 7 selects columns 6..15 and rows 4..10, matching the inside test below;
  // argc becomes 9, the path plus eight tokens.
  ASSERT_EQ(AddFrameHook(chain, path + " -x 6 -y 4 -w 10 -h 7"), 0) << log_.Text();

  // Two identical pictures: original keeps the expected values, and picture is the one handed to
  // the chain.
  FramePtr original = MakePicture(48, 32);
  FramePtr picture = MakePicture(48, 32);
  FrameHookPicture planes = PlanesOf(picture.get());
  // Format, size and pts 123456 are passed apart from the planes; the probe checks below show that
  // the plug-in received each one unchanged.
  RunFrameHooks(chain, planes, AV_PIX_FMT_YUV420P, 48, 32, 123456);

  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      // Example: (6, 4) holds 22 before and must hold 233 after, while (16, 4) lies just outside
      // and keeps 52.
      const bool inside = x >= 6 && x < 16 && y >= 4 && y < 11;
      const uint8_t was = original->data[0][y * original->linesize[0] + x];
      const uint8_t is = picture->data[0][y * picture->linesize[0] + x];
      ASSERT_EQ(is, inside ? uint8_t(255 - was) : was) << x << "," << y;
    }
  // Both 24x16 chroma planes of the 48x32 picture must still be 128, since the plug-in touched
  // only luma.
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) ASSERT_EQ(picture->data[p][y * picture->linesize[p] + x], 128);

  PluginProbe probe(path);
  EXPECT_EQ(probe.Call<int>("InspectLastArgc"), 9);
  EXPECT_EQ(probe.Call<int64_t>("InspectLastPts"), 123456);
  EXPECT_EQ(probe.Call<int>("InspectLastWidth"), 48);
  EXPECT_EQ(probe.Call<int>("InspectLastHeight"), 32);
  EXPECT_EQ(probe.Call<int>("InspectLastFormat"), int(AV_PIX_FMT_YUV420P));
}

TEST_F(FrameHooksTest, FailuresGiveTheirResultAndLibraryLogLine) {
  const std::string noConfigure = CopyPlugin(NoConfigurePlugin, "nc", "noconf.so");
  const std::string invert = CopyPlugin(InvertRectPlugin, "inv", "inv.so");
  const std::string missing = temp_.File("missing.so");
  // Expected results: -2 for a missing entry point or an empty value, -22 when Configure refuses
  // its arguments, and -1 when the module cannot be opened; libc.so.6 opens by bare name but has
  // no Process entry point.
  struct Case {
    std::string value;
    int result;
    std::string logLine;  // "" = only the result is checked
  } cases[] = {
      {noConfigure + " -w 3", -2, "Failed to find Configure entrypoint in " + noConfigure},
      {"libc.so.6", -2, "Failed to find Process entrypoint in libc.so.6"},
      {invert + " -w abc", -22, "Failed to Configure " + invert},
      {invert + " -q 1", -22, ""},
      {missing, -1, ""},
      {"", -2, ""},
  };
  // Every case uses a fresh chain; whichever step fails, the chain must stay empty and the working
  // directory must be restored.
  const std::string before = CurrentDirectory();
  for (const Case& c : cases) {
    // Log lines are cleared per case, so Has sees only this value's output.
    ResetLogLines();
    TFrameHookChain chain;
    EXPECT_EQ(AddFrameHook(chain, c.value), c.result) << c.value;
    EXPECT_TRUE(chain.Empty()) << c.value;
    if (!c.logLine.empty()) {
      EXPECT_TRUE(log_.Has(llError, c.logLine)) << c.value << "\n" << log_.Text();
    }
    EXPECT_EQ(CurrentDirectory(), before) << c.value;
  }
  // The loader's own text names the module that could not be loaded.
  EXPECT_NE(log_.Text().find("missing.so"), std::string::npos) << log_.Text();
}

TEST_F(FrameHooksTest, LoadFailureIsLoggedWithoutHoldingTheModuleList) {
  // The failure line goes to the main thread; meanwhile the main thread may
  // itself be adding a hook, so the list must be free.
  logger_.TriggerEventInMainThread = true;
  // result starts at 0, so the later -1 check proves that the worker's AddFrameHook actually ran.
  int result = 0;
  EXPECT_TRUE(test::ProbeWhileWorkerWaitsForMainThread(
      [&] {
        TFrameHookChain chain;
        result = AddFrameHook(chain, temp_.File("absent.so"));
      },
      [] { LoadedFrameHookModuleCount(); }));
  EXPECT_EQ(result, -1);
  EXPECT_NE(log_.Text().find("absent.so"), std::string::npos) << log_.Text();
}

TEST_F(FrameHooksTest, PluginWithoutConfigureIsAcceptedWithoutArguments) {
  const std::string path = CopyPlugin(NoConfigurePlugin, "nc", "noconf.so");
  TFrameHookChain chain;
  ASSERT_EQ(AddFrameHook(chain, path), 0) << log_.Text();
  ASSERT_EQ(chain.Size(), 1u);
  // Without a Configure entry point no instance state is made, so Context stays null; the same
  // module given arguments is refused with -2 in the failure cases.
  EXPECT_EQ(chain.Nodes()[0].Context, nullptr);

  FramePtr picture = MakePicture(16, 16);
  FrameHookPicture planes = PlanesOf(picture.get());
  RunFrameHooks(chain, planes, AV_PIX_FMT_YUV420P, 16, 16, 0);
  RunFrameHooks(chain, planes, AV_PIX_FMT_YUV420P, 16, 16, 40000);
  EXPECT_EQ(PluginProbe(path).Call<int>("InspectProcessCalls"), 2);
  // Process ran twice, but this plug-in leaves pixel (0, 0) at its original luma 0*3 + 0.
  EXPECT_EQ(picture->data[0][0], 0);
  ReleaseFrameHooks(chain);  // no Release entry point: nothing to call
  EXPECT_TRUE(chain.Empty());
}

TEST_F(FrameHooksTest, ArgumentListHoldsSixtyFourEntriesAtMost) {
  const std::string path = CopyPlugin(InvertRectPlugin, "many", "many.so");
  // Appends arguments alternating "-w" and "2": an even count forms whole -w 2 pairs, and an odd
  // count ends on a bare -w.
  auto valueWith = [&](int arguments) {
    std::string value = path;
    for (int i = 0; i < arguments; ++i) value += i % 2 == 0 ? " -w" : " 2";
    return value;
  };
  TFrameHookChain chain;
  // Name + 62 arguments + the closing entry fill the list exactly.
  ASSERT_EQ(AddFrameHook(chain, valueWith(62)), 0) << log_.Text();
  PluginProbe probe(path);
  EXPECT_EQ(probe.Call<int>("InspectLastArgc"), 63);
  EXPECT_EQ(probe.Call<int>("InspectLastArgvTerminated"), 1);
  // One more token does not fit: refused before the plug-in sees anything
  // (Configure would refuse the odd argument count with -22 otherwise).
  EXPECT_EQ(AddFrameHook(chain, valueWith(63)), -7);
  EXPECT_EQ(AddFrameHook(chain, valueWith(200)), -7);
  // argc stays 63 from the accepted call, showing that neither refused value reached Configure.
  EXPECT_EQ(probe.Call<int>("InspectLastArgc"), 63);
  EXPECT_EQ(chain.Size(), 1u);
}

TEST_F(FrameHooksTest, ModuleLoadsOnceAndEveryInstanceIsReleased) {
  const std::string path = CopyPlugin(InvertRectPlugin, "twice", "twice.so");
  // The module count is process-wide, so it is compared with the count before this test rather
  // than an absolute number.
  const size_t modulesBefore = LoadedFrameHookModuleCount();
  {
    TFrameHookChain chain;
    ASSERT_EQ(AddFrameHook(chain, path + " -w 4 -h 4"), 0);
    ASSERT_EQ(AddFrameHook(chain, path + " -w 4 -h 4"), 0);
    EXPECT_EQ(LoadedFrameHookModuleCount(), modulesBefore + 1);
    ASSERT_EQ(chain.Size(), 2u);
    // Same module and two Configure calls: each node gets its own context.
    EXPECT_NE(chain.Nodes()[0].Context, chain.Nodes()[1].Context);

    // Both instances run in turn: the rectangle is inverted twice.
    FramePtr original = MakePicture(16, 16);
    FramePtr picture = MakePicture(16, 16);
    FrameHookPicture planes = PlanesOf(picture.get());
    // Inverting the same rectangle twice restores every value, so the first 16 luma bytes of each
    // row match the original.
    RunFrameHooks(chain, planes, AV_PIX_FMT_YUV420P, 16, 16, 0);
    for (int y = 0; y < 16; ++y)
      EXPECT_EQ(0, std::memcmp(picture->data[0] + y * picture->linesize[0],
                               original->data[0] + y * original->linesize[0], 16));
    PluginProbe probe(path);
    EXPECT_EQ(probe.Call<int>("InspectProcessCalls"), 2);
    EXPECT_EQ(probe.Call<int>("InspectLiveContexts"), 2);
  }
  // The chain's destructor released both instances; the module stays loaded.
  PluginProbe probe(path);
  ASSERT_TRUE(probe.Loaded());
  EXPECT_EQ(probe.Call<int>("InspectLiveContexts"), 0);
  EXPECT_EQ(LoadedFrameHookModuleCount(), modulesBefore + 1);
}

TEST_F(FrameHooksTest, ArgcBelowOneIsRefused) {
  TFrameHookChain chain;
  // This overload takes an already split argument list; argv holds only its closing null entry, so
  // argc is 0.
  char* argv[] = {nullptr};
  EXPECT_EQ(AddFrameHook(chain, 0, argv), -2);
  EXPECT_TRUE(chain.Empty());
}

}  // namespace
}  // namespace vidora
