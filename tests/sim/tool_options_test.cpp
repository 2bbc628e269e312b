// Every command-line program answers --help and --version and refuses an
// option it doesn't know with exit status 2, instead of taking it for an
// entry, an address or a file.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/tool_options.h"
#include "support/run_tool.h"

using kalvar::test::RunTool;
using kalvar::test::ToolRun;

namespace {

const char* const kTools[] = {"rasdial",         "rasautodial",        "rasphone",
                              "kalvar-post",     "kalvar-tablewriter", "kalvar-demo-seed",
                              "kalvar-provider", "kalvar-rasd"};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(ToolOptions, EveryToolAnswersHelpAndVersionAndRefusesUnknownOptions) {
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    ToolRun help = RunTool(tool, {"--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, Lower(help.out).find("usage")) << help.out;

    ToolRun version = RunTool(tool, {"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(std::string(tool) + " " + ToolVersion() + "\n", version.out);

    ToolRun unknown = RunTool(tool, {"--no-such-option", "x"});
    EXPECT_EQ(2, unknown.status);
    // Nothing was done: the usage goes to the error output, not a dial's or
    // a table's report to the standard output.
    EXPECT_EQ("", unknown.out);
  }
}

TEST(ToolOptions, AnOptionAfterTheArgumentsIsTheToolsOwnBusiness) {
  // A password may start with "-": only leading options are options.
  ToolRun r = RunTool("rasdial", {"No such entry", "demo", "-geheim"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("No such entry")) << r.out;
}

}  // namespace
