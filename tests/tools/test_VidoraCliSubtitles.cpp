// vidora-cli --subtitles: the subtitle is burnt into every input during its
// cue, a named character set overrides detection, a subtitle beside an input
// is burnt in unless --no-subtitles, the scratch scripts are gone when the
// run ends, and a missing subtitle is a clear error.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DvdFixtures.h"
#include "MediaFixtures.h"
#include "SubtitleFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

// Tests that vidora-cli burns subtitles in by converting two 3 s clips with and without a subtitle
// and comparing the decoded pictures one by one. SetUp gives each test two clips whose names
// contain spaces, plus a "tmp" folder. Run starts the program through popen with TMPDIR set to
// that folder and VIDORA_HOME set to the program's folder, and collects the exit status and the
// joined output. Convert turns both clips into lossless MKVs in a named subfolder and decodes
// their grey pictures. ExpectCueOnly then asks for changes only during the 1–2 s cue, and
// ScratchFiles lists "tmp/qztmp" to check what the run left behind.
struct CliRun {
  int status = -1;
  std::string out;  // stdout and stderr together
};

class VidoraCliSubtitles : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MediaSpec mediaShape = test::AviMpeg4Mp3Spec();
    mediaShape.seconds = 3;
    clip = test::MakeMedia(dir.File("clip one.avi"), mediaShape);
    other = test::MakeMedia(dir.File("clip two.avi"), mediaShape);
    std::filesystem::create_directories(dir.File("tmp"));
  }

  // Runs the program with its scratch folder inside the test's folder.
  CliRun Run(const std::string& arguments) {
    // VIDORA_CLI is the program's path, and home is everything before its last '/', so
    // "/build/bin/vidora-cli" gives "/build/bin"; with no '/', rfind gives npos and the whole path
    // is kept.
    const std::string program = VIDORA_CLI;
    const std::string home = program.substr(0, program.rfind('/'));
    // The command goes through a shell, so every path is quoted; arguments is pasted in as it is,
    // so callers quote their own paths, and 2>&1 puts the error stream on the same pipe.
    const std::string command = "TMPDIR=" + test::ShellQuote(dir.File("tmp")) + " VIDORA_HOME=" +
                                test::ShellQuote(home) + " " + test::ShellQuote(program) + " " +
                                arguments + " 2>&1";
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // If popen fails, the status stays -1 with empty output, which fails every caller's status
    // check.
    if (!pipe) return run;
    char chunk[4096];
    size_t read = 0;
    while ((read = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, read);
    const int status = pclose(pipe);
    // A program ended by a signal also reports -1, so only a normal exit gives a real status.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // Converts both clips to lossless video, with the given extra arguments.
  std::vector<std::vector<test::GreyPicture>> Convert(const std::string& folder,
                                                      const std::string& extra) {
    // Lossless codecs make an unchanged picture decode exactly the same, which is what lets
    // ExpectCueOnly demand 0 changed pixels outside the cue.
    const CliRun run = Run("-q -f mkv --vcodec ffv1 --acodec flac -o " +
                           test::ShellQuote(dir.File(folder)) + " " + extra + " " +
                           test::ShellQuote(clip) + " " + test::ShellQuote(other));
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<std::vector<test::GreyPicture>> pictures;
    // Outputs keep each input's base name, so index 0 is always "clip one" and index 1 is "clip
    // two".
    for (const char* name : {"clip one.mkv", "clip two.mkv"})
      pictures.push_back(test::DecodeGreyPictures(dir.File(folder + "/" + name)));
    return pictures;
  }

  void ExpectCueOnly(const std::vector<test::GreyPicture>& burnt,
                     const std::vector<test::GreyPicture>& plain) {
    ASSERT_EQ(burnt.size(), plain.size());
    // At t = 1.5 s at least 200 pixels must differ, and at t = 2.5 s none may; pictures between
    // 0.95–1.05 s and 1.95–2.05 s are checked neither way, to allow for cue edges falling between
    // frames.
    for (size_t i = 0; i < burnt.size(); ++i) {
      const double t = plain[i].seconds;
      const int changed = test::DifferingPixels(burnt[i], plain[i], 8);
      if (t > 1.05 && t < 1.95) {
        EXPECT_GT(changed, 200) << "no subtitle at " << t << " s";
      }
      if (t < 0.95 || t > 2.05) {
        EXPECT_EQ(changed, 0) << "changed at " << t << " s";
      }
    }
  }

  std::vector<std::string> ScratchFiles() {
    std::vector<std::string> files;
    // directory_iterator throws if "tmp/qztmp" does not exist, so this expects the run to leave
    // the folder in place but empty.
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("tmp/qztmp")))
      files.push_back(entry.path().filename().string());
    return files;
  }

  test::TempDir dir;
  std::string clip, other;
};

// The same text is written in several encodings, so only a correct decoding gives the same
// pictures as the UTF-8 reference.
const char* const kCue = "繁體中文字幕測試，請勿關機";

std::string LongCues() {
  std::vector<test::SubtitleCue> cues = {{1.0, 2.0, kCue}};
  // Six more cues from 10.0–10.5 s up to 15.0–15.5 s add text to the file but fall after the 3 s
  // clips, so only the 1–2 s cue can appear in a picture.
  for (int i = 0; i < 6; ++i) cues.push_back({10.0 + i, 10.5 + i, kCue});
  return test::SrtText(cues);
}

TEST_F(VidoraCliSubtitles, BurnsTheSubtitleIntoEveryInputAndCleansUp) {
  // No character set is named here, so the GBK bytes in this non-ASCII, spaced file name must be
  // recognised by detection.
  test::WriteFileBytes(dir.File("字幕 gbk.srt"), test::Recode(LongCues(), "GBK"));
  const auto plain = Convert("plain", "");
  const auto burnt = Convert("burnt", "--subtitles " + test::ShellQuote(dir.File("字幕 gbk.srt")));
  // One --subtitles option applies to both inputs, so each clip must show the cue.
  for (size_t i = 0; i < 2; ++i) ExpectCueOnly(burnt[i], plain[i]);
  EXPECT_EQ(ScratchFiles(), std::vector<std::string>{}) << "the run's scripts are removed";
}

TEST_F(VidoraCliSubtitles, NamedCharsetOverridesDetection) {
  // Two short Big5 cues: too little text to be sure of, so the name decides.
  test::WriteFileBytes(dir.File("big5.srt"), test::Recode(test::SrtText({{1.0, 2.0, kCue}}), "BIG5"));
  // The UTF-8 copy gives the reference pictures that the BIG5-decoded run must match pixel for
  // pixel.
  test::WriteFileBytes(dir.File("utf8.srt"), test::SrtText({{1.0, 2.0, kCue}}));
  const auto named = Convert("named", "--subtitles " + test::ShellQuote(dir.File("big5.srt")) +
                                          " --subtitle-charset BIG5");
  const auto reference = Convert("reference", "--subtitles " + test::ShellQuote(dir.File("utf8.srt")));
  for (size_t f = 0; f < 2; ++f) {
    ASSERT_EQ(named[f].size(), reference[f].size());
    for (size_t i = 0; i < named[f].size(); ++i)
      EXPECT_EQ(test::DifferingPixels(named[f][i], reference[f][i]), 0) << "picture " << i;
  }
  EXPECT_EQ(ScratchFiles(), std::vector<std::string>{}) << "the recoded copy is removed too";
}

// As in the window, a subtitle beside an input ("clip one.srt") is burnt in
// unless the user says otherwise.
TEST_F(VidoraCliSubtitles, ASubtitleBesideTheInputIsBurntInUnlessRefused) {
  // Only "clip one.avi" has a subtitle of the same name beside it; "clip two" has none.
  test::WriteFileBytes(dir.File("clip one.srt"), test::SrtText({{1.0, 2.0, kCue}}));
  // --no-subtitles refuses the subtitle beside the input, which gives the plain reference.
  const auto plain = Convert("plain", "--no-subtitles");
  const auto beside = Convert("beside", "");
  ExpectCueOnly(beside[0], plain[0]);
  ASSERT_EQ(beside[1].size(), plain[1].size());
  for (size_t i = 0; i < plain[1].size(); ++i)
    EXPECT_EQ(test::DifferingPixels(beside[1][i], plain[1][i]), 0) << "clip two has no subtitle";
  EXPECT_EQ(ScratchFiles(), std::vector<std::string>{}) << "the run's scripts are removed";
}

TEST_F(VidoraCliSubtitles, BadSubtitleArgumentsAreErrors) {
  test::WriteFileBytes(dir.File("a.srt"), test::SrtText({{1.0, 2.0, "x"}}));
  // Status 1 is expected when a named file or character set cannot be used, and status 2 when the
  // options conflict or --subtitle-charset comes without --subtitles.
  struct Case {
    std::string arguments;
    int status;
    const char* message;
  } cases[] = {
      {"--subtitles " + test::ShellQuote(dir.File("none.srt")) + " " + test::ShellQuote(clip), 1,
       "none.srt"},
      {"--subtitles " + test::ShellQuote(dir.File("a.srt")) + " --subtitle-charset NO-SUCH-SET " +
           test::ShellQuote(clip),
       1, "NO-SUCH-SET"},
      {"--subtitle-charset GBK " + test::ShellQuote(clip), 2, "--subtitles"},
      {"--subtitles a.srt --info " + test::ShellQuote(clip), 2, "--subtitles"},
      {"--subtitles a.srt --no-subtitles " + test::ShellQuote(clip), 2, "--no-subtitles"},
  };
  for (const Case& c : cases) {
    const CliRun run = Run("-q -o " + test::ShellQuote(dir.File("out")) + " " + c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace vidora
