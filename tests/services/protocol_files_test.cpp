// The hotline upload against a real provider server: what the mail script
// receives, how its answers and the client's failures are reported, and the
// bound on what is read of the logs.
#include "services/protocol_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/dialer_settings.h"
#include "foundation/codepage.h"
#include "foundation/log_file.h"
#include "foundation/text_db_client.h"
#include "platform/ui/ui.h"
#include "support/provider_process.h"
#include "support/test_env.h"

using kalvar::test::MakeTempDir;
using kalvar::test::ProviderProcess;
using kalvar::test::ReadFile;
using kalvar::test::RecordedRequest;
using kalvar::test::WriteFile;

namespace {

const TTextDBLookup Text(85);
// The mail text frames each log's heading with this line of 48 signs, so the tests can find where
// a log's content begins and ends.
const std::string kRule(48, '#');

// Takes digits of either case. The -1 lets the decoder tell a real escape from a percent sign that
// merely stands in the text.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The fields of a form body, in their order, decoded.
std::vector<std::pair<std::string, std::string>> FormFields(const std::string& body) {
  // Bytes are gathered first and converted as a whole at the end, because an escape yields a code
  // page byte, not a character: "%DF" gives 13 * 16 + 15 = 223, which is "ß" in Windows-1252. A
  // percent sign without two hex digits after it is kept as it stands.
  auto decode = [](const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
        out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
        // Passes the two digits; the loop's own step passes the percent sign.
        i += 2;
      } else {
        out += s[i];
      }
    }
    return Win1252ToUtf8(out);
  };
  std::vector<std::pair<std::string, std::string>> fields;
  size_t i = 0;
  // The bound is inclusive so that an empty body, or the end after a last "&", still yields an
  // empty field. It ends because the last field sets i to size + 1.
  while (i <= body.size()) {
    size_t amp = body.find('&', i);
    if (amp == std::string::npos) amp = body.size();
    const std::string pair = body.substr(i, amp - i);
    // Splitting comes before decoding, so an escaped "&" or "=" inside a value cannot split it. A
    // part without "=" becomes a name with an empty value.
    const size_t eq = pair.find('=');
    fields.emplace_back(decode(pair.substr(0, eq)),
                        eq == std::string::npos ? "" : decode(pair.substr(eq + 1)));
    i = amp + 1;
  }
  return fields;
}

// Joins the object under test to two log files in a fresh directory, a UI that records message
// boxes and a local server that records requests. provider, the logs and files are null until a
// test calls Start, so Posts must not be called before it.
class ProtocolFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUI(&ui);
    dir = MakeTempDir("plf");
    connectionFile = dir + "/Dialing.log";
    setupFile = dir + "/SetupDialing.log";
  }
  // The UI is a member of the fixture, so the global pointer to it has to be dropped before the
  // fixture is destroyed.
  void TearDown() override { SetUI(nullptr); }

  // The two logs with the given contents, and an installation whose
  // "SupportMail" is the server's mail script (or Url when given).
  void Start(const std::string& connectionText, const std::string& setupText,
             const std::string& url = "") {
    WriteFile(connectionFile, connectionText);
    WriteFile(setupFile, setupText);
    connectionLog = std::make_unique<LogF_TFileLog>(connectionFile, false, false, 0);
    setupLog = std::make_unique<LogF_TFileLog>(setupFile, false, false, 0);
    // Lines without a time stamp, so they compare as they are.
    connectionLog->TimeStampMode = 0;
    // The server is kept when a test calls Start again, and with it the fault rules and recorded
    // requests. It is started even when another url is given.
    if (!provider) provider = std::make_unique<ProviderProcess>();
    ini.SupportMail = url.empty() ? provider->HttpUrl("/supportmail") : url;
    // Built last because it is handed plain pointers to the logs. A further Start replaces those
    // logs, so files must be renewed with them.
    files = std::make_unique<TProtocolFiles>(connectionLog.get(), setupLog.get(), &ini, "kunde");
  }

  std::vector<RecordedRequest> Posts() const { return provider->Requests("/supportmail"); }

  // The connection log's lines written after the test's own content.
  std::string Appended(size_t original) const { return ReadFile(connectionFile).substr(original); }

  ScriptedUI ui;
  std::string dir, connectionFile, setupFile;
  std::unique_ptr<ProviderProcess> provider;
  std::unique_ptr<LogF_TFileLog> connectionLog, setupLog;
  TDefaultIni ini;
  // Declared last and so destroyed first, before the logs and the ini it was given pointers to.
  std::unique_ptr<TProtocolFiles> files;
};

TEST_F(ProtocolFilesTest, TheScriptReceivesTheTypedSubjectAndBothLogs) {
  const std::string connection = "Zeile 1\r\nVerbindung hergestellt\r\n";
  // The missing line end and the bare LF are deliberate: in the mail every line of the texts is
  // expected to end in CR LF, the last one included.
  Start(connection, "Windows XP\nModem: ISDN");
  const std::string reference = "4711 & Ä/ß ?x=1";
  EXPECT_TRUE(files->SendFromDialog("Grüße aus Köln\nZweite Zeile", reference));

  auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  // Blanks, "&", "/" and the umlauts (in the hotline's code page) are encoded, so the
  // field ends where it should.
  EXPECT_NE(posts[0].body.find("recipient=0&subject=Norlit+Kalvar+Log-Datei+von+User+kunde+"
                               "ReferenzNr%3A+4711+%26+%C4%2F%DF+%3Fx%3D1&mailtext="),
            std::string::npos)
      << posts[0].body.substr(0, 200);
  auto fields = FormFields(posts[0].body);
  // Still three fields, although the reference itself contains "&" and "=".
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], std::make_pair(std::string("recipient"), std::string("0")));
  EXPECT_EQ(fields[1].first, "subject");
  EXPECT_EQ(fields[1].second, "Norlit Kalvar Log-Datei von User kunde ReferenzNr: " + reference);
  EXPECT_EQ(fields[2].first, "mailtext");
  // LF before CR, the reverse of the line ends inside the texts. The layout is compared byte for
  // byte, so the two must not be unified.
  const std::string br = "\n\r";
  EXPECT_EQ(fields[2].second, "Norlit Kalvar Log-Datei von User kunde" + br + br +
                                  "Grüße aus Köln\r\nZweite Zeile\r\n" + br + br + br + kRule + br +
                                  "Kalvar Dialing.log" + br + kRule + br + br +
                                  "Zeile 1\r\nVerbindung hergestellt\r\n" + br + br + br + kRule +
                                  br + "Kalvar SetupDialing.log" + br + kRule + br + br +
                                  "Windows XP\r\nModem: ISDN\r\n" + br + br + br);

  // Success is told twice, with the same text: in one message box and as one line added to the
  // connection log.
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, Text(4));
  EXPECT_EQ(ui.Boxes()[0].caption, "Norlit Kalvar");
  EXPECT_EQ(Appended(connection.size()), Text(4) + "\r\n");
}

TEST_F(ProtocolFilesTest, EmptyTextsKeepTheLineBreaksAndRules) {
  const std::string br = "\n\r";
  // An empty text adds no line end of its own, so the two breaks before it and the three after it
  // meet as five. Only the file name of a path appears in the heading.
  EXPECT_EQ(HotlineMailText("", "", "/p/Dialing.log", "", "/p/SetupDialing.log", ""),
            "Norlit Kalvar Log-Datei von User " + br + br + br + br + br + kRule + br +
                "Kalvar Dialing.log" + br + kRule + br + br + br + br + br + kRule + br +
                "Kalvar SetupDialing.log" + br + kRule + br + br + br + br + br);
  // A mail subject is one line: a line end cannot start another header.
  EXPECT_EQ(HotlineSubject("kunde", "1\r\nBcc: x"),
            "Norlit Kalvar Log-Datei von User kunde ReferenzNr: 1  Bcc: x");
}

TEST_F(ProtocolFilesTest, EveryAnswerButPlain200IsAFailure) {
  struct Case {
    const char* fault;  // rule for the server; nullptr: no server at that address
    int code;
    const char* error;  // the client's text for it
  } cases[] = {
      {"match=supportmail status=201", 201, "Created"},
      {"match=supportmail status=500", 500, "Internal Server Error"},
      {"match=supportmail refuse", 503, "Service Unavailable"},
      {nullptr, 12029, "Es konnte keine Verbindung zum Server hergestellt werden."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault ? c.fault : "unreachable");
    // The UI is shared by all rounds, so without this the count of one box would fail from the
    // second case on.
    ui.Clear();
    const std::string connection = "Zeile 1\r\n";
    if (c.fault) {
      // Start comes first because it creates the server in the first round. The old rule is then
      // cleared, so that only this case's fault applies.
      Start(connection, "Setup\r\n");
      ASSERT_TRUE(provider->ClearFaults());
      ASSERT_TRUE(provider->AddFault(c.fault));
    } else {
      Start(connection, "Setup\r\n", "http://127.0.0.1:1/supportmail");
    }
    EXPECT_FALSE(files->SendFromDialog("", "1"));
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].text, Text(3));
    // The box shows only the general text; the code and the reason go to the log, as in "... - 500
    // - Internal Server Error".
    EXPECT_EQ(Appended(connection.size()),
              Text(3) + " - " + std::to_string(c.code) + " - " + c.error + "\r\n");
  }
}

TEST_F(ProtocolFilesTest, NothingIsSentWithoutEverythingInPlace) {
  // The complete set-up can send; each case below takes away exactly one part, so a refusal is due
  // to that part alone.
  Start("a\r\n", "b\r\n");
  EXPECT_TRUE(files->CanSend());
  struct Case {
    const char* name;
    bool connectionLog, setupLog, withIni;
    const char* supportMail;
  } cases[] = {
      {"no SupportMail", true, true, true, ""},
      {"no ini", true, true, false, "http://127.0.0.1/supportmail"},
      {"no connection log", false, true, true, "http://127.0.0.1/supportmail"},
      {"no setup log", true, false, true, "http://127.0.0.1/supportmail"},
  };
  for (const Case& c : cases) {
    TDefaultIni other;
    other.SupportMail = c.supportMail;
    TProtocolFiles f(c.connectionLog ? connectionLog.get() : nullptr,
                     c.setupLog ? setupLog.get() : nullptr, c.withIni ? &other : nullptr, "u");
    EXPECT_FALSE(f.CanSend()) << c.name;
  }
  // The report does not depend on CanSend, which is true for this object: the caller has to ask
  // first.
  files->ReportCannotSend();
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, Text(0));
}

TEST_F(ProtocolFilesTest, AMissingLogEndsTheSendBeforeAnythingGoesOut) {
  Start("a\r\n", "b\r\n");
  // Removed only after Start, so the log object exists while its file does not.
  ASSERT_EQ(::unlink(setupFile.c_str()), 0);
  EXPECT_FALSE(files->SendFromDialog("text", "1"));
  EXPECT_TRUE(Posts().empty());
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_NE(ui.Boxes()[0].text.find(setupFile), std::string::npos) << ui.Boxes()[0].text;
  // Unlike a failed transfer, this failure adds no line to the connection log; the box alone names
  // the missing file.
  EXPECT_EQ(ReadFile(connectionFile), "a\r\n");
  // An empty result stands for both a missing file and a null log.
  EXPECT_EQ(TProtocolFiles::ViewableLogFile(setupLog.get()), "");
  EXPECT_EQ(TProtocolFiles::ViewableLogFile(connectionLog.get()), connectionFile);
  EXPECT_EQ(TProtocolFiles::ViewableLogFile(nullptr), "");
}

TEST_F(ProtocolFilesTest, ALongLogSendsOnlyItsNewestWholeLines) {
  std::string connection;
  char line[32];
  // Each line has 14 bytes: "Zeile " 6, the padded number 6, CR LF 2. The sizes checked below rest
  // on this, so the number must stay within six digits. The loop stops once the log exceeds one
  // and a half times the bound.
  for (int i = 1; connection.size() <= kMaxLogReadBytes + kMaxLogReadBytes / 2; ++i) {
    std::snprintf(line, sizeof line, "Zeile %06d\r\n", i);
    connection += line;
  }
  Start(connection, "Setup\r\n");
  EXPECT_TRUE(files->SendFromDialog("", "1"));
  auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  const std::string mail = FormFields(posts[0].body).at(2).second;
  const std::string head = "Kalvar Dialing.log\n\r" + kRule + "\n\r\n\r";
  const size_t from = mail.find(head) + head.size();
  // The three breaks and the rule follow the log's own last CR LF, so that line end still belongs
  // to the part cut out here.
  const size_t to = mail.find("\n\r\n\r\n\r" + kRule, from);
  ASSERT_NE(to, std::string::npos);
  const std::string sent = mail.substr(from, to - from);
  EXPECT_LE(sent.size(), kMaxLogReadBytes);
  // Dropping a cut line costs at most 13 bytes, so a margin of 20 is enough and still shows that
  // the bound is nearly used up.
  EXPECT_GT(sent.size(), kMaxLogReadBytes - 20);
  EXPECT_EQ(sent.substr(0, 6), "Zeile ");
  EXPECT_EQ(sent.find("Zeile 000001"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 14), connection.substr(connection.size() - 14));
  // Every line sent is whole.
  EXPECT_EQ(sent.size() % 14, 0u);
}

TEST(ReadLogTail, KeepsTheNewestBytesFromAWholeLine) {
  const std::string dir = MakeTempDir("tail");
  // In the third case the last 10 of 21 bytes are "2", CR LF and "line3" with its CR LF; the rest
  // of line2 is dropped and 7 bytes remain. With a bound of 5 the tail starts at a lone LF, which
  // is dropped likewise.
  struct Case {
    const char* content;
    size_t max;
    const char* tail;
  } cases[] = {
      {"eins\r\nzwei\r\n", 100, "eins\r\nzwei\r\n"},
      {"eins\r\nzwei\r\n", 12, "eins\r\nzwei\r\n"},
      {"line1\r\nline2\r\nline3\r\n", 10, "line3\r\n"},
      // The cut falls right at a line's beginning: that line stays.
      {"ab\ncd\n", 3, "cd\n"},
      {"ab\r\ncd\r\n", 4, "cd\r\n"},
      // ... or between a CR and its LF.
      {"ab\r\ncd\r\n", 5, "cd\r\n"},
      // A single line longer than the bound keeps its end.
      {"abcdefgh", 3, "fgh"},
      {"", 10, ""},
  };
  for (const Case& c : cases) {
    const std::string file = WriteFile(dir + "/log", c.content);
    EXPECT_EQ(ReadLogTail(file, c.max), c.tail) << c.content << " / " << c.max;
  }
  EXPECT_THROW(ReadLogTail(dir + "/none"), std::runtime_error);
  EXPECT_THROW(ReadLogTail(dir), std::runtime_error);
  // Opening a FIFO for reading normally blocks until a writer comes, and there is none here: the
  // call has to throw instead of hanging.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(ReadLogTail(fifo), std::runtime_error);
}

TEST(ProtocolFilesText, TheExplanationTakesItsTagsFromTheFields) {
  TDefaultIni ini;
  ini.Felder = {"provider=Norlit", "Hotline=0800 123"};
  TProtocolFiles files(nullptr, nullptr, &ini, "u");
  std::string value;
  // The tag is found whatever its case, and the value is what follows "=" in the entry.
  EXPECT_TRUE(files.GetTemplateValue("HOTLINE", value));
  EXPECT_EQ(value, "0800 123");
  EXPECT_FALSE(files.GetTemplateValue("fehlt", value));
  EXPECT_EQ(files.ExplanationText(), Text(10));
  // Without an ini a lookup simply finds nothing; the null pointer is allowed.
  TProtocolFiles noIni(nullptr, nullptr, nullptr, "u");
  EXPECT_FALSE(noIni.GetTemplateValue("provider", value));
}

}  // namespace
