/*
 * Turns pairs of text and pattern into Qt name filters. OfferPrograms reuses the result but keeps
 * only the texts: its entries all match every name, and a directory filter that follows the
 * selected entry does the choosing.
 */
#include "foundation/forms/file_dialog_filter.h"

#include <QDir>
#include <QFileDialog>

namespace {

QString TextOf(const QString& filter) {
  // A text that starts with its only bracket stays whole, as cutting there would leave nothing.
  const int open = filter.lastIndexOf(QLatin1Char('('));
  return open > 0 ? filter.left(open).trimmed() : filter;
}

}  // namespace

QStringList FileDialogNameFilters(const QString& filter) {
  QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  // A last part without a partner is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString text = parts[i];
    // The text names the pattern already; the dialog takes the last brackets.
    if (text.endsWith(QLatin1Char(')'))) text = TextOf(text);
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& p : patterns)
      if (p.trimmed() == QLatin1String("*.*")) p = QStringLiteral("*");
    QString joined = patterns.join(QLatin1Char(' '));
    // Windows compares names without case.
    if (joined.toLower() != joined) joined += QLatin1Char(' ') + joined.toLower();
    // "Text (*.TXT)|*.TXT" ends as "Text (*.TXT *.txt)".
    filters << text + QStringLiteral(" (") + joined + QLatin1Char(')');
  }
  return filters;
}

void OfferPrograms(QFileDialog* Dialog, const QString& filter) {
  QStringList filters;
  for (const QString& f : FileDialogNameFilters(filter))
    filters << TextOf(f) + QStringLiteral(" (*)");
  Dialog->setNameFilters(filters);
  const QString programs = filters.value(0);
  auto apply = [Dialog, programs](const QString& chosen) {
    QDir::Filters f = QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives;
    if (chosen == programs) f |= QDir::Executable;
    Dialog->setFilter(f);
  };
  // Removes the handler of an earlier call, which would still compare with that call's first
  // entry. Other receivers of this signal are disconnected as well.
  Dialog->disconnect(Dialog, &QFileDialog::filterSelected, nullptr, nullptr);
  QObject::connect(Dialog, &QFileDialog::filterSelected, Dialog, apply);
  Dialog->selectNameFilter(programs);
  // Called directly, so that the first entry's restriction holds even if selecting it emits no
  // signal.
  apply(programs);
}
