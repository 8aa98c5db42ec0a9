// The decoder component's information part: the three information records,
// the information text and its pieces, and the library checks of LoadFile.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FFDecode.h"
#include "FFDecodeInfo.h"
#include "FFLoad.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::TempDir;

// Replaces every occurrence of `what`. The next search starts just past the inserted text, so a
// replacement that itself contains `what` is not replaced again. For example, putting a path in
// place of "{PATH}" stays correct even if the path contained "{PATH}".
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Joins lines with CR LF, the information text's separator.
std::string Lines(std::initializer_list<std::string> lines) {
  // Only lines after the first get a separator, so {"a", "b"} gives "a\r\nb" with no trailing CR
  // LF. An empty list gives an empty string.
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\r\n") + line;
  return text;
}

// The media files are generated once per suite and shared by every test. Tests only read them,
// except one test that writes its own tagged file into the same directory.
class DecoderInfoTest : public ::testing::Test {
 protected:
  // Loads the libraries before any fixture is made, because the media files are generated with the
  // encoders. If loading fails, the assertion returns from this function early and no file is
  // created.
  static void SetUpTestSuite() {
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
    dir = std::make_unique<TempDir>();
    const std::string& d = dir->Path();
    avi = test::AviMpeg4Mp3(d);
    mkv = test::MkvChaptersTwoAudioSubs(d);
    ts = test::TsTwoPrograms(d);
    mp3 = test::Mp3Audio(d);
    wav = test::WavAudio(d);
    flac = test::FlacAudio(d);
  }
  // Destroying the TempDir here ends the shared files' lifetime after the last test.
  static void TearDownTestSuite() { dir.reset(); }

  // These are static inline so the suite-level setup and every test body see the same directory
  // and paths.
  static inline std::unique_ptr<TempDir> dir;
  static inline std::string avi, mkv, ts, mp3, wav, flac;
};

TEST_F(DecoderInfoTest, VideoAndAudioRecords) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(avi)) << decoder.LastErrMsg();
  // The reported size must equal the byte count on disk.
  EXPECT_EQ(decoder.FileSize(), int64_t(std::filesystem::file_size(avi)));
  EXPECT_EQ(decoder.StreamCount(), 2);
  EXPECT_EQ(decoder.ProgramCount(), 0);
  EXPECT_EQ(decoder.VideoStreamCount(), 1);
  EXPECT_EQ(decoder.AudioStreamCount(), 1);
  EXPECT_EQ(decoder.SubtitleStreamCount(), 0);
  EXPECT_EQ(decoder.FirstVideoStream(), 0);
  EXPECT_EQ(decoder.FirstAudioStream(), 1);
  EXPECT_EQ(decoder.FirstSubtitleStream(), -1);
  // With a video stream present, the default stream is that video stream at index 0.
  EXPECT_EQ(decoder.DefaultStream(), 0);
  EXPECT_EQ(decoder.DefaultStartTime(), 0);
  EXPECT_EQ(decoder.ForcedFormat(), "");

  TFileStreamInfo file;
  decoder.GetFileInfo(file);
  EXPECT_EQ(file.StartTime, 0);
  // Durations are in microseconds, so the roughly two-second clip is about 2,000,000.
  EXPECT_NEAR(double(file.Duration), 2.0e6, 0.1e6);
  EXPECT_GT(file.BitRate, 0);
  // Tags that are absent are reported as -1 for numbers and as empty text.
  EXPECT_EQ(file.TimeStamp, -1);
  EXPECT_EQ(file.Year, -1);
  EXPECT_EQ(file.Track, -1);
  EXPECT_EQ(file.Title, "");

  TVideoStreamInfo video;
  ASSERT_TRUE(decoder.GetVideoStreamInfo(video));
  EXPECT_EQ(video.CodecName, "mpeg4(MPEG-4 part 2)");
  EXPECT_EQ(video.Width, 320);
  EXPECT_EQ(video.Height, 240);
  EXPECT_EQ(video.PixelFormat, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(video.FrameRate.num, 25);
  EXPECT_EQ(video.FrameRate.den, 1);
  EXPECT_FLOAT_EQ(video.DisplayAspectRatio, 320.0f / 240.0f);  // square pixels
  EXPECT_EQ(video.RawStartTime, 0);
  EXPECT_EQ(video.StartTime, 0);
  EXPECT_EQ(video.RawDuration, 50);  // frames: the time base is 1/25
  // The raw duration of 50 in time base 1/25 converts as 50 × 1/25 s = 2 s = 2,000,000 µs.
  EXPECT_EQ(video.Duration, 2000000);
  EXPECT_EQ(video.Language, "");

  TAudioStreamInfo audio;
  ASSERT_TRUE(decoder.GetAudioStreamInfo(audio));
  // rfind(x, 0) == 0 is a prefix check, since the codec name may carry more text after the short
  // name.
  EXPECT_EQ(audio.CodecName.rfind("mp3", 0), 0u) << audio.CodecName;
  EXPECT_EQ(audio.Channels, 2);
  EXPECT_EQ(audio.SampleRate, 44100);
  EXPECT_EQ(audio.SampleFormat, AV_SAMPLE_FMT_FLTP);
  EXPECT_EQ(audio.BitRate, 128000);
  EXPECT_NEAR(double(audio.Duration), 2.0e6, 0.1e6);
}

TEST_F(DecoderInfoTest, ChapteredFileRecords) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(mkv)) << decoder.LastErrMsg();
  EXPECT_EQ(decoder.StreamCount(), 4);
  EXPECT_EQ(decoder.AudioStreamCount(), 2);
  EXPECT_EQ(decoder.SubtitleStreamCount(), 1);
  EXPECT_EQ(decoder.FirstSubtitleStream(), 3);

  TFileStreamInfo file;
  decoder.GetFileInfo(file);
  // The title is read and compared as UTF-8 bytes.
  EXPECT_EQ(file.Title, "测试影片");
  EXPECT_EQ(file.Author, "Vidora Tests");  // stored as "artist"
  EXPECT_EQ(file.Comment, "fixture");
  EXPECT_EQ(file.Album, "");

  TAudioStreamInfo first, second;
  ASSERT_TRUE(decoder.GetAudioStreamInfo(first));
  // The number is an absolute stream index. Index 2 is the second audio stream, because index 1 is
  // the first audio stream.
  ASSERT_TRUE(decoder.GetAudioStreamInfo(2, second));
  EXPECT_EQ(first.Language, "eng");
  EXPECT_EQ(first.CodecName.rfind("aac", 0), 0u) << first.CodecName;
  EXPECT_EQ(first.SampleRate, 44100);
  EXPECT_EQ(second.Language, "chi");
  EXPECT_EQ(second.Channels, 1);
  EXPECT_EQ(second.SampleRate, 48000);
}

// The transport stream holds two programs, each with one video and one audio stream. Its
// timestamps use a 90 kHz time base.
TEST_F(DecoderInfoTest, MultiProgramRecords) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(ts)) << decoder.LastErrMsg();
  EXPECT_EQ(decoder.ProgramCount(), 2);
  EXPECT_EQ(decoder.StreamCount(), 4);
  EXPECT_EQ(decoder.VideoStreamCount(), 2);
  EXPECT_EQ(decoder.AudioStreamCount(), 2);
  EXPECT_EQ(decoder.FirstVideoStream(), 0);
  EXPECT_EQ(decoder.FirstAudioStream(), 1);
  // The default stream's start, in its own time base (90 kHz).
  EXPECT_EQ(decoder.DefaultStartTime(), decoder.FormatContext()->streams[0]->start_time);

  TVideoStreamInfo second;
  ASSERT_TRUE(decoder.GetVideoStreamInfo(2, second));
  EXPECT_EQ(second.CodecName, "mpeg2video(MPEG-2 video)");
  EXPECT_EQ(second.Width, 320);
  EXPECT_EQ(second.RawStartTime, 3600);  // 0.04 s at 90 kHz
  // Converts to microseconds as 3600 × 1,000,000 / 90,000 = 40,000.
  EXPECT_EQ(second.StartTime, 40000);
  EXPECT_EQ(second.FrameRate.num, 25);
  TAudioStreamInfo audio;
  ASSERT_TRUE(decoder.GetAudioStreamInfo(3, audio));
  EXPECT_EQ(audio.SampleRate, 48000);
  EXPECT_EQ(audio.CodecName.rfind("mp2", 0), 0u) << audio.CodecName;
}

TEST_F(DecoderInfoTest, AudioOnlyFiles) {
  // The same checks run over three audio-only containers. SCOPED_TRACE names the failing file.
  for (const std::string& path : {mp3, wav, flac}) {
    SCOPED_TRACE(path);
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg();
    EXPECT_EQ(decoder.VideoStreamCount(), 0);
    EXPECT_EQ(decoder.FirstVideoStream(), -1);
    EXPECT_EQ(decoder.FirstAudioStream(), 0);
    EXPECT_EQ(decoder.DefaultStream(), 0);

    TAudioStreamInfo audio;
    ASSERT_TRUE(decoder.GetAudioStreamInfo(audio));
    EXPECT_EQ(audio.Channels, 2);
    EXPECT_EQ(audio.SampleRate, 44100);
    EXPECT_NEAR(double(audio.Duration), 2.0e6, 0.1e6);

    TVideoStreamInfo video;
    // When there is no video stream, the call fails and leaves the record at its -1 defaults.
    EXPECT_FALSE(decoder.GetVideoStreamInfo(video));
    EXPECT_EQ(decoder.LastErrMsg(), "no video stream.");
    EXPECT_EQ(video.Width, -1);
    EXPECT_EQ(video.DisplayAspectRatio, -1.0f);
    // DecodeFrame without an index fails with the same message as the stream record call.
    EXPECT_FALSE(decoder.DecodeFrame());
    EXPECT_EQ(decoder.LastErrMsg(), "no video stream.");
    // Seeking works on the audio stream.
    EXPECT_TRUE(decoder.Seek(1, 1000000)) << decoder.LastErrMsg();
  }
}

TEST_F(DecoderInfoTest, StreamIndexErrors) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(avi));
  struct Case {
    bool audio;
    int index;
    const char* message;
  };
  // Index 5 and index 2 both lie outside the two streams; 2 is invalid because it equals the
  // stream count. Index 0 is video and index 1 is audio, so asking for the other kind fails with
  // its own message.
  const Case cases[] = {
      {true, 5, "stream index #5 is invalid."},
      {false, 2, "stream index #2 is invalid."},
      {true, 0, "stream #0 is not audio stream."},
      {false, 1, "stream #1 is not video stream."},
  };
  for (const Case& c : cases) {
    // Both records are fresh for each case. The requested one must stay at its -1 defaults after
    // the failure, and the other one is simply never touched.
    TAudioStreamInfo audio;
    TVideoStreamInfo video;
    const bool ok = c.audio ? decoder.GetAudioStreamInfo(c.index, audio)
                            : decoder.GetVideoStreamInfo(c.index, video);
    EXPECT_FALSE(ok) << c.message;
    EXPECT_EQ(decoder.LastErrMsg(), c.message);
    EXPECT_EQ(audio.SampleRate, -1);
    EXPECT_EQ(video.Width, -1);
  }
  // DecodeFrame with an index checks the stream kind and the index range in the same way as the
  // record calls.
  EXPECT_FALSE(decoder.DecodeFrame(1));
  EXPECT_EQ(decoder.LastErrMsg(), "stream #1 is not video stream.");
  EXPECT_FALSE(decoder.DecodeFrame(7));
  EXPECT_EQ(decoder.LastErrMsg(), "stream index #7 is invalid.");
}

// The streams' time bases are altered in place through FormatContext. The checks show that reading
// the records writes the correction back into the stream: 7/0 becomes 7/7 and 0/0 becomes 0/1.
TEST_F(DecoderInfoTest, ZeroTimeBaseDenominatorIsCorrectedWhenRead) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(avi));
  AVStream* video = decoder.FormatContext()->streams[0];
  AVStream* audio = decoder.FormatContext()->streams[1];
  video->time_base = AVRational{7, 0};
  audio->time_base = AVRational{0, 0};
  TVideoStreamInfo videoInfo;
  TAudioStreamInfo audioInfo;
  ASSERT_TRUE(decoder.GetVideoStreamInfo(videoInfo));
  ASSERT_TRUE(decoder.GetAudioStreamInfo(audioInfo));
  EXPECT_EQ(video->time_base.num, 7);
  EXPECT_EQ(video->time_base.den, 7);
  EXPECT_EQ(audio->time_base.num, 0);
  EXPECT_EQ(audio->time_base.den, 1);
  // With the corrected base of 7/7 = 1 s per unit, the raw duration of 50 gives 50 × 1,000,000 µs.
  EXPECT_EQ(videoInfo.Duration, 50 * 1000000);  // 50 units of 7/7 s
}

TEST_F(DecoderInfoTest, ContainerTagsFillTheFileRecordAndTimeStampLine) {
  test::MediaSpec clipSpec = test::Mp4H264AacSpec();
  // A shorter clip is enough here, since only the tags matter.
  clipSpec.seconds = 0.4;
  clipSpec.metadata = {{"creation_time", "2020-01-02T03:04:05.000000Z"},
                   {"title", "A title"},
                   {"artist", "An artist"},
                   {"album", "An album"},
                   {"genre", "Rock"},
                   {"comment", "A comment"},
                   {"copyright", "(c) Someone"},
                   {"date", "2019"},
                   {"track", "3/12"}};
  const std::string path = test::MakeMedia(dir->File("tags.mp4"), clipSpec);
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastErrMsg();
  TFileStreamInfo file;
  decoder.GetFileInfo(file);
  // TimeStamp is the UTC creation_time in seconds since the Unix epoch.
  EXPECT_EQ(file.TimeStamp, 1577934245);
  // Year comes from "date". Track takes the number before the slash, so "3/12" gives 3.
  EXPECT_EQ(file.Year, 2019);
  EXPECT_EQ(file.Track, 3);
  EXPECT_EQ(file.Title, "A title");
  EXPECT_EQ(file.Author, "An artist");
  EXPECT_EQ(file.Album, "An album");
  EXPECT_EQ(file.Genre, "Rock");
  EXPECT_EQ(file.Comment, "A comment");
  EXPECT_EQ(file.Copyright, "(c) Someone");

  // Local standard time, no daylight saving: UTC+8 all year round.
  const char* savedZone = std::getenv("TZ");
  // The value is copied into a string because setenv may overwrite the storage that getenv pointed
  // at. Afterwards the pointer is only tested for null.
  const std::string saved = savedZone ? savedZone : "";
  // POSIX TZ offsets count hours west of UTC, so "CST-8" is eight hours east. The stored time of
  // 03:04:05Z therefore shows as 11:04:05.
  setenv("TZ", "CST-8", 1);
  const std::string text = decoder.GetFileInfoText();
  // Restores the caller's TZ, or removes it if it was unset, so later tests see the original zone.
  savedZone ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
  // Requiring CR LF on both sides makes the match a whole line inside the text, not a fragment.
  EXPECT_NE(text.find("\r\nTime Stamp: 2020-01-02 11:04:05\r\n"), std::string::npos) << text;
}

// ---- Information text ----

const std::string Lavf = LIBAVFORMAT_IDENT;

// Each case pairs a fixture file with its exact expected information text.
struct TextCase {
  const char* name;
  // The path is held by pointer to the suite's static path string, which SetUpTestSuite filled in.
  const std::string* path;
  std::string expected;  // "{PATH}" stands for the file name
};

// The whole text is compared byte for byte. Lines are joined with CR LF, and metadata keys are
// padded to a fixed width.
TEST_F(DecoderInfoTest, InformationTextsAreComplete) {
  // Lines showing the muxer's identity are built from LIBAVFORMAT_IDENT, so they follow the linked
  // libavformat.
  const TextCase cases[] = {
      {"video and audio", &avi,
       Lines({
           "File Name: {PATH}",
           "Format Name: avi",
           "Format Long Name: AVI (Audio Video Interleaved)",
           "File Size: 96.31 KB",
           "Duration: 00:00:02.037",
           "StartTime: 0.000000",
           "Bit Rate: 387 kb/s",
           "Metadata:",
           "  software        : " + Lavf,
           "Stream #0, 1/25: Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46), yuv420p, 320x240 "
           "[SAR 1:1 DAR 4:3], 25 fps, 25 tbr, 25 tbn, 25 tbc, StartTime: 0.000000, Duration: "
           "00:00:02.000",
           "Stream #1, 32/1225: Audio: mp3 (U[0][0][0] / 0x0055), 44100 Hz, stereo, fltp, 128 kb/s, "
           "StartTime: 0.000000, Duration: 00:00:02.037",
       })},
      {"audio only", &mp3,
       Lines({
           "File Name: {PATH}",
           "Format Name: mp3",
           "Format Long Name: MP2/3 (MPEG audio layer 2/3)",
           "File Size: 32.08 KB",
           "Duration: 00:00:02.037",
           "StartTime: 0.025057",
           "Bit Rate: 128 kb/s",
           "Metadata:",
           "  encoder         : " + Lavf,
           "Stream #0, 1/14112000: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s, StartTime: "
           "0.025057, Duration: 00:00:02.037",
           "  Metadata:",
           "    encoder         : Lavf",
       })},
      {"programs", &ts,
       Lines({
           "File Name: {PATH}",
           "Format Name: mpegts",
           "Format Long Name: MPEG-TS (MPEG-2 Transport Stream)",
           "File Size: 354.89 KB",
           "Duration: 00:00:02.016",
           "StartTime: 0.029978",
           "Bit Rate: 1442 kb/s",
           "Program 1 Vidora Tests@Service 1",
           "  Metadata:",
           "    service_name    : Service 1",
           "    service_provider: Vidora Tests",
           "Stream #0[0x100], 1/90000: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), "
           "yuv420p(tv, progressive), 320x240 [SAR 1:1 DAR 4:3], 25 fps, 25 tbr, 90k tbn, 50 tbc, "
           "StartTime: 0.040000, Duration: 00:00:02.000",
           "Stream #1[0x101], 1/90000: Audio: mp2 ([3][0][0][0] / 0x0003), 48000 Hz, stereo, fltp, "
           "384 kb/s, StartTime: 0.029978, Duration: 00:00:02.016",
           "Program 2 Vidora Tests@Service 2",
           "  Metadata:",
           "    service_name    : Service 2",
           "    service_provider: Vidora Tests",
           "Stream #2[0x102], 1/90000: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), "
           "yuv420p(tv, progressive), 320x240 [SAR 1:1 DAR 4:3], 25 fps, 25 tbr, 90k tbn, 50 tbc, "
           "StartTime: 0.040000, Duration: 00:00:02.000",
           "Stream #3[0x103], 1/90000: Audio: mp2 ([3][0][0][0] / 0x0003), 48000 Hz, stereo, fltp, "
           "384 kb/s, StartTime: 0.029978, Duration: 00:00:02.016",
       })},
      {"chapters", &mkv,
       Lines({
           "File Name: {PATH}",
           "Format Name: matroska,webm",
           "Format Long Name: Matroska / WebM",
           "File Size: 152.03 KB",
           "Duration: 00:00:03.023",
           "StartTime: 0.000000",
           "Bit Rate: 411 kb/s",
           "Metadata:",
           "  title           : 测试影片",
           "  COMMENT         : fixture",
           "  ARTIST          : Vidora Tests",
           "  ENCODER         : " + Lavf,
           "Chapter #0: start 0.00, end 1.00",
           "  Metadata:",
           "    title           : Opening",
           "Chapter #1: start 1.00, end 2.00",
           "  Metadata:",
           "    title           : 第二章",
           "Chapter #2: start 2.00, end 3.00",
           "  Metadata:",
           "    title           : Ending",
           "Stream #0, 1/1000: Video: mpeg4 (Simple Profile), yuv420p, 320x240 [SAR 1:1 DAR 4:3], "
           "25 fps, 25 tbr, 1k tbn, 25 tbc, StartTime: 0.023000, Duration: N/A",
           "  Metadata:",
           "    DURATION        : 00:00:03.023000000",
           "Stream #1(eng), 1/1000: Audio: aac (LC), 44100 Hz, stereo, fltp, StartTime: 0.000000, "
           "Duration: N/A",
           "  Metadata:",
           "    DURATION        : 00:00:03.023000000",
           "Stream #2(chi), 1/1000: Audio: mp3, 48000 Hz, mono, fltp, 64 kb/s, StartTime: 0.000000, "
           "Duration: N/A",
           "  Metadata:",
           "    DURATION        : 00:00:03.023000000",
           "Stream #3(chi), 1/1000: Subtitle: subrip, StartTime: 0.000000, Duration: 00:00:03.023",
           "  Metadata:",
           "    DURATION        : 00:00:02.823000000",
       })},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(*c.path)) << decoder.LastErrMsg();
    // The placeholder is swapped for the real path of each case before comparing.
    EXPECT_EQ(decoder.GetFileInfoText(), Replace(c.expected, "{PATH}", *c.path));
  }
}

TEST_F(DecoderInfoTest, MetadataBlockSkipsLanguageAndMapsKeys) {
  // Frees the dictionary when the test ends, including on an early return from a failed assertion.
  struct Dictionary {
    AVDictionary* d = nullptr;
    ~Dictionary() { av_dict_free(&d); }
  };
  Dictionary none, onlyLanguage, mixed;
  // A null dictionary yields no lines, not even the header.
  EXPECT_TRUE(MetadataBlockLines(none.d, "").empty());
  av_dict_set(&onlyLanguage.d, "language", "eng", 0);
  // "language" is left out of the block, since the stream line shows it, as in "Stream #1(eng)". A
  // dictionary holding only that key therefore yields no header either.
  EXPECT_TRUE(MetadataBlockLines(onlyLanguage.d, "  ").empty());

  // AV_DICT_MULTIKEY keeps "Author" and "author" as separate entries, where av_dict would
  // otherwise match keys without regard to case.
  for (const char* key : {"TIT2", "language", "Author", "author", "WM/TrackNumber", "X-Uses", "zzz"})
    av_dict_set(&mixed.d, key, "v", AV_DICT_MULTIKEY);
  // Entries keep insertion order, with "language" dropped. Keys are padded to 16 characters before
  // ": ", so "title" gets 11 spaces while "service_provider" gets none. An "X-" prefix is
  // stripped, and unknown keys pass through unchanged.
  const std::vector<std::string> expected = {
      "  Metadata:",
      "    title           : v",
      "    artist          : v",
      "    author          : v",  // the mapping is case-sensitive
      "    track           : v",
      "    uses            : v",
      "    zzz             : v",
  };
  EXPECT_EQ(MetadataBlockLines(mixed.d, "  "), expected);

  // "title" maps to itself. Lower-case "tit2" is left as is, because the lookup is case-sensitive.
  const std::map<std::string, std::string> mappings = {
      {"TPE3", "performer"},   {"PART_NUMBER", "track"},  {"TPE2", "album_artist"},
      {"TPOS", "disc"},        {"ICRD", "date"},          {"SourceFilename", "filename"},
      {"ILNG", "language"},    {"X-Disposition", "disposition"}, {"TALB", "album"},
      {"ICMT", "comment"},     {"TCOM", "composer"},      {"TENC", "encoded_by"},
      {"ISFT", "encoder"},     {"TCON", "genre"},         {"TPUB", "publisher"},
      {"WM/MediaStationCallSign", "service_provider"}, {"WM/MediaStationName", "service_name"},
      {"TCOP", "copyright"},   {"strn", "title"},         {"TDEN", "creation_time"},
      {"TSOA", "album-sort"},  {"TSOP", "artist-sort"},   {"TSOT", "title-sort"},
      {"title", "title"},      {"tit2", "tit2"},
  };
  for (const auto& [stored, display] : mappings) EXPECT_EQ(DisplayMetadataKey(stored), display);
}

TEST_F(DecoderInfoTest, RateAndTimeTexts) {
  struct Rate {
    double value;
    const char* unit;
    const char* text;
  };
  // Rates print with at most two decimals and no trailing zeros, after a leading ", ". Exact
  // multiples of 1000 shorten to "k", so 90000 gives "90k". 12800 is not such a multiple and is
  // printed in full.
  const Rate rates[] = {
      {25, "fps", ", 25 fps"},        {29.97002997, "fps", ", 29.97 fps"},
      {23.976, "tbr", ", 23.98 tbr"}, {90000, "tbn", ", 90k tbn"},
      {1000, "tbn", ", 1k tbn"},      {50, "tbc", ", 50 tbc"},
      {12800, "tbn", ", 12800 tbn"},
  };
  for (const Rate& r : rates) EXPECT_EQ(RateText(r.value, r.unit), r.text);
  // The argument is in microseconds and prints with six decimals. The sign survives even when the
  // whole-seconds part is zero, as in -23220 giving "-0.023220".
  EXPECT_EQ(SecondsText(0), "0.000000");
  EXPECT_EQ(SecondsText(1500000), "1.500000");
  EXPECT_EQ(SecondsText(12000007), "12.000007");
  EXPECT_EQ(SecondsText(-23220), "-0.023220");
}

TEST_F(DecoderInfoTest, StreamAspectDifferentFromTheCodecsRewritesTheLine) {
  TFFDecoder decoder;
  ASSERT_TRUE(decoder.LoadFile(avi));
  AVStream* stream = decoder.FormatContext()->streams[0];
  // The codec's own 1:1 ratio is left alone, so only the stream's ratio differs.
  stream->sample_aspect_ratio = AVRational{4, 3};  // the codec says 1:1
  const std::string line = StreamLine(decoder.FormatContext(), 0);
  // The codec's SAR and DAR stay first. The stream's ratio follows as PAR, with its DAR computed
  // as 320×4 : 240×3 = 1280:720 = 16:9.
  EXPECT_NE(line.find("[SAR 1:1 DAR 4:3], PAR 4:3 DAR 16:9, 25 fps"), std::string::npos) << line;
}

TEST_F(DecoderInfoTest, MissingLibrariesRaiseBeforeAnyFileWork) {
  struct Case {
    TLibrary library;
    const char* message;
  };
  // One case per library; each message names the library whose absence LoadFile reports.
  const Case cases[] = {{libSWScale, "LibSwScale not loaded."},
                        {libAVCodec, "LibAVCodec not loaded."}};
  for (const Case& c : cases) {
    TFFDecoder decoder;
    // The decoder is made first, then one library is unloaded by its bit, so the check happens
    // inside LoadFile.
    FFLoader().UnloadLibraries(LibraryBit(c.library));
    try {
      decoder.LoadFile(avi);
      // This is reached only if LoadFile returned instead of throwing EDecoderError.
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const EDecoderError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Reloading restores the libraries for the next case and later tests. The decoder made before
    // the unload then reports them as loaded again.
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
    EXPECT_TRUE(decoder.AVLibLoaded());
  }
}

}  // namespace
}  // namespace vidora
