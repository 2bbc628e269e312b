// The whole document a load gives, every block and fragment with every format
// property it carries, for documents that use each part of RTF the handler
// shows. The expected dumps pin what the control shows down to the properties
// that are set, so that a change in how the document is filled shows here.
#include <gtest/gtest.h>

#include <QBrush>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <string>
#include <vector>

#include "foundation/forms/dialer_rtf_handler.h"
#include "foundation/forms/qt_test_app.h"

namespace {

std::string PropertyName(int id) {
  switch (id) {
    case QTextFormat::BlockAlignment: return "align";
    case QTextFormat::ForegroundBrush: return "fg";
    case QTextFormat::FontPointSize: return "pt";
    case QTextFormat::FontWeight: return "weight";
    case QTextFormat::FontItalic: return "italic";
    case QTextFormat::FontStrikeOut: return "strike";
    case QTextFormat::TextUnderlineStyle: return "ul";
    default: return std::to_string(id);
  }
}

std::string Properties(const QTextFormat& format) {
  std::string out;
  const auto props = format.properties();
  for (auto it = props.begin(); it != props.end(); ++it) {
    out += ' ' + PropertyName(it.key()) + '=';
    const QVariant& v = it.value();
    if (v.metaType() == QMetaType::fromType<QBrush>()) {
      const QBrush brush = v.value<QBrush>();
      out += brush.color().name().toStdString() + '/' + std::to_string(brush.style());
    } else {
      out += v.toString().toStdString();
    }
  }
  return out;
}

// One line per block: its format, then each fragment's text and format.
std::string Dump(const QTextDocument* doc) {
  std::string out;
  for (QTextBlock b = doc->begin(); b != doc->end(); b = b.next()) {
    out += "[" + Properties(b.blockFormat()) + " ]";
    for (auto it = b.begin(); !it.atEnd(); ++it)
      out += " <" + it.fragment().text().toStdString() + "|" +
             Properties(it.fragment().charFormat()) + " >";
    out += '\n';
  }
  return out;
}

std::string Load(const std::vector<std::string>& lines) {
  QTextEdit edit;
  LoadRichEditText(&edit, lines, true);
  return Dump(edit.document());
}

TEST(LoadRichEditTextFormats, EveryShownPartOfRtf) {
  const std::vector<std::string> lines = {
      R"({\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}}{\colortbl;\red0\green128\blue255;;\red10\'3b\blue300;})",
      R"(\pard\qr\b Rechts\b0\par\qj\i Block\i0\sect\ql\strike durch\strike0 \ul u\ul0 z\par)",
      R"(\qc\fs\cf1 Mitte \fs0\cf2 x\cf3 y\cf4 w\cf99999 v\plain p\par)",
      R"(a\~b\_c\-d\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\tab e\line f)",
      R"(\uc2\u8364\'80\'80g\uc0\u-4064 h\u65534 i\u55357?j{\uc1\u228 \'e4}k\'e4\'\u\par)",
      R"({\b fett {\i beides} fett}{\*\ignore x}{\pict\bin3 }{x}}q\b0  {\field{\*\fldinst HYPERLINK}{\fldrslt Link}})",
      R"(\pard\qc Zeile\)",
      R"(zwei\
drei\'4x})"};
  EXPECT_EQ(Load(lines),
            "[ align=2 ] <Rechts| weight=700 italic=false strike=false ul=0 >\n"
            "[ align=8 ] <Block| weight=400 italic=true strike=false ul=0 >\n"
            "[ align=1 ] <durch| weight=400 italic=false strike=true ul=0 > <u| weight=400 "
            "italic=false strike=false ul=1 > <z| weight=400 italic=false strike=false ul=0 >\n"
            "[ align=4 ] <Mitte | fg=#0080ff/1 pt=12 weight=400 italic=false strike=false ul=0 > "
            "<x| weight=400 italic=false strike=false ul=0 > <y| fg=#0a0000/1 weight=400 "
            "italic=false strike=false ul=0 > <w| fg=#0000ff/1 weight=400 italic=false "
            "strike=false ul=0 > <vp| weight=400 italic=false strike=false ul=0 >\n"
            "[ align=4 ] <a\xC2\xA0"
            "b-"
            "cd\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D"
            "\te\xE2\x80\xA8"
            "f\xE2\x82\xACg\xEF\x80\xA0h\xEF\xBF\xBEi?j\xC3\xA4k\xC3\xA4| weight=400 italic=false "
            "strike=false ul=0 >\n"
            "[ align=4 ] <fett | weight=700 italic=false strike=false ul=0 > <beides| weight=700 "
            "italic=true strike=false ul=0 > < fett| weight=700 italic=false strike=false ul=0 > "
            "<q LinkZeile| weight=400 italic=false strike=false ul=0 >\n"
            "[ align=4 ] <zwei| weight=400 italic=false strike=false ul=0 >\n"
            "[ align=4 ] <drei| weight=400 italic=false strike=false ul=0 >\n");
}

TEST(LoadRichEditTextFormats, DamagedDocuments) {
  const std::string cases[] = {
      R"({\rtf1)",
      R"({\rtf1 \b)",
      R"({\rtf1 }}}\i x{{{\b y)",
      R"({\rtf1 {\colortbl;\red255 x)",
      R"({\rtf1 \qc a\par\fs-5 b\cf-3 c\u-99999 d\uc-3\u65 e)",
      R"({\rtf1 \cf1 x\colortbl;\red9;} y\bin99999999999 z)",
      "{\\rtf1 Stra\xDF"
      "e \\'df}",
  };
  std::string all;
  for (const std::string& rtf : cases) all += rtf + "\n" + Load({rtf}) + "--\n";
  EXPECT_EQ(all,
            "{\\rtf1\n"
            "[ align=1 ]\n"
            "--\n"
            "{\\rtf1 \\b\n"
            "[ align=1 ]\n"
            "--\n"
            "{\\rtf1 }}}\\i x{{{\\b y\n"
            "[ align=1 ] <x| weight=400 italic=true strike=false ul=0 > <y| weight=700 italic=true "
            "strike=false ul=0 >\n"
            "--\n"
            "{\\rtf1 {\\colortbl;\\red255 x\n"
            "[ align=1 ]\n"
            "--\n"
            "{\\rtf1 \\qc a\\par\\fs-5 b\\cf-3 c\\u-99999 d\\uc-3\\u65 e\n"
            "[ align=4 ] <a| weight=400 italic=false strike=false ul=0 >\n"
            "[ align=4 ] <bcAe| weight=400 italic=false strike=false ul=0 >\n"
            "--\n"
            "{\\rtf1 \\cf1 x\\colortbl;\\red9;} y\\bin99999999999 z\n"
            "[ align=1 ] <x| fg=#090000/1 weight=400 italic=false strike=false ul=0 > < y| "
            "weight=400 italic=false strike=false ul=0 >\n"
            "--\n"
            "{\\rtf1 Stra\xDF"
            "e \\'df}\n"
            "[ align=1 ] <Stra\xC3\x9F"
            "e \xC3\x9F| weight=400 italic=false strike=false ul=0 >\n"
            "--\n");
}

}  // namespace
