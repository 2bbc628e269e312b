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
#include <thread>

#include "platform/ras/ras.h"

extern char** environ;

namespace {

std::atomic<int> g_replyTimeoutMs{10000};

// A non-blocking socket: a service that is stopped with a full backlog would
// keep a blocking connect waiting for ever (a Unix socket's connect then
// fails at once with EAGAIN instead), and sends wait in poll with a bound.
int TryConnect(const std::string& path) {
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

using Ms = std::chrono::milliseconds;
auto Now() { return std::chrono::steady_clock::now(); }

// Takes the starter's lock, waiting at most timeoutMs.
int LockStarter(const std::string& path, int timeoutMs) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  auto until = Now() + Ms(timeoutMs);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (Now() > until) {
      ::close(fd);
      return -1;
    }
    std::this_thread::sleep_for(Ms(10));
  }
  return fd;
}

// Starts the service detached; it reports back once it listens.
bool StartService() {
  std::string program = RasdProgramPath();
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) return false;
  std::string daemonArg = "--daemon";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(daemonArg.c_str()),
                  nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // The starter returns once the service listens or has failed; a service
  // that never gets there is not waited for beyond the limit.
  auto until = Now() + Ms(5000);
  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return false;
    if (Now() > until) return false;
    std::this_thread::sleep_for(Ms(5));
  }
  // Status 3: another service was faster, which serves as well.
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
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
}

void RasdConnection::Interrupt() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

DWORD RasdConnection::Open() {
  Close();
  const std::string path = RasdSocketPath();
  if (path.empty()) return ERROR_RASMAN_CANNOT_INITIALIZE;
  fd_ = TryConnect(path);
  if (fd_ >= 0) return 0;
  int lock = LockStarter(RasdRuntimeFile("rasd.start.lock"), 8000);
  if (lock < 0) return ERROR_RASMAN_CANNOT_INITIALIZE;
  // Someone else may have started it while this one waited for the lock.
  fd_ = TryConnect(path);
  if (fd_ < 0 && StartService()) {
    auto until = Now() + Ms(2000);
    while ((fd_ = TryConnect(path)) < 0 && Now() < until) std::this_thread::sleep_for(Ms(10));
  }
  ::close(lock);
  return fd_ >= 0 ? 0 : ERROR_RASMAN_CANNOT_INITIALIZE;
}

int RasdReplyTimeoutMs() { return g_replyTimeoutMs; }
void RasdSetReplyTimeout(int ms) { g_replyTimeoutMs = ms > 0 ? ms : 10000; }

bool RasdConnection::Send(const std::string& line) {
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
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    auto left = std::chrono::duration_cast<Ms>(until - Now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) == 0) return false;
  }
  return true;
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

DWORD RasdConnection::Call(const RasdMessage& request, std::vector<RasdMessage>* items,
                           RasdMessage* final) {
  const std::string line = request.Encode();
  // The service ends a connection whose line is too long: refused here with
  // an error that says so, rather than as a service that is not there.
  if (line.size() > kRasdMaxLine) return ERROR_INVALID_PARAMETER;
  if (fd_ < 0) {
    DWORD rc = Open();
    if (rc) return rc;
  }
  if (!Send(line)) {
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
    if (left <= 0 || !Read(&msg, static_cast<int>(left)) ||
        (msg.verb == "item" && ++itemCount > kMaxItems)) {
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

DWORD RasdCall(const RasdMessage& request, std::vector<RasdMessage>* items, RasdMessage* final) {
  RasdConnection c;
  return c.Call(request, items, final);
}

DWORD RasdControl(const std::string& what,
                  const std::vector<std::pair<std::string, std::string>>& fields,
                  RasdMessage* final) {
  RasdMessage req("ctl");
  req.Add("do", what);
  for (const auto& [k, v] : fields) req.Add(k, v);
  return RasdCall(req, nullptr, final);
}
