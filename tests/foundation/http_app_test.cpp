#include "foundation/http_app.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(HttpApp, FormEncoding) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09@!$'()*-._", "AZaz09@!$'()*-._"},
      {"a b&c=d+e", "a+b%26c%3Dd%2Be"},
      {"<id%1@host>", "%3Cid%251@host%3E"},  // "@" stays, "%" is escaped
      // The scripts read the Windows code page: one byte per character.
      {"Müller", "M%FCller"},
      {"Straße 5", "Stra%DFe+5"},
      {"5 €", "5+%80"},
      {"Łódź", "%3F%F3d%3F"},     // characters the code page lacks
      {"M\xFCller", "M%FCller"},  // already code page bytes
      {std::string("a\0b\r\n", 5), "a%00b%0D%0A"},
      {"\"/?#~,;:", "%22%2F%3F%23%7E%2C%3B%3A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(HTTPEncode(in), out) << in;
}
