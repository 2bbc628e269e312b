// The decisions of the mail account editor, apart from its widgets: default
// ports, how the typed port and time-out are read, what the SSL box allows for
// a server, which parameter page a launcher needs and what the server chooser
// lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mail/mail_server.h"

// The last line of the server chooser and the provider name of a server
// entered by hand.
extern const char* const cManualMailConfig;

// 995 POP3 with SSL, 110 POP3, 993 IMAP with SSL, 143 IMAP.
int32_t MailDefaultPort(TServerTyp Type, bool UseSSL);
// The typed port as a decimal number; 110 when it is not one.
int32_t MailPortFromText(const std::string& Text);
// The typed time-out (seconds) in milliseconds; 60000 when it is not a
// decimal number or its milliseconds do not fit a 32-bit number.
int32_t MailTimeoutFromText(const std::string& Text);

// What the SSL box becomes for a server or account that allows the
// connection kinds: free only when both kinds (or, for want of any
// information, neither) are allowed; checked only when SSL is the one kind.
struct TMailSSLBox {
  bool Enabled;
  bool Checked;
};
TMailSSLBox MailSSLBoxFor(TConnections Connections);

// The parameter page a launcher needs: -1 none, 0 program and parameters,
// 1 web-mailer address, 2 the system's default mail program.
int MailClientPageFor(TMailClientClass Client);

// The server chooser's lines: every server's name in list order, then
// cManualMailConfig.
std::vector<std::string> MailServerChooserItems(const TMailServerList& Servers);
// The chooser's prompt.
std::string MailServerChooserPrompt();
