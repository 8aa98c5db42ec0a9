// Frame-server script inputs in the transcoder: the real input is opened, the
// script's subtitle is burnt into the pictures during its cues and nowhere
// else, the crop applies, and every failure names the file at fault.
//
// Outputs are raw video, so a picture with subtitle and the same picture
// without one are compared exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ScriptWriter.h"
#include "SubtitleFixtures.h"
#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

// The words of the cue: Chinese text that has no glyph in a Latin font (in
// traditional characters, which Big5 has too).
const char* const kCueText = "繁體中文字幕測試，請勿關機";
constexpr double kCueStart = 1.0;
constexpr double kCueEnd = 2.0;
constexpr const char* kRawOptions = "vcodec=rawvideo\nan";

class ScriptInputTest : public TranscodeTest {
 protected:
  void SetUp() override {
    TranscodeTest::SetUp();
    // Scratch scripts go to this test's own folder.
    setenv("TMPDIR", dir.Path().c_str(), 1);
    std::filesystem::create_directories(ScratchFolder());
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    TranscodeTest::TearDown();
  }

  // A 3-second clip and its pictures converted without any script.
  std::string Clip(int width = 320) {
    MediaSpec mediaShape = AviMpeg4Mp3Spec();
    mediaShape.seconds = 3;
    mediaShape.video->width = width;
    const std::string clip = MakeMedia(dir.File("clip " + std::to_string(width) + ".avi"), mediaShape);
    const std::string plain = dir.File("plain.avi");
    std::filesystem::remove(plain);  // outputs are created, never overwritten
    EXPECT_EQ(Convert(clip, plain, kRawOptions), "");
    plainPictures = DecodeGreyPictures(plain);
    return clip;
  }

  std::vector<GreyPicture> Burn(const std::string& script) {
    const std::string out = dir.File("burnt.avi");
    std::filesystem::remove(out);  // outputs are created, never overwritten
    EXPECT_EQ(Convert(script, out, kRawOptions), "");
    return DecodeGreyPictures(out);
  }

  // Every picture inside the cue shows the subtitle, none outside does.
  void ExpectSubtitleOnlyDuringCue(const std::vector<GreyPicture>& burnt, double start, double end) {
    ASSERT_EQ(burnt.size(), plainPictures.size());
    int inside = 0;
    for (size_t i = 0; i < burnt.size(); ++i) {
      const double t = plainPictures[i].seconds;
      const int changed = DifferingPixels(burnt[i], plainPictures[i], 8);
      if (t >= start + 0.05 && t < end - 0.05) {
        ++inside;
        EXPECT_GT(changed, 200) << "picture at " << t << " s shows no subtitle";
      } else if (t < start - 0.05 || t >= end + 0.05) {
        EXPECT_EQ(changed, 0) << "picture at " << t << " s changed outside the cue";
      }
    }
    EXPECT_GT(inside, 15);
  }

  std::vector<GreyPicture> plainPictures;
};

struct CharsetCase {
  const char* charset;  // Recode's name
  const char* file;
};

class TextSubtitleCharsets : public ScriptInputTest,
                             public ::testing::WithParamInterface<CharsetCase> {};

// The cue, and a longer one later (after the clip's end) so that the file has
// enough text for its character set to be recognised.
std::vector<SubtitleCue> ChineseCues(const std::string& cue) {
  std::string longer = kCueText;
  for (int i = 0; i < 6; ++i) longer += std::string("\\N") + kCueText;
  return {{kCueStart, kCueEnd, cue}, {5.0, 6.0, longer}};
}

TEST_P(TextSubtitleCharsets, BurnsChineseCueIntoItsTimeOnly) {
  const std::string clip = Clip();
  const std::string subtitle = dir.File(GetParam().file);
  WriteFileBytes(subtitle, Recode(SrtText(ChineseCues(kCueText)), GetParam().charset));
  const std::vector<GreyPicture> burnt = Burn(WriteFfmsScript(clip, subtitle));
  ExpectSubtitleOnlyDuringCue(burnt, kCueStart, kCueEnd);
  // Read in the right character set, the text looks as its UTF-8 original.
  const std::string reference = dir.File("reference.srt");
  WriteFileBytes(reference, SrtText(ChineseCues(kCueText)));
  const std::vector<GreyPicture> expected = Burn(WriteFfmsScript(clip, reference));
  ASSERT_EQ(burnt.size(), expected.size());
  for (size_t i = 0; i < burnt.size(); ++i)
    EXPECT_EQ(DifferingPixels(burnt[i], expected[i]), 0) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, TextSubtitleCharsets,
    ::testing::Values(CharsetCase{"GBK", "gbk.srt"}, CharsetCase{"BIG5", "big5.srt"},
                      CharsetCase{"UTF-16LE-BOM", "utf16le.srt"},
                      CharsetCase{"UTF-16BE-BOM", "utf16be.srt"},
                      CharsetCase{"UTF-8", "utf8.srt"}, CharsetCase{"UTF-8-BOM", "utf8bom.srt"}),
    [](const auto& info) { return std::string(info.param.file).substr(0, std::string(info.param.file).find('.')); });

// Real glyphs, not the same empty box for every character a font lacks.
TEST_F(ScriptInputTest, DifferentChineseTextsLookDifferent) {
  const std::string clip = Clip();
  std::vector<std::vector<GreyPicture>> burnt;
  for (const char* text : {"繁體中文", "字幕測試"}) {
    const std::string subtitle = dir.File(std::string(text) + ".srt");
    WriteFileBytes(subtitle, SrtText({{kCueStart, kCueEnd, text}}));
    burnt.push_back(Burn(WriteFfmsScript(clip, subtitle)));
  }
  ASSERT_EQ(burnt[0].size(), burnt[1].size());
  const size_t middle = size_t(25 * (kCueStart + kCueEnd) / 2);
  EXPECT_GT(DifferingPixels(burnt[0][middle], burnt[1][middle], 8), 100);
}

TEST_F(ScriptInputTest, AssSubtitleWithAwkwardPathBurnsIn) {
  const std::string clip = Clip();
  // Quotes, spaces, $, backslash, graph syntax and Chinese in the path.
  const std::string subtitle = dir.File("字幕 \"it's\" $HOME \\ [a],b;c=d:e.ass");
  WriteFileBytes(subtitle, AssText({{kCueStart, kCueEnd, kCueText}}, 320, 240));
  ExpectSubtitleOnlyDuringCue(Burn(WriteDirectShowScript(clip, subtitle)), kCueStart, kCueEnd);
}

TEST_F(ScriptInputTest, VobSubPairOverlaysDuringItsCue) {
  const std::string clip = Clip();
  MakeVobSub(dir.File("movie"), {{kCueStart, kCueEnd, 200, 400, 320, 80}});
  ExpectSubtitleOnlyDuringCue(Burn(WriteFfmsScript(clip, dir.File("movie.sub"))), kCueStart, kCueEnd);
}

TEST_F(ScriptInputTest, DirectShowScriptCutsOddWidthToMultipleOfFour) {
  const std::string clip = Clip(322);
  const std::string out = dir.File("cut.avi");
  ASSERT_EQ(Convert(WriteDirectShowScript(clip, ""), out, kRawOptions), "");
  const std::vector<FrameInfo> frames = DecodeVideoFrames(out);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().width, 320);
  EXPECT_EQ(frames.front().height, 240);
  // The index-based script alone keeps the width.
  const std::string whole = dir.File("whole.avi");
  ASSERT_EQ(Convert(WriteFfmsScript(clip, ""), whole, kRawOptions), "");
  EXPECT_EQ(DecodeVideoFrames(whole).front().width, 322);
}

TEST_F(ScriptInputTest, ScriptWithoutSubtitleDeliversRealInputsVideoAndAudio) {
  const std::string clip = Clip();
  const std::string out = dir.File("same.avi");
  ASSERT_EQ(Convert(WriteFfmsScript(clip, ""), out, "vcodec=mpeg4\nacodec=pcm_s16le"), "");
  EXPECT_NEAR(ProbeDurationSeconds(out), 3.0, 0.2);
  int rate = 0;
  const std::vector<float> samples = DecodeAudioMono(out, -1, &rate);
  EXPECT_NEAR(DominantFrequency(samples, rate), 440, 3) << samples.size() << " samples at " << rate;
  EXPECT_EQ(DecodeVideoFrames(out).size(), plainPictures.size());
}

struct FailureCase {
  const char* name;
  // Makes the script in dir from the clip; returns it and the text the
  // failure must contain.
  std::pair<std::string, std::string> (*make)(const TempDir& dir, const std::string& clip);
};

const FailureCase kFailures[] = {
    {"missing real input",
     [](const TempDir& dir, const std::string&) {
       const std::string input = dir.File("不存在 \"x\".avi");
       return std::make_pair(WriteFfmsScript(input, ""), input);
     }},
    {"missing subtitle",
     [](const TempDir& dir, const std::string& clip) {
       const std::string subtitle = dir.File("gone.srt");
       return std::make_pair(WriteFfmsScript(clip, subtitle), subtitle);
     }},
    {"sub without idx",
     [](const TempDir& dir, const std::string& clip) {
       WriteFileBytes(dir.File("lonely.sub"), std::string(4096, '\0'));
       return std::make_pair(WriteFfmsScript(clip, dir.File("lonely.sub")), dir.File("lonely.idx"));
     }},
    {"garbage subtitle",
     [](const TempDir& dir, const std::string& clip) {
       std::string bytes;
       for (int i = 0; i < 8192; ++i) bytes += char((i * 7919 + 13) % 256);
       WriteFileBytes(dir.File("garbage.srt"), bytes);
       return std::make_pair(WriteFfmsScript(clip, dir.File("garbage.srt")), dir.File("garbage.srt"));
     }},
    {"hand-edited script",
     [](const TempDir& dir, const std::string& clip) {
       const std::string script = dir.File("edited.avs");
       WriteFileBytes(script, "DirectShowSource(\"" + clip + "\")\r\nreturn last\r\n");
       return std::make_pair(script, std::string("not a script written by this program"));
     }},
};

TEST_F(ScriptInputTest, FailuresNameTheFileAtFault) {
  const std::string clip = Clip();
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    const auto [script, expected] = c.make(dir, clip);
    TCustomFFmpeg job(20);
    EXPECT_FALSE(job.OpenInputFile(script));
    EXPECT_NE(job.FailureText().find(expected), std::string::npos) << job.FailureText();
  }
}

// Subtitles that say nothing leave the pictures as they are.
TEST_F(ScriptInputTest, SubtitlesWithoutUsableCuesChangeNothing) {
  const std::string clip = Clip();
  struct Case {
    const char* file;
    std::string text;
  } cases[] = {
      {"noevents.ass", AssText({}, 320, 240)},
      {"empty.srt", ""},
      {"badtiming.srt", "1\r\n00:00:01,000 -> nonsense\r\n字幕\r\n\r\n2\r\n99:99\r\n字幕\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFileBytes(dir.File(c.file), c.text);
    auto job = std::make_unique<TCustomFFmpeg>(20);
    if (!job->OpenInputFile(WriteFfmsScript(clip, dir.File(c.file)))) {
      // Refusing the subtitle is as good as showing nothing; it must say which.
      EXPECT_NE(job->FailureText().find(c.file), std::string::npos) << job->FailureText();
      continue;
    }
    const std::string out = dir.File("quiet.avi");
    job->SetOptionText(kRawOptions, {});
    ASSERT_GE(job->OpenOutputFile(out, false), 0) << job->FailureText();
    ASSERT_EQ(RunJob(*job), "");
    const std::vector<GreyPicture> pictures = DecodeGreyPictures(out);
    ASSERT_EQ(pictures.size(), plainPictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(DifferingPixels(pictures[i], plainPictures[i]), 0);
  }
}

}  // namespace
}  // namespace vidora::test
