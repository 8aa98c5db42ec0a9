// The script reader: the writers' forms are read, every other text refused,
// and paths are data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameServerScript.h"
#include "TempDir.h"

namespace vidora::test {
namespace {

// Puts end after every line, the last one included, so {"a", "b"} with the default end gives
// "a\r\nb\r\n".
std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

std::vector<std::string> FfmsLines(const std::string& input, const std::string& subtitleLine) {
  std::vector<std::string> lines = {"Try{SetMemoryMax(32)",
                                    "SetWorkingDir(\"/opt/v/Plugins/\")",
                                    "LoadPlugin(\"VSFilter.dll\")",
                                    "files = \"" + input + "\"",
                                    "ffindexfile = \"/opt/v/temp/x.ffindex\"",
                                    "LoadPlugin(\"ffms2.dll\")",
                                    "FFIndex(files,cachefile =ffindexfile)",
                                    "A = FFAudioSource(files)",
                                    "V = FFVideoSource(files)",
                                    "clip=AudioDub(V, A)"};
  // An empty subtitleLine adds no line, which gives a script without subtitles.
  if (!subtitleLine.empty()) lines.push_back(subtitleLine);
  lines.push_back("return clip");
  lines.push_back(
      "}Catch(err_msg){Blackness.Subtitle(\"视频文件存在错误！请与我们联系解决。\","
      "text_color=$FF0000,size=23, x=5, y=280).FlipVertical()}");
  return lines;
}

TEST(FrameServerScript, ScriptNamesByExtension) {
  // The extension is compared without regard to case, and a directory part or a leading ~ in the
  // name does not matter.
  for (const char* name : {"a.avs", "/x/~temp0.AVS", "b.Avs"}) EXPECT_TRUE(IsScriptName(name)) << name;
  // Only a name that ends in ".avs" is a script name; a bare "avs", a later extension, a longer
  // extension or an empty name are not.
  for (const char* name : {"avs", "a.avs.mp4", "a.avi", "", "a.avsx"}) EXPECT_FALSE(IsScriptName(name)) << name;
}

// Paths are read from the first to the last quote of their line, so quotes, $, backslashes,
// brackets and semicolons inside a path stay part of it.
TEST(FrameServerScript, ReadsThePathBetweenFirstAndLastQuote) {
  struct Case {
    std::string subtitleLine;
    TScriptSubtitle kind;
    std::string path;
  } cases[] = {
      {"", TScriptSubtitle::None, ""},
      {"clip=TextSub(clip,\"/s/\"q\" $x \\ [a];b.srt\")", TScriptSubtitle::Text, "/s/\"q\" $x \\ [a];b.srt"},
      {"clip=VobSub(clip,\"/s/电影\")", TScriptSubtitle::VobSub, "/s/电影"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtitleLine);
    // LF and CRLF line ends must give the same request.
    for (const char* end : {"\r\n", "\n"}) {
      TScriptRequest request;
      std::string error;
      ASSERT_TRUE(ParseScriptText(Join(FfmsLines("/v/\"x\".mp4", c.subtitleLine), end), request, error))
          << error;
      // The input path holds quotes itself and is still read whole, quotes included.
      EXPECT_EQ(request.Input, "/v/\"x\".mp4");
      EXPECT_EQ(request.Subtitle, c.kind);
      EXPECT_EQ(request.SubtitlePath, c.path);
      // None of these scripts asks for cropping.
      EXPECT_FALSE(request.CropToMultipleOf4);
    }
  }
}

// Texts the writers never produce are refused, whatever they would do.
TEST(FrameServerScript, RefusesEveryOtherForm) {
  const std::vector<std::string> good = FfmsLines("/v/a.mp4", "");
  // Both helpers start from the accepted lines, so every case changes that script in exactly one
  // place.
  auto replaced = [&](size_t index, const std::string& line) {
    std::vector<std::string> lines = good;
    lines[index] = line;
    return Join(lines);
  };
  auto inserted = [&](size_t index, const std::string& line) {
    std::vector<std::string> lines = good;
    lines.insert(lines.begin() + std::ptrdiff_t(index), line);
    return Join(lines);
  };
  // Each text here must be refused and must leave a non-empty error; a refusal without a message
  // fails the second expectation.
  const std::string cases[] = {
      "",
      "DirectShowSource(\"/v/a.mp4\")\r\nreturn last\r\n",
      replaced(3, "files = \"\""),                     // no input
      replaced(3, "files = /v/a.mp4"),                 // not quoted
      replaced(3, "files = \"/v/a.mp4\" + \"b\" "),    // an expression
      replaced(9, "clip=AudioDub(V, A).Invert()"),
      inserted(10, "clip=TextSub(clip,\"\")"),         // empty subtitle
      inserted(10, "Import(\"/tmp/evil.avs\")"),
      inserted(10, "clip=TextSub(clip,\"/s/a.srt\")\r\nclip=TextSub(clip,\"/s/b.srt\")"),
      Join(good) + "Eval(\"x\")\r\n",
      Join(std::vector<std::string>(good.begin(), good.end() - 1)),  // no catch line
      "\xFF\xFE" + Join(good),
  };
  // The same request and error objects are never reused across cases, so each refusal is judged on
  // its own.
  for (const std::string& text : cases) {
    TScriptRequest request;
    std::string error;
    EXPECT_FALSE(ParseScriptText(text, request, error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(FrameServerScript, FileReadingNamesTheScript) {
  TempDir dir;
  TScriptRequest request;
  std::string error;
  // A missing file and a file of 1 << 20 = 1048576 bytes are both refused, and the error names the
  // file in each case.
  EXPECT_FALSE(ReadScriptFile(dir.File("missing.avs"), request, error));
  EXPECT_NE(error.find("missing.avs"), std::string::npos);
  WriteFileBytes(dir.File("huge.avs"), std::string(1 << 20, 'x'));
  EXPECT_FALSE(ReadScriptFile(dir.File("huge.avs"), request, error));
  EXPECT_NE(error.find("huge.avs"), std::string::npos);
}

TEST(FrameServerScript, SubtitleFilesAreChecked) {
  TempDir dir;
  // Files are made for each case below; b.srt is left out on purpose so that a missing text
  // subtitle is refused.
  WriteFileBytes(dir.File("a.srt"), "1\n");
  WriteFileBytes(dir.File("pair.idx"), "x");
  WriteFileBytes(dir.File("pair.sub"), "x");
  WriteFileBytes(dir.File("upper.IDX"), "x");
  WriteFileBytes(dir.File("upper.SUB"), "x");
  WriteFileBytes(dir.File("lonely.sub"), "x");
  WriteFileBytes(dir.File("noidx.idx"), "x");
  // For VobSub the path has no extension and both the .idx and the .sub file must exist; the
  // refusal names the one that is missing.
  struct Case {
    TScriptSubtitle kind;
    std::string path;
    bool ok;
    std::string named;  // in the message when refused
  } cases[] = {
      {TScriptSubtitle::None, "", true, ""},
      {TScriptSubtitle::Text, dir.File("a.srt"), true, ""},
      {TScriptSubtitle::Text, dir.File("b.srt"), false, "b.srt"},
      {TScriptSubtitle::VobSub, dir.File("pair"), true, ""},
      {TScriptSubtitle::VobSub, dir.File("upper"), true, ""},
      {TScriptSubtitle::VobSub, dir.File("lonely"), false, "lonely.idx"},
      {TScriptSubtitle::VobSub, dir.File("noidx"), false, "noidx.sub"},
  };
  // Each row gives kind and path directly, without parsing a script, so only the file check is
  // under test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TScriptRequest request;
    request.Subtitle = c.kind;
    request.SubtitlePath = c.path;
    std::string error;
    // upper.IDX and upper.SUB pass, so extensions in upper case are found as well; lonely has only
    // .sub and noidx only .idx.
    EXPECT_EQ(CheckScriptSubtitle(request, error), c.ok);
    if (!c.ok) {
      EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace vidora::test
