// What the player hands to the audio device: mute and volume act on the
// samples, formats the device is not asked for are converted.  The samples
// are read back from SDL's "disk" audio driver, which writes everything the
// device receives to a file (at the speed of a real device).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "FFLoad.h"
#include "MediaFixtures.h"
#include "PlayerTestSupport.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::EventLog;
using test::TempDir;
using test::WaitUntil;

constexpr int Rate = 44100;

int Peak(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
  return peak;
}

class PlayerAudioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    test::MediaSpec tone;
    tone.format = "wav";
    tone.seconds = 1;
    test::AudioSpec pcm;
    pcm.codec = "pcm_s16le";
    pcm.sampleRate = Rate;
    pcm.amplitude = 0.5;
    tone.audio = {pcm};
    wav = test::MakeMedia(dir->File("tone.wav"), tone);
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override { setenv("SDL_AUDIODRIVER", "disk", 1); }
  void TearDown() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }

  // Plays file to its end and returns the 16-bit samples the device got.
  // configure runs before Open, whilePlaying once the position passed 0.3 s.
  std::vector<int16_t> PlayToDevice(const std::string& file,
                                    const std::function<void(TFFPlayer&)>& configure,
                                    const std::function<void(TFFPlayer&)>& whilePlaying = {}) {
    const std::string deviceFile = dir->File("device" + std::to_string(++runs) + ".raw");
    setenv("SDL_DISKAUDIOFILE", deviceFile.c_str(), 1);
    {
      TFFPlayer player;
      EventLog events;
      events.Attach(player);
      EXPECT_TRUE(player.LoadAVLib("", true)) << player.LastErrMsg();
      configure(player);
      EXPECT_TRUE(player.Open(file, nullptr, false)) << player.LastErrMsg();
      if (whilePlaying) {
        EXPECT_TRUE(WaitUntil([&] {
          return !events.positions.empty() && events.positions.back() >= 300000;
        }));
        whilePlaying(player);
      }
      EXPECT_TRUE(WaitUntil([&] { return events.Has(psEnd); }));
      player.Stop(true);
    }
    const std::string bytes = test::ReadFileBytes(deviceFile);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

  static inline std::unique_ptr<TempDir> dir;
  static inline std::string wav;
  int runs = 0;
};

TEST_F(PlayerAudioTest, VolumeAndMuteScaleTheSamplesDeliveredToTheDevice) {
  const std::vector<int16_t> full = PlayToDevice(wav, [](TFFPlayer&) {});
  const int fullPeak = Peak(full);
  ASSERT_NEAR(fullPeak, 16384, 300);  // the tone's amplitude is half of full scale
  ASSERT_GT(full.size(), size_t(Rate) * 2);  // a second of stereo at least

  struct Case {
    int volume;
    bool mute;
    double level;
  };
  for (const Case& c : {Case{64, false, 0.5}, Case{32, false, 0.25}, Case{0, false, 0.0},
                        Case{128, true, 0.0}, Case{64, true, 0.0}}) {
    SCOPED_TRACE("volume " + std::to_string(c.volume) + (c.mute ? ", muted" : ""));
    const std::vector<int16_t> samples = PlayToDevice(wav, [&](TFFPlayer& player) {
      player.SetAudioVolume(c.volume);
      player.SetMute(c.mute);
    });
    EXPECT_GT(samples.size(), size_t(Rate) * 2);
    EXPECT_NEAR(Peak(samples), fullPeak * c.level, 1.0);
  }
}

TEST_F(PlayerAudioTest, MutingWhilePlayingSilencesTheRest) {
  const std::vector<int16_t> samples =
      PlayToDevice(wav, [](TFFPlayer&) {}, [](TFFPlayer& player) { player.SetMute(true); });
  size_t firstSound = samples.size(), lastSound = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    if (samples[i] != 0) {
      firstSound = std::min(firstSound, i);
      lastSound = i;
    }
  ASSERT_LT(firstSound, lastSound);
  // The tone was heard for the first 0.3 s at least, then nothing: the rest
  // of the second (less a device buffer or two) is silent.
  EXPECT_GE(lastSound - firstSound, size_t(0.25 * Rate * 2));
  EXPECT_LE(lastSound - firstSound, size_t(0.6 * Rate * 2));
  EXPECT_GE(samples.size() - lastSound, size_t(0.35 * Rate * 2));
}

TEST_F(PlayerAudioTest, FormatsTheDeviceIsNotAskedForAreConverted) {
  struct Case {
    const char* name;
    const char* format;
    const char* codec;
    int rate;
    int channels;
    int deviceChannels;
  };
  // Six channels are mixed down to two for the device.
  for (const Case& c : {Case{"surround.flac", "flac", "flac", 96000, 6, 2},
                        Case{"mono8k.wav", "wav", "pcm_s16le", 8000, 1, 1},
                        Case{"float.wav", "wav", "pcm_f32le", 22050, 2, 2}}) {
    SCOPED_TRACE(c.name);
    test::MediaSpec mediaShape;
    mediaShape.format = c.format;
    mediaShape.seconds = 1;
    test::AudioSpec audio;
    audio.codec = c.codec;
    audio.sampleRate = c.rate;
    audio.channels = c.channels;
    audio.frequency = 440;
    mediaShape.audio = {audio};
    const std::string file = test::MakeMedia(dir->File(c.name), mediaShape);
    const std::vector<int16_t> samples = PlayToDevice(file, [](TFFPlayer&) {});
    // The device got the second of tone at the stream's rate.
    ASSERT_GT(samples.size(), size_t(0.95 * c.rate * c.deviceChannels));
    std::vector<float> mono;
    for (size_t i = 0; i + c.deviceChannels <= samples.size(); i += c.deviceChannels)
      mono.push_back(samples[i] / 32768.0f);
    EXPECT_NEAR(test::DominantFrequency(mono, c.rate), 440, 5);
    EXPECT_GT(Peak(samples), 1000);
  }
}

}  // namespace
}  // namespace vidora
