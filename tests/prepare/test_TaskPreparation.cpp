// One input, one format, one setting: one conversion, whichever host prepares
// it.  Each source is prepared for each format once the way the window does
// (TTaskPreparer over the program's engine session, with the settings the
// window passes) and once the way vidora-cli does (its own preparation over
// libCore's CorePrepareTask); the records must agree field by field.  Then
// both are converted -- the window's record by the engine session, the
// command line's by the real vidora-cli -- and the outputs must carry the
// same streams and encoder settings.  A quiet source (5 kbit/s) must come
// out at the format's bit rate with its burnt-in subtitle readable.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CommonHelpers.h"
#include <vidora/Core.h>
#include "DvdFixtures.h"
#include "EngineSession.h"
#include "FFmpeg.h"  // thread priorities
#include "FormatKeys.h"
#include "FormatTable.h"
#include "MediaFixtures.h"
#include "MediaProbe.h"
#include "OutputChecks.h"
#include "OutputFormatList.h"
#include "SubtitleFixtures.h"
#include "TaskPreparation.h"
#include "TempDir.h"

namespace vidora {
namespace {

const std::string kCatalogue = std::string(VIDORA_DATA_DIR) + "/Profiles/CFList.dat";
const char* const kFormats[] = {"mp4", "mkv", "iphone", "mp3", "dvd"};

// --- Sources -------------------------------------------------------------------

test::MediaSpec Clip(int width, int height, const char* codec, int64_t videoBitRate) {
  test::MediaSpec shape;
  shape.seconds = 1.5;
  shape.video = test::VideoSpec{};
  shape.video->width = width;
  shape.video->height = height;
  shape.video->codec = codec;
  shape.video->bitRate = videoBitRate;
  shape.audio.push_back(test::AudioSpec{});
  shape.audio[0].codec = "aac";
  return shape;
}

// name -> path; "talk.mp4" has "talk.srt" beside it, which both hosts burn in.
std::map<std::string, std::string> MakeSources(const test::TempDir& dir) {
  std::map<std::string, std::string> sources;
  sources["quiet.mp4"] = test::MakeMedia(dir.File("quiet.mp4"), Clip(320, 240, "libx264", 5000));
  sources["camera.mp4"] =
      test::MakeMedia(dir.File("camera.mp4"), Clip(640, 360, "libx264", 3000000));
  test::MediaSpec old = Clip(352, 288, "mpeg4", 0);
  old.video->sampleAspect = {12, 11};  // 4:3 on the screen
  sources["old.avi"] = test::MakeMedia(dir.File("old.avi"), old);
  sources["tone.mp3"] = test::Mp3Audio(dir.Path());
  sources["talk.mp4"] = test::MakeMedia(dir.File("talk.mp4"), Clip(320, 240, "libx264", 5000));
  test::WriteFileBytes(dir.File("talk.srt"),
                       test::SrtText({{0.2, 1.4, "清晰的字幕 Readable"}}));
  return sources;
}

// --- The two hosts' records ------------------------------------------------------

// The byte ranges that are no setting: run-time block handles (members,
// information text, watermark picture, preview target), and the source of a
// task that reads a script (each host writes its own script; their texts are
// compared instead).
struct TRange {
  size_t offset, size;
};
std::vector<TRange> IgnoredRanges(const TTaskRecord& record) {
  std::vector<TRange> ranges = {{offsetof(TTaskRecord, Members), sizeof record.Members},
                                {offsetof(TTaskRecord, InfoText), sizeof record.InfoText},
                                {offsetof(TTaskRecord, InfoTextSize), sizeof record.InfoTextSize},
                                {offsetof(TTaskRecord, PictureMarkImage), sizeof record.PictureMarkImage},
                                {offsetof(TTaskRecord, PreviewDC), sizeof record.PreviewDC}};
  if (record.IsScript) ranges.push_back({offsetof(TTaskRecord, SourceFile), sizeof record.SourceFile});
  return ranges;
}

std::vector<size_t> DifferingOffsets(const TTaskRecord& window, const TTaskRecord& cli) {
  TTaskRecord a = window;
  TTaskRecord b = cli;
  for (const TRange& range : IgnoredRanges(window)) {
    std::memset(reinterpret_cast<char*>(&a) + range.offset, 0, range.size);
    std::memset(reinterpret_cast<char*>(&b) + range.offset, 0, range.size);
  }
  std::vector<size_t> offsets;
  for (size_t i = 0; i < sizeof a; ++i)
    if (reinterpret_cast<const char*>(&a)[i] != reinterpret_cast<const char*>(&b)[i]) offsets.push_back(i);
  return offsets;
}

std::string SettingsText(const TTaskRecord& task) {
  return "size " + std::to_string(task.Width) + "x" + std::to_string(task.Height) + ", aspect '" +
         GetText(task.Aspect) + "', fps " + std::to_string(task.FrameRate) + ", video " +
         GetText(task.VideoCodec) + " " + std::to_string(task.VideoBitRate) + ", audio " +
         GetText(task.AudioCodec) + " " + std::to_string(task.AudioBitRate) + " " +
         std::to_string(task.SampleRate) + " Hz " + std::to_string(task.Channels) + " ch, volume " +
         std::to_string(task.Volume) + ", name " + GetText(task.OutputFileName) + ", subtitle '" +
         GetText(task.SubtitleFile) + "'";
}

// --- The outputs --------------------------------------------------------------------

struct TOutput {
  std::string video, audio, x264;
  int width = 0, height = 0, sampleRate = 0, channels = 0;
  AVRational aspect{0, 1};
  int64_t bytes = 0;
};

// The x264 settings the encoder wrote into its first picture ("cabac=1 ...
// bitrate=2000 ..."); empty for another encoder.
std::string X264Options(AVFormatContext* input, int stream) {
  AVPacket* packet = av_packet_alloc();
  std::string options;
  while (options.empty() && av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == stream) {
      const std::string bytes(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
      const size_t start = bytes.find("options: ");
      if (start != std::string::npos) options = bytes.substr(start, bytes.find('\0', start) - start);
      if (options.empty()) break;  // the settings come with the first picture or not at all
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return options;
}

TOutput OutputOf(const std::string& path) {
  TOutput output;
  const test::InputFile input = test::OpenProbed(path);
  int videoStream = -1;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* codec = input->streams[i]->codecpar;
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
      output.video = avcodec_get_name(codec->codec_id);
      output.width = codec->width;
      output.height = codec->height;
      output.aspect = av_guess_sample_aspect_ratio(input.get(), input->streams[i], nullptr);
      videoStream = int(i);
    } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
      output.audio = avcodec_get_name(codec->codec_id);
      output.sampleRate = codec->sample_rate;
      output.channels = codec->ch_layout.nb_channels;
    }
  }
  if (output.video == "h264") output.x264 = X264Options(input.get(), videoStream);
  output.bytes = int64_t(std::filesystem::file_size(path));
  return output;
}

class TaskPreparation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    std::filesystem::create_directories(dir_->File("tmp"));
    setenv("TMPDIR", dir_->File("tmp").c_str(), 1);
    sources_ = MakeSources(*dir_);
    catalogue_ = std::make_unique<TOutputFormatList>();
    ASSERT_EQ(catalogue_->LoadFile(kCatalogue).Status, TCatalogueStatus::Loaded);
    formats_ = KeyedFormats(*catalogue_);
    ASSERT_TRUE(cli::LoadFormatCatalogue({kCatalogue})) << cli::CatalogueProblem();
  }
  static void TearDownTestSuite() {
    catalogue_.reset();
    dir_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(session_.InitFFMPEG("")) << session_.LastError();
    ASSERT_TRUE(::InitFFMPEG("")) << ::GetLastError();
  }
  void TearDown() override {
    ::FinalizeFFMPEG();
    session_.FinalizeFFMPEG();
  }

  // The window: the profile's folder and auto-optimise (on by default), a
  // subtitle beside the input burnt in when the batch starts.
  bool WindowTask(const std::string& source, const std::string& key, const std::string& folder,
                  TTaskRecord& task) {
    const TKeyedFormat* format = FindKeyedFormat(formats_, key);
    if (!format) {
      ADD_FAILURE() << "no format " << key;
      return false;
    }
    TTaskPreparer preparer(session_);
    TPreparationSettings settings;
    settings.OutputFolder = folder;
    settings.AutoOptimise = true;
    const bool prepared = preparer.Prepare(source, *format->Row, settings, task) &&
                          preparer.BurnInSubtitle(task);
    EXPECT_TRUE(prepared) << preparer.Error();
    return prepared;
  }

  // vidora-cli without options but -f and -o.
  bool CliTask(const std::string& source, const std::string& key, const std::string& folder,
               TTaskRecord& task) {
    cli::TCliOptions options;
    options.formatKey = key;
    ::TTaskRecord record{};
    const bool prepared = cli::PrepareCliTask(options, source, folder, "", record);
    EXPECT_TRUE(prepared) << ::GetLastError();
    std::memcpy(&task, &record, sizeof task);
    return prepared;
  }

  // The window's record converted by the program's engine session; the
  // output's path, "" after a failure.
  std::string ConvertInWindow(TTaskRecord task) {
    bool finished = false;
    std::string failure;
    TSessionHandlers handlers;
    handlers.Terminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
      if (info.TaskIndex < 0) return;
      finished = info.Finished && !info.Exception;
      failure = info.ExceptionMsg;
    };
    if (session_.AddTask(task) < 0) {
      ADD_FAILURE() << "adding the task: " << session_.LastError();
      return "";
    }
    session_.StartTask(tpNormal, 0, nullptr, handlers);  // runs inside the call
    session_.ClearTaskList();
    EXPECT_TRUE(finished) << failure;
    return finished ? JoinPath(GetText(task.OutputFolder), GetText(task.OutputFileName)) : "";
  }

  // The real vidora-cli; the output's path, "" after a failure.
  std::string ConvertWithCli(const std::string& source, const std::string& key,
                             const std::string& folder, const std::string& name) {
    const std::string program = VIDORA_CLI;
    const std::string command =
        "TMPDIR=" + test::ShellQuote(dir_->File("tmp")) + " VIDORA_HOME=" +
        test::ShellQuote(program.substr(0, program.rfind('/'))) + " " + test::ShellQuote(program) +
        " -q -f " + key + " -o " + test::ShellQuote(folder) + " " + test::ShellQuote(source) + " 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char chunk[4096];
    for (size_t read = 0; pipe && (read = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, read);
    const int status = pipe ? pclose(pipe) : -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    return std::filesystem::exists(folder + "/" + name) ? folder + "/" + name : "";
  }

  TEngineSession session_{TEngineBuild::Gui};
  test::TempDir out_;
  static std::unique_ptr<test::TempDir> dir_;
  static std::map<std::string, std::string> sources_;
  static std::unique_ptr<TOutputFormatList> catalogue_;
  static std::vector<TKeyedFormat> formats_;
};

std::unique_ptr<test::TempDir> TaskPreparation::dir_;
std::map<std::string, std::string> TaskPreparation::sources_;
std::unique_ptr<TOutputFormatList> TaskPreparation::catalogue_;
std::vector<TKeyedFormat> TaskPreparation::formats_;

TEST_F(TaskPreparation, WindowAndCommandLineMakeTheSameTaskAndTheSameOutput) {
  for (const auto& [name, source] : sources_) {
    for (const char* key : kFormats) {
      SCOPED_TRACE(name + " -> " + key);
      const std::string folder = out_.File(name + "-" + key);
      std::filesystem::create_directories(folder + "/window");
      std::filesystem::create_directories(folder + "/cli");
      TTaskRecord window{};
      TTaskRecord cli{};
      ASSERT_TRUE(WindowTask(source, key, folder + "/window", window));
      ASSERT_TRUE(CliTask(source, key, folder + "/cli", cli));
      // The folders differ on purpose; everything else must not.
      SetText(cli.OutputFolder, folder + "/window");
      EXPECT_EQ(DifferingOffsets(window, cli), std::vector<size_t>{})
          << "window: " << SettingsText(window) << "\ncli:    " << SettingsText(cli);
      EXPECT_EQ(window.IsScript, name == "talk.mp4" ? 1 : 0);
      if (window.IsScript && cli.IsScript)
        EXPECT_EQ(test::ReadFileBytes(GetText(window.SourceFile)),
                  test::ReadFileBytes(GetText(cli.SourceFile)));

      const std::string windowOutput = ConvertInWindow(window);
      const std::string cliOutput =
          ConvertWithCli(source, key, folder + "/cli", GetText(window.OutputFileName));
      FreeRunTimeBlocks(window);
      FreeRunTimeBlocks(cli);
      ASSERT_FALSE(windowOutput.empty());
      ASSERT_FALSE(cliOutput.empty()) << "no " << GetText(window.OutputFileName);
      const TOutput a = OutputOf(windowOutput);
      const TOutput b = OutputOf(cliOutput);
      EXPECT_EQ(a.video, b.video);
      EXPECT_EQ(a.audio, b.audio);
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(a.height, b.height);
      EXPECT_EQ(av_cmp_q(a.aspect, b.aspect), 0);
      EXPECT_EQ(a.sampleRate, b.sampleRate);
      EXPECT_EQ(a.channels, b.channels);
      EXPECT_EQ(a.x264, b.x264);
      EXPECT_NEAR(double(a.bytes), double(b.bytes), 0.03 * double(a.bytes));
    }
  }
}

// The story that showed the two rules apart: a quiet lecture recording with
// Chinese subtitles to MP4 on the command line came out at the source's
// 5 kbit/s, the subtitle an unreadable smear.  The format's 2000 kbit/s
// (auto-optimise keeps at least 1600 for H.264) keep it as sharp as a
// lossless conversion of the same task.
TEST_F(TaskPreparation, AQuietSourceGetsTheFormatsBitRateAndAReadableSubtitle) {
  const std::string source = sources_.at("talk.mp4");
  const std::string folder = out_.File("quiet");
  std::filesystem::create_directories(folder);
  const std::string mp4 = ConvertWithCli(source, "mp4", folder, "talk.mp4");
  ASSERT_FALSE(mp4.empty());
  const TOutput output = OutputOf(mp4);
  EXPECT_NE(output.x264.find(" bitrate=2000 "), std::string::npos) << output.x264;

  // The same task without loss: the reference of what the picture should be.
  const std::string program = VIDORA_CLI;
  const std::string lossless = folder + "/lossless";
  const std::string command =
      "TMPDIR=" + test::ShellQuote(dir_->File("tmp")) + " VIDORA_HOME=" +
      test::ShellQuote(program.substr(0, program.rfind('/'))) + " " + test::ShellQuote(program) +
      " -q -f mkv --vcodec ffv1 --acodec flac -o " + test::ShellQuote(lossless) + " " +
      test::ShellQuote(source);
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto burnt = test::DecodeGreyPictures(mp4);
  const auto reference = test::DecodeGreyPictures(lossless + "/talk.mkv");
  const test::GreyPicture* shown = test::PictureAt(burnt, 0.8);
  const test::GreyPicture* expected = test::PictureAt(reference, 0.8);
  ASSERT_TRUE(shown && expected);
  ASSERT_EQ(shown->width, expected->width);
  // The subtitle is there (the reference differs from the plain source) and
  // the MP4 shows it as the lossless conversion does.
  const auto plain = test::DecodeGreyPictures(source);
  const test::GreyPicture* source08 = test::PictureAt(plain, 0.8);
  ASSERT_TRUE(source08);
  EXPECT_GT(test::DifferingPixels(*expected, *source08, 24), 300) << "no subtitle was burnt in";
  const int pixels = expected->width * expected->height;
  EXPECT_LT(test::DifferingPixels(*shown, *expected, 24), pixels / 50)
      << "the MP4's picture is far from the lossless one";
}

TEST_F(TaskPreparation, CorePrepareTaskSaysWhyItCannotPrepare) {
  const std::string clip = sources_.at("camera.mp4");
  const std::string missing = dir_->File("gone.mp4");
  const std::string folder = out_.Path();
  struct Case {
    const char* what;
    const char* input;
    std::string catalogue, format;
    uint32_t size;
    std::string message;
  } cases[] = {
      {"wrong size", clip.c_str(), kCatalogue, "mp4", 8, "Size"},
      {"no catalogue", clip.c_str(), dir_->File("none.dat"), "mp4", sizeof(TCorePreparation),
       "none.dat"},
      {"unknown format", clip.c_str(), kCatalogue, "mp5", sizeof(TCorePreparation), "'mp5'"},
      {"missing input", missing.c_str(), kCatalogue, "mp4", sizeof(TCorePreparation),
       missing + ": No such file or directory"},
      {"folder as input", folder.c_str(), kCatalogue, "mp4", sizeof(TCorePreparation),
       folder + ": not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCorePreparation preparation{};
    preparation.Size = c.size;
    preparation.Catalogue = c.catalogue.c_str();
    preparation.Format = c.format.c_str();
    preparation.OutputFolder = folder.c_str();
    ::TTaskRecord record{};
    EXPECT_FALSE(CorePrepareTask(c.input, &preparation, &record));
    const char* error = ::GetLastError();
    EXPECT_NE(std::string(error ? error : "").find(c.message), std::string::npos) << error;
  }
  // A format named by its name works as by its key.
  TCorePreparation preparation{};
  preparation.Size = sizeof preparation;
  preparation.Catalogue = kCatalogue.c_str();
  preparation.Format = "iPhone (H.264/AAC)";
  preparation.OutputFolder = folder.c_str();
  ::TTaskRecord record{};
  ASSERT_TRUE(CorePrepareTask(clip.c_str(), &preparation, &record)) << ::GetLastError();
  EXPECT_STREQ(record.FormatName, "iPhone (H.264/AAC)");
  CoreFreeRunTimeBlocks(&record);
}

}  // namespace
}  // namespace vidora
