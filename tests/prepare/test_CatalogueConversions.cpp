// Every format of the shipped catalogue converts: a generated one-second
// clip is prepared the way every host adds a file (TTaskPreparer: probe,
// merge the format, name the output), converted by the engine session, and the output is read back
// with FFmpeg: its streams, codecs, picture size, sample rate, channels,
// decodable pictures and the clip's tone.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "CommonHelpers.h"
#include "EngineSession.h"
#include "FFmpeg.h"  // thread priorities
#include "MediaFixtures.h"
#include "OutputFormatList.h"
#include "ResourcePaths.h"
#include "TaskPreparation.h"
#include "TempDir.h"

namespace vidora {
namespace {

constexpr int kClipWidth = 160;
constexpr int kClipHeight = 120;
constexpr int kClipRate = 44100;
constexpr double kTone = 440;

// What a format's output holds: codec names as FFmpeg reports them ("" for
// no such stream); a picture size of 0 x 0 means the format's own size, or
// the clip's when the format keeps it.
struct TExpected {
  const char* video;
  const char* audio;
  int width = 0;
  int height = 0;
};

// By format key.  A shipped format missing here fails the test: every
// format offered is checked.
const std::map<std::string, TExpected> kExpected = {
    {"mp4", {"h264", "aac"}},
    {"mp4-hevc", {"hevc", "aac"}},
    {"mkv", {"h264", "aac"}},
    {"webm", {"vp9", "opus"}},
    {"mp4-av1", {"av1", "aac"}},
    {"webm-av1", {"av1", "opus"}},
    {"avi", {"mpeg4", "mp3"}},
    {"avi-divx", {"mpeg4", "mp3"}},
    {"wmv", {"wmv2", "wmav2"}},
    {"flv", {"flv1", "mp3"}},
    {"mov", {"h264", "aac"}},
    {"mpg", {"mpeg2video", "mp2"}},
    {"3gp", {"h263", "aac"}},
    {"3gp-h264", {"h264", "aac"}},
    {"gif", {"gif", ""}},
    {"mp3", {"", "mp3"}},
    {"aac", {"", "aac"}},
    {"m4a", {"", "aac"}},
    {"m4r", {"", "aac"}},
    {"flac", {"", "flac"}},
    {"wav", {"", "pcm_s16le"}},
    {"ogg", {"", "vorbis"}},
    {"opus", {"", "opus"}},
    {"wma", {"", "wmav2"}},
    {"ac3", {"", "ac3"}},
    {"mp2", {"", "mp2"}},
    {"iphone", {"h264", "aac"}},
    {"ipad", {"h264", "aac"}},
    {"android", {"h264", "aac"}},
    {"android-basic", {"h264", "aac"}},
    {"ipod", {"h264", "aac"}},
    {"ipod-touch", {"h264", "aac"}},
    {"psp", {"mpeg4", "aac"}},
    // The disc targets pick the PAL pictures for the clip's 25 frames a second.
    {"vcd", {"mpeg1video", "mp2", 352, 288}},
    {"svcd", {"mpeg2video", "mp2", 480, 576}},
    {"dvd", {"mpeg2video", "ac3", 720, 576}},
};

struct TOutputStreams {
  std::string video, audio;
  int width = 0, height = 0;
  int sampleRate = 0, channels = 0;
};

TOutputStreams StreamsOf(const std::string& path) {
  TOutputStreams streams;
  const test::InputFile input = test::OpenProbed(path);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* codec = input->streams[i]->codecpar;
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
      streams.video += (streams.video.empty() ? "" : "+") + std::string(avcodec_get_name(codec->codec_id));
      streams.width = codec->width;
      streams.height = codec->height;
    } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
      streams.audio += (streams.audio.empty() ? "" : "+") + std::string(avcodec_get_name(codec->codec_id));
      streams.sampleRate = codec->sample_rate;
      streams.channels = codec->ch_layout.nb_channels;
    }
  }
  return streams;
}

class CatalogueConversions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    test::MediaSpec mediaShape;
    mediaShape.seconds = 1.0;
    mediaShape.video = test::VideoSpec{};
    mediaShape.video->width = kClipWidth;
    mediaShape.video->height = kClipHeight;
    mediaShape.audio.push_back(test::AudioSpec{});
    mediaShape.audio[0].sampleRate = kClipRate;
    mediaShape.audio[0].frequency = kTone;
    clip_ = test::MakeMedia(dir_->File("clip.avi"), mediaShape);
    // Loading writes a copy beside the file: load a copy of the shipped one.
    test::WriteFileBytes(dir_->File("CFList.dat"),
                         test::ReadFileBytes(std::string(VIDORA_DATA_DIR) + "/Profiles/CFList.dat"));
    catalogue_ = std::make_unique<TOutputFormatList>(dir_->Path());
    ASSERT_EQ(catalogue_->Load().Status, TCatalogueStatus::Loaded);
  }
  static void TearDownTestSuite() {
    catalogue_.reset();
    dir_.reset();
  }

  // Adds the clip with the format as the GUI does and converts it; the
  // output's path, or "" with a failure reported.
  std::string Convert(TEngineSession& session, const TFormatRow& format, const std::string& key) {
    const std::string folder = out_.File(key);
    mkdir(folder.c_str(), 0755);
    TTaskRecord task{};
    TTaskPreparer preparer(session);
    TPreparationSettings settings;
    settings.OutputFolder = folder;
    settings.AutoOptimise = false;
    if (!preparer.Prepare(clip_, format, settings, task)) {
      ADD_FAILURE() << "preparing: " << preparer.Error();
      return "";
    }
    const std::string output = JoinPath(GetText(task.OutputFolder), GetText(task.OutputFileName));

    std::string failure;
    bool finished = false;
    TSessionHandlers handlers;
    handlers.Terminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
      if (info.TaskIndex < 0) return;
      finished = info.Finished && !info.Exception;
      failure = info.ExceptionMsg;
    };
    if (session.AddTask(task) < 0) {
      ADD_FAILURE() << "adding the task: " << session.LastError();
    } else {
      session.StartTask(tpNormal, 0, nullptr, handlers);  // runs inside the call
      EXPECT_TRUE(finished) << failure;
    }
    session.ClearTaskList();
    FreeRunTimeBlocks(task);
    return finished ? output : "";
  }

  static std::unique_ptr<test::TempDir> dir_;
  static std::string clip_;
  static std::unique_ptr<TOutputFormatList> catalogue_;
  test::TempDir out_;
};

std::unique_ptr<test::TempDir> CatalogueConversions::dir_;
std::string CatalogueConversions::clip_;
std::unique_ptr<TOutputFormatList> CatalogueConversions::catalogue_;

TEST_F(CatalogueConversions, EveryShippedFormatConvertsAClipIntoTheExpectedStreams) {
  TEngineSession session(TEngineBuild::Gui);
  ASSERT_TRUE(session.InitFFMPEG("")) << session.LastError();
  size_t converted = 0;
  for (size_t i = 0; i < catalogue_->RowCount(); ++i) {
    const TFormatRow& format = catalogue_->Row(i);
    if (format.IsClass()) continue;
    const std::string key = IconKey(FieldText(format.Record.IconPath));
    SCOPED_TRACE(key + ": " + format.Name());
    const auto expected = kExpected.find(key);
    if (expected == kExpected.end()) {
      ADD_FAILURE() << "no expectation for this shipped format";
      continue;
    }
    const std::string output = Convert(session, format, key);
    if (output.empty()) continue;
    ++converted;

    const TFormatParameters& p = format.Record.Parameters;
    const TExpected& want = expected->second;
    const TOutputStreams streams = StreamsOf(output);
    EXPECT_EQ(streams.video, want.video);
    EXPECT_EQ(streams.audio, want.audio);
    if (*want.video) {
      const int width = want.width ? want.width : p.Width ? +p.Width : kClipWidth;
      const int height = want.height ? want.height : p.Height ? +p.Height : kClipHeight;
      EXPECT_EQ(streams.width, width);
      EXPECT_EQ(streams.height, height);
      EXPECT_GE(test::DecodeVideoFrames(output).size(), 5u);
    }
    if (*want.audio) {
      EXPECT_EQ(streams.sampleRate, p.SampleRate > 0 ? +p.SampleRate : kClipRate);
      EXPECT_EQ(streams.channels, p.Channels > 0 ? +p.Channels : 2);
      int rate = 0;
      const std::vector<float> samples = test::DecodeAudioMono(output, -1, &rate);
      EXPECT_NEAR(test::DominantFrequency(samples, rate), kTone, 5.0);
    }
    const double seconds = test::ProbeDurationSeconds(output);
    if (seconds >= 0) {
      EXPECT_NEAR(seconds, 1.0, 0.35);
    }
  }
  EXPECT_GE(converted, kExpected.size()) << "every shipped format converted";
}

}  // namespace
}  // namespace vidora
