// What kalvar-rasd adds to a real PPP link's dial and hang-up: a modem entry
// dialled through the dial-up networking API against the same pppd started by
// hand with the service's own arguments, chat script, secret and descriptors.
// It runs inside the PPP test VM (scripts/vm/bench-vm.sh), as the user who
// dials, against the fake modem and the service started there.
//
//   ppp_vm_bench [benchmark flags] --rasd-config=FILE [--modem-ready=FILE]
//                [--number=N] [--user=U] [--password=P] [--repetitions=N]
//
// --rasd-config is the service's configuration: the pppd by hand takes its
// [real] settings and the first modem of [devices] from it. --modem-ready is
// the file in which the fake modem names the call it serves now: each dial
// waits for a fresh call, so the modem's restart is never timed.
//
// Connect: from RasDial (or from starting pppd) to the connected state (the
// status plugin's ip-up line). Hang-up: from RasHangUp (or SIGTERM) until
// pppd is gone, no ppp interface and no lock file is left and, through the
// service, the connection is gone too. A repetition is one dial; its time is
// connect plus hang-up, its counters both. The repetitions of the two
// benchmarks are interleaved (a drift of the machine's speed hits both), and
// the last lines give the medians and the ratios service / by hand.
//
// Exit status: 0 when every dial worked, 1 when one failed (the output says
// which), 2 for a wrong command line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages/messages.h"
#include "platform/ras/ras.h"
#include "rasd/rasd_config.h"
#include "rasd/rasd_ppp.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kEntry[] = "VmBench";
constexpr auto kDialLimit = std::chrono::seconds(60);
constexpr auto kHangUpLimit = std::chrono::seconds(30);
constexpr auto kModemLimit = std::chrono::seconds(30);
// How often the hang-up looks at the processes, interfaces and lock files:
// fine enough for hang-ups of a tenth of a second, the same for both sides.
constexpr auto kPoll = std::chrono::milliseconds(2);
constexpr size_t kMaxRead = 64 * 1024;

struct Options {
  std::string rasdConfig;
  std::string modemReady;
  std::string number = "0191101";
  std::string user = "demo";
  std::string password = "geheim";
  int repetitions = 10;
};
Options g_opt;
rasd::Config g_config;
rasd::LinkSpec g_spec;
// pppd's arguments as the service ran it (read while connected).
std::vector<std::string> g_serviceArgv;
// The fake modem's call that the last dial used up.
std::string g_usedCall;
bool g_failed = false;

struct Samples {
  std::vector<double> connectMs, hangUpMs;
};
Samples g_service, g_byHand;
std::vector<double> g_serviceCallMs;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Fail(benchmark::State& state, const std::string& why) {
  g_failed = true;
  std::fprintf(stderr, "ppp_vm_bench: %s\n", why.c_str());
  state.SkipWithError(why.c_str());
}

void Record(benchmark::State& state, Samples* s, Clock::duration connect, Clock::duration hangUp) {
  s->connectMs.push_back(Ms(connect));
  s->hangUpMs.push_back(Ms(hangUp));
  state.SetIterationTime(std::chrono::duration<double>(connect + hangUp).count());
  state.counters["connect_ms"] = Ms(connect);
  state.counters["hangup_ms"] = Ms(hangUp);
}

// At most kMaxRead bytes of a file; empty when it cannot be read.
std::string ReadSmall(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  while (out.size() < kMaxRead) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, kMaxRead - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// Waits for a call of the fake modem that no dial has used yet.
bool WaitForModem() {
  if (g_opt.modemReady.empty()) return true;
  const auto until = Clock::now() + kModemLimit;
  for (;;) {
    std::string call = Trim(ReadSmall(g_opt.modemReady));
    if (!call.empty() && call != g_usedCall) {
      g_usedCall = call;
      return true;
    }
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Interfaces of this network namespace (the far ends' live in others).
bool AnyPppLink() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(g_config.real.sysfs + "/class/net", ec))
    if (e.path().filename().string().rfind("ppp", 0) == 0) return true;
  return false;
}

bool PortFree() {
  std::error_code ec;
  const std::string lock =
      g_config.real.lockDir + "/LCK.." + fs::path(g_spec.path).filename().string();
  return !AnyPppLink() && !fs::exists(lock, ec);
}

// Until the process is reaped by its parent.
bool Exists(pid_t pid) {
  std::error_code ec;
  return fs::exists("/proc/" + std::to_string(pid), ec);
}

// The live pppd of this user (the far ends' pppds run as root).
pid_t FindOwnPppd() {
  std::error_code ec;
  const std::string uid = std::to_string(::getuid());
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string status = ReadSmall(e.path().string() + "/status");
    auto field = [&status](const char* key) {
      size_t at = status.find(std::string("\n") + key);
      if (at == std::string::npos) return std::string();
      at += std::strlen(key) + 1;
      size_t from = status.find_first_not_of(" \t", at);
      size_t to = status.find_first_of(" \t\n", from);
      return from == std::string::npos ? std::string() : status.substr(from, to - from);
    };
    if (status.rfind("Name:\tpppd\n", 0) == 0 && field("State:") != "Z" && field("Uid:") == uid)
      return static_cast<pid_t>(std::atoi(name.c_str()));
  }
  return -1;
}

std::vector<std::string> Cmdline(pid_t pid) {
  std::vector<std::string> argv;
  const std::string raw = ReadSmall("/proc/" + std::to_string(pid) + "/cmdline");
  for (size_t from = 0; from < raw.size();) {
    size_t nul = raw.find('\0', from);
    if (nul == std::string::npos) nul = raw.size();
    argv.push_back(raw.substr(from, nul - from));
    from = nul + 1;
  }
  return argv;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& w : v) s += (s.empty() ? "" : " ") + w;
  return s;
}

// --- through the service ------------------------------------------------------

struct DialSeen {
  bool connected = false;
  bool ended = false;
  DWORD error = 0;
};
DialSeen g_seen;

DWORD OnEvent(uintptr_t, DWORD, HRASCONN, UINT, DWORD state, DWORD error, DWORD) {
  if (state == RASCS_Connected && !error) g_seen.connected = true;
  if (error || state == RASCS_Disconnected) {
    g_seen.ended = true;
    g_seen.error = error;
  }
  return 1;
}

int PidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Sleeps until the process behind pidfd ends (no descriptor: at once).
void WaitExit(int pidfd, Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  if (pidfd < 0 || left.count() <= 0) return;
  pollfd pfd{pidfd, POLLIN, 0};
  ::poll(&pfd, 1, static_cast<int>(left.count()));
}

// Hangs up h and waits until the service, pppd (when known), the interface
// and the lock file are all gone; false when that takes too long. It sleeps
// on pppd's exit as the by-hand side does, so that both look at the system
// equally often.
bool HangUpAndWait(HRASCONN h, pid_t pid, int pidfd, std::string* why) {
  if (DWORD rc = RasHangUp(h)) {
    *why = "RasHangUp failed with " + std::to_string(rc);
    return false;
  }
  const auto until = Clock::now() + kHangUpLimit;
  WaitExit(pidfd, until);
  while (Clock::now() < until) {
    if ((pid < 0 || !Exists(pid)) && PortFree()) {
      RASCONNSTATUS st;
      DWORD rc = RasGetConnectStatus(h, &st);
      if (rc == static_cast<DWORD>(ERROR_INVALID_HANDLE)) return true;
      if (rc) {
        *why = "RasGetConnectStatus failed with " + std::to_string(rc);
        return false;
      }
    }
    WaitAndProcessMessages(static_cast<DWORD>(kPoll.count()));
  }
  *why = "the connection, its pppd, interface or lock file outlasted the hang-up";
  return false;
}

void ServiceDial(benchmark::State& state) {
  for (auto _ : state) {
    if (!WaitForModem()) {
      Fail(state, "the fake modem did not answer again");
      break;
    }
    RASDIALPARAMS p;
    RasSetText(p.szEntryName, kEntry);
    RasSetText(p.szUserName, g_opt.user);
    RasSetText(p.szPassword, g_opt.password);
    g_seen = {};
    HRASCONN h = 0;
    const auto t0 = Clock::now();
    DWORD rc =
        RasDial(nullptr, nullptr, &p, RASDIALFUNC2_NOTIFIER, reinterpret_cast<void*>(&OnEvent), &h);
    const auto tCall = Clock::now();
    if (rc) {
      Fail(state, "RasDial failed with " + std::to_string(rc));
      break;
    }
    while (!g_seen.connected && !g_seen.ended && Clock::now() < t0 + kDialLimit)
      WaitAndProcessMessages(50);
    const auto t1 = Clock::now();
    std::string why;
    if (!g_seen.connected) {
      HangUpAndWait(h, -1, -1, &why);
      Fail(state, g_seen.ended ? "the dial failed with " + std::to_string(g_seen.error)
                               : std::string("the dial did not end in time"));
      break;
    }
    const pid_t pid = FindOwnPppd();
    if (pid < 0) {
      HangUpAndWait(h, -1, -1, &why);
      Fail(state, "connected without a pppd of this user");
      break;
    }
    if (g_serviceArgv.empty()) g_serviceArgv = Cmdline(pid);
    const int pidfd = PidFd(pid);
    const auto t2 = Clock::now();
    const bool gone = HangUpAndWait(h, pid, pidfd, &why);
    const auto t3 = Clock::now();
    if (pidfd >= 0) ::close(pidfd);
    if (!gone) {
      Fail(state, why);
      break;
    }
    Record(state, &g_service, t1 - t0, t3 - t2);
    // The part of the connect before pppd runs: the client's and the
    // service's set-up up to the spawn and the reply.
    g_serviceCallMs.push_back(Ms(tCall - t0));
    state.counters["rasdial_call_ms"] = Ms(tCall - t0);
  }
}

// --- pppd by hand ---------------------------------------------------------------

void CloseFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

bool WriteAll(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One pppd as the service starts it: the secret, the status plugin's pipe,
// the chat script and the chat wrapper's result pipe on the same
// descriptors, its output to a log file. Whatever is left of it goes with
// the object.
class Pppd {
 public:
  explicit Pppd(std::string log) : log_(std::move(log)) {}
  ~Pppd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int ws = 0;
      while (::waitpid(pid_, &ws, 0) < 0 && errno == EINTR) {
      }
    }
    for (int* fd : {&status_, &result_, &pidfd_}) CloseFd(fd);
  }
  Pppd(const Pppd&) = delete;
  Pppd& operator=(const Pppd&) = delete;

  bool Start(const std::vector<std::string>& args, const std::string& script,
             const std::string& password, std::string* why) {
    int pw[2] = {-1, -1}, st[2] = {-1, -1}, sc[2] = {-1, -1}, rs[2] = {-1, -1};
    auto closeAll = [&] {
      for (int* p : {pw, st, sc, rs}) CloseFd(&p[0]), CloseFd(&p[1]);
    };
    if (::pipe2(pw, O_CLOEXEC) || ::pipe2(st, O_CLOEXEC) || ::pipe2(sc, O_CLOEXEC) ||
        ::pipe2(rs, O_CLOEXEC)) {
      closeAll();
      *why = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    // Small enough for the pipes before pppd runs, as the service does it.
    bool written = WriteAll(pw[1], password) && WriteAll(sc[1], script);
    CloseFd(&pw[1]);
    CloseFd(&sc[1]);
    if (!written) {
      closeAll();
      *why = "could not fill the secret's or the script's pipe";
      return false;
    }
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_adddup2(&fa, pw[0], rasd::kPasswordFd);
    posix_spawn_file_actions_adddup2(&fa, st[1], rasd::kStatusFd);
    posix_spawn_file_actions_adddup2(&fa, sc[0], rasd::kChatScriptFd);
    posix_spawn_file_actions_adddup2(&fa, rs[1], rasd::kChatResultFd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, g_config.real.pppd.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    status_ = st[0];
    result_ = rs[0];
    st[0] = rs[0] = -1;
    closeAll();
    if (rc != 0) {
      *why = "cannot run " + g_config.real.pppd + ": " + std::strerror(rc);
      return false;
    }
    pid_ = pid;
    pidfd_ = PidFd(pid);
    return true;
  }

  // Reads the status plugin's lines until ip-up; false when pppd ends first
  // or the time is up.
  bool WaitUp(Clock::time_point until, std::string* why) {
    std::string buf;
    for (;;) {
      for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
        rasd::StatusLine line;
        bool parsed = rasd::ParseStatusLine(buf.substr(0, nl), &line);
        buf.erase(0, nl + 1);
        if (parsed && line.event == "ip-up") return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) {
        *why = "pppd did not bring the link up in time" + LogTail();
        return false;
      }
      pollfd fds[2] = {{status_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
      int n =
          ::poll(fds, pidfd_ >= 0 ? 2 : 1, static_cast<int>(std::min<long>(left.count(), 1000)));
      if (n < 0 && errno != EINTR) {
        *why = std::string("poll: ") + std::strerror(errno);
        return false;
      }
      if (n <= 0) continue;
      if (fds[0].revents) {
        char chunk[1024];
        ssize_t r = ::read(status_, chunk, sizeof chunk);
        if (r > 0 && buf.size() < kMaxRead) {
          buf.append(chunk, static_cast<size_t>(r));
          continue;
        }
        if (r < 0 && errno == EINTR) continue;
      }
      *why = "pppd ended before the link was up" + LogTail();
      return false;
    }
  }

  // SIGTERM, then waits for pppd's exit and a free port.
  bool HangUp(Clock::time_point until, std::string* why) {
    ::kill(pid_, SIGTERM);
    for (;;) {
      int ws = 0;
      pid_t r = ::waitpid(pid_, &ws, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        break;
      }
      if (r < 0 && errno != EINTR) {
        *why = std::string("waitpid: ") + std::strerror(errno);
        return false;
      }
      if (Clock::now() >= until) {
        *why = "pppd outlasted SIGTERM" + LogTail();
        return false;
      }
      if (pidfd_ >= 0)
        WaitExit(pidfd_, until);
      else
        std::this_thread::sleep_for(kPoll);
    }
    while (!PortFree()) {
      if (Clock::now() > until) {
        *why = "the interface or lock file outlasted pppd";
        return false;
      }
      std::this_thread::sleep_for(kPoll);
    }
    return true;
  }

 private:
  std::string LogTail() const {
    std::string log = ReadSmall(log_);
    if (log.size() > 2000) log.erase(0, log.size() - 2000);
    return log.empty() ? std::string() : "; pppd said:\n" + log;
  }

  std::string log_;
  pid_t pid_ = -1;
  int pidfd_ = -1, status_ = -1, result_ = -1;
};

std::string g_log;

std::vector<std::string> ByHandArgv() {
  std::vector<std::string> args = rasd::PppdArgs(g_spec, g_config.real);
  args.insert(args.begin(), "pppd");
  return args;
}

void ByHandDial(benchmark::State& state) {
  const std::vector<std::string> args = ByHandArgv();
  const std::string script = rasd::ChatScript(g_spec, g_config.real);
  for (auto _ : state) {
    if (!WaitForModem()) {
      Fail(state, "the fake modem did not answer again");
      break;
    }
    Pppd pppd(g_log);
    std::string why;
    const auto t0 = Clock::now();
    if (!pppd.Start(args, script, g_opt.password, &why) || !pppd.WaitUp(t0 + kDialLimit, &why)) {
      Fail(state, why);
      break;
    }
    const auto t1 = Clock::now();
    const auto t2 = Clock::now();
    if (!pppd.HangUp(t2 + kHangUpLimit, &why)) {
      Fail(state, why);
      break;
    }
    Record(state, &g_byHand, t1 - t0, Clock::now() - t2);
  }
}

// --- set-up and summary -----------------------------------------------------------

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

void Summary() {
  const double sc = Median(g_service.connectMs), hc = Median(g_byHand.connectMs);
  const double sh = Median(g_service.hangUpMs), hh = Median(g_byHand.hangUpMs);
  std::printf("\nmedians of %zu service and %zu by-hand dials:\n", g_service.connectMs.size(),
              g_byHand.connectMs.size());
  if (sc <= 0 || hc <= 0 || sh <= 0 || hh <= 0) {
    std::printf("no ratio: a side has no dial\n");
    return;
  }
  std::printf("connect  service %8.1f ms  by hand %8.1f ms  ratio %.3f (%+.1f %%)\n", sc, hc,
              sc / hc, (sc / hc - 1) * 100);
  std::printf("hang-up  service %8.1f ms  by hand %8.1f ms  ratio %.3f (%+.1f %%)\n", sh, hh,
              sh / hh, (sh / hh - 1) * 100);
  std::printf("of the service's connect, the call of RasDial took %.1f ms\n",
              Median(g_serviceCallMs));
}

bool TakeOption(const char* arg, const char* name, std::string* value) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  *value = arg + n + 1;
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: ppp_vm_bench [benchmark flags] --rasd-config=FILE [--modem-ready=FILE]\n"
               "       [--number=N] [--user=U] [--password=P] [--repetitions=N]\n");
  return 2;
}

// The entry the service dials, written and read back through the API; the
// by-hand link takes the entry's switches the way the service does.
bool PrepareLink(std::string* why) {
  std::string error;
  if (!rasd::LoadConfig(g_opt.rasdConfig, &g_config, &error)) {
    *why = "cannot read " + g_opt.rasdConfig + ": " + error;
    return false;
  }
  const rasd::DeviceConfig* modem = nullptr;
  for (const auto& d : g_config.devices)
    if (!modem && d.type == RASDT_Modem && !d.paths.empty()) modem = &d;
  if (!modem) {
    *why = g_opt.rasdConfig + " names no modem with its tty";
    return false;
  }
  RASENTRY e;
  e.szDeviceType = RASDT_Modem;
  e.szDeviceName = modem->name;
  e.szLocalPhoneNumber = g_opt.number;
  if (DWORD rc = RasSetEntryProperties(nullptr, kEntry, e)) {
    *why = "cannot write the entry: " + std::to_string(rc);
    return false;
  }
  RASENTRY back;
  if (DWORD rc = RasGetEntryProperties(nullptr, kEntry, &back)) {
    *why = "cannot read the entry back: " + std::to_string(rc);
    return false;
  }
  g_spec.type = RASDT_Modem;
  g_spec.path = modem->paths[0];
  g_spec.user = g_opt.user;
  g_spec.number = g_opt.number;
  g_spec.switches.swCompression = back.fSwCompression;
  g_spec.switches.ipHeaderCompression = back.fIpHeaderCompression;
  g_spec.switches.remoteDefaultGateway = back.fRemoteDefaultGateway;
  g_spec.switches.dnsFromServer = back.szDnsAddress.empty() || back.szDnsAddress == "0.0.0.0";
  if (uint32_t bad = rasd::CheckLink(g_spec, g_config.real)) {
    *why = "the link is refused with " + std::to_string(bad);
    return false;
  }
  if (!rasd::PasswordFits(g_opt.password)) {
    *why = "the password does not fit pppd's passwordfd";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  SetMainThread();
  // Interleaved repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  bool interleave = true;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0)
      interleave = false;
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  if (interleave) args.insert(args.begin() + 1, kInterleave);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  std::string reps;
  for (int i = 1; i < n; ++i) {
    const char* a = args[static_cast<size_t>(i)];
    if (!TakeOption(a, "--rasd-config", &g_opt.rasdConfig) &&
        !TakeOption(a, "--modem-ready", &g_opt.modemReady) &&
        !TakeOption(a, "--number", &g_opt.number) && !TakeOption(a, "--user", &g_opt.user) &&
        !TakeOption(a, "--password", &g_opt.password) && !TakeOption(a, "--repetitions", &reps))
      return Usage();
  }
  if (!reps.empty()) g_opt.repetitions = std::atoi(reps.c_str());
  if (g_opt.rasdConfig.empty() || g_opt.repetitions < 1 || g_opt.repetitions > 1000) return Usage();
  std::string why;
  if (!PrepareLink(&why)) {
    std::fprintf(stderr, "ppp_vm_bench: %s\n", why.c_str());
    return 1;
  }
  char logName[] = "/tmp/ppp_vm_bench-pppd-XXXXXX";
  int logFd = ::mkstemp(logName);
  if (logFd < 0) {
    std::fprintf(stderr, "ppp_vm_bench: no log file in /tmp: %s\n", std::strerror(errno));
    return 1;
  }
  ::close(logFd);
  g_log = logName;

  for (auto [name, fn] :
       {std::pair{"ppp_vm/service", &ServiceDial}, std::pair{"ppp_vm/pppd_by_hand", &ByHandDial}})
    benchmark::RegisterBenchmark(name, fn)
        ->Iterations(1)
        ->Repetitions(g_opt.repetitions)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->DisplayAggregatesOnly(true);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ::unlink(g_log.c_str());

  // The comparison holds only for the same pppd command line.
  if (!g_serviceArgv.empty() && g_serviceArgv != ByHandArgv()) {
    std::printf("the service ran:  %s\nby hand it was:   %s\n", Join(g_serviceArgv).c_str(),
                Join(ByHandArgv()).c_str());
    std::printf("FAIL: pppd ran with other arguments by hand than through the service\n");
    g_failed = true;
  }
  Summary();
  std::fflush(stdout);
  return g_failed ? 1 : 0;
}
