/*
 * Runs the mail client launchers against real child processes and a local https server and checks
 * what reaches the started program or the user. Shell scripts play the mail programs and browsers:
 * each writes its arguments to a file, which the test waits for, reads and removes. The registry,
 * PATH and other environment variables decide which program a launcher finds; they are
 * process-wide, so they must be set before the launch. Failures are compared by exception type,
 * message text and error code. The web mailer tests share one server process and script its
 * answers with fault rules.
 */
#include "mail/mail_client_hdl.h"
#include "foundation/http_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "foundation/dialer_defs.h"
#include "foundation/version_hdl.h"
#include "mail/mail_server.h"
#include "platform/messages/messages.h"
#include "platform/registry/registry.h"
#include "support/capture_log.h"
#include "support/provider_process.h"
#include "support/test_env.h"

using namespace kalvar::test;

namespace {

std::string MakeScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// A program that writes the arguments it was started with, one a line, to
// Out (complete once the file exists).
std::string MakeRecorder(const std::string& path, const std::string& out) {
  // The quoted "$@" keeps an argument with blanks on one line. The lines go to a .tmp file first
  // and mv renames it, so a reader that polls for the final name does not catch a half-written
  // list.
  return MakeScript(path, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out +
                              ".tmp'\nmv '" + out + ".tmp' '" + out + "'");
}

// The arguments a recorder wrote; nullopt when it did not run within 20 s.
std::optional<std::vector<std::string>> RecordedArgs(const std::string& out) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (access(out.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A program started without arguments gives an empty vector, which is not the same as nullopt.
  // An argument that contains a line break would come back as two entries.
  std::vector<std::string> args;
  std::istringstream in(ReadFile(out));
  for (std::string line; std::getline(in, line);) args.push_back(line);
  // Removing the file makes the next call wait for a new run instead of reading this one again.
  unlink(out.c_str());
  return args;
}

using Args = std::vector<std::string>;

// Sets the key's default value, the one with the empty name; the size counts the closing NUL. A
// failed ASSERT leaves this helper but not the calling test.
void SetClassesDefault(const std::string& key, const std::string& value) {
  HKEY h = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key, KEY_ALL_ACCESS, &h), ERROR_SUCCESS) << key;
  ASSERT_EQ(RegSetValueEx(h, "", REG_SZ, value.c_str(), DWORD(value.size() + 1)), ERROR_SUCCESS);
  RegCloseKey(h);
}

void ClearClasses() {
  TRegistry reg;
  reg.RootKey = HKEY_CLASSES_ROOT;
  for (const char* k : {"\\.eml", "\\Mail.Datei", "\\.xyz"}) reg.DeleteKey(k);
}

// A desktop whose default browser is a recorder: xdg-settings names its entry.
class FakeBrowser {
 public:
  FakeBrowser() {
    dir_ = MakeTempDir("desktop");
    out_ = dir_ + "/browser.out";
    MakeRecorder(dir_ + "/bin/webby", out_);
    // The tests expect the recorder to receive the address alone, so the launcher takes the
    // program from Exec but not the --new-tab option that stands there.
    WriteFile(dir_ + "/share/applications/web.desktop",
              "[Desktop Entry]\nName=Webby\nExec=" + dir_ + "/bin/webby --new-tab %u\n");
    // The old PATH has to be saved before SetConfigured(true), which builds the new one from it;
    // the destructor restores it.
    oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    SetConfigured(true);
    setenv("XDG_DATA_HOME", (dir_ + "/share").c_str(), 1);
  }
  ~FakeBrowser() {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
  }
  // Off: nothing to fall back on either (no $BROWSER, x-www-browser or
  // xdg-open on PATH).
  void SetConfigured(bool on) {
    // On: the script names the entry and comes first on PATH, so it is found before an installed
    // xdg-settings. Off: it prints nothing and PATH holds this folder alone. It still runs then,
    // because /bin/sh is an absolute path.
    MakeScript(dir_ + "/bin/xdg-settings", on ? "echo web.desktop" : "exit 0");
    setenv("PATH", (dir_ + "/bin" + (on ? ":" + oldPath_ : "")).c_str(), 1);
    if (!on) unsetenv("BROWSER");
  }
  std::optional<Args> Started() { return RecordedArgs(out_); }
  bool Ran() const { return access(out_.c_str(), F_OK) == 0; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_, out_, oldPath_;
};

// Classes derived from E match too; other exception types pass through to gtest, which reports
// them as a failure. The message is compared whole.
template <class E>
void ExpectRaises(const std::function<void()>& f, const std::string& text, int32_t code) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), text);
    EXPECT_EQ(e.ErrorCode, code) << text;
  }
}

}  // namespace

TEST(MailClientHdl, LauncherListInItsOrder) {
  const TMailClientList& list = MailClientList();
  struct Want {
    const char* className;
    const char* clientName;
    int kind;
  };
  const Want want[] = {{"TMailClient_NorlitWebmailer", "Norlit Webmailer", 0},
                       {"TMailClient_Outlook", "Microsoft Outlook", 0},
                       {"TMailClient_OutlookExpress", "Microsoft Outlook Express", 0},
                       {"TMailClient_CustomApplication", "anderes E-Mailprogramm", 1},
                       {"TMailClient_CustomWebmailer", "anderer Webmailer", 2}};
  ASSERT_EQ(list.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    TMailClientClass c = list.Get(i);
    EXPECT_EQ(c->ClassName, want[i].className);
    EXPECT_EQ(c->ClientName(), want[i].clientName);
    EXPECT_EQ(c->ParameterKind(), want[i].kind);
    EXPECT_NE(c->Create(), nullptr);
    EXPECT_EQ(list.FindByClassName(want[i].className), c);
    EXPECT_EQ(list.IndexOf(c), i);
  }
  // The lookup by name ignores case, so this finds entry 1. The base class has a name of its own
  // but is not in the list, and gives nullptr like the empty name.
  EXPECT_EQ(list.FindByClassName("TMAILCLIENT_OUTLOOK"), list.Get(1));
  EXPECT_EQ(list.FindByClassName("TMailClient"), nullptr);
  EXPECT_EQ(list.FindByClassName(""), nullptr);
  EXPECT_EQ(TMailClient::ClientName(), "Basisklasse TMailclient");
}

TEST(MailClientHdl, ProgramForExtension) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> keys;
    const char* program;
  };
  // The command becomes lower case and is cut after .exe, so the quoted MSIMN.EXE path loses its
  // quotes and the argument /eml:%1. Without .exe, the leading quote and the trailing quotes and
  // blanks go. A variable is not expanded at this stage: %ProgramFiles% comes back as
  // %programfiles%.
  const Case cases[] = {
      {"own command, quoted .exe path with an argument",
       {{".eml\\shell\\open\\command", "\"C:\\Programme\\Outlook Express\\MSIMN.EXE\" /eml:%1"}},
       "c:\\programme\\outlook express\\msimn.exe"},
      {"through the file type",
       {{".eml", "Mail.Datei"},
        {"Mail.Datei\\shell\\open\\command", "\"%ProgramFiles%\\Mail\\x.exe\""}},
       "%programfiles%\\mail\\x.exe"},
      {"no .exe: trailing blanks and quotes go",
       {{".eml\\shell\\open\\command", "\"/usr/bin/Mailer \" \" "}},
       "/usr/bin/mailer"},
      {"file type without command", {{".eml", "Mail.Datei"}}, ""},
      {"empty file type", {{".eml", ""}}, ""},
      {"nothing registered", {}, ""},
  };
  for (const auto& c : cases) {
    ClearClasses();
    for (const auto& [k, v] : c.keys) SetClassesDefault(k, v);
    EXPECT_EQ(GetProgramForExtension("eml"), c.program) << c.what;
  }
  // Keys are looked at, never made.
  ClearClasses();
  GetProgramForExtension("xyz");
  HKEY h = 0;
  EXPECT_NE(RegOpenKeyEx(HKEY_CLASSES_ROOT, ".xyz", KEY_READ, &h), ERROR_SUCCESS);
}

TEST(MailClientHdl, OutlookExpressStartsTheRegisteredProgram) {
  std::string dir = MakeTempDir("oe");
  std::string out = dir + "/oe.out";
  MakeRecorder(dir + "/msimn", out);
  setenv("KVMAILTESTDIR", dir.c_str(), 1);
  TMailClient_OutlookExpress oe;

  // The environment variable, written in any case, stands for the folder;
  // the registered argument is not handed over.
  ClearClasses();
  SetClassesDefault(".eml\\shell\\open\\command", "%KvMailTestDir%/msimn");
  oe.Launch("1", "<m@x>", "u", "p");
  // Empty Args is not nullopt: the program must have run, and the four values given to Launch must
  // not have reached it.
  EXPECT_EQ(RecordedArgs(out), Args{});

  ClearClasses();
  ExpectRaises<mchdl_WebmailerException>(
      [&] { oe.Launch("", "", "", ""); },
      "Microsoft Outlook Express steht auf diesem Rechner nicht zur Verfügung.", 0);
  // A variable that is not set leaves nothing: still no program.
  SetClassesDefault(".eml\\shell\\open\\command", "%KVMAIL_NOT_SET%");
  ExpectRaises<mchdl_WebmailerException>(
      [&] { oe.Launch("", "", "", ""); },
      "Microsoft Outlook Express steht auf diesem Rechner nicht zur Verfügung.", 0);
  // A program is registered here but its file is absent, so the start itself fails: message and
  // ErrorCode both carry 2, and the text shows the path with the variable expanded.
  SetClassesDefault(".eml\\shell\\open\\command", "%KVMAILTESTDIR%/fehlt");
  ExpectRaises<mchdl_WebmailerException>(
      [&] { oe.Launch("", "", "", ""); },
      "Fehler beim Starten von Microsoft Outlook Express: 2 - Datei " + dir + "/fehlt", 2);
  ClearClasses();
  unsetenv("KVMAILTESTDIR");
}

TEST(MailClientHdl, OutlookAutomationIsNotAvailable) {
  TMailClient_Outlook outlook;
  ExpectRaises<mchdl_OutlookException>(
      [&] { outlook.Launch("1", "<m@x>", "u", "p"); },
      "Verknüpfung mit E-Mailprogramm: Fehler beim Verbinden mit Microsoft Outlook.", 0);
}

TEST(MailClientHdl, CustomWebmailerOpensTheAddressInTheBrowser) {
  FakeBrowser browser;
  TMailClient_CustomWebmailer web;
  // The address reaches the browser as one argument, blanks and quotes included.
  web.URL = "https://mail.example.org/?a=1&b=\"2 3\" --x";
  web.Launch("", "", "", "");
  EXPECT_EQ(browser.Started(), Args{web.URL});

  browser.SetConfigured(false);
  ExpectRaises<mchdl_WebmailerException>(
      [&] { web.Launch("", "", "", ""); },
      "Fehler beim Starten eines Webmailers \"" + web.URL +
          "\": Auf diesem System steht kein Default-Browser zur Verfügung",
      0);

  // A browser that cannot run.
  std::string bad = browser.Dir() + "/bin/broken";
  // The first literal ends after \x7f because a hex escape takes in the hex digits that follow,
  // and E is one. The file has the ELF signature but no loadable program, so it is found and then
  // fails to start.
  WriteFile(bad, std::string("\x7f"
                             "ELF\x01\x02",
                             6));
  chmod(bad.c_str(), 0755);
  WriteFile(browser.Dir() + "/share/applications/broken.desktop",
            "[Desktop Entry]\nName=Broken\nExec=" + bad + " %u\n");
  MakeScript(browser.Dir() + "/bin/xdg-settings", "echo broken.desktop");
  web.URL = "https://mail.example.org/%41";
  // ExpectRaises needs a fixed text and code, but the system's number and wording are not fixed
  // here. The message is checked up to the number, which must match ErrorCode; rfind returns 0
  // when the message starts with that text.
  try {
    web.Launch("", "", "", "");
    ADD_FAILURE() << "started a program that cannot run";
  } catch (const mchdl_WebmailerException& e) {
    EXPECT_EQ(
        e.Message().rfind("Fehler beim Starten des Webmailers \"https://mail.example.org/%41\": " +
                              std::to_string(e.ErrorCode) + " - ",
                          0),
        0u)
        << e.Message();
    EXPECT_NE(e.ErrorCode, 0);
  }
}

TEST(MailClientHdl, StartMailClientHandsTheAccountFieldsToItsLauncher) {
  std::string dir = MakeTempDir("app");
  std::string out = dir + "/app.out";
  MakeRecorder(dir + "/mail client", out);

  TMailServerAccount a;
  a.LinkClient = true;
  a.ClientClass = MailClientClassOf<TMailClient_CustomApplication>();
  a.ClientPath = dir + "/mail client";
  // The quotes hold Eingang 2 together and are dropped, and %1 is passed on literally instead of
  // being replaced. This gives three arguments.
  a.ClientParams = "-inbox \"Eingang 2\" %1";
  a.StartMailClient("7", "<m@x>", "192.0.2.1");
  EXPECT_EQ(RecordedArgs(out), (Args{"-inbox", "Eingang 2", "%1"}));

  // Not linked, or no launcher: nothing starts.
  a.LinkClient = false;
  a.StartMailClient("7", "<m@x>", "192.0.2.1");
  a.LinkClient = true;
  a.ClientClass = nullptr;
  a.StartMailClient("7", "<m@x>", "192.0.2.1");
  // RecordedArgs removed the file after the first start, so a file here would come from one of the
  // two calls above.
  EXPECT_NE(access(out.c_str(), F_OK), 0);

  // A program that is missing is not reported.
  a.ClientClass = MailClientClassOf<TMailClient_CustomApplication>();
  a.ClientPath = dir + "/fehlt";
  EXPECT_NO_THROW(a.StartMailClient("7", "<m@x>", "192.0.2.1"));

  // The launcher's errors pass on.
  a.ClientClass = MailClientClassOf<TMailClient_Outlook>();
  EXPECT_THROW(a.StartMailClient("7", "<m@x>", "192.0.2.1"), mchdl_OutlookException);

  FakeBrowser browser;
  a.ClientClass = MailClientClassOf<TMailClient_CustomWebmailer>();
  a.WebmailerURL = "https://webmail.example.org/";
  a.StartMailClient("7", "<m@x>", "192.0.2.1");
  EXPECT_EQ(browser.Started(), Args{"https://webmail.example.org/"});
}

// ---------------------------------------------------------------------------
// The provider's web mailer, against the local provider server over https.

class NorlitWebmailer : public ::testing::Test {
 protected:
  // Runs once for the suite. The server must be up before the ini file is written, since its
  // certificate file and port go into it, and the launchers created later are expected to take
  // their LoginURL from these settings.
  static void SetUpTestSuite() {
    SetMainThread();
    server_ = new ProviderProcess();
    std::string dir = MakeTempDir("program");
    setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
    LoadDialerDefs(WriteFile(
        dir + "/Default.ini",
        "[Konstanten]\ncDialDef_CAFile=" + server_->CaFile() +
            "\ncDialDef_WebmailHost=127.0.0.1:" + std::to_string(server_->HttpsPort()) + "\n"));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    unsetenv("KALVAR_PROGRAM_DIR");
  }
  void TearDown() override { server_->ClearFaults(); }
  static ProviderProcess& Server() { return *server_; }
  static RecordedRequest LastRequest() { return Server().Requests().back(); }

  static ProviderProcess* server_;
};
ProviderProcess* NorlitWebmailer::server_ = nullptr;

TEST_F(NorlitWebmailer, LoginPostsTheFormAndOpensTheRedirectInTheBrowser) {
  FakeBrowser browser;
  ASSERT_TRUE(
      Server().AddFault("match=/Webmail/LoginByMailbox status=302 "
                        "location=\"https://webmail.example.org/sid=4711 &x\""));
  TMailClient_NorlitWebmailer web;
  EXPECT_EQ(web.LoginURL, "https://127.0.0.1:" + std::to_string(Server().HttpsPort()) +
                              "/Webmail/LoginByMailbox");
  web.ClientIP = "192.0.2.17";
  web.Launch("17 a", "<abc&def=1@host>", "kunde@norlit.example", "p&ss=wört +%");

  EXPECT_EQ(browser.Started(), Args{"https://webmail.example.org/sid=4711 &x"});
  RecordedRequest r = LastRequest();
  EXPECT_EQ(r.scheme, "https");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/Webmail/LoginByMailbox");
  EXPECT_EQ(r.Header("Pragma"), "no-cache");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  // The values are form-encoded as Latin-1: ö becomes the single byte %F6, the blank in "17 a"
  // becomes +, a literal + becomes %2B, and @ stays as it is. The app field holds the version of
  // the running test program.
  EXPECT_EQ(r.body, "user=kunde@norlit.example&pass=p%26ss%3Dw%F6rt+%2B%25&app=" +
                        HTTPEncode(GetFileVersionString("/proc/self/exe")) +
                        "&ip=192.0.2.17&mid=%3Cabc%26def%3D1@host%3E&uid=17+a");

  // No browser.
  browser.SetConfigured(false);
  // The 302 rule is still in force, so what fails here is the missing browser and not the log-in.
  ExpectRaises<mchdl_WebmailerException>(
      [&] { web.Launch("1", "", "u", "p"); },
      "Fehler beim Starten des Norlit Webmailers: Auf diesem System ist kein Standardbrowser "
      "konfiguriert!",
      0);
}

TEST_F(NorlitWebmailer, RefusalsCarryTheServerStatus) {
  struct Case {
    const char* rule;  // empty: the server's own answer to an unknown mailbox
    const char* text;
    int32_t code;
  };
  // 401, 404, 423 and 503 have texts of their own, which quote X-RPC-Status as received, even when
  // it is empty. 500 and 200 share a text that shows the HTTP status, so the 9 in the header does
  // not appear. 200 is refused because a log-in succeeds by a redirect.
  const Case cases[] = {
      {"status=401 header=\"X-RPC-Status: 17 Passwort\"", "Falsches Passwort (Error 17 Passwort)",
       401},
      {"status=401 header=\"X-RPC-Status: \"", "Falsches Passwort (Error )", 401},
      {"", "Benutzer unbekannt (Error USER_UNKNOWN)", 404},
      {"status=423 header=\"X-RPC-Status: 5\"", "Benutzer gesperrt (Error 5)", 423},
      {"status=503 header=\"X-RPC-Status: wartung\"", "System nicht verfügbar (Error wartung)",
       503},
      {"status=500 header=\"X-RPC-Status: 9\"", "Ungültige Serverantwort (Fehler 500)", 500},
      {"status=200", "Ungültige Serverantwort (Fehler 200)", 200},
  };
  FakeBrowser browser;
  for (const auto& c : cases) {
    // The rule of the case before would otherwise still answer, and the case with the empty rule
    // would not get the server's own reply.
    ASSERT_TRUE(Server().ClearFaults());
    if (*c.rule) {
      ASSERT_TRUE(Server().AddFault(std::string("match=/Webmail/LoginByMailbox ") + c.rule));
    }
    TMailClient_NorlitWebmailer web;
    ExpectRaises<mchdl_NorlitWebmailerException>([&] { web.Launch("1", "<m@x>", "u", "p"); },
                                                 c.text, c.code);
  }
  EXPECT_FALSE(browser.Ran());

  // No server at all: the client's own code.
  TMailClient_NorlitWebmailer web;
  // Port 1 is expected to have no listener, so the connection fails before there is an HTTP
  // status. Codes from 12000 up are the WinINet range, which keeps them apart from a status such
  // as 500.
  web.LoginURL = "https://127.0.0.1:1/Webmail/LoginByMailbox";
  try {
    web.Launch("1", "", "u", "p");
    ADD_FAILURE();
  } catch (const mchdl_NorlitWebmailerException& e) {
    EXPECT_EQ(e.Message(), "Ungültige Serverantwort (Fehler " + std::to_string(e.ErrorCode) + ")");
    EXPECT_GE(e.ErrorCode, 12000);
  }
}

TEST_F(NorlitWebmailer, AccountUsesTheTypedPasswordWhenNoneIsStored) {
  FakeBrowser browser;
  ASSERT_TRUE(
      Server().AddFault("match=/Webmail/LoginByMailbox status=302 location=https://w.example/"));
  TMailServerAccount a;
  a.LinkClient = true;
  a.ClientClass = MailClientClassOf<TMailClient_NorlitWebmailer>();
  a.UserName = "kunde";
  a.AskedPassword = "getippt";
  a.StartMailClient("3", "<m@x>", "198.51.100.4");
  EXPECT_EQ(browser.Started(), Args{"https://w.example/"});
  std::string body = LastRequest().body;
  EXPECT_NE(body.find("user=kunde&pass=getippt&"), std::string::npos) << body;
  EXPECT_NE(body.find("&ip=198.51.100.4&mid=%3Cm@x%3E&uid=3"), std::string::npos) << body;

  // AskedPassword still holds "getippt", so this shows that a stored password goes first.
  a.Password = "gespeichert";
  a.StartMailClient("3", "<m@x>", "198.51.100.4");
  EXPECT_TRUE(browser.Started());
  EXPECT_NE(LastRequest().body.find("&pass=gespeichert&"), std::string::npos);
}

// The browser gets the redirect only as an http or https address (a relative
// one against the log-in address); anything else opens the web mailer's start
// page, and the log says why.
TEST_F(NorlitWebmailer, OnlyAnHttpRedirectReachesTheBrowser) {
  const std::string origin = "https://127.0.0.1:" + std::to_string(Server().HttpsPort());
  struct Case {
    const char* location;  // nullptr: no Location header at all
    std::string opened;    // empty: the start page, with a log line
  };
  // A relative Location replaces the last part of /Webmail/LoginByMailbox, so Mailbox?session=5
  // becomes /Webmail/Mailbox?session=5, and //other.example/x takes over just the scheme. A
  // leading dash is refused instead of being resolved, since a browser could read such a value as
  // an option.
  const Case cases[] = {
      {"https://webmail.example.org/sid=1", "https://webmail.example.org/sid=1"},
      {"http://webmail.example.org:8080/a?b=c", "http://webmail.example.org:8080/a?b=c"},
      {"/Webmail/Mailbox?session=5", origin + "/Webmail/Mailbox?session=5"},
      {"Mailbox?session=5", origin + "/Webmail/Mailbox?session=5"},
      {"//other.example/x", "https://other.example/x"},
      {"--gpu-launcher=/bin/sh", ""},
      {"-x", ""},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"data:text/html,<b>x</b>", ""},
      {"ftp://files.example/x", ""},
      {nullptr, ""},
  };
  FakeBrowser browser;
  CaptureLog log;
  for (const Case& c : cases) {
    const std::string what = c.location ? c.location : "(none)";
    SCOPED_TRACE(what);
    ASSERT_TRUE(Server().ClearFaults());
    std::string rule = "match=/Webmail/LoginByMailbox status=302";
    if (c.location) rule += std::string(" location=\"") + c.location + "\"";
    ASSERT_TRUE(Server().AddFault(rule));
    // The log is shared by the cases, so a line from a refused one would otherwise count for the
    // next.
    log.Clear();
    TMailClient_NorlitWebmailer web;
    web.Log = &log;
    web.Launch("1", "<m@x>", "u", "p");
    const bool refused = c.opened.empty();
    EXPECT_EQ(browser.Started(), Args{refused ? origin + "/" : c.opened});
    if (refused) {
      EXPECT_TRUE(log.Has("Weiterleitung \"" + std::string(c.location ? c.location : "") +
                          "\" nicht geöffnet"))
          << ::testing::PrintToString(log.Lines());
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
}
