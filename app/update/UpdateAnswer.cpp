/*
 * Builds the update question's URL from a configured base, reads the server's "key=value&..."
 * answer into a TUpdateAnswer, and checks whether its download link may be opened. The three
 * helpers in the anonymous namespace supply the shared checks: web scheme, strict decimal number,
 * and forbidden characters.
 */
#include "UpdateAnswer.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

#include <charconv>

namespace vidora {
namespace {

bool IsWebScheme(const QUrl& url) {
  const QString scheme = url.scheme();  // QUrl keeps schemes in lower case
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A decimal 32-bit number, nothing else ("+", hexadecimal, trailing text and
// overflow are rejected).
std::optional<int32_t> DecimalNumber(const QString& text) {
  const QByteArray digits = text.toLatin1();
  int32_t value = 0;
  const char* end = digits.constData() + digits.size();
  // The read must use up the whole text: "12a" stops at 'a' and is refused, and "99999999999"
  // gives result_out_of_range.
  const auto [stop, error] = std::from_chars(digits.constData(), end, value, 10);
  if (digits.isEmpty() || error != std::errc() || stop != end) return std::nullopt;
  // toLatin1 turns characters outside Latin-1 into '?', which from_chars
  // rejects, so a number here was all ASCII digits.
  return value;
}

bool HasControlOrSpace(const QString& text) {
  // Besides ASCII controls, space and DEL, this refuses any Unicode space, control or format
  // character, so invisible characters cannot hide inside a link.
  for (const QChar c : text)
    if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace() ||
        c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
      return true;
  return false;
}

}  // namespace

QUrl UpdateRequestUrl(const QString& serverBaseUrl, const QString& productNumber) {
  const QUrl base(serverBaseUrl.trimmed(), QUrl::StrictMode);
  if (!base.isValid() || !IsWebScheme(base) || base.host().isEmpty() || base.hasQuery() ||
      base.hasFragment())
    return {};
  QUrl url = base;
  QString path = base.path();
  while (path.endsWith(u'/')) path.chop(1);
  url.setPath(path + QStringLiteral("/updater/"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("id"), productNumber);
  query.addQueryItem(QStringLiteral("op"), QStringLiteral("update"));
  query.addQueryItem(QStringLiteral("ver"), QString::number(UpdateProgramVersion));
  query.addQueryItem(QStringLiteral("refer"), QStringLiteral("client"));
  url.setQuery(query);
  return url;
}

TUpdateAnswer ParseUpdateAnswer(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[&=]"));
  const QStringList entries = text.split(separators);
  TUpdateAnswer answer;
  // Stepping by two over split entries: "ver=1&update" gives ["ver","1","update"], so only the
  // pair at 0 is read and the lone key is dropped.
  for (qsizetype i = 0; i + 1 < entries.size(); i += 2) {
    const QString key = entries[i].trimmed();
    const QString value = entries[i + 1].trimmed();
    // An empty value leaves the field as it was, so "link=" keeps about:blank or an earlier link.
    if (value.isEmpty()) continue;
    if (key == QLatin1String("ver")) {
      const std::optional<int32_t> version = DecimalNumber(value);
      // Each "ver" replaces the flag, so a later malformed "ver" turns an earlier newer version
      // back to false.
      answer.Newer = version && *version > UpdateProgramVersion;
    } else if (key == QLatin1String("update")) {
      answer.Compulsory = value.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    } else if (key == QLatin1String("link")) {
      answer.Link = value;
    }
  }
  return answer;
}

std::optional<QUrl> OpenableDownloadLink(const QString& link) {
  if (link.isEmpty() || HasControlOrSpace(link)) return std::nullopt;
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid() || !IsWebScheme(url) || url.host().isEmpty()) return std::nullopt;
  return url;
}

}  // namespace vidora
