// kalvar-vm-probe: what the PPP cases in the VM need to see of a dial that
// rasdial does not print: every state notification in order, the projection,
// the counters and a line that drops after the connect.
//
//   kalvar-vm-probe entry NAME TYPE DEVICE NUMBER [LINKS]
//       writes a phone-book entry; LINKS > 1 dials that many links at once
//   kalvar-vm-probe dial ENTRY USER PASSWORD [WAIT_DROP_SECONDS]
//       prints "state S sub N error E" per notification, then "connected H"
//       or "failed E"; with WAIT_DROP_SECONDS it waits that long for the line
//       to drop ("dropped E" or "still-up"); a dropped connection is then
//       asked for its status ("after-drop state S error E") and hung up
//       ("hangup RC"), any other is left up
//   kalvar-vm-probe info
//       prints "conn H ENTRY DEVICE state S error E ip LOCAL SERVER sent N
//       recv N" per connection
//
// Exit status: 0 as asked, 1 a failed dial or call, 2 a wrong command line,
// 3 the dial did not end in time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/messages/messages.h"
#include "platform/ras/ras.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Seen {
  bool connected = false;
  bool ended = false;
  DWORD error = 0;
};
Seen g_seen;

DWORD OnEvent(uintptr_t, DWORD sub, HRASCONN, UINT, DWORD state, DWORD error, DWORD) {
  std::printf("state %u sub %u error %u\n", state, sub, error);
  std::fflush(stdout);
  if (state == RASCS_Connected && !error) g_seen.connected = true;
  if (error || state == RASCS_Disconnected) {
    g_seen.ended = true;
    g_seen.error = error;
  }
  return 1;
}

// Serves the notifications until done() or the deadline.
template <typename Done>
bool PumpUntil(Done done, Clock::time_point until) {
  while (!done()) {
    if (Clock::now() > until) return false;
    WaitAndProcessMessages(50);
  }
  return true;
}

int WriteEntry(int argc, char** argv) {
  if (argc < 6) return 2;
  RASENTRY e;
  e.szDeviceType = argv[3];
  e.szDeviceName = argv[4];
  e.szLocalPhoneNumber = argv[5];
  int links = argc > 6 ? std::atoi(argv[6]) : 1;
  if (links > 1) {
    for (int i = 0; i < links; ++i)
      e.subEntries.push_back({e.szDeviceType, e.szDeviceName, e.szLocalPhoneNumber});
    e.dwDialMode = RASEDM_DialAll;
  }
  DWORD rc = RasSetEntryProperties(nullptr, argv[2], e);
  if (rc) std::printf("entry-error %u\n", rc);
  return rc ? 1 : 0;
}

int Dial(int argc, char** argv) {
  if (argc < 5) return 2;
  const int waitDrop = argc > 5 ? std::atoi(argv[5]) : 0;
  RASDIALPARAMS p;
  RasSetText(p.szEntryName, argv[2]);
  RasSetText(p.szUserName, argv[3]);
  RasSetText(p.szPassword, argv[4]);
  HRASCONN h = 0;
  DWORD rc =
      RasDial(nullptr, nullptr, &p, RASDIALFUNC2_NOTIFIER, reinterpret_cast<void*>(&OnEvent), &h);
  if (rc) {
    std::printf("failed %u\n", rc);
    return 1;
  }
  // A dial that never ends is a fault of its own: the case says so.
  if (!PumpUntil([] { return g_seen.connected || g_seen.ended; },
                 Clock::now() + std::chrono::seconds(90))) {
    std::printf("timeout\n");
    RasHangUp(h);
    return 3;
  }
  if (!g_seen.connected) {
    std::printf("failed %u\n", g_seen.error);
    RasHangUp(h);
    return 1;
  }
  std::printf("connected %u\n", h);
  std::fflush(stdout);
  if (waitDrop > 0) {
    if (!PumpUntil([] { return g_seen.ended; }, Clock::now() + std::chrono::seconds(waitDrop))) {
      std::printf("still-up\n");
      return 0;
    }
    std::printf("dropped %u\n", g_seen.error);
    // A dropped connection stays, disconnected, until its owner hangs it up.
    RASCONNSTATUS st;
    DWORD src = RasGetConnectStatus(h, &st);
    if (src)
      std::printf("after-drop gone %u\n", src);
    else
      std::printf("after-drop state %u error %u\n", st.rasconnstate, st.dwError);
    std::printf("hangup %u\n", RasHangUp(h));
  }
  return 0;
}

int Info() {
  std::vector<RASCONN> conns;
  DWORD rc = RasEnumConnections(&conns);
  if (rc) {
    std::printf("list-error %u\n", rc);
    return 1;
  }
  for (const auto& c : conns) {
    RASCONNSTATUS st;
    RASPPPIP ip;
    RAS_STATS stats;
    RasGetConnectStatus(c.hrasconn, &st);
    RasGetProjectionInfo(c.hrasconn, &ip);
    RasGetConnectionStatistics(c.hrasconn, &stats);
    std::printf("conn %u %s %s state %u error %u ip %s %s sent %llu recv %llu\n", c.hrasconn,
                c.szEntryName.c_str(), c.szDeviceName.c_str(), st.rasconnstate, st.dwError,
                ip.szIpAddress.empty() ? "-" : ip.szIpAddress.c_str(),
                ip.szServerIpAddress.empty() ? "-" : ip.szServerIpAddress.c_str(),
                static_cast<unsigned long long>(stats.dwBytesXmited),
                static_cast<unsigned long long>(stats.dwBytesRcved));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetMainThread();
  const std::string verb = argc > 1 ? argv[1] : "";
  int rc = 2;
  if (verb == "entry") rc = WriteEntry(argc, argv);
  if (verb == "dial") rc = Dial(argc, argv);
  if (verb == "info") rc = Info();
  if (rc == 2) std::fprintf(stderr, "usage: see the head of vm_probe.cpp\n");
  std::fflush(stdout);
  return rc;
}
