// The pieces of real lines that need no PPP in the kernel: what pppd and
// chat get (and what they must never get from a caller), the status lines of
// our plugin, the table from pppd's results to RAS codes, and the device
// list read from a sysfs and /dev tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ras/ras.h"
#include "rasd/rasd_devices.h"
#include "rasd/rasd_ppp.h"
#include "support/test_env.h"

namespace {

using namespace rasd;

// A link that CheckLink accepts as it stands. Tests change single values, so a refusal can be put
// down to that value.
LinkSpec Modem() {
  LinkSpec l;
  l.type = "modem";
  l.path = "/dev/ttyS0";
  l.user = "demo";
  l.number = "0191011";
  return l;
}

TEST(PppdArguments, ModemAndPppoeLinksGetTheAgreedCommandLines) {
  RealConfig real;
  LinkSpec m = Modem();
  // Each switch shows in the list: no compression gives nobsdcomp and nodeflate, no header
  // compression gives novj, and without the remote gateway defaultroute is missing. usepeerdns is
  // there because dnsFromServer was left at its default.
  m.switches.swCompression = false;
  m.switches.ipHeaderCompression = false;
  m.switches.remoteDefaultGateway = false;
  ASSERT_EQ(0u, CheckLink(m, real));
  // The whole list is compared, order included. The password does not appear: pppd reads it from
  // descriptor 3, as a command line can be seen in the process list. An echo every 2 seconds with
  // 3 failures allowed means a dead peer is noticed after about 6 seconds.
  EXPECT_EQ((std::vector<std::string>{"call",       "kalvar-modem",
                                      "/dev/ttyS0", "115200",
                                      "user",       "demo",
                                      "passwordfd", "3",
                                      "status-fd",  "4",
                                      "nodetach",   "lcp-echo-interval",
                                      "2",          "lcp-echo-failure",
                                      "3",          "lcp-restart",
                                      "1",          "lcp-max-terminate",
                                      "2",          "nobsdcomp",
                                      "nodeflate",  "novj",
                                      "usepeerdns"}),
            PppdArgs(m, real));

  LinkSpec p;
  p.type = "pppoe";
  p.path = "veth0";
  p.user = "kunde#0001@example.net";
  p.service = "Provider-DSL";
  // The opposite set of switches: compression and header compression stay on, so bsdcomp and
  // deflate get 15 and novj is missing; defaultroute is there and usepeerdns is not.
  p.switches.dnsFromServer = false;
  ASSERT_EQ(0u, CheckLink(p, real));
  // The nic- prefix keeps an interface name from being read as some other option. User and service
  // are list elements of their own, so the # in the user name needs no quoting.
  EXPECT_EQ((std::vector<std::string>{"call",
                                      "kalvar-pppoe",
                                      "nic-veth0",
                                      "rp_pppoe_service",
                                      "Provider-DSL",
                                      "user",
                                      "kunde#0001@example.net",
                                      "passwordfd",
                                      "3",
                                      "status-fd",
                                      "4",
                                      "nodetach",
                                      "lcp-echo-interval",
                                      "2",
                                      "lcp-echo-failure",
                                      "3",
                                      "lcp-restart",
                                      "1",
                                      "lcp-max-terminate",
                                      "2",
                                      "bsdcomp",
                                      "15",
                                      "deflate",
                                      "15",
                                      "defaultroute"}),
            PppdArgs(p, real));

  // A bundle's links share the endpoint that ties them together.
  LinkSpec isdn = Modem();
  isdn.type = "isdn";
  // More than one channel is what the multilink options are for. They come last, so comparing the
  // tail is enough here.
  isdn.channels = 2;
  isdn.endpoint = "local:42.65537";
  ASSERT_EQ(0u, CheckLink(isdn, real));
  std::vector<std::string> a = PppdArgs(isdn, real);
  // Without three elements, end() - 3 below would point before the start of the list.
  ASSERT_GE(a.size(), 3u);
  EXPECT_EQ((std::vector<std::string>{"multilink", "endpoint", "local:42.65537"}),
            std::vector<std::string>(a.end() - 3, a.end()));
}

// chat reports the abort string it met by its place: the first gives exit code 4, the next 5 and
// so on. BUSY is 4, NO CARRIER 5, NO DIALTONE 6, NO DIAL TONE 7, NO ANSWER 8 and ERROR 9, the
// numbers the result table further down uses. A string put in between would shift all that follow.
TEST(ChatScript, DialsWithTheRulesAndAbortsInTheOrderTheErrorTableReads) {
  RealConfig real;
  real.init = "AT&F E0";
  real.answerTimeout = 45;
  LinkSpec m = Modem();
  // Brackets, blanks and the dash are dropped, which leaves 0301234567. The outside digits go in
  // front with their comma, a pause for the modem, and pulse makes it ATDP: ATDP0,0301234567.
  m.number = "(030) 123-45 67";
  m.outside = "0,";
  m.pulse = true;
  ASSERT_EQ(0u, CheckLink(m, real));
  // The modem gets 10 seconds to answer the init string; the 45 from answerTimeout apply only
  // after dialling, while waiting for CONNECT. The \c at the end keeps chat from sending a line
  // end into the fresh connection.
  EXPECT_EQ(
      "ABORT BUSY\nABORT 'NO CARRIER'\nABORT 'NO DIALTONE'\nABORT 'NO DIAL TONE'\n"
      "ABORT 'NO ANSWER'\nABORT ERROR\nREPORT CONNECT\nTIMEOUT 10\n'' 'AT&F E0'\n"
      "OK 'ATDP0,0301234567'\nTIMEOUT 45\nCONNECT \\c\n",
      ChatScript(m, real));
  m.pulse = false;
  m.outside.clear();
  // Tone dialling changes P to T, and with no outside digits the number follows at once.
  EXPECT_NE(std::string::npos, ChatScript(m, real).find("OK 'ATDT0301234567'\n"));
}

// Nothing a caller sends may become an option of pppd or a command of chat:
// each value that does not fit its strict set is refused with a code.
TEST(PppdArguments, HostileValuesAreRefused) {
  struct Case {
    const char* what;
    // A plain function pointer is enough since the lambdas capture nothing. It gets both
    // structures because init belongs to the configuration, not to the link.
    void (*spoil)(LinkSpec*, RealConfig*);
    uint32_t code;
  };
  // A line end would start a new chat command, a quote would close the quoted string and a
  // backslash would start an escape. The number " - " has no digit left once its separators are
  // gone, so it counts as bad; 49 digits have a code of their own.
  const Case cases[] = {
      {"number with a line end", [](LinkSpec* l, RealConfig*) { l->number = "123\nATH"; },
       ERROR_BAD_PHONE_NUMBER},
      {"number with a quote", [](LinkSpec* l, RealConfig*) { l->number = "123' ATH"; },
       ERROR_BAD_PHONE_NUMBER},
      {"number with a chat escape", [](LinkSpec* l, RealConfig*) { l->number = "123\\r"; },
       ERROR_BAD_PHONE_NUMBER},
      {"empty number", [](LinkSpec* l, RealConfig*) { l->number = " - "; }, ERROR_BAD_PHONE_NUMBER},
      {"number too long", [](LinkSpec* l, RealConfig*) { l->number = std::string(49, '1'); },
       ERROR_PHONE_NUMBER_TOO_LONG},
      {"user with an option", [](LinkSpec* l, RealConfig*) { l->user = "demo nodetach"; },
       ERROR_WRONG_INFO_SPECIFIED},
      {"user like an option", [](LinkSpec* l, RealConfig*) { l->user = "-detach"; },
       ERROR_WRONG_INFO_SPECIFIED},
      {"user with a line end", [](LinkSpec* l, RealConfig*) { l->user = "demo\nplugin"; },
       ERROR_WRONG_INFO_SPECIFIED},
      {"tty outside /dev", [](LinkSpec* l, RealConfig*) { l->path = "/tmp/ttyS0"; },
       ERROR_WRONG_INFO_SPECIFIED},
      {"tty climbing out", [](LinkSpec* l, RealConfig*) { l->path = "/dev/../etc/shadow"; },
       ERROR_WRONG_INFO_SPECIFIED},
      {"interface like an option",
       [](LinkSpec* l, RealConfig*) {
         // The type is changed as well, because it decides how path is checked: a device under
         // /dev for a modem, an interface name for PPPoE.
         l->type = "pppoe";
         l->path = "-x";
       },
       ERROR_WRONG_INFO_SPECIFIED},
      {"interface with a blank",
       [](LinkSpec* l, RealConfig*) {
         l->type = "pppoe";
         l->path = "eth0 noauth";
       },
       ERROR_WRONG_INFO_SPECIFIED},
      {"service with an option",
       [](LinkSpec* l, RealConfig*) {
         l->type = "pppoe";
         // A valid interface, so that only the service can be the reason for the refusal.
         l->path = "eth0";
         l->service = "x nodetach";
       },
       ERROR_WRONG_INFO_SPECIFIED},
      {"service like an option",
       [](LinkSpec* l, RealConfig*) {
         l->type = "pppoe";
         l->path = "eth0";
         // There is no blank here; the leading dash alone has to be enough.
         l->service = "-x";
       },
       ERROR_WRONG_INFO_SPECIFIED},
      {"outside digits with a command", [](LinkSpec* l, RealConfig*) { l->outside = "0'ATH"; },
       ERROR_WRONG_INFO_SPECIFIED},
      {"init with a quote", [](LinkSpec*, RealConfig* r) { r->init = "ATZ' ATH"; },
       ERROR_WRONG_INFO_SPECIFIED},
      {"init with a line end", [](LinkSpec*, RealConfig* r) { r->init = "ATZ\nATH"; },
       ERROR_WRONG_INFO_SPECIFIED},
      {"unknown device type", [](LinkSpec* l, RealConfig*) { l->type = "x25"; },
       ERROR_DEVICETYPE_DOES_NOT_EXIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both start afresh in each case, so one spoilt value cannot hide the result of the next.
    LinkSpec l = Modem();
    RealConfig r;
    c.spoil(&l, &r);
    EXPECT_EQ(c.code, CheckLink(l, r));
  }
  // Blank, quote, hash and backslash are ordinary characters in a password, as it goes through a
  // descriptor and not through a script or an option.
  EXPECT_TRUE(PasswordFits("geh eim#'\\"));
  EXPECT_FALSE(PasswordFits("geheim\n"));
  // The length is given because a string built from the bare literal would end at the zero byte
  // and test only "geh".
  EXPECT_FALSE(PasswordFits(std::string("geh\0eim", 7)));
  EXPECT_FALSE(PasswordFits(std::string(256, 'x')));
}

TEST(StatusLines, ParsesThePluginsLinesAndRefusesOthers) {
  StatusLine st;
  ASSERT_TRUE(ParseStatusLine("phase 5 status=0", &st));
  EXPECT_EQ("phase", st.event);
  EXPECT_EQ(5, st.phase);
  // An extra field behind the status does not make the line invalid.
  ASSERT_TRUE(ParseStatusLine("phase 9 status=15 t=4", &st));
  EXPECT_EQ(15, st.status);
  ASSERT_TRUE(ParseStatusLine("ip-up 10.0.0.2 10.0.0.1 192.0.2.53 0.0.0.0 ppp0 status=0", &st));
  EXPECT_EQ("10.0.0.2", st.local);
  EXPECT_EQ("10.0.0.1", st.peer);
  EXPECT_EQ("192.0.2.53", st.dns1);
  EXPECT_EQ("0.0.0.0", st.dns2);
  EXPECT_EQ("ppp0", st.ifname);
  ASSERT_TRUE(ParseStatusLine("ip-down status=16", &st));
  EXPECT_EQ(16, st.status);
  // Among the faults are a missing status, a phase that is no number or out of range, an unknown
  // event, an ip-up line one address short, an octet of 256, an interface name with a slash and a
  // negative status.
  for (const char* bad : {"", "phase 5", "phase x status=0", "phase 13 status=0", "status=0",
                          "bogus status=0", "ip-up 10.0.0.2 10.0.0.1 192.0.2.53 ppp0 status=0",
                          "ip-up 10.0.0.256 10.0.0.1 192.0.2.53 0.0.0.0 ppp0 status=0",
                          "ip-up 10.0.0.2 10.0.0.1 192.0.2.53 0.0.0.0 ../x status=0",
                          "exit now status=1", "phase 5 status=-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseStatusLine(bad, &st));
  }
}

// One row per row of the table in the code.
TEST(PppErrors, EveryResultMapsToItsRasCode) {
  struct Row {
    const char* what;
    PppOutcome o;
    uint32_t ras;
  };
  // Builds the outcome from pppd's exit code and, where the connect script failed, chat's own
  // code; -1 stands for no chat result.
  auto line = [](int exitCode, int chat = -1) {
    PppOutcome o;
    o.exitCode = exitCode;
    o.chatResult = chat;
    return o;
  };
  // Takes the outcome by value, so each row changes a copy and the rows stay independent.
  auto with = [](PppOutcome o, void (*f)(PppOutcome*)) {
    f(&o);
    return o;
  };
  // Exit code 8 says only that the connect script failed; chat's code then tells busy (4) from a
  // time-out (3) or a missing dial tone (6 and 7). PPPoE has no chat, so there the 8 stands for no
  // answer from the other side.
  const Row rows[] = {
      {"busy", line(8, 4), ERROR_LINE_BUSY},
      {"chat time-out", line(8, 3), ERROR_NO_ANSWER},
      {"no carrier", line(8, 5), ERROR_NO_ANSWER},
      {"no answer", line(8, 8), ERROR_NO_ANSWER},
      {"no dialtone", line(8, 6), ERROR_NO_DIALTONE},
      {"no dial tone", line(8, 7), ERROR_NO_DIALTONE},
      {"modem error", line(8, 9), ERROR_FROM_DEVICE},
      {"bad script", line(8, 1), ERROR_FROM_DEVICE},
      {"no access concentrator", with(line(8), [](PppOutcome* o) { o->pppoe = true; }),
       ERROR_NO_ANSWER},
      {"wrong password", line(19), ERROR_AUTHENTICATION_FAILURE},
      {"no PPP from the peer", line(10), ERROR_PPP_TIMEOUT},
      {"negotiation failed after auth",
       with(line(10), [](PppOutcome* o) { o->authStarted = true; }), ERROR_PPP_LCP_TERMINATED},
      {"peer would not authenticate", line(11), ERROR_PPP_LCP_TERMINATED},
      {"loopback", line(17), ERROR_PPP_LCP_TERMINATED},
      {"peer TermReq after ip-up",
       with(line(16),
            [](PppOutcome* o) {
              // Exit code 16 alone is ambiguous, so the plugin's last status and the state of the
              // link decide. Status 0 after ip-up means that the peer ended the connection.
              o->statusAtEnd = 0;
              o->ipUp = true;
            }),
       ERROR_REMOTE_DISCONNECTION},
      {"session gone before ip-up",
       with(line(16),
            [](PppOutcome* o) {
              // The same 16 and status 0, but ip-up was never reached, so it is a lost port and
              // not a disconnection by the remote side.
              o->statusAtEnd = 0;
              o->pppoe = true;
            }),
       ERROR_PORT_DISCONNECTED},
      {"echo unanswered",
       with(line(16),
            [](PppOutcome* o) {
              // Status 15 is pppd's code for a peer that no longer answers echo requests. It wins
              // over ipUp: the line is gone, nobody hung up.
              o->statusAtEnd = 15;
              o->ipUp = true;
            }),
       ERROR_PORT_DISCONNECTED},
      {"carrier lost", with(line(16), [](PppOutcome* o) { o->ipUp = true; }),
       ERROR_PORT_DISCONNECTED},
      {"no PPP, then the hang-up", with(line(16), [](PppOutcome* o) { o->statusAtEnd = 10; }),
       ERROR_PPP_TIMEOUT},
      {"ended by another program", with(line(5), [](PppOutcome* o) { o->ipUp = true; }),
       ERROR_DISCONNECTION},
      {"idle", line(12), ERROR_DISCONNECTION},
      {"connect time", line(13), ERROR_DISCONNECTION},
      {"locked", line(6), ERROR_PORT_ALREADY_OPEN},
      {"cannot open the device", line(7), ERROR_PORT_NOT_AVAILABLE},
      {"no PPP in the kernel", line(4), ERROR_HARDWARE_FAILURE},
      {"fatal", line(1), ERROR_FROM_DEVICE},
      {"option error", line(2), ERROR_FROM_DEVICE},
      {"pty command", line(9), ERROR_FROM_DEVICE},
      {"killed", line(-1), ERROR_FROM_DEVICE},
      {"killed after ip-up", with(line(-1), [](PppOutcome* o) { o->ipUp = true; }),
       ERROR_DISCONNECTION},
      {"our hang-up", with(line(5), [](PppOutcome* o) { o->hungUp = true; }), 0u},
      {"not allowed", with(line(2), [](PppOutcome* o) { o->permissionDenied = true; }),
       kNoDialinPermission},
  };
  // Flags go before exit codes: code 5 gives 0 after our own hang-up but ERROR_DISCONNECTION when
  // ipUp is set without it, and code 2 gives kNoDialinPermission only with permissionDenied.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.ras, RasErrorOf(r.o));
  }
  // pppd's exit code 2 can be a plain option error as well as a missing right, so its printed text
  // has to tell them apart. An unrecognized option must not count as a lack of permission.
  EXPECT_TRUE(SaysPermissionDenied("pppd: using the noauth option requires root privilege\n"));
  EXPECT_TRUE(SaysPermissionDenied("Failed to open /dev/ttyS0: Permission denied\n"));
  EXPECT_FALSE(SaysPermissionDenied("pppd: unrecognized option 'x'\n"));
}

// Builds a small sysfs, /dev and lock folder below a temporary folder and points the configuration
// there, so the results do not depend on the machine's own devices. Each test gets a tree of its
// own.
class DeviceTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = kalvar::test::MakeTempDir("tree");
    real_.sysfs = root_ + "/sys";
    real_.dev = root_ + "/dev";
    real_.lockDir = root_ + "/lock";
    // An empty file, so that the lock folder itself exists before a test puts a lock in it.
    Put("/lock/.keep", "");
  }
  // rel has to start with a slash, because it is simply appended to the root.
  void Put(const std::string& rel, const std::string& text) {
    kalvar::test::WriteFile(root_ + rel, text);
  }
  // A regular empty file stands for the device, so discovery must get by with the name and sysfs
  // and cannot insist on a character device.
  void Tty(const std::string& name) { Put("/dev/" + name, ""); }
  // A tty whose sysfs device sits in a USB device with these names.
  void UsbTty(const std::string& name, const std::string& maker, const std::string& product,
              int depth) {
    Tty(name);
    const std::string usb = "/sys/devices/usb1/" + name;
    std::string dev = root_ + usb;
    // The line end is there as in a real sysfs file, and the name in the device list must come out
    // without it. An empty name leaves the file out altogether.
    if (!maker.empty()) Put(usb + "/manufacturer", maker + "\n");
    if (!product.empty()) Put(usb + "/product", product + "\n");
    // depth says how far the tty's device sits below the folder with the names. Depth 1 ends at
    // 1-1:1.0, one level below; depth 2 adds a folder named after the tty, so for ttyUSB0 the
    // names are two levels up. The lookup has to climb until it finds them.
    std::string at = dev + "/1-1:1.0";
    for (int i = 1; i < depth; ++i) at += "/" + name;
    // Put adds the root again, so it is cut off first.
    Put(at.substr(root_.size()) + "/.keep", "");
    // Creates the class folder that the device link is placed in.
    Put("/sys/class/tty/" + name + "/.keep", "");
    ASSERT_EQ(0, symlink(at.c_str(), (root_ + "/sys/class/tty/" + name + "/device").c_str()));
  }
  std::string root_;
  RealConfig real_;
};

TEST_F(DeviceTree, ListsModemsAdaptersAndEthernetWithTheirNames) {
  Tty("ttyS0");
  Put("/sys/class/tty/ttyS0/type", "4\n");
  Tty("ttyS1");  // a port with no UART behind it
  Put("/sys/class/tty/ttyS1/type", "0\n");
  Tty("ttyS10");
  Put("/sys/class/tty/ttyS10/type", "4\n");
  Tty("ttyS3");  // nothing in sysfs at all
  UsbTty("ttyUSB0", "Devolo", "MicroLink 56k", 2);
  UsbTty("ttyACM0", "", "", 1);
  // Neither tty0 nor ttyM0 may be listed by itself; ttyM0 shows up only through the configured
  // ISDN device.
  Tty("tty0");
  Tty("ttyM0");
  // Type 1 is Ethernet. The loopback and ppp interfaces have other types and are left out.
  Put("/sys/class/net/eth0/type", "1\n");
  Put("/sys/class/net/lo/type", "772\n");
  Put("/sys/class/net/ppp0/type", "512\n");
  Put("/sys/class/net/veth1/type", "1\n");
  // veth1 is Ethernet too, but it is listed once, under its configured name DSL, and not again as
  // PPPoE (veth1). An entry without paths, like Simuliert, gives no device. /dev/ttyM1 does not
  // exist in the tree and is still kept as the second path.
  std::vector<DeviceConfig> configured = {{"ISDN-TA", "isdn", 2, {"/dev/ttyM0", "/dev/ttyM1"}},
                                          {"DSL", "pppoe", 1, {"veth1"}},
                                          {"Simuliert", "modem", 1, {}}};
  std::vector<std::string> got;
  // Each device becomes one line of name, type, channels, port and paths, with a blank before each
  // path. The order counts: ttys sorted by port, then Ethernet, then the configured devices as
  // given.
  for (const auto& d : DiscoverDevices(real_, configured)) {
    std::string paths;
    for (const auto& p : d.paths) paths += " " + p;
    got.push_back(d.name + "|" + d.type + "|" + std::to_string(d.channels) + "|" + d.port + "|" +
                  paths);
  }
  EXPECT_EQ((std::vector<std::string>{
                "USB-Modem (ttyACM0)|modem|1|ttyACM0| /dev/ttyACM0",
                "Standardmodem (ttyS0)|modem|1|ttyS0| /dev/ttyS0",
                "Standardmodem (ttyS10)|modem|1|ttyS10| /dev/ttyS10",
                "Devolo MicroLink 56k (ttyUSB0)|modem|1|ttyUSB0| /dev/ttyUSB0",
                "PPPoE (eth0)|pppoe|1|eth0| eth0",
                "ISDN-TA|isdn|2|ttyM0| /dev/ttyM0 /dev/ttyM1",
                "DSL|pppoe|1|veth1| veth1",
            }),
            got);
}

TEST_F(DeviceTree, ATtyLockedByALiveProcessIsHeld) {
  RealDevice d;
  d.type = "isdn";
  d.paths = {"/dev/ttyM0", "/dev/ttyM1"};
  EXPECT_FALSE(HeldByOther(d, real_));
  // A stale lock of a process that is gone holds nothing.
  pid_t gone = fork();
  // _exit skips the exit handlers and buffered output that the child has inherited from the test
  // program.
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  // The child has to be reaped first: until then its pid still exists as a zombie and would look
  // alive.
  ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
  char text[16];
  // The text form is the pid padded to ten characters and a line end; with the closing zero that
  // is 12 of the 16 bytes.
  snprintf(text, sizeof text, "%10d\n", gone);
  // The lock is on the second path, so a check of the first one alone would miss the live lock
  // that replaces it below.
  Put("/lock/LCK..ttyM1", text);
  EXPECT_FALSE(HeldByOther(d, real_));
  // The test's own pid serves as the live one, so a lock held by the calling process counts as
  // held as well.
  snprintf(text, sizeof text, "%10d\n", getpid());
  Put("/lock/LCK..ttyM1", text);
  EXPECT_TRUE(HeldByOther(d, real_));
  // The old binary form.
  Put("/lock/LCK..ttyM1", "");
  int pid = getpid();
  // The pid as the raw bytes of an int instead of digits. The lock of ttyM1 was emptied before, so
  // the result can only come from this one.
  Put("/lock/LCK..ttyM0", std::string(reinterpret_cast<const char*>(&pid), sizeof pid));
  EXPECT_TRUE(HeldByOther(d, real_));
  // The lock is still there, but tty locks have no meaning for PPPoE and must not be looked at for
  // that type.
  d.type = "pppoe";
  EXPECT_FALSE(HeldByOther(d, real_));
}

}  // namespace
