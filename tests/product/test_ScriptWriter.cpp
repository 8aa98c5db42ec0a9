// The frame-server script writers: exact lines, names and removal; and that
// the media layer's reader takes back exactly what they write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FrameServerScript.h"
#include "ScriptWriter.h"
#include "TempDir.h"

namespace vidora::test {
namespace {

// Points TMPDIR at dir and VIDORA_HOME at home, so the scratch folder becomes dir/qztmp/ and the
// program base home/; qztmp is created up front because writing into a missing scratch folder
// throws.
class ScriptWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TMPDIR", dir.Path().c_str(), 1);
    setenv("VIDORA_HOME", home.Path().c_str(), 1);
    std::filesystem::create_directories(dir.File("qztmp"));
  }
  // Unsets both so later tests do not resolve paths into these temporary folders, which go away
  // with the fixture.
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("VIDORA_HOME");
  }
  // Script(2), for example, is <dir>/qztmp/~temp2.avs, the name the writers give the third free
  // number.
  std::string Script(int n) const { return dir.File("qztmp/~temp" + std::to_string(n) + ".avs"); }
  // The file's lines; every line must end with CR LF.
  std::vector<std::string> Lines(const std::string& path) const {
    const std::string text = ReadFileBytes(path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      // A tail without CR LF fails the test and is dropped; an empty file gives no lines at all.
      const size_t end = text.find("\r\n", start);
      EXPECT_NE(end, std::string::npos) << "last line without CR LF";
      if (end == std::string::npos) break;
      lines.push_back(text.substr(start, end - start));
      // Skips both bytes of the CR LF.
      start = end + 2;
    }
    return lines;
  }
  // dir backs TMPDIR and so holds the scratch folder; home backs VIDORA_HOME and so the program
  // base.
  TempDir dir;
  TempDir home;
};

// The last line of every FFMS script; the DirectShow writer ends with a line that differs only in
// its message text.
const char* const kFfmsCatch =
    "}Catch(err_msg){Blackness.Subtitle(\"视频文件存在错误！请与我们联系解决。\","
    "text_color=$FF0000,size=23, x=5, y=280).FlipVertical()}";
const char* const kDirectShowCatch =
    "}Catch(err_msg){Blackness.Subtitle(\"视频文件存在信息错误！请与我们联系解决。\","
    "text_color=$FF0000,size=23, x=5, y=280).FlipVertical()}";

TEST_F(ScriptWriterTest, FoldersHangOffTempAndBase) {
  EXPECT_EQ(ScratchFolder(), dir.Path() + "/qztmp/");
  EXPECT_EQ(ProgramBaseFolder(), home.Path() + "/");
  EXPECT_EQ(PluginFolder(), home.Path() + "/Plugins/");
}

TEST_F(ScriptWriterTest, FfmsScriptLines) {
  // The input is written between quotes with its own quotes left as they are, and the index file
  // goes to base/temp/ under the input's file name with ".ffindex" appended.
  const std::string base = home.Path() + "/";
  const std::vector<std::string> head = {
      "Try{SetMemoryMax(32)",
      "SetWorkingDir(\"" + base + "Plugins/\")",
      "LoadPlugin(\"VSFilter.dll\")",
      "files = \"/v/我的 \"片\".mp4\"",
      "ffindexfile = \"" + base + "temp/我的 \"片\".mp4.ffindex\"",
      "LoadPlugin(\"ffms2.dll\")",
      "FFIndex(files,cachefile =ffindexfile)",
      "A = FFAudioSource(files)",
      "V = FFVideoSource(files)",
      "clip=AudioDub(V, A)"};
  // A ".SUB" ending gives a VobSub line with the extension removed, ".srt" a TextSub line with the
  // full path, and no subtitle adds no line at all.
  struct Case {
    std::string subtitle;
    std::string line;  // the subtitle line; empty: none
  } cases[] = {{"", ""},
               {"/s/a b.srt", "clip=TextSub(clip,\"/s/a b.srt\")"},
               {"/s/movie.SUB", "clip=VobSub(clip,\"/s/movie\")"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtitle);
    const std::string path = WriteFfmsScript("/v/我的 \"片\".mp4", c.subtitle);
    // Always Script(0), since each pass deletes its script before the next one is written.
    EXPECT_EQ(path, Script(0));
    std::vector<std::string> expected = head;
    if (!c.line.empty()) expected.push_back(c.line);
    expected.push_back("return clip");
    expected.push_back(kFfmsCatch);
    EXPECT_EQ(Lines(path), expected);
    std::filesystem::remove(path);
  }
}

TEST_F(ScriptWriterTest, DirectShowScriptLines) {
  const std::string base = home.Path() + "/";
  for (const std::string subtitle : {"", "/s/$x\\y.ass"}) {
    SCOPED_TRACE(subtitle);
    const std::string path = WriteDirectShowScript("/v/clip.rmvb", subtitle);
    std::vector<std::string> expected = {"Try{SetMemoryMax(32)", "SetWorkingDir(\"" + base + "Plugins/\")"};
    // Only a subtitle needs the subtitle plug-in here.
    if (!subtitle.empty()) expected.push_back("LoadPlugin(\"VSFilter.dll\")");
    // The FFMS block sits inside an Eval string between triple quotes, taken only when
    // DirectShowSource yields a clip with zero height or width.
    for (const std::string& line :
         {std::string("files = \"/v/clip.rmvb\""), "ffindexfile = \"" + base + "temp/clip.rmvb.ffindex\"",
          std::string("clip=DirectShowSource(files,convertfps=true)"),
          std::string("clip=(Height(clip)>0&&Width(clip)>0)? clip:Eval(\"\"\""),
          std::string("LoadPlugin(\"ffms2.dll\")"), std::string("FFIndex(files,cachefile =ffindexfile)"),
          std::string("A = FFAudioSource(files)"), std::string("V = FFVideoSource(files)"),
          std::string("clip=AudioDub(V, A)"),
          std::string("return IsYV12(clip)?clip.crop(0,0,Width(clip)-(Width(clip)%4),Height(clip)):clip"),
          std::string("\"\"\")")})
      expected.push_back(line);
    // The subtitle path is written unchanged, "$" and backslash included.
    if (!subtitle.empty()) expected.push_back("clip=TextSub(clip,\"/s/$x\\y.ass\")");
    expected.push_back("return clip");
    expected.push_back(kDirectShowCatch);
    EXPECT_EQ(Lines(path), expected);
    std::filesystem::remove(path);
  }
}

TEST_F(ScriptWriterTest, NextNameFillsTheFirstGapAndDeletingStopsThere) {
  // Names 0, 1 and 3 exist, so the first free number is 2.
  for (int n : {0, 1, 3}) WriteFileBytes(Script(n), "x");
  EXPECT_EQ(NextScriptName(), Script(2));
  // DeleteScripts removes scripts from 0 upward and stops at the first missing number, so 3, past
  // the gap at 2, stays.
  DeleteScripts();
  EXPECT_FALSE(std::filesystem::exists(Script(0)));
  EXPECT_FALSE(std::filesystem::exists(Script(1)));
  EXPECT_TRUE(std::filesystem::exists(Script(3)));
  EXPECT_EQ(NextScriptName(), Script(0));
  // Writing takes the next free name.
  EXPECT_EQ(WriteFfmsScript("/v/a.avi", ""), Script(0));
  EXPECT_EQ(WriteFfmsScript("/v/a.avi", ""), Script(1));
  EXPECT_EQ(WriteFfmsScript("/v/a.avi", ""), Script(2));
  EXPECT_EQ(WriteFfmsScript("/v/a.avi", ""), Script(4));
}

// Two program instances share the scratch folder: a script another running
// process wrote (and holds locked) survives this process's clean-up, and
// goes once that process has ended; this process's own scripts go.
TEST_F(ScriptWriterTest, ScriptsOfAnotherRunningInstanceAreLeftAlone) {
  // ready carries one byte from child to parent once script 0 is written; finish carries one byte
  // from parent to child to let it exit.
  int ready[2];
  int finish[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The other instance: writes script 0 and keeps running until told.
    const bool wrote = WriteFfmsScript("/v/other.avi", "") == Script(0);
    const char flag = wrote ? '1' : '0';
    (void)!write(ready[1], &flag, 1);
    char done;
    (void)!read(finish[0], &done, 1);
    // _exit ends the child without running the test framework's or the fixture's clean-up in the
    // forked copy.
    _exit(0);
  }
  char flag = 0;
  // Blocks until the child has written script 0, so the parent cannot race it for that name.
  ASSERT_EQ(read(ready[0], &flag, 1), 1);
  ASSERT_EQ(flag, '1');
  // This instance's names never clash with the other's.
  EXPECT_EQ(WriteFfmsScript("/v/mine.avi", ""), Script(1));
  // Script 2 is a plain file no running process holds, so clean-up must remove it.
  WriteFileBytes(Script(2), "left by a run that ended");
  DeleteScripts();
  EXPECT_TRUE(std::filesystem::exists(Script(0)));
  EXPECT_FALSE(std::filesystem::exists(Script(1)));
  EXPECT_FALSE(std::filesystem::exists(Script(2)));

  // Lets the child exit, then waits for it, so it has ended before the second clean-up.
  ASSERT_EQ(write(finish[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  // Script 0 now belongs to no running process and is removed.
  DeleteScripts();
  EXPECT_FALSE(std::filesystem::exists(Script(0)));
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) close(fd);
}

TEST_F(ScriptWriterTest, MissingScratchFolderRaises) {
  std::filesystem::remove_all(dir.File("qztmp"));
  // Without qztmp both writers throw std::runtime_error, with or without a subtitle.
  EXPECT_THROW(WriteFfmsScript("/v/a.avi", ""), std::runtime_error);
  EXPECT_THROW(WriteDirectShowScript("/v/a.avi", "/s/a.srt"), std::runtime_error);
}

// Whatever the paths hold, the reader gets back exactly what was written.
TEST_F(ScriptWriterTest, ReaderTakesBackEveryWrittenScript) {
  // Inputs carry quotes, a triple quote, "$", a backslash, commas, semicolons, brackets and a
  // relative path, all of which must come back unchanged.
  const std::string inputs[] = {"/v/plain.mp4", "/v/引号 \"a\" 'b' $HOME \\n [x],y;z.mkv",
                                "relative/clip.avi", "/v/\"\"\".avi"};
  const std::string subtitles[] = {"", "/s/字幕 \"1\".srt", "/s/a,b;c\\d.ass", "/s/movie.Sub"};
  for (const std::string& input : inputs)
    for (const std::string& subtitle : subtitles)
      for (bool directShow : {false, true}) {
        SCOPED_TRACE(input + " | " + subtitle + (directShow ? " | DirectShow" : " | FFMS"));
        const std::string path =
            directShow ? WriteDirectShowScript(input, subtitle) : WriteFfmsScript(input, subtitle);
        TScriptRequest request;
        std::string error;
        ASSERT_TRUE(ReadScriptFile(path, request, error)) << error;
        EXPECT_EQ(request.Input, input);
        // FFMS scripts read back as IndexReader, DirectShow scripts as DirectShow, and only
        // DirectShow ones ask for the crop to a multiple of 4.
        EXPECT_EQ(request.Kind, directShow ? TScriptKind::DirectShow : TScriptKind::IndexReader);
        EXPECT_EQ(request.CropToMultipleOf4, directShow);
        // Only the exact ending ".Sub" counts as VobSub here; for "/s/movie.Sub" the reader must
        // return "/s/movie", and every other subtitle comes back whole as Text.
        const bool vobSub = subtitle.size() > 4 && subtitle.substr(subtitle.size() - 4) == ".Sub";
        EXPECT_EQ(request.Subtitle, subtitle.empty() ? TScriptSubtitle::None
                                    : vobSub         ? TScriptSubtitle::VobSub
                                                     : TScriptSubtitle::Text);
        EXPECT_EQ(request.SubtitlePath, vobSub ? subtitle.substr(0, subtitle.size() - 4) : subtitle);
        std::filesystem::remove(path);
      }
}

}  // namespace
}  // namespace vidora::test
