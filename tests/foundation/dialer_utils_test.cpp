/*
 * Checks the helpers around the dialer: digests and the coded user name, the reading of server
 * replies, the unpacking of downloaded archives, and small text functions. Most of it concerns
 * UnzipFile, which unpacks into the folder the archive lies in, either everything or just the
 * names the caller lists. The archive tests share one pattern: make a folder with an old table,
 * put an archive into it, unpack, and compare the folder with what it was before. A refused
 * archive must leave that folder exactly as it was, so the snapshot is taken after the archive is
 * written and before the unpacking.
 */
#include "foundation/dialer_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/ek_stream.h"
#include "platform/shell/shell.h"
#include "support/temp_leftovers.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using kalvar::test::MakeTempDir;
using kalvar::test::ReadFile;
using kalvar::test::TestDir;
using kalvar::test::WriteFile;

namespace {

// One entry for MakeZip. For a Link the data is the target of the link; for a Dir it is ignored.
struct Entry {
  enum Kind { File, Dir, Link };
  std::string name;
  std::string data;
  Kind kind = File;
};

// A real archive written by libzip; entries encrypted with `method` when it is
// not ZIP_EM_NONE; stored uncompressed so that tests can find and damage data.
void MakeZip(const std::string& path, const std::vector<Entry>& entries,
             uint16_t method = ZIP_EM_NONE, const std::string& password = "") {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const Entry& e : entries) {
    if (e.kind == Entry::Dir) {
      ASSERT_GE(zip_dir_add(z, e.name.c_str(), 0), 0) << e.name;
      continue;
    }
    // The last argument 0 leaves the buffer with the caller, and libzip reads it only in
    // zip_close. The entries must therefore stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, 0);
    ASSERT_GE(idx, 0) << e.name << ": " << zip_strerror(z);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    if (method != ZIP_EM_NONE) {
      ASSERT_EQ(
          zip_file_set_encryption(z, static_cast<zip_uint64_t>(idx), method, password.c_str()), 0);
    }
    // The upper 16 bits of the external attributes hold the Unix file mode. S_IFLNK | 0777 is
    // 0xA1FF, stored as 0xA1FF0000, and that marks the entry as a symbolic link.
    if (e.kind == Entry::Link)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// Every file below dir (relative path -> contents), folders as "name/".
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> t;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    // The link is tested first because is_directory follows links and would report a link to a
    // folder as a folder.
    if (e.is_symlink())
      t[rel] = "->";
    else if (e.is_directory())
      t[rel + "/"] = "";
    else
      t[rel] = ReadFile(e.path().string());
  }
  return t;
}

// A program folder with an old dial-in table in it.
std::string FolderWithOldTable() {
  std::string dir = MakeTempDir("p");
  WriteFile(dir + "/timetable.dat", "old table");
  return dir;
}

}  // namespace

TEST(DialerUtils, DigestsAndTheCodedUserName) {
  EXPECT_EQ(MD5HexL(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5HexL("test"), "098f6bcd4621d373cade4e832627b4f6");
  EXPECT_EQ(MD5Base64("abc"), "kAFQmDzST7DWlj99KOF/cg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");

  struct Case {
    std::string user, options, coded;
  };
  // The code is the last 8 hex digits of the MD5 of the name, with the options read as a binary
  // number and combined by exclusive or. "test" ends in 2627b4f6; "00000100" is 4 and turns f6
  // into f2, "11111111" is 0xFF and turns f6 into 09. Empty options act like all zeros.
  const std::vector<Case> cases = {
      {"test", "00000100", "(A2627b4f2)test"},
      {"test", "00000000", "(A2627b4f6)test"},
      {"test", "11111111", "(A2627b409)test"},
      {"test", "", "(A2627b4f6)test"},
      // The name as passed, prefix and case included.
      {"Test", "00000000", "(A" + MD5HexL("Test").substr(24) + ")Test"},
      // Hashed as the Windows code page spells it: "ä" is the one byte 0xE4.
      {"m\xc3\xa4rz", "00000000", "(A" + MD5HexL("m\xe4rz").substr(24) + ")m\xc3\xa4rz"},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeUserName(c.user, c.options), c.coded) << c.user;
  // An option character other than 0 or 1 is an error and is not taken as 0.
  EXPECT_THROW(EncodeUserName("test", "0000010x"), std::invalid_argument);
}

TEST(DialerUtils, ServerReplyEvaluation) {
  const std::string noInfo =
      "Die vom Server erhaltene Antwort enthielt keine auswertbare Information, obwohl sie das "
      "richtige Format hatte.";
  struct Case {
    const char* what;
    std::string reply;
    int status;
    std::string message;
    std::string productId;
  };
  // Status 1 means a product id was found, 2 that only the login data was rejected, 3 all other
  // outcomes. A rejected login gives way to a product id, while any other coded error beats it. An
  // error element without a code counts as no information, not as a data error.
  const std::vector<Case> cases = {
      {"product id", "<r><output><produkt_id>DSL-1000</produkt_id></output></r>", 1, "",
       "DSL-1000"},
      {"login error and product id",
       "<r><error><ipusername code=\"3\"/></error><output><produkt_id>7</produkt_id></output></r>",
       1, "", "7"},
      {"only the password rejected", "<r><error><IPPasswort code=\"4\"/></error></r>", 2, "",
       "keep"},
      {"another error wins over a product id",
       "<r><error><ipusername code=\"3\"/><plz "
       "code=\"9\"/></error><output><produkt_id>7</produkt_id>"
       "</output></r>",
       3, "Der Server meldet einen Fehler in den Daten.", "keep"},
      {"the error element itself coded",
       "<r><error code=\"1\"><ipusername code=\"3\"/></error></r>", 3,
       "Der Server meldet einen Fehler in den Daten.", "keep"},
      {"errors without codes", "<r><error><plz/></error></r>", 3, noInfo, "keep"},
      {"nothing usable", "<r><info>hallo</info></r>", 3, noInfo, "keep"},
      {"not the format", "<r><output>", 3,
       "Die Rückgabe des Servers hat nicht das richtige Format und kann nicht ausgewertet werden.",
       "keep"},
      {"typed text that does not convert", "<r><n type=\"integer\">x</n></r>", 3,
       "Die Rückgabe des Servers hat nicht das richtige Format und kann nicht ausgewertet werden.",
       "keep"},
      {"empty", "", 3,
       "Es ist ein interner Fehler aufgetreten! Die vom Server gelieferte Fehlermeldung konnte "
       "nicht verarbeitet werden.",
       "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both start with a marker: "stale" shows that the message is overwritten in every case,
    // "keep" that the id is touched only with status 1.
    std::string message = "stale", id = "keep";
    EXPECT_EQ(EvaluateServerReply(c.reply, message, id), c.status);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(id, c.productId);
  }

  std::string path = WriteFile(MakeTempDir("r") + "/reply.xml",
                               "<r><output><produkt_id>M\xfcnchen</produkt_id></output></r>");
  // The overload for streams has to give the same result. The reply holds the single byte 0xFC for
  // "ü" and declares no encoding, yet the id comes out in UTF-8.
  EKS_TEKFileStream in(path, fmOpenRead);
  std::string message, id;
  EXPECT_EQ(EvaluateServerReply(in, message, id), 1);
  EXPECT_EQ(id, "M\xc3\xbcnchen");
}

TEST(DialerUtils, UnzipReplacesTheFilesOfTheArchiveFolder) {
  std::string dir = FolderWithOldTable();
  WriteFile(dir + "/other.txt", "stays");
  MakeZip(dir + "/timetable.zip", {{"timetable.dat", "new table"},
                                   {"pooltable.dat", "pools"},
                                   {"faq/", "", Entry::Dir},
                                   {"faq/index.html", "<html/>"},
                                   {"win\\style.css", "body{}"}});
  ASSERT_TRUE(UnzipFile(dir + "/timetable.zip", ""));
  // The whole folder is compared, so a staging folder left behind would fail here too. The archive
  // itself lies in the same folder and is taken out first.
  std::map<std::string, std::string> t = Tree(dir);
  t.erase("timetable.zip");
  EXPECT_EQ(t, (std::map<std::string, std::string>{{"timetable.dat", "new table"},
                                                   {"pooltable.dat", "pools"},
                                                   {"other.txt", "stays"},
                                                   {"faq/", ""},
                                                   {"faq/index.html", "<html/>"},
                                                   {"win/", ""},
                                                   {"win/style.css", "body{}"}}));
}

// An unpacking killed midway leaves its staging folder; the next unpacking
// into that folder clears it, but not one another process is filling.
TEST(DialerUtils, UnzipClearsStagingFoldersOfGoneProcesses) {
  const std::string dir = MakeTempDir("staging");
  const std::string staging = dir + "/" + kUnzipStagingName;
  const pid_t gone = kalvar::test::GonePid();
  // This process has to live until the unpacking is done, since its staging folder counts as in
  // use only that long.
  kalvar::test::LiveProcess live;
  // The staging name carries the process it belongs to; that is how a leftover is told from a
  // folder still being filled.
  const std::string stale = kalvar::test::TempNameOf(staging, gone);
  const std::string kept = kalvar::test::TempNameOf(staging, live.Pid());
  for (const std::string& f : {stale, kept}) {
    ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
    WriteFile(f + "/timetable.dat", "half");
  }
  MakeZip(dir + "/timetable.zip", {{"timetable.dat", "new table"}});
  ASSERT_TRUE(UnzipFile(dir + "/timetable.zip", ""));
  EXPECT_FALSE(kalvar::test::Exists(stale));
  EXPECT_TRUE(kalvar::test::Exists(kept + "/timetable.dat"));
  EXPECT_EQ(ReadFile(dir + "/timetable.dat"), "new table");
}

TEST(DialerUtils, UnzipWithAPassword) {
  struct Case {
    const char* what;
    uint16_t method;
    std::string given;
    bool ok;
  };
  const std::string pw = "tabelle2004abcd";
  // The wrong PKWARE password differs only in its last letter. The check in a PKWARE header is so
  // short that a wrong password can pass it by chance, and then only the checksum of the unpacked
  // data gives it away. A password given for a plain archive does no harm.
  const std::vector<Case> cases = {
      {"PKWARE, right password", ZIP_EM_TRAD_PKWARE, pw, true},
      {"PKWARE, wrong password", ZIP_EM_TRAD_PKWARE, "tabelle2004abce", false},
      {"PKWARE, no password", ZIP_EM_TRAD_PKWARE, "", false},
      {"AES-128, right password", ZIP_EM_AES_128, pw, true},
      {"AES-256, right password", ZIP_EM_AES_256, pw, true},
      {"AES-256, wrong password", ZIP_EM_AES_256, "falsch", false},
      {"AES-256, no password", ZIP_EM_AES_256, "", false},
      {"plain archive, password given", ZIP_EM_NONE, pw, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = FolderWithOldTable();
    MakeZip(dir + "/timetable.zip",
            {{"pooltable.dat", std::string(5000, 'p')}, {"timetable.dat", "new table"}}, c.method,
            pw);
    auto before = Tree(dir);
    EXPECT_EQ(UnzipFile(dir + "/timetable.zip", c.given, {"timetable.dat", "pooltable.dat"}), c.ok);
    if (c.ok) {
      EXPECT_EQ(ReadFile(dir + "/timetable.dat"), "new table");
    } else {
      // Not even the first entry may appear, nor may the archive be deleted after a failure.
      EXPECT_EQ(Tree(dir), before);
    }
  }
}

TEST(DialerUtils, HostileArchivesAreRefusedWhole) {
  // The process number in the name keeps test runs at the same time from sharing this folder.
  const std::string outside = TestDir() + "/outside-" + std::to_string(getpid());
  fs::create_directories(outside);
  struct Case {
    const char* what;
    Entry bad;
  };
  const std::vector<Case> cases = {
      {"parent folder", {"../evil.txt", "x"}},
      {"parent folder deeper", {"sub/../../evil.txt", "x"}},
      {"parent folder, Windows separator", {"sub\\..\\..\\evil.txt", "x"}},
      {"absolute path", {outside + "/evil.txt", "x"}},
      {"Windows drive", {"C:\\evil.txt", "x"}},
      {"symbolic link", {"pooltable.dat", outside, Entry::Link}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = FolderWithOldTable();
    // The good table comes first, so an unpacker that wrote entry by entry would have replaced the
    // old table before it met the bad one.
    MakeZip(dir + "/timetable.zip", {{"timetable.dat", "new table"}, c.bad});
    auto before = Tree(dir);
    EXPECT_FALSE(UnzipFile(dir + "/timetable.zip", ""));
    EXPECT_EQ(Tree(dir), before);
    EXPECT_TRUE(fs::is_empty(outside));
    // "../evil.txt" and "sub/../../evil.txt" both resolve to the folder above the destination,
    // which Tree does not cover.
    EXPECT_FALSE(fs::exists(fs::path(dir).parent_path() / "evil.txt"));
  }

  // A folder of the destination that is a link elsewhere is not written through.
  std::string dir = FolderWithOldTable();
  // The entry name "faq/index.html" is harmless in itself; only the link already in the
  // destination would carry the file outside.
  fs::create_directory_symlink(outside, dir + "/faq");
  MakeZip(dir + "/timetable.zip", {{"timetable.dat", "new table"}, {"faq/index.html", "x"}});
  EXPECT_FALSE(UnzipFile(dir + "/timetable.zip", ""));
  EXPECT_EQ(ReadFile(dir + "/timetable.dat"), "old table");
  EXPECT_TRUE(fs::is_empty(outside));
}

// Archives that unpack to far more than the downloads need: refused whole
// before anything is written, whether packed tightly (a zip bomb), large in
// sum, or of too many entries.
TEST(DialerUtils, ArchivesBeyondTheBoundsAreRefusedWhole) {
  // Like MakeZip but compressed at the highest level, because stored entries have a ratio of one
  // to one and could never reach the bound on tight packing.
  auto deflated = [](const std::string& path, const std::vector<Entry>& entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const Entry& e : entries) {
      zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, 0);
      ASSERT_GE(idx, 0) << e.name;
      zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 9);
    }
    ASSERT_EQ(zip_close(z), 0);
  };
  // Text that packs about as well as a real table does.
  std::string table;
  // A fixed start value gives the same table in every run; the unsigned arithmetic wraps around by
  // definition.
  uint32_t x = 4711;
  while (table.size() < 3 * 1024 * 1024) {
    x = x * 1103515245 + 12345;
    table += "0191" + std::to_string(x >> 12) + ";T" + std::to_string((x >> 8) % 16) + "\n";
  }
  const std::string zeros(100 * 1024 * 1024, '\0');
  // Three of these exceed the limit by one to three bytes: with a limit of 10 each would have 4,
  // together 12. They are stored uncompressed, so only the sum can be the reason for the refusal.
  const std::string third(kUnzipMaxUnpackedSize / 3 + 1, 'x');

  std::string dir = FolderWithOldTable();
  // The counterpart to the refusals below: a large real table must pass, even next to a small file
  // of zeros that packs very tightly.
  deflated(dir + "/timetable.zip",
           {{"timetable.dat", table}, {"leer.dat", std::string(512 * 1024, '\0')}});
  ASSERT_TRUE(UnzipFile(dir + "/timetable.zip", ""));
  EXPECT_EQ(ReadFile(dir + "/timetable.dat"), table);

  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::vector<std::string> expected;  // the names the caller asks for
  };
  const std::vector<Case> cases = {
      {"packed a thousandfold",
       [&](const std::string& a) {
         deflated(a, {{"timetable.dat", zeros}});
       },
       {"timetable.dat"}},
      {"packed tightly, small in sum",
       [&](const std::string& a) {
         deflated(a, {{"timetable.dat", zeros.substr(0, 4 * 1024 * 1024)}});
       },
       {"timetable.dat"}},
      {"too large in sum",
       [&](const std::string& a) {
         MakeZip(a, {{"timetable.dat", third}, {"pooltable.dat", third}, {"faq.html", third}});
       },
       {"timetable.dat", "pooltable.dat", "faq.html"}},
      {"too many entries",
       [&](const std::string& a) {
         std::vector<Entry> many;
         // The loop includes the limit itself and so makes one entry more than allowed.
         for (uint64_t i = 0; i <= kUnzipMaxEntries; ++i)
           many.push_back({"f" + std::to_string(i), "x"});
         MakeZip(a, many);
       },
       {"f0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = FolderWithOldTable();
    c.make(folder + "/timetable.zip");
    auto before = Tree(folder);
    EXPECT_FALSE(UnzipFile(folder + "/timetable.zip", ""));
    // Asking for few names does not get round the bounds: the last case wants only "f0", and the
    // number of entries in the archive still decides.
    EXPECT_FALSE(UnzipFile(folder + "/timetable.zip", "", c.expected));
    EXPECT_EQ(Tree(folder), before);
  }
}

TEST(DialerUtils, UnzipByExpectedNames) {
  std::string dir = FolderWithOldTable();
  MakeZip(dir + "/timetable.zip", {{"TimeTable.DAT", "new table"},
                                   {"pooltable.dat", "pools"},
                                   {"run.sh", "#!/bin/sh"},
                                   {"../evil.txt", "x"}});
  auto before = Tree(dir);
  // One missing name refuses the whole call, although the other could have been unpacked.
  EXPECT_FALSE(UnzipFile(dir + "/timetable.zip", "", {"timetable.dat", "missing.dat"}));
  // A name that leaves the folder is refused even when the caller asks for it and the archive has
  // it.
  EXPECT_FALSE(UnzipFile(dir + "/timetable.zip", "", {"../evil.txt"}));
  EXPECT_EQ(Tree(dir), before);

  // Names match without regard to case, and the file gets the name the caller used:
  // "TimeTable.DAT" becomes "timetable.dat". Entries not asked for are skipped, so the
  // "../evil.txt" in this archive does not refuse the call.
  ASSERT_TRUE(UnzipFile(dir + "/timetable.zip", "", {"timetable.dat", "pooltable.dat"}));
  auto t = Tree(dir);
  t.erase("timetable.zip");
  EXPECT_EQ(t, (std::map<std::string, std::string>{{"timetable.dat", "new table"},
                                                   {"pooltable.dat", "pools"}}));

  // Without regard to case both entries fit the one name. Neither is picked; the call fails.
  std::string twice = FolderWithOldTable();
  MakeZip(twice + "/timetable.zip", {{"timetable.dat", "one"}, {"TIMETABLE.DAT", "two"}});
  EXPECT_FALSE(UnzipFile(twice + "/timetable.zip", "", {"timetable.dat"}));
  EXPECT_EQ(ReadFile(twice + "/timetable.dat"), "old table");

  std::string linked = FolderWithOldTable();
  MakeZip(linked + "/timetable.zip", {{"timetable.dat", "/etc/passwd", Entry::Link}});
  EXPECT_FALSE(UnzipFile(linked + "/timetable.zip", "", {"timetable.dat"}));
  EXPECT_EQ(ReadFile(linked + "/timetable.dat"), "old table");
}

TEST(DialerUtils, BrokenArchivesLeaveTheOldFiles) {
  std::string dir = FolderWithOldTable();
  auto before = Tree(dir);
  EXPECT_FALSE(UnzipFile(dir + "/missing.zip", ""));
  EXPECT_FALSE(UnzipFile(dir + "/missing.zip", "", {"timetable.dat"}));
  EXPECT_EQ(Tree(dir), before);

  // The archive is built in a folder of its own, and only changed copies of its bytes reach the
  // folder under test.
  const std::string good = MakeTempDir("g") + "/good.zip";
  MakeZip(good,
          {{"pooltable.dat", "pools"}, {"timetable.dat", "NEWTABLE-" + std::string(2000, 'n')}});
  const std::string bytes = ReadFile(good);
  std::string damaged = bytes;
  // Offset 500 lies within the run of "n" and turns one of them into "N". Size and structure stay
  // valid, so only the checksum can reveal the damage, after "pooltable.dat" has already been read
  // without error.
  damaged[damaged.find("NEWTABLE-") + 500] ^= 0x20;
  // A zip file ends with an end record of at least 22 bytes, so cutting 30 bytes removes it
  // together with a piece of the directory before it.
  const std::map<std::string, std::string> archives = {
      {"not an archive", "PK but not really a zip file"},
      {"cut in half", bytes.substr(0, bytes.size() / 2)},
      {"cut before its directory", bytes.substr(0, bytes.size() - 30)},
      {"data damaged", damaged},
      {"empty file", ""},
  };
  for (const auto& [what, content] : archives) {
    SCOPED_TRACE(what);
    WriteFile(dir + "/timetable.zip", content);
    auto withArchive = Tree(dir);
    EXPECT_FALSE(UnzipFile(dir + "/timetable.zip", ""));
    EXPECT_EQ(Tree(dir), withArchive);
  }
}

TEST(DialerUtils, LoginAndProgramTexts) {
  struct Case {
    std::string in, out;
  };
  // The name runs from the first slash to the first "@" after it: "a/b/c@d@e" loses "a/" and
  // "@d@e" and leaves "b/c". Without either sign the text stays whole.
  for (const Case& c : std::vector<Case>{{"norlit/max.muster@norlit.de", "max.muster"},
                                         {"max", "max"},
                                         {"a/b/c@d@e", "b/c"},
                                         {"max@norlit.de", "max"},
                                         {"", ""}}) {
    EXPECT_EQ(ExtractUserName(c.in), c.out) << c.in;
  }
  // After a leading quote the path ends at the next quote, or at the end of the text if none
  // follows. Without a leading quote the text is cut at the first quote, which leaves the blank in
  // "firefox ". Text without quotes keeps its arguments.
  for (const Case& c : std::vector<Case>{{"\"C:\\Programme\\Browser\\browser.exe\" -nohome \"%1\"",
                                          "C:\\Programme\\Browser\\browser.exe"},
                                         {"/usr/bin/firefox %u", "/usr/bin/firefox %u"},
                                         {"firefox \"%1\"", "firefox "},
                                         {"\"unclosed", "unclosed"},
                                         {"", ""}}) {
    EXPECT_EQ(ExtractProgramPath(c.in), c.out) << c.in;
  }
}

TEST(DialerUtils, SystemTexts) {
  struct Case {
    WindowsVersion v;
    std::string version;
    DWORD build;
  };
  // When the first member is false the build is reported as 0, although 2222 was set. The minor
  // number is printed in full, "4.10" and not "4.1".
  for (const Case& c : std::vector<Case>{{{true, 5, 1, 2600}, "5.1", 2600},
                                         {{true, 5, 0, 2195}, "5.0", 2195},
                                         {{false, 4, 10, 2222}, "4.10", 0}}) {
    SetWindowsVersion(c.v);
    std::string version;
    // Starts at 1 so that the expected 0 must come from the call.
    DWORD build = 1;
    GetWindowsVersionText(version, build);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(build, c.build);
  }
  // The version set above holds beyond the loop and would otherwise reach the queries below and
  // later tests.
  ResetWindowsVersion();

  // The keys that the desktop answers in the registry.
  EXPECT_EQ(GetDefaultBrowserCommand(), DefaultBrowserCommand());
  // The expected value is asked of the desktop as well, since a fixed text would hold on one
  // machine only.
  EXPECT_EQ(GetDefaultMailClient(), DefaultMailName());
  EXPECT_FALSE(GetIEVersion().empty());
}
