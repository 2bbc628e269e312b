// The provider's scripts that the local server plays. Replies follow what the
// program reads of them: the life sign and the dial-in log upload are only
// acknowledged (400 when a value the program always sends is missing), the
// tariff check and the sign-up answer XML with "output/produkt_id" or coded
// "error" elements, the session check name=value lines, the web mailer's log-in
// a redirect. Signed scripts answer an error reply to a missing or wrong "auth".
#pragma once
#include <map>
#include <string>

#include "sim/provider/provider_options.h"
#include "sim/provider/provider_server.h"

namespace provider {

// A form or query text as name -> value (URL-decoded, '+' is a blank, the
// bytes read as Windows-1252 and given as UTF-8; the first of repeated names
// counts).
std::map<std::string, std::string> ParseForm(const std::string& text);

// "servertime": the server's clock as an HTTP date, the first line of the body.
ScriptReply ServerTime(const ScriptRequest& req);

// Adds every script with the site's configuration (accounts, sessions, ...).
void AddProviderScripts(ProviderServer& server, const ProviderOptions& opts);

}  // namespace provider
