#include "rasd/rasd_ppp.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/ras/ras_types.h"

namespace rasd {

namespace {

bool OnlyOf(const std::string& s, const char* extra) {
  for (unsigned char ch : s)
    if (!std::isalnum(ch) && !std::strchr(extra, ch)) return false;
  return true;
}

// A value pppd gets as an argument of one of our options: a strict set of
// characters and never a leading "-", so it can only be that argument.
bool SafeWord(const std::string& s, size_t maxLen, const char* extra) {
  return !s.empty() && s.size() <= maxLen && s[0] != '-' && OnlyOf(s, extra);
}

bool SafeTty(const std::string& path) {
  return path.size() > 5 && path.size() <= 64 && path.rfind("/dev/", 0) == 0 &&
         path.find("..") == std::string::npos && OnlyOf(path.substr(5), "/_.-") && path[5] != '-' &&
         path[5] != '.';
}

bool SafeInterface(const std::string& name) { return SafeWord(name, 15, "_.-") && name[0] != '.'; }

// The number as the modem gets it: the blanks and separators people write
// are dropped; anything but dialling characters refuses it.
std::string DialDigits(const std::string& number, bool* ok) {
  std::string out;
  *ok = true;
  for (unsigned char ch : number) {
    if (ch == ' ' || ch == '-' || ch == '(' || ch == ')' || ch == '/') continue;
    if (!std::isdigit(ch) && ch != '*' && ch != '#' && ch != ',' && ch != '+') *ok = false;
    out += static_cast<char>(ch);
  }
  if (out.empty()) *ok = false;
  return out;
}

constexpr size_t kMaxDialLength = 48;

// What an init string may hold inside chat's single quotes: no quote, no
// backslash escape, no control character.
bool SafeInit(const std::string& s) {
  return !s.empty() && s.size() <= 60 && OnlyOf(s, " &+=%*#,.?!:;/_-$@");
}

}  // namespace

uint32_t CheckLink(const LinkSpec& link, const RealConfig& real) {
  const bool pppoe = link.type == RASDT_PPPoE;
  if (!pppoe && link.type != RASDT_Modem && link.type != RASDT_Isdn)
    return ERROR_DEVICETYPE_DOES_NOT_EXIST;
  if (pppoe ? !SafeInterface(link.path) : !SafeTty(link.path)) return ERROR_WRONG_INFO_SPECIFIED;
  if (!link.user.empty() && !SafeWord(link.user, 255, "._@#+-=%/:"))
    return ERROR_WRONG_INFO_SPECIFIED;
  if (!SafeWord(real.peers, 32, "_.-")) return ERROR_WRONG_INFO_SPECIFIED;
  if (link.channels > 1 && !SafeWord(link.endpoint, 40, ":.")) return ERROR_WRONG_INFO_SPECIFIED;
  if (pppoe) {
    if (!link.service.empty() && !SafeWord(link.service, 64, "._@/+-"))
      return ERROR_WRONG_INFO_SPECIFIED;
    return 0;
  }
  bool ok = false;
  std::string digits = DialDigits(link.number, &ok);
  if (!ok) return ERROR_BAD_PHONE_NUMBER;
  if (link.outside.size() > 8 ||
      link.outside.find_first_not_of("0123456789*#,") != std::string::npos)
    return ERROR_WRONG_INFO_SPECIFIED;
  if (link.outside.size() + digits.size() > kMaxDialLength) return ERROR_PHONE_NUMBER_TOO_LONG;
  if (!SafeInit(real.init)) return ERROR_WRONG_INFO_SPECIFIED;
  return 0;
}

std::string ChatScript(const LinkSpec& link, const RealConfig& real) {
  bool ok = false;
  const std::string dial =
      std::string("ATD") + (link.pulse ? "P" : "T") + link.outside + DialDigits(link.number, &ok);
  // The order of the ABORT strings gives chat's exit status (4 for the first
  // on): the error table reads them in this order.
  std::ostringstream s;
  s << "ABORT BUSY\n"
    << "ABORT 'NO CARRIER'\n"
    << "ABORT 'NO DIALTONE'\n"
    << "ABORT 'NO DIAL TONE'\n"
    << "ABORT 'NO ANSWER'\n"
    << "ABORT ERROR\n"
    << "REPORT CONNECT\n"
    << "TIMEOUT 10\n"
    << "'' '" << real.init << "'\n"
    << "OK '" << dial << "'\n"
    << "TIMEOUT " << real.answerTimeout << "\n"
    << "CONNECT \\c\n";
  return s.str();
}

std::vector<std::string> PppdArgs(const LinkSpec& link, const RealConfig& real) {
  std::vector<std::string> a;
  if (link.type == RASDT_PPPoE) {
    a = {"call", real.peers + "-pppoe", "nic-" + link.path};
    if (!link.service.empty()) a.insert(a.end(), {"rp_pppoe_service", link.service});
  } else {
    a = {"call", real.peers + "-modem", link.path, std::to_string(real.speed)};
  }
  if (!link.user.empty()) a.insert(a.end(), {"user", link.user});
  a.insert(a.end(), {"passwordfd", std::to_string(kPasswordFd), "status-fd",
                     std::to_string(kStatusFd), "nodetach"});
  a.insert(a.end(), {"lcp-echo-interval", std::to_string(real.echoInterval), "lcp-echo-failure",
                     std::to_string(real.echoFailure)});
  // A hang-up waits for the peer's answer to LCP's terminate request: with
  // Debian's 3 s x 2 a silent peer outlasts the grace before SIGKILL, and a
  // killed pppd leaves its lock file behind. One second per try, two tries.
  a.insert(a.end(), {"lcp-restart", "1", "lcp-max-terminate", "2"});
  if (link.switches.swCompression)
    a.insert(a.end(), {"bsdcomp", "15", "deflate", "15"});
  else
    a.insert(a.end(), {"nobsdcomp", "nodeflate"});
  if (!link.switches.ipHeaderCompression) a.push_back("novj");
  if (link.switches.remoteDefaultGateway) a.push_back("defaultroute");
  if (link.switches.dnsFromServer) a.push_back("usepeerdns");
  if (link.channels > 1) a.insert(a.end(), {"multilink", "endpoint", link.endpoint});
  return a;
}

bool PasswordFits(const std::string& password) {
  return password.size() <= 255 &&
         password.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

namespace {

bool ToInt(const std::string& s, int lo, int hi, int* out) {
  if (s.empty() || s.size() > 6) return false;
  for (unsigned char ch : s)
    if (!std::isdigit(ch)) return false;
  int v = std::atoi(s.c_str());
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool IsAddress(const std::string& s) {
  int parts = 0;
  for (size_t from = 0;; ++parts) {
    size_t dot = s.find('.', from);
    size_t len = (dot == std::string::npos ? s.size() : dot) - from;
    int v = 0;
    if (len > 3 || !ToInt(s.substr(from, len), 0, 255, &v)) return false;
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  return parts == 3;
}

}  // namespace

bool ParseStatusLine(const std::string& line, StatusLine* out) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  StatusLine r;
  bool haveStatus = false;
  // The trailing key=value words: the status so far, and what a later plugin
  // may add.
  while (!words.empty() && words.back().find('=') != std::string::npos) {
    const std::string w = words.back();
    words.pop_back();
    if (w.rfind("status=", 0) == 0) {
      if (!ToInt(w.substr(7), 0, 255, &r.status)) return false;
      haveStatus = true;
    }
  }
  if (!haveStatus || words.empty()) return false;
  r.event = words[0];
  if (r.event == "phase") {
    if (words.size() != 2 || !ToInt(words[1], 0, 12, &r.phase)) return false;
  } else if (r.event == "ip-up") {
    if (words.size() != 6) return false;
    r.local = words[1], r.peer = words[2], r.dns1 = words[3], r.dns2 = words[4];
    r.ifname = words[5];
    for (const auto* a : {&r.local, &r.peer, &r.dns1, &r.dns2})
      if (!IsAddress(*a)) return false;
    if (!SafeInterface(r.ifname)) return false;
  } else if (r.event == "auth-up" || r.event == "ip-down" || r.event == "exit") {
    if (words.size() != 1) return false;
  } else {
    return false;
  }
  *out = r;
  return true;
}

namespace {

enum class When { Always, BeforeAuth, AfterAuth, BeforeIpUp, AfterIpUp, PPPoE, Line };
constexpr int kAny = -2;

struct ErrorRow {
  int exitCode;
  int chat;
  When when;
  uint32_t ras;
};

// pppd's exit status (after the reason a hang-up overwrote is put back) and
// chat's, to the RAS code; the first row that fits wins. chat 4 to 9 are the
// ABORT strings in the script's order: BUSY, NO CARRIER, NO DIALTONE, NO DIAL
// TONE, NO ANSWER, ERROR; 3 is its time-out.
constexpr ErrorRow kErrorTable[] = {
    {8, kAny, When::PPPoE, ERROR_NO_ANSWER},  // no access concentrator answered
    {8, 4, When::Line, ERROR_LINE_BUSY},
    {8, 3, When::Line, ERROR_NO_ANSWER},
    {8, 5, When::Line, ERROR_NO_ANSWER},  // NO CARRIER: the far end never answered
    {8, 8, When::Line, ERROR_NO_ANSWER},
    {8, 6, When::Line, ERROR_NO_DIALTONE},
    {8, 7, When::Line, ERROR_NO_DIALTONE},
    {8, kAny, When::Line, ERROR_FROM_DEVICE},  // ERROR, a bad script, a dead port
    {19, kAny, When::Always, ERROR_AUTHENTICATION_FAILURE},
    {10, kAny, When::BeforeAuth, ERROR_PPP_TIMEOUT},
    {10, kAny, When::AfterAuth, ERROR_PPP_LCP_TERMINATED},
    {11, kAny, When::Always, ERROR_PPP_LCP_TERMINATED},
    {17, kAny, When::Always, ERROR_PPP_LCP_TERMINATED},
    {0, kAny, When::AfterIpUp, ERROR_REMOTE_DISCONNECTION},  // the peer's LCP TermReq
    {0, kAny, When::BeforeIpUp, ERROR_PORT_DISCONNECTED},
    {15, kAny, When::Always, ERROR_PORT_DISCONNECTED},  // LCP echo unanswered
    {16, kAny, When::Always, ERROR_PORT_DISCONNECTED},  // carrier or session gone
    {5, kAny, When::AfterIpUp, ERROR_DISCONNECTION},    // someone else ended it
    {12, kAny, When::Always, ERROR_DISCONNECTION},
    {13, kAny, When::Always, ERROR_DISCONNECTION},
    {6, kAny, When::Always, ERROR_PORT_ALREADY_OPEN},  // the device is locked
    {7, kAny, When::Always, ERROR_PORT_NOT_AVAILABLE},
    {4, kAny, When::Always, ERROR_HARDWARE_FAILURE},  // no PPP in the kernel
    {kAny, kAny, When::Always, ERROR_FROM_DEVICE},    // 1, 2, 9, 18 and the rest
};

bool Fits(When when, const PppOutcome& o) {
  switch (when) {
    case When::Always: return true;
    case When::BeforeAuth: return !o.authStarted;
    case When::AfterAuth: return o.authStarted;
    case When::BeforeIpUp: return !o.ipUp;
    case When::AfterIpUp: return o.ipUp;
    case When::PPPoE: return o.pppoe;
    case When::Line: return !o.pppoe;
  }
  return false;
}

}  // namespace

uint32_t RasErrorOf(const PppOutcome& o) {
  if (o.hungUp) return 0;
  if (o.permissionDenied) return kNoDialinPermission;
  if (o.exitCode < 0) return o.ipUp ? ERROR_DISCONNECTION : ERROR_FROM_DEVICE;
  int code = o.exitCode;
  // Once the link is going, pppd's status becomes 16 whatever began it: the
  // reason is the status it had at the first sign of the end.
  if (code == 16 && o.statusAtEnd >= 0 && o.statusAtEnd != 16) code = o.statusAtEnd;
  for (const ErrorRow& row : kErrorTable)
    if ((row.exitCode == kAny || row.exitCode == code) &&
        (row.chat == kAny || row.chat == o.chatResult) && Fits(row.when, o))
      return row.ras;
  return ERROR_FROM_DEVICE;
}

bool SaysPermissionDenied(const std::string& output) {
  for (const char* sign : {"Permission denied", "must be root", "requires root privilege",
                           "privileged option", "not setuid"})
    if (output.find(sign) != std::string::npos) return true;
  return false;
}

}  // namespace rasd
