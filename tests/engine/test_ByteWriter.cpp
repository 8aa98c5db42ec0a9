// The byte streams frame access writes pictures into: positioned writes that
// overwrite and extend, in memory and in a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ByteWriter.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::TempDir;

bool WriteText(TByteWriter& writer, const std::string& text) {
  return writer.Write(text.data(), text.size());
}

// The same positioned writes on any writer: overwrite inside, extend past a
// gap, refuse a negative position.  The result must read "abXYef\0\0Z".
void WriteSequence(TByteWriter& writer) {
  ASSERT_TRUE(WriteText(writer, "abcdef"));
  ASSERT_TRUE(writer.SetPosition(2));
  ASSERT_TRUE(WriteText(writer, "XY"));
  ASSERT_TRUE(writer.SetPosition(8));
  ASSERT_TRUE(WriteText(writer, "Z"));
  EXPECT_FALSE(writer.SetPosition(-1));
  ASSERT_TRUE(writer.Write("", 0));
}

const std::string kExpected("abXYef\0\0Z", 9);

TEST(MemoryByteWriter, OverwritesExtendsAndZeroFillsGaps) {
  TMemoryByteWriter writer;
  WriteSequence(writer);
  EXPECT_EQ(std::string(writer.Bytes().begin(), writer.Bytes().end()), kExpected);
  EXPECT_EQ(writer.Position(), 9) << "a refused position must not move the writer";

  writer.Clear();
  EXPECT_TRUE(writer.Bytes().empty());
  EXPECT_EQ(writer.Position(), 0);
}

TEST(FileByteWriter, WritesTheSameBytesAndTruncatesAnOldFile) {
  TempDir dir;
  const std::string path = dir.File("frame.bmp");
  test::WriteFileBytes(path, std::string(100, 'o'));  // longer than what follows
  {
    TFileByteWriter writer(path);
    ASSERT_TRUE(writer.IsOpen()) << writer.ErrorText();
    WriteSequence(writer);
  }
  EXPECT_EQ(test::ReadFileBytes(path), kExpected);
}

TEST(FileByteWriter, UnopenablePathFailsEveryCall) {
  TempDir dir;
  const std::string path = dir.File("missing folder/frame.bmp");
  TFileByteWriter writer(path);
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_NE(writer.ErrorText().find(path), std::string::npos) << writer.ErrorText();
  EXPECT_FALSE(writer.SetPosition(0));
  EXPECT_FALSE(WriteText(writer, "x"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace vidora
