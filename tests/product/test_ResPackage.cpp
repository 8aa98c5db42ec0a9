// The resource package: what the builder writes, the lookup rules (leading
// "\", ".", "..", letter case, empty folders, a path ending in a folder),
// extraction, listing, and damaged packages that must fail cleanly.
#include "ResPackage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace vidora {
namespace {

// Copies the characters byte for byte with no terminator, so "12345" gives exactly five bytes.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Fills TResNode in member order: the name, false for a file, the data bytes, and no children.
TResNode File(const std::string& name, const std::string& data) {
  return {name, false, Bytes(data), {}};
}
// Same layout with true and no data; an empty children list gives a folder whose chain holds only
// its closing entry.
TResNode Folder(const std::string& name, std::vector<TResNode> children) {
  return {name, true, {}, std::move(children)};
}

// \列表和菜单项图标\等待转换.png, \列表和菜单项图标\DVD盘.png, \空目录\ (empty),
// \a\b\b.txt (a folder that holds a file of its own name), \top.bmp
std::vector<TResNode> SampleTree() {
  // The order here is the order Files() must report, since the listing walks each folder's chain
  // depth first.
  return {
      Folder("列表和菜单项图标", {File("等待转换.png", "waiting"), File("DVD盘.png", "disc")}),
      Folder("空目录", {}),
      Folder("a", {Folder("b", {File("b", "inner b"), File("c.txt", "cc")})}),
      File("top.bmp", "BMtop"),
  };
}

// The result of OpenBytes is not checked, so a damaged package still yields an object on which the
// lookups under test can run.
TCompressRes Open(const std::vector<uint8_t>& bytes) {
  TCompressRes package;
  package.OpenBytes(bytes);
  return package;
}

// Collapses three outcomes into one string for table-driven checks: "<missing>" when Find gives no
// entry, "<cut>" when an entry is found but Extract fails, otherwise the extracted bytes as text.
std::string DataOf(const TCompressRes& package, const std::string& path) {
  const std::optional<TResEntryHeader> entry = package.Find(path);
  if (!entry) return "<missing>";
  std::vector<uint8_t> data;
  if (!package.Extract(*entry, data)) return "<cut>";
  return std::string(data.begin(), data.end());
}

// memcpy reads a header at any byte offset, such as 341 below, without needing alignment; the
// caller must keep position plus sizeof header within the vector.
TResEntryHeader HeaderAt(const std::vector<uint8_t>& bytes, size_t position) {
  TResEntryHeader header;
  std::memcpy(&header, bytes.data() + position, sizeof header);
  return header;
}

// Writes an edited header back over the bytes HeaderAt read, so a test can damage one field and
// leave the rest intact.
void PutHeader(std::vector<uint8_t>& bytes, size_t position, const TResEntryHeader& header) {
  std::memcpy(bytes.data() + position, &header, sizeof header);
}

TEST(ResPackage, TheBuilderWritesChainsOfHeadersClosedByAnEntryWithoutNext) {
  const std::vector<uint8_t> bytes = BuildResPackage({File("x.png", "12345"), Folder("f", {})});
  // x.png (header + 5 bytes), f, f's closing entry, the top's closing entry.
  ASSERT_EQ(bytes.size(), 4 * ResEntryHeaderSize + 5);
  // Worked layout with ResEntryHeaderSize 336: x.png's header at 0, its five data bytes at 336 to
  // 340, folder f at 341, f's closing entry at 677, the top closing entry at 1013, 1349 bytes in
  // all.
  const TResEntryHeader file = HeaderAt(bytes, 0);
  EXPECT_EQ(file.Attributes, ResFileAttribute);
  EXPECT_EQ(ResEntryName(file), "x.png");
  EXPECT_EQ(file.Size, 5);
  // Position is 0 here, where this header sits; the folder's closing entry later refers back to
  // its folder through that field, and Parent -1 marks a top-level entry.
  EXPECT_EQ(file.Position, 0);
  EXPECT_EQ(file.Parent, -1);
  EXPECT_EQ(std::string(bytes.begin() + 336, bytes.begin() + 341), "12345");
  // The file's Next skips its header and its data: 336 + 5 = 341.
  const TResEntryHeader folder = HeaderAt(bytes, size_t(file.Next));
  EXPECT_EQ(file.Next, 341);
  EXPECT_EQ(folder.Attributes, ResFolderAttribute);
  EXPECT_EQ(folder.FirstChild, 341 + 336) << "the folder's chain follows its header";
  // 341 + 336 = 677; a Next of 0 ends a chain, and Parent ties the closing entry to its folder.
  const TResEntryHeader folderEnd = HeaderAt(bytes, size_t(folder.FirstChild));
  EXPECT_EQ(folderEnd.Next, 0);
  EXPECT_EQ(folderEnd.Parent, folder.Position);
  // The folder's Next leads past its own chain to the top chain's closing entry, whose Attributes
  // 0 is neither the file nor the folder value.
  const TResEntryHeader topEnd = HeaderAt(bytes, size_t(folder.Next));
  EXPECT_EQ(topEnd.Next, 0);
  EXPECT_EQ(topEnd.Attributes, 0);
  // Building twice must give identical bytes, so the output depends on the input alone.
  EXPECT_EQ(BuildResPackage({File("x.png", "12345"), Folder("f", {})}), bytes)
      << "equal input gives equal bytes";
}

TEST(ResPackage, LookupRules) {
  const TCompressRes package = Open(BuildResPackage(SampleTree()));
  struct Case {
    const char* path;
    const char* data;
  };
  // A ".." part is never resolved by stepping up a folder; the lookup fails instead. An empty path
  // and a lone separator name no entry, and an empty folder's chain holds nothing to find.
  const Case cases[] = {
      {"\\列表和菜单项图标\\等待转换.png", "waiting"},
      {"列表和菜单项图标\\等待转换.png", "waiting"},      // without the leading "\"
      {"\\\\列表和菜单项图标\\\\DVD盘.png", "disc"},       // doubled separators
      {"\\列表和菜单项图标\\.\\等待转换.png", "waiting"},  // "." inside
      {"\\.\\top.bmp", "BMtop"},
      {"\\列表和菜单项图标\\..\\top.bmp", "<missing>"},    // ".." fails
      {"\\..\\top.bmp", "<missing>"},
      {"\\列表和菜单项图标\\dvd盘.png", "<missing>"},      // letter case counts
      {"\\TOP.BMP", "<missing>"},
      {"\\空目录\\anything", "<missing>"},                 // an empty folder's chain
      {"\\空目录", "<missing>"},
      {"\\a\\b", "inner b"},       // ends in folder b: "b" is looked up again inside
      {"\\a\\b\\c.txt", "cc"},
      {"\\a", "<missing>"},        // a holds no file "a"
      {"\\top.bmp\\more", "BMtop"},  // a file ends the lookup
      {"", "<missing>"},
      {"\\", "<missing>"},
      {"\\nothing.png", "<missing>"},
  };
  for (const Case& c : cases) EXPECT_EQ(DataOf(package, c.path), c.data) << c.path;
}

TEST(ResPackage, ExtractIntoAStreamRewindsIt) {
  const TCompressRes package = Open(BuildResPackage(SampleTree()));
  std::stringstream stream;
  // Find's result is dereferenced without a check; top.bmp is in the sample tree, so the entry
  // exists.
  ASSERT_TRUE(package.Extract(*package.Find("\\top.bmp"), stream));
  std::string read;
  // Extract leaves the stream's read position at its start, so operator>> reads "BMtop" whole (it
  // holds no whitespace) instead of meeting end of stream.
  stream >> read;
  EXPECT_EQ(read, "BMtop");
}

TEST(ResPackage, FilesListsEveryFileDepthFirst) {
  const TCompressRes package = Open(BuildResPackage(SampleTree()));
  std::vector<std::string> paths;
  // Only file entries appear, each with a full path starting with "\"; folders, including the
  // empty one, give no entry of their own.
  for (const TResListing& file : package.Files()) paths.push_back(file.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"\\列表和菜单项图标\\等待转换.png",
                                             "\\列表和菜单项图标\\DVD盘.png", "\\a\\b\\b",
                                             "\\a\\b\\c.txt", "\\top.bmp"}));
}

TEST(ResPackage, OpenReadsAFileAndReportsAMissingOne) {
  test::TempDir dir;
  const std::vector<uint8_t> bytes = BuildResPackage(SampleTree());
  test::WriteFileBytes(dir.File("res.pkg"), std::string(bytes.begin(), bytes.end()));
  TCompressRes package;
  ASSERT_TRUE(package.Open(dir.File("res.pkg")));
  EXPECT_EQ(DataOf(package, "\\top.bmp"), "BMtop");
  std::string error;
  // A failed Open must name the missing path in the error and leave the object closed, dropping
  // the package opened before, so the lookup that just worked now fails.
  EXPECT_FALSE(package.Open(dir.File("missing.pkg"), &error));
  EXPECT_NE(error.find("missing.pkg"), std::string::npos) << error;
  EXPECT_FALSE(package.IsOpen());
  EXPECT_EQ(DataOf(package, "\\top.bmp"), "<missing>");
}

// Damage done to an intact package, and what a lookup of \top.bmp gives then.
TEST(ResPackage, DamagedPackagesFailWithoutReadingOutside) {
  const std::vector<uint8_t> intact = BuildResPackage({File("a.png", "AAAA"), File("top.bmp", "BMtop")});
  // 336 + 4 = 340: top.bmp's header follows a.png's header and its four data bytes.
  const size_t second = ResEntryHeaderSize + 4;  // header of top.bmp
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* data;
  };
  // Builds a damage function that reads the header at position, lets change alter its fields, and
  // writes it back in place.
  auto edit = [](size_t position, std::function<void(TResEntryHeader&)> change) {
    return [position, change](std::vector<uint8_t>& bytes) {
      TResEntryHeader header = HeaderAt(bytes, position);
      change(header);
      PutHeader(bytes, position, header);
    };
  };
  // "cut inside the data" keeps 340 + 336 + 2 = 678 bytes, so top.bmp's header is whole and found
  // but only two of its five data bytes remain; "cut inside a header" keeps 440 bytes, ending 100
  // bytes into that header, so the entry is never found. Damage to the first entry's name or
  // attribute still expects BMtop: the walk must step past that entry to the next one.
  const std::vector<Case> cases = {
      {"cut inside the data", [&](auto& b) { b.resize(second + ResEntryHeaderSize + 2); }, "<cut>"},
      {"cut inside a header", [&](auto& b) { b.resize(second + 100); }, "<missing>"},
      {"empty package", [](auto& b) { b.clear(); }, "<missing>"},
      {"size beyond the end", edit(second, [](auto& h) { h.Size = 1 << 30; }), "<cut>"},
      {"negative size", edit(second, [](auto& h) { h.Size = -5; }), "<cut>"},
      {"position beyond the end", edit(second, [](auto& h) { h.Position = 1 << 30; }), "<cut>"},
      {"negative position", edit(second, [](auto& h) { h.Position = -400; }), "<cut>"},
      {"next beyond the end", edit(0, [](auto& h) { h.Next = 1 << 30; }), "<missing>"},
      {"next negative", edit(0, [](auto& h) { h.Next = -1; }), "<missing>"},
      {"chain loops to its start", edit(0, [](auto& h) { h.Next = 0; }), "<missing>"},
      {"next points inside a header", edit(0, [](auto& h) { h.Next = 1; }), "<missing>"},
      {"name without terminator",
       edit(0, [](auto& h) { std::memset(h.Name, 'x', sizeof h.Name); }), "BMtop"},
      {"unknown attribute is skipped", edit(0, [](auto& h) { h.Attributes = 99; }), "BMtop"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy of the intact bytes.
    std::vector<uint8_t> bytes = intact;
    c.damage(bytes);
    const TCompressRes package = Open(bytes);
    // After the lookup, Files() is called only to show that walking the damaged chains comes to an
    // end; its result is ignored.
    EXPECT_EQ(DataOf(package, "\\top.bmp"), c.data) << c.what;
    package.Files();  // must end, whatever the chains do
  }
}

TEST(ResPackage, AFolderThatContainsItselfEndsTheLookup) {
  // Layout: folder loop at 0, file x at 336 with its one data byte at 672, loop's closing entry at
  // 673, the top closing entry at 1009; 1345 bytes.
  std::vector<uint8_t> bytes = BuildResPackage({Folder("loop", {File("x", "x")})});
  TResEntryHeader folder = HeaderAt(bytes, 0);
  folder.FirstChild = 0;  // the folder's chain is the top chain: "loop" again and again
  PutHeader(bytes, 0, folder);
  const TCompressRes package = Open(bytes);
  EXPECT_EQ(DataOf(package, "\\loop"), "<missing>");
  EXPECT_EQ(DataOf(package, "\\loop\\loop\\loop\\x"), "<missing>");
  // 1345 / 336 = 4, so at most four listings: each header may be visited once even though the
  // folder's chain leads back to offset 0.
  EXPECT_LE(package.Files().size(), bytes.size() / ResEntryHeaderSize) << "each header listed once at most";
}

TEST(ResPackage, NamesThatDoNotFitAreRefusedByTheBuilder) {
  // 259 characters is the longest name accepted; 260 characters or an empty name make the builder
  // throw std::length_error.
  EXPECT_THROW(BuildResPackage({File(std::string(260, 'n'), "x")}), std::length_error);
  EXPECT_THROW(BuildResPackage({File("", "x")}), std::length_error);
  EXPECT_NO_THROW(BuildResPackage({File(std::string(259, 'n'), "x")}));
}

}  // namespace
}  // namespace vidora
