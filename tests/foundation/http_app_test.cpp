#include "foundation/http_app.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

TEST(HttpApp, FormEncoding) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09@!$'()*-._", "AZaz09@!$'()*-._"},
      {"a b&c=d+e", "a+b%26c%3Dd%2Be"},
      {"<id%1@host>", "%3Cid%251@host%3E"},  // "@" stays, "%" is escaped
      {"ü", "%C3%BC"},
      {std::string("a\0b\r\n", 5), "a%00b%0D%0A"},
      {"\"/?#~,;:", "%22%2F%3F%23%7E%2C%3B%3A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(HTTPEncode(in), out) << in;
}
