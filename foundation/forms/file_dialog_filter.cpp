#include "foundation/forms/file_dialog_filter.h"

QStringList FileDialogNameFilters(const QString& filter) {
  QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString text = parts[i];
    // The text names the pattern already; the dialog takes the last brackets.
    int open = text.lastIndexOf(QLatin1Char('('));
    if (open > 0 && text.endsWith(QLatin1Char(')'))) text = text.left(open).trimmed();
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Windows compares names without case.
    if (patterns.toLower() != patterns) patterns += QLatin1Char(' ') + patterns.toLower();
    filters << text + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters;
}
