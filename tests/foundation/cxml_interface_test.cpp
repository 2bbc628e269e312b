/*
 * Feeds small replies to ParseXml and checks the tree, the errors and the nesting limit, then runs
 * CollectXmlErrors over a parsed tree. ParseXml hands back a tree that the caller owns, or null
 * when the text is blank. Broken structure is reported as ExmlError, but text that does not fit
 * its declared type throws std::invalid_argument, so a caller has to be ready for both.
 */
#include "foundation/cxml_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/xml_errors.h"

TEST(XmlParser, ReadsTheDialect) {
  struct Case {
    const char* what;
    std::string text;
    std::function<void(const TxmlElement&)> check;
  };
  const std::vector<Case> cases = {
      {"declaration and comment before the root",
       "  <?xml version=\"1.0\"?>\r\n<!-- reply --><a>x</a>\n",
       [](const TxmlElement& a) {
         EXPECT_EQ(a.Name, "a");
         EXPECT_EQ(a.Value, "x");
       }},
      {"children", "<a><b>1</b><c/></a>",
       [](const TxmlElement& a) {
         ASSERT_EQ(a.Count(), 2);
         EXPECT_EQ(a.GetChild(1)->Value, "1");
         EXPECT_EQ(a.GetChild(2)->Name, "c");
         // The parser leaves blanks around the place of a child even where the source had none, so
         // a tree does not write back character for character.
         EXPECT_EQ(a.Content, " %s  %s ");
         EXPECT_EQ(a.GetXml(), "<a> <b>1</b>  <c></c> </a>");
       }},
      {"text after a child replaces the template", "<a>x<b/>y</a>",
       [](const TxmlElement& a) {
         EXPECT_EQ(a.Value, "xy");
         // The joined text has no %s left, so b still counts as a child but is no longer written.
         EXPECT_EQ(a.GetContent(), "xy");
         EXPECT_EQ(a.Count(), 1);
       }},
      {"integer text is trimmed", "<n type=\"integer\"> 42 </n>",
       [](const TxmlElement& n) {
         EXPECT_EQ(n.ElementType, xetInteger);
         EXPECT_EQ(n.AsInteger(), 42);
       }},
      {"a date", "<d type=\"date\">2004-03-14 09:05:07</d>",
       [](const TxmlElement& d) {
         EXPECT_EQ(d.ElementType, xetDate);
         EXPECT_EQ(d.AsDate(), EncodeDateTime(2004, 3, 14, 9, 5, 7));
       }},
      {"a date that is none becomes a string", "<d type=\"date\">soon </d>",
       [](const TxmlElement& d) {
         // Text without the shape of a date is kept as a string, trailing blank included, whereas
         // integer text is trimmed.
         EXPECT_EQ(d.ElementType, xetString);
         EXPECT_EQ(d.Value, "soon ");
       }},
      {"booleans by their first letter",
       "<a><t type=\"boolean\">yes</t><f type=\"boolean\">ja</f></a>",
       [](const TxmlElement& a) {
         EXPECT_TRUE(a.FindChild("t")->AsBoolean());
         // AsBoolean takes a plain string such as "x" for true, so the false here comes from the
         // parser, which judges the text by its own rule before it is read.
         EXPECT_FALSE(a.FindChild("f")->AsBoolean());
       }},
      {"attributes write back as they always did", "<e type=\"integer\" x=\"1\">5</e>",
       [](const TxmlElement& e) { EXPECT_EQ(e.GetXml(), "<e type=\"integer\"x=\"1\" >5</e>"); }},
      {"attribute values: quotes dropped, blanks and entities kept",
       "<e a=\"x y/>z\" b=12 c= &amp; d=\"&amp;\" =\"nameless\" flag>t</e>",
       [](const TxmlElement& e) {
         EXPECT_EQ(e.GetAttribute("a"), "x y/>z");
         // GetAttribute returns an empty string for an absent attribute as well as for an empty
         // one; the count below is what shows how many were stored.
         EXPECT_EQ(e.GetAttribute("b"), "");
         EXPECT_EQ(e.GetAttribute("c"), "");
         EXPECT_EQ(e.GetAttribute("d"), "&amp;");
         EXPECT_EQ(e.Count(), 4);
         EXPECT_EQ(e.Value, "t");
       }},
      {"scope and an unknown type", "<e scope=\" Private \" type=\"money\">3</e>",
       [](const TxmlElement& e) {
         // The scope is matched without regard to case or outer blanks, and an unknown type falls
         // back to string. An unknown scope is an error instead, as the next test shows.
         EXPECT_EQ(e.Scope, xsPrivate);
         EXPECT_EQ(e.ElementType, xetString);
       }},
      {"an empty child's type changes how the parent's text is read",
       "<a><t type=\"integer\" scope=\"protected\"/> 7 </a>",
       [](const TxmlElement& a) {
         // The type of the self-closed t carries over to a, whose " 7 " is then trimmed and read
         // as an integer. The scope is found on the child.
         EXPECT_EQ(a.ElementType, xetInteger);
         EXPECT_EQ(a.AsInteger(), 7);
         EXPECT_EQ(a.GetChild(1)->Scope, xsProtected);
       }},
      {"text after the root is ignored", "<a>1</a><b>2</b> junk <",
       [](const TxmlElement& a) { EXPECT_EQ(a.Count(), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TxmlElement> root = ParseXml(c.text);
    ASSERT_NE(root, nullptr);
    c.check(*root);
  }
  // Blank input is not an error, but text without any element is, as "just text" in the next test
  // shows.
  EXPECT_EQ(ParseXml(""), nullptr);
  EXPECT_EQ(ParseXml(" \r\n\t "), nullptr);
}

TEST(XmlParser, ErrorsOfBrokenReplies) {
  struct Case {
    std::string text;
    std::string message;  // empty: the conversion error
  };
  // End tags are compared with case, although lookups ignore it. A self-closed root is not
  // accepted as a root. When the text ends inside an unfinished tag, comment or instruction, the
  // message names the element still open around it, hence a and not b for the cut in b's
  // attribute.
  const std::vector<Case> cases = {
      {"<a>1</b>", "End of Child a expected, but end of b appears."},
      {"<A>1</a>", "End of Child A expected, but end of a appears."},
      {"<a/>", "Xml Child expected"},
      {"just text", "Xml Child expected"},
      {"<!-- only a comment -->", "Xml Child expected"},
      {"<a scope=\"world\">1</a>", "Unknown scope: world"},
      {"<a><b>1</b>", "End of Child a expected, but the text ends."},
      {"<a><b>1</b></a", "End of Child a expected, but the text ends."},
      {"<a><b x=\"1", "End of Child a expected, but the text ends."},
      {"<a><!-- open", "End of Child a expected, but the text ends."},
      {"<a><?pi", "End of Child a expected, but the text ends."},
      {"<d type=\"date\">2004-02-30 10:00:00</d>", ""},
      {"<n type=\"integer\">4x</n>", ""},
      {"<n type=\"number\">many</n>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.message.empty()) {
      // 2004-02-30 has the shape of a date but no such day exists, so it throws, while "soon" in
      // the test before becomes a string.
      EXPECT_THROW(ParseXml(c.text), std::invalid_argument);
      continue;
    }
    try {
      ParseXml(c.text);
      // Reached only when ParseXml returned normally; without it, a broken reply that parses would
      // pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const ExmlError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(XmlParser, NestingIsBounded) {
  auto nested = [](int depth) {
    // For depth 2 this builds <e><e>x</e></e>.
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    s += "x";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  // The limit is inclusive: exactly MaxDepth levels parse and one more is refused.
  auto root = ParseXml(nested(TxmlParser::MaxDepth));
  ASSERT_NE(root, nullptr);
  EXPECT_THROW(ParseXml(nested(TxmlParser::MaxDepth + 1)), ExmlError);
  std::string flood;
  // These tags are never closed. A parser that went one call deeper per level without a limit
  // could run out of stack here, so the depth has to be checked on the way down.
  for (int i = 0; i < 100000; ++i) flood += "<a>";
  EXPECT_THROW(ParseXml(flood), ExmlError);
  EXPECT_THROW(ParseXml(std::string(100000, '<') + "a>"), ExmlError);
}

TEST(XmlParser, EveryCutOfAReplyEndsInAnErrorOrATree) {
  const std::string reply =
      "<?xml version=\"1.0\"?><reply scope=\"public\"><error code=\"1\"><ipusername code=\"17\">"
      "<option>a</option></ipusername></error><output><produkt_id type=\"integer\">42</produkt_id>"
      "<since type=\"date\">2004-03-14 09:05:07</since><x a=\"1\"/></output></reply>";
  // Runs from the empty text to the complete reply. Both error types are fine for a cut; any other
  // exception escapes the handlers and fails the test.
  for (size_t n = 0; n <= reply.size(); ++n) {
    try {
      ParseXml(reply.substr(0, n));
    } catch (const ExmlError&) {
    } catch (const std::invalid_argument&) {
    }
  }
  // The temporary tree lives until the end of the full expression, which keeps the pointer from
  // ChildByPath valid for the read.
  EXPECT_EQ(ParseXml(reply)->ChildByPath("output/produkt_id")->AsInteger(), 42);
}

TEST(XmlErrors, CollectsCodedElementsParentsFirst) {
  auto root = ParseXml(
      "<r><error code=\"100\"><ipusername code=\"1\"><option>zu kurz</option>"
      "<Option><b>fett</b></Option></ipusername><hint>no code</hint>"
      "<group><ippasswort code=\"2\"/></group><empty code=\"\"/></error></r>");
  std::vector<TErrorHandler> list;
  CollectXmlErrors(root->FindChild("error"), list);
  // error, ipusername and ippasswort are listed. hint has no code and the code of empty is blank,
  // so both are left out; group has none either, but the search still goes on into its children.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "error");
  EXPECT_EQ(list[0].Code, "100");
  EXPECT_EQ(list[1].Name, "ipusername");
  // Option names match without regard to case. The second option holds a child instead of text, so
  // its content comes out as markup with the blanks of the template.
  EXPECT_EQ(list[1].Options, (std::vector<std::string>{"zu kurz", " <b>fett</b> "}));
  EXPECT_EQ(list[2].Name, "ippasswort");
  EXPECT_EQ(list[2].Code, "2");
  // A null element adds nothing and leaves the entries already in the list alone.
  CollectXmlErrors(nullptr, list);
  EXPECT_EQ(list.size(), 3u);
}
