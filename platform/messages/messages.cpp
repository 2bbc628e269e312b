#include "platform/messages/messages.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/runtime.h"
#include "platform/temp_files.h"
#include "platform/text_util.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The main thread's queue

// A caller on another thread waits on this until the main thread has run its
// send or Synchronize call.
struct Completion {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  LRESULT result = 0;
  std::exception_ptr error;

  void Finish(LRESULT r, std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> lk(m);
      result = r;
      error = e;
      done = true;
    }
    cv.notify_all();
  }
  LRESULT Wait() {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [this] { return done; });
    if (error) std::rethrow_exception(error);
    return result;
  }
};

struct Item {
  HWND wnd = 0;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<void()> fn;                // a Synchronize or Queue call when set
  std::shared_ptr<Completion> completion;  // set when the caller waits
};

// A QueueAt call: it joins the posts once its time has come.
struct Timed {
  SteadyClock::time_point at;
  uint64_t id = 0;
  std::function<void()> fn;
};

struct Window {
  HWND handle = 0;
  std::string className;
  std::string caption;
  WindowProc proc;
};

struct MainQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Item> posts;    // posted messages and Queue calls, FIFO
  std::deque<Item> calls;    // sends and Synchronize calls from other threads
  std::vector<Timed> timed;  // by time, then by identifier
  uint64_t lastTimedId = 0;
  // The earliest time the pump was last told; min() when it must be told again.
  SteadyClock::time_point armedAt = SteadyClock::time_point::min();
  uint64_t generation = 0;
  bool quit = false;
  int quitCode = 0;
  std::atomic<int> waiters{0};

  std::mutex pumpMutex;
  MessagePump* pump = nullptr;

  std::mutex windowsMutex;
  std::map<HWND, std::shared_ptr<Window>> windows;  // handle order = creation order
};

// Never destroyed: worker threads and the listener may still post while the
// process ends.
MainQueue& Q() {
  static MainQueue* q = new MainQueue;
  return *q;
}

std::atomic<DWORD> g_mainThread{0};
thread_local bool t_inPumpEvents = false;

const bool g_mainThreadSet = [] {
  g_mainThread = GetCurrentThreadId();
  return true;
}();

void WakePump() {
  MainQueue& q = Q();
  std::lock_guard<std::mutex> lk(q.pumpMutex);
  if (q.pump) q.pump->Wake();
}

SteadyClock::time_point EarliestTimedLocked(const MainQueue& q) {
  return q.timed.empty() ? SteadyClock::time_point::max() : q.timed.front().at;
}

bool TimedDueLocked(const MainQueue& q) {
  return !q.timed.empty() && q.timed.front().at <= SteadyClock::now();
}

// Moves the QueueAt calls whose time has come behind the posts.
void PromoteDueLocked(MainQueue& q) {
  if (q.timed.empty()) return;
  const auto now = SteadyClock::now();
  size_t n = 0;
  while (n < q.timed.size() && q.timed[n].at <= now) {
    Item item;
    item.fn = std::move(q.timed[n].fn);
    q.posts.push_back(std::move(item));
    ++n;
  }
  if (n == 0) return;
  q.timed.erase(q.timed.begin(), q.timed.begin() + static_cast<std::ptrdiff_t>(n));
  ++q.generation;
}

// Main thread: tells the pump the earliest QueueAt time when it changed.
void ArmPump() {
  MainQueue& q = Q();
  SteadyClock::time_point earliest;
  {
    std::lock_guard<std::mutex> lk(q.m);
    earliest = EarliestTimedLocked(q);
    if (earliest == q.armedAt) return;
    q.armedAt = earliest;
  }
  std::lock_guard<std::mutex> lk(q.pumpMutex);
  if (q.pump) q.pump->WakeAt(earliest);
}

void Enqueue(Item item, bool blocking) {
  MainQueue& q = Q();
  {
    std::lock_guard<std::mutex> lk(q.m);
    (blocking ? q.calls : q.posts).push_back(std::move(item));
    ++q.generation;
  }
  q.cv.notify_all();
  WakePump();
}

std::shared_ptr<Window> FindLocal(HWND wnd) {
  MainQueue& q = Q();
  std::lock_guard<std::mutex> lk(q.windowsMutex);
  auto it = q.windows.find(wnd);
  return it == q.windows.end() ? nullptr : it->second;
}

LRESULT CallProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> w = FindLocal(wnd);
  if (!w || !w->proc) return 0;
  // The copy keeps the procedure alive while it runs, even when it deallocates
  // its own handle.
  std::shared_ptr<Window> keep = w;
  return keep->proc(msg, wParam, lParam);
}

// Runs one item on the main thread. Exceptions of a waiting caller's item go
// back to that caller; those of posted items leave through the caller of the
// loop.
void Run(Item& item) {
  if (item.completion) {
    LRESULT r = 0;
    std::exception_ptr error;
    try {
      if (item.fn)
        item.fn();
      else
        r = CallProc(item.wnd, item.msg, item.wParam, item.lParam);
    } catch (...) {
      error = std::current_exception();
    }
    item.completion->Finish(r, error);
    return;
  }
  if (item.fn)
    item.fn();
  else
    CallProc(item.wnd, item.msg, item.wParam, item.lParam);
}

// Takes the next item: waiting callers first, then posts when asked for.
bool TakeNext(bool withPosts, Item& out) {
  MainQueue& q = Q();
  std::lock_guard<std::mutex> lk(q.m);
  if (!q.calls.empty()) {
    out = std::move(q.calls.front());
    q.calls.pop_front();
    return true;
  }
  if (withPosts) PromoteDueLocked(q);
  if (withPosts && !q.posts.empty()) {
    out = std::move(q.posts.front());
    q.posts.pop_front();
    return true;
  }
  return false;
}

bool Drain(bool withPosts) {
  // Whatever the handlers queued for later (or a handler that throws left
  // queued) must still reach the pump.
  struct Rearm {
    bool withPosts;
    ~Rearm() {
      if (withPosts) ArmPump();
    }
  } rearm{withPosts};
  bool any = false;
  Item item;
  while (TakeNext(withPosts, item)) {
    any = true;
    Item current = std::move(item);
    item = Item();
    Run(current);
  }
  return any;
}

void PumpEvents() {
  if (t_inPumpEvents) return;
  MessagePump* pump;
  {
    MainQueue& q = Q();
    std::lock_guard<std::mutex> lk(q.pumpMutex);
    pump = q.pump;
  }
  if (!pump) return;
  t_inPumpEvents = true;
  try {
    pump->ProcessEvents();
  } catch (...) {
    t_inPumpEvents = false;
    throw;
  }
  t_inPumpEvents = false;
}

bool HasPump() {
  MainQueue& q = Q();
  std::lock_guard<std::mutex> lk(q.pumpMutex);
  return q.pump != nullptr;
}

// ---------------------------------------------------------------------------
// Across processes: every process with windows holds a lock file for as long
// as it lives (its liveness) and listens on a socket beside it; each window
// has a small record naming its process, class and caption.

constexpr uint32_t kFrameMagic = 0x4B4D5347;  // "KMSG"
constexpr HWND kFirstHandle = 0x00010000;

struct Frame {
  uint32_t magic;
  uint32_t wnd;
  uint32_t msg;
  uint32_t reserved;
  uint64_t wParam;
  int64_t lParam;
};
static_assert(sizeof(Frame) == 32);

struct Peering {
  std::mutex m;
  bool tried = false;
  bool ready = false;
  pid_t ownerPid = 0;
  std::string dir;
  std::string token;
  int lockFd = -1;
  int listenFd = -1;
  std::mutex sendMutex;
  std::map<std::string, int> peers;  // token -> connected socket
};

Peering& P() {
  static Peering* p = new Peering;
  return *p;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == '%') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char hex[3] = {0, 0, 0};
    char* end = nullptr;
    if (s[i] == '%' && i + 2 < s.size()) {
      hex[0] = s[i + 1];
      hex[1] = s[i + 2];
      long v = std::strtol(hex, &end, 16);
      if (end == hex + 2) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// A window record holds a token, a class name and a caption: a file beyond
// this is no record of ours and reads as none.
constexpr size_t kMaxRecordFile = 64 * 1024;

std::string ReadSmallFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > kMaxRecordFile) {
      data.clear();
      break;
    }
  }
  close(fd);
  return data;
}

// Writes the whole file under a temporary name first, so readers never see
// half of it.
bool WriteFileAtomic(const std::string& path, const std::string& data) {
  std::string tmp;
  int fd = CreateTempFileFor(path, tmp, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  close(fd);
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::string WindowFile(const std::string& dir, HWND wnd) {
  char name[16];
  std::snprintf(name, sizeof name, "w-%08X", wnd);
  return dir + "/" + name;
}

struct WindowRecord {
  std::string token, className, caption;
};

bool ReadWindowRecord(const std::string& dir, HWND wnd, WindowRecord& rec) {
  std::string data = ReadSmallFile(WindowFile(dir, wnd));
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\n') {
      lines.push_back(data.substr(start, i - start));
      start = i + 1;
    }
  }
  if (lines.size() < 3 || lines[0].empty()) return false;
  // The token becomes part of a path: nothing but what EnsurePeering makes.
  for (char c : lines[0])
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  rec.token = lines[0];
  rec.className = Unescape(lines[1]);
  rec.caption = Unescape(lines[2]);
  return true;
}

// A process is alive while it holds its lock file. The files of a dead one
// are removed by whoever notices.
std::string OwnToken() {
  Peering& p = P();
  std::lock_guard<std::mutex> lk(p.m);
  return p.token;
}

bool ProcessAlive(const std::string& dir, const std::string& token) {
  if (token == OwnToken()) return true;
  std::string lockPath = dir + "/p-" + token + ".lock";
  int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool alive = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!alive) {
    unlink((dir + "/p-" + token + ".sock").c_str());
    unlink(lockPath.c_str());
  }
  close(fd);
  return alive;
}

bool PeerIsUser(int fd) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

void Listen(int listenFd) {
  struct Conn {
    int fd;
    std::string buffer;
  };
  std::vector<Conn> conns;
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({listenFd, POLLIN, 0});
    for (const Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        // Only processes of this user may post to our windows.
        if (PeerIsUser(fd))
          conns.push_back({fd, {}});
        else
          close(fd);
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Conn& c = conns[i - 1];
      char buf[4096];
      ssize_t n = read(c.fd, buf, sizeof buf);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        close(c.fd);
        c.fd = -1;
        continue;
      }
      c.buffer.append(buf, static_cast<size_t>(n));
      size_t off = 0;
      while (c.buffer.size() - off >= sizeof(Frame)) {
        Frame f;
        std::memcpy(&f, c.buffer.data() + off, sizeof f);
        off += sizeof f;
        if (f.magic != kFrameMagic) {
          close(c.fd);
          c.fd = -1;
          break;
        }
        Item item;
        item.wnd = f.wnd;
        item.msg = f.msg;
        item.wParam = static_cast<WPARAM>(f.wParam);
        item.lParam = static_cast<LPARAM>(f.lParam);
        Enqueue(std::move(item), false);
      }
      if (c.fd >= 0) c.buffer.erase(0, off);
    }
    conns.erase(std::remove_if(conns.begin(), conns.end(), [](const Conn& c) { return c.fd < 0; }),
                conns.end());
  }
}

// Removes this process's files at a normal end; a crash leaves them to the
// next reader, who sees the lock file unlocked.
struct PeeringCleanup {
  ~PeeringCleanup() {
    Peering& p = P();
    std::lock_guard<std::mutex> lk(p.m);
    if (!p.ready || p.ownerPid != getpid()) return;
    {
      MainQueue& q = Q();
      std::lock_guard<std::mutex> wl(q.windowsMutex);
      for (const auto& [h, w] : q.windows) unlink(WindowFile(p.dir, h).c_str());
    }
    unlink((p.dir + "/p-" + p.token + ".sock").c_str());
    unlink((p.dir + "/p-" + p.token + ".lock").c_str());
  }
};
PeeringCleanup g_peeringCleanup;

// Sets up this process's presence for the other processes of the user (once).
bool EnsurePeering() {
  Peering& p = P();
  std::lock_guard<std::mutex> lk(p.m);
  if (p.tried) return p.ready;
  p.tried = true;
  p.dir = PrivateRuntimeDir("msg");
  if (p.dir.empty()) return false;
  std::random_device rd;
  char tok[48];
  std::snprintf(tok, sizeof tok, "%d-%08x%08x", static_cast<int>(getpid()), rd(), rd());
  p.token = tok;

  // The lock file appears already locked, so nobody takes it for a dead one.
  std::string lockPath = p.dir + "/p-" + p.token + ".lock";
  // What processes killed mid-write left here goes before this one adds its own.
  RemoveStaleTempFilesIn(p.dir);
  std::string tmp;
  int lfd = CreateTempFileFor(lockPath, tmp, 0600);
  if (lfd < 0) return false;
  if (flock(lfd, LOCK_EX) != 0 || rename(tmp.c_str(), lockPath.c_str()) != 0) {
    close(lfd);
    unlink(tmp.c_str());
    return false;
  }

  std::string sockPath = p.dir + "/p-" + p.token + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  int sfd = -1;
  if (sockPath.size() < sizeof addr.sun_path) {
    std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    sfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  if (sfd < 0 || bind(sfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(sockPath.c_str(), 0600) != 0 || listen(sfd, 64) != 0) {
    if (sfd >= 0) close(sfd);
    unlink(sockPath.c_str());
    unlink(lockPath.c_str());
    close(lfd);
    return false;
  }
  p.lockFd = lfd;
  p.listenFd = sfd;
  p.ownerPid = getpid();
  std::thread(Listen, sfd).detach();
  p.ready = true;
  return true;
}

int ConnectPeer(const std::string& dir, const std::string& token) {
  std::string path = dir + "/p-" + token + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A receiver that stopped reading must not hang the sender for good.
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One connection per receiving process keeps the posts to it in order.
bool SendFrame(const std::string& dir, const std::string& token, const Frame& f) {
  Peering& p = P();
  std::lock_guard<std::mutex> lk(p.sendMutex);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto it = p.peers.find(token);
    int fd;
    if (it != p.peers.end()) {
      fd = it->second;
    } else {
      fd = ConnectPeer(dir, token);
      if (fd < 0) return false;
      p.peers[token] = fd;
    }
    if (send(fd, &f, sizeof f, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof f)) return true;
    close(fd);
    p.peers.erase(token);
  }
  return false;
}

std::string RuntimeMsgDir() {
  Peering& p = P();
  {
    std::lock_guard<std::mutex> lk(p.m);
    if (p.ready) return p.dir;
  }
  return PrivateRuntimeDir("msg");
}

bool RemoteWindow(HWND wnd, std::string& dir, WindowRecord& rec) {
  dir = RuntimeMsgDir();
  if (dir.empty()) return false;
  if (!ReadWindowRecord(dir, wnd, rec)) return false;
  if (rec.token == OwnToken()) return false;  // ours, but no longer in the table
  return ProcessAlive(dir, rec.token);
}

HWND NewHandle() {
  std::string dir = RuntimeMsgDir();
  if (!dir.empty()) {
    int fd = open((dir + "/counter").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      if (flock(fd, LOCK_EX) == 0) {
        uint32_t v = 0;
        if (pread(fd, &v, sizeof v, 0) != sizeof v) v = 0;
        struct stat st;
        for (int tries = 0; tries < 100000; ++tries) {
          ++v;
          if (v < kFirstHandle) v = kFirstHandle;
          if (stat(WindowFile(dir, v).c_str(), &st) != 0 && !FindLocal(v)) break;
        }
        bool ok = pwrite(fd, &v, sizeof v, 0) == sizeof v;
        close(fd);
        if (ok) return v;
      } else {
        close(fd);
      }
    }
  }
  // Without the private folder the handles are unique within this process only.
  static std::atomic<uint32_t> local{0};
  return (static_cast<uint32_t>(getpid()) << 12) + kFirstHandle + (++local & 0xFFF);
}

// ---------------------------------------------------------------------------
// Registered messages: one table per user, under a lock.

constexpr UINT kFirstRegistered = 0xC000;
constexpr UINT kLastRegistered = 0xFFFF;

std::mutex g_atomMutex;
std::unordered_map<std::string, UINT>& AtomCache() {
  static auto* cache = new std::unordered_map<std::string, UINT>;
  return *cache;
}

}  // namespace

// ---------------------------------------------------------------------------

HWND AllocateHWnd(const std::string& className, WindowProc proc, const std::string& caption) {
  EnsurePeering();
  auto w = std::make_shared<Window>();
  w->handle = NewHandle();
  w->className = className;
  w->caption = caption;
  w->proc = std::move(proc);
  {
    MainQueue& q = Q();
    std::lock_guard<std::mutex> lk(q.windowsMutex);
    q.windows[w->handle] = w;
  }
  Peering& p = P();
  bool ready;
  {
    std::lock_guard<std::mutex> lk(p.m);
    ready = p.ready;
  }
  if (ready)
    WriteFileAtomic(WindowFile(p.dir, w->handle),
                    p.token + "\n" + Escape(className) + "\n" + Escape(caption) + "\n");
  return w->handle;
}

void DeallocateHWnd(HWND wnd) {
  std::shared_ptr<Window> w;
  {
    MainQueue& q = Q();
    std::lock_guard<std::mutex> lk(q.windowsMutex);
    auto it = q.windows.find(wnd);
    if (it == q.windows.end()) return;
    w = it->second;
    q.windows.erase(it);
  }
  Peering& p = P();
  std::lock_guard<std::mutex> lk(p.m);
  if (p.ready) unlink(WindowFile(p.dir, wnd).c_str());
}

BOOL IsWindow(HWND wnd) {
  if (wnd == 0) return FALSE;
  if (FindLocal(wnd)) return TRUE;
  std::string dir;
  WindowRecord rec;
  return RemoteWindow(wnd, dir, rec) ? TRUE : FALSE;
}

BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (wnd == 0) return TRUE;  // nobody to receive it
  if (FindLocal(wnd)) {
    Item item;
    item.wnd = wnd;
    item.msg = msg;
    item.wParam = wParam;
    item.lParam = lParam;
    Enqueue(std::move(item), false);
    return TRUE;
  }
  std::string dir;
  WindowRecord rec;
  if (RemoteWindow(wnd, dir, rec)) {
    Frame f{kFrameMagic, wnd, msg, 0, static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam)};
    if (SendFrame(dir, rec.token, f)) return TRUE;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!FindLocal(wnd)) {
    std::string dir;
    WindowRecord rec;
    SetLastError(wnd != 0 && RemoteWindow(wnd, dir, rec) ? ERROR_ACCESS_DENIED
                                                         : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (IsMainThread()) return CallProc(wnd, msg, wParam, lParam);
  Item item;
  item.wnd = wnd;
  item.msg = msg;
  item.wParam = wParam;
  item.lParam = lParam;
  item.completion = std::make_shared<Completion>();
  auto completion = item.completion;
  Enqueue(std::move(item), true);
  return completion->Wait();
}

UINT RegisterWindowMessage(const std::string& name) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string key = AsciiLowerCase(name);
  std::lock_guard<std::mutex> lk(g_atomMutex);
  auto& cache = AtomCache();
  auto cached = cache.find(key);
  if (cached != cache.end()) return cached->second;

  std::string dir = RuntimeMsgDir();
  UINT result = 0;
  int fd = dir.empty() ? -1
                       : open((dir + "/atoms").c_str(),
                              O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 && flock(fd, LOCK_EX) == 0) {
    // One line per name: the number in hex, a blank, the name in lower case.
    std::string data;
    char buf[4096];
    ssize_t n;
    while ((n = pread(fd, buf, sizeof buf, static_cast<off_t>(data.size()))) > 0)
      data.append(buf, static_cast<size_t>(n));
    std::string escaped = Escape(key);
    UINT highest = kFirstRegistered - 1;
    size_t start = 0;
    while (start < data.size()) {
      size_t end = data.find('\n', start);
      if (end == std::string::npos) break;  // a torn last line is ignored
      std::string line = data.substr(start, end - start);
      start = end + 1;
      size_t blank = line.find(' ');
      if (blank == std::string::npos) continue;
      UINT number = static_cast<UINT>(std::strtoul(line.substr(0, blank).c_str(), nullptr, 16));
      if (number < kFirstRegistered || number > kLastRegistered) continue;
      highest = std::max(highest, number);
      if (line.compare(blank + 1, std::string::npos, escaped) == 0) result = number;
    }
    if (result == 0 && highest < kLastRegistered) {
      char head[16];
      std::snprintf(head, sizeof head, "%04X ", highest + 1);
      std::string line = head + escaped + "\n";
      if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
        result = highest + 1;
    }
  }
  if (fd >= 0) close(fd);
  if (result == 0 && dir.empty()) {
    // No shared table: numbers are at least stable within this process.
    UINT highest = kFirstRegistered - 1;
    for (const auto& [k, v] : cache) highest = std::max(highest, v);
    if (highest < kLastRegistered) result = highest + 1;
  }
  if (result != 0)
    cache[key] = result;
  else
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return result;
}

HWND FindWindow(const std::string& className, const std::string& caption) {
  std::string cls = AsciiLowerCase(className);
  std::string cap = AsciiLowerCase(caption);
  auto matches = [&](const std::string& c, const std::string& t) {
    return AsciiLowerCase(c) == cls && (cap.empty() || AsciiLowerCase(t) == cap);
  };
  {
    MainQueue& q = Q();
    std::lock_guard<std::mutex> lk(q.windowsMutex);
    for (const auto& [h, w] : q.windows)
      if (matches(w->className, w->caption)) return h;
  }
  std::string dir = RuntimeMsgDir();
  if (dir.empty()) return 0;
  std::vector<HWND> handles;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() != 10 || name.compare(0, 2, "w-") != 0) continue;
      char* end = nullptr;
      unsigned long v = std::strtoul(name.c_str() + 2, &end, 16);
      if (end && *end == 0) handles.push_back(static_cast<HWND>(v));
    }
    closedir(d);
  }
  std::sort(handles.begin(), handles.end());
  std::map<std::string, bool> alive;
  std::string own = OwnToken();
  for (HWND h : handles) {
    WindowRecord rec;
    if (!ReadWindowRecord(dir, h, rec) || rec.token == own) continue;
    auto a = alive.find(rec.token);
    if (a == alive.end()) a = alive.emplace(rec.token, ProcessAlive(dir, rec.token)).first;
    if (!a->second) {
      unlink(WindowFile(dir, h).c_str());  // left behind by a process that died
      continue;
    }
    if (matches(rec.className, rec.caption)) return h;
  }
  return 0;
}

void ProcessMessages() {
  if (!IsMainThread()) return;
  Drain(true);
  PumpEvents();
  Drain(true);
}

void DispatchMessages() {
  if (IsMainThread()) Drain(true);
}

bool WaitAndProcessMessages(DWORD timeoutMs) {
  if (!IsMainThread()) {
    if (timeoutMs != INFINITE) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  MainQueue& q = Q();
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  bool pump = HasPump();
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(q.m);
      auto pending = [&q] {
        return !q.calls.empty() || !q.posts.empty() || q.quit || TimedDueLocked(q);
      };
      if (!pending()) {
        if (timeoutMs == 0) return false;
        // Under an event loop its own events need running too, so wait in slices.
        auto until = timeoutMs == INFINITE ? SteadyClock::now() + std::chrono::hours(24) : deadline;
        if (pump) until = std::min(until, SteadyClock::now() + std::chrono::milliseconds(10));
        // Ends when a QueueAt call becomes due; one queued meanwhile notifies.
        until = std::min(until, EarliestTimedLocked(q));
        q.cv.wait_until(lk, until, pending);
      }
      if (pending()) {
        lk.unlock();
        ProcessMessages();
        return true;
      }
    }
    if (pump) PumpEvents();
    if (timeoutMs != INFINITE && SteadyClock::now() >= deadline) return false;
  }
}

void Synchronize(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  Item item;
  item.fn = fn;
  item.completion = std::make_shared<Completion>();
  auto completion = item.completion;
  Enqueue(std::move(item), true);
  completion->Wait();
}

void Queue(const std::function<void()>& fn) {
  Item item;
  item.fn = fn;
  Enqueue(std::move(item), false);
}

uint64_t QueueAt(MainClock::time_point at, const std::function<void()>& fn) {
  MainQueue& q = Q();
  uint64_t id;
  {
    std::lock_guard<std::mutex> lk(q.m);
    id = ++q.lastTimedId;
    Timed t{at, id, fn};
    auto pos = std::upper_bound(q.timed.begin(), q.timed.end(), at,
                                [](MainClock::time_point a, const Timed& b) { return a < b.at; });
    q.timed.insert(pos, std::move(t));
    ++q.generation;
  }
  // A wait of the main thread must learn its new end.
  q.cv.notify_all();
  if (IsMainThread())
    ArmPump();
  else
    WakePump();  // the main thread arms the pump itself when it dispatches
  return id;
}

bool CancelQueuedAt(uint64_t id) {
  MainQueue& q = Q();
  bool found = false;
  {
    std::lock_guard<std::mutex> lk(q.m);
    auto it =
        std::find_if(q.timed.begin(), q.timed.end(), [id](const Timed& t) { return t.id == id; });
    if (it != q.timed.end()) {
      q.timed.erase(it);
      found = true;
    }
  }
  // A pump still armed for the dropped time wakes once for nothing; rearming
  // from the main thread avoids even that.
  if (found && IsMainThread()) ArmPump();
  return found;
}

void SetMainThread() { g_mainThread = GetCurrentThreadId(); }

bool IsMainThread() { return g_mainThread.load() == GetCurrentThreadId(); }

void PostQuitMessage(int exitCode) {
  MainQueue& q = Q();
  {
    std::lock_guard<std::mutex> lk(q.m);
    q.quit = true;
    q.quitCode = exitCode;
    ++q.generation;
  }
  q.cv.notify_all();
  WakePump();
}

int RunMessageLoop() {
  MainQueue& q = Q();
  for (;;) {
    {
      std::lock_guard<std::mutex> lk(q.m);
      if (q.quit) {
        q.quit = false;
        return q.quitCode;
      }
    }
    WaitAndProcessMessages(INFINITE);
  }
}

void SetMessagePump(MessagePump* pump) {
  MainQueue& q = Q();
  {
    std::lock_guard<std::mutex> lk(q.pumpMutex);
    q.pump = pump;
  }
  {
    std::lock_guard<std::mutex> lk(q.m);
    q.armedAt = SteadyClock::time_point::min();  // the new pump knows no time yet
  }
  // Whatever is already queued must not wait for the next post; the dispatch
  // this wakes also tells the pump the next QueueAt time.
  if (pump) pump->Wake();
}

bool ServeSentMessages() {
  if (!IsMainThread()) return false;
  return Drain(false);
}

bool WaitServingMessages(const std::function<bool()>& done, DWORD timeoutMs, bool withPosts) {
  MainQueue& q = Q();
  bool main = IsMainThread();
  bool pump = withPosts && main && HasPump();
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  q.waiters.fetch_add(1);
  struct Leave {
    MainQueue& q;
    ~Leave() { q.waiters.fetch_sub(1); }
  } leave{q};
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lk(q.m);
      seen = q.generation;
    }
    if (main) {
      if (withPosts)
        ProcessMessages();
      else
        Drain(false);
    }
    if (done()) return true;
    std::unique_lock<std::mutex> lk(q.m);
    const bool servesTimed = main && withPosts;
    auto woken = [&] {
      return q.generation != seen || (main && !q.calls.empty()) ||
             (servesTimed && (!q.posts.empty() || TimedDueLocked(q)));
    };
    const auto timedAt = servesTimed ? EarliestTimedLocked(q) : SteadyClock::time_point::max();
    if (timeoutMs == INFINITE) {
      if (pump)
        q.cv.wait_for(lk, std::chrono::milliseconds(10), woken);
      else if (timedAt != SteadyClock::time_point::max())
        q.cv.wait_until(lk, timedAt, woken);
      else
        q.cv.wait(lk, woken);
    } else {
      auto until = std::min(deadline, timedAt);
      if (pump) until = std::min(until, SteadyClock::now() + std::chrono::milliseconds(10));
      q.cv.wait_until(lk, until, woken);
      if (SteadyClock::now() >= deadline) {
        lk.unlock();
        return done();
      }
    }
  }
}

void WakeWaiters() {
  MainQueue& q = Q();
  if (q.waiters.load() == 0) return;
  {
    std::lock_guard<std::mutex> lk(q.m);
    ++q.generation;
  }
  q.cv.notify_all();
}
