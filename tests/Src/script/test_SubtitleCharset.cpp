// Character sets of subtitle files as the subtitle filter is told them.
#include <gtest/gtest.h>

#include "SubtitleCharset.h"
#include "SubtitleFixtures.h"
#include "TempDir.h"

namespace vidora::test {
namespace {

std::string ChineseSrt(const std::string& text) {
  std::vector<SubtitleCue> cues;
  for (int i = 0; i < 8; ++i) cues.push_back({double(i), i + 0.9, text});
  return SrtText(cues);
}

// Only sets that the subtitle filter must be told get a name: GBK and GB18030 bytes both give
// "GB18030", Big5 gives "BIG5".
TEST(SubtitleCharset, DetectsWhatTheLibraryCannotReadByItself) {
  const std::string simplified = ChineseSrt("这是一个中文字幕的测试，我们希望它能够正确地显示出来。");
  const std::string traditional = ChineseSrt("這是一個中文字幕的測試，我們希望它能夠正確地顯示出來。");
  struct Case {
    std::string bytes;
    const char* expected;
    const char* what;
  } cases[] = {
      {Recode(simplified, "GBK"), "GB18030", "GBK"},
      {Recode(simplified, "GB18030"), "GB18030", "GB18030"},
      {Recode(traditional, "BIG5"), "BIG5", "Big5"},
      {simplified, "", "UTF-8"},
      {Recode(simplified, "UTF-8-BOM"), "", "UTF-8 with BOM"},
      {Recode(simplified, "UTF-16LE-BOM"), "", "UTF-16LE with BOM"},
      {Recode(simplified, "UTF-16BE-BOM"), "", "UTF-16BE with BOM"},
      {SrtText({{1, 2, "Hello"}}), "", "ASCII"},
      {"", "", "empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectSubtitleCharset(c.bytes), c.expected) << c.what;
}

TEST(SubtitleCharset, FilesAreReadFromDisk) {
  TempDir dir;
  WriteFileBytes(dir.File("gbk.srt"), Recode(ChineseSrt("这是一个中文字幕的测试，我们希望它能够正确地显示。"), "GBK"));
  // The file is read from disk and detected like the bytes in the table.
  EXPECT_EQ(SubtitleCharsetOfFile(dir.File("gbk.srt")), "GB18030");
  // A file that cannot be read gives the same "" as text that needs no name.
  EXPECT_EQ(SubtitleCharsetOfFile(dir.File("missing.srt")), "");
}

}  // namespace
}  // namespace vidora::test
