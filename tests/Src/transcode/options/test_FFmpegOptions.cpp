/*
 * Tests TFFmpegOptions, which applies keyed option text to three places: its TFFmpegSettings, the
 * generic options object returned by GenericOptions, and a file host. The host receives file-table
 * actions such as new streams, frame hooks and recording times. The fixture binds the options to a
 * FakeFileHost and reads settings through S(). The tests cover defaults, parsing and exact error
 * messages for each value kind, ignored and log-only keys, multi-line text, the Take* and Consume*
 * calls that clear settings, and a time-bounded fuzz loop. Failures are FFmpegException objects
 * whose text ErrorOf captures.
 */
#include "FFmpegOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <random>

#include "FFApi.h"
#include "FFmpegOptionTable.h"
#include "OptionsTestSupport.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::ErrorOf;
using test::FakeFileHost;
using test::LogCapture;

// host is declared before options because members are built in declaration order and options keeps
// host's address.
class FFmpegOptionsTest : public test::OptionsTest {
 protected:
  FakeFileHost host;
  TFFmpegOptions options{&host};
  const TFFmpegSettings& S() const { return options.Settings; }
};

// These defaults are the baseline for later tests that check ignored inputs leave values
// unchanged. SwsFlags 4 matches the generic options' ScalerFlags, so both start in step.
TEST_F(FFmpegOptionsTest, StartsWithTheInitialSettings) {
  EXPECT_EQ(S().FrameRate.num, 25);
  EXPECT_EQ(S().FrameRate.den, 0);
  EXPECT_EQ(S().FramePixFmt, AV_PIX_FMT_NONE);
  EXPECT_EQ(S().AudioSampleFmt, AV_SAMPLE_FMT_NONE);
  EXPECT_EQ(S().AudioSampleRate, 44100);
  EXPECT_EQ(S().AudioChannels, 2);
  EXPECT_EQ(S().MaxVideoFrames, INT_MAX);
  EXPECT_EQ(S().MaxSubtitleFrames, INT_MAX);
  EXPECT_EQ(S().AudioQScale, -99999.0f);
  EXPECT_EQ(S().TopFieldFirst, -1);
  EXPECT_EQ(S().IntraDcPrecision, 8);
  EXPECT_EQ(S().LoopOutput, -1);
  EXPECT_EQ(S().VideoSyncMethod, -1);
  EXPECT_FLOAT_EQ(S().MuxPreload, 0.5f);
  EXPECT_FLOAT_EQ(S().MuxMaxDelay, 0.7f);
  EXPECT_FLOAT_EQ(S().AudioDriftThreshold, 0.1f);
  EXPECT_FLOAT_EQ(S().DtsDeltaThreshold, 10.0f);
  EXPECT_EQ(S().RecordingTime, INT64_MAX);
  EXPECT_EQ(S().AudioVolume, 256);
  EXPECT_EQ(S().Verbose, 1);
  EXPECT_EQ(S().ThreadCount, 1);
  EXPECT_EQ(S().SwsFlags, 4);
  EXPECT_TRUE(S().MetadataGlobalAutoCopy && S().MetadataStreamsAutoCopy &&
              S().MetadataChaptersAutoCopy);
  EXPECT_TRUE(S().RaiseOnOptionError);
  ASSERT_NE(options.GenericOptions(), nullptr);
  EXPECT_EQ(options.GenericOptions()->ScalerFlags(), 4);
}

// One good and one bad value per value kind, with the exact message.
TEST_F(FFmpegOptionsTest, ValueKinds) {
  // stored checks the field written by the good value. The same check is run again after the bad
  // value, to prove that a refused value keeps the earlier one.
  struct Case {
    const char* key;
    const char* good;
    std::function<bool(const TFFmpegSettings&)> stored;
    const char* bad;  // nullptr: the kind accepts every text
    const char* message;
  };
  const Case cases[] = {
      {"an", "", [](const TFFmpegSettings& s) { return s.AudioDisable; }, nullptr, nullptr},
      {"vdt", "0x10", [](const TFFmpegSettings& s) { return s.VideoDiscard == 16; }, "1e3",
       "'1e3' is not a valid integer value"},
      {"fs", "5000000000", [](const TFFmpegSettings& s) { return s.LimitFileSize == 5000000000LL; },
       "5e9", "'5e9' is not a valid integer value"},
      {"muxdelay", "1.25", [](const TFFmpegSettings& s) { return s.MuxMaxDelay == 1.25f; }, "1,25",
       "'1,25' is not a valid floating point value"},
      {"passlogfile", "  my log ",
       [](const TFFmpegSettings& s) { return s.PassLogFileName == "  my log "; }, nullptr, nullptr},
      {"ss", "00:01:02.5", [](const TFFmpegSettings& s) { return s.StartTime == 62500000; }, "1:xx",
       "Invalid duration specification for ss: 1:xx"},
      {"timestamp", "1970-01-02T00:00:00.6Z",
       [](const TFFmpegSettings& s) { return s.RecTimestamp == 86401; }, "someday",
       "Invalid date specification for timestamp: someday"},
  };
  for (const Case& c : cases) {
    // Each case uses a new object so that values do not carry over between keys. The timestamp
    // case shows that RecTimestamp holds whole seconds: 86400.6 s is stored as 86401.
    TFFmpegOptions fresh(&host);
    fresh.SetOption(c.key, c.good);
    EXPECT_TRUE(c.stored(fresh.Settings)) << c.key;
    if (!c.bad) continue;
    EXPECT_EQ(ErrorOf([&] { fresh.SetOption(c.key, c.bad); }), c.message) << c.key;
    EXPECT_TRUE(c.stored(fresh.Settings)) << c.key << ": a refused value keeps the old one";
  }
}

// A switch is set by an empty value or "1" and cleared by "0". Non-positive ar and ac are ignored,
// but vol accepts 0. "copy" sets the StreamCopy flag without storing a codec name, and a later
// real name does not clear that flag.
TEST_F(FFmpegOptionsTest, SwitchesAndUnchangedValues) {
  options.SetOption("an", "");
  EXPECT_TRUE(S().AudioDisable);
  options.SetOption("an", "0");
  EXPECT_FALSE(S().AudioDisable);
  options.SetOption("an", "1");
  EXPECT_TRUE(S().AudioDisable);

  options.SetOption("ar", "0");
  options.SetOption("ac", "-1");
  EXPECT_EQ(S().AudioSampleRate, 44100);
  EXPECT_EQ(S().AudioChannels, 2);
  options.SetOption("ar", "22050");
  options.SetOption("ac", "1");
  EXPECT_EQ(S().AudioSampleRate, 22050);
  EXPECT_EQ(S().AudioChannels, 1);
  options.SetOption("vol", "0");
  EXPECT_EQ(S().AudioVolume, 0);

  options.SetOption("vcodec", "copy");
  options.SetOption("vcodec", "mpeg4");
  EXPECT_TRUE(S().VideoStreamCopy);
  EXPECT_EQ(S().VideoCodecName, "mpeg4");
  options.SetOption("vcodec", "");  // empty: ignored
  EXPECT_EQ(S().VideoCodecName, "mpeg4");
  options.SetOption("acodec", "copy");
  EXPECT_TRUE(S().AudioStreamCopy);
  EXPECT_EQ(S().AudioCodecName, "");
}

// Ignored keys only log "Do nothing" at info level, and timelimit only logs a warning. threads
// stores its value and logs a verbose warning, but not once v has been set to -1.
TEST_F(FFmpegOptionsTest, IgnoredKeysAndWarningsOnlyLog) {
  LogCapture log;
  TFFmpegSettings before = S();
  for (const char* key : {"y", "i", "version", "benchmark", "L"}) options.SetOption(key, "x");
  options.SetOption("timelimit", "10");
  EXPECT_TRUE(log.Has(llInfo, "Do nothing: option - y"));
  EXPECT_TRUE(log.Has(llInfo, "Do nothing: option - i"));
  EXPECT_TRUE(log.Has(llInfo, "Do nothing: option - L"));
  EXPECT_TRUE(log.Has(llWarning, "Warning: -timelimit not implemented on Windows"));
  EXPECT_EQ(S().Verbose, before.Verbose);
  EXPECT_EQ(S().FileFormat, before.FileFormat);

  options.SetOption("threads", "4");
  EXPECT_EQ(S().ThreadCount, 4);
  const std::string threadWarning =
      "Warning: if the ffmpeg libraries were not compiled with thread support, it would be using "
      "thread emulation.";
  EXPECT_TRUE(log.Has(llVerbose, threadWarning));
  log.Clear();
  options.SetOption("v", "-1");
  options.SetOption("threads", "2");
  EXPECT_FALSE(log.Has(llVerbose, threadWarning));
}

// Each key raises its own text. Bitstream filter errors quote the trimmed value including its
// argument. Keys match exactly, so "vcodec " with a trailing space and "" are unknown. g belongs
// to the generic layer, which phrases its own invalid-value message.
TEST_F(FFmpegOptionsTest, RefusedValuesRaiseTheirMessages) {
  struct Case {
    const char* key;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"croptop", "0", "Removed, use the crop filter instead"},
      {"cropright", "10", "Removed, use the crop filter instead"},
      {"padcolor", "000000", "Removed, use the pad filter instead"},
      {"aspect", "16:0", "Incorrect aspect ratio specification."},
      {"aspect", "abc", "Incorrect aspect ratio specification."},
      {"r", "abc", "Incorrect frame rate"},
      {"s", "huge", "Incorrect frame size"},
      {"pix_fmt", "bogus", "Unknown pixel format requested: bogus"},
      {"sample_fmt", "bogus", "Invalid sample format \"bogus\""},
      {"qscale", "0", "qscale must be > 0.0 and <= 255"},
      {"qscale", "255.5", "qscale must be > 0.0 and <= 255"},
      {"pass", "3", "pass number can be only 1 or 2"},
      {"pass", "0", "pass number can be only 1 or 2"},
      {"atag", "abc", "tag parameter must be 4 chars or int value"},
      {"itsscale", "20:2", "stream index over MAX_STREAMS(20)"},
      {"metadata", "title", "Missing ="},
      {"metadata", "=x", "wrong parameter of metadata"},
      {"streamid", "1:x", "Invalid value \"1:x\" for option \"streamid\", required syntax is \"index:value\""},
      {"streamid", "-1:5", "Invalid value \"-1:5\" for option \"streamid\", required syntax is \"index:value\""},
      {"streamid", "70000:1", "Array too big."},
      {"map_meta_data", "0,z:1", "Invalid metadata type z."},
      {"vbsf", "nosuch_bsf", "Unknown bitstream filter nosuch_bsf"},
      {"absf", " nosuch=arg", "Unknown bitstream filter nosuch=arg"},
      {"loglevel", "loud", "'loud' is not a valid integer value"},
      {"v", "one", "'one' is not a valid integer value"},
      {"vcodec ", "x", "Unrecognized option \"vcodec \""},
      {"nosuchoption", "1", "Unrecognized option \"nosuchoption\""},
      {"", "x", "Unrecognized option \"\""},
      {"g", "abc", "Invalid value \"abc\" for option \"g\""},
      {"newvideo", "", "At least one output file must be specified"},
      {"target", "pal-bluray", "Unknown target type"},
      {"vpre", "hq", "Preset \"hq\" not found"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { options.SetOption(c.key, c.value); }), c.message)
        << c.key << "=" << c.value;
  EXPECT_TRUE(S().StreamIds.empty()) << "a refused stream id is not stored";
  // 'x' is refused as the tag's type letter even though the tag text is valid.
  EXPECT_EQ(ErrorOf([&] { options.SetCodecTag('x', "avc1"); }), "Invalid tag parmeter x");
}

// Lines are applied in order and the first failure stops the run without undoing earlier ones.
// an=1 stays applied, and sn=1 after the bad line is never reached.
TEST_F(FFmpegOptionsTest, EarlierChangesStayWhenALineFails) {
  EXPECT_EQ(ErrorOf([&] { options.SetOptionText("an=1\nvdt=x\nsn=1"); }),
            "'x' is not a valid integer value");
  EXPECT_TRUE(S().AudioDisable);
  EXPECT_FALSE(S().SubtitleDisable);
}

// The second argument lists keys to skip, so vcodec is not applied. "VF" is lower-cased by the
// splitter and applied, and "sn" with no '=' acts as a switch.
TEST_F(FFmpegOptionsTest, OptionTextSkipsBlankLinesAndChosenKeys) {
  options.SetOptionText("an=1\r\n\r\n   \n<CRLF>vcodec=mpeg4<CRLF>VF=scale=320:240\nsn",
                        {"vcodec"});
  EXPECT_TRUE(S().AudioDisable);
  EXPECT_TRUE(S().SubtitleDisable);
  EXPECT_EQ(S().VideoCodecName, "");
  EXPECT_EQ(S().VideoFilters, "scale=320:240");
}

// With the flag off, failures from the generic option layer are kept in OptionErrorText instead of
// being thrown.
TEST_F(FFmpegOptionsTest, GenericFailuresIgnoredWithoutRaiseFlag) {
  options.Settings.RaiseOnOptionError = false;
  options.SetOption("nosuchoption", "1");
  EXPECT_EQ(OptionErrorText(), "Unrecognized option \"nosuchoption\"");
  options.SetOption("g", "abc");
  EXPECT_EQ(OptionErrorText(), "Invalid value \"abc\" for option \"g\"");
  // Errors of the table itself still raise.
  EXPECT_EQ(ErrorOf([&] { options.SetOption("pass", "5"); }), "pass number can be only 1 or 2");
}

// r accepts abbreviations such as ntsc (30000/1001), and an empty r is ignored. s accepts size
// names such as vga. A plain-real aspect is stored exactly as a float. 255 is the top value qscale
// accepts.
TEST_F(FFmpegOptionsTest, PictureSettings) {
  options.SetOption("r", "ntsc");
  EXPECT_EQ(S().FrameRate.num, 30000);
  EXPECT_EQ(S().FrameRate.den, 1001);
  options.SetOption("r", "");
  EXPECT_EQ(S().FrameRate.num, 30000);
  options.SetOption("s", "vga");
  EXPECT_EQ(S().FrameWidth, 640);
  EXPECT_EQ(S().FrameHeight, 480);
  options.SetOption("aspect", "1.7777");
  EXPECT_EQ(S().FrameAspectRatio, 1.7777f);
  options.SetOption("aspect", "4:3");
  EXPECT_FLOAT_EQ(S().FrameAspectRatio, 4.0f / 3.0f);
  options.SetOption("pix_fmt", "yuv422p");
  EXPECT_EQ(S().FramePixFmt, AV_PIX_FMT_YUV422P);
  options.SetOption("sample_fmt", "s16");
  EXPECT_EQ(S().AudioSampleFmt, AV_SAMPLE_FMT_S16);
  options.SetOption("qscale", "255");
  EXPECT_EQ(S().VideoQScale, 255.0f);
  options.SetOption("vtag", "xvid");
  EXPECT_EQ(S().VideoCodecTag, uint32_t('x' | 'v' << 8 | 'i' << 16 | 'd' << 24));
  options.SetOption("stag", "42");
  EXPECT_EQ(S().SubtitleCodecTag, 42u);
}

// "list" logs the format tables at info level, with a header starting "name" and every line
// trimmed. It selects no format, so FramePixFmt stays NONE.
TEST_F(FFmpegOptionsTest, ListsOfFormatsAreLogged) {
  LogCapture log;
  options.SetOption("pix_fmt", "list");
  options.SetOption("sample_fmt", "list");
  std::vector<LogCapture::Line> lines = log.Lines();
  ASSERT_GT(lines.size(), 60u);
  auto startsWith = [&](const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const LogCapture::Line& line) {
      return line.level == llInfo && line.text.rfind(prefix, 0) == 0;
    });
  };
  EXPECT_TRUE(startsWith("name"));      // header lines
  EXPECT_TRUE(startsWith("yuv420p"));
  EXPECT_TRUE(startsWith("fltp"));
  for (const LogCapture::Line& line : lines) EXPECT_EQ(line.text, TrimText(line.text));
  EXPECT_EQ(S().FramePixFmt, AV_PIX_FMT_NONE);
}

// A timestamp scale goes to the input the next file will take, which is numbered host.inputCount.
// The per-input list is zero-padded up to the stream index, so stream 3 gives {0,0,0,0.5}.
TEST_F(FFmpegOptionsTest, TimestampScalesGoToTheNextInput) {
  options.SetOption("itsscale", "0:2");
  host.inputCount = 2;
  options.SetOption("itsscale", "3:0.5");
  EXPECT_EQ(S().TsScalesOf(0), (std::vector<double>{2}));
  EXPECT_TRUE(S().TsScalesOf(1).empty());
  EXPECT_EQ(S().TsScalesOf(2), (std::vector<double>{0, 0, 0, 0.5}));
}

// A repeated metadata key replaces its value in place and keeps its first position. The value is
// everything after the first '='.
TEST_F(FFmpegOptionsTest, MetadataStreamIdsAndMatrices) {
  options.SetOption("metadata", "title=a=b");
  options.SetOption("metadata", "artist=x");
  options.SetOption("metadata", "title=c");
  EXPECT_EQ(S().Metadata, (std::vector<std::pair<std::string, std::string>>{{"title", "c"},
                                                                             {"artist", "x"}}));
  // The stream id list grows to index+1 and is zero-filled: "2:7" gives {0,0,7}, then "0:0x20"
  // sets slot 0 to 32.
  options.SetOption("streamid", "2:7");
  options.SetOption("streamid", "0:0x20");
  EXPECT_EQ(S().StreamIds, (std::vector<int>{32, 0, 7}));

  std::string numbers;
  // The trailing comma after 70 numbers is accepted, because only the first 64 are read.
  for (int i = 1; i <= 70; ++i) numbers += std::to_string(i) + ",";
  options.SetOption("intra_matrix", numbers);
  ASSERT_TRUE(S().IntraMatrix.has_value());
  EXPECT_EQ((*S().IntraMatrix)[63], 64);
  // A later use clears the table first; the failing value keeps what it read.
  EXPECT_EQ(ErrorOf([&] { options.SetOption("intra_matrix", "9,9"); }),
            "Syntax error in matrix \"9,9\" at coeff 1");
  EXPECT_EQ((*S().IntraMatrix)[1], 9);
  EXPECT_EQ((*S().IntraMatrix)[2], 0);
  EXPECT_FALSE(S().InterMatrix.has_value());
}

// "1:0:0:2" maps file 1 stream 0 with sync 0.2, and "0:1" maps chapters from input 1. After
// "0,s0:1", which names s and a defaulted g, stream and global metadata auto-copy are off while
// chapter auto-copy stays on. "0,p1:1,c2" then turns chapter auto-copy off.
TEST_F(FFmpegOptionsTest, MapsAndAutoCopySwitches) {
  options.SetOption("map", "0.1");
  options.SetOption("map", "1:0:0:2");
  ASSERT_EQ(S().StreamMaps.size(), 2u);
  EXPECT_EQ(S().StreamMaps[0].SyncStream, 1);
  EXPECT_EQ(S().StreamMaps[1].SyncStream, 2);
  options.SetOption("map_chapters", "0:1");
  ASSERT_EQ(S().ChapterMaps.size(), 1u);
  EXPECT_EQ(S().ChapterMaps[0].InFile, 1);

  options.SetOption("map_meta_data", "0,s0:1");
  EXPECT_FALSE(S().MetadataStreamsAutoCopy);
  EXPECT_FALSE(S().MetadataGlobalAutoCopy);
  EXPECT_TRUE(S().MetadataChaptersAutoCopy);
  options.SetOption("map_meta_data", "0,p1:1,c2");
  EXPECT_FALSE(S().MetadataChaptersAutoCopy);
  ASSERT_EQ(S().MetadataMaps.size(), 2u);
  EXPECT_EQ(S().MetadataMaps[1].In.Index, 2);
}

// Only the name before '=' is stored, and each use appends to that media type's chain. A value
// with an empty name, or an empty value, adds nothing. TakeBitstreamFilters returns the chain and
// leaves it empty.
TEST_F(FFmpegOptionsTest, BitstreamFilterChains) {
  options.SetOption("vbsf", "h264_mp4toannexb=ignored");
  options.SetOption("vbsf", "null");
  options.SetOption("absf", "aac_adtstoasc");
  options.SetOption("sbsf", "null");
  options.SetOption("vbsf", "=null");  // ignored
  options.SetOption("absf", "");       // ignored
  EXPECT_EQ(S().VideoBitstreamFilters, (std::vector<std::string>{"h264_mp4toannexb", "null"}));
  EXPECT_EQ(S().AudioBitstreamFilters, (std::vector<std::string>{"aac_adtstoasc"}));
  EXPECT_EQ(options.Settings.TakeBitstreamFilters(AVMEDIA_TYPE_SUBTITLE),
            (std::vector<std::string>{"null"}));
  EXPECT_TRUE(S().SubtitleBitstreamFilters.empty());
}

// newvideo, newaudio and newsubtitle pass their media type to the host, vhook passes its whole
// text, and t stores microseconds and forwards them to the host. An object built without a host
// raises on these options.
TEST_F(FFmpegOptionsTest, FileTableOptionsGoToTheHost) {
  host.outputCount = 1;
  options.SetOption("newvideo", "");
  options.SetOption("newaudio", "");
  options.SetOption("newsubtitle", "");
  EXPECT_EQ(host.addedStreams, (std::vector<AVMediaType>{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO,
                                                         AVMEDIA_TYPE_SUBTITLE}));
  options.SetOption("vhook", "/hooks/fish.so -w 3");
  EXPECT_EQ(host.frameHooks, (std::vector<std::string>{"/hooks/fish.so -w 3"}));
  options.SetOption("t", "10");
  EXPECT_EQ(S().RecordingTime, 10000000);
  EXPECT_EQ(host.recordingTimes, (std::vector<int64_t>{10000000}));

  TFFmpegOptions alone;
  EXPECT_EQ(ErrorOf([&] { alone.SetOption("newaudio", ""); }),
            "At least one output file must be specified");
  EXPECT_EQ(ErrorOf([&] { alone.SetOption("vhook", "x.so"); }),
            "Failed to add video hook function: x.so");
}

// A bit rate of 64 logs the too-low warning but is still stored in the generic codec options for
// its media type, while 128000 does not warn. loglevel accepts a name or a number, and 40 maps to
// llVerbose.
TEST_F(FFmpegOptionsTest, BitRateWarningAndLogLevel) {
  LogCapture log;
  const std::string warning =
      "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
  options.SetOption("b", "64");
  EXPECT_TRUE(log.Has(llWarning, warning));
  EXPECT_EQ(options.GenericOptions()->CodecOptions(AVMEDIA_TYPE_VIDEO)->bit_rate, 64);
  log.Clear();
  options.SetOption("ab", "128000");
  EXPECT_FALSE(log.Has(llWarning, warning));
  EXPECT_EQ(options.GenericOptions()->CodecOptions(AVMEDIA_TYPE_AUDIO)->bit_rate, 128000);

  options.SetOption("loglevel", "error");
  EXPECT_EQ(DefaultLogger().LogLevel(), llError);
  options.SetOption("loglevel", "40");
  EXPECT_EQ(DefaultLogger().LogLevel(), llVerbose);
}

// With vstats=1 the log name is "<VIDORA_HOME>/vstats_" plus a six-character time stamp plus
// ".log". The time varies, so only the length, prefix and suffix are checked. The variable is
// unset straight away so it does not leak into other tests.
TEST_F(FFmpegOptionsTest, VideoStatisticsFileName) {
  test::TempDir home;
  setenv("VIDORA_HOME", home.Path().c_str(), 1);
  options.SetOption("vstats", "1");
  unsetenv("VIDORA_HOME");
  const std::string& name = S().VStatsFileName;
  ASSERT_EQ(name.size(), home.Path().size() + std::string("/vstats_hhnnss.log").size()) << name;
  EXPECT_EQ(name.rfind(home.Path() + "/vstats_", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".log");
  options.SetOption("vstats", "0");
  EXPECT_EQ(S().VStatsFileName, "");
  options.SetOption("vstats_file", "/tmp/stats.log");
  EXPECT_EQ(S().VStatsFileName, "/tmp/stats.log");
}

// Each direct setter ignores a no-value input: AV_NOPTS_VALUE times, program id -1, empty texts,
// negative volume or preload, zero mux delay, and zero rate or channel count. An ignored recording
// time is not forwarded to the host. Real values are stored, and a recording time is forwarded.
TEST_F(FFmpegOptionsTest, DirectSettersIgnoreNoValues) {
  options.SetStartTime(AV_NOPTS_VALUE);
  options.SetRecordingTime(AV_NOPTS_VALUE);
  options.SetProgramId(-1);
  options.SetFrameRateText("");
  options.SetFrameSizeText("");
  options.SetAspectText("");
  options.SetVolume(-1);
  options.SetMuxDelay(0);
  options.SetMuxPreload(-1);
  options.SetSampleRate(0);
  options.SetChannels(0);
  options.SetVideoFilters("");
  options.SetFileFormat("");
  TFFmpegOptions fresh;
  EXPECT_EQ(S().StartTime, fresh.Settings.StartTime);
  EXPECT_EQ(S().RecordingTime, fresh.Settings.RecordingTime);
  EXPECT_TRUE(host.recordingTimes.empty());
  EXPECT_EQ(S().OptProgramId, 0);
  EXPECT_EQ(S().FrameRate.den, 0);
  EXPECT_EQ(S().FrameWidth, 0);
  EXPECT_EQ(S().FrameAspectRatio, 0);
  EXPECT_EQ(S().AudioVolume, 256);
  EXPECT_FLOAT_EQ(S().MuxMaxDelay, 0.7f);
  EXPECT_FLOAT_EQ(S().MuxPreload, 0.5f);
  EXPECT_EQ(S().AudioSampleRate, 44100);
  EXPECT_EQ(S().AudioChannels, 2);

  options.SetStartTime(5);
  options.SetRecordingTime(7);
  options.SetProgramId(3);
  options.SetMuxPreload(0.25);
  options.SetStreamDisabled(AVMEDIA_TYPE_SUBTITLE, true);
  options.SetLanguage(AVMEDIA_TYPE_AUDIO, "chi");
  EXPECT_EQ(S().StartTime, 5);
  EXPECT_EQ(host.recordingTimes, (std::vector<int64_t>{7}));
  EXPECT_EQ(S().OptProgramId, 3);
  EXPECT_FLOAT_EQ(S().MuxPreload, 0.25f);
  EXPECT_TRUE(S().SubtitleDisable);
  EXPECT_EQ(S().AudioLanguage, "chi");
}

// ConsumeAfterInputFile clears the codec names and vc but keeps subtitle copy and the video
// language. ConsumeAfterNewStream clears only that media type's per-stream settings. TakeMetadata
// empties the metadata, and ConsumeAfterOutputFile clears the stream ids. After ReleaseOptions
// there are no generic options, and SetGenericOption returns false instead of throwing.
TEST_F(FFmpegOptionsTest, ConsumeRules) {
  options.SetOptionText(
      "vcodec=mpeg4\nacodec=mp2\nscodec=copy\nvn=1\nvlang=eng\npix_fmt=yuv422p\n"
      "force_key_frames=1,2\nstreamid=0:5\nvc=3\nmetadata=title=x");
  options.Settings.ConsumeAfterInputFile();
  EXPECT_EQ(S().VideoCodecName, "");
  EXPECT_EQ(S().AudioCodecName, "");
  EXPECT_EQ(S().VideoChannel, 0);
  EXPECT_TRUE(S().SubtitleStreamCopy);

  options.SetOption("vcodec", "mpeg4");
  EXPECT_EQ(options.Settings.TakeLanguage(AVMEDIA_TYPE_VIDEO), "eng");
  options.Settings.ConsumeAfterNewStream(AVMEDIA_TYPE_VIDEO);
  EXPECT_FALSE(S().VideoDisable);
  EXPECT_EQ(S().VideoCodecName, "");
  EXPECT_EQ(S().FramePixFmt, AV_PIX_FMT_NONE);
  EXPECT_EQ(S().ForcedKeyFrames, "");
  EXPECT_EQ(S().VideoLanguage, "");
  options.Settings.ConsumeAfterNewStream(AVMEDIA_TYPE_SUBTITLE);
  EXPECT_FALSE(S().SubtitleStreamCopy);

  EXPECT_EQ(options.Settings.TakeMetadata().size(), 1u);
  EXPECT_TRUE(S().Metadata.empty());
  options.Settings.ConsumeAfterOutputFile();
  EXPECT_TRUE(S().StreamIds.empty());

  options.ReleaseOptions();
  EXPECT_EQ(options.GenericOptions(), nullptr);
  EXPECT_FALSE(options.SetGenericOption("g", "12"));
}

// The splitter lower-cases every key, so table keys are kept lower case; "L" is the one exception.
TEST_F(FFmpegOptionsTest, EveryTableKeyIsLowerCaseExceptL) {
  std::vector<std::string> keys = OptionTableKeys();
  for (const std::string& key : keys)
    if (key != "L") {
      EXPECT_EQ(key, LowerText(key));
    }
}

// Random and mutated option text through the splitter and the option table:
// every outcome is a stored value or an FFmpegException, never a crash or
// another exception.  Deterministic seed, bounded time.
TEST_F(FFmpegOptionsTest, FuzzedOptionTextNeverEscapes) {
  // The seeds are well-formed or nearly well-formed lines that reach most of the value parsers.
  const std::vector<std::string> seeds = {
      "vcodec=mpeg4<CRLF>b=64", "map_meta_data=0,s0:1", "map=0.1:1.0", "itsscale=0x3:1e9",
      "intra_matrix=1,2,3", "streamid=3:4", "aspect=16:9", "r=30000/1001", "s=640x480",
      "metadata=a=b=c", "rc_override=0,10,2/11,20,-50", "force_key_frames=1,2", "vtag=avc1",
      "target=pal-dvd", "vpre=libx264-hq", "ss=00:00:01.5", "timestamp=now", "sws_flags=bilinear",
      "qscale=3.5", "vbsf=null", "pass=1", "preset=fast", "packetsize=2048", "vb=300000",
  };
  const std::vector<std::string> keys = OptionTableKeys();
  // The edit alphabet favours separators, digits, signs and the letters of <CRLF>, so that edits
  // hit line splitting and number parsing.
  const std::string alphabet = "=:.,-+$x0123456789abcdefgsvp<>CRLF \r\n\t/\"#";
  // A fixed seed makes every run, and any failure, repeatable.
  std::mt19937 random(20240531);
  auto pick = [&](size_t n) { return size_t(random() % n); };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);

  // One output file lets the file-table options reach the host instead of failing on the missing
  // output.
  host.outputCount = 1;
  int rounds = 0;
  // The loop stops at 4000 rounds or after four seconds, whichever comes first.
  for (; rounds < 4000 && std::chrono::steady_clock::now() < deadline; ++rounds) {
    std::string text = seeds[pick(seeds.size())];
    // One round in three puts a random table key in front of a random tail of the seed.
    if (pick(3) == 0) text = keys[pick(keys.size())] + "=" + text.substr(pick(text.size() + 1));
    // Up to five edits are made: insert a character from the alphabet, delete one, or overwrite
    // one with any byte.
    for (int edits = int(pick(6)); edits > 0; --edits) {
      size_t at = pick(text.size() + 1);
      switch (pick(3)) {
        case 0: text.insert(at, 1, alphabet[pick(alphabet.size())]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = char(random()); break;
      }
    }
    TFFmpegOptions fuzzed(&host);
    // Half the rounds apply the text on top of an existing codec setting.
    if (pick(2)) fuzzed.SetOption("vcodec", "libx264");
    // Only FFmpegException is caught here, so any other exception escapes and fails the test.
    try {
      fuzzed.SetOptionText(text);
    } catch (const FFmpegException&) {
    }
  }
  // At least 200 rounds must finish within the time limit, or the test fails.
  EXPECT_GT(rounds, 200);
}

}  // namespace
}  // namespace vidora
