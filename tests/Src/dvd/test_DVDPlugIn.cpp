/*
 * Exercises the DVD binding end to end: formatting and parsing of "opendvd:" source strings,
 * listing of drives, loading and unloading of the plug-in library, reading titles from a two-title
 * disc built once per suite, the plug-in's own byte-stream exports, and opening sources through
 * the demuxer. Strings made by FormatDVDSource are handed either to the plug-in's exports, looked
 * up with dlsym by Exports, or to OpenInput, and the results are checked against the fixture's
 * known titles, chapters, stream ids and tones. Whether the plug-in is loaded is process-wide
 * state, so the load tests unload it first and the DvdDisc fixture loads it again in SetUp.
 * GetDVDTitle answers for the source of the last EnumDVDTitles call, so every title check
 * enumerates first.
 */
#include "DVDPlugIn.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "DvdFixtures.h"
#include "FFApi.h"
#include "FFLoad.h"
#include "MediaProbe.h"
#include "TempDir.h"
#include "UrlOpener.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;
using test::DvdFixture;
using test::TempDir;

// The plug-in's exports, looked up directly for the tests of its own contract
// and typed by the interface header.
struct PluginExports {
  // Each pointer stays null when dlsym finds no export of that name; tests check the ones they
  // call before using them.
  decltype(&::DVDSetParam) SetParam;
  decltype(&::DVDGetLibVersion) GetLibVersion;
  decltype(&::DVDStreamOpen) Open;
  decltype(&::DVDStreamRead) Read;
  decltype(&::DVDStreamSeek) Seek;
  decltype(&::DVDStreamSize) Size;
  decltype(&::DVDStreamClose) Close;
};

// RTLD_NOLOAD makes dlopen find only a module already in the process, never load one; if none is
// found the test fails and every pointer is left null.
PluginExports Exports() {
  // Already loaded by LoadDVDPlugin: dlopen returns the same module.
  void* module = dlopen(VIDORA_DVDDEC_DIR "/libdvddec.so", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(module, nullptr);
  PluginExports e{};
  if (!module) return e;
  e.SetParam = reinterpret_cast<decltype(e.SetParam)>(dlsym(module, "DVDSetParam"));
  e.GetLibVersion = reinterpret_cast<decltype(e.GetLibVersion)>(dlsym(module, "DVDGetLibVersion"));
  e.Open = reinterpret_cast<decltype(e.Open)>(dlsym(module, "DVDStreamOpen"));
  e.Read = reinterpret_cast<decltype(e.Read)>(dlsym(module, "DVDStreamRead"));
  e.Seek = reinterpret_cast<decltype(e.Seek)>(dlsym(module, "DVDStreamSeek"));
  e.Size = reinterpret_cast<decltype(e.Size)>(dlsym(module, "DVDStreamSize"));
  e.Close = reinterpret_cast<decltype(e.Close)>(dlsym(module, "DVDStreamClose"));
  // This drops only the reference the dlopen above added; the module stays mapped through the load
  // LoadDVDPlugin made, so the pointers hold while the plug-in stays loaded.
  dlclose(module);
  return e;
}

// Audio and subtitle ids default to 0, while AudioChannels and Deinterlace keep TDVDSource's own
// defaults, which format as 2 and 0.
TDVDSource Source(const std::string& path, int title, int from, int to, int audio = 0,
                  int subtitle = 0) {
  TDVDSource s;
  s.path = path;
  s.selection.Title = title;
  s.selection.FromChapter = from;
  s.selection.ToChapter = to;
  s.selection.AudioID = audio;
  s.selection.SubtitleID = subtitle;
  return s;
}

// ---------------------------------------------------------------------------
// Source string

TEST(DVDSourceString, FormatWritesTheExactText) {
  // The '|' inside the path is written as is, and ids are written in decimal, so 0x81 appears as
  // 129 and 0x21 as 33.
  TDVDSource s = Source("/media/DVD|1", 2, 1, 3, 0x81, 0x21);
  s.selection.Deinterlace = -1;
  EXPECT_EQ(FormatDVDSource(s),
            "opendvd:/media/DVD|1|Title=2,FromChapter=1,ToChapter=3,AudioID=129,SubtitleID=33,"
            "AudioChannels=2,Deinterlace=-1");
  // Changing one field at a time shows that each value comes from the selection rather than from
  // fixed text.
  s.selection.Deinterlace = 0;
  s.selection.AudioChannels = 6;
  EXPECT_EQ(FormatDVDSource(s),
            "opendvd:/media/DVD|1|Title=2,FromChapter=1,ToChapter=3,AudioID=129,SubtitleID=33,"
            "AudioChannels=6,Deinterlace=0");
}

// ok is the expected result of ParseDVDSource; the rejected texts are also fed to the plug-in in
// StreamRefusesWhatTheDiscDoesNotHold.
struct ParseCase {
  const char* text;
  bool ok;
};

// The fields of a valid source string, after the path.
const std::string kFields =
    "Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0";

// The accepted cases show that a path may hold spaces and '|', that AudioChannels=0 and
// FromChapter equal to ToChapter pass; the rejected ones are variants of the first string with a
// prefix, field, order, number form or value rule broken.
std::vector<ParseCase> ParseCases() {
  return {
      {"opendvd:/dev/sr0|Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", true},
      {"opendvd:/my dvd/视频|x|Title=1,FromChapter=1,ToChapter=1,AudioID=0,SubtitleID=0,AudioChannels=2,Deinterlace=-1", true},
      {"opendvd:/a|Title=1,FromChapter=3,ToChapter=3,AudioID=0,SubtitleID=0,AudioChannels=0,Deinterlace=0", true},
      // Missing and extra parts.
      {"/dev/sr0|Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"OPENDVD:/dev/sr0|Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:|Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0", false},
      {"opendvd:/dev/sr0|", false},
      {"opendvd:/dev/sr0|Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2", false},
      {"opendvd:/dev/sr0|Title=1,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0,", false},
      {"opendvd:/dev/sr0|Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0,X=1", false},
      {"opendvd:/dev/sr0|FromChapter=2,Title=1,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|Title=,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      // Letters, blanks and signs in numbers; values beyond int32.
      {"opendvd:/dev/sr0|Title=1a,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|Title=x,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|Title=1,FromChapter=2,ToChapter=3,AudioID=0xC1,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|Title= 1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|Title=+1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0 ", false},
      {"opendvd:/dev/sr0|Title=99999999999,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      // Values out of range.
      {"opendvd:/dev/sr0|Title=0,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|Title=1,FromChapter=0,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|Title=1,FromChapter=3,ToChapter=2,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|Title=1,FromChapter=2,ToChapter=3,AudioID=-1,SubtitleID=32,AudioChannels=2,Deinterlace=0", false},
      {"opendvd:/dev/sr0|Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,AudioChannels=2,Deinterlace=1", false},
  };
}

TEST(DVDSourceString, ParseAcceptsOnlyTheExactForm) {
  for (const ParseCase& c : ParseCases()) {
    // The sentinel path and 9s let a refused parse be caught writing into its output.
    TDVDSource parsed = Source("unchanged", 9, 9, 9);
    EXPECT_EQ(ParseDVDSource(c.text, &parsed), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(parsed.path, "unchanged") << c.text;
    }
  }
}

TEST(DVDSourceString, ParseReadsEveryField) {
  TDVDSource parsed;
  // The path holds both a space and a '|' and still comes back whole, so the fields are found
  // after the path's own bars.
  ASSERT_TRUE(ParseDVDSource("opendvd:/my dvd/a|b.iso|Title=12,FromChapter=2,ToChapter=30,"
                             "AudioID=128,SubtitleID=33,AudioChannels=6,Deinterlace=-1",
                             &parsed));
  EXPECT_EQ(parsed.path, "/my dvd/a|b.iso");
  EXPECT_EQ(parsed.selection.Title, 12);
  EXPECT_EQ(parsed.selection.FromChapter, 2);
  EXPECT_EQ(parsed.selection.ToChapter, 30);
  EXPECT_EQ(parsed.selection.AudioID, 128);
  EXPECT_EQ(parsed.selection.SubtitleID, 33);
  EXPECT_EQ(parsed.selection.AudioChannels, 6);
  EXPECT_EQ(parsed.selection.Deinterlace, -1);
  // Formatting the parsed result must give the input text back, closing the round trip.
  EXPECT_EQ(FormatDVDSource(parsed),
            "opendvd:/my dvd/a|b.iso|Title=12,FromChapter=2,ToChapter=30,AudioID=128,"
            "SubtitleID=33,AudioChannels=6,Deinterlace=-1");
}

// Compares the path and the seven selection fields that the source string carries.
bool SameSource(const TDVDSource& a, const TDVDSource& b) {
  const TDVDTitleSelection& x = a.selection;
  const TDVDTitleSelection& y = b.selection;
  return a.path == b.path && x.Title == y.Title && x.FromChapter == y.FromChapter &&
         x.ToChapter == y.ToChapter && x.AudioID == y.AudioID && x.SubtitleID == y.SubtitleID &&
         x.AudioChannels == y.AudioChannels && x.Deinterlace == y.Deinterlace;
}

// One to four random edits (replace, insert, erase, cut) of seed.
std::string Mutated(const std::string& seed, std::mt19937& random) {
  // Mostly characters the format itself uses (digits, signs, separators, pieces of field names),
  // so edits often land on strings close to valid.
  static const std::string alphabet = "0123456789-+=,|: aZxTitleChapter\xE4\xBD\xA0";
  std::string text = seed;
  // random() % 4 is 0 to 3, giving 1 to 4 edits.
  const int edits = 1 + int(random() % 4);
  // Stops once a cut has emptied the text, since at would otherwise be taken modulo zero.
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const size_t at = random() % text.size();
    const char c = alphabet[random() % alphabet.size()];
    switch (random() % 4) {
      case 0: text[at] = c; break;
      case 1: text.insert(text.begin() + ptrdiff_t(at), c); break;
      // Removes 1 to 3 bytes; erase clamps the count at the end, so at = size - 1 with a count of
      // 3 removes one byte.
      case 2: text.erase(at, 1 + random() % 3); break;
      // Cuts everything from at on; at = 0 leaves an empty string.
      default: text.resize(at); break;
    }
  }
  return text;
}

// Mutated strings never crash the parser, and whatever it accepts formats
// back into a string that parses to the same selection.
TEST(DVDSourceString, FuzzedStringsParseConsistently) {
  const std::string seed = "opendvd:/dev/sr0|" + kFields;
  // A fixed seed makes every run try the same 20000 strings, so a failure can be reproduced.
  std::mt19937 random(12345);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = Mutated(seed, random);
    TDVDSource parsed;
    // Refused strings are only required not to crash.
    if (!ParseDVDSource(text, &parsed)) continue;
    ++accepted;
    TDVDSource again;
    // Accepted forms the formatter never writes, such as a leading zero, must come back in
    // canonical form and still parse.
    ASSERT_TRUE(ParseDVDSource(FormatDVDSource(parsed), &again)) << text;
    ASSERT_TRUE(SameSource(parsed, again)) << text;
    // Whatever the parser accepts keeps the chapter order the value rules demand.
    ASSERT_GE(parsed.selection.ToChapter, parsed.selection.FromChapter) << text;
  }
  EXPECT_GT(accepted, 0);  // the mutations also reach valid strings
}

// ---------------------------------------------------------------------------
// Drives

TEST(DVDDrives, CdromInfoNamesTheDrives) {
  // The names are listed sr10 first; the result comes back sorted and turned into /dev paths.
  const std::string info =
      "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\n"
      "drive name:\t\tsr10\tsr1\tsr0\n"
      "drive speed:\t\t24\t24\t48\n"
      "Can play audio:\t\t1\t1\t1\n";
  EXPECT_EQ(ParseCdromInfo(info),
            (std::vector<std::string>{"/dev/sr0", "/dev/sr1", "/dev/sr10"}));
  // A header with an empty name line, or no text at all, gives no drives.
  EXPECT_TRUE(ParseCdromInfo("CD-ROM information\n\ndrive name:\n").empty());
  EXPECT_TRUE(ParseCdromInfo("").empty());
  // Neither hda nor a name holding "../" yields a device path.
  EXPECT_TRUE(ParseCdromInfo("drive name:\thda\t../etc\n").empty());
}

TEST(DVDDrives, ListCountsWhatItAdds) {
  std::vector<std::string> list{"kept"};
  // Appends without clearing and returns how many it appended; a machine without drives gives 0,
  // so the test holds either way.
  const int count = ListDVDDrives(&list);
  // With nullptr it only counts, and must count the same drives.
  EXPECT_EQ(ListDVDDrives(nullptr), count);
  ASSERT_EQ(int(list.size()), count + 1);
  EXPECT_EQ(list[0], "kept");
  for (int i = 1; i <= count; ++i) EXPECT_EQ(list[i].rfind("/dev/sr", 0), 0u) << list[i];
}

// ---------------------------------------------------------------------------
// Loading.  Each test unloads the plug-in first; the disc tests load it
// again in their SetUp, so the order of tests does not matter.

TEST(DVDPlugInLoad, UseWithoutThePlugInIsAProgrammingError) {
  // EXPECT_DEBUG_DEATH requires the abort with this message in debug builds; in release builds it
  // only runs the calls, which must then return.
  UnloadDVDPlugin();
  TDVDTitleInfo info{};
  EXPECT_DEBUG_DEATH(EnumDVDTitles("/nowhere"), "DVD plug-in library is not loaded.");
  EXPECT_DEBUG_DEATH(GetDVDTitle(0, info), "DVD plug-in library is not loaded.");
}

TEST(DVDPlugInLoad, FailedLoadsLeaveNothingLoaded) {
  UnloadDVDPlugin();
  TempDir dir;
  // Not in the folder and not on the search path.
  EXPECT_FALSE(LoadDVDPlugin(dir.Path(), ""));
  EXPECT_NE(DVDPluginErrorText().find("libdvddec.so"), std::string::npos);
  // A library of that name without the entry points.
  fs::copy_file(VIDORA_FAKELIB_DIR "/oldversion/libswscale.so.6", dir.File("libdvddec.so"));
  EXPECT_FALSE(LoadDVDPlugin(dir.Path(), ""));
  EXPECT_NE(DVDPluginErrorText().find("DVDInitialize"), std::string::npos);
  // The real plug-in refusing its initialisation text.
  for (const char* text : {"Bogus=1", "LogLevel=9", "LogLevel", "LogLevel=1;Colour=red"}) {
    EXPECT_FALSE(LoadDVDPlugin(VIDORA_DVDDEC_DIR, text)) << text;
    // A refused initialisation must unload again and register no "opendvd:" source.
    EXPECT_FALSE(DVDPluginLoaded());
    EXPECT_EQ(StreamSourceCount(DVDSourcePrefix), 0) << text;
  }
}

TEST(DVDPlugInLoad, LoadRegistersTheSourceOnce) {
  UnloadDVDPlugin();
  // A trailing ';' in the initialisation text is accepted.
  ASSERT_TRUE(LoadDVDPlugin(VIDORA_DVDDEC_DIR, "LogLevel=0;")) << DVDPluginErrorText();
  EXPECT_TRUE(DVDPluginLoaded());
  EXPECT_TRUE(DVDPluginErrorText().empty());
  EXPECT_EQ(StreamSourceCount(DVDSourcePrefix), 1);
  // A second load returns true without using its arguments, shown by the bogus folder and text.
  EXPECT_TRUE(LoadDVDPlugin("/nowhere", "Bogus=1"));  // already loaded: nothing happens
  EXPECT_EQ(StreamSourceCount(DVDSourcePrefix), 1);
  const PluginExports e = Exports();
  ASSERT_TRUE(e.SetParam && e.GetLibVersion);
  EXPECT_EQ(e.GetLibVersion() / 10000, 6);
  // SetParam returns 1 for an accepted value and 0 for a non-numeric value or an unknown key.
  EXPECT_EQ(e.SetParam("LogLevel", "2"), 1);
  EXPECT_EQ(e.SetParam("LogLevel", "two"), 0);
  EXPECT_EQ(e.SetParam("Unknown", "1"), 0);
  // Restores the level 0 given at load.
  EXPECT_EQ(e.SetParam("LogLevel", "0"), 1);
}

// ---------------------------------------------------------------------------
// Discs

class DvdDisc : public ::testing::Test {
 protected:
  // The disc is built once for the whole suite; the objects live on the heap because statics must
  // outlive each test.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    fixture_ = new DvdFixture(test::MakeTwoTitleDvd(dir_->Path()));
  }
  static void TearDownTestSuite() {
    // The fixture goes before the directory that holds its files.
    delete fixture_;
    delete dir_;
    fixture_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    // The FFmpeg libraries are needed by OpenInput and the decoding tests; both loads run per test
    // because the load tests unload the plug-in.
    ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)) << FFLoader().LastErrorText();
    ASSERT_TRUE(LoadDVDPlugin(VIDORA_DVDDEC_DIR, "LogLevel=0")) << DVDPluginErrorText();
  }

  static const DvdFixture& Disc() { return *fixture_; }
  static std::string Scratch(const std::string& name) { return dir_->File(name); }

  // A copy of the fixture's folder in a new place.
  static std::string CopyFolder(const std::string& name) {
    const std::string copy = Scratch(name);
    // Clears any earlier copy of that name so fs::copy starts from nothing.
    fs::remove_all(copy);
    fs::copy(Disc().folder, copy, fs::copy_options::recursive);
    return copy;
  }

 private:
  static TempDir* dir_;
  static DvdFixture* fixture_;
};

TempDir* DvdDisc::dir_ = nullptr;
DvdFixture* DvdDisc::fixture_ = nullptr;

// GetDVDTitle reads the titles found by the last EnumDVDTitles, so the enumeration must come
// first.
void ExpectFixtureTitles(const std::string& path) {
  SCOPED_TRACE(path);
  const auto& expected = test::TwoTitleDvdTitles();
  ASSERT_EQ(EnumDVDTitles(path), int(expected.size()));
  for (size_t t = 0; t < expected.size(); ++t) {
    SCOPED_TRACE("title " + std::to_string(t + 1));
    TDVDTitleInfo info;
    // Title indices here are 0-based, while source strings number titles from 1.
    ASSERT_TRUE(GetDVDTitle(int(t), info));
    const double length = info.Length;
    // Lengths may differ from the fixture's by up to 0.25 s.
    EXPECT_NEAR(length, expected[t].seconds, 0.25);
    EXPECT_EQ(int(info.ChapterCount), expected[t].chapters);
    ASSERT_EQ(int(info.AudioCount), int(expected[t].audioIds.size()));
    for (size_t a = 0; a < expected[t].audioIds.size(); ++a) {
      EXPECT_EQ(int(info.Audio[a].Id), expected[t].audioIds[a]);
      EXPECT_STREQ(info.Audio[a].Description, expected[t].audioDescriptions[a].c_str());
    }
    ASSERT_EQ(int(info.SubtitleCount), int(expected[t].subtitleIds.size()));
    for (size_t s = 0; s < expected[t].subtitleIds.size(); ++s) {
      EXPECT_EQ(int(info.Subtitles[s].Id), expected[t].subtitleIds[s]);
      EXPECT_STREQ(info.Subtitles[s].Description, expected[t].subtitleDescriptions[s].c_str());
    }
  }
}

// The disc folder, its VIDEO_TS folder and the ISO image must list the same titles.
TEST_F(DvdDisc, TitlesReadAlikeFromFolderVideoTsAndIso) {
  ExpectFixtureTitles(Disc().folder);
  ExpectFixtureTitles(Disc().folder + "/VIDEO_TS");
  ExpectFixtureTitles(Disc().iso);
}

// -1, 2 (one past the last of two titles) and 99 all fail.
TEST_F(DvdDisc, TitleOutOfRangeFailsWithAZeroedRecord) {
  ASSERT_EQ(EnumDVDTitles(Disc().iso), 2);
  for (int index : {-1, 2, 99}) {
    TDVDTitleInfo info;
    // A nonzero fill pattern, so an all-zero record can only come from GetDVDTitle clearing it.
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_FALSE(GetDVDTitle(index, info)) << index;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof info, [](uint8_t b) { return b == 0; }))
        << index;
  }
}

// Overwrites count bytes from from with a fixed filler byte, stopping at the file's end; an empty
// file fails the test and returns early.
void Overwrite(const std::string& path, size_t from, size_t count) {
  std::string bytes = test::ReadFileBytes(path);
  ASSERT_FALSE(bytes.empty()) << path;
  for (size_t i = from; i < std::min(bytes.size(), from + count); ++i) bytes[i] = char(0x5A);
  test::WriteFileBytes(path, bytes);
}

// Writes the first keep bytes of path to copy; a keep beyond the file size copies it whole.
void Truncate(const std::string& path, const std::string& copy, size_t keep) {
  const std::string bytes = test::ReadFileBytes(path);
  test::WriteFileBytes(copy, bytes.substr(0, std::min(keep, bytes.size())));
}

TEST_F(DvdDisc, SourcesThatAreNoDvdGiveNoTitles) {
  TempDir empty;
  const std::string notDvd = Scratch("not_a_dvd");
  fs::create_directories(notDvd + "/VIDEO_TS");
  test::WriteFileBytes(notDvd + "/VIDEO_TS/VIDEO_TS.IFO", "DVDVIDEO-VMG but nothing else");
  // 600 KiB of one repeated byte, larger than sector 256 (524288 bytes) yet holding no disc
  // structure.
  test::WriteFileBytes(Scratch("garbage.iso"), std::string(600 * 1024, '\x33'));
  const std::string smallIso = Scratch("cut_header.iso");
  // 200 KiB is 204800 bytes, well below 256 × 2048 = 524288.
  Truncate(Disc().iso, smallIso, 200 * 1024);  // before the UDF anchor at sector 256

  for (const std::string& path :
       {std::string("/nonexistent/dvd"), empty.Path(), notDvd, Scratch("garbage.iso"), smallIso}) {
    // At most 0 allows either no titles or a negative error.
    EXPECT_LE(EnumDVDTitles(path), 0) << path;
    TDVDTitleInfo info;
    EXPECT_FALSE(GetDVDTitle(0, info)) << path;  // nothing left from the previous source
  }
}

TEST_F(DvdDisc, DamagedIfoFallsBackToItsBackupOrFails) {
  // Only the IFO damaged: the backup copy serves.
  const std::string ifoOnly = CopyFolder("ifo_only");
  // Wipes the first 4096 bytes of the video manager's IFO, leaving the BUP intact.
  Overwrite(ifoOnly + "/VIDEO_TS/VIDEO_TS.IFO", 0, 4096);
  EXPECT_EQ(EnumDVDTitles(ifoOnly), 2);

  // Both copies of the video manager damaged: no titles.
  const std::string vmg = CopyFolder("vmg_both");
  Overwrite(vmg + "/VIDEO_TS/VIDEO_TS.IFO", 0, 4096);
  Overwrite(vmg + "/VIDEO_TS/VIDEO_TS.BUP", 0, 4096);
  EXPECT_LE(EnumDVDTitles(vmg), 0);

  // Both copies of title set 1 damaged: title 1 fails, title 2 still reads.
  const std::string vts = CopyFolder("vts_both");
  Overwrite(vts + "/VIDEO_TS/VTS_01_0.IFO", 0, 4096);
  Overwrite(vts + "/VIDEO_TS/VTS_01_0.BUP", 0, 4096);
  // The title list comes from the video manager, so both titles are still listed.
  ASSERT_EQ(EnumDVDTitles(vts), 2);
  TDVDTitleInfo info;
  EXPECT_FALSE(GetDVDTitle(0, info));
  EXPECT_TRUE(GetDVDTitle(1, info));
  const std::string source = FormatDVDSource(Source(vts, 1, 1, 3));
  // The plug-in refuses to open title 1 as well, not only GetDVDTitle.
  EXPECT_EQ(Exports().Open(source.c_str()), nullptr);
}

// ---------------------------------------------------------------------------
// The plug-in's byte stream

std::string ReadAll(const PluginExports& e, void* stream) {
  // Reads until Read returns 0; a negative return fails the test and returns what was read so far.
  std::string bytes;
  // 50000 is not a multiple of 2048, so most reads end partway through a sector.
  uint8_t buffer[50000];
  for (;;) {
    const int32_t n = e.Read(stream, buffer, int32_t(sizeof buffer));
    if (n <= 0) {
      EXPECT_EQ(n, 0);
      return bytes;
    }
    bytes.append(reinterpret_cast<char*>(buffer), size_t(n));
  }
}

// unique_ptr calls this deleter only on a non-null pointer, so a failed Open needs no Close.
struct StreamCloser {
  void (*close)(void*);
  void operator()(void* stream) const { close(stream); }
};
using StreamPtr = std::unique_ptr<void, StreamCloser>;

TEST_F(DvdDisc, StreamServesTheChapterRangeSectors) {
  const PluginExports e = Exports();
  ASSERT_TRUE(e.Open && e.Read && e.Seek && e.Size && e.Close);
  const std::string vob = test::ReadFileBytes(Disc().folder + "/VIDEO_TS/VTS_01_1.VOB");
  ASSERT_FALSE(vob.empty());

  // The whole title is the whole title VOB (dvdauthor writes one per title).
  StreamPtr whole(e.Open(FormatDVDSource(Source(Disc().iso, 1, 1, 3)).c_str()), {e.Close});
  ASSERT_NE(whole.get(), nullptr);
  // Chapters 1 to 3 cover the whole title, so the stream size equals the VOB's byte count.
  EXPECT_EQ(e.Size(whole.get()), int64_t(vob.size()));
  EXPECT_TRUE(ReadAll(e, whole.get()) == vob);

  // Chapters 2-3 are its tail, starting on a sector boundary.
  StreamPtr tail(e.Open(FormatDVDSource(Source(Disc().folder, 1, 2, 3)).c_str()), {e.Close});
  ASSERT_NE(tail.get(), nullptr);
  const int64_t size = e.Size(tail.get());
  ASSERT_GT(size, 0);
  ASSERT_LT(size, int64_t(vob.size()));
  // A chapter range starts and ends on 2048-byte sectors.
  EXPECT_EQ(size % 2048, 0);
  const std::string tailBytes = ReadAll(e, tail.get());
  // The tail stream's bytes must equal the last size bytes of the VOB.
  EXPECT_TRUE(tailBytes == vob.substr(vob.size() - size_t(size)));

  // Seeking: from the end, relative, before the start (refused), past the end.
  uint8_t sector[2048];
  // -2048 from the end lands on size - 2048, and the sector read there must be the VOB's last.
  EXPECT_EQ(e.Seek(tail.get(), -2048, SEEK_END), size - 2048);
  ASSERT_EQ(e.Read(tail.get(), sector, 2048), 2048);
  EXPECT_EQ(std::memcmp(sector, vob.data() + vob.size() - 2048, 2048), 0);
  EXPECT_EQ(e.Seek(tail.get(), 4096, SEEK_SET), 4096);
  // 4096 - 100 = 3996; reading 200 bytes then leaves the position at 4196.
  EXPECT_EQ(e.Seek(tail.get(), -100, SEEK_CUR), 3996);
  ASSERT_EQ(e.Read(tail.get(), sector, 200), 200);
  EXPECT_EQ(std::memcmp(sector, tailBytes.data() + 3996, 200), 0);
  // 4196 - 5000 = -804, before the start, so the seek fails.
  EXPECT_EQ(e.Seek(tail.get(), -5000, SEEK_CUR), -1);
  EXPECT_EQ(e.Seek(tail.get(), 0, SEEK_CUR), 4196);  // unchanged by the refusal
  // Seeking past the end is allowed, but a read there returns 0.
  EXPECT_EQ(e.Seek(tail.get(), size + 10, SEEK_SET), size + 10);
  EXPECT_EQ(e.Read(tail.get(), sector, 2048), 0);
  // Whence 7 is none of SEEK_SET, SEEK_CUR or SEEK_END and is refused.
  EXPECT_EQ(e.Seek(tail.get(), 0, 7), -1);
}

TEST_F(DvdDisc, StreamRefusesWhatTheDiscDoesNotHold) {
  const PluginExports e = Exports();
  const std::string folder = Disc().folder;
  const std::vector<std::string> sources = {
      FormatDVDSource(Source(folder, 3, 1, 1)),   // title beyond the disc
      FormatDVDSource(Source(folder, 2, 1, 2)),   // chapter beyond the title
      FormatDVDSource(Source(folder, 1, 4, 4)),
      FormatDVDSource(Source(Scratch("nowhere"), 1, 1, 1)),
      "opendvd:" + folder + "|Title=1,FromChapter=3,ToChapter=2,AudioID=0,SubtitleID=0,"
          "AudioChannels=2,Deinterlace=0",
      "opendvd:" + folder + "|Title=1,FromChapter=1,ToChapter=1",
      "",
  };
  for (const std::string& source : sources) EXPECT_EQ(e.Open(source.c_str()), nullptr) << source;
  // Null sources and streams must be refused, and Close(nullptr) must return without effect.
  EXPECT_EQ(e.Open(nullptr), nullptr);
  EXPECT_EQ(e.Read(nullptr, nullptr, 10), -1);
  e.Close(nullptr);
  // The parse table agrees with the plug-in's own reading of the string:
  // every string the binding refuses, the plug-in refuses too.
  for (const ParseCase& c : ParseCases()) {
    if (c.ok) continue;
    std::string text = c.text;
    const size_t at = text.find("/dev/sr0");
    // Swaps "/dev/sr0" (8 bytes) for the fixture folder, so each refusal comes from the string and
    // not from a missing drive; cases without that path stay as written.
    if (at != std::string::npos) text.replace(at, 8, folder);
    EXPECT_EQ(e.Open(text.c_str()), nullptr) << text;
  }
}

// The plug-in reads the string as the binding does: over mutated strings it
// opens exactly those the binding accepts with the fixture's path and a
// title and chapter range the disc has.
TEST_F(DvdDisc, FuzzedStringsOpenOnlyWhenTheBindingAgrees) {
  const PluginExports e = Exports();
  const std::string folder = Disc().folder;
  const std::string seed = "opendvd:" + folder +
      "|Title=1,FromChapter=1,ToChapter=2,AudioID=192,SubtitleID=32,AudioChannels=2,Deinterlace=0";
  const auto& titles = test::TwoTitleDvdTitles();
  std::mt19937 random(777);
  int opened = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = Mutated(seed, random);
    TDVDSource parsed;
    const bool parses = ParseDVDSource(text, &parsed);
    const TDVDTitleSelection& s = parsed.selection;
    // The parser already guarantees Title ≥ 1 and FromChapter ≤ ToChapter, and the && stops before
    // titles[] when the title is beyond the disc, so s.Title - 1 is a valid index.
    const bool onDisc = parses && parsed.path == folder && s.Title <= int(titles.size()) &&
                        s.ToChapter <= titles[size_t(s.Title - 1)].chapters;
    // The stream is closed at the end of each round by StreamPtr.
    StreamPtr stream(e.Open(text.c_str()), {e.Close});
    ASSERT_EQ(stream != nullptr, onDisc) << text;
    // onDisc adds 1 for each opened string.
    opened += onDisc;
  }
  EXPECT_GT(opened, 0);
}

// Where the title VOB of title set 1 starts inside the image.
size_t VobOffsetInIso(const std::string& iso, const std::string& vob) {
  // Matches the VOB's first four sectors (8192 bytes) against each 2048-byte boundary of the
  // image; npos if none matches.
  const std::string head = vob.substr(0, 2048 * 4);
  for (size_t at = 0; at + head.size() <= iso.size(); at += 2048)
    if (std::memcmp(iso.data() + at, head.data(), head.size()) == 0) return at;
  return std::string::npos;
}

TEST_F(DvdDisc, IsoCutShortInsideATitleRefusesThatTitle) {
  const std::string iso = test::ReadFileBytes(Disc().iso);
  const std::string vob = test::ReadFileBytes(Disc().folder + "/VIDEO_TS/VTS_01_1.VOB");
  const size_t vobAt = VobOffsetInIso(iso, vob);
  ASSERT_NE(vobAt, std::string::npos);
  const std::string cut = Scratch("cut_in_title.iso");
  // Keeps the image up to the middle of title 1's VOB.
  Truncate(Disc().iso, cut, vobAt + vob.size() / 2);

  // The IFOs come first, so the titles are still listed...
  ASSERT_EQ(EnumDVDTitles(cut), 2);
  // ...but a range reaching past the cut does not open.
  AVFormatContext* raw = nullptr;
  // Title 1 chapters 1 to 3 reach the VOB's end, past the cut: OpenInput fails and leaves raw
  // null.
  EXPECT_LT(OpenInput(&raw, FormatDVDSource(Source(cut, 1, 1, 3)), nullptr, nullptr), 0);
  EXPECT_EQ(raw, nullptr);
  // Title 2 is refused as well.
  EXPECT_LT(OpenInput(&raw, FormatDVDSource(Source(cut, 2, 1, 1)), nullptr, nullptr), 0);
  EXPECT_EQ(raw, nullptr);
  // The first chapter lies before the cut and opens.
  ASSERT_EQ(OpenInput(&raw, FormatDVDSource(Source(cut, 1, 1, 1)), nullptr, nullptr), 0);
  // Taking ownership closes the context when the test ends.
  TInputContextPtr input(raw);
  EXPECT_STREQ(input->iformat->name, "mpeg");
}

// ---------------------------------------------------------------------------
// "opendvd:" inputs

TInputContextPtr OpenProbedDvd(const std::string& source) {
  AVFormatContext* raw = nullptr;
  // A failed open records a test failure and returns null, which callers check with ASSERT_NE.
  const int rc = OpenInput(&raw, source, nullptr, nullptr);
  EXPECT_EQ(rc, 0) << source;
  if (rc < 0) return nullptr;
  TInputContextPtr input(raw);
  // Probing fills in codec parameters and durations; it reads packets ahead.
  EXPECT_GE(ff::avformat_find_stream_info(input.get(), nullptr), 0);
  return input;
}

std::vector<int> StreamIds(const AVFormatContext* input, AVMediaType type) {
  std::vector<int> ids;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == type) ids.push_back(input->streams[i]->id);
  // Sorted, so the comparisons do not depend on the order in which the demuxer found the streams.
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST_F(DvdDisc, ChapterRangeOpensAsAProgramStreamWithBothAudioTracks) {
  const TDVDSource source = Source(Disc().iso, 1, 2, 3, 0xC1);
  const TInputContextPtr input = OpenProbedDvd(FormatDVDSource(source));
  ASSERT_NE(input, nullptr);
  EXPECT_STREQ(input->iformat->name, "mpeg");
  // Both audio tracks appear whatever the chosen AudioID; entries 0xC0 and 0xC1 show up as demuxer
  // ids 0x1C0 and 0x1C1.
  EXPECT_EQ(StreamIds(input.get(), AVMEDIA_TYPE_AUDIO), (std::vector<int>{0x1C0, 0x1C1}));
  EXPECT_EQ(StreamIds(input.get(), AVMEDIA_TYPE_VIDEO), (std::vector<int>{0x1E0}));
  // Chapters 2 and 3 run from 2 s to the end at 6 s: four seconds of video.
  const TDVDStreamSelection chosen = FindDVDStreams(input.get(), source);
  ASSERT_GE(chosen.videoIndex, 0);
  const AVStream* video = input->streams[chosen.videoIndex];
  // Chapters 2 and 3 span 2 s to 6 s, so the video runs 4 s within 0.1 s.
  EXPECT_NEAR(double(video->duration) * av_q2d(video->time_base), 4.0, 0.1);
  // startTime is the video's start, rescaled to AV_TIME_BASE units.
  EXPECT_EQ(chosen.startTime, ff::av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q));
  // The multiplex carries audio behind the video, so the range opens with
  // up to a second of chapter 1's audio before startTime.
  ASSERT_NE(chosen.startTime, std::numeric_limits<int64_t>::min());
  EXPECT_LE(input->start_time, chosen.startTime);
  EXPECT_GE(input->start_time, chosen.startTime - AV_TIME_BASE);
  // From startTime to the input's end is the same 4 s.
  EXPECT_NEAR(double(input->start_time + input->duration - chosen.startTime) / AV_TIME_BASE, 4.0, 0.1);
}

TEST_F(DvdDisc, TheChosenAudioIdDecodesToItsTone) {
  struct Case {
    int title, from, to, audioId;
    double seconds, tone;
  } cases[] = {
      {1, 2, 3, 0xC0, 4.0, 440.0},
      {1, 2, 3, 0xC1, 4.0, 1000.0},
      {2, 1, 1, 0x80, 3.0, 660.0},
  };
  for (const Case& c : cases) {
    const TDVDSource source = Source(Disc().folder, c.title, c.from, c.to, c.audioId);
    SCOPED_TRACE(FormatDVDSource(source));
    TInputContextPtr input = OpenProbedDvd(FormatDVDSource(source));
    ASSERT_NE(input, nullptr);
    const TDVDStreamSelection chosen = FindDVDStreams(input.get(), source);
    ASSERT_GE(chosen.audioIndex, 0);
    EXPECT_EQ(chosen.subtitleIndex, -1);
    EXPECT_TRUE(DVDStreamIdMatches(c.audioId, input->streams[chosen.audioIndex]->id));
    // Rewinds to byte 0, since probing already consumed packets from the start of the range.
    ASSERT_GE(ff::av_seek_frame(input.get(), -1, 0, AVSEEK_FLAG_BYTE), 0);
    int rate = 0;
    const std::vector<float> samples =
        test::DecodeAudioStream(input.get(), chosen.audioIndex, &rate, chosen.startTime);
    ASSERT_EQ(rate, 48000);
    // The decoded length in seconds is the sample count over the rate, within 0.3 s.
    EXPECT_NEAR(double(samples.size()) / rate, c.seconds, 0.3);
    // Each track carries one tone; its dominant frequency must lie within 5 Hz.
    EXPECT_NEAR(test::DominantFrequency(samples, rate), c.tone, 5.0);
  }
}

TEST_F(DvdDisc, SubtitleIdFindsTheSubpictureStream) {
  const TDVDSource source = Source(Disc().folder, 1, 1, 3, 0xC0, 0x20);
  TInputContextPtr input = OpenProbedDvd(FormatDVDSource(source));
  ASSERT_NE(input, nullptr);
  const TDVDStreamSelection chosen = FindDVDStreams(input.get(), source);
  ASSERT_GE(chosen.subtitleIndex, 0);
  EXPECT_EQ(input->streams[chosen.subtitleIndex]->codecpar->codec_id, AV_CODEC_ID_DVD_SUBTITLE);
  // With AudioID 0xC0 the chosen audio is the demuxer's stream 0x1C0.
  EXPECT_EQ(input->streams[chosen.audioIndex]->id, 0x1C0);
  // Ids the title does not carry select nothing.
  const TDVDStreamSelection none = FindDVDStreams(input.get(), Source(Disc().folder, 1, 1, 3, 0xC5, 0x21));
  EXPECT_EQ(none.audioIndex, -1);
  EXPECT_EQ(none.subtitleIndex, -1);
}

TEST(DVDStreamIds, EntryIdsMapToDemuxerIds) {
  struct Case {
    int entry, demuxer;
    bool match;
  } cases[] = {
      {0x80, 0x80, true},   {0x81, 0x81, true},   {0x88, 0x88, true},  {0xA0, 0xA0, true},
      {0x20, 0x20, true},   {0xC0, 0x1C0, true},  {0xC3, 0x1C3, true}, {0xC0, 0xC0, false},
      {0x80, 0x1C0, false}, {0xC1, 0x1C0, false}, {0, 0, false},       {0x80, 0x180, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DVDStreamIdMatches(c.entry, c.demuxer), c.match) << c.entry << " " << c.demuxer;
}

TEST_F(DvdDisc, OpenInputRefusesBadSourcesCleanly) {
  const std::string folder = Disc().folder;
  struct Case {
    std::string source;
    int error;
  } cases[] = {
      {FormatDVDSource(Source(folder, 3, 1, 1)), AVERROR_INVALIDDATA},
      {FormatDVDSource(Source(folder, 1, 2, 4)), AVERROR_INVALIDDATA},
      {FormatDVDSource(Source(Scratch("absent"), 1, 1, 1)), AVERROR(ENOENT)},
      {"opendvd:" + folder + "|Title=1,FromChapter=2,ToChapter=1,AudioID=0,SubtitleID=0,"
           "AudioChannels=2,Deinterlace=0", AVERROR(EINVAL)},
      {"opendvd:" + folder + "|Title=one", AVERROR(EINVAL)},
  };
  for (const Case& c : cases) {
    // raw starts non-null (its own address), so the check below shows OpenInput resets it to null
    // on failure.
    AVFormatContext* raw = reinterpret_cast<AVFormatContext*>(&raw);
    // Titles or chapters the disc lacks give AVERROR_INVALIDDATA, a missing path AVERROR(ENOENT),
    // and strings the parser refuses AVERROR(EINVAL).
    EXPECT_EQ(OpenInput(&raw, c.source, nullptr, nullptr), c.error) << c.source;
    EXPECT_EQ(raw, nullptr) << c.source;
  }
}

}  // namespace
}  // namespace vidora
