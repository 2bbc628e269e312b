#include "foundation/rtf_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A paragraph as its alignment and its runs: L "text"/b/i/u/s/fs24/#rrggbb ...,
// paragraphs apart by " | ".
std::string Show(const std::vector<TRtfParagraph>& paragraphs) {
  std::string out;
  for (const TRtfParagraph& p : paragraphs) {
    if (!out.empty()) out += " | ";
    out += "LCRJ"[static_cast<int>(p.Alignment)];
    for (const TRtfRun& r : p.Runs) {
      out += " \"" + r.Text + "\"";
      if (r.Bold) out += "/b";
      if (r.Italic) out += "/i";
      if (r.Underline) out += "/u";
      if (r.Strike) out += "/s";
      if (r.HalfPoints) out += "/fs" + std::to_string(r.HalfPoints);
      if (r.Color) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", r.Color->Red, r.Color->Green,
                      r.Color->Blue);
        out += std::string("/") + hex;
      }
    }
  }
  return out;
}

struct Case {
  std::string rtf;
  std::string expected;
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Show(ReadRtf(c.rtf)), c.expected) << c.rtf;
}

TEST(ReadRtf, CharacterFormatsFollowTheGroups) {
  Check({
      {R"({\rtf1 Text})", R"(L "Text")"},
      {R"({\rtf1 a{\b b{\i c}d}e})", R"(L "a" "b"/b "c"/b/i "d"/b "e")"},
      {R"({\rtf1 \b\i\ul\strike a\b0\i0\ulnone\strike0 b\ul c\ul0 d})",
       R"(L "a"/b/i/u/s "b" "c"/u "d")"},
      {R"({\rtf1 \b\i\fs30\cf1 a\plain b})", R"(L "a"/b/i/fs30 "b")"},
      // \fs without a size is 12 points; \fs0 is the document's size.
      {R"({\rtf1 \fs a\fs17 b\fs0 c})", R"(L "a"/fs24 "b"/fs17 "c")"},
      // The table's first entry and an entry without components are the
      // default colour, as is an index past the table.
      {R"({\rtf1{\colortbl;\red255\green0\blue0;;\green300;}\cf1 r\cf2 d\cf3 g\cf4 x\cf0 y})",
       R"(L "r"/#ff0000 "d" "g"/#00ff00 "x" "y")"},
  });
}

TEST(ReadRtf, ParagraphsTakeTheAlignmentAtTheirEnd) {
  Check({
      {R"({\rtf1 \qc a\par\qr b\sect\qj c\par\pard d})", R"(C "a" | R "b" | J "c" | L "d")"},
      {R"({\rtf1 a\qc\par b\ql})", R"(C "a" | L "b")"},
      // Alignment is no group's: it outlives the group that set it.
      {R"({\rtf1 {\qc a}\par b})", R"(C "a" | C "b")"},
      // A backslash before a line end breaks the paragraph; line ends alone
      // are no text.
      {"{\\rtf1 a\\\r\nb\r\nc\\line d\\tab e}",
       "L \"a\" | L \"bc\xE2\x80\xA8"
       "d\te\""},
      {R"({\rtf1 \par\par})", "L | L | L"},
      {"", "L"},
  });
}

TEST(ReadRtf, SkippedDestinationsShowNothing) {
  Check({
      {R"({\rtf1{\fonttbl{\f0 Arial;}}{\stylesheet{x}}{\info{\title T}}a})", R"(L "a")"},
      {R"({\rtf1 {\*\generator Msftedit;}{\*\unbekannt x}a})", R"(L "a")"},
      {R"({\rtf1 {\field{\*\fldinst HYPERLINK "x"}{\fldrslt Link}}})", R"(L "Link")"},
      {R"({\rtf1 {\pict\bin4 }{x}}a\bin2 bcd})", R"(L "ad")"},
      // Nothing in a skipped group ends a paragraph or sets a skip count.
      {R"({\rtf1 {\*\x a\par\u65 b\'41}c})", R"(L "c")"},
  });
}

TEST(ReadRtf, CharactersAndTheirEscapes) {
  Check({
      {R"({\rtf1 Gesch\'e4fte \'80 \'9f})",
       "L \"Gesch\xC3\xA4"
       "fte \xE2\x82\xAC \xC5\xB8\""},
      // A file in the Windows code page.
      {"{\\rtf1 Stra\xDF"
       "e}",
       "L \"Stra\xC3\x9F"
       "e\""},
      {"{\\rtf1 Stra\xC3\x9F"
       "e}",
       "L \"Stra\xC3\x9F"
       "e\""},
      {R"({\rtf1 \{ \} \\ a\~b\_c\-d})",
       "L \"{ } \\ a\xC2\xA0"
       "b-cd\""},
      {R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote})",
       "L "
       "\"\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\""},
      // \u and the stand-in characters after it: one by default, \uc's count
      // otherwise, an escape or a control word counting as one.
      {R"({\rtf1 \u8364?uro \uc2\u8364\'80\'80x\uc0\u228 y})",
       "L \"\xE2\x82\xACuro \xE2\x82\xACx\xC3\xA4y\""},
      {R"({\rtf1 \u-4064?a\u128512?b})",
       "L \"\xEF\x80\xA0"
       "a\xF0\x9F\x98\x80"
       "b\""},
      // A brace ends the skipping.
      {R"({\rtf1 {\u8364}x\u8364{y}})", "L \"\xE2\x82\xAC\" \"x\xE2\x82\xAC\" \"y\""},
      // No character: a surrogate, zero, past the last code point; the stand-in
      // is still skipped.
      {R"({\rtf1 \u55357?a\u0?b\u1114112?c})", R"(L "abc")"},
  });
}

// Whatever skips or swallows characters takes whole ones, so the text stays
// UTF-8 (a split character would show as a replacement character).
TEST(ReadRtf, NoCharacterIsSplit) {
  Check({
      {"{\\rtf1 \\u8364\xC3\xA4x}", "L \"\xE2\x82\xACx\""},
      {"{\\rtf1 \\u8364\xFC"
       "x}",
       "L \"\xE2\x82\xACx\""},  // a Windows-1252 file
      {"{\\rtf1 \\uc2\\u8364\xE2\x82\xAC\xF0\x9F\x98\x80x}", "L \"\xE2\x82\xACx\""},
      {"{\\rtf1 a\\'a\xC3\xA4"
       "b\\'\xC3\xA4\xC3\xA4"
       "c}",
       "L \"abc\""},
      {"{\\rtf1 a\\\xC3\xA4"
       "b\\\xF0\x9F\x98\x80"
       "c}",
       "L \"abc\""},
      {"{\\rtf1 a\\bin1 \xE2\x82\xAC"
       "b}",
       "L \"ab\""},
  });
}

TEST(ReadRtf, DamagedInputKeepsWhatCouldBeRead) {
  Check({
      {R"({\rtf1 a}}}} b)", R"(L "a" " b")"},
      {R"({\rtf1 {{{\b a)", R"(L "a"/b)"},
      {R"({\rtf1 a\)", R"(L "a")"},
      {R"({\rtf1 a\')", R"(L "a")"},
      {R"({\rtf1 a\'4)", R"(L "a")"},
      {R"({\rtf1 a\'zzb)", R"(L "ab")"},
      {R"({\rtf1 \u)", "L"},
      {R"({\rtf1 \u-x)", R"(L "x")"},
      {R"({\rtf1 \b-)", R"(L "-"/b)"},
      {R"({\rtf1 {\fonttbl)", "L"},
      {R"({\rtf1 {\colortbl;\red255 x)", "L"},
      // Numbers past every range are clamped or give nothing.
      {R"({\rtf1 \fs99999999999999999999 a\fs-5 b})", R"(L "a"/fs3276 "b")"},
      {R"({\rtf1 \u99999999999999999999 x y\u-99999 z})", R"(L " y")"},
      {R"({\rtf1 \uc99999999999\u65 0123456789a\uc-1\u66 c})", R"(L "AaBc")"},
      {R"({\rtf1 {\colortbl;\red99999\green-1\blue99999999999999;}\cf99999999999 a\cf1 b})",
       R"(L "a" "b"/#ff00ff)"},
      {R"({\rtf1 a\bin99999999999999 b})", R"(L "a")"},
      {R"({\rtf1 a\bin-5 b})", R"(L "ab")"},
  });
}

TEST(ReadRtf, DeepNestingIsBounded) {
  // Far deeper than any document: no recursion, no memory per level beyond
  // the bound, and the format comes back once every group is closed.
  const size_t depth = 1'000'000;
  std::string rtf = "{\\rtf1 " + std::string(depth, '{') + "\\b x" + std::string(depth, '}') + "y}";
  EXPECT_EQ(Show(ReadRtf(rtf)), R"(L "x"/b "y")");
  // Beyond the bound a group's format lasts until the group at the bound ends.
  const size_t bound = RtfMaxGroupDepth;
  rtf = "{\\rtf1 " + std::string(bound + 1, '{') + "{\\i a}b" + std::string(bound, '}') + "c}";
  EXPECT_EQ(Show(ReadRtf(rtf)), R"(L "a"/i "b"/i "c")");
  rtf = "{\\rtf1 " + std::string(bound - 2, '{') + "{\\i a}b" + std::string(bound - 2, '}') + "c}";
  EXPECT_EQ(Show(ReadRtf(rtf)), R"(L "a"/i "b" "c")");
}

}  // namespace
