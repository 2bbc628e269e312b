/*
 * Checks how the program finds its folders and which of them a given file name belongs to.
 * DetectLayout takes the folder the code lies in and the environment values, looks at the files
 * around that folder, and returns either an installed layout with separate folders or one folder
 * for everything. ResolveProgramFile then picks a folder of that layout by file name. Trees builds
 * the real folders that detection needs, so it has to exist before DetectLayout is called.
 */
#include "foundation/program_places.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

using namespace kalvar::test;

namespace {

// An installation below a prefix of its own, and a build tree's program
// folder, both real folders.
struct Trees {
  // The paths end in a slash because the tests append file names and subfolders to them directly.
  std::string prefix = MakeTempDir("prefix") + "/";
  std::string bare = MakeTempDir("bare") + "/";  // a prefix without shipped data
  // This folder is called bin like an installed one, but has no share/kalvar next to it. The name
  // bin alone must not make a layout installed.
  std::string build = MakeTempDir("build") + "/bin/";
  std::string copy = MakeTempDir("copy") + "/";  // an installation with a Default.ini in bin/
  Trees() {
    WriteFile(copy + "share/kalvar/Default.ini", "[Konstanten]\n");
    // The file beside the program must outweigh the shipped data written just above. With both
    // present, copy counts as a single folder although its prefix looks like an installation.
    WriteFile(copy + "bin/Default.ini", "[Konstanten]\n");
    WriteFile(prefix + "share/kalvar/Default.ini", "[Konstanten]\n");
    WriteFile(prefix + "bin/kalvar", "");
    WriteFile(prefix + "lib/kalvar/libHooklib.so", "");
    // The program is in place but share/kalvar/Default.ini is not, so detection has to fall back
    // to the single folder.
    WriteFile(bare + "bin/kalvar", "");
    WriteFile(build + "kalvar", "");
    WriteFile(build + "Default.ini", "[Konstanten]\n");
  }
};

}  // namespace

TEST(ProgramPlaces, LayoutFollowsWhereTheCodeLiesAndTheUsersFolders) {
  Trees t;
  const std::string home = "/home/u";
  struct Case {
    const char* what;
    // The folder handed to DetectLayout. One case passes it without a final slash, yet the
    // expected results all end in one.
    std::string folder;
    Path_TEnvironment env;
    bool installed;
    std::string program, data, lib, config, state, cache;
  };
  const std::string p = t.prefix;
  // The values are, in order, the program folder override, the home folder, and the XDG folders
  // for config, state and cache. An empty string stands for an unset variable, so here the three
  // user folders come from the home folder.
  const Path_TEnvironment plain{"", home, "", "", ""};
  // An XDG value is used only when it is absolute: /x/cfg gives /x/cfg/kalvar/, while cfg is
  // ignored in favour of .config below the home folder. A final slash on the value is not doubled,
  // as /x/state/ shows. The override beats everything else: /demo becomes the one folder even
  // though the code lies in a complete installation.
  const Case cases[] = {
      {"installed, XDG unset", p + "bin/", plain, true, p + "bin/", p + "share/kalvar/",
       p + "lib/kalvar/", home + "/.config/kalvar/", home + "/.local/state/kalvar/",
       home + "/.cache/kalvar/"},
      {"installed, seen from the hook library", p + "lib/kalvar", plain, true, p + "bin/",
       p + "share/kalvar/", p + "lib/kalvar/", home + "/.config/kalvar/",
       home + "/.local/state/kalvar/", home + "/.cache/kalvar/"},
      {"installed, XDG set",
       p + "bin/",
       {"", home, "/x/cfg", "/x/state/", "/x/cache"},
       true,
       p + "bin/",
       p + "share/kalvar/",
       p + "lib/kalvar/",
       "/x/cfg/kalvar/",
       "/x/state/kalvar/",
       "/x/cache/kalvar/"},
      {"installed, relative XDG values ignored",
       p + "bin/",
       {"", home, "cfg", "st", "ca"},
       true,
       p + "bin/",
       p + "share/kalvar/",
       p + "lib/kalvar/",
       home + "/.config/kalvar/",
       home + "/.local/state/kalvar/",
       home + "/.cache/kalvar/"},
      {"build tree: Default.ini beside the program", t.build, plain, false, t.build, t.build,
       t.build, t.build, t.build, t.build},
      // A copy of the programs with "Default.ini" beside them stays one
      // folder, even in a prefix that holds an installation.
      {"Default.ini beside a program inside a prefix", t.copy + "bin/", plain, false,
       t.copy + "bin/", t.copy + "bin/", t.copy + "bin/", t.copy + "bin/", t.copy + "bin/",
       t.copy + "bin/"},
      {"prefix without shipped data", t.bare + "bin/", plain, false, t.bare + "bin/",
       t.bare + "bin/", t.bare + "bin/", t.bare + "bin/", t.bare + "bin/", t.bare + "bin/"},
      {"folder that is neither bin nor lib/kalvar", p + "share/kalvar/", plain, false,
       p + "share/kalvar/", p + "share/kalvar/", p + "share/kalvar/", p + "share/kalvar/",
       p + "share/kalvar/", p + "share/kalvar/"},
      {"program folder named by the environment",
       p + "bin/",
       {"/demo", home, "/x", "/y", "/z"},
       false,
       "/demo/",
       "/demo/",
       "/demo/",
       "/demo/",
       "/demo/",
       "/demo/"},
  };
  for (const Case& c : cases) {
    const Path_TLayout l = DetectLayout(c.folder, c.env);
    EXPECT_EQ(l.Installed, c.installed) << c.what;
    EXPECT_EQ(l.ProgramDir, c.program) << c.what;
    EXPECT_EQ(l.DataDir, c.data) << c.what;
    EXPECT_EQ(l.LibDir, c.lib) << c.what;
    EXPECT_EQ(l.ConfigDir, c.config) << c.what;
    EXPECT_EQ(l.StateDir, c.state) << c.what;
    EXPECT_EQ(l.CacheDir, c.cache) << c.what;
  }
}

TEST(ProgramPlaces, NamesGoWhereWhatTheyHoldBelongs) {
  Trees t;
  // The config value is left empty while state and cache are set, so both the fallback to the home
  // folder and the XDG values take part in the lookups below.
  const Path_TLayout installed = DetectLayout(t.prefix + "bin/", {"", "/home/u", "", "/st", "/ca"});
  ASSERT_TRUE(installed.Installed);
  const Path_TLayout build = DetectLayout(t.build, {"", "/home/u", "", "/st", "/ca"});
  ASSERT_FALSE(build.Installed);
  const std::string data = t.prefix + "share/kalvar/", lib = t.prefix + "lib/kalvar/";
  const std::string config = "/home/u/.config/kalvar/", state = "/st/kalvar/",
                    cache = "/ca/kalvar/";
  // Similar names can belong to different folders: timetable.dat is cache but timetableanswer.txt
  // is state, and Default.ini is data but entry.dun is config. Most of these files are never
  // created, so the choice has to follow from the name. A name with a subfolder goes where the
  // subfolder goes, as with help/index.html.
  const struct {
    const char* name;
    std::string folder;
  } cases[] = {
      {"Default.ini", data},
      {"help/", data},
      {"help/index.html", data},
      {"Logo_klein.bmp", data},
      {"Setup.bmp", data},
      {"mailserver.ini", data},
      {"libHooklib.so", lib},
      {"kalvar-rasd", lib},
      {"entry.dun", config},
      {"ComparisonPBK.lst", config},
      {"Dialing.log", state},
      {"SetupDialing.log", state},
      {"Dialing.log.bak", state},
      {"SessionID_Antwort.txt", state},
      {"timetableanswer.txt", state},
      {"timetable.dat", cache},
      {"pooltable.dat", cache},
      {"timetable.zip", cache},
      {"tarif.dat", cache},
      {"faq/", cache},
      {"faq/1.html", cache},
      {"update/", cache},
      {"~update0A1B.exe", cache},
  };
  for (const auto& c : cases) {
    // The name is appended unchanged, including a subfolder or a final slash, so faq/ resolves to
    // /ca/kalvar/faq/.
    EXPECT_EQ(ResolveProgramFile(installed, c.name), c.folder + c.name) << c.name;
    // The build tree keeps every name in its one folder.
    EXPECT_EQ(ResolveProgramFile(build, c.name), t.build + c.name) << c.name;
  }
}
