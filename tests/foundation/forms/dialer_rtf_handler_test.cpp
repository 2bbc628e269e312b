/*
 * Loads plain and RTF lines into a text edit and checks the text shown, the paragraphs and the
 * character formats. The two finders locate a piece of text in the loaded document, and the tests
 * then read the format at that place. Damaged RTF must still give the text that could be read.
 */
#include "foundation/forms/dialer_rtf_handler.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

#include "foundation/forms/qt_test_app.h"

namespace {}  // namespace

// Readable failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// GoogleTest finds PrintTo through the argument's namespace, so it has to be declared in the one
// that holds QString.
QT_END_NAMESPACE

namespace {

// The character format of the first fragment that holds text.
QTextCharFormat FormatOf(QTextDocument* doc, const QString& text) {
  // A fragment ends where the format changes, so the text searched for must lie within one format.
  for (QTextBlock b = doc->begin(); b != doc->end(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().text().contains(text)) return it.fragment().charFormat();
  // FAIL can't be used in a function that returns a value; this records the failure and lets the
  // test go on with a default format.
  ADD_FAILURE() << "no fragment with " << text.toStdString();
  return {};
}

// This searches the whole paragraph, so unlike FormatOf it also finds text that spans several
// formats.
QTextBlock BlockWith(QTextDocument* doc, const QString& text) {
  for (QTextBlock b = doc->begin(); b != doc->end(); b = b.next())
    if (b.text().contains(text)) return b;
  ADD_FAILURE() << "no block with " << text.toStdString();
  return {};
}

TEST(LoadRichEditText, PlainLinesReplaceTheContents) {
  QTextEdit edit;
  edit.setPlainText("alt");
  LoadRichEditText(&edit, {" Willkommen zum Norlit Systemcheck!", " ", "** Fehler **"}, false);
  // Leading blanks and a line of a single blank are kept.
  EXPECT_EQ(edit.toPlainText(), " Willkommen zum Norlit Systemcheck!\n \n** Fehler **");
  LoadRichEditText(&edit, {}, true);
  EXPECT_EQ(edit.toPlainText(), "");
  // Lines from a file in the Windows code page arrive as UTF-8.
  LoadRichEditText(&edit,
                   {"Stra\xDF"
                    "e"},
                   true);
  // The literal is split because the hex escape would otherwise take the following e as another
  // digit.
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("Straße"));
}

TEST(LoadRichEditText, RtfLinesAreShownFormatted) {
  QTextEdit edit;
  LoadRichEditText(
      &edit,
      {R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss Arial;}})",
       R"({\colortbl ;\red255\green0\blue0;})",
       R"({\*\generator Msftedit 5.41;}\viewkind4\uc1\pard\qc\b\fs32 Allgemeine Gesch\'e4ftsbedingungen\b0\par)",
       R"(\pard\fs20 Normal {\i kursiv} {\ul unter}\ulnone  {\cf1 rot} \u8364?uro\line neue Zeile\par)",
       R"(Klammern \{ \} und \\ Backslash\tab Ende})"},
      true);
  QTextDocument* doc = edit.document();
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("Allgemeine Geschäftsbedingungen\n"
                                               "Normal kursiv unter rot €uro\nneue Zeile\n"
                                               "Klammern { } und \\ Backslash\tEnde"));
  EXPECT_EQ(doc->blockCount(), 3);  // \line breaks inside its paragraph
  EXPECT_EQ(BlockWith(doc, "neue Zeile").blockNumber(), BlockWith(doc, "Normal").blockNumber());
  EXPECT_EQ(FormatOf(doc, "Allgemeine").fontWeight(), QFont::Bold);
  // \fs counts half points, so 32 gives 16 points and 20 gives 10.
  EXPECT_EQ(FormatOf(doc, "Allgemeine").fontPointSize(), 16.0);
  // The mask removes the vertical flags, which would otherwise take part in the comparison.
  EXPECT_EQ(BlockWith(doc, "Allgemeine").blockFormat().alignment() & Qt::AlignHorizontal_Mask,
            Qt::AlignHCenter);
  EXPECT_EQ(FormatOf(doc, "Normal").fontWeight(), QFont::Normal);
  EXPECT_EQ(FormatOf(doc, "Normal").fontPointSize(), 10.0);
  // \pard ends the centring of the paragraph before.
  EXPECT_EQ(BlockWith(doc, "Normal").blockFormat().alignment() & Qt::AlignHorizontal_Mask,
            Qt::AlignLeft);
  EXPECT_TRUE(FormatOf(doc, "kursiv").fontItalic());
  EXPECT_FALSE(FormatOf(doc, "unter").fontItalic());  // the group ended
  EXPECT_TRUE(FormatOf(doc, "unter").fontUnderline());
  // The colour table begins with an empty entry, which is number 0, so \cf1 is the red one.
  EXPECT_EQ(FormatOf(doc, "rot").foreground().color(), QColor(255, 0, 0));
  EXPECT_FALSE(FormatOf(doc, "uro").fontUnderline());
}

// Surplus closing braces are ignored. \bin3 skips exactly the three bytes }{x, braces included, so
// the next brace closes the group and y is shown; \bin99 announces more than is left and swallows
// the rest.
TEST(LoadRichEditText, DamagedRtfKeepsWhatItCouldRead) {
  // Truncated escapes, absurd numbers and unbalanced groups, as a cut-off or
  // broken download gives them.
  const std::pair<std::string, QString> cases[] = {
      {R"({\rtf1 Text\')", "Text"},
      {R"({\rtf1 Text\'4)", "Text"},
      {R"({\rtf1 A}}}} b)", "A b"},
      {R"({\rtf1 \u)", ""},
      {R"({\rtf1 \u-x)", "x"},                // \u without a number: "-" is skipped
      {R"({\rtf1 \u99999999999 x y)", " y"},  // no such character; "x" is its stand-in
      {R"({\rtf1 \fs99999999999 x)", "x"},
      {R"({\rtf1 {\*\unbekannt x} y)", " y"},
      {R"({\rtf1 {\fonttbl)", ""},
      {R"({\rtf1 {\*\blipuid \bin3 }{x}y\bin99 z)", "y"},  // binary data is no text
  };
  for (const auto& [line, expected] : cases) {
    // A new control for each case keeps text from the previous one out of the result.
    QTextEdit edit;
    LoadRichEditText(&edit, {line}, true);
    EXPECT_EQ(edit.toPlainText(), expected) << line;
  }
}

}  // namespace
