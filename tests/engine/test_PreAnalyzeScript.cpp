// Probing generated frame-server scripts: the script reports its real
// input's duration and streams (with the DirectShow script's crop), keep-saved
// probing works over it, and a script whose real input or subtitle is missing
// fails to probe, naming the file at fault.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "CommonHelpers.h"
#include "FFDecode.h"
#include "FFLoad.h"
#include "MediaFixtures.h"
#include "PreAnalyze.h"
#include "ScriptWriter.h"
#include "TaskRecord.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::TempDir;

// Returns its argument by value, so a field of the packed task record reaches the gtest macros,
// which bind by reference, as a copy.
template <typename T>
T Value(T value) {
  return value;
}

class PreAnalyzeScriptTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
    dir = std::make_unique<TempDir>();
    test::MediaSpec mediaShape = test::AviMpeg4Mp3Spec();  // 2 s, 25/1
    // Width 66 makes the two script kinds differ: the FFMS script reports 66 and the DirectShow
    // script, after its crop, 64. The file name mixes a space and a non-ASCII character.
    mediaShape.video->width = 66;
    mediaShape.video->height = 48;
    clip = test::MakeMedia(dir->File("odd width 片.avi"), mediaShape);
  }
  static void TearDownTestSuite() { dir.reset(); }
  void SetUp() override {
    // Each test points TMPDIR at the suite folder and creates the scratch folder there before any
    // script is written.
    setenv("TMPDIR", dir->Path().c_str(), 1);
    std::filesystem::create_directories(ScratchFolder());
  }
  void TearDown() override {
    // Scripts are deleted while TMPDIR still names the suite folder, the one in force when they
    // were written.
    DeleteScripts();
    unsetenv("TMPDIR");
  }

  static inline std::unique_ptr<TempDir> dir;
  static inline std::string clip;
};

TEST_F(PreAnalyzeScriptTest, PlainProbeReportsTheRealInput) {
  // Each case pairs a script over the same clip with the width that script should report.
  struct Case {
    std::string script;
    int width;
  } cases[] = {{WriteFfmsScript(clip, ""), 66}, {WriteDirectShowScript(clip, ""), 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TTaskRecord record{};
    TProbeSession session;
    ASSERT_TRUE(PreAnalysizeFile(session, c.script, record, false, TSavedInfoText::Keep));
    // The expected duration comes from libavformat opening the clip itself, not the script.
    EXPECT_EQ(Value(record.Duration), test::OpenProbed(clip)->duration);
    EXPECT_EQ(Value(record.VideoStreamCount), 1);
    EXPECT_EQ(Value(record.AudioStreamCount), 1);
    EXPECT_EQ(Value(record.Width), c.width);
    EXPECT_EQ(Value(record.Height), 48);
    // 2 s at 25 frames per second gives 50 frames.
    EXPECT_EQ(Value(record.FrameCount), 50);
    // SourceFile names the script, not the clip it reads.
    EXPECT_EQ(GetText(record.SourceFile), c.script);
    FreeRunTimeBlocks(record);
  }
}

// The record is set up as a saved script task with no saved duration, so Duration must come from
// probing the script. OriginalSource names the clip, and OutputFileName is expected to take the
// clip's file name.
TEST_F(PreAnalyzeScriptTest, KeepSavedProbeTakesTheScriptsOwnDurationWithoutASavedOne) {
  TTaskRecord record{};
  SetText(record.OriginalSource, clip);
  SetText(record.SavedVideoCodec, "mpeg4");
  record.SavedDuration = 0;
  record.IsScript = 1;
  TProbeSession session;
  const std::string script = WriteDirectShowScript(clip, "");
  ASSERT_TRUE(PreAnalysizeFile(session, script, record, true, TSavedInfoText::Refresh));
  EXPECT_EQ(Value(record.Duration), test::OpenProbed(clip)->duration);
  EXPECT_EQ(Value(record.SourceWidth), 64) << "the script's picture, after its crop";
  EXPECT_EQ(GetText(record.SourceFile), script);
  EXPECT_EQ(GetText(record.OutputFileName), "odd width 片.avi");
  FreeRunTimeBlocks(record);
}

TEST_F(PreAnalyzeScriptTest, MissingFilesFailTheProbeAndAreNamed) {
  // This name carries double quotes, which must appear unchanged in the error message.
  const std::string missingInput = dir->File("gone \"x\".avi");
  const std::string missingSubtitle = dir->File("gone.ass");
  // In the second case both the script's input and its subtitle are missing, and the message must
  // name the subtitle.
  struct Case {
    std::string script;
    std::string named;
  } cases[] = {{WriteFfmsScript(missingInput, ""), missingInput},
               {WriteDirectShowScript(missingInput, clip + ".srt"), clip + ".srt"},
               {WriteFfmsScript(clip, missingSubtitle), missingSubtitle}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TTaskRecord record{};
    TProbeSession session;
    EXPECT_FALSE(PreAnalysizeFile(session, c.script, record, false, TSavedInfoText::Keep));
    // A failed probe still leaves the session's decoder in place, holding the message that names
    // the file.
    ASSERT_NE(session.Decoder(), nullptr);
    EXPECT_NE(session.Decoder()->LastErrMsg().find(c.named), std::string::npos)
        << session.Decoder()->LastErrMsg();
    EXPECT_EQ(Value(record.Duration), 0) << "the record stays as it was";
  }
}

}  // namespace
}  // namespace vidora
