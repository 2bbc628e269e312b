#include "rasd/rasd_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "platform/ras/rasd_protocol.h"
#include "rasd/rasd_lines.h"

namespace rasd {

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// What the service keeps for a client that does not read: beyond it the
// client is dropped (the largest reply, a port list, is a few KiB).
constexpr size_t kMaxPendingOutput = 1024 * 1024;

// Handles go on where the previous run of the service in this runtime folder
// stopped (kept in its lock file), so that a handle a program still holds
// from before a restart never names a new connection; the first run starts
// at a random place. They stay in 0x10000..0x7FFFFFFF: positive as a signed
// 32-bit value too.
constexpr uint32_t kFirstHandle = 0x10000;
constexpr uint32_t kLastHandle = 0x7FFFFFFF;

uint32_t FirstHandleOfThisRun(int lockFd) {
  char text[32] = {};
  ssize_t n = ::pread(lockFd, text, sizeof text - 1, 0);
  if (n > 0) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end != text && (*end == '\n' || *end == '\0') && v >= kFirstHandle && v <= kLastHandle)
      return static_cast<uint32_t>(v);
  }
  std::random_device rd;
  return kFirstHandle + rd() % (0x40000000u - kFirstHandle);
}

void KeepNextHandle(int lockFd, uint32_t next) {
  std::string text = std::to_string(next) + "\n";
  if (::pwrite(lockFd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
    (void)!::ftruncate(lockFd, static_cast<off_t>(text.size()));
}

struct Client {
  int fd = -1;
  RasdLineReader reader;
  std::string out;
  bool closeAfterFlush = false;
};

bool SameFile(const std::string& path, const struct stat& st) {
  struct stat now {};
  return ::stat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev;
}

}  // namespace

int RunServer(const ServerOptions& options, std::string* error) {
  const std::string sockPath = RasdSocketPath();
  const std::string lockPath = RasdRuntimeFile("rasd.lock");
  if (sockPath.empty()) {
    *error = "no private runtime folder";
    return 1;
  }
  sockaddr_un addr{};
  if (sockPath.size() >= sizeof(addr.sun_path)) {
    *error = "socket path too long: " + sockPath;
    return 1;
  }
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    *error = "cannot open " + lockPath + ": " + std::strerror(errno);
    return 1;
  }
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd);
    *error = "another kalvar-rasd runs already";
    return 3;
  }
  // Holding the lock, a socket file left over is a dead service's.
  ::unlink(sockPath.c_str());
  int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  mode_t old = ::umask(0177);
  int rc = ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  ::umask(old);
  if (rc != 0 || ::listen(listenFd, 64) != 0) {
    *error = "cannot listen on " + sockPath + ": " + std::strerror(errno);
    ::close(listenFd);
    ::close(lockFd);
    return 1;
  }
  struct stat sockStat {};
  ::stat(sockPath.c_str(), &sockStat);

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::map<int, std::unique_ptr<Client>> clients;  // by client number
  int nextClient = 1;
  uint64_t accepted = 0;  // connections taken since the start, for tests
  LineService::Sink sink;
  sink.send = [&](int id, const RasdMessage& msg) {
    auto it = clients.find(id);
    // A client far behind with its events is dropped in the next pass.
    if (it != clients.end() && it->second->out.size() <= kMaxPendingOutput)
      it->second->out += msg.Encode() + "\n";
  };
  sink.endStream = [&](int id) {
    auto it = clients.find(id);
    if (it != clients.end()) it->second->closeAfterFlush = true;
  };
  std::unique_ptr<LineKind> linesOwner =
      MakeLines(options.config, sink, FirstHandleOfThisRun(lockFd), kFirstHandle, kLastHandle);
  LineKind& lines = *linesOwner;
  uint32_t keptHandle = lines.NextHandle();
  KeepNextHandle(lockFd, keptHandle);
  if (options.onReady) options.onReady(options.readyArg);

  bool shutdown = false;
  auto lastCheck = Clock::now();
  // When a request last came or a connection last existed. A client that
  // only holds its connection open (a program keeps one for its questions)
  // does not count: it stops asking once it needs nothing, and its next
  // question starts the service again.
  auto lastUsed = lastCheck;
  while (!shutdown && !g_stop) {
    int timeout = lines.RunDue(Clock::now());
    if (timeout < 0 || timeout > 1000) timeout = 1000;
    std::vector<pollfd> fds;
    std::vector<int> ids;
    fds.push_back({listenFd, POLLIN, 0});
    ids.push_back(0);
    for (auto& [id, c] : clients) {
      short events = POLLIN;
      if (!c->out.empty() || c->closeAfterFlush) events |= POLLOUT;
      fds.push_back({c->fd, events, 0});
      ids.push_back(id);
    }
    // The lines' own descriptors (pppd's pipes and process descriptors)
    // follow the clients.
    const size_t lineFdsFrom = fds.size();
    lines.WatchedFds(&fds);
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) break;
    auto now = Clock::now();
    if (now - lastCheck > std::chrono::seconds(1)) {
      lastCheck = now;
      // Without its socket file nobody can reach the service any more.
      if (!SameFile(sockPath, sockStat)) break;
      // Unused for a while, it ends; the next program that needs it starts
      // it again.
      if (lines.InUse()) lastUsed = now;
      // A request or a new connection that is waiting to be served counts.
      if (n == 0 && options.config.idleExitSeconds > 0 &&
          now - lastUsed > std::chrono::seconds(options.config.idleExitSeconds))
        break;
    }
    if (n <= 0) continue;
    if (fds[0].revents & POLLIN) {
      for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        ucred cred{};
        socklen_t len = sizeof(cred);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
          ::close(fd);
          continue;
        }
        auto c = std::make_unique<Client>();
        c->fd = fd;
        ++accepted;
        lastUsed = Clock::now();
        clients[nextClient++] = std::move(c);
      }
    }
    for (size_t i = lineFdsFrom; i < fds.size(); ++i)
      if (fds[i].revents) lines.FdReady(fds[i].fd, fds[i].revents);
    for (size_t i = 1; i < lineFdsFrom; ++i) {
      auto it = clients.find(ids[i]);
      if (it == clients.end()) continue;
      Client& c = *it->second;
      bool gone = false;
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[8192];
        ssize_t r = ::read(c.fd, buf, sizeof(buf));
        if (r > 0) {
          c.reader.Feed(buf, static_cast<size_t>(r));
          std::string line;
          while (!c.closeAfterFlush && c.out.size() <= kMaxPendingOutput && c.reader.Next(&line)) {
            RasdMessage req;
            std::vector<RasdMessage> replies;
            lastUsed = Clock::now();
            if (!RasdMessage::Decode(line, &req))
              replies.push_back(RasdMessage("err").Add("code", 87));
            else if (req.verb == "ctl" && req.Get("do") == "clients")
              replies.push_back(RasdMessage("ok")
                                    .Add("accepted", accepted)
                                    .Add("open", static_cast<uint64_t>(clients.size())));
            else
              replies = lines.Handle(ids[i], req, &shutdown);
            for (const auto& m : replies) c.out += m.Encode() + "\n";
          }
          if (lines.NextHandle() != keptHandle)
            KeepNextHandle(lockFd, keptHandle = lines.NextHandle());
          // A line beyond the bound, or requests whose replies it does not
          // read: either way the client goes, and what it cost with it.
          if (c.reader.Overlong() || c.out.size() > kMaxPendingOutput) gone = true;
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          gone = true;
        }
      }
      if (c.out.size() > kMaxPendingOutput) gone = true;
      if (!gone && !c.out.empty()) {
        ssize_t w = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (w > 0)
          c.out.erase(0, static_cast<size_t>(w));
        else if (w < 0 && errno != EAGAIN && errno != EINTR)
          gone = true;
      }
      if (!gone && c.closeAfterFlush && c.out.empty()) gone = true;
      if (gone) {
        ::close(c.fd);
        int id = ids[i];
        clients.erase(it);
        lines.ClientGone(id);
      }
    }
    // Events of the dials that the requests started go out in the next pass
    // at once: RunDue at the top of the loop produces them.
  }
  // Flush what is pending (the reply to a shutdown request) without waiting long.
  for (auto& [id, c] : clients) {
    if (!c->out.empty())
      (void)::send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(c->fd);
  }
  if (SameFile(sockPath, sockStat)) ::unlink(sockPath.c_str());
  ::close(listenFd);
  // The lines end (real ones hang up their pppds) while the lock is still
  // held: a service started meanwhile waits for it instead of dialling on a
  // port that is not free yet.
  linesOwner.reset();
  ::close(lockFd);
  return 0;
}

}  // namespace rasd
