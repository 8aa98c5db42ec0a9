// The file scrambler: round trips, the frozen format, damaged and cut data,
// stream failures and the key setting.
#include "FileScrambler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace vidora {
namespace {

// Deterministic bytes that are not a repeating pattern.
std::string PatternBytes(size_t size, uint32_t seed = 12345) {
  // Each byte is the top eight bits of a 32-bit linear congruential step, whose low bits repeat
  // with short periods. The same seed always gives the same bytes.
  std::string bytes(size, '\0');
  for (auto& b : bytes) {
    // Unsigned overflow wraps modulo 2^32 by the language rules, so this step is well defined.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<char>(seed >> 24);
  }
  return bytes;
}

std::stringstream MemoryStream(const std::string& bytes) {
  // Read and write in binary mode, because the scramble functions rewrite the bytes in place in
  // the same stream.
  return std::stringstream(bytes, std::ios::in | std::ios::out | std::ios::binary);
}

std::string Scrambled(const std::string& plain, const TScramblerSettings& settings = {}) {
  auto stream = MemoryStream(plain);
  // These helpers return a value, and gtest's ASSERT_* macros only work in functions returning
  // void, so EXPECT_TRUE is used.
  EXPECT_TRUE(ScrambleStream(stream, settings));
  return stream.str();
}

std::string Unscrambled(const std::string& data, const TScramblerSettings& settings = {}) {
  auto stream = MemoryStream(data);
  EXPECT_TRUE(UnscrambleStream(stream, settings));
  return stream.str();
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    // The high nibble comes first; byte 0x5A gives "5a".
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// The environment override is process-wide: every test starts without it.
class FileScramblerTest : public ::testing::Test {
 protected:
  // Clearing the variable in both SetUp and TearDown keeps a value set in the shell, or by
  // EnvironmentOverridesTheDefaultKey, out of every other test.
  void SetUp() override { unsetenv(ScramblerKeyVariable); }
  void TearDown() override { unsetenv(ScramblerKeyVariable); }
};

TEST_F(FileScramblerTest, RoundTripRestoresEveryByte) {
  // The sizes sit around the 8-byte block and the 8192-byte piece: empty, a lone tail, exactly one
  // block, one byte over, and the same around one piece.
  for (size_t size : {0, 1, 7, 8, 9, 8191, 8192, 8193, 100000}) {
    SCOPED_TRACE(size);
    const std::string plain = PatternBytes(size);
    const std::string scrambled = Scrambled(plain);
    // The size never changes: a tail shorter than a block is scrambled without padding.
    ASSERT_EQ(scrambled.size(), plain.size());
    if (size > 0) {
      // Skipped for size 0, since empty input scrambles to empty output.
      EXPECT_NE(scrambled, plain);
    }
    EXPECT_EQ(Unscrambled(scrambled), plain);
  }
}

TEST_F(FileScramblerTest, BufferAndStreamGiveTheSameBytes) {
  // 8193 + 8192 = 16385 bytes span three pieces, and the last piece holds a single byte.
  for (size_t size : {0, 13, 8192, 8193 + 8192}) {
    SCOPED_TRACE(size);
    const std::string plain = PatternBytes(size, 7);
    std::vector<uint8_t> buffer(plain.begin(), plain.end());
    ASSERT_TRUE(ScrambleBytes(buffer));
    // The buffer functions must give exactly the bytes of the stream functions, chaining included.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Scrambled(plain));
    ASSERT_TRUE(UnscrambleBytes(buffer));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), plain);
  }
}

// Frozen outputs with the default key.  Every catalogue and profile on disk
// depends on these bytes: a change here makes users' files unreadable.
TEST_F(FileScramblerTest, KnownAnswerWithTheDefaultKey) {
  // Three blocks and a 5-byte tail.
  std::string plain(29, '\0');
  // Bytes 0 to 28: 29 bytes make three 8-byte blocks and a 5-byte tail.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i);
  EXPECT_EQ(Hex(Scrambled(plain)),
            "95d7efd68309642be451cff1f362b51d61f1e0839202325a20efbda71f");

  // Chaining across the 8192-byte pieces, ending in a 5-byte tail.
  std::string longPlain(8197, '\0');
  // i * 31 + 7 wraps when narrowed to char, which gives varied bytes.
  for (size_t i = 0; i < longPlain.size(); ++i) longPlain[i] = static_cast<char>(i * 31 + 7);
  const std::string longScrambled = Scrambled(longPlain);
  ASSERT_EQ(longScrambled.size(), 8197u);
  // 8197 = 1024 * 8 + 5, so the last 21 bytes start at offset 8176. They are the last two blocks
  // of the first piece plus the 5-byte tail that forms the second piece, so the pinned bytes cross
  // the piece boundary.
  EXPECT_EQ(Hex(longScrambled.substr(8197 - 21)), "9cea77be4acba35a94684f1bf59e20d1ecb11ad910");
}

TEST_F(FileScramblerTest, ChainingRunsOnAcrossPieces) {
  // Equal plain blocks give different scrambled blocks everywhere, also at
  // the start of the second piece.
  const std::string scrambled = Scrambled(std::string(16384, '\0'));
  // Two all-zero blocks must scramble differently, so each block's result depends on the one
  // before.
  EXPECT_NE(scrambled.substr(0, 8), scrambled.substr(8, 8));
  EXPECT_NE(scrambled.substr(0, 8), scrambled.substr(8192, 8));
  // Offset 8184 is the last block of the first piece and 8192 the first block of the second;
  // different outputs show that chaining does not restart at a piece boundary.
  EXPECT_NE(scrambled.substr(8184, 8), scrambled.substr(8192, 8));
}

TEST_F(FileScramblerTest, DamagedByteSpoilsOnlyItsBlockAndOneByteOfTheNext) {
  const std::string plain = PatternBytes(64);
  std::string damaged = Scrambled(plain);
  const size_t block = 3;
  const size_t byteInBlock = 2;
  // The flipped byte sits at offset 3 * 8 + 2 = 26.
  damaged[block * 8 + byteInBlock] ^= 0x5A;
  const std::string restored = Unscrambled(damaged);
  ASSERT_EQ(restored.size(), plain.size());
  EXPECT_EQ(restored.substr(0, block * 8), plain.substr(0, block * 8));
  EXPECT_NE(restored.substr(block * 8, 8), plain.substr(block * 8, 8));
  for (size_t i = 0; i < 8; ++i) {
    // In the next block only position 2 differs, and by exactly 0x5A. The previous scrambled block
    // is thus XORed into this block's result.
    const char expected = static_cast<char>(plain[(block + 1) * 8 + i] ^ (i == byteInBlock ? 0x5A : 0));
    EXPECT_EQ(restored[(block + 1) * 8 + i], expected) << i;
  }
  // From two blocks after the damage onwards, every byte matches again.
  EXPECT_EQ(restored.substr((block + 2) * 8), plain.substr((block + 2) * 8));
}

TEST_F(FileScramblerTest, CutDataKeepsItsWholeBlocks) {
  const std::string plain = PatternBytes(8200);
  const std::string scrambled = Scrambled(plain);
  // The cuts fall at zero, inside a block, on a block edge, and just before, on and after the
  // piece edge at 8192.
  for (size_t cut : {0, 3, 8, 20, 8191, 8192, 8195}) {
    SCOPED_TRACE(cut);
    const std::string restored = Unscrambled(scrambled.substr(0, cut));
    ASSERT_EQ(restored.size(), cut);
    // Integer division rounds down to whole blocks: a cut of 20 gives 16. The partial tail after
    // them is not compared.
    const size_t whole = cut / 8 * 8;
    EXPECT_EQ(restored.substr(0, whole), plain.substr(0, whole));
  }
}

TEST_F(FileScramblerTest, GarbageUnscramblesWithoutFailing) {
  for (size_t size : {1, 8, 9, 8193}) {
    auto stream = MemoryStream(PatternBytes(size, 99));
    // Unscrambling has no check of its input: any bytes give a result of the same size and true.
    EXPECT_TRUE(UnscrambleStream(stream));
    EXPECT_EQ(stream.str().size(), size);
  }
}

TEST_F(FileScramblerTest, FailedStreamIsLeftAlone) {
  const std::string plain = PatternBytes(100);
  auto stream = MemoryStream(plain);
  // With badbit already set, both calls must return false and leave the content as it was.
  stream.setstate(std::ios::badbit);
  EXPECT_FALSE(ScrambleStream(stream));
  EXPECT_FALSE(UnscrambleStream(stream));
  EXPECT_EQ(stream.str(), plain);
}

TEST_F(FileScramblerTest, ReadOnlyMemoryStreamFailsUnchanged) {
  const std::string plain = PatternBytes(100);
  // An input-only stream can be read but not written back; the call must fail with the content
  // unchanged.
  std::stringstream stream(plain, std::ios::in | std::ios::binary);
  EXPECT_FALSE(ScrambleStream(stream));
  EXPECT_EQ(stream.str(), plain);
}

TEST_F(FileScramblerTest, FileRoundTrip) {
  test::TempDir dir;
  const std::string path = dir.File("CFList.dat");
  const std::string plain = PatternBytes(100000, 3);
  test::WriteFileBytes(path, plain);
  {
    // The inner scope closes the fstream, flushing it before the file is read back.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(ScrambleStream(file));
  }
  const std::string scrambled = test::ReadFileBytes(path);
  // Scrambling the file in place gives the same bytes as scrambling them in memory.
  EXPECT_EQ(scrambled, Scrambled(plain));
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(UnscrambleStream(file));
  }
  EXPECT_EQ(test::ReadFileBytes(path), plain);
}

TEST_F(FileScramblerTest, ReadOnlyFileFailsUnchanged) {
  test::TempDir dir;
  const std::string path = dir.File("default.dat");
  const std::string plain = PatternBytes(5000, 4);
  test::WriteFileBytes(path, plain);
  {
    std::fstream file(path, std::ios::in | std::ios::binary);
    EXPECT_FALSE(ScrambleStream(file));
  }
  EXPECT_EQ(test::ReadFileBytes(path), plain);
}

TEST_F(FileScramblerTest, KeySettingChangesTheOutput) {
  const std::string plain = PatternBytes(1000);
  const TScramblerSettings other{"another key"};
  const std::string scrambled = Scrambled(plain, other);
  EXPECT_NE(scrambled, Scrambled(plain));
  EXPECT_EQ(Unscrambled(scrambled, other), plain);
  // A wrong key gives different bytes without reporting an error.
  EXPECT_NE(Unscrambled(scrambled), plain);
}

TEST_F(FileScramblerTest, EnvironmentOverridesTheDefaultKey) {
  EXPECT_EQ(DefaultScramblerSettings().KeyText, "Kp9-wQz!rT2vB");
  const std::string plain = PatternBytes(50);
  const std::string withDefault = Scrambled(plain);

  // With overwrite set to 1 the value is replaced. DefaultScramblerSettings reflects the variable
  // at each call, and ScrambleStream without settings uses that key.
  setenv(ScramblerKeyVariable, "deployment key", 1);
  EXPECT_EQ(DefaultScramblerSettings().KeyText, "deployment key");
  auto stream = MemoryStream(plain);
  ASSERT_TRUE(ScrambleStream(stream));
  EXPECT_EQ(stream.str(), Scrambled(plain, TScramblerSettings{"deployment key"}));
  EXPECT_NE(stream.str(), withDefault);

  // An empty value counts as unset and falls back to the built-in key text.
  setenv(ScramblerKeyVariable, "", 1);  // empty means not set
  EXPECT_EQ(DefaultScramblerSettings().KeyText, DefaultScramblerKeyText);
}

}  // namespace
}  // namespace vidora
