/*
 * Checks the registry helpers that address a value by one path, with the key and the value name
 * joined by backslashes. The fixture gives each test a new store and known base paths. Raw and
 * RawText go to the store through the Win32-style calls, so a test can prepare or inspect values
 * without relying on the helpers it checks. The tests move from splitting paths through typed
 * reads with defaults and plain error codes to the User and Machine variants, which prepend the
 * configured bases.
 */
#include "foundation/reg_hdl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/test_env.h"

namespace {

using kalvar::test::MakeTempDir;

class RegHdlTest : public ::testing::Test {
 protected:
  // The bases are set again for each test because one test replaces them, and they would otherwise
  // carry over within the same process.
  void SetUp() override {
    RegSetStorePath(MakeTempDir("reg") + "/registry.db");
    SetRegBasePaths("Software\\Morvane\\Reghdl", "Software\\Morvane\\Reghdl");
  }

  // Writes a value directly, bypassing the module.
  static void Raw(HKEY root, const std::string& key, const std::string& name, DWORD type,
                  const std::string& bytes) {
    // Creates the key if it is missing, so callers need no setup of their own. The bytes are
    // stored as given: a caller who wants a terminating zero must include it in the string.
    HKEY h = 0;
    ASSERT_EQ(RegCreateKeyEx(root, key, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, name, type, bytes.data(), DWORD(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(h);
  }
  // Failures come back as text in angle brackets, so one comparison covers both value and error: a
  // missing key gives <no key>, and a missing value gives <2>, the code of ERROR_FILE_NOT_FOUND.
  static std::string RawText(HKEY root, const std::string& key, const std::string& name) {
    HKEY h = 0;
    if (RegOpenKeyEx(root, key, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    char buf[64] = {};
    DWORD size = sizeof buf, type = 0;
    LONG r = RegQueryValueEx(h, name, &type, buf, &size);
    RegCloseKey(h);
    // strnlen stops at the first zero byte or at the stored size, so a value without a terminator
    // is not read past its end.
    return r == ERROR_SUCCESS ? std::string(buf, strnlen(buf, size))
                              : "<" + std::to_string(r) + ">";
  }
  static std::string Dword(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
  static std::string Double(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
};

TEST_F(RegHdlTest, PathsNameKeyAndValue) {
  struct Case {
    const char* path;
    const char* key;  // where the value lands
    const char* name;
  };
  // Backslashes at either end are dropped, and the last remaining part is the value name. In
  // a\b\c\Wert the key is a\b\c and the name Wert. A last part of @ means the key's unnamed
  // default value, and a path of nothing but backslashes means that of the root itself.
  const Case cases[] = {
      {"\\common\\Land\\", "common", "Land"},
      {"\\\\common\\Land", "common", "Land"},
      {"Land", "", "Land"},
      {"common\\@", "common", ""},
      {"a\\b\\c\\Wert", "a\\b\\c", "Wert"},
      {"\\\\", "", ""},
  };
  for (const auto& c : cases) {
    // The path doubles as the stored text, so a value that landed in the wrong place shows which
    // case put it there.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, c.path, c.path)) << c.path;
    EXPECT_EQ(RawText(HKEY_CURRENT_USER, c.key, c.name), c.path) << c.path;
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, c.path, "default"), c.path) << c.path;
  }
  // The delete takes "@" as a name like any other.
  Raw(HKEY_CURRENT_USER, "common", "@", REG_SZ, std::string("at", 3));
  EXPECT_EQ(RegDeleteValuePath(HKEY_CURRENT_USER, "common\\@"), ERROR_SUCCESS);
  EXPECT_EQ(RawText(HKEY_CURRENT_USER, "common", "@"), "<2>");
  // The default value written by the loop is still there, so the delete took the value literally
  // named @ and not the unnamed one.
  EXPECT_EQ(RawText(HKEY_CURRENT_USER, "common", ""), "common\\@");
  EXPECT_EQ(RegDeleteValuePath(HKEY_CURRENT_USER, "common\\@"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValuePath(HKEY_CURRENT_USER, "nokey\\x"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegHdlTest, ReadsGiveTheStoredValueOrTheDefault) {
  Raw(HKEY_CURRENT_USER, "k", "two", REG_DWORD, Dword(2));
  Raw(HKEY_CURRENT_USER, "k", "zero", REG_DWORD, Dword(0));
  Raw(HKEY_CURRENT_USER, "k", "one", REG_DWORD, Dword(1));
  // The eight bytes are abc, a zero, def and the final zero. Reading as text must stop at the
  // first zero. The length also equals that of a double, so the float read below can refuse it
  // only by its type.
  Raw(HKEY_CURRENT_USER, "k", "text", REG_SZ, std::string("abc\0def", 8));
  Raw(HKEY_CURRENT_USER, "k", "terminator", REG_SZ, std::string(1, '\0'));
  Raw(HKEY_CURRENT_USER, "k", "nothing", REG_SZ, "");
  Raw(HKEY_CURRENT_USER, "k", "unterminated", REG_SZ, "xyz");
  Raw(HKEY_CURRENT_USER, "k", "expand", REG_EXPAND_SZ, std::string("%x%", 4));
  // With its terminator this fills 2048 bytes, the most a string read accepts. The next value
  // needs 2049 and gives the default instead of a shortened text.
  Raw(HKEY_CURRENT_USER, "k", "fits", REG_SZ, std::string(2047, 'f') + '\0');
  Raw(HKEY_CURRENT_USER, "k", "long", REG_SZ, std::string(2048, 'l') + '\0');
  Raw(HKEY_CURRENT_USER, "k", "float", REG_BINARY, Double(2.5));
  Raw(HKEY_CURRENT_USER, "k", "short", REG_BINARY, "abcd");
  // Four bytes, the right size for an integer but stored as binary, so the integer read must
  // return its default.
  Raw(HKEY_CURRENT_USER, "k", "dwordtext", REG_BINARY, Dword(7));

  struct IntCase {
    const char* name;
    int32_t def;
    int32_t expected;
  };
  for (const auto& c : {IntCase{"two", -1, 2}, IntCase{"missing", -1, -1}, IntCase{"text", 5, 5},
                        IntCase{"dwordtext", 5, 5}}) {
    EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, std::string("k\\") + c.name, c.def), c.expected)
        << c.name;
  }
  struct BoolCase {
    const char* name;
    bool def;
    bool expected;
  };
  // Only 0 and 1 count as a stored bool. The value 2 is neither, so the result follows the default
  // in both directions.
  for (const auto& c : {BoolCase{"two", true, true}, BoolCase{"two", false, false},
                        BoolCase{"zero", true, false}, BoolCase{"one", false, true},
                        BoolCase{"missing", true, true}, BoolCase{"text", false, false}}) {
    EXPECT_EQ(RegReadBool(HKEY_CURRENT_USER, std::string("k\\") + c.name, c.def), c.expected)
        << c.name << " default " << c.def;
  }
  struct StringCase {
    const char* name;
    std::string expected;
  };
  // An empty value and one holding just a terminator are real empty strings, not missing ones.
  // REG_EXPAND_SZ counts as another type and gives the default.
  for (const auto& c :
       {StringCase{"text", "abc"}, StringCase{"terminator", ""}, StringCase{"nothing", ""},
        StringCase{"unterminated", "xyz"}, StringCase{"expand", "default"},
        StringCase{"two", "default"}, StringCase{"missing", "default"},
        StringCase{"fits", std::string(2047, 'f')}, StringCase{"long", "default"}}) {
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, std::string("k\\") + c.name, "default"), c.expected)
        << c.name;
  }
  struct FloatCase {
    const char* name;
    double expected;
  };
  for (const auto& c : {FloatCase{"float", 2.5}, FloatCase{"missing", -1.0}, FloatCase{"two", -1.0},
                        FloatCase{"short", -1.0}, FloatCase{"text", -1.0}}) {
    EXPECT_EQ(RegReadFloat(HKEY_CURRENT_USER, std::string("k\\") + c.name, -1.0), c.expected)
        << c.name;
  }
}

TEST_F(RegHdlTest, BinaryReadsFillTheWholeBuffer) {
  Raw(HKEY_CURRENT_USER, "b", "four", REG_BINARY, "wxyz");
  Raw(HKEY_CURRENT_USER, "b", "text", REG_SZ, std::string("wxyz", 5));
  const char def[4] = {'d', 'e', 'f', '!'};
  struct Case {
    const char* path;
    DWORD size;
    std::string expected;
  };
  // The stored size must equal the requested size. Otherwise the default is copied for the full
  // requested length, never a part of the stored bytes: asking for 3 of the 4 bytes gives def and
  // not wxy.
  const Case cases[] = {
      {"b\\four", 4, "wxyz"},    {"b\\four", 3, "def"},   // longer than asked
      {"b\\four", 2, "de"},      {"b\\text", 4, "def!"},  // another type
      {"b\\missing", 4, "def!"},
  };
  for (const auto& c : cases) {
    char buf[4];
    // A known filler makes bytes that the read left untouched show up in the comparison.
    memset(buf, '?', sizeof buf);
    RegReadBinary(HKEY_CURRENT_USER, c.path, def, buf, c.size);
    EXPECT_EQ(std::string(buf, c.size), c.expected) << c.path << " " << c.size;
  }
  char big[8];
  const char bigDef[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
  RegReadBinary(HKEY_CURRENT_USER, "b\\four", bigDef, big, 8);  // shorter than asked
  EXPECT_EQ(std::string(big, 8), "12345678");
}

TEST_F(RegHdlTest, GeneralRoutinesReportWin32Codes) {
  const int32_t v = 9;
  // The doubled backslash inside the path leaves an empty key name, which is an error, unlike
  // extra backslashes at the ends.
  EXPECT_EQ(RegWriteData(HKEY_CURRENT_USER, "x\\\\y\\v", REG_DWORD, &v, 4), ERROR_BAD_PATHNAME);
  // A REG_DWORD has to be exactly 4 bytes, so a length of 2 is refused.
  EXPECT_EQ(RegWriteData(HKEY_CURRENT_USER, "x\\v", REG_DWORD, &v, 2), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegWriteData(0x1234, "x\\v", REG_DWORD, &v, 4), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegWriteData(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer\\Version",
                         REG_SZ, "7", 2),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegWriteData(HKEY_CURRENT_USER, "x\\v", REG_BINARY, "abcdef", 6), ERROR_SUCCESS);
  char buf[4];
  DWORD type = 0, size = sizeof buf;
  // The value has 6 bytes and the buffer 4. The call reports the needed size through the size
  // argument, so a caller can retry with a larger buffer.
  EXPECT_EQ(RegReadData(HKEY_CURRENT_USER, "x\\v", type, buf, size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  // The failed read left 6 in size, so it must be set back before the next call or it would claim
  // more room than the buffer has.
  size = sizeof buf;
  EXPECT_EQ(RegReadData(HKEY_CURRENT_USER, "y\\v", type, buf, size), ERROR_FILE_NOT_FOUND);
  // The outer backslashes would be dropped, but the doubled one in the middle remains, and the
  // typed writers report that as false instead of a code.
  EXPECT_FALSE(RegWriteInteger(HKEY_CURRENT_USER, "\\a\\\\b\\v\\", 1));
  EXPECT_TRUE(RegWriteBool(HKEY_CURRENT_USER, "x\\flag", true));
  EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, "x\\flag", 0), 1);
}

TEST_F(RegHdlTest, RelativeRoutinesWorkBelowTheBases) {
  ASSERT_TRUE(UserRegWriteString("start\\Land", "D"));
  EXPECT_EQ(RawText(HKEY_CURRENT_USER, "Software\\Morvane\\Reghdl\\start", "Land"), "D");

  // These bases have backslashes at both ends, and the first path below has them too. Joining must
  // still give single separators, as the raw read of the full key shows.
  SetRegBasePaths("\\software\\Norlit Internet\\Kalvar\\", "\\SOFTWARE\\Microsoft\\");
  ASSERT_TRUE(UserRegWriteString("\\common\\Land\\", "Deutschland"));
  ASSERT_TRUE(UserRegWriteInteger("common\\DialAttempts", 10));
  ASSERT_TRUE(UserRegWriteBool("common\\AutoDialOnStart", true));
  EXPECT_EQ(RawText(HKEY_CURRENT_USER, "software\\Norlit Internet\\Kalvar\\common", "Land"),
            "Deutschland");
  // The value was written as Land and is found as land, because names ignore case.
  EXPECT_EQ(UserRegReadString("common\\land", "x"), "Deutschland");
  EXPECT_EQ(UserRegReadInteger("common\\DialAttempts", 0), 10);
  EXPECT_TRUE(UserRegReadBool("common\\AutoDialOnStart", false));
  EXPECT_EQ(UserRegReadString("common\\missing", "x"), "x");
  EXPECT_EQ(UserRegDeleteValue("common\\Land"), ERROR_SUCCESS);
  EXPECT_EQ(UserRegDeleteValue("common\\Land"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(UserRegReadString("Kalvar", "none"), "none") << "the value, not the base key";

  Raw(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "MediaPath", REG_SZ,
      std::string("/usr/share/sounds", 18));
  EXPECT_EQ(MachineRegReadString("Windows\\CurrentVersion\\MediaPath", ""), "/usr/share/sounds");
  // This test never writes that value and the store is new, so the store itself has to supply it.
  EXPECT_EQ(MachineRegReadString("Internet Explorer\\Version", ""), "6.0.2900.2180");

  // Empty bases make the paths absolute below the roots.
  SetRegBasePaths("", "");
  // Changing the bases moves no data: the number written through the earlier base is found again
  // under its full path.
  EXPECT_EQ(UserRegReadInteger("software\\Norlit Internet\\Kalvar\\common\\DialAttempts", 0), 10);
  EXPECT_EQ(MachineRegReadString("Software\\Microsoft\\Internet Explorer\\Version", ""),
            "6.0.2900.2180");
  // With an empty base and a path of one part, no key is left, so the value lands directly in the
  // root.
  ASSERT_TRUE(UserRegWriteString("TopLevel", "t"));
  EXPECT_EQ(RawText(HKEY_CURRENT_USER, "", "TopLevel"), "t");
}

}  // namespace
