// libCore's CoreFormatDVDSource against the engine's formatter and parser:
// the same text for every selection the engine reads back, nothing for the
// others, and snprintf's buffer contract.  The test links libCore.so itself,
// as a C++ host would.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <vidora/Core.h>

#include "DVDSource.h"

namespace vidora {
namespace {

constexpr int32_t Max = std::numeric_limits<int32_t>::max();

std::string CoreText(const char* path, const TDVDTitleSelection* selection, size_t* length) {
  char buffer[512];
  std::memset(buffer, 'x', sizeof buffer);
  *length = CoreFormatDVDSource(path, selection, buffer, sizeof buffer);
  EXPECT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr) << "unterminated";
  return buffer;
}

TEST(CoreDvdSource, FormatsLikeTheEngine) {
  const std::vector<TDVDSource> sources = {
      {"/dev/sr0", {1, 1, 3, 0x80, 0, 2, 0}},
      {"/媒体/光盘 1.iso", {12, 2, 2, 0xC1, 0x21, 2, -1}},
      {"/a|b", {Max, Max, Max, Max, Max, Max, -1}},
      {"/a", {1, 1, 1, 0, 0, 0, 0}},
      // Refused: the engine would not read these back.
      {"", {1, 1, 1, 0, 0, 2, 0}},
      {"/a", {0, 1, 1, 0, 0, 2, 0}},
      {"/a", {1, 0, 1, 0, 0, 2, 0}},
      {"/a", {1, 3, 2, 0, 0, 2, 0}},
      {"/a", {1, 1, 1, -1, 0, 2, 0}},
      {"/a", {1, 1, 1, 0, -1, 2, 0}},
      {"/a", {1, 1, 1, 0, 0, -1, 0}},
      {"/a", {1, 1, 1, 0, 0, 2, 1}},
  };
  int formatted = 0;
  for (const TDVDSource& source : sources) {
    const std::string engine = DVDSourceValid(source) ? FormatDVDSource(source) : "";
    SCOPED_TRACE(FormatDVDSource(source));
    size_t length = 0;
    const std::string core = CoreText(source.path.c_str(), &source.selection, &length);
    EXPECT_EQ(core, engine);
    EXPECT_EQ(length, engine.size());
    TDVDSource parsed;
    EXPECT_EQ(ParseDVDSource(core, &parsed), !engine.empty());
    formatted += !engine.empty();
  }
  EXPECT_EQ(formatted, 4);
  size_t length = 1;
  const TDVDTitleSelection selection{1, 1, 1, 0, 0, 2, 0};
  EXPECT_EQ(CoreText(nullptr, &selection, &length), "");
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(CoreText("/a", nullptr, &length), "");
  EXPECT_EQ(length, 0u);
}

// Every buffer size from none to one past the text: the full length is
// returned, the text is cut and terminated, and nothing past the buffer is
// written.
TEST(CoreDvdSource, BufferFollowsSnprintf) {
  const TDVDSource source{"/dev/sr0", {2, 1, 3, 0x81, 0x21, 2, -1}};
  const std::string text = FormatDVDSource(source);
  EXPECT_EQ(CoreFormatDVDSource("/dev/sr0", &source.selection, nullptr, 0), text.size());
  for (size_t size = 0; size <= text.size() + 1; ++size) {
    std::vector<char> buffer(size + 4, '#');
    ASSERT_EQ(CoreFormatDVDSource("/dev/sr0", &source.selection, buffer.data(), size),
              text.size()) << size;
    if (size > 0) {
      EXPECT_EQ(std::string(buffer.data()), text.substr(0, size - 1)) << size;
    }
    EXPECT_EQ(std::string(buffer.end() - 4, buffer.end()), "####") << size;
  }
  // A refused selection leaves an empty string, not the buffer's old bytes.
  char buffer[16] = "old text";
  const TDVDTitleSelection reversed{1, 3, 2, 0, 0, 2, 0};
  EXPECT_EQ(CoreFormatDVDSource("/dev/sr0", &reversed, buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
}  // namespace vidora
