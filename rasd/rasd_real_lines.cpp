/*
 * Runs dials on real devices by starting pppd processes and turning what they write on their pipes
 * into RAS states for the dialling client. Handle takes the requests; for a dial, Dial checks the
 * values and Start spawns the child. The descriptors from WatchedFds are meant for poll, and ready
 * ones go to FdReady, which feeds OnStatus and OnExit; these move the phase of the connection and
 * send events through the sink. HangUp only asks the children to end. RunDue kills the slow ones
 * and frees the port, so it has to be called again after the delay it returns.
 */
#include "rasd/rasd_real_lines.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/ras/ras.h"
#include "platform/ras/ras_phone_book.h"
#include "platform/registry/registry.h"
#include "platform/tapi/tapi.h"
#include "rasd/rasd_lines.h"

extern char** environ;

namespace rasd {

namespace {

// A dial goes from Dialing to Connected and Dropped, or from Dialing to Failed; HangUp takes it
// from any of these to Closing. Only a Closing connection is ever erased, by RunDue, so a Failed
// or Dropped one keeps its handle and its port until someone hangs it up.
enum class Phase { Dialing, Connected, Failed, Dropped, Closing };

// The RAS states of a dial in their order; a pppd event moves the dial to
// one of them, through the ones it skipped (a PPPoE link has no connect
// script, a link without authentication no authentication phase).
constexpr uint32_t kOrder[] = {RASCS_OpenPort,
                               RASCS_PortOpened,
                               RASCS_ConnectDevice,
                               RASCS_DeviceConnected,
                               RASCS_AllDevicesConnected,
                               RASCS_Authenticate,
                               RASCS_Authenticated,
                               RASCS_Projected};

// Gives -1 for a state outside the table, such as RASCS_Connected. Advance then has nothing to
// loop over, so those states must be set and notified directly.
int Rank(uint32_t state) {
  for (size_t i = 0; i < std::size(kOrder); ++i)
    if (kOrder[i] == state) return static_cast<int>(i);
  return -1;
}

// How long pppd gets to end after SIGTERM before SIGKILL, and how long the
// interface may outlive it before the port is given back anyway.
constexpr auto kTermGrace = std::chrono::seconds(5);
constexpr auto kInterfaceGrace = std::chrono::seconds(2);
// What is kept of each pipe: status lines are short; pppd's own words are
// only searched for a refusal.
constexpr size_t kMaxStatusBuffer = 16 * 1024;
constexpr size_t kMaxChatBuffer = 4 * 1024;
constexpr size_t kMaxOutput = 8 * 1024;

RasdMessage Ok() { return RasdMessage("ok"); }
RasdMessage Err(uint32_t code) { return RasdMessage("err").Add("code", code); }

// A missing or unreadable handle becomes 0, which Find matches to no connection as long as the
// range given to the constructor leaves 0 out.
uint32_t HandleOf(const RasdMessage& req) {
  uint64_t h = 0;
  return req.TryGetNum("handle", UINT32_MAX, &h) ? static_cast<uint32_t>(h) : 0;
}

// On -1 the link has no descriptor to poll for its exit, and RunDue looks after the child with
// waitpid every 100 ms instead.
int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

void CloseFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// A descriptor above the ones the child gets, so that moving it into place
// never meets one of the others.
int Lift(int fd) {
  // A negative descriptor passes through, so Start can lift the unused chat pipes of a PPPoE link
  // and a failed pidfd without a special case.
  if (fd < 0) return fd;
  // Start copies to 3, 4, 5 and 6 in that order. If the script's read end were itself 4, copying
  // the status pipe to 4 would replace it before it was copied to 5; from 10 up this cannot
  // happen. The copy is close-on-exec again, so only the descriptors put in place reach pppd.
  int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return lifted;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Appends what the pipe holds now, keeping at most max bytes (the newest
// when keepTail). False at the end of the stream.
bool Drain(int fd, std::string* buf, size_t max, bool keepTail) {
  // The descriptor must be non-blocking: the loop reads on until the pipe is empty, and a blocking
  // read would stop the whole service there. Data beyond max is still read and thrown away, so a
  // talkative child never stalls on a full pipe.
  char chunk[4096];
  for (;;) {
    ssize_t r = ::read(fd, chunk, sizeof chunk);
    if (r > 0) {
      buf->append(chunk, static_cast<size_t>(r));
      if (buf->size() > max) {
        if (keepTail)
          buf->erase(0, buf->size() - max);
        else
          buf->resize(max);
      }
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    return r < 0;  // EAGAIN: more may come
  }
}

uint64_t ReadNumber(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[32] = {};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  return n > 0 ? std::strtoull(buf, nullptr, 10) : 0;
}

// The dialling rules of the current location: its outside-line digits and
// whether it dials with tones (bit 0 of its flags, as Windows keeps them).
void DiallingRules(std::string* outside, bool* pulse) {
  // Whatever cannot be read leaves the caller's value alone, so a machine without a location dials
  // with tones and no outside digits. Flags of 1 gives tone dialling, Flags of 0 gives pulse.
  TapiLocation loc;
  if (TapiGetCurrentLocation(&loc)) *outside = loc.outsideAccess;
  TRegistry reg(KEY_READ);
  reg.RootKey = HKEY_LOCAL_MACHINE;
  try {
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";
    if (reg.OpenKeyReadOnly(key) && reg.ValueExists("CurrentID")) {
      const int id = reg.ReadInteger("CurrentID");
      // The leading backslash makes the path start at the root key again; without it the name
      // would be taken relative to the Locations key opened just before.
      if (reg.OpenKeyReadOnly("\\" + key + "\\Location" + std::to_string(id)) &&
          reg.ValueExists("Flags"))
        *pulse = (reg.ReadInteger("Flags") & 1) == 0;
    }
  } catch (const ERegistryException&) {
  }
}

}  // namespace

// One pppd process and the parent's ends of its pipes. The connection holds links by pointer, so a
// reference to one stays valid when OnStatus starts the second channel and the vector grows.
struct RealLines::Link {
  size_t channel = 0;  // 0 for the first
  std::string path;
  pid_t pid = -1;
  int pidfd = -1, statusFd = -1, chatFd = -1, outFd = -1;
  std::string statusBuf, chatBuf, outBuf;
  PppOutcome outcome;
  // Set once the child has been waited for. From then on the system may give the pid to another
  // process, so every kill and waitpid checks this first.
  bool exited = false;
  bool network = false;  // reached the network phase (a bundle's second link)
  bool termSent = false, killSent = false;
  Clock::time_point killAt;
};

// One dial, from a successful Start until RunDue erases it. A client of -1 means nobody is
// listening: Notify stays silent, and a later Fail or Drop hangs the line up itself.
struct RealLines::Conn {
  uint32_t handle = 0;
  std::string entry, phonebook, number, user, password;
  RealDevice device;
  LinkSpec spec;
  size_t channels = 1;
  std::vector<std::unique_ptr<Link>> links;
  Phase phase = Phase::Dialing;
  uint32_t state = RASCS_OpenPort;
  uint32_t error = 0;
  int client = -1;
  // True until the first state has been told. Dial sends no event of its own, so RASCS_OpenPort
  // waits for the next RunDue or the first pppd event that moves the dial.
  bool announceOpen = true;
  bool projected = false;
  std::string ip, serverIp, dns1, dns2, ifname;
  uint64_t bps = 0;
  uint64_t recv = 0, sent = 0;
  bool counting = false;
  Clock::time_point freeAt;
  bool freeAtSet = false;
};

RealLines::RealLines(Config config, LineSink sink, uint32_t firstHandle, uint32_t lowestHandle,
                     uint32_t lastHandle)
    : config_(std::move(config)),
      sink_(std::move(sink)),
      nextHandle_(firstHandle),
      lowestHandle_(lowestHandle),
      lastHandle_(lastHandle) {}

RealLines::~RealLines() {
  for (auto& c : conns_)
    for (auto& l : c->links)
      if (!l->exited && l->pid > 0) ::kill(l->pid, SIGTERM);
  // One deadline serves all the links together: every child has already had its SIGTERM, so
  // closing ten lines takes no longer than closing one, about five seconds at worst before
  // SIGKILL.
  const auto until = Clock::now() + kTermGrace;
  for (auto& c : conns_)
    for (auto& l : c->links) {
      while (!l->exited && l->pid > 0 && Clock::now() < until) {
        Reap(*l, false);
        if (!l->exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!l->exited && l->pid > 0) {
        ::kill(l->pid, SIGKILL);
        Reap(*l, true);
      }
      CloseFd(&l->pidfd);
      CloseFd(&l->statusFd);
      CloseFd(&l->chatFd);
      CloseFd(&l->outFd);
    }
}

// Used by the destructor only, where nobody needs to hear of the end; it records the exit without
// the events that OnExit sends.
void RealLines::Reap(Link& l, bool wait) {
  if (l.exited || l.pid <= 0) return;
  int status = 0;
  pid_t r = ::waitpid(l.pid, &status, wait ? 0 : WNOHANG);
  if (r == l.pid) {
    l.exited = true;
    l.outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
}

uint32_t RealLines::IssueHandle() {
  uint32_t h;
  do {
    // After lastHandle the count goes on at lowestHandle. The loop ends only if some handle in the
    // range is free. Dial calls this before its connection is in conns_, so a dial refused
    // afterwards still uses up its number.
    h = nextHandle_;
    nextHandle_ = h >= lastHandle_ ? lowestHandle_ : h + 1;
  } while (Find(h));
  return h;
}

RealLines::Conn* RealLines::Find(uint32_t handle) {
  for (auto& c : conns_)
    if (c->handle == handle) return c.get();
  return nullptr;
}

// Compares paths, not names, and counts connections in every phase. A device that is being hung up
// therefore stays busy until RunDue has erased the connection.
bool RealLines::InUse(const RealDevice& d) const {
  for (const auto& c : conns_)
    for (const auto& l : c->links)
      if (std::find(d.paths.begin(), d.paths.end(), l->path) != d.paths.end()) return true;
  return false;
}

void RealLines::Notify(Conn& c, uint32_t state, uint32_t sub, uint32_t error) {
  if (c.client < 0) return;
  RasdMessage ev("event");
  ev.Add("handle", c.handle).Add("state", state).Add("error", error).Add("sub", sub);
  sink_.send(c.client, ev);
}

void RealLines::Advance(Conn& c, uint32_t state, uint32_t sub) {
  // Moves forward only. From RASCS_OpenPort, rank 0, a PPPoE link entering the establish phase
  // goes to rank 4 and the client hears ranks 1, 2, 3 and 4. A state already reached gives an
  // empty loop, so auth-up followed by the network phase reports RASCS_Authenticated once.
  if (c.phase != Phase::Dialing) return;
  int from = Rank(c.state), to = Rank(state);
  if (c.announceOpen) {
    c.announceOpen = false;
    Notify(c, RASCS_OpenPort, sub, 0);
  }
  for (int i = from + 1; i <= to; ++i) {
    c.state = kOrder[i];
    Notify(c, c.state, sub, 0);
  }
}

std::vector<RasdMessage> RealLines::Dial(int client, const RasdMessage& req) {
  auto c = std::make_unique<Conn>();
  c->entry = req.Get("entry");
  c->phonebook = req.Get("phonebook");
  c->number = req.Get("number");
  c->user = req.Get("user");
  c->password = req.Get("password");
  const std::vector<std::string> names = req.All("device");
  if (c->entry.empty() || names.empty()) return {Err(ERROR_WRONG_INFO_SPECIFIED)};
  if (!PasswordFits(c->password)) return {Err(ERROR_WRONG_INFO_SPECIFIED)};
  // Every link of a bundle names the same adapter: one pppd per channel.
  for (const auto& n : names)
    if (n != names[0]) return {Err(ERROR_WRONG_INFO_SPECIFIED)};
  bool found = false;
  for (const auto& d : DiscoverDevices(config_.real, config_.devices))
    if (d.name == names[0]) c->device = d, found = true;
  if (!found) return {Err(ERROR_DEVICE_DOES_NOT_EXIST)};
  if (InUse(c->device) || HeldByOther(c->device, config_.real))
    return {Err(ERROR_PORT_ALREADY_OPEN)};
  c->channels = names.size();
  if (c->channels > c->device.paths.size()) return {Err(ERROR_NO_ISDN_CHANNELS_AVAILABLE)};

  LinkSpec& s = c->spec;
  s.type = c->device.type;
  s.user = c->user;
  s.channels = static_cast<int>(c->channels);
  // The phone book is optional: if it cannot be loaded or lacks the entry, the switches keep their
  // defaults, all on. A fixed DNS address in the entry turns off asking the server for one.
  RasPhoneBook book;
  RASENTRY entry;
  if (!c->phonebook.empty() && book.Load(c->phonebook) == 0 && book.Read(c->entry, &entry) == 0) {
    s.switches.swCompression = entry.fSwCompression;
    s.switches.ipHeaderCompression = entry.fIpHeaderCompression;
    s.switches.remoteDefaultGateway = entry.fRemoteDefaultGateway;
    s.switches.dnsFromServer = entry.szDnsAddress.empty() || entry.szDnsAddress == "0.0.0.0";
  }
  if (s.type == RASDT_PPPoE) {
    // A PPPoE entry's number is its service name; the bare "1" (or any
    // digits) that a DSL dial writes there asks for any service.
    if (c->number.find_first_not_of("0123456789") != std::string::npos) s.service = c->number;
  } else {
    s.number = c->number;
    DiallingRules(&s.outside, &s.pulse);
  }
  c->handle = IssueHandle();
  // Both channels are started from this one spec and so present the same endpoint, which is how
  // the second joins the first one's bundle. Process 1234 with handle 65537 gives
  // "local:1234.65537".
  s.endpoint = "local:" + std::to_string(::getpid()) + "." + std::to_string(c->handle);
  // Every channel's path is checked before the first pppd starts, because Start and the functions
  // it calls build the script and arguments without checking again.
  for (size_t ch = 0; ch < c->channels; ++ch) {
    s.path = c->device.paths[ch];
    if (uint32_t bad = CheckLink(s, config_.real)) return {Err(bad)};
  }
  c->client = client;
  // The connection enters conns_ only after this succeeds, so a refused or failed dial leaves
  // nothing to clean up.
  if (uint32_t failed = Start(*c, 0)) return {Err(failed)};
  RasdMessage reply = Ok();
  reply.Add("handle", c->handle);
  conns_.push_back(std::move(c));
  return {reply};
}

uint32_t RealLines::Start(Conn& c, size_t channel) {
  auto l = std::make_unique<Link>();
  l->channel = channel;
  l->path = c.device.paths[channel];
  LinkSpec spec = c.spec;
  spec.path = l->path;
  spec.channel = static_cast<int>(channel + 1);
  const bool chat = spec.type != RASDT_PPPoE;

  int pw[2] = {-1, -1}, st[2] = {-1, -1}, script[2] = {-1, -1}, result[2] = {-1, -1},
      out[2] = {-1, -1};
  // May run at any point: unopened and already closed ends are -1, which CloseFd ignores.
  auto closeAll = [&] {
    for (int* p : {pw, st, script, result, out}) CloseFd(&p[0]), CloseFd(&p[1]);
  };
  bool ok = ::pipe2(pw, O_CLOEXEC) == 0 && ::pipe2(st, O_CLOEXEC) == 0 &&
            ::pipe2(out, O_CLOEXEC) == 0 &&
            (!chat || (::pipe2(script, O_CLOEXEC) == 0 && ::pipe2(result, O_CLOEXEC) == 0));
  if (!ok) {
    closeAll();
    return ERROR_RASMAN_CANNOT_INITIALIZE;
  }
  for (int* p : {pw, st, script, result, out}) p[0] = Lift(p[0]), p[1] = Lift(p[1]);
  // The secret and the script are small: they fit the pipes before pppd runs.
  WriteAll(pw[1], c.password);
  // The password has no line end, so closing the write end is what tells pppd that it is complete.
  CloseFd(&pw[1]);
  if (chat) {
    WriteAll(script[1], ChatScript(spec, config_.real));
    CloseFd(&script[1]);
  }

  std::vector<std::string> args = PppdArgs(spec, config_.real);
  args.insert(args.begin(), "pppd");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  posix_spawn_file_actions_adddup2(&fa, pw[0], kPasswordFd);
  posix_spawn_file_actions_adddup2(&fa, st[1], kStatusFd);
  if (chat) {
    posix_spawn_file_actions_adddup2(&fa, script[0], kChatScriptFd);
    posix_spawn_file_actions_adddup2(&fa, result[1], kChatResultFd);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // pppd gets the default signal handling, not the service's.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, which is why rc and not errno is tested below.
  int rc = posix_spawn(&pid, config_.real.pppd.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent has to give up the child's ends. If it kept the write ends, Drain would never see
  // the end of the stream, even after pppd had gone.
  CloseFd(&pw[0]);
  CloseFd(&st[1]);
  CloseFd(&script[0]);
  CloseFd(&result[1]);
  CloseFd(&out[1]);
  if (rc != 0) {
    closeAll();
    // pppd is for the group dip only (mode 4754): a user outside it may not run it.
    return rc == EACCES || rc == EPERM ? kNoDialinPermission : ERROR_RASMAN_CANNOT_INITIALIZE;
  }
  l->pid = pid;
  l->pidfd = Lift(PidfdOpen(pid));
  l->statusFd = st[0];
  l->chatFd = result[0];
  l->outFd = out[0];
  // Only the reading ends are made non-blocking. The two ends of a pipe have separate flags, so
  // pppd's writes behave as usual.
  for (int fd : {l->statusFd, l->chatFd, l->outFd})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  c.links.push_back(std::move(l));
  return 0;
}

void RealLines::WatchedFds(std::vector<pollfd>* fds) const {
  for (const auto& c : conns_)
    for (const auto& l : c->links) {
      for (int fd : {l->statusFd, l->chatFd, l->outFd})
        if (fd >= 0) fds->push_back({fd, POLLIN, 0});
      if (l->pidfd >= 0 && !l->exited) fds->push_back({l->pidfd, POLLIN, 0});
    }
}

void RealLines::FdReady(int fd, short revents) {
  (void)revents;
  // A descriptor that matches no link is ignored, for instance one closed since the poll list was
  // made.
  for (size_t i = 0; i < conns_.size(); ++i) {
    Conn& c = *conns_[i];
    for (size_t k = 0; k < c.links.size(); ++k) {
      Link& l = *c.links[k];
      if (fd == l.statusFd) {
        bool open = Drain(fd, &l.statusBuf, kMaxStatusBuffer, false);
        // Only whole lines are parsed; an unfinished one stays in the buffer for the next read.
        // Lines that ParseStatusLine refuses are dropped without effect.
        for (size_t nl; (nl = l.statusBuf.find('\n')) != std::string::npos;) {
          std::string line = l.statusBuf.substr(0, nl);
          l.statusBuf.erase(0, nl + 1);
          StatusLine st;
          if (ParseStatusLine(line, &st)) OnStatus(c, l, st);
        }
        if (!open) CloseFd(&l.statusFd);
        return;
      }
      if (fd == l.chatFd) {
        if (!Drain(fd, &l.chatBuf, kMaxChatBuffer, false)) CloseFd(&l.chatFd);
        return;
      }
      if (fd == l.outFd) {
        if (!Drain(fd, &l.outBuf, kMaxOutput, true)) CloseFd(&l.outFd);
        return;
      }
      if (fd == l.pidfd) {
        int status = 0;
        if (l.exited || ::waitpid(l.pid, &status, WNOHANG) != l.pid) return;
        OnExit(c, l, status);
        return;
      }
    }
  }
}

void RealLines::OnStatus(Conn& c, Link& l, const StatusLine& st) {
  const uint32_t sub = static_cast<uint32_t>(l.channel + 1);
  if (st.event == "phase") {
    if (st.phase == kPhaseAuthenticate) l.outcome.authStarted = true;
    if (st.phase == kPhaseTerminate || st.phase == kPhaseDisconnect) {
      // Only the first sign of the end is kept, since the status in later lines may already be
      // overwritten.
      if (l.outcome.statusAtEnd < 0) l.outcome.statusAtEnd = st.status;
      // A connected line that begins to end is dropped now: pppd may take
      // many seconds more to exit.
      if (l.channel == 0 && c.phase == Phase::Connected) {
        PppOutcome o = l.outcome;
        // pppd is still running, so its exit status is assumed to be 16, which makes RasErrorOf
        // use statusAtEnd instead. With status 0 after ip-up this gives
        // ERROR_REMOTE_DISCONNECTION, with 15 ERROR_PORT_DISCONNECTED.
        o.exitCode = 16;
        o.pppoe = c.spec.type == RASDT_PPPoE;
        Drop(c, RasErrorOf(o));
      }
      return;
    }
    // A joining channel is counted as up when it reaches the network phase. Until then the dial
    // stays in Dialing, although the first channel already has its addresses.
    if (l.channel > 0) {
      if (st.phase == kPhaseNetwork && !l.network) {
        l.network = true;
        Notify(c, RASCS_SubEntryConnected, sub, 0);
        if (c.phase == Phase::Dialing) {
          c.phase = Phase::Connected;
          c.state = RASCS_Connected;
          Notify(c, RASCS_Connected, 0, 0);
        }
      }
      return;
    }
    if (st.phase == kPhaseSerialConn) Advance(c, RASCS_ConnectDevice, sub);
    if (st.phase == kPhaseEstablish) Advance(c, RASCS_AllDevicesConnected, sub);
    if (st.phase == kPhaseAuthenticate) Advance(c, RASCS_Authenticate, 0);
    if (st.phase == kPhaseNetwork) Advance(c, RASCS_Authenticated, 0);
    return;
  }
  if (st.event == "auth-up") {
    if (l.channel == 0) Advance(c, RASCS_Authenticated, 0);
    return;
  }
  if (st.event == "ip-down") {
    if (l.outcome.statusAtEnd < 0) l.outcome.statusAtEnd = st.status;
    if (l.channel == 0) {
      // Read before counting is cleared, as ReadCounters does nothing afterwards. The Drop below
      // then keeps these figures rather than reading an interface that is going away.
      ReadCounters(c);
      c.counting = false;
      if (c.phase == Phase::Connected) {
        PppOutcome o = l.outcome;
        o.exitCode = 16;
        o.pppoe = c.spec.type == RASDT_PPPoE;
        Drop(c, RasErrorOf(o));
      }
    }
    return;
  }
  if (st.event == "ip-up" && l.channel == 0 && c.phase == Phase::Dialing) {
    l.outcome.ipUp = true;
    c.ip = st.local, c.serverIp = st.peer, c.dns1 = st.dns1, c.dns2 = st.dns2;
    c.ifname = st.ifname;
    c.projected = true;
    c.counting = true;
    // The link speed the modem reported with CONNECT, when it did.
    size_t at = l.chatBuf.find("CONNECT");
    // "CONNECT 57600" gives 57600, as strtoull skips the blank; a bare "CONNECT" gives 0.
    if (at != std::string::npos) c.bps = std::strtoull(l.chatBuf.c_str() + at + 7, nullptr, 10);
    Advance(c, RASCS_Projected, 0);
    if (c.channels > 1) {
      Notify(c, RASCS_SubEntryConnected, 1, 0);
      // The second channel joins the bundle the first one made.
      if (Start(c, 1) == 0) return;
    }
    c.phase = Phase::Connected;
    c.state = RASCS_Connected;
    Notify(c, RASCS_Connected, 0, 0);
  }
}

void RealLines::OnExit(Conn& c, Link& l, int waitStatus) {
  // Set before the pipes are emptied, because the status lines still in them can lead to Drop and
  // HangUp, which must not signal this pid any more.
  l.exited = true;
  l.outcome.exitCode = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  CloseFd(&l.pidfd);
  // What the pipes still hold was written before the end.
  for (int* fd : {&l.statusFd, &l.chatFd, &l.outFd})
    if (*fd >= 0) FdReady(*fd, POLLIN);
  CloseFd(&l.statusFd);
  CloseFd(&l.chatFd);
  CloseFd(&l.outFd);
  // The last "exit N" at the start of a line counts. "exit 4" gives chat result 4, which with
  // pppd's exit code 8 on a modem becomes ERROR_LINE_BUSY.
  size_t at = l.chatBuf.rfind("exit ");
  if (at != std::string::npos && (at == 0 || l.chatBuf[at - 1] == '\n'))
    l.outcome.chatResult = std::atoi(l.chatBuf.c_str() + at + 5);
  l.outcome.pppoe = c.spec.type == RASDT_PPPoE;
  l.outcome.hungUp = c.phase == Phase::Closing;
  const int e = l.outcome.exitCode;
  // The words alone are not enough: they count only with exit codes 1, 2 and 7, so a similar
  // phrase in the output of another failure does not hide its real cause.
  l.outcome.permissionDenied = (e == 1 || e == 2 || e == 7) && SaysPermissionDenied(l.outBuf);
  if (c.phase == Phase::Closing) return;
  if (l.channel > 0) {
    // A second channel that never joined leaves the line on one channel.
    if (c.phase == Phase::Dialing && c.projected) {
      c.phase = Phase::Connected;
      c.state = RASCS_Connected;
      Notify(c, RASCS_Connected, 0, 0);
    }
    return;
  }
  uint32_t error = RasErrorOf(l.outcome);
  if (c.phase == Phase::Dialing) {
    // A failure must not carry error 0, since the client would read it as an ordinary state event.
    // If the pipes emptied above already dropped the line, neither branch runs and the end is
    // reported once.
    Fail(c, error ? error : ERROR_FROM_DEVICE);
  } else if (c.phase == Phase::Connected) {
    Drop(c, error);
  }
  // The other channels go with the first.
  for (auto& other : c.links)
    if (!other->exited && !other->termSent) {
      ::kill(other->pid, SIGTERM);
      other->termSent = true;
      other->killAt = Clock::now() + kTermGrace;
    }
}

void RealLines::Fail(Conn& c, uint32_t error) {
  c.phase = Phase::Failed;
  c.error = error;
  if (c.announceOpen) {
    c.announceOpen = false;
    Notify(c, RASCS_OpenPort, 1, 0);
  }
  // The event repeats the last state reached, now with the error, which shows the client how far
  // the dial got.
  Notify(c, c.state, 0, error);
  if (c.client < 0) HangUp(c);
}

void RealLines::Drop(Conn& c, uint32_t error) {
  // Both the status lines and the exit can report the end of a line; the first one wins and its
  // error stays.
  if (c.phase != Phase::Connected) return;
  ReadCounters(c);
  c.counting = false;
  c.phase = Phase::Dropped;
  c.state = RASCS_Disconnected;
  c.error = error;
  Notify(c, RASCS_Disconnected, 0, error);
  if (c.client < 0) HangUp(c);
}

void RealLines::HangUp(Conn& c) {
  if (c.phase == Phase::Closing) return;
  // The last chance to take the traffic figures, because the interface goes away with pppd.
  if (c.counting) ReadCounters(c);
  c.counting = false;
  c.phase = Phase::Closing;
  c.state = RASCS_Disconnected;
  c.error = 0;
  for (auto& l : c.links)
    if (!l->exited && !l->termSent) {
      ::kill(l->pid, SIGTERM);
      l->termSent = true;
      l->killAt = Clock::now() + kTermGrace;
    }
  if (c.client >= 0) {
    int client = c.client;
    // Cleared before the stream is ended, so that no later event can be sent to this client.
    c.client = -1;
    sink_.endStream(client);
  }
}

void RealLines::ReadCounters(Conn& c) {
  if (c.ifname.empty() || !c.counting) return;
  const std::string dir = config_.real.sysfs + "/class/net/" + c.ifname + "/statistics/";
  std::error_code ec;
  // If the interface is gone the last figures stay; ReadNumber would return 0 and wipe them.
  if (!std::filesystem::exists(dir, ec)) return;
  c.recv = ReadNumber(dir + "rx_bytes");
  c.sent = ReadNumber(dir + "tx_bytes");
}

void RealLines::ClientGone(int client) {
  for (auto& c : conns_) {
    if (c->client != client) continue;
    c->client = -1;
    // A line still dialling or connected carries on without its client. One that has already ended
    // has nobody left to hang it up, so that is done here.
    if (c->phase == Phase::Failed || c->phase == Phase::Dropped) HangUp(*c);
  }
}

// Returns the milliseconds until it has to run again, or -1 when nothing waits on the clock.
int RealLines::RunDue(Clock::time_point now) {
  int64_t next = -1;
  auto consider = [&](int64_t ms) {
    if (next < 0 || ms < next) next = std::max<int64_t>(0, ms);
  };
  for (size_t i = 0; i < conns_.size();) {
    Conn& c = *conns_[i];
    if (c.announceOpen && c.phase == Phase::Dialing) Advance(c, RASCS_OpenPort, 1);
    bool allGone = true;
    for (size_t k = 0; k < c.links.size(); ++k) {
      Link* l = c.links[k].get();
      // Without a process descriptor the child is looked after by the clock.
      if (l->pidfd < 0 && !l->exited) {
        int status = 0;
        if (::waitpid(l->pid, &status, WNOHANG) == l->pid)
          OnExit(c, *l, status);
        else
          consider(100);
      }
      if (l->exited) continue;
      allGone = false;
      if (l->termSent && !l->killSent) {
        if (now >= l->killAt) {
          ::kill(l->pid, SIGKILL);
          l->killSent = true;
        } else {
          // The cast rounds down, so 0.4 ms left would give 0 and a busy loop; the extra
          // millisecond makes the next call land after the deadline.
          consider(std::chrono::duration_cast<std::chrono::milliseconds>(l->killAt - now).count() +
                   1);
        }
      }
    }
    if (c.phase == Phase::Closing && allGone) {
      // The port is free once the interface is gone (or has had its time).
      std::error_code ec;
      bool iface = !c.ifname.empty() &&
                   std::filesystem::exists(config_.real.sysfs + "/class/net/" + c.ifname, ec);
      // The grace starts when the last child is found gone, not at the hang-up. The interface is
      // looked for every 50 ms until it vanishes or two seconds have passed.
      if (!c.freeAtSet) c.freeAtSet = true, c.freeAt = now + kInterfaceGrace;
      if (!iface || now >= c.freeAt) {
        // Moved to the closed totals before the erase, so the overall figures of "stats" do not
        // fall when a line goes. The index stays put, as the next connection has moved into this
        // place.
        closedRecv_ += c.recv;
        closedSent_ += c.sent;
        conns_.erase(conns_.begin() + static_cast<long>(i));
        continue;
      }
      consider(50);
    }
    ++i;
  }
  return static_cast<int>(std::min<int64_t>(next, 1 << 30));
}

std::vector<RasdMessage> RealLines::Handle(int client, const RasdMessage& req, bool* shutdown) {
  // Lines that are due to go are removed first, so a dial or list right after a hang-up sees the
  // port as it is now.
  RunDue(Clock::now());
  const std::string& v = req.verb;
  if (v == "dial") return Dial(client, req);
  if (v == "ctl") {
    if (req.Get("do") == "shutdown") {
      *shutdown = true;
      return {Ok()};
    }
    return {Err(ERROR_INVALID_FUNCTION)};
  }
  if (v == "info") {
    RasdMessage r = Ok();
    r.Add("version", config_.dunVersion).Add("info", config_.dunInfo);
    return {r};
  }
  const std::vector<RealDevice> devices = v == "devices" || v == "ports"
                                              ? DiscoverDevices(config_.real, config_.devices)
                                              : std::vector<RealDevice>{};
  if (v == "devices") {
    std::vector<RasdMessage> out;
    for (const auto& d : devices) {
      RasdMessage item("item");
      item.Add("name", d.name).Add("type", d.type);
      item.Add("channels", static_cast<uint64_t>(d.channels)).Add("port", d.port);
      item.Add("busy", InUse(d) || HeldByOther(d, config_.real) ? "1" : "0");
      out.push_back(item);
    }
    out.push_back(Ok());
    return out;
  }
  // Refreshes the lines that are up for all the replies below; a line that has ended keeps its
  // last reading.
  for (auto& c : conns_)
    if (c->counting) ReadCounters(*c);
  if (v == "ports") {
    std::vector<RasdMessage> out;
    for (const auto& d : devices)
      for (const auto& path : d.paths) {
        const Conn* user = nullptr;
        for (const auto& c : conns_)
          for (const auto& l : c->links)
            if (l->path == path && c->device.name == d.name) user = c.get();
        RasdMessage item("item");
        item.Add("port", std::filesystem::path(path).filename().string()).Add("device", d.name);
        item.Add("handle", user ? user->handle : 0);
        item.Add("recv", user ? user->recv : 0).Add("sent", user ? user->sent : 0);
        out.push_back(item);
      }
    out.push_back(Ok());
    return out;
  }
  if (v == "list") {
    std::vector<RasdMessage> out;
    for (const auto& c : conns_) {
      RasdMessage item("item");
      item.Add("handle", c->handle).Add("entry", c->entry).Add("device", c->device.name);
      item.Add("type", c->device.type).Add("phonebook", c->phonebook);
      out.push_back(item);
    }
    out.push_back(Ok());
    return out;
  }
  if (v == "stats" && !req.Has("handle")) {
    uint64_t recv = closedRecv_, sent = closedSent_;
    for (const auto& c : conns_) recv += c->recv, sent += c->sent;
    RasdMessage r = Ok();
    r.Add("recv", recv).Add("sent", sent);
    return {r};
  }
  // May be null; each verb below that needs a connection checks it before use.
  Conn* c = Find(HandleOf(req));
  if (v == "hangup") {
    if (!c) return {Err(ERROR_INVALID_HANDLE)};
    HangUp(*c);
    return {Ok()};
  }
  if (v == "status" || v == "projection" || v == "ppp" || v == "stats") {
    if (!c) return {Err(ERROR_INVALID_HANDLE)};
    RasdMessage r = Ok();
    if (v == "status") {
      r.Add("state", c->state).Add("error", c->error).Add("number", c->number);
      r.Add("device", c->device.name).Add("type", c->device.type);
    } else if (v == "projection" || v == "ppp") {
      // The flag is never cleared, so the addresses can still be asked for after the line has
      // dropped.
      if (!c->projected) return {Err(ERROR_PROJECTION_NOT_COMPLETE)};
      if (v == "projection")
        r.Add("ip", c->ip).Add("server", c->serverIp).Add("dns1", c->dns1).Add("dns2", c->dns2);
      else
        r.Add("error", uint64_t{0}).Add("reply", "");
    } else {
      r.Add("recv", c->recv).Add("sent", c->sent).Add("bps", c->bps);
    }
    return {r};
  }
  return {Err(ERROR_INVALID_FUNCTION)};
}

std::unique_ptr<LineKind> MakeLines(const Config& config, LineSink sink, uint32_t firstHandle,
                                    uint32_t lowestHandle, uint32_t lastHandle) {
  if (config.realLines)
    return std::make_unique<RealLines>(config, std::move(sink), firstHandle, lowestHandle,
                                       lastHandle);
  return std::make_unique<LineService>(config, std::move(sink), firstHandle, lowestHandle,
                                       lastHandle);
}

// Lines that are closing count too, until RunDue has erased them.
bool RealLines::InUse() const { return !conns_.empty(); }

}  // namespace rasd
