/*
 * Checks how templates with ___name___ tags are filled in, first with a handler written in the
 * test, then with one that looks names up in an ini file. ExpandTemplate asks the handler for each
 * tag value, and a name the handler does not know becomes empty text.
 */
#include "foundation/dialer_rtf_handler.h"

#include <gtest/gtest.h>

#include "foundation/ini_files.h"
#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;
using kalvar::test::WriteFile;

TEST(ExpandTemplate, ExpandsACopyWithTheGivenHandler) {
  const std::string text = "Hallo ___Provider___!";
  std::string result = "alt";
  ExpandTemplate(text, result, [](const std::string& name, TTagValue& v) {
    // The tag is spelled "Provider" but arrives here in lower case, so handlers compare with
    // lower-case names.
    if (name != "provider") return false;
    v = std::string("Norlit");
    return true;
  });
  EXPECT_EQ(result, "Hallo Norlit!");
  EXPECT_EQ(text, "Hallo ___Provider___!");
  ExpandTemplate(text, result, nullptr);
  EXPECT_EQ(result, "Hallo !");
}

// The forms take their tag values from [Felder] of "Default.ini", a file that
// may be written in UTF-8 or in the Windows code page.
TEST(FelderVariables, ReadsFelderOfDefaultIniInEitherEncoding) {
  std::string dir = MakeTempDir("ini");
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"UTF-8",
       "[Felder]\nprovider=Norlit Straße\nHotline=0800 1\nleer=\n"
       "[Anmeldung]\nzugang=nicht hier\n"},
      {"Windows-1252",
       "[Felder]\r\nprovider=Norlit Stra\xDF"
       "e\r\nHotline=0800 1\r\nleer=\r\n"
       "[Anmeldung]\r\nzugang=nicht hier\r\n"},
  };
  for (const Case& c : cases) {
    TIniFile ini(WriteFile(dir + "/Default.ini", c.file));
    std::string out;
    // "leer" exists but is empty, so the ifnot block drops "voll" and the if block prints "leer".
    // "zugang" stands in another section and therefore counts as unknown.
    ExpandTemplate(
        "___provider___ / ___hotline___ / [___leer___] / [___zugang___] / "
        "___%ifnot:isempty(leer)___voll___%end______%if:isempty(leer)___leer___%end___",
        out, FelderVariables(&ini));
    EXPECT_EQ(out, "Norlit Straße / 0800 1 / [] / [] / leer") << c.name;
  }
}

TEST(FelderVariables, KnowsNothingWithoutAnIni) {
  TTagValue v;
  EXPECT_FALSE(FelderVariables(nullptr)("provider", v));
  TMemIniFile empty;
  EXPECT_FALSE(FelderVariables(&empty)("provider", v));
}

}  // namespace
