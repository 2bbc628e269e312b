/*
 * Plays the provider's web scripts: each handler checks a request and answers with plain text,
 * HTML or XML. AddProviderScripts registers them by their path below a base, and the server calls
 * them with a ScriptRequest that already carries the signature result, the clock and the base.
 * Form values go through ParseForm, which decodes them to UTF-8 so that they compare directly with
 * the configured ones. The handlers share one constant copy of the options and may run on several
 * server threads at once.
 */
#include "sim/provider/provider_scripts.h"

#include <cctype>
#include <memory>
#include <random>
#include <tuple>

#include "platform/text_util.h"

namespace provider {

namespace {

using Form = std::map<std::string, std::string>;

// Gives -1 for other characters, which Decode tests before it uses the value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The scripts are those of a Windows server: the bytes of a form are
// Windows-1252, and are kept here as UTF-8 to compare with the site's settings.
constexpr char32_t kHighBytes[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Takes each byte as one character and writes it as one to three UTF-8 bytes. Bytes 0x80 to 0x9F
// go through the table; the rest have their own value as code point. Byte 0xFC becomes 0xC0 | 3
// and 0x80 | 0x3C, that is C3 BC.
std::string CodePageToUtf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    const char32_t cp = c >= 0x80 && c < 0xA0 ? kHighBytes[c - 0x80] : c;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      // Reached by table entries of 0x800 and up: 0x20AC gives E2 82 AC. No entry goes beyond
      // 0xFFFF, so a four-byte form is not needed.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Undoes the URL coding byte by byte first and converts the code page at the end, because an
// escape names a raw byte: %FC becomes FC, then C3 BC. A broken escape such as %zz, or a lone % at
// the end, is kept as it stands. Decoded bytes are not looked at again, so %2B gives a plus sign
// and not a blank.
std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
               HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return CodePageToUtf8(out);
}

// Works on single bytes, so a UTF-8 character of two bytes becomes two escapes, and a blank
// becomes %20. Besides letters and digits, four marks pass unchanged.
std::string Encode(const std::string& s) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Digits alone, so a sign, a decimal point or an empty value fails. The value is not converted, so
// its length has no limit.
bool IsNumber(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

ScriptReply Text(int status, const std::string& body, const std::string& type = "text/plain") {
  ScriptReply r;
  r.status = status;
  r.body = body;
  r.contentType = type;
  return r;
}

// Title and text go into the markup unescaped; the callers here pass fixed strings.
ScriptReply Html(const std::string& title, const std::string& text) {
  return Text(200,
              "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1><p>" +
                  text + "</p></body></html>\r\n",
              "text/html; charset=utf-8");
}

// A reply that names what is missing: the life sign and the log upload of the
// program always send these values.
ScriptReply CheckRequired(const Form& f, std::initializer_list<const char*> names,
                          std::initializer_list<const char*> numbers) {
  // These need to be present but may be empty. The first one missing decides the reply.
  for (const char* n : names)
    if (f.find(n) == f.end()) return Text(400, std::string("missing ") + n + "\r\n");
  for (const char* n : numbers) {
    auto it = f.find(n);
    if (it == f.end() || !IsNumber(it->second)) return Text(400, std::string("bad ") + n + "\r\n");
  }
  return Text(200, "OK\r\n");
}

// The XML replies of the tariff check and the sign-up.
const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";

ScriptReply XmlProduct(const std::string& productId) {
  return Text(200,
              std::string(kXmlHead) + "<antwort>\r\n<output>\r\n<produkt_id>" + productId +
                  "</produkt_id>\r\n</output>\r\n</antwort>\r\n",
              "text/xml");
}

// One coded error element per (name, code, text).
ScriptReply XmlErrors(
    std::initializer_list<std::tuple<const char*, const char*, const char*>> errs) {
  std::string body = std::string(kXmlHead) + "<antwort>\r\n<error>\r\n";
  // The name becomes the element itself, so the tuple auth, 201 and a text gives an auth element
  // with code 201 and the text in its option.
  for (const auto& [name, code, text] : errs)
    body += std::string("<") + name + " code=\"" + code + "\"><option>" + text + "</option></" +
            name + ">\r\n";
  // The status stays 200 for errors as well; the outcome is in the XML.
  return Text(200, body + "</error>\r\n</antwort>\r\n", "text/xml");
}

ScriptReply XmlSignatureError() { return XmlErrors({{"auth", "201", "Signatur ungueltig"}}); }

// Scripts run on pool threads and a generator must not be shared without a lock, so each thread
// has its own. One draw gives one digit from its lowest four bits.
std::string RandomHex(size_t n) {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += kHex[gen() & 15];
  return out;
}

}  // namespace

// Cuts at '&' and skips empty pieces, so a=1&&b gives a with 1 and b with an empty value.
std::map<std::string, std::string> ParseForm(const std::string& text) {
  Form f;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t amp = text.find('&', pos);
    // The last pair ends at the end of the text; pos then becomes size + 1, which ends the loop.
    if (amp == std::string::npos) amp = text.size();
    std::string pair = text.substr(pos, amp - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      // Splitting comes before decoding, so an escaped & or = inside a value does not divide it.
      std::string name = Decode(pair.substr(0, eq));
      std::string value = eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
      // emplace leaves an existing entry alone, which is what makes the first of repeated names
      // count.
      f.emplace(name, value);
    }
    pos = amp + 1;
  }
  return f;
}

// The clock in req already includes a fault rule's skew, so this agrees with the Date header
// unless the rule replaces or drops that.
ScriptReply ServerTime(const ScriptRequest& req) {
  ScriptReply reply;
  reply.body = HttpDate(req.now) + "\r\n";
  return reply;
}

void AddProviderScripts(ProviderServer& server, const ProviderOptions& options) {
  // The handlers outlive this call, so they hold the options through a shared copy. It is const,
  // so threads can read it without a lock.
  auto opts = std::make_shared<const ProviderOptions>(options);
  server.AddScript("servertime", ServerTime);

  // Life sign: every value of the query the program builds; DSL names no
  // number and multilink but the full user name.
  server.AddScript("LoginCount.html", [](const ScriptRequest& req) {
    Form f = ParseForm(req.rawQuery);
    return CheckRequired(f, {"produktid", "provider", "user", "ver", "nummer"},
                         {"dialtime", "trafficup", "trafficdown", "radiustime", "multi", "rand"});
  });
  server.AddScript("DSLLoginCount.html", [](const ScriptRequest& req) {
    Form f = ParseForm(req.rawQuery);
    // Rejects just a wrong value; a missing one is left to CheckRequired, which names it. Testing
    // count first keeps f["nummer"] from inserting an empty entry that would then pass as present.
    if (f.count("nummer") && f["nummer"] != "dsl") return Text(400, "bad nummer\r\n");
    return CheckRequired(f, {"produktid", "provider", "user", "ver", "nummer", "fulluser"},
                         {"dialtime", "trafficup", "trafficdown", "radiustime", "rand"});
  });
  server.AddScript("DialinLog.html", [](const ScriptRequest& req) {
    Form f = ParseForm(req.rawQuery);
    return CheckRequired(f, {"provider", "ver", "winver", "fu", "nr"}, {"rand"});
  });
  auto startPage = [](const ScriptRequest&) {
    return Html("Norlit Startseite", "Willkommen im Internet mit Norlit.");
  };
  // The empty name is a request for the base path itself, such as /a/.
  server.AddScript("", startPage);
  server.AddScript("start.html", startPage);

  // Tariff check and access data check of the sign-up wizard (signed POST).
  server.AddScript("tarifinfo", [opts](const ScriptRequest& req) {
    // A missing signature and a wrong one get the same reply, before the form is looked at.
    if (req.signature != "valid") return XmlSignatureError();
    Form f = ParseForm(req.req.body);
    // Indexing a missing field gives an empty string, so no user name and a blank one both end in
    // code 101.
    std::string user = TrimWhitespace(f["username"]), password = TrimWhitespace(f["passwort"]);
    if (user.empty()) return XmlErrors({{"ipusername", "101", "Benutzername fehlt"}});
    for (const Account& a : opts->accounts) {
      // The first account with this name decides: a wrong password ends the search with code 102,
      // and a later account of the same name is not tried.
      if (a.user != user) continue;
      if (a.password != password) return XmlErrors({{"ippasswort", "102", "Passwort falsch"}});
      return XmlProduct(a.productId);
    }
    return XmlErrors({{"ipusername", "103", "Benutzer unbekannt"}});
  });

  // Sign-up of a new customer (signed): the product id the new account gets.
  server.AddScript("anmelden", [opts](const ScriptRequest& req) {
    if (req.signature != "valid") return XmlSignatureError();
    // One named value is enough. The data is not stored, and each customer gets the same product
    // id.
    if (ParseForm(req.req.body).empty()) return XmlErrors({{"daten", "301", "Keine Kundendaten"}});
    return XmlProduct(opts->signupProduct);
  });

  // Prepared sign-up session (signed GET): the account's access data.
  server.AddScript("checksession", [opts](const ScriptRequest& req) {
    if (req.signature != "valid") return Text(200, "error=auth\r\n");
    // A missing id comes out empty and is kept from matching in the loop, so it ends in the same
    // error line as an unknown one.
    std::string id = TrimWhitespace(ParseForm(req.rawQuery)["sessionid"]);
    for (const Session& s : opts->sessions)
      if (!id.empty() && s.id == id)
        return Text(200, "username=" + s.user + "\r\npasswd=" + s.password + "\r\n");
    return Text(200, "error=sessionid\r\n");
  });

  // The hotline's mail script: the three fields of the upload form.
  server.AddScript("supportmail", [opts](const ScriptRequest& req) {
    if (req.req.method != "POST") return Text(405, "POST only\r\n");
    Form f = ParseForm(req.req.body);
    for (const char* n : {"recipient", "subject", "mailtext"})
      if (f.find(n) == f.end()) return Text(400, std::string("missing ") + n + "\r\n");
    bool known = false;
    // The recipient must equal a configured value exactly. No mail is sent; the page just confirms
    // the upload.
    for (const std::string& r : opts->hotlineRecipients) known = known || r == f["recipient"];
    if (!known) return Text(400, "unknown recipient\r\n");
    return Html("Norlit Hotline", "Ihre Nachricht wurde versandt.");
  });

  // The web mailer's log-in: a redirect into the mailbox, or the refusal with
  // its status word in "X-RPC-Status". Credentials are taken over https only.
  server.AddScript("Webmail/LoginByMailbox", [opts](const ScriptRequest& req) {
    if (!req.secure) return Text(403, "https only\r\n");
    if (req.req.method != "POST") return Text(405, "POST only\r\n");
    Form f = ParseForm(req.req.body);
    auto refuse = [](int status, const char* rpc) {
      ScriptReply r = Text(status, "");
      r.headers.emplace_back("X-RPC-Status", rpc);
      return r;
    };
    const Mailbox* box = nullptr;
    // The loop does not stop at a match, so of several mailboxes with one name the last counts.
    // The pointer stays good because opts keeps the list alive and unchanged.
    for (const Mailbox& m : opts->mailboxes)
      if (m.user == f["user"]) box = &m;
    if (!box) return refuse(404, "USER_UNKNOWN");
    // The order decides what a client learns: an unavailable mailbox answers 503 whatever the
    // password, while a locked one shows 423 only after the right password.
    if (box->state == "unavailable") return refuse(503, "SYSTEM_UNAVAILABLE");
    if (box->password != f["pass"]) return refuse(401, "AUTH_FAILED");
    if (box->state == "locked") return refuse(423, "USER_LOCKED");
    // Host carries the port the client used, so the redirect leads back to this same server.
    std::string host = req.req.get_header_value("Host");
    if (host.empty()) host = "127.0.0.1";
    ScriptReply r = Text(302, "");
    // The base ends in a slash, so /a/ gives /a/Webmail/Mailbox. The session id is random and not
    // kept; the mailbox page answers without looking at it. Encode keeps a '&' or a line break in
    // uid from changing the address or the header.
    r.headers.emplace_back("Location", "https://" + host + req.base + "Webmail/Mailbox?session=" +
                                           RandomHex(32) + "&uid=" + Encode(f["uid"]));
    return r;
  });
  server.AddScript("Webmail/Mailbox", [](const ScriptRequest&) {
    return Html("Norlit Webmailer", "Ihr Posteingang.");
  });
}

}  // namespace provider
