/*
 * Tests the text helpers of FFUtils: error codes turned into messages, durations and sizes turned
 * into display strings, codec names from contexts and parameters, media type names, metadata
 * lookup, Unix time turned into a day count, and string splitting. The table tests call the
 * helpers directly; FFUtilsTest first loads the encoder libraries for tests that use real library
 * objects such as OpenInput, codec lookup and dictionaries. ScopedTimeZone sets TZ for one test
 * and restores the old value in its destructor, so other tests keep their zone.
 */
#include "FFUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "FFApi.h"
#include "FFLoad.h"
#include "LibavHelpers.h"
#include "TempDir.h"
#include "UrlOpener.h"

namespace vidora {
namespace {

class FFUtilsTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp ends the test before its body runs when the libraries cannot be loaded.
  void SetUp() override { ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries)); }
};

// ---------------------------------------------------------------- ErrorText

struct ErrorCase {
  int code;
  const char* expected;  // text after "a.avi: "
};

class ErrorTextTest : public ::testing::TestWithParam<ErrorCase> {};

// Every message is the file name, a colon and a space, then the text for the code.
TEST_P(ErrorTextTest, PrefixesFileNameToMessage) {
  EXPECT_EQ(ErrorText("a.avi", GetParam().code), std::string("a.avi: ") + GetParam().expected);
}

// Codes without a message, including gaps inside the tables and 0, fall back to "Error number N
// occurred" with N in decimal, e.g. -41 gives "Error number -41 occurred".
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTextTest,
    ::testing::Values(
        // Library-specific codes, by today's names and by their numbers.
        ErrorCase{AVERROR_MUXER_NOT_FOUND, "Muxer not found"},
        ErrorCase{-1163346256, "Not yet implemented in FFmpeg"},
        ErrorCase{AVERROR_DECODER_NOT_FOUND, "Decoder not found"},
        ErrorCase{AVERROR_BSF_NOT_FOUND, "Bitstream filter not found"},
        // Today's codes for invalid data and end of file.
        ErrorCase{AVERROR_INVALIDDATA, "Invalid argument / Invalid data found when processing input"},
        ErrorCase{AVERROR_EOF, "End of file"},
        // Windows Sockets names.
        ErrorCase{-11004, "WSANO_DATA"}, ErrorCase{-10035, "WSAEWOULDBLOCK"},
        ErrorCase{-10101, "WSAEDISCON"},
        // Socket code and C code sharing one message.
        ErrorCase{-10071, "Object is remote"}, ErrorCase{-66, "Object is remote"},
        ErrorCase{-10022, "Invalid argument / Invalid data found when processing input"},
        ErrorCase{AVERROR(EINVAL), "Invalid argument / Invalid data found when processing input"},
        ErrorCase{-10004, "Interrupted function call"}, ErrorCase{-4, "Interrupted function call"},
        // C library codes only.
        ErrorCase{-2, "No such file or directory"}, ErrorCase{-1, "Operation not permitted"},
        ErrorCase{-32, "End of file"}, ErrorCase{-131, "State not recoverable"},
        ErrorCase{-81, ".lib section in a.out corrupted"},
        ErrorCase{-25, "Inappropriate I/O control operation / Not a typewriter"},
        // Codes without a message, including gaps inside the tables.
        ErrorCase{-99999, "Error number -99999 occurred"},
        ErrorCase{0, "Error number 0 occurred"}, ErrorCase{-41, "Error number -41 occurred"},
        ErrorCase{-58, "Error number -58 occurred"},
        ErrorCase{-10000, "Error number -10000 occurred"},
        ErrorCase{AVERROR_EXIT, "Error number -1414092869 occurred"}));

// The messages must reach the conditions as today's library reports them.
TEST_F(FFUtilsTest, ErrorTextOfRealOpenFailures) {
  test::TempDir dir;
  const std::string missing = dir.File("missing.avi");
  AVFormatContext* ctx = nullptr;
  // Opening a missing file must give a code whose text is the C library's message for a missing
  // file.
  int code = OpenInput(&ctx, missing, nullptr, nullptr);
  EXPECT_EQ(ErrorText(missing, code), missing + ": No such file or directory");

  const std::string garbage = dir.File("garbage.qzx");
  test::WriteFileBytes(garbage, std::string(4096, '\x01'));
  code = OpenInput(&ctx, garbage, nullptr, nullptr);
  // The guard owns whatever OpenInput left in ctx, so any context is freed when the test ends.
  TInputContextPtr guard(ctx);
  EXPECT_EQ(ErrorText(garbage, code),
            garbage + ": Invalid argument / Invalid data found when processing input");
}

// ---------------------------------------------------------------- DurationText

TEST(DurationText, Table) {
  // Input is in microseconds: 90061500000 µs = 90061.5 s = 25 h 1 min 1.5 s, shown as
  // 25:01:01.500.
  const struct {
    int64_t microseconds;
    const char* expected;
  } cases[] = {
      {90061500000, "25:01:01.500"},     // hours are not wrapped at 24
      {999, "00:00:00.000"},             // below one millisecond truncates
      {AV_NOPTS_VALUE, "N/A"},
      {0, "00:00:00.000"},
      {3599999999, "00:59:59.999"},
      {360000000000, "100:00:00.000"},   // three-digit hours
      {-1500000, "-00:00:01.500"},
      {AV_NOPTS_VALUE + 1, "-2562047788:00:54.775"},
      {INT64_MAX, "2562047788:00:54.775"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DurationText(c.microseconds), c.expected) << c.microseconds;
  }
}

// ---------------------------------------------------------------- SizeText

TEST(SizeText, Table) {
  // Units change only above a whole unit and divide by 1024 with two decimals: 1024 stays "1024
  // Byte", 1536 / 1024 = 1.50 KB, and 5000000000 / 1024³ ≈ 4.66 GB.
  const struct {
    int64_t bytes;
    const char* expected;
  } cases[] = {
      {1024, "1024 Byte"},         {1025, "1.00 KB"},
      {1048576, "1024.00 KB"},     {1048577, "1.00 MB"},
      {1073741824, "1024.00 MB"},  {1073741825, "1.00 GB"},
      {5000000000, "4.66 GB"},     {1536, "1.50 KB"},
      {0, "0 Byte"},               {-5, "-5 Byte"},
      {-3000000000, "-3000000000 Byte"},
      {INT64_MIN, "-9223372036854775808 Byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.expected) << c.bytes;
}

// ---------------------------------------------------------------- CodecText

using test::av::CodecContextPtr;
using test::av::CodecParametersPtr;

// Allocates a context with no codec attached and sets only id and tag, so CodecText has only those
// two fields to go on.
CodecContextPtr ContextFor(AVCodecID id, uint32_t tag) {
  CodecContextPtr ctx(avcodec_alloc_context3(nullptr));
  ctx->codec_id = id;
  ctx->codec_tag = tag;
  return ctx;
}

TEST_F(FFUtilsTest, CodecTextOfRealDecoderContext) {
  CodecContextPtr ctx(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
  ASSERT_TRUE(ctx);
  // With a decoder found, the text is its short name followed by its long name in parentheses.
  EXPECT_EQ(CodecText(ctx.get(), false), "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)");
}

TEST_F(FFUtilsTest, CodecTextWithoutKnownCodec) {
  // Preconditions of the descriptor rows: these identifiers have a descriptor
  // but no codec of the asked direction in this library build.
  ASSERT_EQ(avcodec_find_decoder(AV_CODEC_ID_TTF), nullptr);
  // The vp6 rows rely on this build having a vp6 decoder and no vp6 encoder.
  ASSERT_EQ(avcodec_find_encoder(AV_CODEC_ID_VP6), nullptr);
  ASSERT_NE(avcodec_find_decoder(AV_CODEC_ID_VP6), nullptr);

  const struct {
    AVCodecID id;
    uint32_t tag;
    bool encoder;
    const char* expected;
  } cases[] = {
      {AV_CODEC_ID_NONE, MKTAG('X', 'V', 'I', 'D'), false, "XVID / 0x44495658"},
      {AV_CODEC_ID_NONE, MKTAG('X', 'V', 'I', 'D'), true, "XVID / 0x44495658"},
      {AV_CODEC_ID_NONE, MKTAG(' ', '~', 'a', '0'), false, " ~a0 / 0x30617E20"},
      {AV_CODEC_ID_NONE, MKTAG('X', 'V', 'I', 0x7F), false, "0x7f495658"},
      {AV_CODEC_ID_NONE, 0x12, false, "0x0012"},
      {AV_CODEC_ID_NONE, 0, false, "0x0000"},
      // The transport-stream pseudo codec wins over its tag.
      {AV_CODEC_ID_MPEG2TS, MKTAG('X', 'V', 'I', 'D'), false, "mpeg2ts"},
      {AV_CODEC_ID_TTF, MKTAG('X', 'V', 'I', 'D'), false, "ttf"},
      // The direction matters: vp6 can be decoded but not encoded.
      {AV_CODEC_ID_VP6, 0, true, "vp6"},
      {AV_CODEC_ID_VP6, 0, false, "vp6(On2 VP6)"},
  };
  for (const auto& c : cases) {
    CodecContextPtr ctx = ContextFor(c.id, c.tag);
    EXPECT_EQ(CodecText(ctx.get(), c.encoder), c.expected) << c.expected;

    // Each case is also run through AVCodecParameters copied from the context, so both overloads
    // must give the same text.
    CodecParametersPtr par(avcodec_parameters_alloc());
    ASSERT_GE(avcodec_parameters_from_context(par.get(), ctx.get()), 0);
    EXPECT_EQ(CodecText(par.get(), c.encoder), c.expected) << c.expected;
  }
}

TEST_F(FFUtilsTest, CodecTextOfNullIsEmpty) {
  // The casts pick each overload; a null pointer gives an empty string for either direction.
  EXPECT_EQ(CodecText(static_cast<const AVCodecContext*>(nullptr), false), "");
  EXPECT_EQ(CodecText(static_cast<const AVCodecParameters*>(nullptr), true), "");
}

// ---------------------------------------------------------------- MediaTypeName

TEST(MediaTypeName, Table) {
  const struct {
    int type;
    const char* expected;
  } cases[] = {
      {AVMEDIA_TYPE_VIDEO, "Video"},       {AVMEDIA_TYPE_AUDIO, "Audio"},
      {AVMEDIA_TYPE_DATA, "Data"},         {AVMEDIA_TYPE_SUBTITLE, "Subtitle"},
      {AVMEDIA_TYPE_ATTACHMENT, "Attachment"}, {AVMEDIA_TYPE_UNKNOWN, "Unknown"},
      {AVMEDIA_TYPE_NB, "Unknown"},        {1000, "Unknown"},
  };
  // AVMEDIA_TYPE_NB and any other value outside the named types give "Unknown".
  for (const auto& c : cases) EXPECT_EQ(MediaTypeName(c.type), c.expected) << c.type;
}

// ---------------------------------------------------------------- MetadataValue

TEST_F(FFUtilsTest, MetadataValueIgnoresCaseAndTakesFirstMatch) {
  AVDictionary* raw = nullptr;
  // AV_DICT_MULTIKEY keeps both title entries, so the lookup, which ignores case, must return the
  // one inserted first.
  av_dict_set(&raw, "TITLE", "first", AV_DICT_MULTIKEY);
  av_dict_set(&raw, "title", "second", AV_DICT_MULTIKEY);
  av_dict_set(&raw, "language", "chi", 0);
  test::av::DictionaryPtr dict(raw);

  EXPECT_EQ(MetadataValue(dict.get(), "Title", "none"), "first");
  EXPECT_EQ(MetadataValue(dict.get(), "LANGUAGE", "none"), "chi");
  // Keys must match whole; "lang" does not find "language" and gives the default.
  EXPECT_EQ(MetadataValue(dict.get(), "lang", "none"), "none");  // no prefix match
  EXPECT_EQ(MetadataValue(dict.get(), "artist", "unknown"), "unknown");
  EXPECT_EQ(MetadataValue(nullptr, "title", "empty"), "empty");
}

// ---------------------------------------------------------------- UnixToLocalDateTime

// Sets TZ for one test and restores the previous setting.
class ScopedTimeZone {
 public:
  // The old TZ is kept only when it was set, so the destructor can tell an unset TZ from a set one
  // and restore either state; tzset makes the C library read TZ again.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(UnixToLocalDateTime, InUtc) {
  ScopedTimeZone zone("UTC");
  // The result counts days with the Unix epoch at day 25569; 86400 + 43200 s = 1.5 days gives
  // 25570.5, and -86400 s gives one day before.
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(0), 25569.0);
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(86400 + 43200), 25570.5);
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(-86400), 25568.0);
  // 2012-05-19 00:00:00 UTC.
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(1337385600), 41048.0);
}

TEST(UnixToLocalDateTime, EastOfUtcIsLater) {
  // In POSIX TZ syntax the offset is subtracted from local time to get UTC, so "CST-8" is 8 hours
  // east and adds 8/24 of a day.
  ScopedTimeZone zone("CST-8");  // China Standard Time, UTC+8
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(0), 25569.0 + 8.0 / 24.0);
}

TEST(UnixToLocalDateTime, DaylightSavingIsNotApplied) {
  ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  // 2020-07-01 00:00:00 UTC falls in daylight saving time; the standard
  // offset (UTC-5) is used all the same.
  EXPECT_DOUBLE_EQ(UnixToLocalDateTime(1593561600), 25569.0 + 18444.0 - 5.0 / 24.0);
}

// ---------------------------------------------------------------- SplitAt

TEST(SplitAt, Table) {
  const struct {
    const char* source;
    const char* separator;
    bool remove;
    const char* head;
    // head gets the text before the first separator; with remove the source keeps only what
    // follows it, without remove the source is unchanged.
    const char* rest;  // source afterwards
  } cases[] = {
      {"key=value=more", "=", false, "key", "key=value=more"},
      {"key=value=more", "=", true, "key", "value=more"},
      {"a<CRLF>b<CRLF>", "<CRLF>", true, "a", "b<CRLF>"},
      {"=value", "=", true, "", "value"},
      {"value=", "=", true, "value", ""},
      {"no separator", "=", false, "no separator", "no separator"},
      {"no separator", "=", true, "no separator", ""},
      {"", "=", true, "", ""},
      {"text", "", true, "text", ""},  // an empty separator never occurs
  };
  for (const auto& c : cases) {
    std::string source = c.source;
    // head starts as "stale" so that each case shows SplitAt writes it, even when the result is
    // empty.
    std::string head = "stale";
    SplitAt(source, c.separator, c.remove, head);
    EXPECT_EQ(head, c.head) << c.source << " / " << c.separator;
    EXPECT_EQ(source, c.rest) << c.source << " / " << c.separator;
  }
}

}  // namespace
}  // namespace vidora
