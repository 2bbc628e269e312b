/*
 * Fills a Qt text document from parsed RTF or from plain lines. LoadRichEditText joins the lines
 * and lets the first bytes of the result choose the path. RTF goes on unconverted to
 * ReadRtfDocument, which inserts paragraphs and runs through one cursor; other text is first
 * converted to UTF-8 and then replaces the contents as a whole.
 */
#include "foundation/forms/dialer_rtf_handler.h"

#include <QColor>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "foundation/codepage.h"
#include "foundation/rtf_reader.h"

namespace {

Qt::Alignment QtAlignment(TRtfAlignment a) {
  switch (a) {
    case TRtfAlignment::Center: return Qt::AlignHCenter;
    case TRtfAlignment::Right: return Qt::AlignRight;
    case TRtfAlignment::Justify: return Qt::AlignJustify;
    case TRtfAlignment::Left: break;
  }
  return Qt::AlignLeft;
}

// The switches are set even when off: a fragment states its whole format.
QTextCharFormat CharFormat(const TRtfRun& run) {
  QTextCharFormat f;
  f.setFontWeight(run.Bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(run.Italic);
  f.setFontUnderline(run.Underline);
  f.setFontStrikeOut(run.Strike);
  // Sizes come in half points: 21 gives 10.5 points. Zero leaves the size to the document's
  // default font.
  if (run.HalfPoints > 0) f.setFontPointSize(run.HalfPoints / 2.0);
  if (run.Color) f.setForeground(QColor(run.Color->Red, run.Color->Green, run.Color->Blue));
  return f;
}

}  // namespace

void ReadRtfDocument(const std::string& Rtf, QTextDocument* Document) {
  Document->clear();
  QTextCursor cursor(Document);
  bool first = true;
  for (const TRtfParagraph& paragraph : ReadRtf(Rtf)) {
    // The cleared document already has one empty block, which takes the first paragraph; a break
    // here would leave a blank line on top.
    if (!first) cursor.insertBlock();
    first = false;
    for (const TRtfRun& run : paragraph.Runs)
      cursor.insertText(QString::fromStdString(run.Text), CharFormat(run));
    // Set for left-aligned paragraphs too, because insertBlock carries the format of the block
    // before it over to the new one.
    QTextBlockFormat b = cursor.blockFormat();
    b.setAlignment(QtAlignment(paragraph.Alignment));
    cursor.setBlockFormat(b);
  }
}

void LoadRichEditText(QTextEdit* RichEdit, const std::vector<std::string>& Strings, bool Clear,
                      bool /*Unused*/) {
  if (!RichEdit) return;
  if (Clear) RichEdit->clear();
  // The lines as a stream would hold them.
  std::string stream;
  for (const std::string& line : Strings) {
    stream += line;
    stream += "\r\n";
  }
  if (stream.rfind("{\\rtf", 0) == 0) {
    ReadRtfDocument(stream, RichEdit->document());
  } else {
    std::string text = FileTextToUtf8(stream);
    // Plain lines: one paragraph each; the break after the last line ends it.
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') continue;
      plain += text[i];
    }
    // Lines "a" and "b" arrive here as "a\nb\n" and leave as "a\nb". Only one break goes, so an
    // empty last line is kept.
    if (!plain.empty() && plain.back() == '\n') plain.pop_back();
    RichEdit->setPlainText(QString::fromStdString(plain));
  }
}
