#include "platform/ras/rasd_client.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ras/ras.h"

extern char** environ;

namespace {

std::atomic<int> g_replyTimeoutMs{10000};

// A non-blocking socket: a service that is stopped with a full backlog would
// keep a blocking connect waiting for ever (a Unix socket's connect then
// fails at once with EAGAIN instead), and sends wait in poll with a bound.
// The socket, or -errno.
int TryConnect(const std::string& path) {
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -EINVAL;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -errno;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    return error ? -error : -ECONNREFUSED;
  }
  return fd;
}

using Ms = std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;
auto Now() { return std::chrono::steady_clock::now(); }

// How long a start may take as a whole (the starter's lock, the spawns, the
// connect): a service that comes up at all does so well within it, even
// under load.
constexpr int kStartLimitMs = 15000;

// Takes the starter's lock, waiting at most until the limit.
int LockStarter(const std::string& path, TimePoint until) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (Now() > until) {
      ::close(fd);
      return -1;
    }
    std::this_thread::sleep_for(Ms(10));
  }
  return fd;
}

enum class StartResult { Listening, AnotherHoldsTheLock, Failed };

// Starts the service detached; it reports back once it listens.
StartResult StartService(TimePoint until) {
  std::string program = RasdProgramPath();
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) return StartResult::Failed;
  std::string daemonArg = "--daemon";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(daemonArg.c_str()),
                  nullptr};
  // The service outlives the program that starts it, so it takes none of
  // the program's descriptors along: a pipe that someone reads until it
  // closes, or a socket the program listens on, would stay open for its life.
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return StartResult::Failed;
  pid_t pid = 0;
  const bool spawned = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                       ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return StartResult::Failed;
  // The starter returns once the service listens or has failed; a service
  // that never gets there is not waited for beyond the limit.
  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return StartResult::Failed;
    if (Now() > until) return StartResult::Failed;
    std::this_thread::sleep_for(Ms(5));
  }
  if (!WIFEXITED(status)) return StartResult::Failed;
  if (WEXITSTATUS(status) == 0) return StartResult::Listening;
  if (WEXITSTATUS(status) == 3) return StartResult::AnotherHoldsTheLock;
  return StartResult::Failed;
}

// Connects to the service, starting it when none listens. A service that
// holds the runtime folder's lock without listening is either coming up (it
// listens a moment after it took the lock) or on its way out (it let go of
// its socket file and gives up the lock next): either way it is given a
// moment to listen, and then a new start is tried, until one serves or the
// limit has passed. A service whose backlog is full is there but does not
// take connections: it is waited for as long as a reply would be, and no
// second one started beside it.
int ConnectOrStart(const std::string& path) {
  int fd = TryConnect(path);
  const auto until = Now() + Ms(kStartLimitMs);
  const auto busyUntil = Now() + Ms(RasdReplyTimeoutMs());
  int lock = -1;
  while (fd < 0) {
    if (fd == -EAGAIN) {
      if (Now() > busyUntil) break;
      std::this_thread::sleep_for(Ms(10));
      fd = TryConnect(path);
      continue;
    }
    if (lock < 0) {
      // One starter at a time; one that waited for the lock may find the
      // service that the one before it started.
      lock = LockStarter(RasdRuntimeFile("rasd.start.lock"), until);
      if (lock < 0) break;
      fd = TryConnect(path);
      continue;
    }
    if (Now() > until) break;
    const StartResult started = StartService(until);
    if (started == StartResult::Failed) break;
    const auto settle = Now() + Ms(started == StartResult::Listening ? 2000 : 200);
    while ((fd = TryConnect(path)) < 0 && fd != -EAGAIN && Now() < settle)
      std::this_thread::sleep_for(Ms(10));
  }
  if (lock >= 0) ::close(lock);
  return fd >= 0 ? fd : -1;
}

}  // namespace

std::string RasdProgramPath() {
  if (const char* env = std::getenv("KALVAR_RASD"); env && *env) return env;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&RasdProgramPath), &info) == 0 || !info.dli_fname) return "";
  std::string lib = info.dli_fname;
  size_t slash = lib.rfind('/');
  return (slash == std::string::npos ? std::string(".") : lib.substr(0, slash)) + "/kalvar-rasd";
}

RasdConnection::~RasdConnection() { Close(); }

void RasdConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  reader_ = RasdLineReader();
}

bool RasdConnection::Usable() const {
  if (fd_ < 0 || reader_.Pending() != 0 || path_ != RasdSocketPath()) return false;
  // Between requests the service has nothing to say: anything readable is
  // its end of the connection (or a reply out of step).
  pollfd p{fd_, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n == 0;
}

void RasdConnection::Interrupt() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

DWORD RasdConnection::Open() {
  Close();
  const std::string path = RasdSocketPath();
  if (path.empty()) return ERROR_RASMAN_CANNOT_INITIALIZE;
  fd_ = ConnectOrStart(path);
  path_ = path;
  return fd_ >= 0 ? 0 : ERROR_RASMAN_CANNOT_INITIALIZE;
}

int RasdReplyTimeoutMs() { return g_replyTimeoutMs; }
void RasdSetReplyTimeout(int ms) { g_replyTimeoutMs = ms > 0 ? ms : 10000; }

RasdConnection::SendResult RasdConnection::Send(const std::string& line) {
  std::string data = line + "\n";
  size_t done = 0;
  auto until = Now() + Ms(RasdReplyTimeoutMs());
  while (done < data.size()) {
    ssize_t w = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w >= 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return SendResult::Gone;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return SendResult::Stuck;
    auto left = std::chrono::duration_cast<Ms>(until - Now()).count();
    if (left <= 0) return SendResult::Stuck;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) == 0) return SendResult::Stuck;
  }
  return SendResult::Sent;
}

RasdConnection::ReadResult RasdConnection::ReadLine(RasdMessage* msg, int timeoutMs) {
  auto until = Now() + Ms(timeoutMs < 0 ? 0 : timeoutMs);
  std::string line;
  while (fd_ >= 0) {
    if (reader_.Next(&line)) {
      if (RasdMessage::Decode(line, msg)) return ReadResult::Line;
      continue;
    }
    // A service that sends a line without end is not one to wait for.
    if (reader_.Overlong()) return ReadResult::Closed;
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<Ms>(until - Now()).count();
      if (left <= 0) return ReadResult::Timeout;
      wait = static_cast<int>(left);
    }
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return ReadResult::Timeout;
    if (n < 0) return ReadResult::Closed;
    char buf[4096];
    ssize_t r = ::read(fd_, buf, sizeof(buf));
    if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (r <= 0) return ReadResult::Closed;
    received_ = true;
    reader_.Feed(buf, static_cast<size_t>(r));
  }
  return ReadResult::Closed;
}

bool RasdConnection::Read(RasdMessage* msg, int timeoutMs) {
  return ReadLine(msg, timeoutMs) == ReadResult::Line;
}

bool RasdConnection::ReadWhileAlive(RasdMessage* msg, DWORD* error) {
  *error = 0;
  for (;;) {
    switch (ReadLine(msg, std::max(1, RasdReplyTimeoutMs() / 2))) {
      case ReadResult::Line: return true;
      case ReadResult::Closed: return false;
      case ReadResult::Timeout: break;
    }
    // Quiet for a while: a service that still answers a question is only
    // waiting for the line; one that does not, is stuck.
    RasdMessage version;
    if (RasdCall(RasdMessage("info"), nullptr, &version) == ERROR_RASMAN_CANNOT_INITIALIZE) {
      *error = ERROR_RASMAN_CANNOT_INITIALIZE;
      return false;
    }
  }
}

namespace {

// Requests that only ask: asking again changes nothing.
bool IsQuestion(const std::string& verb) {
  for (const char* q : {"info", "devices", "ports", "list", "stats", "status", "projection", "ppp"})
    if (verb == q) return true;
  return false;
}

}  // namespace

DWORD RasdConnection::Call(const RasdMessage& request, std::vector<RasdMessage>* items,
                           RasdMessage* final) {
  const std::string line = request.Encode();
  // The service ends a connection whose line is too long: refused here with
  // an error that says so, rather than as a service that is not there.
  if (line.size() > kRasdMaxLine) return ERROR_INVALID_PARAMETER;
  // A service that ends (stopped, restarted) closes the connections it has
  // not answered. A question is then asked again, of the service that serves
  // by now (started anew if need be); an order (a dial, a hang-up, a
  // control) is not repeated, as the service may have carried it out.
  // A few times at most: a service that ends on every question is not one
  // to start for ever.
  bool unanswered = false;
  DWORD rc = CallOnce(line, items, final, &unanswered);
  for (int again = 0;
       again < 3 && rc == ERROR_RASMAN_CANNOT_INITIALIZE && unanswered && IsQuestion(request.verb);
       ++again)
    rc = CallOnce(line, items, final, &unanswered);
  return rc;
}

DWORD RasdConnection::CallOnce(const std::string& line, std::vector<RasdMessage>* items,
                               RasdMessage* final, bool* unanswered) {
  *unanswered = false;
  if (fd_ < 0) {
    DWORD rc = Open();
    if (rc) return rc;
  }
  received_ = false;
  const SendResult sent = Send(line);
  if (sent != SendResult::Sent) {
    *unanswered = sent == SendResult::Gone;
    Close();
    return ERROR_RASMAN_CANNOT_INITIALIZE;
  }
  RasdMessage msg;
  // The whole reply has one deadline, and a reply of more items than any
  // list the service keeps is no reply: a service that trickles lines for
  // ever is as good as one that does not answer.
  constexpr size_t kMaxItems = 100000;
  size_t itemCount = 0;
  const auto until = Now() + Ms(RasdReplyTimeoutMs());
  for (;;) {
    const auto left = std::chrono::duration_cast<Ms>(until - Now()).count();
    const ReadResult r = left > 0 ? ReadLine(&msg, static_cast<int>(left)) : ReadResult::Timeout;
    if (r != ReadResult::Line || (msg.verb == "item" && ++itemCount > kMaxItems)) {
      *unanswered = r == ReadResult::Closed && !received_;
      Close();
      return ERROR_RASMAN_CANNOT_INITIALIZE;
    }
    if (msg.verb == "item") {
      if (items) items->push_back(msg);
      continue;
    }
    if (final) *final = msg;
    if (msg.verb == "ok") return 0;
    DWORD code = static_cast<DWORD>(msg.GetNum("code", ERROR_UNKNOWN));
    return code ? code : ERROR_UNKNOWN;
  }
}

namespace {

// The connections kept open for questions. Each serves one caller at a time
// (taken out while in use), so requests and replies of two threads never
// mix; a few stay for the next questions, the rest are closed. The service
// counts a connection only while questions come over it, so one kept here
// does not keep an unused service alive.
class KeptConnections {
 public:
  std::unique_ptr<RasdConnection> Take() {
    std::unique_ptr<RasdConnection> c;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (!idle_.empty()) {
        c = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!c) return std::make_unique<RasdConnection>();
    // One the service has closed meanwhile is opened anew by the call.
    if (!c->Usable()) c->Close();
    return c;
  }
  void Give(std::unique_ptr<RasdConnection> c) {
    if (!c->IsOpen()) return;
    std::lock_guard<std::mutex> lock(m_);
    if (idle_.size() < kKept) idle_.push_back(std::move(c));
  }

 private:
  static constexpr size_t kKept = 4;
  std::mutex m_;
  std::vector<std::unique_ptr<RasdConnection>> idle_;
};

KeptConnections& Kept() {
  // Never destroyed: a thread may still ask while the process ends.
  static auto* kept = new KeptConnections;
  return *kept;
}

}  // namespace

DWORD RasdCall(const RasdMessage& request, std::vector<RasdMessage>* items, RasdMessage* final) {
  if (!IsQuestion(request.verb)) {
    RasdConnection c;
    return c.Call(request, items, final);
  }
  std::unique_ptr<RasdConnection> c = Kept().Take();
  const DWORD rc = c->Call(request, items, final);
  Kept().Give(std::move(c));
  return rc;
}

DWORD RasdControl(const std::string& what,
                  const std::vector<std::pair<std::string, std::string>>& fields,
                  RasdMessage* final) {
  RasdMessage req("ctl");
  req.Add("do", what);
  for (const auto& [k, v] : fields) req.Add(k, v);
  return RasdCall(req, nullptr, final);
}
