/*
 * Writes each fact as one tab-separated line, always to standard error behind "JOURNEY ", and also
 * to the report file when one is open, appended and flushed at once.
 */
#include "JourneyReport.h"

namespace vidora::journey {
namespace {

// Tabs and line ends inside a field would break the line format.
QString Flat(QString text) {
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  // CRLF is replaced before its single characters, so each line end, CRLF included, becomes one
  // "\n" pair of characters.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
  text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  text.replace(QLatin1Char('\r'), QStringLiteral("\\n"));
  return text;
}

}  // namespace

TJourneyReport::TJourneyReport(const QString& path) {
  // A failed fopen leaves file_ null, so only standard error gets the lines.
  if (!path.isEmpty()) file_.reset(std::fopen(path.toLocal8Bit().constData(), "a"));
}

void TJourneyReport::Line(const QString& kind, const QStringList& fields) {
  QString line = kind;
  for (const QString& field : fields) line += QLatin1Char('\t') + Flat(field);
  const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
  std::fputs(("JOURNEY " + bytes).constData(), stderr);
  if (!file_) return;
  std::fputs(bytes.constData(), file_.get());
  std::fflush(file_.get());
}

void TJourneyReport::Mark(const QString& name) {
  Line(QStringLiteral("mark"), {name});
  // Standard output is flushed at once so a reader sees the mark at once.
  std::printf("JOURNEY-MARK %s\n", name.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace vidora::journey
