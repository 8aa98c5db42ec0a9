// Probing inputs into task records: the fields a plain probe fills (and the
// ones it must leave alone), the frame-count estimate, keep-saved probing of
// a script, failures that must not touch the record, and the session decoder
// shared with frame access.
//
// Expected values come from the fixtures' own descriptions and from the
// system's FFmpeg opened directly, not from the engine.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CommonHelpers.h"
#include "FFDecode.h"
#include "FFLoad.h"
#include "FrameAccess.h"
#include "MediaFixtures.h"
#include "PreAnalyze.h"
#include "TaskRecord.h"
#include "TaskRecordTestSupport.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::Bytes;
using test::TempDir;

// A record whose every byte is set (run-time slots excepted, which must hold
// live handles or 0), so that any byte a probe writes shows.
TTaskRecord PatternRecord() {
  // Each byte gets a value derived from its offset, so a field written with zeros, or with any
  // value other than the pattern, shows up as changed.
  TTaskRecord record;
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  for (size_t i = 0; i < sizeof record; ++i) bytes[i] = uint8_t(i * 7 + 3);
  // These four slots are handles to blocks, so a pattern value there would be read as a live block
  // by the probe or by FreeRunTimeBlocks.
  record.Members = NoBlock;
  record.InfoText = NoBlock;
  record.PictureMarkImage = NoBlock;
  record.PreviewDC = NoBlock;
  return record;
}

// Gives a half-open byte range from the start of first to the end of last, covering every field
// laid out between them.
#define FIELD_RANGE(first, last) \
  std::pair<size_t, size_t>(offsetof(TTaskRecord, first), \
                            offsetof(TTaskRecord, last) + sizeof(TTaskRecord::last))

// The byte ranges a plain probe may write.
const std::vector<std::pair<size_t, size_t>> kPlainProbeFields = {
    FIELD_RANGE(SourceFile, SourceFile),
    FIELD_RANGE(OutputFileName, FileSize),  // names, source media fields, counts, frame count
    FIELD_RANGE(InfoTextSize, InfoText),
    FIELD_RANGE(Channels, SampleRate),
    FIELD_RANGE(Width, AudioCodec),  // picture, frame rate, aspect, bit rates, codecs
};

// The video fields a probe fills from a video stream.
const std::vector<std::pair<size_t, size_t>> kVideoFields = {
    FIELD_RANGE(SourceVideoCodec, SourceVideoCodec),
    FIELD_RANGE(SourceFrameRate, SourceVideoBitRate),
    FIELD_RANGE(Width, VideoBitRate),  // Width, Height, FrameRate, Aspect, VideoBitRate
    FIELD_RANGE(VideoCodec, VideoCodec),
};
#undef FIELD_RANGE

// True when the offset falls in any half-open [begin, end) range.
bool Inside(size_t offset, const std::vector<std::pair<size_t, size_t>>& ranges) {
  for (const auto& [begin, end] : ranges)
    if (offset >= begin && offset < end) return true;
  return false;
}

// Fails for every byte that differs outside (or, with inside = true, inside)
// the ranges.
void ExpectBytesKept(const std::vector<uint8_t>& before, const TTaskRecord& after,
                     const std::vector<std::pair<size_t, size_t>>& ranges, bool inside) {
  // Snapshot of the record's bytes after the probe, compared byte for byte with the one taken
  // before.
  const std::vector<uint8_t> now = Bytes(after);
  // Reports at most five bytes, so a record that was overwritten wholesale does not flood the
  // output.
  int reported = 0;
  for (size_t i = 0; i < now.size() && reported < 5; ++i) {
    // With inside false, the bytes outside the allowed ranges must keep the pattern; with inside
    // true, the bytes inside the listed ranges must.
    if (Inside(i, ranges) == inside && now[i] != before[i]) {
      ADD_FAILURE() << "byte " << i << " changed";
      ++reported;
    }
  }
}

// Record fields are unaligned: test macros, which bind references, get copies.
template <typename T>
T Value(T value) {
  // Taking the argument by value copies an unaligned record field into an aligned temporary that
  // EXPECT_EQ can bind a reference to.
  return value;
}

// Reads the duration from the system FFmpeg, not the engine, in AV_TIME_BASE units (microseconds).
int64_t ContainerDuration(const std::string& path) {
  return test::OpenProbed(path)->duration;
}

class PreAnalyzeTest : public ::testing::Test {
 protected:
  // Libraries and fixtures are made once for the suite; the folder holding the fixtures lives
  // until TearDownTestSuite.
  static void SetUpTestSuite() {
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
    dir = std::make_unique<TempDir>();

    // 10 s at 25 frames per second gives the 250 frames expected below; 8-bit mono at 8 kHz gives
    // 64000 bit/s.
    test::MediaSpec clip;  // 10 s at 25/1, small pictures, 8 kHz mono PCM
    clip.format = "avi";
    clip.seconds = 10;
    clip.video = test::VideoSpec{};
    clip.video->width = 64;
    clip.video->height = 48;
    clip.audio.push_back(test::AudioSpec{});
    clip.audio[0].codec = "pcm_u8";
    clip.audio[0].sampleRate = 8000;
    clip.audio[0].channels = 1;
    clip10 = test::MakeMedia(dir->File("clip 10s.avi"), clip);

    // 200.04 s is 2000.4 tenths of a second, so the audio-only frame count must come out as 2000.
    test::MediaSpec audio;  // 3 min 20.04 s, cheap to make
    audio.format = "wav";
    audio.seconds = 200.04;
    audio.audio.push_back(clip.audio[0]);
    audioOnly = test::MakeMedia(dir->File("long tone.wav"), audio);

    garbage = test::Garbage(dir->Path());
  }
  static void TearDownTestSuite() { dir.reset(); }

  // Static inline members are shared by every test of the suite and by PreAnalyzeKeepSaved, which
  // derives from it.
  static inline std::unique_ptr<TempDir> dir;
  static inline std::string clip10, audioOnly, garbage;
};

TEST_F(PreAnalyzeTest, PlainProbeFillsTheMediaFieldsOnly) {
  // The record starts patterned and holds an earlier text block, so both stray writes and the
  // block's replacement can be seen.
  TTaskRecord record = PatternRecord();
  ASSERT_TRUE(SetInfoText(record, "text of an earlier probe"));
  const TBlockHandle oldText = record.InfoText;
  // The block count is unchanged after the probe only if the new text block is matched by freeing
  // the old one.
  const size_t liveBlocks = LiveBlockCount();
  const std::vector<uint8_t> before = Bytes(record);

  TProbeSession session;
  // A plain probe replaces the information text even with TSavedInfoText::Keep, as checked below.
  ASSERT_TRUE(PreAnalysizeFile(session, clip10, record, false, TSavedInfoText::Keep));
  ExpectBytesKept(before, record, kPlainProbeFields, false);

  EXPECT_EQ(Value(record.FrameCount), 250);
  EXPECT_EQ(Value(record.Duration), ContainerDuration(clip10));
  EXPECT_EQ(Value(record.FileSize), int64_t(std::filesystem::file_size(clip10)));
  // The pattern left non-empty text in SourceFormat, so an empty result shows the probe clears it.
  EXPECT_EQ(GetText(record.SourceFormat), "");
  EXPECT_EQ(GetText(record.SourceFile), clip10);
  // Only the file-name part of the source path is used, without its folder.
  EXPECT_EQ(GetText(record.OutputFileName), "clip 10s.avi");
  EXPECT_EQ(Value(record.VideoStreamCount), 1);
  EXPECT_EQ(Value(record.AudioStreamCount), 1);

  // Codec names and bit rates as the stream describes them, copied to both
  // the source and the output fields.
  TFFDecoder reader;
  // A separate decoder opened on the same file supplies the reference codec names and bit rates.
  ASSERT_TRUE(reader.LoadFile(clip10));
  TVideoStreamInfo video;
  TAudioStreamInfo audio;
  ASSERT_TRUE(reader.GetVideoStreamInfo(video));
  ASSERT_TRUE(reader.GetAudioStreamInfo(audio));
  EXPECT_NE(video.CodecName, "");
  EXPECT_EQ(GetText(record.SourceVideoCodec), video.CodecName);
  EXPECT_EQ(GetText(record.VideoCodec), video.CodecName);
  EXPECT_EQ(GetText(record.SourceAudioCodec), audio.CodecName);
  EXPECT_EQ(GetText(record.AudioCodec), audio.CodecName);
  EXPECT_EQ(Value(record.SourceVideoBitRate), video.BitRate);
  EXPECT_EQ(Value(record.VideoBitRate), video.BitRate);

  EXPECT_EQ(Value(record.SourceFrameRate), 25.0);
  EXPECT_EQ(Value(record.FrameRate), 25.0);
  EXPECT_EQ(Value(record.SourceWidth), 64);
  EXPECT_EQ(Value(record.Width), 64);
  EXPECT_EQ(Value(record.SourceHeight), 48);
  EXPECT_EQ(Value(record.Height), 48);
  EXPECT_EQ(Value(record.SourceChannels), 1);
  EXPECT_EQ(Value(record.Channels), 1);
  EXPECT_EQ(Value(record.SourceSampleRate), 8000);
  EXPECT_EQ(Value(record.SampleRate), 8000);
  // 8 bits × 1 channel × 8000 Hz = 64000 bit/s.
  EXPECT_EQ(Value(record.SourceAudioBitRate), 64000);  // 8-bit mono at 8 kHz
  EXPECT_EQ(Value(record.AudioBitRate), 64000.0f);

  // The new information text replaces (and frees) the old block.
  const std::string text = reader.GetFileInfoText();
  // rfind from position 0 checks only that the text starts with the file-name line and its CRLF.
  EXPECT_EQ(text.rfind("File Name: " + clip10 + "\r\n", 0), 0u);
  EXPECT_EQ(GetInfoText(record), text);
  // The size includes the terminating NUL, hence the + 1.
  EXPECT_EQ(Value(record.InfoTextSize), int32_t(text.size() + 1));
  EXPECT_EQ(BlockSize(record.InfoText), text.size() + 1);
  std::vector<uint8_t> old;
  // Reading through the old handle must fail once that block has been freed.
  EXPECT_FALSE(ReadBlock(oldText, old)) << "the old text block must be freed";
  EXPECT_EQ(LiveBlockCount(), liveBlocks);
  FreeRunTimeBlocks(record);
}

TEST_F(PreAnalyzeTest, AspectTextOnlyWhenTheStreamHasADisplayAspectRatio) {
  const std::string png = test::PngStill(dir->Path());  // no pixel aspect stored
  const std::pair<std::string, std::string> cases[] = {
      {clip10, "1.3333"},  // 64 x 48, square pixels
      {png, "keep"}};
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    TTaskRecord record{};
    SetText(record.Aspect, "keep");
    TProbeSession session;
    ASSERT_TRUE(PreAnalysizeFile(session, path, record, false, TSavedInfoText::Keep));
    EXPECT_EQ(GetText(record.Aspect), expected);
    FreeRunTimeBlocks(record);
  }
}

// With no video, the frame count is the container duration in tenths of a second: 200040000 µs /
// 100000 = 2000.4, giving 2000.
TEST_F(PreAnalyzeTest, AudioOnlyFileCountsTenthsOfASecondAndKeepsVideoFields) {
  ASSERT_EQ(ContainerDuration(audioOnly), 200040000);
  TTaskRecord record = PatternRecord();
  const std::vector<uint8_t> before = Bytes(record);
  TProbeSession session;
  ASSERT_TRUE(PreAnalysizeFile(session, audioOnly, record, false, TSavedInfoText::Keep));

  EXPECT_EQ(Value(record.FrameCount), 2000);
  EXPECT_EQ(Value(record.Duration), 200040000);
  EXPECT_EQ(Value(record.VideoStreamCount), 0);
  EXPECT_EQ(Value(record.AudioStreamCount), 1);
  EXPECT_EQ(Value(record.SourceSampleRate), 8000);
  EXPECT_EQ(Value(record.SourceChannels), 1);
  EXPECT_EQ(GetText(record.OutputFileName), "long tone.wav");
  // With inside = true, every video field must still hold the pattern after a probe that found no
  // video stream.
  ExpectBytesKept(before, record, kVideoFields, true);
  FreeRunTimeBlocks(record);
}

// Both a non-media file and a missing path must fail without writing a single byte of the record.
TEST_F(PreAnalyzeTest, UnopenableInputLeavesTheRecordUntouched) {
  for (const std::string& path : {garbage, dir->File("no such file.avi")}) {
    SCOPED_TRACE(path);
    TTaskRecord record = PatternRecord();
    ASSERT_TRUE(SetInfoText(record, "kept"));
    const std::vector<uint8_t> before = Bytes(record);
    TProbeSession session;
    EXPECT_FALSE(PreAnalysizeFile(session, path, record, false, TSavedInfoText::Keep));
    EXPECT_EQ(Bytes(record), before);
    EXPECT_EQ(GetInfoText(record), "kept");
    // The session keeps its decoder after the failure, so the reason can be read from it.
    ASSERT_NE(session.Decoder(), nullptr);
    EXPECT_NE(session.Decoder()->LastErrMsg(), "") << "the reason stays with the decoder";
    FreeRunTimeBlocks(record);
  }
}

// Two forward steps at 25 frames per second reach the second frame, at 40000 (1/25 s in
// microseconds).
TEST_F(PreAnalyzeTest, ProbingClosesTheFileOpenForFrameAccess) {
  TProbeSession session;
  ASSERT_TRUE(session.OpenVideoFile(clip10));
  TMemoryByteWriter writer;
  ASSERT_TRUE(session.GetSiblingFrame(writer, NextFrameDirection));
  ASSERT_TRUE(session.GetSiblingFrame(writer, NextFrameDirection));
  ASSERT_EQ(session.GetCurrentPTS(), 40000);

  TTaskRecord record{};
  // Probing another file through the same session drops the frame-access decoder. The position and
  // the last-frame flag reset, and frame reads fail until a file is reopened.
  ASSERT_TRUE(PreAnalysizeFile(session, audioOnly, record, false, TSavedInfoText::Keep));
  EXPECT_EQ(session.Decoder(), nullptr);
  EXPECT_EQ(session.GetCurrentPTS(), 0);
  EXPECT_FALSE(session.IsLastFrame());
  EXPECT_FALSE(session.GetSiblingFrame(writer, NextFrameDirection));
  FreeRunTimeBlocks(record);
}

// Keep-saved probing of a "script": the 10 s clip stands in for it, and the
// Saved fields describe a different real input, so every value shows where it
// came from.
struct KeepSavedCase {
  // A saved duration or size of 0 means none was saved, and the value measured from the script is
  // used.
  const char* name;
  int64_t savedDuration;
  int64_t savedFileSize;
  TSavedInfoText infoText;
};

class PreAnalyzeKeepSaved : public PreAnalyzeTest,
                            public ::testing::WithParamInterface<KeepSavedCase> {};

TEST_P(PreAnalyzeKeepSaved, SavedFieldsDescribeTheRealInput) {
  const KeepSavedCase& c = GetParam();
  // The saved values differ from the clip's own, so each asserted field shows whether it came from
  // the saved data or from the script.
  TTaskRecord record{};
  SetText(record.OriginalSource, "/videos/real movie.rmvb");
  SetText(record.SavedVideoCodec, "RealVideo 4.0");
  SetText(record.SavedAudioCodec, "Cook");
  record.SavedSampleRate = 44100;
  record.SavedAudioBitRate = 96000;
  record.SavedVideoBitRate = 700000;
  record.SavedFrameRate = 23.976;
  record.SavedWidth = 640;
  record.SavedHeight = 360;
  record.SavedDuration = c.savedDuration;
  record.SavedFileSize = c.savedFileSize;
  record.IsScript = 1;
  ASSERT_TRUE(SetInfoText(record, "the real input's text"));
  const TBlockHandle oldText = record.InfoText;

  TProbeSession session;
  // true selects keep-saved probing; infoText chooses whether the existing text block survives.
  ASSERT_TRUE(PreAnalysizeFile(session, clip10, record, true, c.infoText));

  const int64_t scriptDuration = ContainerDuration(clip10);
  const int64_t scriptSize = int64_t(std::filesystem::file_size(clip10));
  // A positive saved value wins; otherwise the script's container duration and file size are used.
  EXPECT_EQ(Value(record.Duration), c.savedDuration > 0 ? c.savedDuration : scriptDuration);
  EXPECT_EQ(Value(record.FileSize), c.savedFileSize > 0 ? c.savedFileSize : scriptSize);
  EXPECT_EQ(Value(record.FrameCount), 250) << "estimated from the script";
  EXPECT_EQ(GetText(record.SourceFile), clip10);
  // The output name comes from the file-name part of OriginalSource, not from the script's path.
  EXPECT_EQ(GetText(record.OutputFileName), "real movie.rmvb");
  EXPECT_EQ(Value(record.VideoStreamCount), 1);
  EXPECT_EQ(Value(record.AudioStreamCount), 1);

  EXPECT_EQ(GetText(record.SourceVideoCodec), "RealVideo 4.0");
  EXPECT_EQ(GetText(record.VideoCodec), "RealVideo 4.0");
  EXPECT_EQ(Value(record.SourceVideoBitRate), 700000);
  EXPECT_EQ(Value(record.VideoBitRate), 700000);
  // The frame rate, size and channel count come from the script even though saved rate, width and
  // height are set.
  EXPECT_EQ(Value(record.SourceFrameRate), 25.0) << "the script's own rate";
  EXPECT_EQ(Value(record.FrameRate), 25.0);
  EXPECT_EQ(Value(record.SourceWidth), 64);
  EXPECT_EQ(Value(record.Width), 64);
  EXPECT_EQ(Value(record.SourceHeight), 48);
  EXPECT_EQ(Value(record.Height), 48);

  EXPECT_EQ(Value(record.SourceChannels), 1) << "the script's own channels";
  EXPECT_EQ(Value(record.Channels), 1);
  // The audio codec, sample rate and audio bit rate come from the saved fields.
  EXPECT_EQ(GetText(record.SourceAudioCodec), "Cook");
  EXPECT_EQ(GetText(record.AudioCodec), "Cook");
  EXPECT_EQ(Value(record.SourceSampleRate), 44100);
  EXPECT_EQ(Value(record.SampleRate), 44100);
  EXPECT_EQ(Value(record.SourceAudioBitRate), 96000);
  EXPECT_EQ(Value(record.AudioBitRate), 96000.0f);

  if (c.infoText == TSavedInfoText::Keep) {
    // Keep leaves the very same handle, so no block is allocated or freed.
    EXPECT_EQ(Value(record.InfoText), oldText);
    EXPECT_EQ(GetInfoText(record), "the real input's text");
  } else {
    // Refresh writes the script's own text and frees the old block.
    EXPECT_EQ(GetInfoText(record).rfind("File Name: " + clip10 + "\r\n", 0), 0u);
    EXPECT_EQ(Value(record.InfoTextSize), int32_t(GetInfoText(record).size() + 1));
    std::vector<uint8_t> old;
    EXPECT_FALSE(ReadBlock(oldText, old));
  }
  FreeRunTimeBlocks(record);
}

// One case has no saved duration or size and uses Keep; the other has both saved values and uses
// Refresh.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreAnalyzeKeepSaved,
    ::testing::Values(KeepSavedCase{"NoSavedDurationTakesTheScripts", 0, 0, TSavedInfoText::Keep},
                      KeepSavedCase{"SavedDurationAndSizeWin", 7000000, 123456,
                                    TSavedInfoText::Refresh}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Pure parts ----

struct FrameCountCase {
  // The facts read, in row order: whether there is usable video, the frame rate as numerator and
  // denominator, the stream duration and the container duration, in microseconds.
  const char* name;
  TFrameCountFacts facts;
  int64_t expected;
};

class FrameCountEstimate : public ::testing::TestWithParam<FrameCountCase> {};

TEST_P(FrameCountEstimate, Cases) {
  EXPECT_EQ(EstimateFrameCount(GetParam().facts), GetParam().expected);
}

// FFmpeg's marker for an unknown timestamp, used here as an unknown container duration.
constexpr int64_t kNone = AV_NOPTS_VALUE;

// Ties round to even. At 2/1, 1.25 s gives 2.5 frames and rounds to 2, while 1.75 s gives 3.5 and
// rounds to 4; tenths behave the same (2.5 gives 2, 7.5 gives 8). NTSC: 10 s × 30000/1001 = 299.7,
// giving 300. A zero denominator falls back to tenths: 4 s gives 40. A stream duration of 0 or -1
// uses the container's: 4 s × 25 = 100.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameCountEstimate,
    ::testing::Values(
        // No usable video: tenths of a second of the container.
        FrameCountCase{"AudioOnly", {false, {0, 0}, -1, 200040000}, 2000},
        FrameCountCase{"AudioOnlyUnknownDuration", {false, {0, 0}, -1, kNone}, 0},
        FrameCountCase{"TenthsHalfDown", {false, {0, 0}, -1, 250000}, 2},
        FrameCountCase{"TenthsHalfUp", {false, {0, 0}, -1, 750000}, 8},
        FrameCountCase{"VideoWithoutDenominator", {true, {25, 0}, 10000000, 4000000}, 40},
        // Video: the stream's duration first.
        FrameCountCase{"TenSecondsAt25", {true, {25, 1}, 10000000, 10500000}, 250},
        FrameCountCase{"StreamBeforeContainer", {true, {25, 1}, 2000000, 4000000}, 50},
        FrameCountCase{"Ntsc", {true, {30000, 1001}, 10000000, kNone}, 300},
        FrameCountCase{"HalfToEvenDown", {true, {2, 1}, 1250000, kNone}, 2},
        FrameCountCase{"HalfToEvenUp", {true, {2, 1}, 1750000, kNone}, 4},
        // Video without a stream duration: the container's.
        FrameCountCase{"ContainerWhenStreamUnknown", {true, {25, 1}, -1, 4000000}, 100},
        FrameCountCase{"ContainerWhenStreamZero", {true, {25, 1}, 0, 4000000}, 100},
        FrameCountCase{"NothingKnown", {true, {25, 1}, 0, kNone}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A path without a slash is returned whole, and a trailing slash gives an empty name.
TEST(PreAnalyzeNames, FileNamePartIsTheTextAfterTheLastSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"/videos/a b/clip.avi", "clip.avi"}, {"clip.avi", "clip.avi"}, {"/videos/", ""},
      {"", ""}, {"/视频/电影.mkv", "电影.mkv"}};
  // Multibyte UTF-8 folder and file names must come through whole.
  for (const auto& [path, expected] : cases) EXPECT_EQ(FileNamePart(path), expected) << path;
}

}  // namespace
}  // namespace vidora
