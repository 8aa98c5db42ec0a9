// The catalogue's readable source: what a small source compiles into, and
// the mistakes the compiler refuses with their line numbers.
#include "CatalogueText.h"

#include <gtest/gtest.h>

#include <string>

#include "OutputFormatList.h"
#include "ResourcePaths.h"

namespace vidora {
namespace {

// The source sets each kind of section once: header settings, a codec pair, a named list used
// through "@", a class, a format with every field set, and a format with only the required fields
// so the unset values can be checked. The comment line and the blank lines produce no rows.
constexpr const char* kSource = R"(# a comment
series = Test Series
tag = 自动

[codecs]
H.264 = h264

[lists]
rates = 自动, 25, 30

[class video]
name = 视频
id = 4

[format mp4-x]
name = MP4 X
class = video
default = yes
extension = mp4
video codec = h264
frame rate = 29.97
frame size = 320*240
video bit rate = 768
audio bit rate = 96.5
sample rate = 44100
channels = 2
volume = 0
norm = 2
aspect = 4:3
frame rate choices = @rates
channel choices = 自动, 1 单声道, 2 立体声

[format plain]
name = Plain
class = video
extension = mkv
)";

TEST(CatalogueText, ASourceCompilesIntoRowsPairsAndHeaderTexts) {
  TOutputFormatList catalogue;
  // CompileCatalogueText fills the catalogue passed in and reports Ok with a list of error texts;
  // on failure the assert prints the first one.
  const TCatalogueTextResult result = CompileCatalogueText(kSource, catalogue);
  ASSERT_TRUE(result.Ok) << result.Errors.front();
  EXPECT_EQ(catalogue.SeriesName(), "Test Series");
  EXPECT_EQ(catalogue.CatalogueTag(), "自动");
  EXPECT_EQ(catalogue.CodecName("H.264"), "h264");
  // The class row comes first, then the two formats, so rows keep the order of their sections in
  // the source.
  ASSERT_EQ(catalogue.RowCount(), 3u);

  const TFormatRow& video = catalogue.Row(0);
  EXPECT_TRUE(video.IsClass());
  // Unary + gives a plain value of the record field for the comparison and for gtest's printout.
  EXPECT_EQ(+video.Record.ClassId, 4);
  // The class icon path is built from the section key "video", not from the display name.
  EXPECT_EQ(FieldText(video.Record.IconPath), ClassIconPath("video"));

  const TFormatRow& mp4 = catalogue.Row(1);
  const TFormatParameters& p = mp4.Record.Parameters;
  EXPECT_EQ(mp4.Name(), "MP4 X");
  EXPECT_EQ(+mp4.Record.ClassId, 4);
  // "class = video" names the class by its section key; the compiler stores that class's id 4 in
  // the format row.
  EXPECT_EQ(+mp4.Record.Kind, FormatRowKind);
  EXPECT_EQ(+mp4.Record.DefaultFlag, 1);
  EXPECT_EQ(FieldText(mp4.Record.IconPath), FormatIconPath("mp4-x"));
  // IconKey takes the stored icon path back to the section key, so the path round-trips to
  // "mp4-x".
  EXPECT_EQ(IconKey(FieldText(mp4.Record.IconPath)), "mp4-x");
  EXPECT_EQ(FieldText(p.FormatKey), "mp4");
  EXPECT_EQ(FieldText(p.VideoCodec), "h264");
  // The section has no "audio codec" line, so the field holds "auto".
  EXPECT_EQ(FieldText(p.AudioCodec), "auto");
  EXPECT_EQ(+p.FrameRate, 29.97);
  // "frame size = 320*240" is split at the asterisk into Width 320 and Height 240.
  EXPECT_EQ(+p.Width, 320);
  EXPECT_EQ(+p.Height, 240);
  EXPECT_EQ(+p.VideoBitRate, 768);
  // The audio bit rate keeps its fraction; 96.5 is exact in binary, so comparing it with the float
  // literal is exact.
  EXPECT_EQ(+p.AudioBitRate, 96.5f);
  EXPECT_EQ(+p.SampleRate, 44100);
  EXPECT_EQ(+p.Channels, 2);
  EXPECT_EQ(+p.Volume, 0);
  EXPECT_EQ(+p.VideoNorm, 2);
  EXPECT_EQ(FieldText(p.Aspect), "4:3");
  // "@rates" is replaced by the text of the list from [lists], kept verbatim with its commas and
  // spaces.
  EXPECT_EQ(mp4.Lists[clFrameRates], "自动, 25, 30");
  EXPECT_EQ(mp4.Lists[clChannels], "自动, 1 单声道, 2 立体声");
  // The stored length is the byte size of the text, so each UTF-8 character counts for several
  // bytes.
  EXPECT_EQ(+mp4.Record.Lists[clChannels].Length, int32_t(mp4.Lists[clChannels].size()));

  // Unset values are the automatic ones.
  const TFormatParameters& plain = catalogue.Row(2).Record.Parameters;
  EXPECT_EQ(FieldText(plain.VideoCodec), "auto");
  EXPECT_EQ(+plain.SampleRate, -1);
  EXPECT_EQ(+plain.VideoBitRate, -1);
  EXPECT_EQ(+plain.AudioBitRate, -1.0f);
  EXPECT_EQ(+plain.Channels, 0);
  EXPECT_EQ(+plain.FrameRate, 0.0);
  // Unset fields take different automatic values: -1 for the sample rate and both bit rates, 0 for
  // channels and frame rate, 256 for volume. That is why mp4-x's "volume = 0" stays apart from an
  // unset volume.
  EXPECT_EQ(+plain.Volume, 256);
  // Only a format with "default = yes" gets the flag.
  EXPECT_EQ(+catalogue.Row(2).Record.DefaultFlag, 0);
}

TEST(CatalogueText, MistakesAreRefusedWithTheirLine) {
  // classText fills three source lines, so a following "[format f]" header is the fourth line and
  // the fourth field under it is the eighth; error texts count from 1.
  const std::string classText = "[class v]\nname = V\nid = 0\n";
  struct Case {
    std::string source;
    const char* error;
  };
  // Each case pairs a whole source with a fragment expected somewhere in the errors; fragments
  // without a "line" prefix leave the reported line unchecked.
  const Case cases[] = {
      {"colour = blue\n", "line 1: unknown setting \"colour\""},
      {classText + "[format f]\nname = F\nclass = v\nextension = mp4\nspeed = 3\n",
       "line 8: unknown field \"speed\""},
      {classText + "[format f]\nname = F\nclass = w\nextension = mp4\n", "line 6: no class \"w\""},
      {classText + "[format f]\nname = F\nclass = v\n", "line 4: a format needs \"extension\""},
      {classText + "[format f]\nname = F\nclass = v\nextension = mp4\nsample rate = 44.1k\n",
       "line 8: \"44.1k\" is not a number"},
      {classText + "[format f]\nname = F\nclass = v\nextension = mp4\nframe rate choices = @x\n",
       "line 8: no list \"x\""},
      {classText + "[format F!]\nname = F\nclass = v\nextension = mp4\n", "is not lower-case ASCII"},
      {classText + "[format f]\nname = F\nclass = v\nextension = mp4\n[format f]\nname = G\n"
                   "class = v\nextension = mp4\n",
       "line 8: the key \"f\" is used twice"},
      {classText + "[class w]\nname = W\nid = 0\n", "the class id 0 is used twice"},
      {classText + "[format f]\nname = F\nclass = v\nextension = a-very-long-extension\n",
       "line 7: the extension is longer than 15 bytes"},
      {classText + "[format f]\nname = F\nclass = v\nextension = mp4\ndefault = yes\n"
                   "[format g]\nname = G\nclass = v\nextension = mp4\ndefault = yes\n",
       "more than one format is marked default"},
      {classText + "[format f]\nname = F\nclass = v\nextension = mp4\nname = G\n",
       "line 8: \"name\" is set twice"},
      {"[shelf x]\n", "line 1: unknown section \"shelf\""},
      {"no equals sign\n", "line 1: expected \"name = value\""},
  };
  // A fresh catalogue for each case, so rows left by one case cannot cause another case's error.
  for (const Case& c : cases) {
    TOutputFormatList catalogue;
    const TCatalogueTextResult result = CompileCatalogueText(c.source, catalogue);
    EXPECT_FALSE(result.Ok) << c.source;
    std::string errors;
    // The errors are joined so the fragment may match any of them, not only the first.
    for (const std::string& error : result.Errors) errors += error + "\n";
    EXPECT_NE(errors.find(c.error), std::string::npos) << c.source << "\ngave:\n" << errors;
  }
}

}  // namespace
}  // namespace vidora
