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

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/ras/ras.h"

extern char** environ;

namespace {

// How long a request waits for its reply before the service counts as gone.
constexpr int kReplyTimeoutMs = 10000;

int TryConnect(const std::string& path) {
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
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
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(daemonArg.c_str()), nullptr};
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

bool RasdConnection::Send(const std::string& line) {
  std::string data = line + "\n";
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool RasdConnection::Read(RasdMessage* msg, int timeoutMs) {
  auto until = Now() + Ms(timeoutMs < 0 ? 0 : timeoutMs);
  std::string line;
  while (fd_ >= 0) {
    if (reader_.Next(&line)) {
      if (RasdMessage::Decode(line, msg)) return true;
      continue;
    }
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<Ms>(until - Now()).count();
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buf[4096];
    ssize_t r = ::read(fd_, buf, sizeof(buf));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    reader_.Feed(buf, static_cast<size_t>(r));
  }
  return false;
}

DWORD RasdConnection::Call(const RasdMessage& request, std::vector<RasdMessage>* items, RasdMessage* final) {
  if (fd_ < 0) {
    DWORD rc = Open();
    if (rc) return rc;
  }
  if (!Send(request.Encode())) {
    Close();
    return ERROR_RASMAN_CANNOT_INITIALIZE;
  }
  RasdMessage msg;
  for (;;) {
    if (!Read(&msg, kReplyTimeoutMs)) {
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

DWORD RasdControl(const std::string& what, const std::vector<std::pair<std::string, std::string>>& fields,
                  RasdMessage* final) {
  RasdMessage req("ctl");
  req.Add("do", what);
  for (const auto& [k, v] : fields) req.Add(k, v);
  return RasdCall(req, nullptr, final);
}
