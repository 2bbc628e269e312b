/*
 * Turns command-line arguments and config file lines into a ProviderOptions, the settings the
 * server runs with. Both sources end in ApplySetting, so a name means the same in either; a plain
 * setting keeps the last value given, while a list setting grows with each use. Values made of
 * several words, such as site lists and fault rules, are cut up by SplitWords. A failure comes
 * back as false with a message in error, and what was applied before it stays applied.
 * ApplySiteDefaults is a separate step for after the parsing, because it fills what is still empty
 * then.
 */
#include "sim/provider/provider_options.h"

#include <cctype>
#include <charconv>
#include <fstream>

#include "platform/text_util.h"
#include "sim/provider/provider_certs.h"

namespace provider {

namespace {

// Moves both ends inward; for an all-blank string the first loop runs b up to e, so the result is
// empty. The casts matter because isspace is undefined for negative char values.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The number must fill the whole text: for "80x" the parse stops at the x, so r.ptr is not the end
// and the result is false. Leading blanks, a plus sign and values too large for T are refused as
// well.
template <typename T>
bool ToNumber(const std::string& text, T& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty();
}

}  // namespace

std::vector<std::string> SplitWords(const std::string& line, std::string& error);

namespace {

// The word lists of the site's settings: account USER PASSWORD PRODUCT,
// session ID USER PASSWORD, tariff PRODUCT "SHORT NAME" [name=value]...,
// update APP BUILD FORCE FILE, mailbox USER PASSWORD [ok|locked|unavailable].
bool ApplySiteList(const std::string& name, const std::string& value, ProviderOptions& opts,
                   std::string& error) {
  // SplitWords sets error but does not clear it, so the caller must pass an empty error in, or a
  // good line is refused.
  std::vector<std::string> w = SplitWords(value, error);
  if (!error.empty()) return false;
  auto bad = [&] {
    error = "bad " + name + ": " + value;
    return false;
  };
  if (name == "account") {
    // A quoted empty word counts as a word, so three words alone do not prove that the user name
    // is there.
    if (w.size() != 3 || w[0].empty()) return bad();
    opts.accounts.push_back({w[0], w[1], w[2]});
  } else if (name == "session") {
    if (w.size() != 3 || w[0].empty()) return bad();
    opts.sessions.push_back({w[0], w[1], w[2]});
  } else if (name == "tariff") {
    if (w.size() < 2 || w[0].empty()) return bad();
    // The tariff is built aside and added after its last word is checked, so a bad line leaves the
    // list as it was. The words DSL-Flat "Norlit DSL Flat" "Preis=29,90 EUR" give the id, the
    // short name and one line.
    Tariff t{w[0], w[1], {}};
    for (size_t i = 2; i < w.size(); ++i) {
      if (w[i].find('=') == std::string::npos) return bad();
      t.lines.push_back(w[i]);
    }
    opts.tariffs.push_back(t);
  } else if (name == "update") {
    UpdateOffer u;
    // The file name becomes a path below the site: no folders, no "..".
    if (w.size() != 4 || w[0].empty() || !ToNumber(w[1], u.build) || w[3].empty() ||
        w[3].find('/') != std::string::npos || w[3].find("..") != std::string::npos ||
        w[0].find('/') != std::string::npos || w[0].find("..") != std::string::npos)
      return bad();
    u.app = AsciiLowerCase(w[0]);
    // Just the word 1 sets the flag; yes or true count as no.
    u.force = w[2] == "1";
    u.file = w[3];
    opts.updates.push_back(u);
  } else {
    // Takes whatever name is left, which is "mailbox" as long as ApplySetting passes on these five
    // names. A new list name there needs its own branch here.
    if (w.size() < 2 || w.size() > 3 || w[0].empty()) return bad();
    Mailbox m{w[0], w[1], w.size() == 3 ? w[2] : "ok"};
    if (m.state != "ok" && m.state != "locked" && m.state != "unavailable") return bad();
    opts.mailboxes.push_back(m);
  }
  return true;
}

}  // namespace

// A list gets its demo entries when it is wholly empty, so one configured tariff is enough to drop
// all three demo tariffs. The lists are filled independently of each other: configuring an account
// does not change the demo session.
void ApplySiteDefaults(ProviderOptions& opts) {
  if (opts.authKey.empty()) opts.authKey = "KalvarDemo1";
  if (opts.accounts.empty()) opts.accounts.push_back({"demo", "geheim", "ISDN-Flat"});
  if (opts.sessions.empty()) opts.sessions.push_back({"4711", "demo", "geheim"});
  if (opts.tariffs.empty()) {
    opts.tariffs.push_back({"ISDN-Flat", "Norlit Flat ISDN", {"Preis=19,90 EUR im Monat"}});
    opts.tariffs.push_back({"Modem-Minute", "Norlit Minute", {"Preis=1,5 Cent pro Minute"}});
    opts.tariffs.push_back({"DSL-Flat", "Norlit DSL Flat", {"Preis=29,90 EUR im Monat"}});
  }
  if (opts.countries.empty()) opts.countries.push_back("de");
  if (opts.updates.empty()) opts.updates.push_back({"kalvarupdate", 1, false, "kalvarsetup.exe"});
  if (opts.mailboxes.empty()) opts.mailboxes.push_back({"demo@norlit.example", "geheim", "ok"});
  // Must come after the accounts are filled, because front() needs at least one entry. With the
  // demo account this gives ISDN-Flat.
  if (opts.signupProduct.empty()) opts.signupProduct = opts.accounts.front().productId;
  if (opts.archivePassword.empty()) opts.archivePassword = "norlitdemos2004";
  if (opts.hotlineRecipients.empty()) opts.hotlineRecipients.push_back("0");
}

// Quotes may open in the middle of a word, so body="a b" becomes the single word body=a b. With an
// unclosed quote the words are still returned, and error alone tells of the failure.
std::vector<std::string> SplitWords(const std::string& line, std::string& error) {
  std::vector<std::string> words;
  std::string cur;
  // inWord is kept apart from cur so that "" counts as an empty word, while a run of blanks adds
  // none.
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      // Before any other character a backslash stands for itself, so "C:\tmp" keeps it. Outside
      // quotes it has no special meaning.
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        cur += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = inWord = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (inWord) words.push_back(cur);
      cur.clear();
      inWord = false;
    } else {
      cur += c;
      inWord = true;
    }
  }
  if (quoted) error = "unterminated quote";
  // The last word has no blank after it to push it.
  if (inWord) words.push_back(cur);
  return words;
}

// Starts from a fresh rule, so words left out keep their defaults. Of a repeated word the last one
// counts, except header, which collects. After a failure the rule may be half filled and must be
// dropped, as both callers do.
bool ParseFaultRule(const std::string& text, FaultRule& rule, std::string& error) {
  rule = FaultRule();
  std::vector<std::string> words = SplitWords(text, error);
  if (!error.empty()) return false;
  for (const std::string& w : words) {
    size_t eq = w.find('=');
    // Without '=' the position is npos and substr gives the whole word, which is how bare words
    // such as nodate get their key. The cut is at the first '=', so location=/a?x=1 keeps its
    // second one.
    std::string key = w.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : w.substr(eq + 1);
    bool ok = true;
    if (key == "match")
      rule.match = value;
    else if (key == "count")
      ok = ToNumber(value, rule.count);
    else if (key == "status")
      ok = ToNumber(value, rule.status) && rule.status >= 100 && rule.status <= 999;
    else if (key == "location")
      rule.location = value;
    else if (key == "body") {
      rule.hasBody = true;
      rule.body = value;
    } else if (key == "header") {
      // The colon is required here because Handle splits the line there without testing for it.
      ok = value.find(':') != std::string::npos;
      rule.headers.push_back(value);
    } else if (key == "empty")
      rule.empty = true;
    else if (key == "nodate")
      rule.noDate = true;
    else if (key == "refuse")
      rule.refuse = true;
    else if (key == "stall")
      ok = ToNumber(value, rule.stallMs) && rule.stallMs >= 0;
    else if (key == "stallbody")
      ok = ToNumber(value, rule.stallBodyMs) && rule.stallBodyMs >= 0;
    else if (key == "date")
      rule.date = value;
    else if (key == "skew")
      ok = ToNumber(value, rule.skewSeconds);
    else if (key == "trickle") {
      // For 1/200 this sets one byte per piece and 200 milliseconds between pieces. Zero bytes are
      // refused, since SendBody takes zero to mean no trickling; a zero wait is allowed.
      size_t slash = value.find('/');
      ok = slash != std::string::npos && ToNumber(value.substr(0, slash), rule.trickleBytes) &&
           ToNumber(value.substr(slash + 1), rule.trickleMs) && rule.trickleBytes > 0 &&
           rule.trickleMs >= 0;
    } else {
      error = "unknown fault word: " + w;
      return false;
    }
    // Header values must not smuggle further header lines into the reply.
    if (ok && (value.find('\r') != std::string::npos || value.find('\n') != std::string::npos) &&
        key != "body")
      ok = false;
    if (!ok) {
      error = "bad fault word: " + w;
      return false;
    }
  }
  return true;
}

// The names config and no-https are handled by ParseArguments alone, so in a config file they are
// unknown settings and one file cannot pull in another.
bool ApplySetting(const std::string& name, const std::string& value, ProviderOptions& opts,
                  std::string& error) {
  if (name == "dir")
    opts.dir = value;
  else if (name == "http-port") {
    // ToNumber accepts a minus sign, hence the lower bound. Zero passes and asks for a free port.
    if (!ToNumber(value, opts.httpPort) || opts.httpPort < 0 || opts.httpPort > 65535) {
      error = "bad port: " + value;
      return false;
    }
  } else if (name == "https-port") {
    if (!ToNumber(value, opts.httpsPort) || opts.httpsPort < 0 || opts.httpsPort > 65535) {
      error = "bad port: " + value;
      return false;
    }
  } else if (name == "https")
    opts.https = value != "0" && value != "no" && value != "off";
  else if (name == "base") {
    // Brings the path to the form /a/, so "a", "/a" and "/a/" are the same and an empty value
    // becomes "/". Handle relies on the closing slash: it keeps /a/ from matching /abc and lets
    // the script name start right behind the base.
    std::string b = value;
    if (b.empty() || b.front() != '/') b.insert(b.begin(), '/');
    if (b.back() != '/') b += '/';
    opts.bases.push_back(b);
  } else if (name == "authkey")
    opts.authKey = value;
  else if (name == "doc") {
    // The first '=' ends the name, so the file name may contain more of them.
    size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0) {
      error = "doc needs NAME=FILE: " + value;
      return false;
    }
    opts.docs.emplace_back(value.substr(0, eq), value.substr(eq + 1));
  } else if (name == "fault") {
    FaultRule rule;
    if (!ParseFaultRule(value, rule, error)) return false;
    opts.faults.push_back(rule);
  } else if (name == "account" || name == "session" || name == "tariff" || name == "update" ||
             name == "mailbox") {
    return ApplySiteList(name, value, opts, error);
  } else if (name == "country") {
    const std::string c = AsciiLowerCase(value);
    if (c.empty() || c.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
      error = "bad country code: " + value;
      return false;
    }
    opts.countries.push_back(c);
  } else if (name == "signup-product")
    opts.signupProduct = value;
  else if (name == "timetable")
    opts.timetable = value;
  else if (name == "archive-password")
    opts.archivePassword = value;
  else if (name == "tablewriter")
    opts.tableWriter = value;
  else if (name == "hotline-recipient")
    opts.hotlineRecipients.push_back(value);
  else if (name == "update-signature") {
    // The mode is parsed just to check the word; the options keep the text itself.
    SignatureMode mode;
    if (!ParseSignatureMode(value, mode)) {
      error =
          "bad update-signature (good, untrusted, tampered, nocodesign, detached, none): " + value;
      return false;
    }
    opts.updateSignature = value;
  } else if (name == "update-statement") {
    const size_t eq = value.find('=');
    const std::string key = value.substr(0, eq);
    if (eq == std::string::npos ||
        (key != "file" && key != "size" && key != "build" && key != "sha256")) {
      error = "update-statement needs file|size|build|sha256=VALUE: " + value;
      return false;
    }
    opts.updateStatement.emplace_back(key, value.substr(eq + 1));
  } else if (name == "update-installer")
    opts.updateInstaller = value;
  else if (name == "cert")
    opts.certFile = value;
  else if (name == "certkey")
    opts.certKeyFile = value;
  else if (name == "ca")
    opts.caFile = value;
  else {
    error = "unknown setting: " + name;
    return false;
  }
  return true;
}

bool ReadConfigFile(const std::string& file, ProviderOptions& opts, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = "cannot read " + file;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Also takes off the carriage return of a file with Windows line ends.
    std::string t = Trim(line);
    // A '#' further along the line belongs to the value.
    if (t.empty() || t[0] == '#') continue;
    // Later '=' signs stay in the value, so fault = match=/b/ status=500 reaches ParseFaultRule
    // whole.
    size_t eq = t.find('=');
    if (eq == std::string::npos) {
      error = "not name = value: " + t;
      return false;
    }
    if (!ApplySetting(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)), opts, error)) return false;
  }
  return true;
}

bool ParseArguments(int argc, char** argv, ProviderOptions& opts, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-https") {
      opts.https = false;
      continue;
    }
    // Past --no-https each option takes the next argument as its value, even one that starts with
    // dashes. An option at the very end therefore lands here too.
    if (a.rfind("--", 0) != 0 || i + 1 >= argc) {
      error = "unexpected argument: " + a;
      return false;
    }
    std::string name = a.substr(2), value = argv[++i];
    // The file is read at this point of the argument list, so for plain settings later options
    // override it and it overrides earlier ones.
    bool ok = name == "config" ? ReadConfigFile(value, opts, error)
                               : ApplySetting(name, value, opts, error);
    if (!ok) return false;
  }
  // Tested after the loop because the folder may come from a config file.
  if (opts.dir.empty()) {
    error = "--dir is required";
    return false;
  }
  if (opts.bases.empty()) opts.bases.push_back("/");
  return true;
}

}  // namespace provider
