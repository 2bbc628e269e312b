// The file dialogs' filter as the program writes it ("Text|Pattern|Text|Pattern",
// patterns separated by ";") turned into Qt's name filters.
#pragma once
#include <QString>
#include <QStringList>

class QFileDialog;

// "*.*" stands for every file, as on Windows, names without a dot included.
QStringList FileDialogNameFilters(const QString& filter);

// Lets Dialog choose a program to run. Programs here are files with the
// executable bit, whatever their name: the first entry of filter (the
// Windows "*.exe" one) lists every executable file, the others every file.
void OfferPrograms(QFileDialog* Dialog, const QString& filter);
