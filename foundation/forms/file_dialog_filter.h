// The file dialogs' filter as the program writes it ("Text|Pattern|Text|Pattern",
// patterns separated by ";") turned into Qt's name filters.
#pragma once
#include <QString>
#include <QStringList>

QStringList FileDialogNameFilters(const QString& filter);
