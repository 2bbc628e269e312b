// What kalvar-rasd hands pppd and what it reads back: the chat script and the
// argument vector of one link, built from checked values only (nothing a
// caller sends may become an option of pppd or a command of chat), the lines
// of our status plugin, and the one table from pppd's and chat's results to
// RAS error codes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "rasd/rasd_config.h"

namespace rasd {

// The account has no right to dial (here: the user may not run pppd or open
// the device; the user belongs in the groups "dip" and, for a serial device,
// "dialout").
constexpr uint32_t kNoDialinPermission = 649;

// The descriptors pppd and the chat wrapper inherit.
constexpr int kPasswordFd = 3;
constexpr int kStatusFd = 4;
constexpr int kChatScriptFd = 5;
constexpr int kChatResultFd = 6;

// How the entry wants its link, as far as pppd has a switch for it.
struct EntrySwitches {
  bool swCompression = true;
  bool ipHeaderCompression = true;
  bool remoteDefaultGateway = true;
  bool dnsFromServer = true;
};

struct LinkSpec {
  std::string type;  // "modem", "isdn" or "pppoe"
  std::string path;  // the tty (modem, isdn) or the interface (pppoe)
  std::string user;
  std::string number;   // modem, isdn: what to dial
  std::string service;  // pppoe: the service name, empty for any
  std::string outside;  // the outside-line digits of the dialling rules
  bool pulse = false;
  int channel = 1;       // of a bundle
  int channels = 1;      // >1: multilink
  std::string endpoint;  // the bundle's endpoint discriminator
  EntrySwitches switches;
};

// 0, or the RAS code refusing a value: 749 for a number with other than
// dialling characters, 723 for one too long, 604 for anything else.
uint32_t CheckLink(const LinkSpec& link, const RealConfig& real);
// The chat script of a modem or ISDN link (CheckLink first).
std::string ChatScript(const LinkSpec& link, const RealConfig& real);
// pppd's arguments after the program name (CheckLink first).
std::vector<std::string> PppdArgs(const LinkSpec& link, const RealConfig& real);
// A password fit for pppd's passwordfd: no line end, no NUL, at most 255 bytes.
bool PasswordFits(const std::string& password);

// One line of the status plugin: "EVENT [ARGS...] status=S".
struct StatusLine {
  std::string event;                            // "phase", "auth-up", "ip-up", "ip-down", "exit"
  int phase = -1;                               // of "phase N"
  std::string local, peer, dns1, dns2, ifname;  // of "ip-up"
  int status = 0;
};
bool ParseStatusLine(const std::string& line, StatusLine* out);

// pppd's phases as the plugin numbers them.
constexpr int kPhaseSerialConn = 2;
constexpr int kPhaseEstablish = 4;
constexpr int kPhaseAuthenticate = 5;
constexpr int kPhaseNetwork = 7;
constexpr int kPhaseTerminate = 9;
constexpr int kPhaseDisconnect = 10;

// How one pppd ended.
struct PppOutcome {
  int exitCode = -1;     // -1: killed by a signal
  int chatResult = -1;   // the connect script's chat status, -1 when none
  int statusAtEnd = -1;  // the status at the first terminate/disconnect/ip-down line
  bool authStarted = false;
  bool ipUp = false;
  bool pppoe = false;
  bool hungUp = false;            // we asked it to end
  bool permissionDenied = false;  // pppd or the device refused this user
};
uint32_t RasErrorOf(const PppOutcome& o);
// Whether pppd's own words say the user lacks the rights.
bool SaysPermissionDenied(const std::string& pppdOutput);

}  // namespace rasd
