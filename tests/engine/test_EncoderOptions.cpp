// The option records applied by the encoder component: input and output
// passes, the order of the output fields, extra streams, join, capacity and
// the error texts of refused inputs and outputs.  Outputs are checked by
// decoding or probing them.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "EncoderOptions.h"
#include "EncoderTestSupport.h"

namespace vidora::test {
namespace {

namespace fs = std::filesystem;

class EncoderOptionsTest : public EncoderTest {
 protected:
  // Converts the source in the caller; the task's terminate event must
  // report a finished conversion.
  static void Run(TFFEncoder& encoder) {
    // The log is attached before the start so it sees each terminate event of the run.
    TerminateLog log;
    log.Attach(encoder);
    encoder.StartTask(0);
    for (const TerminateRecord& record : log.Records())
      EXPECT_TRUE(record.finished && !record.exception) << record.index << ": " << record.message;
  }
};

// Returns the codec names of the audio streams in stream order, so tests can compare both which
// codecs were written and their order.
std::vector<std::string> AudioCodecs(const std::string& path) {
  InputFile file = OpenProbed(path);
  std::vector<std::string> codecs;
  for (unsigned i = 0; i < file->nb_streams; ++i)
    if (file->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
      codecs.push_back(avcodec_get_name(file->streams[i]->codecpar->codec_id));
  return codecs;
}

std::string Tag(const std::string& path, const char* key) {
  InputFile file = OpenProbed(path);
  const AVDictionaryEntry* entry = av_dict_get(file->metadata, key, nullptr, 0);
  // A missing tag reads as an empty string, so a test cannot tell an absent tag from an empty one.
  return entry ? entry->value : "";
}

// ---- Refused inputs and outputs ----

TEST_F(EncoderOptionsTest, RefusedInputsLeaveTheirReason) {
  const struct {
    const char* name;
    std::string file;
    std::string optionText;
    std::string error;  // "" : any text naming the file
  } cases[] = {
      {"missing file", dir.File("missing.avi"), "", ""},
      {"bad aspect", Source(), "aspect=abc", "Incorrect aspect ratio specification."},
      {"unknown key", Source(), "nosuchoption=1", "Unrecognized option \"nosuchoption\""},
      {"key with a space", Source(), "vcodec =x", "Unrecognized option \"vcodec \""},
  };
  // Each case uses a fresh encoder. A refused AddTask returns -1 and must not leave a task behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFFEncoder encoder;
    TInputOptions options;
    options.OptionText = c.optionText;
    EXPECT_EQ(encoder.AddTask(c.file, &options), -1);
    EXPECT_EQ(encoder.TaskCount(), 0);
    if (c.error.empty())
      EXPECT_NE(encoder.LastErrorText().find(c.file), std::string::npos) << encoder.LastErrorText();
    else
      EXPECT_EQ(encoder.LastErrorText(), c.error);
  }
}

// qscale 300 is above the 255 limit. After the open fails in an unreachable folder, the slot's
// FileName is cleared and the output count stays 0. Task 3 does not exist, which throws instead of
// returning false.
TEST_F(EncoderOptionsTest, RefusedOutputsLeaveTheirReason) {
  TFFEncoder encoder;
  ASSERT_EQ(encoder.AddTask(Source()), 0);
  TOutputOptions options = AviOutput();
  options.OptionText = "qscale=300";
  EXPECT_FALSE(encoder.SetOutputFile(0, dir.File("q.avi"), &options));
  EXPECT_EQ(encoder.LastErrorText(), "qscale must be > 0.0 and <= 255");
  options = AviOutput();
  options.HookBitDepth = 12;
  EXPECT_FALSE(encoder.SetOutputFile(0, dir.File("bits.avi"), &options));
  EXPECT_EQ(encoder.LastErrorText(), "Invalid BitsPixel 12");
  options = AviOutput();
  std::string unreachable = dir.File("no/such/folder/out.avi");
  EXPECT_FALSE(encoder.SetOutputFile(0, unreachable, &options));
  EXPECT_NE(encoder.LastErrorText().find(unreachable), std::string::npos) << encoder.LastErrorText();
  EXPECT_EQ(encoder.Task(0).OutputOptions[0].FileName, "");  // reset after the failed open
  EXPECT_EQ(encoder.Task(0).OutputCount(), 0);
  EXPECT_THROW(encoder.SetOutputFile(3, dir.File("x.avi")), EEncoderError);
}

TEST_F(EncoderOptionsTest, CapacityOfInputsAndOutputs) {
  TFFEncoder encoder;
  ASSERT_EQ(encoder.AddTask(Source()), 0);
  // AddTask already gave the task its first input, so 19 more reach the limit of 20, and the 21st
  // is refused.
  for (int i = 1; i < 20; ++i) ASSERT_TRUE(encoder.AddInputFile(0, Source())) << i;
  EXPECT_FALSE(encoder.AddInputFile(0, Source()));
  EXPECT_EQ(encoder.LastErrorText(), "max input files 20 reached");
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(encoder.SetOutputFile(0, dir.File("o" + std::to_string(i) + ".avi")))
        << encoder.LastErrorText();
  EXPECT_FALSE(encoder.SetOutputFile(0, dir.File("o20.avi")));
  EXPECT_EQ(encoder.LastErrorText(), "max output files 20 reached");
}

// ---- Input pass ----

TEST_F(EncoderOptionsTest, InputRecordStartsLaterAndNamesTheFile) {
  TFFEncoder encoder;
  TInputOptions input;
  input.FileName = Source();  // wins over the argument
  // At 40 ms per frame, 480000 µs is 12 frames. The 25-frame source therefore leaves frames 12 to
  // 24, which is 13 frames.
  input.StartTime = 480000;   // frame 12
  ASSERT_EQ(encoder.AddTask("ignored.avi", &input), 0) << encoder.LastErrorText();
  EXPECT_EQ(encoder.Task(0).InputOptions[0].FileName, Source());
  TInputOptions unnamed;
  ASSERT_TRUE(encoder.AddInputFile(0, Source(), &unnamed));
  // A record with no FileName takes the path passed as the argument.
  EXPECT_EQ(encoder.Task(0).InputOptions[1].FileName, Source());  // the argument filled in
  encoder.RemoveTask(0);

  ASSERT_EQ(encoder.AddTask(Source(), &input), 0);
  std::string output = dir.File("late.avi");
  TOutputOptions options = AviOutput();
  ASSERT_TRUE(encoder.SetOutputFile(0, output, &options)) << encoder.LastErrorText();
  Run(encoder);
  std::vector<FrameInfo> frames = DecodeVideoFrames(output);
  ASSERT_EQ(frames.size(), 13u);
  EXPECT_EQ(frames.front().patternIndex, 12);
  EXPECT_EQ(frames.back().patternIndex, 24);
}

// ---- Output pass ----

TEST_F(EncoderOptionsTest, RecordFieldsFollowTheOptionText) {
  TFFEncoder encoder;
  ASSERT_EQ(encoder.AddTask(Source()), 0);
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "libmp3lame";
  options.FileFormat = "matroska";
  options.OptionText = "ar=8000<CRLF>s=96x72<CRLF>metadata=title=from text";
  // The record's fields are applied after the option text. So the record's 22050 Hz beats
  // "ar=8000", and the record's title beats the text's metadata title. The text's frame size stays
  // because the record gives none.
  options.SampleRate = 22050;  // applied after the text: wins
  options.Channels = 1;
  // 400000 µs at 40 ms per frame limits the output to 10 frames.
  options.RecordingTime = 400000;
  options.Metadata.Title = "from record";
  options.Metadata.Year = 2024;
  std::string output = dir.File("fields.mkv");
  ASSERT_TRUE(encoder.SetOutputFile(0, output, &options)) << encoder.LastErrorText();
  Run(encoder);

  std::vector<FrameInfo> frames = DecodeVideoFrames(output);
  ASSERT_EQ(frames.size(), 10u);
  EXPECT_EQ(frames[0].width, 96);  // the text's size, a default applied last
  EXPECT_EQ(frames[0].height, 72);
  int rate = 0;
  std::vector<float> samples = DecodeAudioMono(output, -1, &rate);
  EXPECT_EQ(rate, 22050);
  // A dominant frequency near 440 Hz shows the source's tone survived resampling.
  EXPECT_NEAR(DominantFrequency(samples, rate), 440, 3);
  EXPECT_EQ(Tag(output, "title"), "from record");
  EXPECT_EQ(Tag(output, "year"), "2024");
}

TEST_F(EncoderOptionsTest, RecordFrameSizeWinsOverTheText) {
  TFFEncoder encoder;
  ASSERT_EQ(encoder.AddTask(Source()), 0);
  TOutputOptions options = AviOutput();
  // Here the record gives a frame size, and it wins over the text's "s=96x72".
  options.FrameSize = "80x60";
  options.OptionText = "s=96x72";
  options.VideoOff = false;
  options.AudioOff = true;
  std::string output = dir.File("size.avi");
  ASSERT_TRUE(encoder.SetOutputFile(0, output, &options)) << encoder.LastErrorText();
  Run(encoder);
  std::vector<FrameInfo> frames = DecodeVideoFrames(output);
  ASSERT_EQ(frames.size(), 25u);
  EXPECT_EQ(frames[0].width, 80);
  EXPECT_TRUE(AudioCodecs(output).empty());
}

// The collected codec lines: the record's codec for the first stream and the
// text's lines for the added ones; without a record codec the first line
// serves the first stream and the first added one.
TEST_F(EncoderOptionsTest, ExtraStreamsTakeTheCollectedLinesInOrder) {
  const struct {
    const char* name;
    std::string recordCodec;
    std::string text;
    std::vector<std::string> codecs;
  } cases[] = {
      {"record codec", "libmp3lame", "acodec=mp2\nnewaudio", {"mp3", "mp2"}},
      {"text only", "", "acodec=mp2\nacodec=libmp3lame\nnewaudio\nnewaudio", {"mp2", "mp2", "libmp3lame"}},
      {"default reused", "mp2", "newaudio", {"mp2", "mp2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFFEncoder encoder;
    ASSERT_EQ(encoder.AddTask(Source()), 0);
    TOutputOptions options;
    options.VideoOff = true;
    options.AudioCodec = c.recordCodec;
    options.FileFormat = "matroska";
    options.OptionText = c.text;
    std::string output = dir.File(std::string(c.name) + ".mkv");
    ASSERT_TRUE(encoder.SetOutputFile(0, output, &options)) << encoder.LastErrorText();
    Run(encoder);
    std::vector<std::string> expected;
    // The libmp3lame encoder's streams probe as "mp3", so expected names are mapped before
    // comparing.
    for (std::string codec : c.codecs) expected.push_back(codec == "libmp3lame" ? "mp3" : codec);
    EXPECT_EQ(AudioCodecs(output), expected);
  }
}

// With Join set, two 25-frame inputs are written back to back. The result has 50 frames whose
// pattern index restarts at 0 after frame 24.
TEST_F(EncoderOptionsTest, JoinWritesTheInputsOneAfterAnother) {
  TFFEncoder encoder;
  ASSERT_EQ(encoder.AddTask(Source()), 0);
  ASSERT_TRUE(encoder.AddInputFile(0, Source()));
  TOutputOptions options = AviOutput();
  options.Join = true;
  std::string output = dir.File("joined.avi");
  ASSERT_TRUE(encoder.SetOutputFile(0, output, &options)) << encoder.LastErrorText();
  EXPECT_TRUE(encoder.Task(0).JoinMode());
  Run(encoder);
  std::vector<FrameInfo> frames = DecodeVideoFrames(output);
  ASSERT_EQ(frames.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(frames[size_t(i)].patternIndex, i % 25) << i;
}

// Prepare collects the text's defaults. The record's mpeg4 beats "vcodec=libx264". The first
// acodec line wins over the later one. The "vfilters" key is collected as "vf". An empty "s="
// collects nothing. The filter graph reaches Settings only after ApplyFields and then
// ApplyFrameDefaults.
TEST_F(EncoderOptionsTest, OutputPassDefaults) {
  TCustomFFmpeg job(4);
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.OptionText = "vcodec=libx264\nacodec=mp2\nvfilters=hflip\nacodec=flac\ns=";
  TOutputPass pass(job, options);
  pass.Prepare();
  const std::map<std::string, std::string> expected = {
      {"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"vf", "hflip"}};  // empty values collect nothing
  EXPECT_EQ(pass.Defaults(), expected);
  EXPECT_EQ(job.Settings.VideoCodecName, "mpeg4");
  EXPECT_EQ(job.Settings.AudioCodecName, "mp2");
  EXPECT_EQ(job.Settings.VideoFilters, "");  // the default graph comes after the fields
  pass.ApplyFields();
  pass.ApplyFrameDefaults();
  EXPECT_EQ(job.Settings.VideoFilters, "hflip");
}

// ---- Recording timestamp ----

TEST(EncoderTimestamp, DateValuesBecomeSecondsSince1970) {
  // A date of 25569.0 is the Unix epoch, and each whole unit is one day. For example, 25569.5 is
  // 43200 s. An offset east of UTC is subtracted (43200 - 3600 = 39600), and one west is added
  // (43200 + 18000 = 61200).
  const struct {
    double date;
    int64_t offset;  // seconds east of UTC
    int64_t seconds;
  } cases[] = {
      {25569.0, 0, 0},           {25569.5, 0, 43200},     {25569.5, 3600, 39600},
      {25569.5, -18000, 61200},  {45292.25, 0, 1704088800},  // 2024-01-01 06:00
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimestampToUnixSeconds(c.date, c.offset), c.seconds) << c.date << " " << c.offset;
  // "Now" is the local time with the standard offset taken off: UTC, give or
  // take daylight saving.
  int64_t now = TimestampToUnixSeconds(LocalNowAsDate(), LocalStandardOffset());
  // The check allows one hour for daylight saving plus two seconds for the time between the calls.
  EXPECT_LE(std::llabs(now - int64_t(std::time(nullptr))), 3600 + 2);
}

}  // namespace
}  // namespace vidora::test
