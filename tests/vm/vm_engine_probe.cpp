// kalvar-vm-engine-probe: the engine's RAS connector dialling a real line, as
// the program drives it (its own phone-book entry, the hook library beside
// the program, the state notifications on the main thread), printing what the
// engine sees so that the VM's cases can check it.
//
//   kalvar-vm-engine-probe KIND DEVICE USER PASSWORD NUMBER [WAIT_DROP_SECONDS]
//
// KIND is isdn, modem or dsl (the program's connection kind), DEVICE the
// device the connector is set to. The program folder (KALVAR_PROGRAM_DIR)
// must hold libHooklib.so. Prints, as they happen:
//   "ras S"            a RAS state the engine handled for its connection
//   "conn S"           a state the connection reported to the controller
//   "log TEXT"         a line of the dialling log
//   "box TEXT"         a message box the engine asked for
// then "result S error TEXT" for the dial's end. A connected dial adds
//   "ip OWN SERVER", "query Q" (the dial-in timings), "speed BPS" and
//   "dns D1 D2" (what the service keeps of the link), "counters S R" before
//   and after traffic the probe sends to the far end; then, without
//   WAIT_DROP_SECONDS, the hang-up ("hangup S"); with it, the wait for the
//   line to drop ("dropped" or "still-up"). A connection the engine has not
//   hung up itself by then is hung up ("hangup S").
// Last "removed" once the connector's check has taken the connection off the
// list.
//
// Exit status: 0 the run went as far as its result allows, 1 a failure
// before the dial, 2 a wrong command line, 3 something did not end in time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/dialer_connection.h"
#include "engine/dialer_ras_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/log_basis_obj.h"
#include "foundation/log_file_thread.h"
#include "platform/messages/messages.h"
#include "platform/ras/rasd_client.h"
#include "platform/ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_out;
void Out(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The dialling log on standard output; the connector's verbose line about
// each notification it handled also gives the "ras" line, so the states are
// exactly those the engine acted on, in its order.
class PrintLog : public Log_TLogObject {
 public:
  PrintLog() : Log_TLogObject(false) {}
  void WritePrefix() override {}
  void WriteLn(const std::string& text) override {
    Out("log " + text);
    static const std::string kMark = "DialCon_TRASConnector.StateEvent: Conhandle: ";
    static const std::string kStatus = " - Status: ";
    if (text.compare(0, kMark.size(), kMark) != 0) return;
    const auto at = text.find(kStatus);
    if (at == std::string::npos) return;
    const auto from = at + kStatus.size();
    Out("ras " + text.substr(from, text.find(' ', from) - from));
  }
};

bool ServeUntil(const std::function<bool()>& done, int seconds) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > until) return false;
    WaitServingMessages(done, 100, true);
  }
  return true;
}

struct Probe {
  PrintLog log;
  ScriptedUI ui;
  HWND wnd = 0;
  std::unique_ptr<DialCon_TConnectionList> list;
  std::unique_ptr<DialCon_TRASConnector> con;
  std::vector<int> states;  // of the own connection, as reported
  bool commandFailed = false;

  DialCon_TRASConnection* Own() {
    return static_cast<DialCon_TRASConnection*>(list->OwnConnection());
  }
  int OwnState() {
    DialCon_TListReadGuard lock(*list);
    auto* c = Own();
    return c ? c->State.load() : -1;
  }
  // The own connection's counters; the list's lock keeps the connector's
  // check from taking a dropped connection away meanwhile. A line that has
  // just gone has no counters: the engine raises, as the controller expects.
  DialCon_TTrafficSample Sample() {
    DialCon_TTrafficSample s;
    try {
      DialCon_TListReadGuard lock(*list);
      if (auto* own = Own()) con->GetStatistics(own, s);
    } catch (const std::exception& e) {
      Out(std::string("counters-error ") + e.what());
      s = DialCon_TTrafficSample();
    }
    return s;
  }
  void Counters() {
    const DialCon_TTrafficSample s = Sample();
    Out("counters " + std::to_string(s.BytesSent) + " " + std::to_string(s.BytesReceived) +
        (s.Valid ? "" : " invalid"));
  }
};

// What the service keeps of the link beyond the engine's view: the speed the
// modem reported and the name servers the far end gave.
void ServiceView(HRASCONN handle) {
  RasdMessage req("stats"), reply;
  req.Add("handle", handle);
  DWORD rc = RasdCall(req, nullptr, &reply);
  Out(rc ? "speed-error " + std::to_string(rc) : "speed " + reply.Get("bps"));
  RasdMessage preq("projection"), preply;
  preq.Add("handle", handle);
  rc = RasdCall(preq, nullptr, &preply);
  Out(rc ? "dns-error " + std::to_string(rc)
         : "dns " + preply.Get("dns1") + " " + preply.Get("dns2"));
}

// Datagrams to the discard port of the far end: they count as sent, and the
// far end's refusals (ICMP, quoting each datagram) as received. The link
// carries a little traffic of its own (LCP echoes, IPv6 neighbour
// discovery), so the counters must grow by at least what was sent and one
// refusal; the payload does not compress, should the link compress.
bool Traffic(Probe& p, const std::string& server) {
  constexpr int kCount = 10;
  constexpr uint32_t kSize = 512;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  if (inet_pton(AF_INET, server.c_str(), &to.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  char data[kSize];
  uint32_t x = 2463534242u;
  for (char& c : data) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  const DialCon_TTrafficSample first = p.Sample();
  for (int i = 0; i < kCount; ++i) {
    (void)::sendto(fd, data, sizeof data, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to),
                   sizeof to);
    ::usleep(20 * 1000);
  }
  ::close(fd);
  const auto grew = [&] {
    const DialCon_TTrafficSample now = p.Sample();
    return now.Valid && now.BytesSent >= first.BytesSent + kCount * kSize &&
           now.BytesReceived >= first.BytesReceived + kSize;
  };
  return ServeUntil(grew, 15);
}

int Run(int argc, char** argv) {
  if (argc < 6) return 2;
  const std::string kind = argv[1];
  const std::string device = argv[2];
  const int waitDrop = argc > 6 ? std::atoi(argv[6]) : 0;
  TDialerMode mode;
  if (kind == "isdn")
    mode = dmISDN;
  else if (kind == "modem")
    mode = dmAnalog;
  else if (kind == "dsl")
    mode = dmDSL;
  else
    return 2;

  Probe p;
  // Every box is printed; a question is answered "no" (the worker's "end
  // the program?" after a failed check keeps it going).
  p.ui.OnMessageBox = [](const ScriptedUI::Box& b) {
    Out("box " + b.text);
    return (b.flags & 0xF) == MB_YESNO ? IDNO : IDOK;
  };
  SetUI(&p.ui);
  DebugLogEnabled = true;
  p.wnd = AllocateHWnd("TVmEngineProbe", [&p](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_DIALER_CONNSTATE) {
      p.states.push_back(static_cast<int>(w));
      Out("conn " + std::to_string(w));
    }
    if (msg == WM_DIALER_CMDDONE && l == 0) p.commandFailed = true;
    return 0;
  });
  p.list = std::make_unique<DialCon_TConnectionList>(p.wnd, &p.log);
  p.con = std::make_unique<DialCon_TRASConnector>(p.list.get(), &p.log, p.wnd);
  int rc = 0;
  auto finish = [&](int code) {
    rc = code;
    p.con.reset();
    p.list.reset();
    DeallocateHWnd(p.wnd);
    SetUI(nullptr);
    return rc;
  };
  if (!ServeUntil([&] { return p.con->Initialized.load(); }, 30)) return finish(3);

  GlobalDialerMode = mode;
  DialerGlobalModeSettings.SetAmtziffer(mode, "");
  p.con->ISDN1Device = mode == dmISDN ? device : "";
  p.con->ModemDevice = mode == dmAnalog ? device : "";
  p.con->DSLDevice = mode == dmDSL ? device : "";
  p.con->SaveSettings();

  p.con->CreateConnection(argv[3], argv[4], argv[5], false, p.wnd);
  const auto ended = [&] { return p.OwnState() >= DialCon_csConnected; };
  // The command's completion with 0: the dial never started.
  if (!ServeUntil([&] { return ended() || p.commandFailed; }, 90)) {
    Out("timeout dial");
    return finish(3);
  }
  if (p.commandFailed) {
    Out("result none");
    return finish(1);
  }
  // A connection state is posted; it may still be on its way.
  ServeUntil([] { return false; }, 0);
  int state = -1;
  std::string error, ip, server, query;
  HRASCONN handle = 0;
  int32_t id = 0;
  {
    DialCon_TListReadGuard lock(*p.list);
    if (auto* own = p.Own()) {
      state = own->State;
      error = own->ErrorText();
      ip = own->IPAddress();
      server = own->RasDialInLog()->ServerIP;
      own->DialInLog->GetQuery(query);
      handle = own->RasHandle;
      id = own->ID;
    }
  }
  if (state < 0) {
    Out("result removed");
    return finish(0);
  }
  Out("result " + std::to_string(state) + " error " + error);

  if (state == DialCon_csConnected || state == DialCon_csConnectedTurbo) {
    Out("ip " + ip + " " + server);
    Out("query " + query);
    ServiceView(handle);
    p.Counters();
    const bool grew = Traffic(p, server);
    p.Counters();
    if (!grew) Out("no-traffic");
    if (waitDrop > 0) {
      const auto down = [&] {
        const int s = p.OwnState();
        return s >= DialCon_csDisconnecting || s == -1;
      };
      if (ServeUntil(down, waitDrop)) {
        // What the drop brings about on this thread (the engine's own
        // hang-up, its error evaluation) has run by now; the states it
        // reported are the "conn" lines.
        ServeUntil([&] { return p.OwnState() != DialCon_csDisconnecting; }, 15);
        Out("dropped");
      } else {
        Out("still-up");
      }
    }
  }
  // Whatever is left of the connection goes the way the program's own
  // hang-up takes it.
  if (p.OwnState() != DialCon_csDisconnected && p.OwnState() != -1) {
    try {
      p.con->DisconnectSync(id);
    } catch (const std::exception& e) {
      Out(std::string("hangup-error ") + e.what());
    }
    Out("hangup " + std::to_string(p.OwnState()));
  }
  if (!ServeUntil([&] { return p.list->Count() == 0; }, 20)) {
    Out("timeout removal");
    return finish(3);
  }
  Out("removed");
  return finish(0);
}

}  // namespace

int main(int argc, char** argv) {
  SetMainThread();
  const int rc = Run(argc, argv);
  if (rc == 2) std::fprintf(stderr, "usage: see the head of vm_engine_probe.cpp\n");
  return rc;
}
