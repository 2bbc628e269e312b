/*
 * Checks how mail servers and accounts are read, copied and stored: the text form of the
 * connection flags, the file of predefined servers, and the accounts and handler settings in the
 * registry. The registry tests share one base key, named once in a written Default.ini and deleted
 * before each test. An account's values are named by its index and a letter, such as 0g, next to a
 * common count. Tests save and load whole lists, and also read or write single values to pin down
 * the stored form.
 */
#include "mail/mail_server.h"

#include <gtest/gtest.h>

#include "foundation/codepage.h"
#include "foundation/dialer_defs.h"
#include "foundation/p_wort.h"
#include "foundation/reg_hdl.h"
#include "support/test_env.h"

using namespace kalvar::test;

namespace {

// Written into Default.ini below and used again by the tests to scramble and unscramble stored
// passwords, so both uses must stay the same.
constexpr const char* kKey = "Qx7#pL";
// There is no leading backslash here: the Reg functions take the path as it is, and DeleteKey gets
// one put in front.
constexpr const char* kBase = "software\\Kalvar Test\\Mail";

class MailServerTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The registry paths and the password key come
  // from these definitions, so they must be loaded before any account is saved or read.
  static void SetUpTestSuite() {
    std::string dir = MakeTempDir("defs");
    LoadDialerDefs(
        WriteFile(dir + "/Default.ini", std::string("[Konstanten]\ncDialDef_BasicPath=") + kBase +
                                            "\ncDialDef_PasswordKey=" + kKey + "\n"));
  }
  void SetUp() override {
    // Every test starts without a mail key.
    TRegistry reg;
    reg.DeleteKey(std::string("\\") + kBase);
  }
  // The fallback text tells a missing value from a stored empty string, which is what an account
  // without a launcher has.
  static std::string Value(const std::string& name) {
    return RegReadString(HKEY_CURRENT_USER, MailAccountsRegPath() + "\\" + name, "<none>");
  }
  static int32_t Int(const std::string& name) {
    return RegReadInteger(HKEY_CURRENT_USER, MailAccountsRegPath() + "\\" + name, -1);
  }
  static bool Exists(const std::string& name) {
    DWORD type = 0, size = 0;
    // With no buffer this asks just whether the value is there, so it serves numbers and strings
    // alike.
    return RegReadData(HKEY_CURRENT_USER, MailAccountsRegPath() + "\\" + name, type, nullptr,
                       size) == ERROR_SUCCESS;
  }
};

// Builds an account whose values depend on n, so that mixed-up accounts show in a comparison. For
// n = 3 it is an IMAP account on mail3.example.org with port 993, timeout 45003 and Active false.
// SecurePort and AskedPassword keep their defaults.
TMailServerAccount FullAccount(int n) {
  TMailServerAccount a;
  a.Title = "Konto " + std::to_string(n) + " für Jürgen";
  a.Active = n % 2 == 0;
  a.ServerType = n % 2 ? IMAP : POP3;
  a.Host = "mail" + std::to_string(n) + ".example.org";
  a.Port = 990 + n;
  a.Timeout = 45000 + n;
  a.UserName = "user" + std::to_string(n) + "@example.org";
  a.Password = "p&ss=wört " + std::to_string(n);
  a.UseSSL = true;
  a.Predefined = false;
  a.LinkClient = n % 2 == 0;
  // The remainder keeps the index inside the list however large n gets.
  a.ClientClass = MailClientList().Get(n % MailClientList().Count());
  a.ClientPath = "/opt/mail " + std::to_string(n) + "/client";
  a.ClientParams = "-inbox \"Eingang " + std::to_string(n) + "\"";
  a.WebmailerURL = "https://webmail.example.org/?acc=" + std::to_string(n);
  a.Name = "manuelle Konfiguration";
  a.Connections = ConnectionSSL;
  return a;
}

// Compares the fields FullAccount sets. SecurePort and AskedPassword are left out, so a test that
// cares about them has to check them itself. A new stored field belongs in both functions.
void ExpectSameAccount(const TMailServerAccount& got, const TMailServerAccount& want) {
  EXPECT_EQ(got.Title, want.Title);
  EXPECT_EQ(got.Active, want.Active);
  EXPECT_EQ(got.ServerType, want.ServerType);
  EXPECT_EQ(got.Host, want.Host);
  EXPECT_EQ(got.Port, want.Port);
  EXPECT_EQ(got.Timeout, want.Timeout);
  EXPECT_EQ(got.UserName, want.UserName);
  EXPECT_EQ(got.Password, want.Password);
  EXPECT_EQ(got.UseSSL, want.UseSSL);
  EXPECT_EQ(got.Predefined, want.Predefined);
  EXPECT_EQ(got.LinkClient, want.LinkClient);
  EXPECT_EQ(got.ClientClass, want.ClientClass);
  EXPECT_EQ(got.ClientPath, want.ClientPath);
  EXPECT_EQ(got.ClientParams, want.ClientParams);
  EXPECT_EQ(got.WebmailerURL, want.WebmailerURL);
  EXPECT_EQ(got.Name, want.Name);
  EXPECT_EQ(got.Connections, want.Connections);
}

// Writes accounts 0 to count - 1 to the same path each time, so a second call meets the values of
// the first.
void SaveAccounts(int count) {
  TMailServerAccountList list;
  for (int i = 0; i < count; ++i) list.Add(std::make_unique<TMailServerAccount>(FullAccount(i)));
  list.SaveToRegistry(MailAccountsRegPath());
}

}  // namespace

TEST(MailServerConnections, TextFormBothWays) {
  struct Case {
    const char* text;
    TConnections flags;
  };
  // Words are split at commas and blanks, quotes are removed, case is ignored and unknown words
  // are skipped. So " \"ssl\" , x" yields "ssl" and "x", and just the SSL flag is set.
  const Case reads[] = {
      {"normal,ssl", ConnectionNormal | ConnectionSSL},
      {"ssl", ConnectionSSL},
      {"Normal", ConnectionNormal},
      {"SSL normal", ConnectionNormal | ConnectionSSL},  // a blank separates too
      {" \"ssl\" , x", ConnectionSSL},
      {"normalssl", 0},
      {"", 0},
  };
  for (const auto& c : reads) {
    TMailServer s;
    // Both flags are set beforehand, so texts that name no known kind must clear them rather than
    // leave them alone.
    s.Connections = ConnectionNormal | ConnectionSSL;
    s.SetConnectionsText(c.text);
    EXPECT_EQ(s.Connections, c.flags) << c.text;
  }
  const std::pair<TConnections, const char*> writes[] = {
      {ConnectionNormal | ConnectionSSL, "normal,ssl"},
      {ConnectionNormal, "normal"},
      {ConnectionSSL, "ssl"},
      {0, ""}};
  for (const auto& [flags, text] : writes) {
    TMailServer s;
    s.Connections = flags;
    EXPECT_EQ(s.GetConnectionsText(), text);
  }
}

TEST(MailServerList, ReadsThePredefinedServersInFileOrder) {
  std::string dir = MakeTempDir("servers");
  // Written in the Windows code page, as the provider ships it.
  std::string file = WriteFile(dir + "/mailserver.ini",
                               Utf8ToWin1252("[Leer]\n"
                                             "[Norlit IMAP]\nserverURL=imap.norlit.example\n"
                                             "serverTyp=IMAP\nport=143\nsecureport=993\n"
                                             "timeout=20\nconnections=ssl\n"
                                             "[Pop drei]\nserverTyp=pop3\nconnections=Normal\n"
                                             "[Müller POP]\nserverTyp=Pop\nport=x\n"));
  TMailServerList list;
  // This entry has to vanish: the file holds four sections, and a count of 5 would mean that
  // loading appends.
  list.Add(std::make_unique<TMailServer>());
  ASSERT_TRUE(list.LoadFromFile(file));
  ASSERT_EQ(list.Count(), 4);

  struct Want {
    const char* name;
    TServerTyp type;
    const char* host;
    int32_t port, securePort, timeout;
    TConnections connections;
  };
  // Keys missing from a section take defaults: POP3, port 110, secure port 993, timeout 60 and
  // both connection kinds. A port that is no number, as in port=x, falls back to 110 too. The
  // timeout is kept as the file gives it, 20 for timeout=20.
  const Want want[] = {
      {"Leer", POP3, "", 110, 993, 60, ConnectionNormal | ConnectionSSL},
      {"Norlit IMAP", IMAP, "imap.norlit.example", 143, 993, 20, ConnectionSSL},
      {"Pop drei", POP3, "", 110, 993, 60, ConnectionNormal},
      {"Müller POP", POP3, "", 110, 993, 60, ConnectionNormal | ConnectionSSL},
  };
  for (int i = 0; i < 4; ++i) {
    const TMailServer& s = *list.Get(i);
    EXPECT_EQ(s.Name, want[i].name);
    EXPECT_EQ(s.ServerType, want[i].type) << s.Name;
    EXPECT_EQ(s.Host, want[i].host) << s.Name;
    EXPECT_EQ(s.Port, want[i].port) << s.Name;
    EXPECT_EQ(s.SecurePort, want[i].securePort) << s.Name;
    EXPECT_EQ(s.Timeout, want[i].timeout) << s.Name;
    EXPECT_EQ(s.Connections, want[i].connections) << s.Name;
  }

  // A missing file (or a folder of that name) leaves the list as it was.
  EXPECT_FALSE(list.LoadFromFile(dir + "/none.ini"));
  EXPECT_FALSE(list.LoadFromFile(dir));
  EXPECT_EQ(list.Count(), 4);
}

TEST(MailServerAccount, NewAccountDefaultsAndAssign) {
  TMailServerAccount fresh;
  EXPECT_TRUE(fresh.Active);
  EXPECT_EQ(fresh.ServerType, POP3);
  EXPECT_EQ(fresh.Port, 110);
  EXPECT_EQ(fresh.SecurePort, 995);
  EXPECT_EQ(fresh.Timeout, 60000);
  EXPECT_FALSE(fresh.LinkClient);
  EXPECT_EQ(fresh.ClientClass, nullptr);
  EXPECT_EQ(fresh.Connections, 0);

  TMailServerAccount source = FullAccount(3);
  // FullAccount does not set these two fields. Values other than the defaults prove that Assign
  // copies them as well.
  source.SecurePort = 4711;
  source.AskedPassword = "getippt";
  TMailServerAccount copy;
  copy.Assign(source);
  ExpectSameAccount(copy, source);
  EXPECT_EQ(copy.SecurePort, 4711);
  EXPECT_EQ(copy.AskedPassword, "getippt");
}

TEST_F(MailServerTest, AccountsRoundTripThroughTheRegistry) {
  TMailServerAccountList list;
  for (int i = 0; i < 5; ++i)
    list.Add(std::make_unique<TMailServerAccount>())->Assign(FullAccount(i));
  // An account without a launcher is stored with an empty class name and must come back as a null
  // pointer.
  list.Get(4)->ClientClass = nullptr;
  list.Get(4)->AskedPassword = "nur im Speicher";
  list.SaveToRegistry(MailAccountsRegPath());

  // The stored form: types as numbers, the launcher by class name, the
  // password scrambled, the typed password nowhere.
  EXPECT_EQ(Int("count"), 5);
  // POP3 is stored as 1 and IMAP as 2; accounts with an even index are POP3. Changing these
  // numbers would make existing entries read as the wrong type.
  EXPECT_EQ(Int("0b"), 1);
  EXPECT_EQ(Int("1b"), 2);
  EXPECT_EQ(Value("1j"), "TMailClient_Outlook");
  EXPECT_EQ(Value("4j"), "");
  EXPECT_EQ(Value("0q"), "ssl");
  EXPECT_NE(Value("0g"), list.Get(0)->Password);
  // The stored text differs from the password, yet unscrambling it with the key from Default.ini
  // gives the password back.
  EXPECT_EQ(UnscramblePassword(kKey, Value("0g")), list.Get(0)->Password);
  for (char l = 'a'; l <= 'q'; ++l) EXPECT_NE(Value(std::string("4") + l), "nur im Speicher");

  TMailServerAccountList loaded;
  // Loading must replace this account, or the count below would be 6.
  loaded.Add(std::make_unique<TMailServerAccount>());
  loaded.LoadFromRegistry(MailAccountsRegPath());
  ASSERT_EQ(loaded.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ExpectSameAccount(*loaded.Get(i), *list.Get(i));
    EXPECT_EQ(loaded.Get(i)->AskedPassword, "");
  }
}

TEST_F(MailServerTest, SavingFewerAccountsLeavesNoValuesOfTheRemovedOnes) {
  SaveAccounts(5);
  ASSERT_TRUE(Exists("4q"));
  SaveAccounts(3);
  // Lowering the count alone is not enough: the values of accounts 3 and 4 must go too, passwords
  // included. The loop looks up the letters a to q for all five indexes and expects them for 0 to
  // 2.
  EXPECT_EQ(Int("count"), 3);
  for (int i = 0; i < 5; ++i)
    for (char l = 'a'; l <= 'q'; ++l) EXPECT_EQ(Exists(std::to_string(i) + l), i < 3) << i << l;

  // An empty list keeps only the count.
  TMailServerAccountList().SaveToRegistry(MailAccountsRegPath());
  EXPECT_EQ(Int("count"), 0);
  EXPECT_FALSE(Exists("0a"));
}

TEST_F(MailServerTest, OddOrMissingStoredValuesReadAsDefaults) {
  std::string p = MailAccountsRegPath() + "\\";
  // The count alone decides how many accounts are loaded, so account 2 appears although it has no
  // values.
  RegWriteInteger(HKEY_CURRENT_USER, p + "count", 3);
  // Account 0: only odd values.
  RegWriteInteger(HKEY_CURRENT_USER, p + "0b", 7);
  RegWriteString(HKEY_CURRENT_USER, p + "0j", "TMailClient_Unbekannt");
  RegWriteInteger(HKEY_CURRENT_USER, p + "0h", 5);     // no Boolean
  RegWriteString(HKEY_CURRENT_USER, p + "0n", "0");    // wrong type
  RegWriteString(HKEY_CURRENT_USER, p + "0d", "143");  // wrong type
  // Account 1: the launcher named in other case, stored without a password.
  RegWriteInteger(HKEY_CURRENT_USER, p + "1b", 2);
  RegWriteString(HKEY_CURRENT_USER, p + "1j", "tmailclient_customwebmailer");
  RegWriteString(HKEY_CURRENT_USER, p + "1g", ScramblePassword(kKey, ""));
  // Account 2: nothing stored at all.

  TMailServerAccountList list;
  list.LoadFromRegistry(MailAccountsRegPath());
  ASSERT_EQ(list.Count(), 3);
  const TMailServerAccount& odd = *list.Get(0);
  // The stored 7 is no known type and reads as POP3.
  EXPECT_EQ(odd.ServerType, POP3);
  EXPECT_EQ(odd.ClientClass, nullptr);
  EXPECT_FALSE(odd.UseSSL);
  EXPECT_TRUE(odd.Active);
  // A value of the wrong registry type counts as missing: the text "143" is not converted, and the
  // port is 0 as in account 2.
  EXPECT_EQ(odd.Port, 0);

  EXPECT_EQ(list.Get(1)->ServerType, IMAP);
  // Class names are matched without regard to case.
  EXPECT_EQ(list.Get(1)->ClientClass, MailClientClassOf<TMailClient_CustomWebmailer>());
  EXPECT_EQ(list.Get(1)->Password, "");

  // Defaults for missing values are not those of a newly made account: the port is 0 instead of
  // 110, the timeout 30000 instead of 60000, and LinkClient is true instead of false. Keep the two
  // sets apart when changing either.
  const TMailServerAccount& empty = *list.Get(2);
  EXPECT_EQ(empty.Title, "");
  EXPECT_EQ(empty.ServerType, POP3);
  EXPECT_EQ(empty.Port, 0);
  EXPECT_EQ(empty.Timeout, 30000);
  EXPECT_TRUE(empty.LinkClient);
  EXPECT_TRUE(empty.Active);
  EXPECT_TRUE(empty.Predefined);
  EXPECT_FALSE(empty.UseSSL);
  EXPECT_EQ(empty.Connections, 0);
  EXPECT_EQ(empty.SecurePort, 995);

  // No count: no accounts.
  TRegistry reg;
  reg.DeleteKey("\\" + MailAccountsRegPath());
  // The list still holds three accounts here, so loading from a missing key has to empty it.
  list.LoadFromRegistry(MailAccountsRegPath());
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(MailServerTest, HandlerSettingsDefaultAndRoundTrip) {
  EXPECT_EQ(MailHandlerRegPath(), std::string(kBase) + "\\MailHandler");
  TMailHandlerSettings s;
  // Active and Interval are set by hand first, so the checks show that loading overwrites what the
  // object held even when nothing is stored.
  s.Active = false;
  s.Interval = 0;
  LoadMailHandlerSettings(s);
  TMailHandlerSettings defaults;
  EXPECT_EQ(s.Active, defaults.Active);
  EXPECT_EQ(s.Interval, 600);
  EXPECT_FALSE(s.AllowDial);
  EXPECT_FALSE(s.PlaySound);
  EXPECT_EQ(s.SoundFile, "");
  EXPECT_TRUE(s.ShowWindow);
  EXPECT_TRUE(s.HideWindow);
  EXPECT_TRUE(s.Fadeout);

  // The flags checked above are now reversed, so a field that is not saved or not loaded would
  // come back with its default and fail.
  TMailHandlerSettings changed;
  changed.Active = false;
  changed.Interval = 90;
  changed.AllowDial = true;
  changed.PlaySound = true;
  changed.SoundFile = "/usr/share/sounds/neue Post.wav";
  changed.ShowWindow = false;
  changed.HideWindow = false;
  changed.Fadeout = false;
  SaveMailHandlerSettings(changed);
  std::string p = MailHandlerRegPath() + "\\";
  // The interval is stored as a plain number and Active as 0. The fallback of -1 would reveal a
  // value that was never written.
  EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, p + "Interval", -1), 90);
  EXPECT_EQ(RegReadInteger(HKEY_CURRENT_USER, p + "Active", -1), 0);

  TMailHandlerSettings back;
  LoadMailHandlerSettings(back);
  EXPECT_EQ(back.Active, false);
  EXPECT_EQ(back.Interval, 90);
  EXPECT_EQ(back.AllowDial, true);
  EXPECT_EQ(back.PlaySound, true);
  EXPECT_EQ(back.SoundFile, changed.SoundFile);
  EXPECT_EQ(back.ShowWindow, false);
  EXPECT_EQ(back.HideWindow, false);
  EXPECT_EQ(back.Fadeout, false);
}
