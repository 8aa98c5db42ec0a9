// The update question's address, the reading of an answer, which download
// links may be opened, and the decoding of an answer's body (inflating,
// text).
#include "UpdateAnswer.h"

#include <gtest/gtest.h>

#include <string>

#include "HttpBody.h"
#include "UpdateTestSupport.h"

namespace vidora {
namespace {

TEST(UpdateRequestUrl, AsksBelowTheConfiguredServer) {
  const struct {
    const char* base;
    const char* url;  // empty: no server configured
  } cases[] = {
      {"http://updates.example", "http://updates.example/updater/?id=VD-2101&op=update&ver=20120519&refer=client"},
      {"https://updates.example/", "https://updates.example/updater/?id=VD-2101&op=update&ver=20120519&refer=client"},
      {"  https://updates.example:8443/vidora//  ",
       "https://updates.example:8443/vidora/updater/?id=VD-2101&op=update&ver=20120519&refer=client"},
      {"HTTP://Updates.Example", "http://updates.example/updater/?id=VD-2101&op=update&ver=20120519&refer=client"},
      {"", ""},
      {"   ", ""},
      {"updates.example", ""},         // no scheme
      {"ftp://updates.example", ""},   // not http/https
      {"file:///tmp/updater", ""},
      {"http://", ""},                 // no host
      {"http://updates.example/?x=1", ""},
      {"http://updates.example/#top", ""},
      {"http://exa mple.com", ""},
  };
  // Streaming the base into each expectation names the failing case in the report, since all cases
  // share this one loop.
  for (const auto& c : cases) {
    const QUrl url = UpdateRequestUrl(QString::fromUtf8(c.base), QStringLiteral("VD-2101"));
    EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(), c.url) << c.base;
  }
}

// The product number is percent-encoded inside the id value, so "A&B=C D" becomes "A%26B%3DC%20D"
// and cannot start query pairs of its own; the op, ver and refer pairs keep their fixed values.
TEST(UpdateRequestUrl, EncodesTheProductNumber) {
  const QUrl url = UpdateRequestUrl(QStringLiteral("http://u.example"), QStringLiteral("A&B=C D"));
  EXPECT_EQ(url.toString(QUrl::FullyEncoded).toStdString(),
            "http://u.example/updater/?id=A%26B%3DC%20D&op=update&ver=20120519&refer=client");
}

// The cases fix three rules. Newer holds only when ver is a plain decimal that fits a signed
// 32-bit int and exceeds 20120519: 20120520 and 2147483647 are newer, while 20120519 and
// 2147483648 are not. Compulsory holds only when update is TRUE in any case after trimming,
// whatever ver says, so "ver=abc&update=TRUE" is compulsory but not newer. Link falls back to
// about:blank. Pairs are taken from one token list split at "&" and "=" alike: "x&ver=20130101"
// gives the pairs (x, ver) and (20130101), so no ver key is found.
TEST(ParseUpdateAnswer, ReadsVersionUpdateAndLink) {
  const struct {
    const char* body;
    bool newer;
    bool compulsory;
    const char* link;
  } cases[] = {
      {"ver=20130101&update=TRUE&link=http://dl.example/new.exe", true, true, "http://dl.example/new.exe"},
      {"link=https://dl.example/a&update=true&ver=20120520", true, true, "https://dl.example/a"},
      {"ver=20130101&update=tRuE", true, true, "about:blank"},
      {"ver=20130101&update=FALSE&link=http://x.example", true, false, "http://x.example"},
      {"ver=20130101&update=TRUE1", true, false, "about:blank"},
      {"ver=20130101", true, false, "about:blank"},
      {"ver=20120519&update=TRUE&link=http://x.example", false, true, "http://x.example"},
      {"ver=20120518&update=TRUE", false, true, "about:blank"},
      {"ver=-20130101", false, false, "about:blank"},
      // Not a decimal 32-bit number: not newer.
      {"ver=abc&update=TRUE", false, true, "about:blank"},
      {"ver=2013x&update=TRUE", false, true, "about:blank"},
      {"ver=+20130101", false, false, "about:blank"},
      {"ver=0x13333333", false, false, "about:blank"},
      {"ver=2147483648", false, false, "about:blank"},
      {"ver=99999999999999999999999", false, false, "about:blank"},
      {"ver=２０１３０１０１", false, false, "about:blank"},  // full-width digits
      {"ver=2147483647", true, false, "about:blank"},
      // White space around keys and values; a line break at the end.
      {" ver = 20130101 &update= TRUE\r\n", true, true, "about:blank"},
      {"ver=20130101&link=http://dl.example/x\r\n", true, false, "http://dl.example/x"},
      // Shapes without pairs.
      {"", false, false, "about:blank"},
      {"hello world", false, false, "about:blank"},
      {"ver", false, false, "about:blank"},
      {"ver=", false, false, "about:blank"},
      {"&&&===", false, false, "about:blank"},
      {"=20130101&ver", false, false, "about:blank"},
      // The split takes "&" and "=" alike, so pairs may shift.
      {"x&ver=20130101", false, false, "about:blank"},
      {"ver&20130101", true, false, "about:blank"},
      // Keys are exact.
      {"VER=20130101&Link=http://x.example", false, false, "about:blank"},
      // A later key wins; a key without a value keeps the earlier value.
      {"ver=20130101&ver=1", false, false, "about:blank"},
      {"update=TRUE&update=no&ver=20130101", true, false, "about:blank"},
      {"link=http://a.example&link=", false, false, "http://a.example"},
  };
  // The body goes in as a QString, so these cases test only the parsing of text; decoding bytes
  // into text is tested separately with BodyText.
  for (const auto& c : cases) {
    const TUpdateAnswer answer = ParseUpdateAnswer(QString::fromUtf8(c.body));
    EXPECT_EQ(answer.Newer, c.newer) << c.body;
    EXPECT_EQ(answer.Compulsory, c.compulsory) << c.body;
    EXPECT_EQ(answer.Link.toStdString(), c.link) << c.body;
  }
}

TEST(OpenableDownloadLink, OnlyHttpAndHttpsAddresses) {
  const struct {
    std::string link;
    const char* opened;  // null: not opened
  } cases[] = {
      {"http://dl.example/new.exe", "http://dl.example/new.exe"},
      {"https://dl.example:8443/a/b?c", "https://dl.example:8443/a/b?c"},
      {"HTTPS://DL.example/x", "https://dl.example/x"},
      {"about:blank", nullptr},
      {"", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"/usr/bin/xterm", nullptr},
      {"xterm -e sh", nullptr},
      {"rm -rf ~", nullptr},
      {"ftp://dl.example/new.exe", nullptr},
      {"mailto:a@b.example", nullptr},
      {"data:text/html,hi", nullptr},
      {"http:///no-host", nullptr},
      {"http:dl.example", nullptr},
      {"//dl.example/x", nullptr},
      {"dl.example/new.exe", nullptr},
      {std::string("http://dl.example/a") + '\x01' + "b", nullptr},
      {"http://dl.example/a\r\nX-Evil: 1", nullptr},
      {"http://dl.example/a\tb", nullptr},
      {"http://dl.example/a b", nullptr},
      {std::string("http://dl.example/a") + '\x7f', nullptr},
      {"http://dl.example/a\xe2\x80\xae" "exe", nullptr},  // right-to-left override
      {"http://dl.example/\xc2\x85", nullptr},              // next line (C1 control)
  };
  for (const auto& c : cases) {
    const std::optional<QUrl> url = OpenableDownloadLink(QString::fromStdString(c.link));
    if (c.opened) {
      // ASSERT_TRUE ends this case before url is dereferenced when no value came back.
      ASSERT_TRUE(url.has_value()) << c.link;
      EXPECT_EQ(url->toString().toStdString(), c.opened) << c.link;
    } else {
      EXPECT_FALSE(url.has_value()) << c.link << " -> " << url->toString().toStdString();
    }
  }
}

// A newer, compulsory answer with a link, used as the plain text that every inflate case
// compresses and expects back.
const char kAnswer[] = "ver=20130101&update=TRUE&link=http://dl.example/new.exe";

// Passing the size keeps zero bytes inside compressed data; QByteArray built from a char pointer
// alone would stop at the first zero.
QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), qsizetype(text.size())); }

// The stream kind is read from the data's own header, not from any encoding name, and 1 << 20 (1
// MiB) is a cap far above these outputs. An empty gzip stream inflates to an empty array.
TEST(InflateBody, GzipAndZlibStreamsAreToldApartByTheirHeaders) {
  EXPECT_EQ(InflateBody(Bytes(test::Gzip(kAnswer)), 1 << 20), QByteArray(kAnswer));
  EXPECT_EQ(InflateBody(Bytes(test::Zlib(kAnswer)), 1 << 20), QByteArray(kAnswer));
  EXPECT_EQ(InflateBody(Bytes(test::Gzip("")), 1 << 20), QByteArray());
}

TEST(InflateBody, ADamagedStreamKeepsWhatCameOutBeforeTheFault) {
  // A long answer so that a cut stream has produced output already.
  std::string text = kAnswer;
  // 2000 pairs such as "&pad1=7919" grow the text to roughly 30 KB, so half of its gzip stream is
  // enough to have decoded some output.
  for (int i = 0; i < 2000; ++i) text += "&pad" + std::to_string(i) + "=" + std::to_string(i * 7919);
  const std::string gzip = test::Gzip(text);
  // Input that ends early still returns what was decoded so far: more than nothing, less than the
  // whole text, and a prefix of it.
  const QByteArray cut = InflateBody(Bytes(gzip.substr(0, gzip.size() / 2)), 1 << 20);
  EXPECT_GT(cut.size(), 0);
  EXPECT_LT(cut.size(), qsizetype(text.size()));
  EXPECT_TRUE(QByteArray(text.data(), qsizetype(text.size())).startsWith(cut));

  // Damage in the middle: the output up to it is kept, and is a prefix.
  std::string damaged = gzip;
  // 64 bytes of 0xFF from the middle on make the decoder fail there or later, and the output
  // already produced is returned.
  for (size_t i = gzip.size() / 2; i < gzip.size() / 2 + 64; ++i) damaged[i] = char(0xFF);
  const QByteArray partial = InflateBody(Bytes(damaged), 1 << 20);
  EXPECT_TRUE(QByteArray(text.data(), qsizetype(text.size())).startsWith(partial));
  EXPECT_LT(partial.size(), qsizetype(text.size()));

  // Not compressed at all, or only a header: nothing.
  EXPECT_EQ(InflateBody(QByteArray(kAnswer), 1 << 20), QByteArray());
  EXPECT_EQ(InflateBody(Bytes(gzip.substr(0, 10)), 1 << 20), QByteArray());
  EXPECT_EQ(InflateBody(QByteArray(), 1 << 20), QByteArray());
}

// The second argument caps the output. 8 << 20 zero bytes compress below 64 KiB, and inflating
// them with a 256 KiB cap stops at exactly 262144 bytes, so the output is cut at the cap rather
// than rejected as a whole. A cap of 10 keeps the first 10 bytes of the answer, and a cap of 0
// keeps nothing.
TEST(InflateBody, OutputStopsAtTheLimit) {
  const std::string zeros(8 << 20, '\0');  // 8 MiB of zeros: about 8 KiB compressed
  const std::string bomb = test::Gzip(zeros);
  // The assertion makes sure the input really is small next to what it inflates to, so the cap,
  // not the input size, is what ends the output.
  ASSERT_LT(bomb.size(), 64u * 1024);
  const QByteArray inflated = InflateBody(Bytes(bomb), 256 * 1024);
  EXPECT_EQ(inflated.size(), 256 * 1024);
  EXPECT_EQ(inflated.count('\0'), 256 * 1024);
  EXPECT_EQ(InflateBody(Bytes(test::Gzip(kAnswer)), 10), QByteArray(kAnswer, 10));
  EXPECT_EQ(InflateBody(Bytes(test::Gzip(kAnswer)), 0), QByteArray());
}

// The name is trimmed and matched without regard to case against exactly "gzip" or "deflate".
// Lists such as "gzip, br" and similar names such as "x-gzip2" do not count.
TEST(IsCompressedEncoding, GzipAndDeflateInAnyCase) {
  for (const char* name : {"gzip", "GZIP", " gzip ", "deflate", "Deflate"})
    EXPECT_TRUE(IsCompressedEncoding(name)) << name;
  for (const char* name : {"", "identity", "br", "gzip, br", "x-gzip2"})
    EXPECT_FALSE(IsCompressedEncoding(name)) << name;
}

// The bytes are read as UTF-8 after a leading byte-order mark (EF BB BF) is dropped, and only up
// to the first zero byte. The third case gives its size, 18, so the zero really lies inside the
// array. An invalid byte becomes U+FFFD, and empty input gives an empty string.
TEST(BodyText, Utf8UpToTheFirstZero) {
  EXPECT_EQ(BodyText(QByteArray("ver=1&link=http://a")), QStringLiteral("ver=1&link=http://a"));
  EXPECT_EQ(BodyText(QByteArray("\xEF\xBB\xBFver=1")), QStringLiteral("ver=1"));
  EXPECT_EQ(BodyText(QByteArray("ver=1\0&update=TRUE", 18)), QStringLiteral("ver=1"));
  EXPECT_EQ(BodyText(QByteArray("\xE6\x9B\xB4\xE6\x96\xB0")), QStringLiteral("更新"));
  EXPECT_EQ(BodyText(QByteArray("a\xFF" "b")), QString::fromUtf16(u"a\uFFFDb"));
  EXPECT_EQ(BodyText(QByteArray()), QString());
}

}  // namespace
}  // namespace vidora
