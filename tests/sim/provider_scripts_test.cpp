// The provider's scripts of the local server, spoken to by the program's own
// HTTP client, with the replies read the way the program reads them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dialer_utils.h"
#include "foundation/win_inet_http.h"
#include "platform/messages/messages.h"
#include "support/provider_process.h"
#include "support/test_env.h"

namespace kalvar::test {
namespace {

// Drives the provider's scripts end to end: a local server process is started with known accounts,
// tariffs, countries and mailboxes, and the program's HTTP client requests each script and
// compares status, headers and body. One server, held in a static pointer, serves all tests of the
// fixture, so its record of requests grows from test to test. Tests build a URL with Url, sign it
// where the script wants a signature, and pass it to Fetch, which makes a new client per request.
// The last test stands outside the fixture and starts processes of its own.
const char* const kKey = "KundenKey01";
// The server packs the timetable with this password and UnzipFile is given the same one, so both
// sides must keep using this constant.
const char* const kArchivePassword = "tabelle12342004";

// Returns the value of the first response line that starts with the name and a colon, without the
// blanks after the colon. The name is compared case-sensitively. For "Location: x" the search for
// the value starts at index 9, just behind the colon, and finds it at 10.
std::string HeaderValue(const tWinInetHttp& http, const std::string& name) {
  for (const std::string& line : http.ResponseHeaders)
    if (line.rfind(name + ":", 0) == 0)
      return line.substr(line.find_first_not_of(' ', name.size() + 1));
  // A header that was not sent reads as an empty string, the same as the table cases that expect
  // none.
  return "";
}

class ProviderScripts : public ::testing::Test {
 protected:
  // Runs once, before the first test of the fixture; the expected values in the tests below come
  // from these options. An account is user, password and product separated by blanks, so a part
  // that holds a blank itself needs quotes. A tariff is an id, a name and optional key=value
  // settings, and a mailbox may end with a state word.
  static void SetUpTestSuite() {
    SetMainThread();
    server_ = new ProviderProcess({"--base",
                                   "/kalvar/",
                                   "--base",
                                   "/",
                                   "--authkey",
                                   kKey,
                                   "--archive-password",
                                   kArchivePassword,
                                   "--account",
                                   "kunde passwort T-1",
                                   "--account",
                                   "zweiter \"mit blank\" T-2",
                                   "--account",
                                   "Müller Straße T-3",
                                   "--session",
                                   "S-17 kunde passwort",
                                   "--signup-product",
                                   "NEU-1",
                                   "--tariff",
                                   "T-1 \"Kunden Tarif\" Preis=1",
                                   "--tariff",
                                   "T-2 \"Tarif für Zwei\"",
                                   "--country",
                                   "DE",
                                   "--country",
                                   "at",
                                   "--update",
                                   "KalvarUpdate 1234 1 KalvarSetup.exe",
                                   "--mailbox",
                                   "kunde@norlit.example geheim",
                                   "--mailbox",
                                   "zu@norlit.example geheim locked",
                                   "--mailbox",
                                   "weg@norlit.example geheim unavailable"});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // One request with a fresh client; POST when body is given.
  std::unique_ptr<tWinInetHttp> Fetch(const std::string& url, const std::string* body = nullptr,
                                      bool wantDate = false) {
    auto http = std::make_unique<tWinInetHttp>();
    // The server's certificate comes from a generated CA, so https requests need this file to
    // verify it.
    http->CAFile = server_->CaFile();
    // Without the no-redirect flag the client would follow a 302, and the web mailer test could
    // not see the status and Location. The flags are added to those the client already has.
    http->RequestFlags |= INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTO_REDIRECT;
    // The pointer decides, not the length: an empty string still makes a POST, which the sign-up
    // case without fields relies on.
    if (body) {
      http->Method = "POST";
      http->RequestHeaders.push_back("Content-Type: application/x-www-form-urlencoded");
      http->SetRequestData(*body);
    }
    http->Request(url, wantDate);
    // The whole client is handed back because the tests read status, headers and data from its
    // members.
    return http;
  }
  std::string Url(const std::string& path) { return server_->HttpUrl("/kalvar/" + path); }

  // Static because SetUpTestSuite runs without a fixture object and every test object must see the
  // same server.
  static ProviderProcess* server_;
};
ProviderProcess* ProviderScripts::server_ = nullptr;

TEST_F(ProviderScripts, TariffInfoAndSignUpAnswerXmlThatTheProgramEvaluates) {
  // A server date first, so the signed requests carry "time" as in the program.
  ASSERT_EQ(Fetch(Url("servertime"), nullptr, true)->ResultCode, 200);
  // Status 1 comes with the product of the account or of the sign-up, 2 means that no account fits
  // the user and password, 3 a missing or wrong signature or an empty sign-up form. "+kunde+"
  // decodes to blanks around the name and still matches. The umlaut account is found by its
  // single-byte form, %FC, while the UTF-8 form %C3%BC gives 2.
  struct Case {
    const char* script;
    const char* key;
    const char* body;
    int status;
    const char* product;
  } cases[] = {
      {"tarifinfo?", kKey, "username=kunde&passwort=passwort", 1, "T-1"},
      {"tarifinfo?", kKey, "username=+kunde+&passwort=passwort", 1, "T-1"},
      {"tarifinfo?", kKey, "username=zweiter&passwort=mit+blank", 1, "T-2"},
      // A Windows client's form: the bytes of its code page.
      {"tarifinfo?", kKey, "username=M%FCller&passwort=Stra%DFe", 1, "T-3"},
      {"tarifinfo?", kKey, "username=M%C3%BCller&passwort=Stra%C3%9Fe", 2, ""},
      {"tarifinfo?", kKey, "username=kunde&passwort=falsch", 2, ""},
      {"tarifinfo?", kKey, "username=niemand&passwort=passwort", 2, ""},
      {"tarifinfo?", kKey, "passwort=passwort", 2, ""},
      {"tarifinfo?", "FalscherKey", "username=kunde&passwort=passwort", 3, ""},
      {"tarifinfo?", "", "username=kunde&passwort=passwort", 3, ""},
      {"anmelden?", kKey, "name=Neu&vorname=Kunde", 1, "NEU-1"},
      {"anmelden?", kKey, "", 3, ""},
      {"anmelden?", "FalscherKey", "name=Neu", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + " " + c.key + " " + c.body);
    std::string url = Url(c.script);
    // A case with an empty key goes out unsigned, which the server must answer like a wrong key.
    if (*c.key) url = tWinInetHttp::SignUrl(url, c.key);
    std::string body = c.body;
    auto http = Fetch(url, &body);
    // Refusals are told in the XML, not by the HTTP status, so the failing cases also expect 200
    // here.
    ASSERT_EQ(http->ResultCode, 200);
    std::string message, product;
    // Message and product are filled in by the call; the message is printed when the status
    // differs.
    EXPECT_EQ(EvaluateServerReply(http->GetResponseText(), message, product), c.status) << message;
    EXPECT_EQ(product, c.product);
  }
  // Entry 0 is the servertime request and entry 1 the first table case. This holds only while this
  // test is the first to use the shared server; a test or request placed before it shifts the
  // index.
  RecordedRequest first = server_->Requests()[1];
  EXPECT_NE(first.target.find("tarifinfo?time=5"), std::string::npos) << first.target;
  EXPECT_EQ(first.auth, "valid");
}

// The reply is plain key=value lines ending in CRLF, and errors also arrive with status 200. The
// last case has a known session but a wrong key and gets error=auth, so the session alone does not
// give out the access data.
TEST_F(ProviderScripts, SessionCheckGivesTheAccessDataOfASignedSession) {
  struct Case {
    const char* id;
    const char* key;
    const char* reply;
  } cases[] = {
      {"S-17", kKey, "username=kunde\r\npasswd=passwort\r\n"},
      {"S-18", kKey, "error=sessionid\r\n"},
      {"", kKey, "error=sessionid\r\n"},
      {"S-17", "FalscherKey", "error=auth\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.key);
    // The id is followed by "&" before signing, so the signature's parameters are appended behind
    // a complete sessionid parameter.
    auto http = Fetch(tWinInetHttp::SignUrl(Url("checksession?sessionid=") + c.id + "&", c.key));
    EXPECT_EQ(http->ResultCode, 200);
    EXPECT_EQ(http->GetResponseText(), c.reply);
  }
}

TEST_F(ProviderScripts, CountryFoldersHoldDocumentsAndTheDialInTableArchive) {
  // Both folders are asked for in lower case although one country was configured as "DE".
  for (const char* lc : {"de", "at"}) {
    SCOPED_TRACE(lc);
    for (const char* doc : {"agb.rtf", "sign.rtf", "infos.rtf"}) {
      auto http = Fetch(Url(std::string(lc) + "/" + doc));
      EXPECT_EQ(http->ResultCode, 200) << doc;
      EXPECT_EQ(http->GetResponseText().rfind("{\\rtf1", 0), 0u) << doc;
    }
    auto tarif = Fetch(Url(std::string(lc) + "/tarif.dat"));
    // The table is built from the --tariff options: the id becomes the section, the name becomes
    // Kurzbezeichner, and further settings follow as lines of their own. The umlaut is served as
    // the single byte FC, not as UTF-8.
    EXPECT_EQ(tarif->GetResponseText(),
              "[T-1]\r\nKurzbezeichner=Kunden Tarif\r\nPreis=1\r\n\r\n"
              "[T-2]\r\nKurzbezeichner=Tarif f\xfcr Zwei\r\n\r\n");
  }
  EXPECT_EQ(Fetch(Url("fr/tarif.dat"))->ResultCode, 404);

  // The archives unpack with the configured password, and only with it.
  std::string dir = MakeTempDir("prog");
  auto table = Fetch(Url("de/timetable.zip?produktid=T-1&ttver=0&rand=5"));
  ASSERT_EQ(table->ResultCode, 200);
  WriteFile(dir + "/timetable.zip", table->ResponseData);
  // The wrong password is tried first, while the directory holds nothing but the archive.
  EXPECT_FALSE(UnzipFile(dir + "/timetable.zip", "falsch12342004"));
  EXPECT_TRUE(UnzipFile(dir + "/timetable.zip", kArchivePassword));
  EXPECT_TRUE(std::filesystem::exists(dir + "/timetable.dat"));

  auto faq = Fetch(Url("at/faq.zip"));
  ASSERT_EQ(faq->ResultCode, 200);
  // The second archive gets its own folder, so its files don't mix with those of the first.
  std::filesystem::create_directory(dir + "/faq");
  WriteFile(dir + "/faq/faq.zip", faq->ResponseData);
  EXPECT_TRUE(UnzipFile(dir + "/faq/faq.zip", ""));
  EXPECT_TRUE(std::filesystem::exists(dir + "/faq/index.html"));

  // The conditional download of the program: not modified since the last copy.
  auto again = std::make_unique<tWinInetHttp>();
  // Fetch takes no extra headers, so this client is set up by hand. The date goes back exactly as
  // the server sent it, and an equal date counts as not modified. The first download had a query
  // and this one has none, so the date must not depend on the query.
  again->RequestHeaders.push_back("If-Modified-Since: " + HeaderValue(*table, "Last-Modified"));
  again->Request(Url("de/timetable.zip"), false);
  EXPECT_EQ(again->ResultCode, 304);
}

TEST_F(ProviderScripts, UpdateFolderHoldsTheInformationFileAndTheInstaller) {
  auto info = Fetch(Url("update/kalvarupdate.upi"));
  EXPECT_EQ(info->ResultCode, 200);
  // The lines repeat the --update option in order: "KalvarUpdate 1234 1 KalvarSetup.exe" gives the
  // file's name, then build, forceupdate and updatefile. The paths are requested in lower case,
  // while updatefile keeps the configured spelling.
  EXPECT_EQ(info->GetResponseText(),
            "build=1234\r\nforceupdate=1\r\nupdatefile=KalvarSetup.exe\r\n");
  auto installer = Fetch(Url("update/kalvarsetup.exe"));
  EXPECT_EQ(installer->ResultCode, 200);
  // The demo installer beside the server is the installer, signed beside it.
  EXPECT_EQ(installer->ResponseData, ReadFile(BinPath("kalvar-demo-installer")));
  auto signature = Fetch(Url("update/kalvarsetup.exe.sig"));
  EXPECT_EQ(signature->ResultCode, 200);
  EXPECT_FALSE(signature->ResponseData.empty());
  EXPECT_EQ(Fetch(Url("update/andere.upi"))->ResultCode, 404);
}

TEST_F(ProviderScripts, LifeSignAndDialInLogNeedEveryValueTheProgramSends) {
  // The parameters shared by both life-sign pages; each case appends the rest, so a case that
  // expects 400 shows which addition is missing or wrong.
  const std::string count =
      "?produktid=T-1&provider=0&user=kunde&ver=1.0.0.1&dialtime=12&trafficup=1&trafficdown=2"
      "&radiustime=60";
  const std::string log = "?provider=0&ver=1.0.0.1&winver=WinXP&fu=%28A1%29kunde";
  // LoginCount needs multi and a numeric rand. DSLLoginCount needs nummer=dsl and a fulluser
  // instead. DialinLog takes t1 and t2 with a phone number but does without them for nr=dsl; its
  // 400 case leaves out winver and fu.
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {"LoginCount.html" + count + "&nummer=0191011&multi=1&rand=17", 200},
      {"LoginCount.html" + count + "&nummer=0191011&multi=1&alive=false&rand=0", 200},
      {"LoginCount.html" + count + "&nummer=0191011&rand=17", 400},
      {"LoginCount.html" + count + "&nummer=0191011&multi=1&rand=x", 400},
      {"DSLLoginCount.html" + count + "&nummer=dsl&fulluser=nl%2Fkunde%40dsl&rand=3", 200},
      {"DSLLoginCount.html" + count + "&nummer=0191011&fulluser=x&rand=3", 400},
      {"DSLLoginCount.html" + count + "&nummer=dsl&rand=3", 400},
      {"DialinLog.html" + log + "&nr=0191011&t1=10&t2=20&rand=99", 200},
      {"DialinLog.html" + log + "&nr=dsl&rand=99", 200},
      {"DialinLog.html?provider=0&ver=1&nr=dsl&rand=99", 400},
      {"start.html?multilink=1&dialtime=12&tarifid=T-1", 200},
  };
  for (const Case& c : cases) EXPECT_EQ(Fetch(Url(c.path))->ResultCode, c.status) << c.path;
}

TEST_F(ProviderScripts, HotlineFormNeedsItsThreeFields) {
  // The first subject contains an encoded "&" (%26), which must not split the field. The last case
  // has all three fields and is still refused, because of its recipient.
  struct Case {
    const char* body;
    int status;
  } cases[] = {
      {"recipient=0&subject=Norlit+Kalvar+Log-Datei+von+User+kunde+ReferenzNr%3A+A+%26+B"
       "&mailtext=Zeile%0A%0D",
       200},
      {"recipient=0&subject=x", 400},
      {"recipient=7&subject=x&mailtext=y", 400},
  };
  for (const Case& c : cases) {
    std::string body = c.body;
    EXPECT_EQ(Fetch(Url("supportmail"), &body)->ResultCode, c.status) << c.body;
  }
  // Without a body Fetch sends GET, which the form's script answers with 405.
  EXPECT_EQ(Fetch(Url("supportmail"))->ResultCode, 405);
}

TEST_F(ProviderScripts, WebMailerLogInRedirectsOrRefusesWithItsStatusWord) {
  // Each refusal pairs an HTTP status with a word in X-RPC-Status. The locked and the unavailable
  // mailbox are tried with their correct password, so 423 and 503 come from the configured state
  // and not from a failed log-in.
  struct Case {
    const char* user;
    const char* pass;
    int status;
    const char* rpc;
  } cases[] = {
      {"kunde%40norlit.example", "geheim", 302, ""},
      {"kunde%40norlit.example", "falsch", 401, "AUTH_FAILED"},
      {"niemand%40norlit.example", "geheim", 404, "USER_UNKNOWN"},
      {"zu%40norlit.example", "geheim", 423, "USER_LOCKED"},
      {"weg%40norlit.example", "geheim", 503, "SYSTEM_UNAVAILABLE"},
  };
  std::string url = server_->HttpsUrl("/Webmail/LoginByMailbox");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // The values are put in as they are, so they must already be form-encoded: %40 is "@", and the
    // mid decodes to "<m1@x>".
    std::string body = std::string("user=") + c.user + "&pass=" + c.pass +
                       "&app=1.0.0.1&ip=192.0.2.7&mid=%3Cm1%40x%3E&uid=17";
    auto http = Fetch(url, &body);
    EXPECT_EQ(http->ResultCode, c.status) << http->GetErrorText();
    EXPECT_EQ(HeaderValue(*http, "X-RPC-Status"), c.rpc);
    if (c.status == 302) {
      std::string location = HeaderValue(*http, "Location");
      // The session value is not known beforehand, so only the address up to it is compared; the
      // uid of the form must come back in the query.
      EXPECT_EQ(location.rfind("https://127.0.0.1:" + std::to_string(server_->HttpsPort()) +
                                   "/Webmail/Mailbox?session=",
                               0),
                0u)
          << location;
      EXPECT_NE(location.find("&uid=17"), std::string::npos);
    }
  }
  // Credentials are not taken over plain http.
  std::string body = "user=kunde%40norlit.example&pass=geheim";
  EXPECT_EQ(Fetch(server_->HttpUrl("/Webmail/LoginByMailbox"), &body)->ResultCode, 403);
}

TEST(ProviderConfig, DemoConfigurationServesAndBadSettingsStopTheStart) {
  ProviderProcess demo(
      {"--config", std::string(KALVAR_SOURCE_DIR) + "/scripts/demo/provider.conf"});
  auto http = std::make_unique<tWinInetHttp>();
  http->Request(demo.HttpUrl("/kalvar/at/tarif.dat"), false);
  EXPECT_EQ(http->ResultCode, 200);
  EXPECT_NE(http->GetResponseText().find("[DSL-Flat]\r\nKurzbezeichner=Norlit DSL Flat"),
            std::string::npos);

  std::string dir = MakeTempDir("bad");
  // Here the option itself is well formed and the fault lies in the file: "sometimes" is no window
  // kind, so the server has to read the table before it starts.
  std::string badTable = WriteFile(dir + "/table.txt", "[entry]\nwindow = sometimes\n");
  const std::vector<std::vector<std::string>> bad = {
      {"--account", "nur-name"},
      {"--update", "app keine-zahl 0 setup.exe"},
      {"--update", "app 1 0 ../setup.exe"},
      {"--update-signature", "vielleicht"},
      {"--update-statement", "owner=jemand"},
      {"--mailbox", "a b vielleicht"},
      {"--country", "d/e"},
      {"--timetable", badTable},
  };
  // The constructor throws when the server does not start. The variable needs its name:
  // ProviderProcess(args) as a statement would declare a new variable called args and start a
  // server with default options. args[1] is the value behind the option.
  for (const auto& args : bad) EXPECT_THROW(ProviderProcess p(args), std::runtime_error) << args[1];
}

}  // namespace
}  // namespace kalvar::test
