/*
 * Checks the registry through the flat Reg calls, through TRegistry and from a second process
 * working on the same store file. Each RegistryTest starts with a store of its own, so no keys
 * carry over between tests. The store path and the busy timeout hold for the whole process, and
 * tests change them freely because SetUp sets both again. Peer runs registry_peer behind two pipes
 * for the tests on sharing, locking and closing the store, and FakeDesktop provides the programs
 * behind keys that are answered from the system instead of the store.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_env.h"

// Passed to posix_spawn, so a peer gets the environment as it is when the peer starts.
extern char** environ;

namespace {

using kalvar::test::BinPath;
using kalvar::test::MakeTempDir;
using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

// A registry_peer process with a pipe to its stdin and one from its stdout.
class Peer {
 public:
  // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
  // allow.
  explicit Peer(const std::vector<std::string>& args) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // Runs after the two dup2 actions. Without it the child would keep a copy of the write end of
    // its own stdin pipe and never see the end of input when CloseInput closes the test's end.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    std::vector<std::string> all = {BinPath("registry_peer")};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of all, so that vector must be complete before this loop;
    // a later insertion could move the strings.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The child's ends must be closed here too. While the test held a write end of the output
    // pipe, ReadAll would never reach the end of the text.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  // Input is closed first, so that a peer waiting on its stdin can finish before Wait blocks on
  // it. After an earlier Wait pid_ is -1 and the second wait is skipped.
  ~Peer() {
    CloseInput();
    if (pid_ > 0) Wait();
    close(stdout_);
  }

  // Reads single bytes so that nothing after the newline is taken from the pipe. The newline is
  // dropped, and a peer that ends early gives the text so far, possibly none.
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Blocks until the peer closes its stdout, usually by ending. Call it before Wait, since a peer
  // with more output than the pipe holds cannot end until someone reads.
  std::string ReadAll() {
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(stdout_, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    return text;
  }
  void CloseInput() {
    if (stdin_ >= 0) close(stdin_);
    // The destructor calls this again after a test has done so; the -1 keeps it from closing a
    // number that may by then belong to another file.
    stdin_ = -1;
  }
  // Returns the exit code, or -1 if a signal ended the peer. Resetting pid_ keeps the destructor
  // from waiting for the same process twice.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = MakeTempDir("reg") + "/registry.db";
    RegSetStorePath(store_);
    // LockedStoreFailsEveryCallUntilReleased lowers this to 50 and may stop before raising it
    // again.
    RegSetBusyTimeout(10000);
  }

  // Opens the key if it exists already, so tests also use it to get a second handle. The caller
  // closes the handle. A failure is reported with EXPECT, as a function that returns a value
  // cannot use ASSERT.
  HKEY Create(HKEY root, const std::string& path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY h = 0;
    EXPECT_EQ(RegCreateKeyEx(root, path, access, &h), ERROR_SUCCESS) << path;
    return h;
  }
  // The length counts the terminating zero, so "hello" is stored as 6 bytes and an empty text as
  // 1.
  static LONG SetText(HKEY key, const std::string& name, const std::string& text) {
    return RegSetValueEx(key, name, REG_SZ, text.c_str(), DWORD(text.size() + 1));
  }
  // A failed read gives the error code in angle brackets, for example "<2>" for
  // ERROR_FILE_NOT_FOUND, so a comparison shows the cause.
  // TheStoreStaysOpenAndSeesAnotherProcessWriting depends on this form. strnlen stops at the
  // terminating zero but never goes past the size reported.
  static std::string Text(HKEY key, const std::string& name) {
    char buf[512] = {};
    DWORD size = sizeof buf, type = 0;
    LONG r = RegQueryValueEx(key, name, &type, buf, &size);
    if (r != ERROR_SUCCESS) return "<" + std::to_string(r) + ">";
    return std::string(buf, strnlen(buf, size));
  }
  static std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    std::string n;
    // Any error ends the list, not just ERROR_NO_MORE_ITEMS.
    for (DWORD i = 0; RegEnumKeyEx(key, i, &n) == ERROR_SUCCESS; ++i) names.push_back(n);
    return names;
  }
  static std::vector<std::string> Values(HKEY key) {
    std::vector<std::string> names;
    std::string n;
    for (DWORD i = 0; RegEnumValue(key, i, &n) == ERROR_SUCCESS; ++i) names.push_back(n);
    return names;
  }

  std::string store_;
};

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
  struct Case {
    const char* name;
    DWORD type;
    std::vector<uint8_t> bytes;
  };
  // The bytes are kept exactly as given: the DWORD is 0x12345678 with its low byte first, and the
  // binary value has zeros at its start, middle and end, where a copy made as a string would stop.
  const Case cases[] = {
      {"text", REG_SZ, {'a', 0xC3, 0xA4, 0}},
      {"expand", REG_EXPAND_SZ, {'%', 'T', '%', 0}},
      {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"binary", REG_BINARY, {0, 1, 0, 255, 0}},
      {"empty", REG_BINARY, {}},
  };
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Types");
  // For the empty case data() may be a null pointer; with a length of 0 that has to be accepted.
  for (const auto& c : cases)
    ASSERT_EQ(RegSetValueEx(k, c.name, c.type, c.bytes.data(), DWORD(c.bytes.size())),
              ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Types", KEY_READ, &k), ERROR_SUCCESS);
  for (const auto& c : cases) {
    // The buffer is larger than every case. The call changes size from 16 to the stored length,
    // for example 4 for "text", and after the resize one comparison covers both length and
    // content.
    std::vector<uint8_t> buf(16, 0xEE);
    DWORD type = 0, size = DWORD(buf.size());
    ASSERT_EQ(RegQueryValueEx(k, c.name, &type, buf.data(), &size), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    buf.resize(size);
    EXPECT_EQ(buf, c.bytes) << c.name;
  }
  RegCloseKey(k);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  HKEY k = Create(HKEY_CURRENT_USER, "Software\\Müller\\Größe");
  ASSERT_EQ(SetText(k, "Wert", "1"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(k, "Zweiter", "2"), ERROR_SUCCESS);
  // Another spelling of the same names reaches the same key and value; the
  // value keeps its first name and its place. "ß" and "ss" stay different.
  struct Case {
    const char* path;
    DWORD disposition;
  };
  // The order matters. The first case creates "grösse" as a key of its own beside "Größe", the
  // second finds that new key in upper case, and the third reaches the original, whose ß is the
  // same in both spellings.
  const Case cases[] = {
      {"SOFTWARE\\MÜLLER\\grösse", REG_CREATED_NEW_KEY},
      {"software\\müller\\GRÖSSE", REG_OPENED_EXISTING_KEY},
      {"software\\müller\\GRÖßE", REG_OPENED_EXISTING_KEY},
  };
  for (const auto& c : cases) {
    HKEY h = 0;
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, c.path, KEY_ALL_ACCESS, &h, &disp), ERROR_SUCCESS);
    EXPECT_EQ(disp, c.disposition) << c.path;
    RegCloseKey(h);
  }
  HKEY same = Create(HKEY_CURRENT_USER, "SOFTWARE\\MÜLLER\\GRÖßE");
  ASSERT_EQ(SetText(same, "WERT", "3"), ERROR_SUCCESS);
  EXPECT_EQ(Text(k, "wert"), "3");
  EXPECT_EQ(Values(k), (std::vector<std::string>{"Wert", "Zweiter"}));
  RegCloseKey(same);
  RegCloseKey(k);

  HKEY parent = Create(HKEY_CURRENT_USER, "Software\\MÜLLER");
  // Each key keeps the spelling it was created with. In upper case the two differ at S and ß, and
  // S comes first.
  EXPECT_EQ(SubKeys(parent), (std::vector<std::string>{"grösse", "Größe"}));
  RegCloseKey(parent);
  HKEY sw = Create(HKEY_CURRENT_USER, "software");
  // Several spellings of this part were used above, yet there is one key, under its first name.
  EXPECT_EQ(SubKeys(sw), (std::vector<std::string>{"Müller"}));
  RegCloseKey(sw);
}

TEST_F(RegistryTest, SubKeysEnumerateInWindowsOrder) {
  // NT keeps sub-keys sorted by their upper-case form: "10" before "2", "_"
  // after the letters, umlauts after ASCII.
  HKEY k = Create(HKEY_CURRENT_USER, "Order");
  for (const char* n : {"2", "_x", "ä", "11", "b", "Zz", "0", "A", "10", "1"})
    RegCloseKey(Create(k, n));
  // Comparing in upper case puts "b" before "Zz", which plain byte order would reverse. "_" lies
  // between "Z" and "a" in ASCII, so it comes after the letters here but would come before them in
  // lower case.
  EXPECT_EQ(SubKeys(k),
            (std::vector<std::string>{"0", "1", "10", "11", "2", "A", "b", "Zz", "_x", "ä"}));
  DWORD subKeys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKey(k, &subKeys, &values), ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 10u);
  EXPECT_EQ(values, 0u);
  RegCloseKey(k);
}

TEST_F(RegistryTest, ValuesEnumerateInCreationOrder) {
  HKEY k = Create(HKEY_CURRENT_USER, "Vals");
  for (const char* n : {"b", "a", "c", ""}) ASSERT_EQ(SetText(k, n, n), ERROR_SUCCESS);
  ASSERT_EQ(SetText(k, "b", "again"), ERROR_SUCCESS);  // keeps its place
  ASSERT_EQ(RegDeleteValue(k, "a"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(k, "A", "new"), ERROR_SUCCESS);  // goes to the end
  // Traced: b, a, c and the empty name are created, b is overwritten in place, a is removed and A
  // is added at the end.
  EXPECT_EQ(Values(k), (std::vector<std::string>{"b", "c", "", "A"}));
  std::string name;
  DWORD type = 0;
  std::vector<uint8_t> data;
  ASSERT_EQ(RegEnumValue(k, 0, &name, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // The length 6 includes the terminating zero, which is part of the stored data.
  EXPECT_EQ(std::string(data.begin(), data.end()), std::string("again", 6));
  // Four values have the indexes 0 to 3.
  EXPECT_EQ(RegEnumValue(k, 4, &name), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(Text(k, ""), "");  // the default value is the empty name
  RegCloseKey(k);
}

TEST_F(RegistryTest, QueryReportsTheSizeItNeeds) {
  HKEY k = Create(HKEY_CURRENT_USER, "Size");
  ASSERT_EQ(SetText(k, "v", "hello"), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // Without a buffer the call just reports the size and succeeds: five letters and the zero make
  // 6.
  ASSERT_EQ(RegQueryValueEx(k, "v", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, REG_SZ);
  char small[5];
  memset(small, 'x', sizeof small);
  size = sizeof small;
  // Size is the capacity on the way in and the length needed on the way out, also on this failure.
  // It has to be set again before every call, as is done for the exact buffer below.
  EXPECT_EQ(RegQueryValueEx(k, "v", &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::string(small, 5), "xxxxx") << "a too small buffer stays as it was";
  char exact[6];
  size = sizeof exact;
  ASSERT_EQ(RegQueryValueEx(k, "v", &type, exact, &size), ERROR_SUCCESS);
  EXPECT_STREQ(exact, "hello");
  // A buffer without a size is refused because its capacity is unknown. Leaving out both is
  // allowed and merely asks whether the value exists.
  EXPECT_EQ(RegQueryValueEx(k, "v", &type, exact, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(k);
}

TEST_F(RegistryTest, FailuresGiveWin32Codes) {
  HKEY k = Create(HKEY_CURRENT_USER, "Err\\Sub");
  HKEY readOnly = 0;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Err", KEY_READ, &readOnly), ERROR_SUCCESS);
  HKEY closed = Create(HKEY_CURRENT_USER, "Err");
  RegCloseKey(closed);
  uint8_t three[3] = {};
  HKEY out = 0;
  std::string name;
  struct Case {
    const char* what;
    std::function<LONG()> call;
    LONG expected;
  };
  // The calls run in the loop below, in this order and on the same handles. "Err" keeps its
  // sub-key "Sub" throughout, which is why deleting it is refused.
  const Case cases[] = {
      {"open a missing key",
       [&] { return RegOpenKeyEx(HKEY_CURRENT_USER, "Err\\None", KEY_READ, &out); },
       ERROR_FILE_NOT_FOUND},
      {"query a missing value",
       [&] { return RegQueryValueEx(k, "none", nullptr, nullptr, nullptr); }, ERROR_FILE_NOT_FOUND},
      {"delete a missing value", [&] { return RegDeleteValue(k, "none"); }, ERROR_FILE_NOT_FOUND},
      {"enumerate past the end", [&] { return RegEnumKeyEx(k, 0, &name); }, ERROR_NO_MORE_ITEMS},
      {"a closed handle", [&] { return RegQueryValueEx(closed, "", nullptr, nullptr, nullptr); },
       ERROR_INVALID_HANDLE},
      {"an unknown root", [&] { return RegOpenKeyEx(0x80000003u, "x", KEY_READ, &out); },
       ERROR_INVALID_HANDLE},
      {"delete a key with sub-keys", [&] { return RegDeleteKey(HKEY_CURRENT_USER, "Err"); },
       ERROR_ACCESS_DENIED},
      {"a leading separator",
       [&] { return RegCreateKeyEx(HKEY_CURRENT_USER, "\\Err", KEY_READ, &out); },
       ERROR_BAD_PATHNAME},
      {"an empty part",
       [&] { return RegOpenKeyEx(HKEY_CURRENT_USER, "Err\\\\Sub", KEY_READ, &out); },
       ERROR_BAD_PATHNAME},
      {"a DWORD of three bytes", [&] { return RegSetValueEx(k, "d", REG_DWORD, three, 3); },
       ERROR_INVALID_PARAMETER},
      {"a write through a read-only handle", [&] { return SetText(readOnly, "x", "y"); },
       ERROR_ACCESS_DENIED},
      {"a trailing separator is fine",
       [&] {
         // This case succeeds and so receives a handle, which it has to close itself.
         LONG r = RegOpenKeyEx(HKEY_CURRENT_USER, "Err\\Sub\\", KEY_READ, &out);
         RegCloseKey(out);
         return r;
       },
       ERROR_SUCCESS},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
  RegCloseKey(readOnly);
  RegCloseKey(k);
}

TEST_F(RegistryTest, DeletesReachEveryHandleAndEverythingBelow) {
  HKEY deep = Create(HKEY_CURRENT_USER, "Tree\\A\\B");
  ASSERT_EQ(SetText(deep, "v", "1"), ERROR_SUCCESS);
  HKEY tree = Create(HKEY_CURRENT_USER, "Tree");
  ASSERT_EQ(SetText(tree, "top", "1"), ERROR_SUCCESS);
  // A second sub-key, so that the list after deleting "A" shows that its neighbour stayed.
  RegCloseKey(Create(tree, "C"));

  // Without a sub-key only the contents go.
  ASSERT_EQ(RegDeleteTree(tree, "A"), ERROR_SUCCESS);
  // The handle was opened before the delete and is still a valid handle, so the error names the
  // deleted key and not the handle.
  EXPECT_EQ(SetText(deep, "v", "2"), ERROR_KEY_DELETED);
  EXPECT_EQ(SubKeys(tree), (std::vector<std::string>{"C"}));
  ASSERT_EQ(RegDeleteTree(tree, ""), ERROR_SUCCESS);
  EXPECT_TRUE(SubKeys(tree).empty());
  EXPECT_TRUE(Values(tree).empty());
  // The tree was emptied but not removed, so its handle can still write.
  EXPECT_EQ(SetText(tree, "still", "here"), ERROR_SUCCESS);

  // RegDeleteKey refuses a key with sub-keys, so this works because the tree was emptied before.
  // The value "still" does not stand in the way.
  ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Tree"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(tree, "still", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  // A key made again under the same name is a new key.
  RegCloseKey(Create(HKEY_CURRENT_USER, "Tree"));
  // A handle belongs to the key it was opened on and not to the path, so it does not pass over to
  // the new key.
  EXPECT_EQ(RegQueryValueEx(tree, "still", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  RegCloseKey(tree);
  RegCloseKey(deep);
}

TEST_F(RegistryTest, StoreAndItsFolderArePrivate) {
  // The folders a and b are not there yet; opening the store has to create them.
  std::string store = MakeTempDir("private") + "/a/b/registry.db";
  RegSetStorePath(store);
  HKEY k = Create(HKEY_CURRENT_USER, "x");
  ASSERT_EQ(SetText(k, "v", "secret"), ERROR_SUCCESS);
  RegCloseKey(k);
  struct stat st {};
  // The log and its index beside the store can hold the same values, so they need the same mode.
  // They are checked while this process still has the store open, since they go away when it is
  // closed.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    ASSERT_EQ(stat((store + suffix).c_str(), &st), 0) << suffix;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
  }
  ASSERT_EQ(stat((store.substr(0, store.rfind('/'))).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(RegGetStorePath(), store);
}

TEST_F(RegistryTest, DamagedOrUnreachableStoreFailsEveryCallAndIsKept) {
  std::string garbage(8192, '\0');
  // A fixed pattern (7, 138, 13 and so on) that is the same on every run and is not a valid store.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 131 + 7) & 0xFF);
  std::string damaged = WriteFile(MakeTempDir("bad") + "/registry.db", garbage);
  // The parent of this path is a plain file, so no store can be created below it.
  std::string blocked = WriteFile(MakeTempDir("file") + "/plain", "x") + "/registry.db";
  struct Store {
    std::string path;
    LONG expected;
  };
  for (const Store& s : {Store{damaged, ERROR_BADDB}, Store{blocked, ERROR_CANTOPEN}}) {
    RegSetStorePath(s.path);
    // Capturing starts before the first call, because that is the one expected to print the
    // message.
    testing::internal::CaptureStderr();
    HKEY out = 0;
    std::string name;
    DWORD n = 0;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "x", KEY_ALL_ACCESS, &out), s.expected);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "x", KEY_READ, &out), s.expected);
    // The predefined roots are used directly as handles, so these calls reach the store without a
    // key having been opened.
    EXPECT_EQ(SetText(HKEY_CURRENT_USER, "v", "1"), s.expected);
    EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, "v", nullptr, nullptr, nullptr), s.expected);
    EXPECT_EQ(RegEnumKeyEx(HKEY_CURRENT_USER, 0, &name), s.expected);
    EXPECT_EQ(RegQueryInfoKey(HKEY_CURRENT_USER, &n, &n), s.expected);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "x"), s.expected);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(s.path), std::string::npos) << err;
    // The sole newline must be the last character, although seven calls failed. With no output at
    // all both sides would be npos and this would pass, so the search for the path above is needed
    // as well.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one message, not one per call:\n" << err;
  }
  // The damaged file must not be replaced by a new store or changed in any byte.
  EXPECT_EQ(ReadFile(damaged), garbage);
}

TEST_F(RegistryTest, TwoProcessesSeeEachOthersWritesAtOnce) {
  HKEY k = Create(HKEY_CURRENT_USER, "Shared");
  ASSERT_EQ(SetText(k, "FromTest", "eins"), ERROR_SUCCESS);
  {
    // The peer asks in lower case for names written in mixed case. All output is read before Wait,
    // and the block ends this peer before the next one starts.
    Peer get({store_, "get", "shared", "fromtest"});
    EXPECT_EQ(get.ReadAll(), "eins");
    EXPECT_EQ(get.Wait(), 0);
  }
  {
    Peer set({store_, "set", "SHARED", "FromPeer", "zwei"});
    EXPECT_EQ(set.Wait(), 0);
  }
  // This handle was opened before the peer wrote, and it sees the new value without being opened
  // again.
  EXPECT_EQ(Text(k, "frompeer"), "zwei");
  RegCloseKey(k);
}

// Reads keep the one connection of the process and still see each write of
// another process as soon as it is done, also while that process goes on
// writing.
TEST_F(RegistryTest, TheStoreStaysOpenAndSeesAnotherProcessWriting) {
  HKEY k = Create(HKEY_CURRENT_USER, "Watch");
  // The peer will overwrite this one, so the loop also covers a change to an existing value and
  // not just new ones.
  ASSERT_EQ(SetText(k, "p0", "alt"), ERROR_SUCCESS);
  // Taken after the first write, when the connection is already open.
  const uint64_t opens = RegStoreOpens();
  const int n = 300;
  Peer fill({store_, "fill", "watch", "p", std::to_string(n)});
  // The peer writes p0 .. p(n-1) in order: once pI reads as I, so do all before.
  int next = 0;
  std::string last;
  // Makes a write that never shows up fail the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (next < n && std::chrono::steady_clock::now() < deadline) {
    // While waiting for p5, for example, "<2>" means not written yet and the read is repeated, and
    // "5" moves on to p6. Anything else, such as another error code or a wrong number, fails at
    // once.
    last = Text(k, "p" + std::to_string(next));
    if (last == std::to_string(next))
      ++next;
    else
      ASSERT_TRUE(last == "<2>" || (next == 0 && last == "alt")) << last;
  }
  EXPECT_EQ(next, n) << last;
  EXPECT_EQ(fill.Wait(), 0);
  // None of the many reads above opened the store again.
  EXPECT_EQ(RegStoreOpens(), opens);
  RegCloseKey(k);
}

// A process that ends leaves its writes in the store file itself, not only
// in the write-ahead log beside it (which a copy or backup of the file alone
// would miss).
TEST_F(RegistryTest, AProcessClosesTheStoreAtItsEnd) {
  const std::string dir = MakeTempDir("closed");
  // Not the store of the fixture: this process never opens it, so the peer holds the sole
  // connection and the log can go away when the peer ends.
  const std::string store = dir + "/registry.db";
  {
    Peer set({store, "set", "Ende", "Wert", "geschrieben"});
    ASSERT_EQ(set.Wait(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(store + "-wal"));
  const std::string copy = dir + "/copy.db";
  std::filesystem::copy_file(store, copy);
  // The copy has no log beside it, so the value must come from the main file.
  Peer get({copy, "get", "ende", "wert"});
  EXPECT_EQ(get.ReadAll(), "geschrieben");
  EXPECT_EQ(get.Wait(), 0);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kPerWriter = 150;
  // Two processes and two threads write at the same time, each with its own prefix, so no writer
  // overwrites the values of another.
  Peer a({store_, "fill", "Busy", "a", std::to_string(kPerWriter)});
  Peer b({store_, "fill", "Busy", "b", std::to_string(kPerWriter)});
  std::vector<std::thread> threads;
  for (const char* prefix : {"c", "d"}) {
    // The prefix is captured by value because the loop variable changes while the thread runs.
    threads.emplace_back([this, prefix] {
      for (int i = 0; i < kPerWriter; ++i) {
        // Opened anew in each round, so creating the key competes with the other writers as well.
        HKEY k = Create(HKEY_CURRENT_USER, "Busy");
        EXPECT_EQ(SetText(k, prefix + std::to_string(i), "x"), ERROR_SUCCESS);
        RegCloseKey(k);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  HKEY k = Create(HKEY_CURRENT_USER, "Busy");
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKey(k, nullptr, &values), ERROR_SUCCESS);
  // Four writers with 150 values each make 600; a lower number means that a write was reported as
  // done but lost.
  EXPECT_EQ(values, DWORD(4 * kPerWriter));
  RegCloseKey(k);
}

TEST_F(RegistryTest, LockedStoreFailsEveryCallUntilReleased) {
  struct Case {
    const char* kind;
    bool reopen;  // the store is locked before this process opens it
    LONG read;
    LONG write;
  };
  // A write lock still lets others read, while the full lock stops reads too.
  const Case cases[] = {
      {"write", false, ERROR_SUCCESS, ERROR_CANTWRITE},
      {"all", true, ERROR_CANTREAD, ERROR_CANTWRITE},
  };
  HKEY k = Create(HKEY_CURRENT_USER, "Locked");
  ASSERT_EQ(SetText(k, "v", "before"), ERROR_SUCCESS);
  RegCloseKey(k);
  for (const auto& c : cases) {
    if (c.reopen) RegSetStorePath(store_);
    // Keeps the failing calls short; with the usual 10000 each would wait that long for the lock.
    RegSetBusyTimeout(50);
    Peer lock({store_, "lock", c.kind});
    // The peer prints this once it holds the lock. Going on without waiting for it, the calls
    // could run before the store is locked.
    ASSERT_EQ(lock.ReadLine(), "locked") << c.kind;
    testing::internal::CaptureStderr();
    HKEY out = 0;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Locked", KEY_READ, &out), c.read) << c.kind;
    // If the open failed there is no key in out, so the query complains about the handle.
    // Otherwise c.read is ERROR_SUCCESS and the query must succeed as well.
    EXPECT_EQ(RegQueryValueEx(out, "v", nullptr, nullptr, nullptr),
              c.read ? ERROR_INVALID_HANDLE : c.read);
    RegCloseKey(out);
    // The second round shows that a failed write does not change how the next one fails.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(SetText(HKEY_CURRENT_USER, "v", "during"), c.write) << c.kind;
      EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Locked"), c.write) << c.kind;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("locked"), std::string::npos) << err;
    // The end of its input tells the peer to release the lock, and Wait makes sure of that before
    // the store is used again.
    lock.CloseInput();
    EXPECT_EQ(lock.Wait(), 0);
    RegSetBusyTimeout(10000);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Locked", KEY_ALL_ACCESS, &k), ERROR_SUCCESS)
        << c.kind;
    // The refused RegDeleteTree must not have removed the key or its value.
    EXPECT_EQ(Text(k, "v"), "before");
    EXPECT_EQ(SetText(HKEY_CURRENT_USER, "v", "after"), ERROR_SUCCESS);
    RegCloseKey(k);
  }
}

// A desktop whose default browser and mail program are known, made of files in
// a scratch folder: the programs exist, xdg-settings and xdg-mime name them.
class FakeDesktop {
 public:
  // The scripts webby and mailer do nothing when run; they have to exist because the command of a
  // desktop entry is looked up on the PATH.
  FakeDesktop() {
    std::string dir = MakeTempDir("desktop");
    bin_ = dir + "/bin";
    MakeScript("xdg-settings", "echo web.desktop");
    MakeScript("xdg-mime", "echo mail.desktop");
    MakeScript("webby", "");
    MakeScript("mailer", "");
    WriteFile(dir + "/share/applications/web.desktop",
              "[Desktop Entry]\nName=Webby\nExec=webby --new %u\n");
    WriteFile(dir + "/share/applications/mail.desktop",
              "[Desktop Entry]\nName=Mailer Deluxe\nExec=mailer -compose %U\n");
    oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    // The folder goes in front, so the fake xdg tools are found before real ones while other
    // programs stay reachable.
    setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/share").c_str(), 1);
  }
  ~FakeDesktop() {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
  }
  const std::string& bin() const { return bin_; }

 private:
  void MakeScript(const std::string& name, const std::string& body) {
    std::string p = WriteFile(bin_ + "/" + name, "#!/bin/sh\n" + body + "\n");
    // Without the execute bit the script would not count as a program on the PATH.
    chmod(p.c_str(), 0755);
  }
  std::string bin_, oldPath_;
};

TEST_F(RegistryTest, KeysOfOtherProgramsAreAnsweredFromThisSystem) {
  // Has to exist before the table is built and until the test ends, since its destructor restores
  // the PATH.
  FakeDesktop desktop;
  struct Case {
    HKEY root;
    const char* key;
    const char* value;
    std::string expected;
  };
  // The browser command comes from the line "Exec=webby --new %u": the program becomes its full
  // quoted path and %u becomes "%1". The mail key gives the Name of the desktop entry instead.
  const Case cases[] = {
      {HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "",
       "\"" + desktop.bin() + "/webby\" --new \"%1\""},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Clients\\Mail", "", "Mailer Deluxe"},
      {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Internet Explorer", "Version", "6.0.2900.2180"},
  };
  for (const auto& c : cases) {
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyEx(c.root, c.key, KEY_READ, &k), ERROR_SUCCESS) << c.key;
    EXPECT_EQ(Text(k, c.value), c.expected) << c.key;
    RegCloseKey(k);
    // Not ours to change.
    ASSERT_EQ(RegCreateKeyEx(c.root, c.key, KEY_ALL_ACCESS, &k), ERROR_SUCCESS) << c.key;
    // Opening with full access works; the refusal comes with the write, and the read after it
    // shows the value unchanged.
    EXPECT_EQ(SetText(k, c.value, "mine"), ERROR_ACCESS_DENIED) << c.key;
    EXPECT_EQ(Text(k, c.value), c.expected) << c.key;
    RegCloseKey(k);
  }
  // Reached through a stored parent key as well.
  HKEY sw = Create(HKEY_LOCAL_MACHINE, "software\\microsoft");
  HKEY ie = 0;
  // The name is relative to the open handle and in lower case, so the key has to be recognised by
  // its whole path, regardless of case.
  ASSERT_EQ(RegOpenKeyEx(sw, "internet explorer", KEY_READ, &ie), ERROR_SUCCESS);
  EXPECT_EQ(Text(ie, "VERSION"), "6.0.2900.2180");
  RegCloseKey(ie);
  RegCloseKey(sw);
}

TEST_F(RegistryTest, UnknownBrowserMeansNoKey) {
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // With an empty folder as the PATH neither xdg-settings nor xdg-mime is found.
  setenv("PATH", MakeTempDir("empty").c_str(), 1);
  HKEY k = 0;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Clients\\Mail", KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
  // The checks above use EXPECT, so a failure still gets here and later tests have their PATH
  // back.
  setenv("PATH", oldPath.c_str(), 1);
}

// --- TRegistry ---

TEST_F(RegistryTest, TRegistryOpensKeysRelativeAndAbsolute) {
  TRegistry reg;
  // A leading backslash starts at the root and is dropped from CurrentPath, while a trailing one
  // stays in it.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Kalvar\\", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Kalvar\\");
  // Without a leading backslash the name is taken below the open key, here Software\Kalvar.
  ASSERT_TRUE(reg.OpenKey("common", true));
  reg.WriteString("Land", "Deutschland");
  ASSERT_TRUE(reg.OpenKey("\\software\\kalvar\\COMMON", false));
  EXPECT_EQ(reg.ReadString("land"), "Deutschland");
  EXPECT_FALSE(reg.OpenKey("missing", false));
  // The path is reported as it was passed in, not in the spelling of the stored key.
  EXPECT_EQ(reg.CurrentPath(), "software\\kalvar\\COMMON") << "a failed open keeps the open key";
  EXPECT_TRUE(reg.KeyExists("\\Software\\Kalvar"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Other"));
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentKey(), 0u);
  // Without an open key the answer is false and not an exception.
  EXPECT_FALSE(reg.ValueExists("Land"));
}

TEST_F(RegistryTest, TRegistryReadsAndWritesEveryType) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\T", true));
  reg.WriteString("s", "Grüße");
  reg.WriteExpandString("e", "%HOME%");
  reg.WriteInteger("i", -5);
  reg.WriteBool("b", true);
  reg.WriteFloat("f", 1.25);
  // A date is a floating-point number of days, with .5 for noon. This value and 1.25 have exact
  // binary forms, so they can be compared for equality.
  reg.WriteDateTime("d", 38000.5);
  const uint8_t bytes[3] = {1, 0, 2};
  reg.WriteBinaryData("bin", bytes, 3);
  EXPECT_EQ(reg.ReadString("s"), "Grüße");
  EXPECT_EQ(reg.ReadString("e"), "%HOME%");
  EXPECT_EQ(reg.ReadInteger("i"), -5);
  EXPECT_TRUE(reg.ReadBool("b"));
  EXPECT_EQ(reg.ReadFloat("f"), 1.25);
  EXPECT_EQ(reg.ReadDateTime("d"), 38000.5);
  uint8_t buf[8] = {};
  // Returns the 3 bytes stored, not the size of the buffer.
  EXPECT_EQ(reg.ReadBinaryData("bin", buf, sizeof buf), 3);
  EXPECT_EQ(buf[2], 2);
  EXPECT_EQ(reg.GetDataType("s"), TRegDataType::rdString);
  EXPECT_EQ(reg.GetDataType("e"), TRegDataType::rdExpandString);
  EXPECT_EQ(reg.GetDataType("i"), TRegDataType::rdInteger);
  EXPECT_EQ(reg.GetDataType("bin"), TRegDataType::rdBinary);
  EXPECT_EQ(reg.GetDataType("none"), TRegDataType::rdUnknown);
  // "Grüße" takes 7 bytes in UTF-8, as ü and ß need two each, and the terminating zero makes 8.
  EXPECT_EQ(reg.GetDataSize("s"), 8);
  EXPECT_EQ(reg.GetDataSize("none"), -1);
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"s", "e", "i", "b", "f", "d", "bin"}));
  EXPECT_TRUE(reg.DeleteValue("s"));
  EXPECT_FALSE(reg.DeleteValue("s"));
}

TEST_F(RegistryTest, TRegistryRaisesWhereTheVclDoes) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\R", true));
  reg.WriteString("s", "x");
  reg.WriteInteger("i", 1);
  // As long as an integer but of binary type, so the cases below show that the type decides and
  // not the length.
  reg.WriteBinaryData("four", "abcd", 4);
  uint8_t buf[2];
  struct Case {
    const char* what;
    std::function<void()> call;
    bool raises;
  };
  // A missing value raises for an integer, while a string reads as empty and binary data as 0
  // bytes.
  const Case cases[] = {
      {"integer of a missing value", [&] { reg.ReadInteger("none"); }, true},
      {"integer of a string", [&] { reg.ReadInteger("s"); }, true},
      {"integer of four binary bytes", [&] { reg.ReadInteger("four"); }, true},
      {"float of an integer", [&] { reg.ReadFloat("i"); }, true},
      {"float of four bytes", [&] { reg.ReadFloat("four"); }, true},
      {"string of an integer", [&] { reg.ReadString("i"); }, true},
      {"binary larger than the buffer", [&] { reg.ReadBinaryData("four", buf, 2); }, true},
      {"string of a missing value", [&] { EXPECT_EQ(reg.ReadString("none"), ""); }, false},
      {"binary of a missing value", [&] { EXPECT_EQ(reg.ReadBinaryData("none", buf, 2), 0); },
       false},
  };
  for (const auto& c : cases) {
    if (c.raises)
      EXPECT_THROW(c.call(), ERegistryException) << c.what;
    else
      EXPECT_NO_THROW(c.call()) << c.what;
  }
  TRegistry readOnly;
  ASSERT_TRUE(readOnly.OpenKeyReadOnly("\\R"));
  EXPECT_EQ(readOnly.Access, KEY_READ);
  EXPECT_EQ(readOnly.ReadInteger("i"), 1);
  // OpenKeyReadOnly left Access at KEY_READ, so the write fails and TRegistry turns that into an
  // exception.
  EXPECT_THROW(readOnly.WriteInteger("i", 2), ERegistryException);
}

TEST_F(RegistryTest, TRegistryDeletesWholeKeysAndListsSubKeys) {
  TRegistry reg;
  for (int i = 0; i < 12; ++i) {
    // The paths are absolute, so each round starts at the root even though the key of the round
    // before is still open.
    ASSERT_TRUE(reg.OpenKey("\\Base\\autostart\\" + std::to_string(i) + "\\inner", true));
    reg.WriteInteger("Mode", i);
  }
  ASSERT_TRUE(reg.OpenKey("\\Base\\autostart", false));
  EXPECT_TRUE(reg.HasSubKeys());
  // The names are sorted as text and not as numbers, so "10" and "11" come before "2".
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"0", "1", "10", "11", "2", "3", "4", "5",
                                                         "6", "7", "8", "9"}));
  reg.CloseKey();
  EXPECT_FALSE(reg.DeleteKey(""));
  // Removes the key with everything below it, where RegDeleteKey would refuse because of the
  // sub-keys. The trailing backslash is accepted.
  EXPECT_TRUE(reg.DeleteKey("\\Base\\autostart\\"));
  EXPECT_FALSE(reg.KeyExists("\\Base\\autostart"));
  EXPECT_TRUE(reg.KeyExists("\\Base"));
  EXPECT_FALSE(reg.DeleteKey("\\Base\\autostart"));
  // An empty part inside the path is an error that CreateKey raises, unlike DeleteKey, which
  // returned false for the missing key above.
  EXPECT_THROW(reg.CreateKey("\\Bad\\\\Name"), ERegistryException);
}

}  // namespace
