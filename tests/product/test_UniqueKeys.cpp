// The -f keys' numbering: which key each request gets, and that keys of one
// base cost one try each however many came before (a catalogue of
// thousands of formats sharing one icon must not take seconds to read).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UniqueKeys.h"

namespace vidora {
namespace {

TEST(UniqueKeys, RepeatedBasesAreNumberedPastTheKeysOthersHold) {
  struct Case {
    const char* name;
    std::vector<std::string> bases;
    std::vector<std::string> keys;
  } cases[] = {
      {"distinct bases keep their names", {"mp4", "mkv", "avi"}, {"mp4", "mkv", "avi"}},
      {"a base met again is numbered from 2", {"mp4", "mp4", "mp4"}, {"mp4", "mp4-2", "mp4-3"}},
      {"a numbered key another base holds is passed over",
       {"mp4-3", "mp4", "mp4", "mp4", "mp4"},
       {"mp4-3", "mp4", "mp4-2", "mp4-4", "mp4-5"}},
      {"a numbered base numbers its own repeats",
       {"mp4", "mp4", "mp4-2", "mp4-2"},
       {"mp4", "mp4-2", "mp4-2-2", "mp4-2-3"}},
      {"bases interleave", {"a", "b", "a", "b", "a"}, {"a", "b", "a-2", "b-2", "a-3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TUniqueKeys keys;
    std::vector<std::string> taken;
    for (const std::string& base : c.bases) taken.push_back(keys.Take(base));
    EXPECT_EQ(taken, c.keys);
  }
}

TEST(UniqueKeys, EachKeyOfOneBaseCostsOneTry) {
  // Starting the numbers at 2 again for every key would try n * n / 2 keys.
  constexpr size_t kKeys = 20000;
  TUniqueKeys keys;
  for (size_t i = 0; i < kKeys; ++i) keys.Take("mp4");
  EXPECT_EQ(keys.Tries(), 2 * kKeys - 1) << "the base once, then one numbered key per request";
  EXPECT_EQ(keys.Take("mp4"), "mp4-" + std::to_string(kKeys + 1));

  // Keys another base took first are tried once each on the way.
  TUniqueKeys mixed;
  mixed.Take("x-2");
  mixed.Take("x-3");
  const size_t before = mixed.Tries();
  for (int i = 0; i < 4; ++i) mixed.Take("x");  // x, x-4, x-5, x-6
  EXPECT_EQ(mixed.Tries() - before, 4u + 3u + 2u);
}

}  // namespace
}  // namespace vidora
