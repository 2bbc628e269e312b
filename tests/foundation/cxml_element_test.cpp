/*
 * Pins down the XML element tree: what the typed constructors write, how text is read back as a
 * typed value, how children are found, removed and compared, and how a content template places
 * them. A child is handed to AddChild as a unique_ptr and belongs to its parent from then on,
 * while lookups return plain pointers into the tree. Number conversion depends on the process-wide
 * LC_NUMERIC setting, so the test that changes it has to put it back.
 */
#include "foundation/cxml_element.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

// Builds the children id, Item, other and ITEM in this order. The two items differ in case to show
// that lookups ignore it, and the others around them make a position among all children differ
// from one among the items.
std::unique_ptr<TxmlElement> ItemList() {
  auto root = TxmlElement::CreateNode("list");
  root->AddChild(TxmlElement::CreateString("id", "7", true));
  root->AddChild(TxmlElement::CreateInteger("Item", 10, false));
  root->AddChild(TxmlElement::CreateString("other", "x", false));
  root->AddChild(TxmlElement::CreateInteger("ITEM", 20, false));
  return root;
}

}  // namespace

TEST(XmlElement, ConstructorsAndSettersWriteTheirXml) {
  struct Case {
    std::unique_ptr<TxmlElement> e;
    std::string xml;
  };
  // Filled with push_back because a unique_ptr member cannot be copied out of an initializer list.
  std::vector<Case> cases;
  cases.push_back({TxmlElement::CreateBoolean("b", true, false), "<b type=\"boolean\">Y</b>"});
  cases.push_back({TxmlElement::CreateBoolean("b", false, false), "<b type=\"boolean\">N</b>"});
  cases.push_back({TxmlElement::CreateInteger("i", -42, false), "<i type=\"integer\">-42</i>"});
  // Text is written as it stands; the ampersand is not escaped.
  cases.push_back({TxmlElement::CreateString("s", "a&b", false), "<s>a&b</s>"});
  cases.push_back({TxmlElement::CreateDate("d", EncodeDateTime(2004, 3, 14, 9, 5, 7), false),
                   "<d type=\"date\">2004-03-14 09:05:07</d>"});
  cases.push_back({TxmlElement::CreateFloat("f", 1.5, false), "<f type=\"number\">1.5</f>"});
  cases.push_back({TxmlElement::CreateNode("n"), "<n></n>"});
  auto replaced = TxmlElement::CreateString("d", "soon", false);
  // SetDate changes the type along with the text, so the former string element now writes
  // type="date".
  replaced->SetDate(EncodeDateTime(2010, 12, 31, 23, 59, 58));
  cases.push_back({std::move(replaced), "<d type=\"date\">2010-12-31 23:59:58</d>"});
  auto parent = TxmlElement::CreateNode("p");
  parent->AddChild(TxmlElement::CreateString("x", "1", true));
  parent->AddChild(TxmlElement::CreateInteger("c", 3, false));
  parent->AddChild(TxmlElement::CreateString("y", "2", true));
  // Adding a child, attributes included, appends " %s " to the content, here " %s  %s  %s ". Only
  // c fills a place; the two left empty leave 2 + 2 + 1 = 5 blanks behind it.
  cases.push_back({std::move(parent), "<p x=\"1\" y=\"2\" > <c type=\"integer\">3</c>     </p>"});
  for (const Case& c : cases) EXPECT_EQ(c.e->GetXml(), c.xml);

  auto attr = TxmlElement::CreateInteger("a", 5, true);
  EXPECT_EQ(attr->ElementType, xetAttribute);
  EXPECT_EQ(attr->Value, "5");
}

TEST(XmlElement, TypedReads) {
  struct BoolCase {
    const char* value;
    bool expected;
  };
  // False is an empty text or one that starts with n or N; "0" therefore reads as true.
  for (const BoolCase& c : std::vector<BoolCase>{
           {"no", false}, {"N", false}, {"", false}, {"yes", true}, {"0", true}, {"x", true}}) {
    auto e = TxmlElement::CreateString("b", c.value, false);
    EXPECT_EQ(e->AsBoolean(), c.expected) << c.value;
  }
  auto e = TxmlElement::CreateString("v", "12", false);
  EXPECT_EQ(e->AsInteger(), 12);
  // The whole text must be a number that fits 32 bits; even a leading blank is refused.
  for (const char* bad : {"", "1x", "x", "99999999999", " 1", "+-1"}) {
    e->SetString(bad);
    EXPECT_THROW(e->AsInteger(), std::invalid_argument) << bad;
  }
  e->SetString("2004-03-14 09:05:07");
  EXPECT_EQ(e->AsDate(), EncodeDateTime(2004, 3, 14, 9, 5, 7));
  e->SetString("later");
  // Unlike AsInteger, which throws, AsDate answers text of the wrong shape with 0.
  EXPECT_EQ(e->AsDate(), 0);
  e->Clear();
  EXPECT_TRUE(e->IsEmpty());
  EXPECT_EQ(e->ElementType, xetString);
}

TEST(XmlElement, ParseXmlDateForms) {
  const TDateTime expected = EncodeDateTime(2004, 3, 14, 9, 5, 7);
  struct Case {
    const char* text;
    bool ok;
    TDateTime value;
  };
  // The dashed form needs padded numbers, a blank and a full time. The slashed form puts the month
  // first, may omit leading zeros and the time, but still wants a two-digit hour when a time is
  // there.
  const std::vector<Case> cases = {
      {"2004-03-14 09:05:07", true, expected},
      {"3/14/2004 09:05:07", true, expected},
      {"03/14/2004", true, EncodeDate(2004, 3, 14)},
      {"2004-3-14", false, 0},
      {"2004-03-14T09:05:07", false, 0},
      {"2004-03-14 09:05:0x", false, 0},
      {"13/14/2004", false, 0},
      {"3/32/2004", false, 0},
      {"3/14/0", false, 0},
      {"3/14/", false, 0},
      {"3/14/2004 9:05:07", false, 0},
      {"3/14/2004/1", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so a call that never sets ok fails the check.
    bool ok = !c.ok;
    EXPECT_EQ(ParseXmlDate(c.text, ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  bool ok;
  // These have the right shape but name a day or hour that does not exist, and that throws instead
  // of clearing ok. Month 13 and day 32 in the slashed form above merely clear it.
  for (const char* impossible :
       {"2004-02-30 10:00:00", "2/30/2004", "2003-02-29 00:00:00", "2004-03-14 25:00:00"}) {
    EXPECT_THROW(ParseXmlDate(impossible, ok), std::invalid_argument) << impossible;
  }
}

TEST(XmlElement, NumbersInTheGeneralFormat) {
  struct Case {
    double v;
    const char* text;
  };
  // At most 15 significant digits are kept, so 123456789012345678 ends in ...346E17. The exponent
  // carries neither a plus sign nor padding, and small values switch to it between 0.0001 and
  // 0.00001.
  for (const Case& c : std::vector<Case>{{1.5, "1.5"},
                                         {-2.25, "-2.25"},
                                         {0.1, "0.1"},
                                         {1e20, "1E20"},
                                         {0.00001, "1E-5"},
                                         {0.0001, "0.0001"},
                                         {123456789012345678.0, "1.23456789012346E17"},
                                         {0, "0"}}) {
    EXPECT_EQ(XmlFloatToStr(c.v), c.text);
  }
  struct ParseCase {
    const char* text;
    double v;
  };
  for (const ParseCase& c : std::vector<ParseCase>{{"1.5", 1.5},
                                                   {" 2.5 ", 2.5},
                                                   {"-1E-5", -0.00001},
                                                   {"1.23456789012346E17", 123456789012346000.0},
                                                   {"+3", 3},
                                                   {".5", 0.5},
                                                   {"7.", 7}}) {
    EXPECT_DOUBLE_EQ(XmlStrToFloat(c.text), c.v) << c.text;
  }
  // C's strtod would take inf, nan and 0x10, so a plain call to it is not enough here. "1,5" fails
  // as long as the decimal sign is the point.
  for (const char* bad : {"", "abc", "1.2.3", "inf", "nan", "0x10", "1e", "1,5", ".", "-", "1 2"}) {
    EXPECT_THROW(XmlStrToFloat(bad), std::invalid_argument) << bad;
  }
}

namespace {
// The German locale, built into the test's folder when the system has none.
bool UseGermanNumbers() {
  // When the locale is not installed, setlocale returns null and leaves the current setting alone.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  std::string dir = kalvar::test::MakeTempDir("locale");
  pid_t pid = fork();
  if (pid == 0) {
    execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8", (dir + "/de_DE.UTF-8").c_str(),
           static_cast<char*>(nullptr));
    // Reached only when execlp fails. _exit ends the child without running the exit handlers or
    // flushing the stdio buffers it inherited from the test process.
    _exit(127);
  }
  int status = 0;
  // The exit status of localedef is not examined; if it built nothing usable, the last setlocale
  // returns null.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  // glibc searches the LOCPATH folder for locales, so this has to be set before the second
  // attempt.
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}
}  // namespace

TEST(XmlElement, NumbersFollowTheLocale) {
  // A German system writes and reads the decimal comma.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that old points to.
  std::string saved = old ? old : "C";
  if (!UseGermanNumbers()) GTEST_SKIP() << "no German locale here";
  EXPECT_EQ(XmlFloatToStr(1.5), "1,5");
  EXPECT_DOUBLE_EQ(XmlStrToFloat("1,5"), 1.5);
  EXPECT_THROW(XmlStrToFloat("1.5"), std::invalid_argument);
  // Later tests in this process write and read numbers too and expect the former decimal sign.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(XmlElement, FindChildSelectorsAndPaths) {
  auto root = ItemList();
  struct Case {
    const char* selector;
    const char* value;  // null: none found
  };
  // A selector is a name, optionally followed by a position counted from 1 among the children of
  // that name. Case and outer blanks do not matter. Without a name the position counts all
  // children, so ":2" is Item with 10, right after id.
  for (const Case& c : std::vector<Case>{{"item", "10"},
                                         {" Item:2 ", "20"},
                                         {"item:3", nullptr},
                                         {"item:0", nullptr},
                                         {":2", "10"},
                                         {"id", "7"},
                                         {"missing", nullptr}}) {
    TxmlElement* e = root->FindChild(c.selector);
    if (c.value) {
      ASSERT_NE(e, nullptr) << c.selector;
      EXPECT_EQ(e->Value, c.value) << c.selector;
    } else {
      EXPECT_EQ(e, nullptr) << c.selector;
    }
  }
  // A bare position past the end throws, whereas "item:3" above just finds nothing.
  EXPECT_THROW(root->FindChild(":5"), std::out_of_range);
  EXPECT_THROW(root->FindChild("item:x"), std::invalid_argument);
  EXPECT_THROW(root->GetChild(0), std::out_of_range);
  EXPECT_EQ(root->GetChild(3)->Name, "other");
  EXPECT_EQ(root->GetAttribute("id"), "7");
  // A child called other exists, but it is an element and not an attribute, so the result is
  // empty.
  EXPECT_EQ(root->GetAttribute("other"), "");

  auto reply = TxmlElement::CreateNode("reply");
  // The plain pointer stays usable because reply owns the new child.
  TxmlElement* output = reply->AddChild(TxmlElement::CreateNode("Output"));
  output->AddChild(TxmlElement::CreateString("produkt_id", "DSL-1", false));
  ASSERT_NE(reply->ChildByPath("output/produkt_id"), nullptr);
  EXPECT_EQ(reply->ChildByPath("output/produkt_id")->Value, "DSL-1");
  EXPECT_EQ(reply->ChildByPath("output/produkt_id")->Parent, output);
  EXPECT_EQ(reply->ChildByPath("error/produkt_id"), nullptr);
  EXPECT_EQ(reply->ChildByPath("output/missing"), nullptr);
  EXPECT_EQ(reply->ChildByPath(""), nullptr);
}

TEST(XmlElement, DeleteAndRemoveFreeTheChild) {
  auto root = ItemList();
  root->FindChild("other")->RemoveFromParent();
  EXPECT_EQ(root->Count(), 3);
  EXPECT_EQ(root->FindChild("other"), nullptr);
  auto stranger = TxmlElement::CreateNode("item");
  // Children are matched by identity, not by name: this item was never added to root, so the count
  // stays at 3.
  root->DeleteChild(stranger.get());
  EXPECT_EQ(root->Count(), 3);
  // Without a parent the call has nothing to do, and stranger remains with its unique_ptr.
  stranger->RemoveFromParent();
  root->DeleteChild(root->FindChild("item"));
  // With the first item gone, the same selector now reaches the one that was second.
  EXPECT_EQ(root->FindChild("item")->Value, "20");
}

TEST(XmlElement, CompareChildByTypedValue) {
  // Wraps a value in a row element, since CompareChild looks up the named child on both sides.
  auto row = [](std::unique_ptr<TxmlElement> v) {
    auto e = TxmlElement::CreateNode("row");
    e->AddChild(std::move(v));
    return e;
  };
  struct Case {
    const char* what;
    std::unique_ptr<TxmlElement> a, b;
    int ascending;
  };
  std::vector<Case> cases;
  cases.push_back({"integers as numbers, not as text",
                   row(TxmlElement::CreateInteger("v", 9, false)),
                   row(TxmlElement::CreateInteger("v", 10, false)), -1});
  cases.push_back({"strings", row(TxmlElement::CreateString("v", "b", false)),
                   row(TxmlElement::CreateString("v", "a", false)), 1});
  // Attributes compare as text, so "9" sorts after "10"; the integer elements 9 and 10 above sort
  // the other way.
  cases.push_back({"attributes as text", row(TxmlElement::CreateString("v", "9", true)),
                   row(TxmlElement::CreateString("v", "10", true)), 1});
  cases.push_back({"numbers", row(TxmlElement::CreateFloat("v", 2.5, false)),
                   row(TxmlElement::CreateFloat("v", 2.5, false)), 0});
  cases.push_back({"dates", row(TxmlElement::CreateDate("v", EncodeDate(2004, 1, 2), false)),
                   row(TxmlElement::CreateDate("v", EncodeDate(2003, 12, 31), false)), 1});
  cases.push_back({"booleans", row(TxmlElement::CreateBoolean("v", false, false)),
                   row(TxmlElement::CreateBoolean("v", true, false)), -1});
  cases.push_back(
      {"containers", row(TxmlElement::CreateNode("v")), row(TxmlElement::CreateNode("v")), 0});
  // When one side lacks the child there is nothing to compare and the rows count as equal, just as
  // with a null row.
  cases.push_back({"missing on one side", row(TxmlElement::CreateInteger("v", 1, false)),
                   row(TxmlElement::CreateInteger("w", 2, false)), 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a->CompareChild(c.b.get(), "v", true), c.ascending);
    // Descending order flips the sign, and a tie stays 0.
    EXPECT_EQ(c.a->CompareChild(c.b.get(), "v", false), -c.ascending);
  }
  EXPECT_EQ(cases[0].a->CompareChild(nullptr, "v", true), 0);
}

TEST(XmlElement, ContentTemplateFillsChildrenInOrder) {
  // The %s in the starting text is a place like those that AddChild appends.
  auto e = TxmlElement::CreateString("a", "100%s", false);
  e->AddChild(TxmlElement::CreateString("attr", "1", true));
  e->AddChild(TxmlElement::CreateString("c", "x", false));
  // "100%s %s  %s ": the first place takes c (the attribute is skipped), the
  // others find no child left.
  EXPECT_EQ(e->GetContent(), "100<c>x</c>    ");
  EXPECT_EQ(e->GetXml(), "<a attr=\"1\" >100<c>x</c>    </a>");
}
