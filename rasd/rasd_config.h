// The line side that kalvar-rasd plays, as read from its configuration file:
//
//   [service]
//   dun_version=5.1.2600           ; the dial-up networking version it reports
//   dun_info=...                   ; and its description
//   lines=simulated                ; simulated|real (real: links through pppd)
//   idle_exit=300                  ; seconds unused before it ends (0: never)
//   [devices]
//   ISDN-Adapter=isdn,2            ; name=type[,channels]  (types "modem", "isdn", "pppoe")
//   Modem=modem,1,/dev/ttyM0       ; real lines: name=type,channels,path[,path2]
//   [real]                         ; real lines (all optional, defaults below)
//   pppd=/usr/sbin/pppd
//   peers=kalvar                   ; peers files kalvar-modem, kalvar-pppoe
//   speed=115200  init=ATZ  answer_timeout=60
//   echo_interval=2  echo_failure=3 ; LCP echo: seconds, missed replies
//   lock_dir=/var/lock  sysfs=/sys  dev=/dev
//   [accounts]
//   user=password                  ; user may be a pattern (* and ?)
//   [default]                      ; the behaviour of every number ...
//   [number 0190*]                 ; ... unless the first matching pattern says otherwise
//   answer=800                     ; ms until the remote side answers (or fails)
//   step=100                       ; ms between the other states of the dial
//   result=connect                 ; connect|busy|noanswer|nodialtone|deviceerror|pppfail
//   auth=any                       ; any|accounts (691 when no account matches)
//   drop=30                        ; seconds after the connect the line drops (0: never)
//   close=200                      ; ms the port takes to close after a hang-up
//   recv_rate=4000                 ; bytes per second received / sent while connected
//   send_rate=600
//   ppp_error=0                    ; the PPP result the projection reports
//   ppp_reply=
//
// A number section lists only what differs from [default]. Lines starting
// with ";" or "#" are comments.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rasd {

struct DeviceConfig {
  std::string name;
  std::string type;
  int channels = 1;
  // Real lines: the tty of each channel, or the Ethernet interface (PPPoE).
  std::vector<std::string> paths;
};

struct RealConfig {
  std::string pppd = "/usr/sbin/pppd";
  std::string peers = "kalvar";
  int speed = 115200;
  std::string init = "ATZ";
  int answerTimeout = 60;  // seconds chat waits for CONNECT after dialling
  int echoInterval = 2;
  int echoFailure = 3;
  std::string lockDir = "/var/lock";
  std::string sysfs = "/sys";
  std::string dev = "/dev";
};

struct Behaviour {
  std::string pattern;  // "*" for the default
  int answerMs = 800;
  int stepMs = 100;
  std::string result = "connect";
  bool checkAuth = false;
  double dropSeconds = 0;
  int closeMs = 200;
  uint64_t recvRate = 4000;
  uint64_t sendRate = 600;
  uint32_t pppError = 0;
  std::string pppReply;
};

struct Config {
  std::string dunVersion;  // empty: derived from the reported Windows version
  std::string dunInfo;
  bool realLines = false;
  // Seconds without a client and without a connection after which the
  // service ends (0: never); a program that needs it starts it again.
  int idleExitSeconds = 300;
  bool devicesGiven = false;  // the file has a [devices] section
  RealConfig real;
  std::vector<DeviceConfig> devices;
  std::vector<std::pair<std::string, std::string>> accounts;
  Behaviour defaults;
  std::vector<Behaviour> numbers;  // in file order
};

// The line side without a configuration file: an ISDN adapter with two B
// channels, a modem and a PPPoE adapter, every number answering.
Config DefaultConfig();
// False with a message naming the line for an unreadable file or a bad value.
bool LoadConfig(const std::string& path, Config* config, std::string* error);
// Applies "key=value" of the [real] section; false for an unknown key or a bad value.
bool ApplyRealKey(RealConfig* r, const std::string& key, const std::string& value);
// Applies "key=value" to a behaviour; false for an unknown key or a bad value.
bool ApplyBehaviourKey(Behaviour* b, const std::string& key, const std::string& value);
// The behaviour for a dialled number.
const Behaviour& MatchNumber(const Config& config, const std::string& number);
// Wildcard match with "*" and "?".
bool GlobMatch(const std::string& pattern, const std::string& text);

}  // namespace rasd
