// vidora-cli's command line and format table: command lines that parse and
// what they give, command lines that must be refused (exit status 2), time
// texts, every format of the shipped catalogue with its codecs and container
// against the system's FFmpeg, lookups by key and name with near matches, the
// --formats listing, the record settings of formats and options, and DVD
// source strings against the engine's parser.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliText.h"
#include "CodecMapping.h"
#include "DVDPlugIn.h"
#include "FFLoad.h"
#include "FormatMerge.h"
#include "FormatTable.h"
#include "OptionBuilder.h"
#include "OutputNames.h"
#include "ResourcePaths.h"
#include "TaskRecord.h"
#include "TempDir.h"

namespace vidora::cli {
namespace {

// Every test sees the shipped catalogue, as the program loads it before
// parsing its command line.
class ShippedCatalogue : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(LoadFormatCatalogue({std::string(VIDORA_DATA_DIR) + "/Profiles/CFList.dat"}))
        << CatalogueProblem();
  }
};
// gtest owns registered environments.
::testing::Environment* const kShippedCatalogue =
    ::testing::AddGlobalTestEnvironment(new ShippedCatalogue);

// Puts the program name in front as argv[0], so each test lists only the arguments; `args` is
// taken by value, so the caller's vector is left as it was.
TParseResult Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vidora-cli");
  return ParseCommandLine(int(args.size()), args.data());
}

TEST(CliArgs, CommandLinesThatParse) {
  {
    // A bare input gives the defaults: Convert mode, format key mp4, one job, no output folder and
    // not quiet.
    const TParseResult r = Parse({"a.avi"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.mode, TCliMode::Convert);
    EXPECT_EQ(r.options.inputs, std::vector<std::string>{"a.avi"});
    EXPECT_EQ(r.options.formatKey, "mp4");
    EXPECT_EQ(r.options.jobs, 1);
    EXPECT_EQ(r.options.outputFolder, "");
    EXPECT_FALSE(r.options.quiet);
  }
  {
    // Mixes separate values with the --name=value form; the format key is matched without regard
    // to case ("MKV" gives "mkv"), and an input holding a space stays one argument.
    const TParseResult r =
        Parse({"-f", "MKV", "-o", "/out", "--vb=800", "--ab", "128", "--ar", "44100", "--ac",
               "2", "--size", "640x360", "--fps", "30000/1001", "--volume", "150", "--trim",
               "00:00:01.500,00:01:00", "--vcodec", "copy", "--acodec=mp3", "-j", "3", "-q",
               "a.avi", "b c.mkv"});
    ASSERT_TRUE(r.ok) << r.error;
    const TCliOptions& o = r.options;
    EXPECT_EQ(o.formatKey, "mkv");
    EXPECT_EQ(o.outputFolder, "/out");
    EXPECT_EQ(o.videoKbit, 800);
    EXPECT_EQ(o.audioKbit, 128);
    EXPECT_EQ(o.sampleRate, 44100);
    EXPECT_EQ(o.channels, 2);
    ASSERT_TRUE(o.frameSize);
    EXPECT_EQ(o.frameSize->width, 640);
    EXPECT_EQ(o.frameSize->height, 360);
    ASSERT_TRUE(o.frameRate);
    // 30000/1001 is about 29.970030, so a fraction is divided out to a double.
    EXPECT_NEAR(*o.frameRate, 29.97003, 1e-5);
    EXPECT_EQ(o.volumePercent, 150);
    ASSERT_TRUE(o.trim);
    // Trim times are held in microseconds: 00:00:01.500 is 1500000 and 00:01:00 is 60000000.
    EXPECT_EQ(o.trim->start, 1500000);
    EXPECT_EQ(o.trim->end, 60000000);
    EXPECT_EQ(o.videoCodec, "copy");
    EXPECT_EQ(o.audioCodec, "mp3");
    EXPECT_EQ(o.jobs, 3);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.avi", "b c.mkv"}));
  }
  {
    // --join takes the joined file's name as its value, and an option after the inputs (-f avi) is
    // still read as an option.
    const TParseResult r = Parse({"--join", "all.mp4", "a.avi", "b.avi", "-f", "avi"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.mode, TCliMode::Join);
    EXPECT_EQ(r.options.joinName, "all.mp4");
    EXPECT_EQ(r.options.inputs.size(), 2u);
  }
  {
    const TParseResult r = Parse({"--dvd", "/dev/sr0", "--list"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.mode, TCliMode::DvdList);
    EXPECT_EQ(r.options.dvdPath, "/dev/sr0");
  }
  {
    // --audio reads hexadecimal (0x80 is 128), --chapters "1-3" gives from 1 and to 3, and giving
    // --title makes the mode DvdConvert.
    const TParseResult r = Parse({"--dvd", "disc.iso", "--title", "2", "--chapters", "1-3",
                                  "--audio", "0x80", "--subtitle", "32", "--deinterlace"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.mode, TCliMode::DvdConvert);
    EXPECT_EQ(r.options.dvdTitle, 2);
    ASSERT_TRUE(r.options.chapters);
    EXPECT_EQ(r.options.chapters->from, 1);
    EXPECT_EQ(r.options.chapters->to, 3);
    EXPECT_EQ(r.options.audioId, 0x80);
    EXPECT_EQ(r.options.subtitleId, 32);
    EXPECT_TRUE(r.options.deinterlace);
  }
  {
    const TParseResult r = Parse({"--info", "f.avi"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.mode, TCliMode::Info);
    EXPECT_EQ(r.options.infoFile, "f.avi");
  }
  {
    // After "--" every argument is an input, even one that starts with dashes or matches an
    // option's name.
    const TParseResult r = Parse({"--", "-odd name.avi", "--vb"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.inputs, (std::vector<std::string>{"-odd name.avi", "--vb"}));
  }
  // --help wins over inputs, but an unknown option is still refused when it is present.
  EXPECT_FALSE(Parse({"--help", "--bogus"}).ok) << "an unknown option is refused even with --help";
  EXPECT_EQ(Parse({"-h"}).options.mode, TCliMode::Help);
  EXPECT_EQ(Parse({"--help", "a.avi"}).options.mode, TCliMode::Help);
}

// A short option's value may be attached to it, as with other tools.
TEST(CliArgs, ShortOptionsTakeAttachedValues) {
  struct Case {
    std::vector<const char*> args;
    const char* formatKey;
    const char* outputFolder;
    int jobs;
    bool quiet;
  };
  // An attached value is the rest of the argument as it stands: "-o-x" gives "-x", and "-o=x"
  // gives "=x" because no '=' is stripped from a short option.
  const std::vector<Case> cases = {
      {{"-j2", "a"}, "mp4", "", 2, false},
      {{"-fmkv", "a"}, "mkv", "", 1, false},
      {{"-fMKV", "a"}, "mkv", "", 1, false},
      {{"-oout/", "a"}, "mp4", "out/", 1, false},
      {{"-o/tmp/a b", "a"}, "mp4", "/tmp/a b", 1, false},
      {{"-o-x", "a"}, "mp4", "-x", 1, false},
      {{"-q", "-j16", "-favi", "-o", "o", "a"}, "avi", "o", 16, true},
      {{"-j", "3", "-f", "mkv", "-o=x", "a"}, "mkv", "=x", 3, false},
  };
  for (const Case& c : cases) {
    std::string line;
    // The command line is joined into one text only so that a failing case shows which arguments
    // it had.
    for (const char* arg : c.args) line += std::string(arg) + " ";
    const TParseResult r = Parse(c.args);
    ASSERT_TRUE(r.ok) << line << "-> " << r.error;
    EXPECT_EQ(r.options.formatKey, c.formatKey) << line;
    EXPECT_EQ(r.options.outputFolder, c.outputFolder) << line;
    EXPECT_EQ(r.options.jobs, c.jobs) << line;
    EXPECT_EQ(r.options.quiet, c.quiet) << line;
    EXPECT_EQ(r.options.inputs, std::vector<std::string>{"a"}) << line;
  }
}

TEST(CliArgs, FrameRatesRunFromOneToAThousand) {
  struct Case {
    const char* text;
    double rate;  // 0: refused
  };
  // The accepted range is 1 to 1000 inclusive, whether the rate is written as an integer, a
  // decimal or a fraction: 999/1000 is 0.999 and is refused, and so is 1000.5.
  const Case cases[] = {{"1", 1.0},        {"1/1", 1.0},    {"1000", 1000.0}, {"23.976", 23.976},
                        {"0.999", 0},      {"999/1000", 0}, {"0.5", 0},       {"1000.5", 0}};
  for (const Case& c : cases) {
    const TParseResult r = Parse({"--fps", c.text, "a"});
    EXPECT_EQ(r.ok, c.rate > 0) << c.text << ": " << r.error;
    // The rate is compared only when the parse succeeded, so a refused case checks nothing but
    // r.ok.
    if (r.ok && r.options.frameRate) {
      EXPECT_DOUBLE_EQ(*r.options.frameRate, c.rate) << c.text;
    }
  }
}

TEST(CliArgs, OnlyAFormatLookupNeedsTheCatalogue) {
  // The program reads the catalogue in this hook: once, and only for -f.
  struct Case {
    std::vector<const char*> args;
    int lookups;
  } cases[] = {
      {{"a.avi"}, 0},
      {{"--help"}, 0},
      {{"--info", "a.avi"}, 0},
      {{"--dvd", "/dev/sr0", "--list"}, 0},
      {{"-f", "mkv", "a.avi"}, 1},
      {{"-fmkv", "--format=mp4", "a.avi"}, 1},
      {{"-f", "nope", "a.avi"}, 1},
  };
  // The cases are taken by non-const reference because the program name is put in front of each
  // argument list directly; Parse is not used here, since it passes no hook.
  for (Case& c : cases) {
    c.args.insert(c.args.begin(), "vidora-cli");
    int lookups = 0;
    // The third argument is the hook counted here; any call to it adds one to `lookups`.
    ParseCommandLine(int(c.args.size()), c.args.data(), [&] { ++lookups; });
    EXPECT_EQ(lookups, c.lookups) << c.args[1];
  }
}

TEST(CliArgs, CommandLinesThatAreUsageErrors) {
  struct Case {
    std::vector<const char*> args;
    const char* error;  // part of the message
  };
  // Short flags take no "=value" and cannot be bundled ("-q=1" and "-qj2" are unknown options),
  // while a long flag given a value is refused with "takes no value". A trim whose end comes
  // before its start, a seconds field of 70, or a single time with no comma is refused.
  const std::vector<Case> cases = {
      {{}, "no input file"},
      {{"-f", "xyz", "a"}, "unknown format key 'xyz'"},
      {{"-f"}, "needs a value"},
      {{"--bogus", "a"}, "unknown option --bogus"},
      {{"-q=1", "a"}, "unknown option -q=1"},
      {{"--quiet=1", "a"}, "takes no value"},
      {{"--vb", "0", "a"}, "invalid value '0' for --vb"},
      {{"--vb", "12k", "a"}, "invalid value '12k'"},
      {{"--ab=", "a"}, "invalid value ''"},
      {{"--ac", "9", "a"}, "for --ac"},
      {{"--ar", "44.1", "a"}, "for --ar"},
      {{"--size", "640", "a"}, "for --size"},
      {{"--size", "0x100", "a"}, "for --size"},
      {{"--fps", "0", "a"}, "for --fps"},
      {{"--fps", "25/0", "a"}, "for --fps"},
      {{"--fps", "0.5", "a"}, "a rate from 1 to 1000"},
      {{"--fps", "999/1000", "a"}, "invalid value '999/1000' for --fps"},
      {{"--fps", "1001", "a"}, "for --fps"},
      {{"--volume", "-5", "a"}, "for --volume"},
      {{"--volume", "0", "a"}, "invalid value '0' for --volume (expected a percentage from 1 to 1000"},
      {{"--volume=1001", "a"}, "for --volume"},
      {{"--trim", "00:01:00,00:00:30", "a"}, "for --trim"},
      {{"--trim", "1:70,2:00", "a"}, "for --trim"},
      {{"--trim", "10", "a"}, "for --trim"},
      {{"-j", "0", "a"}, "for -j"},
      {{"-j0", "a"}, "invalid value '0' for -j"},
      {{"-jx", "a"}, "invalid value 'x' for -j"},
      {{"-fxyz", "a"}, "unknown format key 'xyz'"},
      {{"-qj2", "a"}, "unknown option -qj2"},
      {{"-hx", "a"}, "unknown option -hx"},
      {{"-x5", "a"}, "unknown option -x5"},
      {{"-o", "", "a"}, "non-empty"},
      {{"--join", "x.mp4", "a"}, "at least two inputs"},
      {{"--join", "dir/x.mp4", "a", "b"}, "file name"},
      {{"--dvd", "d"}, "either --list or --title"},
      {{"--dvd", "d", "--list", "--title", "1"}, "either --list or --title"},
      {{"--dvd", "d", "--list", "a.avi"}, "no other input"},
      {{"--dvd", "d", "--title", "1", "--chapters", "3-2"}, "for --chapters"},
      {{"--dvd", "d", "--title", "1", "--audio", "0xZZ"}, "for --audio"},
      {{"--list"}, "need --dvd"},
      {{"--title", "1", "a"}, "need --dvd"},
      {{"--chapters", "1-2", "a"}, "--title N"},
      {{"--deinterlace", "a"}, "--title N"},
      {{"--info", "f", "a"}, "no other input"},
      {{"--info", "f", "--join", "x", "a", "b"}, "cannot be combined"},
  };
  for (const Case& c : cases) {
    const TParseResult r = Parse(c.args);
    std::string line;
    for (const char* arg : c.args) line += std::string(arg) + " ";
    EXPECT_FALSE(r.ok) << line;
    // Only a fragment of the message is required, so the wording around it can change without
    // breaking the case.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << line << "-> " << r.error;
  }
  // Every refusal above is meant to end the program with this status.
  EXPECT_EQ(ExitUsage, 2);
}

TEST(CliArgs, ClockTimes) {
  struct Case {
    const char* text;
    bool ok;
    int64_t microseconds;
  };
  // Seconds alone, mm:ss and hh:mm:ss are read, with at most six fraction digits. Hours have no
  // upper limit, but minutes and seconds fields must stay below 60. For example 1:02:03.004 is
  // 3723 s plus 4 ms, which is 3723004000 µs.
  const std::vector<Case> cases = {
      {"00:00:01.500", true, 1500000},  {"1:02:03.004", true, 3723004000},
      {"02:03", true, 123000000},       {"75", true, 75000000},
      {"0.000001", true, 1},            {"00:00:00", true, 0},
      {"100:00:00", true, 360000000000}, {"00:60:00", false, 0},
      {"00:00:60", false, 0},           {"1:2:3:4", false, 0},
      {"", false, 0},                   {"1.", false, 0},
      {"1.1234567", false, 0},          {"-1", false, 0},
      {"1:a", false, 0},                {"::", false, 0},
  };
  for (const Case& c : cases) {
    // The value starts at one that no case expects, so a success that writes nothing is caught.
    int64_t value = -7;
    EXPECT_EQ(ParseClockTime(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.microseconds) << c.text;
    }
  }
  // FormatClock takes milliseconds and drops the fraction: 3723999 ms is 3723.999 s, shown as
  // 01:02:03. A negative value means unknown and is shown as dashes.
  EXPECT_EQ(FormatClock(0), "00:00:00");
  EXPECT_EQ(FormatClock(3723999), "01:02:03");
  EXPECT_EQ(FormatClock(-1), "--:--:--");
}

class FormatTableTest : public ::testing::Test {
 protected:
  // Loads the encoder libraries once for the suite, before any test in it calls FFmpeg.
  static void SetUpTestSuite() {
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)) << FFLoader().LastErrorText();
  }
};

// The engine's output file name for a C record.
std::string EngineOutputName(const ::TTaskRecord& record) {
  vidora::TTaskRecord engine;
  // Copies the C record byte for byte into the engine's record type, which relies on both types
  // having the same layout.
  std::memcpy(&engine, &record, sizeof engine);
  // The format's own output suffix, when it has one, takes the place of the default extension.
  return vidora::FileNameExtension(vidora::DefaultOutputSuffix(engine).empty()
                                       ? vidora::DefaultExtension(engine)
                                       : vidora::DefaultOutputSuffix(engine));
}

// The multiplexer the engine writes a record's output with.
const AVOutputFormat* EngineMuxer(const ::TTaskRecord& record, const std::string& folder) {
  vidora::TTaskRecord engine;
  std::memcpy(&engine, &record, sizeof engine);
  // The output is placed in `folder` as "out" plus the extension, so the muxer can be guessed from
  // the file name.
  vidora::SetText(engine.OutputFolder, folder);
  vidora::SetText(engine.OutputFileName, "out" + EngineOutputName(record));
  vidora::TOutputOptions options;
  std::string error;
  if (!vidora::BuildOutputOptions(engine, options, true, error)) return nullptr;
  // An empty format name is passed as nullptr, so FFmpeg guesses from the file name alone; a
  // failed option build gives nullptr as well.
  return av_guess_format(options.FileFormat.empty() ? nullptr : options.FileFormat.c_str(),
                         options.FileName.c_str(), nullptr);
}

// The format merged into a record as every host's preparation does it, with
// auto-optimise on as vidora-cli has it (CorePrepareTask runs the same merge
// after probing).
void ApplyFormat(::TTaskRecord& record, const TCliFormat& format) {
  vidora::MergeFormatIntoTask(record, *format.row, true);
}

// For each catalogue entry: a lookup by its key finds that same entry, each codec it maps to has
// an encoder, a muxer is found for its output, and the muxer has a video codec unless video is
// off.
TEST_F(FormatTableTest, EveryFormatHasEncodersAndAMuxerInThisFFmpeg) {
  ASSERT_FALSE(Formats().empty()) << CatalogueProblem();
  for (const TCliFormat& format : Formats()) {
    SCOPED_TRACE(format.key);
    EXPECT_EQ(FindFormat(format.key), &format);
    ::TTaskRecord record{};
    ApplyFormat(record, format);
    const vidora::TVideoCodecChoice video = vidora::MapVideoCodec(record.VideoCodec);
    const vidora::TAudioCodecChoice audio = vidora::MapAudioCodec(record.AudioCodec);
    // A video codec that maps to an empty name has no encoder to look for; audio is checked unless
    // it is off.
    if (!video.Codec.empty()) {
      EXPECT_NE(avcodec_find_encoder_by_name(video.Codec.c_str()), nullptr) << video.Codec;
    }
    if (!audio.Off) {
      EXPECT_NE(avcodec_find_encoder_by_name(audio.Codec.c_str()), nullptr) << audio.Codec;
    }
    const AVOutputFormat* muxer = EngineMuxer(record, "/tmp");
    ASSERT_NE(muxer, nullptr) << EngineOutputName(record);
    if (!video.Off) {
      EXPECT_NE(muxer->video_codec, AV_CODEC_ID_NONE) << EngineOutputName(record);
    }
  }
  // Key lookup ignores case, and an unknown key or an empty one gives nullptr.
  ASSERT_NE(FindFormat("mp3"), nullptr);
  EXPECT_EQ(FindFormat("MP3"), FindFormat("mp3"));
  EXPECT_EQ(FindFormat("mp5"), nullptr);
  EXPECT_EQ(FindFormat(""), nullptr);
}

TEST(FormatTable, FormatsAreFoundByKeyOrNameAndNearMatchesAreOffered) {
  ASSERT_NE(FindFormat("mp4"), nullptr);
  // A format's full name is also a key, matched without regard to case.
  EXPECT_EQ(FindFormat("mp4 (h.264/aac)"), FindFormat("MP4"));
  EXPECT_EQ(FindFormat("mp4")->className, "视频");
  EXPECT_EQ(FindFormat("iPhone")->Name(), "iPhone (H.264/AAC)");
  // "mp5" is near both mp4 and mp3, so both are offered; a text near nothing offers none, and its
  // message points to --formats instead.
  const std::vector<std::string> near = NearFormats("mp5");
  EXPECT_NE(std::find(near.begin(), near.end(), "mp4"), near.end());
  EXPECT_NE(std::find(near.begin(), near.end(), "mp3"), near.end());
  EXPECT_NE(UnknownFormatText("mp5").find("did you mean"), std::string::npos);
  EXPECT_EQ(NearFormats("zzzzzzzz"), std::vector<std::string>{});
  EXPECT_NE(UnknownFormatText("zzzzzzzz").find("--formats"), std::string::npos);
  // A full name on the command line resolves to the format's key.
  const TParseResult byName = Parse({"-f", "AVI (DivX/MP3)", "a.avi"});
  ASSERT_TRUE(byName.ok) << byName.error;
  EXPECT_EQ(byName.options.formatKey, "avi-divx");
}

TEST(FormatTable, TheListingHasClassHeadingsAndOneLinePerFormat) {
  const std::string listing = FormatListing();
  // rfind at position 0 tests that the listing starts with the first class heading, followed by an
  // indented format line.
  EXPECT_EQ(listing.rfind("视频\n  ", 0), 0u) << listing;
  for (const char* heading : {"\n音频\n", "\n移动设备\n", "\n光盘\n"})
    EXPECT_NE(listing.find(heading), std::string::npos) << heading;
  size_t lines = 0;
  for (size_t start = 0; start < listing.size();) {
    const size_t end = listing.find('\n', start);
    const std::string line = listing.substr(start, end - start);
    // A line indented by two spaces is a format line; its key runs up to the next space, and the
    // line must also hold that format's name.
    if (line.starts_with("  ")) {
      ++lines;
      const std::string key = line.substr(2, line.find(' ', 2) - 2);
      ASSERT_NE(FindFormat(key), nullptr) << line;
      EXPECT_NE(line.find(FindFormat(key)->Name()), std::string::npos) << line;
    }
    start = end + 1;
  }
  // There must be exactly one format line for each format loaded.
  EXPECT_EQ(lines, Formats().size());
  EXPECT_NE(listing.find("  mp4-hevc "), std::string::npos);
  // Codecs are shown in brackets as "video / audio"; an audio format shows only its audio codec.
  EXPECT_NE(listing.find("[hevc / aac]"), std::string::npos);
  EXPECT_NE(listing.find("[mp3]"), std::string::npos) << "audio formats name no video codec";
}

// The class id shared by all the rows of the test catalogue below.
constexpr int32_t kVideoClass = 7;

// A format row of the catalogue in the class kVideoClass, with the icon of
// `iconKey` (none when empty).
TFormatRow CatalogueFormat(const std::string& name, const std::string& iconKey) {
  TFormatRow row;
  row.Record = NeutralFormatRecord();
  row.Record.ClassId = kVideoClass;
  SetFieldText(row.Record.Name, name);
  // With an empty iconKey no icon path is set, so the format is keyed by its name.
  if (!iconKey.empty()) SetFieldText(row.Record.IconPath, FormatIconPath(iconKey));
  return row;
}

TEST(FormatTable, FormatsSharingAnIconAreNumberedInCatalogueOrder) {
  // Formats a user copied from one template share its icon, so its key; the
  // class row comes last, as a class added after the formats does.
  constexpr int kCopies = 2000;
  test::TempDir dir;
  // The catalogue file is written inside the temporary directory.
  TOutputFormatList catalogue(dir.Path());
  catalogue.AppendRow(CatalogueFormat("MP4 3", ""));  // keyed by its name: "mp4-3"
  for (int i = 1; i <= kCopies; ++i)
    catalogue.AppendRow(CatalogueFormat("copy " + std::to_string(i), "mp4"));
  catalogue.AppendRow(CatalogueFormat("MKV", "mkv"));
  // A row with Kind 0 is the class itself; it carries the class name that the formats with the
  // same ClassId are listed under.
  TFormatRow videoClass;
  videoClass.Record.ClassId = kVideoClass;
  videoClass.Record.Kind = 0;
  SetFieldText(videoClass.Record.Name, "视频");
  catalogue.AppendRow(videoClass);
  ASSERT_TRUE(catalogue.Save());

  // Loading this catalogue replaces the shipped one for every later lookup.
  ASSERT_TRUE(LoadFormatCatalogue({catalogue.CataloguePath()})) << CatalogueProblem();
  std::vector<std::string> keys;
  for (const TCliFormat& format : Formats()) keys.push_back(format.key);
  // Only format rows are counted: one named format, 2000 copies and MKV; the class row is not a
  // format.
  ASSERT_EQ(keys.size(), size_t(kCopies + 2));
  EXPECT_EQ(keys[0], "mp4-3");
  // Copy 1 takes the bare key "mp4" and copy 2 takes "mp4-2". "mp4-3" already belongs to the first
  // format, so copy 3 gets "mp4-4" and each copy i from 3 on gets mp4-(i+1): copy 2000 is mp4-2001
  // and mp4-1000 is copy 999.
  EXPECT_EQ(keys[1], "mp4");
  EXPECT_EQ(keys[2], "mp4-2");
  EXPECT_EQ(keys[3], "mp4-4") << "mp4-3 is the first format's";
  EXPECT_EQ(keys[kCopies], "mp4-" + std::to_string(kCopies + 1));
  EXPECT_EQ(keys.back(), "mkv");
  EXPECT_EQ(FindFormat("mp4-1000")->Name(), "copy 999");
  // A class row that comes after its formats still names their class.
  for (const TCliFormat& format : Formats()) EXPECT_EQ(format.className, "视频") << format.key;

  // The other tests read the shipped catalogue.
  ASSERT_TRUE(LoadFormatCatalogue({std::string(VIDORA_DATA_DIR) + "/Profiles/CFList.dat"}));
}

// A record as probing leaves it for a 1080p 50 fps input with 96 kHz 6-channel audio.
::TTaskRecord ProbedRecord() {
  ::TTaskRecord record{};
  record.Width = 1920;
  record.Height = 1080;
  record.FrameRate = 50;
  StoreText(record.Aspect, "1.7778");
  record.VideoBitRate = 8000000;
  record.AudioBitRate = 1536000;
  record.SampleRate = 96000;
  record.Channels = 6;
  StoreText(record.VideoCodec, "h264");
  StoreText(record.AudioCodec, "pcm_s24le");
  return record;
}

// A 50 Mbit/s camera file became a 50 Mbit/s MP4 when the command line kept
// the input's bit rate: the format's rate is what the window gives it.
TEST_F(FormatTableTest, FormatsGiveWhatTheWindowGives) {
  ::TTaskRecord mp4 = ProbedRecord();
  // The mp4 format keeps the input's size, frame rate, sample rate and channels, but sets its own
  // codecs and bit rates: 2000000 bit/s video in place of the input's 8000000, and 128000 bit/s
  // audio.
  ApplyFormat(mp4, *FindFormat("mp4"));
  EXPECT_EQ(ReadText(mp4.FormatKey), "mp4");
  EXPECT_EQ(ReadText(mp4.VideoCodec), "h264");
  EXPECT_EQ(ReadText(mp4.AudioCodec), "aac");
  EXPECT_EQ(+mp4.Width, 1920);
  EXPECT_EQ(+mp4.FrameRate, 50);
  EXPECT_EQ(+mp4.VideoBitRate, 2000000);
  // The audio bit rate field is a float, so the expected value is written as one.
  EXPECT_EQ(+mp4.AudioBitRate, 128000.0f);
  EXPECT_EQ(+mp4.SampleRate, 96000);
  EXPECT_EQ(+mp4.Channels, 6);
  // Volume is left at -1 by the format.
  EXPECT_EQ(+mp4.Volume, -1) << "not set: the sound keeps its level";

  // The audio codec's limits.
  ::TTaskRecord mp3 = ProbedRecord();
  // The mp3 format caps what its codec cannot take: 96 kHz becomes 48000 and 6 channels become 2.
  ApplyFormat(mp3, *FindFormat("mp3"));
  EXPECT_EQ(+mp3.SampleRate, 48000);
  EXPECT_EQ(+mp3.Channels, 2);
  EXPECT_EQ(ReadText(mp3.AudioCodec), "mp3");

  // A device smaller than the input gets the picture fitted in its shape.
  ::TTaskRecord psp = ProbedRecord();
  // 1920x1080 fitted to 320 wide keeps 16:9, giving 320 x 1080 / 1920 = 180 high; the frame rate
  // becomes 29.97 in place of 50.
  ApplyFormat(psp, *FindFormat("psp"));
  EXPECT_EQ(+psp.Width, 320);
  EXPECT_EQ(+psp.Height, 180);
  EXPECT_DOUBLE_EQ(+psp.FrameRate, 29.97);
  EXPECT_EQ(+psp.VideoBitRate, 768000);
}

TEST_F(FormatTableTest, CommandLineSettingsGoOverTheFormat) {
  const TParseResult parsed =
      Parse({"--vcodec", "xvid", "--acodec", "ac3", "--size", "720x576", "--fps", "25", "--vb",
             "2500", "--ab", "192", "--ar", "48000", "--ac", "1", "--volume", "150", "--trim",
             "1:00,1:30.5", "a.avi"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  ::TTaskRecord record = ProbedRecord();
  ApplyFormat(record, *FindFormat("avi"));
  // The command line is applied after the format, so each value given on it replaces the format's.
  ApplyCommandLine(record, parsed.options);
  EXPECT_EQ(ReadText(record.VideoCodec), "xvid");
  EXPECT_EQ(ReadText(record.AudioCodec), "ac3");
  EXPECT_EQ(+record.Width, 720);
  EXPECT_EQ(+record.Height, 576);
  // Once --size is given, the stored aspect text is cleared.
  EXPECT_EQ(ReadText(record.Aspect), "") << "the picture keeps its aspect in the chosen frame";
  EXPECT_EQ(+record.FrameRate, 25);
  EXPECT_EQ(+record.VideoBitRate, 2500000);
  EXPECT_EQ(+record.AudioBitRate, 192000.0f);
  EXPECT_EQ(+record.SampleRate, 48000);
  EXPECT_EQ(+record.Channels, 1);
  // Volume is stored as percent times 256 / 100: 150% is 384, 100% is 256 and 0% is 0.
  EXPECT_EQ(+record.Volume, 384);
  EXPECT_EQ(+record.TrimEnabled, 1);
  // "1:00,1:30.5" starts at 60 s (60000000 µs) and is stored as a length, 90.5 s - 60 s = 30.5 s
  // (30500000 µs), not as an end.
  EXPECT_EQ(+record.TrimStart, 60000000);
  EXPECT_EQ(+record.TrimLength, 30500000);
  EXPECT_EQ(VolumeFromPercent(0), 0);

  // Without a size the input's display aspect stays.
  ::TTaskRecord unsized = ProbedRecord();
  ApplyFormat(unsized, *FindFormat("avi"));
  ApplyCommandLine(unsized, Parse({"--fps", "25", "a.avi"}).options);
  EXPECT_EQ(ReadText(unsized.Aspect), "1.7778");
  EXPECT_EQ(VolumeFromPercent(100), 256);
}

TEST(CliText, DvdSourcesAreWhatTheEngineParses) {
  const struct {
    std::string path;
    TDVDTitleSelection selection;
  } cases[] = {
      {"/dev/sr0", {1, 1, 3, 0x80, 0, 2, 0}},
      {"/媒体/光盘 1.iso", {12, 2, 2, 0xC1, 0x21, 2, -1}},
  };
  for (const auto& c : cases) {
    const TDVDTitleSelection& s = c.selection;
    // Round trip: the text the CLI formats must be read back by the engine's parser with the same
    // path and selection, and the engine must format the parsed source to the same text.
    const std::string text = FormatDVDSource(c.path, s);
    vidora::TDVDSource parsed;
    ASSERT_TRUE(vidora::ParseDVDSource(text, &parsed)) << text;
    EXPECT_EQ(parsed.path, c.path);
    EXPECT_EQ(parsed.selection.Title, s.Title);
    EXPECT_EQ(parsed.selection.FromChapter, s.FromChapter);
    EXPECT_EQ(parsed.selection.ToChapter, s.ToChapter);
    EXPECT_EQ(parsed.selection.AudioID, s.AudioID);
    EXPECT_EQ(parsed.selection.SubtitleID, s.SubtitleID);
    // Both cases expect 2 audio channels after the round trip.
    EXPECT_EQ(parsed.selection.AudioChannels, 2);
    EXPECT_EQ(parsed.selection.Deinterlace, s.Deinterlace);
    EXPECT_EQ(text, vidora::FormatDVDSource(parsed));
  }
  // A selection the engine would not read back gives no string.
  EXPECT_EQ(FormatDVDSource("/dev/sr0", {1, 3, 2, 0x80, 0, 2, 0}), "");
  // An empty path also gives an empty string.
  EXPECT_EQ(FormatDVDSource("", {1, 1, 1, 0x80, 0, 2, 0}), "");
}

TEST(CliText, TextFieldsAreCutAtCharacterBoundaries) {
  char field[8];
  // After storing the 3-byte text, the field's last byte is zero.
  StoreText(field, "abc");
  EXPECT_EQ(ReadText(field), "abc");
  EXPECT_EQ(field[7], 0);
  // Room is kept for the terminator: "abcdef" fills 6 of the 7 usable bytes, and the 3-byte
  // character is dropped whole, not cut part way through.
  StoreText(field, "abcdef中");  // 6 + 3 bytes: the character does not fit
  EXPECT_EQ(ReadText(field), "abcdef");
  std::memset(field, 'x', sizeof field);
  EXPECT_EQ(ReadText(field), "xxxxxxxx") << "an unterminated field is read to its end";
  EXPECT_EQ(BaseName("/a/b/c.avi"), "c.avi");
  EXPECT_EQ(BaseName("c.avi"), "c.avi");
}

}  // namespace
}  // namespace vidora::cli
