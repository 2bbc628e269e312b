// Settings of the local provider server: its folder, ports, base paths, the
// signing key, the documents it serves and the fault rules that bend its replies.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace provider {

// One rule that changes the replies to matching requests. Rules are tried in
// the order they were added; the first that matches and has uses left applies.
// Written as blank-separated words, values with blanks in double quotes:
//   match=servertime status=302 location=/a/servertime count=1
//   match=/b/ refuse        stall=40000        trickle=1/200
//   nodate  empty  stallbody=5000  date="Sun, 06 Nov 1994 08:49:37 GMT"
//   skew=-3600  body="text"  header="X-RPC-Status: 17"
struct FaultRule {
  std::string match;     // substring of the request path; empty = every request
  int count = -1;        // requests it still applies to; -1 = no limit
  int status = 0;        // reply status instead of the script's own; 0 = keep
  std::string location;  // "Location" header (for redirects)
  bool hasBody = false;
  std::string body;                  // reply body instead of the script's own
  std::vector<std::string> headers;  // extra header lines "Name: value"
  bool empty = false;                // no body at all
  bool noDate = false;               // no "Date" header
  bool refuse = false;               // 503 with no body, connection closed
  int stallMs = 0;                   // wait before the reply starts
  int stallBodyMs = 0;               // wait after the first half of the body
  int trickleBytes = 0;              // send the body in pieces of this many bytes ...
  int trickleMs = 0;                 // ... one every this many milliseconds
  std::string date;                  // exact "Date" header value
  long skewSeconds = 0;              // the server's clock runs this far off (Date and servertime)
};

// A customer account of the sign-up server and the tariff check.
struct Account {
  std::string user, password, productId;
};
// A prepared sign-up session: its id gives the account's access data.
struct Session {
  std::string id, user, password;
};
struct Tariff {
  std::string productId, shortName;
  std::vector<std::string> lines;  // further "name=value" description lines
};
// The update offered for one program ("<app>.upi" in "update/").
struct UpdateOffer {
  std::string app;  // lower-cased program name
  long build = 0;
  bool force = false;
  std::string file;  // installer file name in the same folder
};
// A mailbox of the web mailer's login; state "ok", "locked" or "unavailable".
struct Mailbox {
  std::string user, password, state = "ok";
};

struct ProviderOptions {
  std::string dir;   // own folder: ports, request record, certificates
  int httpPort = 0;  // 0 = choose a free port
  int httpsPort = 0;
  bool https = true;
  std::vector<std::string> bases;  // base paths the scripts live under ("/a/")
  std::string authKey;             // key of the signed requests
  std::vector<std::pair<std::string, std::string>> docs;  // name below a base -> file
  std::vector<FaultRule> faults;
  std::string certFile, certKeyFile, caFile;  // given certificate (else generated)

  // The provider's site. Empty lists get demo defaults (ApplySiteDefaults).
  std::vector<Account> accounts;
  std::vector<Session> sessions;
  std::vector<Tariff> tariffs;
  std::vector<std::string> countries;  // lower-cased country folders ("de")
  std::vector<UpdateOffer> updates;
  std::vector<Mailbox> mailboxes;
  std::string signupProduct;                   // product id that "anmelden" gives a new customer
  std::string timetable;                       // readable dial-in table description (file)
  std::string archivePassword;                 // password of "timetable.zip"
  std::string tableWriter;                     // kalvar-tablewriter (default: beside the server)
  std::vector<std::string> hotlineRecipients;  // accepted "recipient" values
  // How the installers are signed: good, untrusted, tampered, nocodesign or
  // none (see provider_certs.h).
  std::string updateSignature = "good";
  // Values that replace lines of the signed update statement (key, value):
  // a statement that does not fit its installer, for tests.
  std::vector<std::pair<std::string, std::string>> updateStatement;
  // The installer served for every update: kalvar-demo-installer beside the
  // server when there is one, else a short text.
  std::string updateInstaller;
};

// Demo values for every part of the site the configuration left empty.
void ApplySiteDefaults(ProviderOptions& opts);

// Splits a line into words; double quotes group, \" and \\ escape inside them.
std::vector<std::string> SplitWords(const std::string& line, std::string& error);
bool ParseFaultRule(const std::string& text, FaultRule& rule, std::string& error);
// One setting by name ("base", "doc", "fault", ...), as an option or a config line.
bool ApplySetting(const std::string& name, const std::string& value, ProviderOptions& opts,
                  std::string& error);
// "name = value" lines; blank lines and lines starting with '#' are skipped.
bool ReadConfigFile(const std::string& file, ProviderOptions& opts, std::string& error);
// --name value pairs (and --no-https); --config FILE reads a file in place.
bool ParseArguments(int argc, char** argv, ProviderOptions& opts, std::string& error);

}  // namespace provider
