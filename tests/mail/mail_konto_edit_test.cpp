/*
 * Checks the plain functions behind the account form: default ports, typed numbers, the SSL box,
 * launcher pages and the server chooser. Values go in and results are compared directly, mostly
 * through case tables, so no form is opened. The launcher test walks the shared client list rather
 * than names of its own.
 */
#include "mail/mail_konto_edit.h"

#include <gtest/gtest.h>

namespace {

TEST(MailKontoEditTest, DefaultPortPerTypeAndSSL) {
  EXPECT_EQ(MailDefaultPort(POP3, true), 995);
  EXPECT_EQ(MailDefaultPort(POP3, false), 110);
  EXPECT_EQ(MailDefaultPort(IMAP, true), 993);
  EXPECT_EQ(MailDefaultPort(IMAP, false), 143);
}

// The same text counts as a port as it stands and as a timeout in seconds, returned in
// milliseconds. Leading blanks and a sign pass; other stray characters give 110 and 60000. 2147483
// * 1000 still fits an int32_t, 2147484 * 1000 does not.
TEST(MailKontoEditTest, TypedPortAndTimeoutFallBackWhenNotANumber) {
  struct Case {
    std::string text;
    int32_t port;
    int32_t timeout;
  };
  const Case cases[] = {
      {"995", 995, 995000},
      {"  30", 30, 30000},
      {"+7", 7, 7000},
      {"-5", -5, -5000},
      {"", 110, 60000},
      {"abc", 110, 60000},
      {"12a", 110, 60000},
      {"1 2", 110, 60000},
      {"-", 110, 60000},
      {"2147483647", 2147483647, 60000},  // the milliseconds would not fit
      {"2147484", 2147484, 60000},
      {"2147483", 2147483, 2147483000},
      {"99999999999", 110, 60000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MailPortFromText(c.text), c.port) << c.text;
    EXPECT_EQ(MailTimeoutFromText(c.text), c.timeout) << c.text;
  }
}

TEST(MailKontoEditTest, SSLBoxFollowsTheAllowedConnectionKinds) {
  struct Case {
    TConnections connections;
    bool enabled, checked;
  };
  // One allowed kind locks the box to that kind; both, or no flag at all, leave the choice open
  // and unchecked.
  const Case cases[] = {
      {ConnectionNormal | ConnectionSSL, true, false},
      {ConnectionSSL, false, true},
      {ConnectionNormal, false, false},
      {0, true, false},
  };
  for (const Case& c : cases) {
    const TMailSSLBox box = MailSSLBoxFor(c.connections);
    EXPECT_EQ(box.Enabled, c.enabled) << int(c.connections);
    EXPECT_EQ(box.Checked, c.checked) << int(c.connections);
  }
}

TEST(MailKontoEditTest, EveryLauncherGetsThePageOfItsParameters) {
  const TMailClientList& clients = MailClientList();
  // An empty list would let the loop pass without checking anything.
  ASSERT_GT(clients.Count(), 0);
  for (int i = 0; i < clients.Count(); ++i) {
    TMailClientClass c = clients.Get(i);
    const int want = c->ParameterKind() == 1 ? 0 : c->ParameterKind() == 2 ? 1 : -1;
    EXPECT_EQ(MailClientPageFor(c), want) << c->ClassName;
  }
  EXPECT_EQ(MailClientPageFor(MailClientClassOf<TMailClient_CustomApplication>()), 0);
  EXPECT_EQ(MailClientPageFor(MailClientClassOf<TMailClient_CustomWebmailer>()), 1);
  EXPECT_EQ(MailClientPageFor(nullptr), -1);
}

TEST(MailKontoEditTest, ChooserListsServersInFileOrderThenManualConfiguration) {
  TMailServerList servers;
  EXPECT_EQ(MailServerChooserItems(servers), std::vector<std::string>{"manuelle Konfiguration"});
  for (const char* name : {"Zeta", "Alpha"}) {
    auto s = std::make_unique<TMailServer>();
    s->Name = name;
    servers.Add(std::move(s));
  }
  // Zeta stays ahead of Alpha: the names are not sorted.
  EXPECT_EQ(MailServerChooserItems(servers),
            (std::vector<std::string>{"Zeta", "Alpha", "manuelle Konfiguration"}));
  EXPECT_EQ(MailServerChooserPrompt(),
            "Bitte wählen Sie einen E-Mailserver aus der Liste aus und bestätigen Sie mit \"Ok\".");
}

}  // namespace
