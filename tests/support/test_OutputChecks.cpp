// The output checks give the user journeys their verdicts, so each is
// checked against files whose truth is known: the mean volume of tones of
// known level (and of silence), the faults OutputFaults names for a file
// that differs from what is expected in one way at a time, and the picture
// found inside black bars.
#include "OutputChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>

#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora::test {
namespace {

// A sine of peak A has a mean square of A * A / 2.
double SineMeanVolumeDb(double amplitude) { return 20 * std::log10(amplitude) - 10 * std::log10(2.0); }

MediaSpec ToneWav(double amplitude) {
  MediaSpec media;
  media.format = "wav";
  AudioSpec tone;
  tone.codec = "pcm_s16le";
  tone.amplitude = amplitude;
  media.audio = {tone};
  return media;
}

TEST(MeanVolume, IsTheMeanSquareOfEverySampleInDecibels) {
  TempDir dir;
  for (const double amplitude : {0.5, 0.1259, 0.01}) {
    SCOPED_TRACE(amplitude);
    const std::string path = MakeMedia(dir.File("tone.wav"), ToneWav(amplitude));
    EXPECT_NEAR(MeanVolumeDb(path), SineMeanVolumeDb(amplitude), 0.1);
  }
  EXPECT_EQ(MeanVolumeDb(MakeMedia(dir.File("silence.wav"), ToneWav(0))), kSilenceDb);
}

struct FaultCase {
  const char* name;
  std::function<void(OutputExpectation&)> expect;  // one way the expectation differs from the file
  std::string fault;                               // the start of the fault named
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class OutputFault : public ::testing::TestWithParam<FaultCase> {};

// The clip: 2 s of 320x240 pattern (4:3) with a 440 Hz tone at -9 dB, in AVI.
OutputExpectation WhatTheClipIs(const std::string& clip) {
  OutputExpectation expected;
  expected.seconds = 2;
  expected.width = 320;
  expected.height = 240;
  expected.displayAspect = 4.0 / 3.0;
  expected.sourceMeanVolumeDb = MeanVolumeDb(clip);
  expected.container = "avi";
  return expected;
}

TEST_P(OutputFault, NamesWhatTheUserGets) {
  TempDir dir;
  const std::string clip = AviMpeg4Mp3(dir.Path());
  OutputExpectation expected = WhatTheClipIs(clip);
  EXPECT_EQ(OutputFaults(clip, expected), std::vector<std::string>{});
  GetParam().expect(expected);
  const std::vector<std::string> faults = OutputFaults(clip, expected);
  ASSERT_FALSE(faults.empty());
  EXPECT_EQ(faults[0].rfind(GetParam().fault, 0), 0u) << faults[0];
}

INSTANTIATE_TEST_SUITE_P(
    OneDifference, OutputFault,
    ::testing::Values(
        FaultCase{"Longer", [](OutputExpectation& e) { e.seconds = 3; }, "plays 2.0"},
        FaultCase{"NoSoundWanted", [](OutputExpectation& e) { e.audio = false; },
                  "a stream of audio it should not have"},
        FaultCase{"NoPictureWanted", [](OutputExpectation& e) { e.video = false; },
                  "a stream of video it should not have"},
        FaultCase{"Louder", [](OutputExpectation& e) { e.sourceMeanVolumeDb = -30.0; }, "mean volume -9."},
        FaultCase{"Bigger", [](OutputExpectation& e) { e.width = 640, e.height = 480; },
                  "picture 320x240, expected 640x480"},
        FaultCase{"Wider", [](OutputExpectation& e) { e.displayAspect = 16.0 / 9.0; }, "shown at aspect 1.333"},
        FaultCase{"OtherContainer", [](OutputExpectation& e) { e.container = "mp3"; },
                  "a file of kind avi, expected mp3"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(OutputFaults, AMissingOrDamagedFileIsSaidSo) {
  TempDir dir;
  const std::string clip = AviMpeg4Mp3(dir.Path());
  const OutputExpectation expected = WhatTheClipIs(clip);
  EXPECT_EQ(OutputFaults(dir.File("none.mp4"), expected), std::vector<std::string>{"no file"});
  const std::vector<std::string> garbage = OutputFaults(Garbage(dir.Path()), expected);
  ASSERT_EQ(garbage.size(), 1u);
  EXPECT_EQ(garbage[0].rfind("unreadable: ", 0), 0u) << garbage[0];
}

// A grey picture of the pattern's kind (a gradient, nowhere black) inside
// black bars of the given widths.
GreyPicture Barred(int width, int height, int left, int top, int right, int bottom) {
  GreyPicture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(size_t(width) * size_t(height), 0);
  for (int y = top; y < height - bottom; ++y)
    for (int x = left; x < width - right; ++x)
      picture.pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(60 + (x + y) % 190);
  return picture;
}

TEST(ContentInsideBars, FindsThePictureBetweenBlackBars) {
  struct Case {
    int left, top, right, bottom;
  };
  for (const Case c : {Case{0, 0, 0, 0}, Case{160, 0, 160, 0}, Case{0, 90, 0, 90}, Case{72, 0, 72, 0}}) {
    const GreyPicture picture = Barred(1280, 720, c.left, c.top, c.right, c.bottom);
    const PictureContent content = ContentInsideBars(picture);
    EXPECT_EQ(content.left, c.left);
    EXPECT_EQ(content.top, c.top);
    EXPECT_EQ(content.right, 1280 - c.right);
    EXPECT_EQ(content.bottom, 720 - c.bottom);
  }
}

}  // namespace
}  // namespace vidora::test
