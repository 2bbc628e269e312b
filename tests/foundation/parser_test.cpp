#include "foundation/parser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Expands with a fixed set of variables and records the names asked for.
struct Expander {
  std::map<std::string, TTagValue> vars;
  std::vector<std::string> asked;

  std::string operator()(std::string text) {
    PAR_TTagParser p;
    p.OnGetVariable = [this](const std::string& name, TTagValue& value) {
      asked.push_back(name);
      auto it = vars.find(name);
      if (it == vars.end()) return false;
      value = it->second;
      return true;
    };
    p.ParseTemplate(text);
    return text;
  }
};

TEST(TagParser, ExpandsEveryTagForm) {
  Expander x;
  x.vars = {{"provider", std::string("Norlit")},
            {"x", std::string("wert")},
            {"leer", std::string("  \t")},
            {"hotline", std::string("0800 123")}};
  struct Case {
    const char* tmpl;
    const char* expected;
  } cases[] = {
      {"Hallo ___provider___!", "Hallo Norlit!"},
      {"Hallo ___Provider___!", "Hallo Norlit!"},  // names reach the handler lower-cased
      {"___provider______hotline___", "Norlit0800 123"},
      {"a___unbekannt___b", "ab"},  // an unknown variable is empty
      {"abc___def", "abcdef"},      // no closing delimiter: plain text
      {"abc___", "abc"},
      {"______", ""},  // the empty tag: an unknown variable
      {"ohne Tags", "ohne Tags"},
      {"", ""},
      // Functions.
      {"___!isempty(x)___", "0"},
      {"___!isempty(nichtda)___", "1"},
      {"___!isempty(leer)___", "1"},  // blanks count as empty
      {"___!ISEMPTY(X)___", "0"},
      {"___!isempty(x___", "0"},  // ")" missing: the arguments run to the end
      {"[___!unbekannt(x)___]", "[]"},
      {"[___!isempty___]", "[]"},  // without "(": no name, no result
      // Conditional blocks.
      {"A___%if:isempty(x)___B___%end___C", "AC"},
      {"A___%if:isempty(nichtda)___B___%end___C", "ABC"},
      {"A___%ifnot:isempty(x)___B___%end___C", "ABC"},
      {"A___%ifnot:isempty(nichtda)___B___%end___C", "AC"},
      {"A___%IF:!isempty(x)___B___%ENDIF___C", "AC"},  // case, "!" and %endif
      {"A___%if:isempty(x)___B___provider___C", "A"},  // a block without end runs to the end
      {"A___%end___B", "AB"},                          // a stray end tag disappears
      {"A___%sonstwas___B", "AB"},                     // an unknown control tag changes nothing
      // Nested blocks inside a dropped block are skipped as a whole.
      {"1___%if:isempty(x)___2___%if:isempty(nichtda)___3___%end___4___%end___5", "15"},
      {"1___%if:isempty(x)___2___%ifnot:isempty(x)___3___%end___4___%end___5", "15"},
      {"1___%if:isempty(x)___2___%if:isempty(x)___3___%end___4___%end___5___%end___6", "156"},
      // Inside a kept block an inner dropped block ends at its own end tag.
      {"1___%if:isempty(nichtda)___2___%if:isempty(x)___3___%end___4___%end___5", "1245"},
      // Tags inside a dropped block are not asked for.
      {"___%if:isempty(x)______provider______!isempty(x)______%end___", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(x(c.tmpl), c.expected) << c.tmpl;
}

TEST(TagParser, DroppedBlocksAskNoVariables) {
  Expander x;
  x.vars = {{"x", std::string("wert")}};
  EXPECT_EQ(x("___%if:isempty(x)______secret______%end______Provider___"), "");
  EXPECT_EQ(x.asked, (std::vector<std::string>{"x", "provider"}));
}

TEST(TagParser, ConvertsTheValuesOfTheHandler) {
  Expander x;
  x.vars = {{"i", int64_t{-42}},
            {"f", 1.5},
            {"b", true},
            {"n", false},
            {"d", TTagDateTime{EncodeDateTime(2004, 3, 7, 14, 5, 9)}},
            {"m", TTagDateTime{EncodeDate(2004, 12, 24)}}};
  EXPECT_EQ(x("___i___|___f___|___b___|___n___"), "-42|1,5|True|False");
  EXPECT_EQ(x("___d___|___m___"), "07.03.2004 14:05:09|24.12.2004");
}

TEST(TagParser, WithoutHandlersTagsAreEmpty) {
  PAR_TTagParser p;
  std::string t = "a___x___b___!isempty(x)___c";
  p.ParseTemplate(t);
  EXPECT_EQ(t, "ab1c");  // the built-in function still runs; the variable is unknown
  p.OnFunction = nullptr;
  t = "a___!isempty(x)___b___%if:isempty(x)___c___%end___d";
  p.ParseTemplate(t);
  EXPECT_EQ(t, "abd");  // without a function handler a condition is never "1"
}

TEST(TagParser, FunctionHandlerGetsLowerCasedNameAndRawArguments) {
  PAR_TTagParser p;
  std::vector<std::pair<std::string, std::string>> calls;
  p.OnFunction = [&](PAR_TTagParser* sender, const std::string& name, std::string& result,
                     const std::string& args) {
    EXPECT_EQ(sender, &p);
    calls.emplace_back(name, args);
    result = "<" + name + ":" + args + ">";
  };
  std::string t = "___!Upper(Ab, c)x)___|___!leer()___|___!kein___|___%if:Wahr(1)___k___%end___";
  p.ParseTemplate(t);
  EXPECT_EQ(t, "<upper:Ab, c>|<leer:>|<:>|");
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3], (std::pair<std::string, std::string>{"wahr", "1"}));
}

TEST(TagParser, ReadsTextAndTagsFromTheTemplate) {
  // The reading steps seen from a subclass, which is how the parser is extended.
  struct Probe : PAR_TTagParser {
    void Load(const std::string& s) { Source = s; }
  } p;
  p.Load("ab___tag___cd___ef");
  size_t pos = 0;
  std::string s;
  EXPECT_FALSE(p.ReadTag(pos, s));  // no delimiter here
  EXPECT_EQ(pos, 0u);
  p.ReadText(pos, s);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(pos, 2u);
  EXPECT_TRUE(p.ReadTag(pos, s));
  EXPECT_EQ(s, "tag");
  EXPECT_EQ(pos, 11u);
  p.ReadText(pos, s);
  EXPECT_EQ(s, "cd");
  EXPECT_FALSE(p.ReadTag(pos, s));  // no closing delimiter: stays after the opening one
  EXPECT_EQ(pos, 16u);
  p.ReadText(pos, s);
  EXPECT_EQ(s, "ef");
  EXPECT_EQ(pos, 18u);  // at end
}

TEST(TagParser, DelimiterAndSpecialCharactersCanBeChanged) {
  PAR_TTagParser p;
  p.Delimiter = "$";
  p.ControlChar = '?';
  p.FunctionChar = '@';
  p.OnGetVariable = [](const std::string& name, TTagValue& v) {
    v = std::string("[" + name + "]");
    return true;
  };
  std::string t = "a$X$b$@isempty(y)$c$?ifnot:isempty(y)$d$?end$e";
  p.ParseTemplate(t);
  EXPECT_EQ(t, "a[x]b0cde");
}

}  // namespace
