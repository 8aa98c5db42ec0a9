/*
 * Turns a steps file into numbered steps: each kept line is split on tabs, its first field the
 * command and the rest the arguments.
 */
#include "JourneySteps.h"

#include <QFile>

namespace vidora::journey {

std::vector<TStep> ReadSteps(const QString& path) {
  std::vector<TStep> steps;
  QFile file(path);
  // A file that cannot be opened gives an empty list.
  if (!file.open(QIODevice::ReadOnly)) return steps;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) continue;
    QStringList fields = text.split(QLatin1Char('\t'));
    TStep step;
    // Counted from the steps kept, so skipped lines leave no gaps in the numbers.
    step.Number = int(steps.size()) + 1;
    step.Command = fields.takeFirst();
    step.Arguments = fields;
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace vidora::journey
