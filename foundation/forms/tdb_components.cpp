/*
 * Holds the number pairs behind captions and hints and fetches their texts. A change to a pair
 * runs OnChange, through which the owning control applies the text again.
 */
#include "foundation/forms/tdb_components.h"

#include <QChar>
#include <QList>

#include "foundation/text_db_client.h"

void TTextIndex::SetTextID(int value) {
  textId_ = value;
  Change();
}

void TTextIndex::SetDirID(int value) {
  dirId_ = value;
  Change();
}

void TTextIndex::Change() {
  if (OnChange) OnChange(this);
}

// Both numbers are stored before the one Change, so the listener does not see a mixed pair, as it
// could with two setter calls.
void TTextIndex::Assign(const TTextIndex& Source) {
  textId_ = Source.textId_;
  dirId_ = Source.dirId_;
  Change();
}

QString TDBUpperCase(const QString& Text) {
  // QString::toUpper would apply the full mapping ("ß" -> "SS"); the simple
  // per-character mapping keeps one character for one.
  QList<uint> chars = Text.toUcs4();
  for (uint& c : chars) c = QChar::toUpper(static_cast<char32_t>(c));
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), chars.size());
}

QString TDBText(const TTextIndex& Ids) {
  return QString::fromStdString(GetDBText(Ids.DirID(), Ids.TextID()));
}

void TTDBLabel::SetCaptionUppercase(bool value) {
  // An unchanged value returns early and saves a database fetch.
  if (value == captionUppercase_) return;
  captionUppercase_ = value;
  ApplyCaption();
}
