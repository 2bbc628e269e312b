#include "platform/kernel/kernel.h"
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/datetime.h"
#include "platform/messages/messages.h"

namespace {

// ---------------------------------------------------------------------------
// Tick and clock

std::mutex g_clockMutex;
std::shared_ptr<const Clock> g_clock;  // null: the real tick and clock

std::shared_ptr<const Clock> CurrentClock() {
  std::lock_guard<std::mutex> lk(g_clockMutex);
  return g_clock;
}

DWORD RealTick() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);  // wraps at 2^32 as the Windows tick does
}

// ---------------------------------------------------------------------------
// Kernel objects. A named object lives in two files of the private folder: a
// holder file that every process with a handle keeps a shared lock on (so the
// object exists exactly while someone holds it, and a process that dies drops
// its lock with it), and a state file changed under its own lock. Creating,
// opening and the last close happen under one guard lock, so the test "does
// anyone hold it" and the take-over of a fresh object are one step. Waiters
// learn of changes of a state file through inotify.

enum class Kind : uint32_t { Semaphore = 1, Event = 2 };

constexpr uint32_t kStateMagic = 0x4B4F424A;  // "KOBJ"

struct ObjState {
  uint32_t magic = kStateMagic;
  uint32_t kind = 0;
  int32_t count = 0;  // semaphore
  int32_t maximum = 0;
  uint32_t manual = 0;  // event
  uint32_t signaled = 0;
};

struct KObject {
  Kind kind = Kind::Event;
  std::string name;  // empty: process-local
  std::string key;   // file name part of a named object
  std::mutex m;      // between the threads of this process
  int refs = 0;      // handles of this process (under g_tableMutex)

  ObjState local;              // process-local state
  std::set<int> localWaiters;  // eventfds of waits on a local object (under m)

  int holderFd = -1;
  int stateFd = -1;
  std::string dir;
  std::string statePath;

  bool Named() const { return !name.empty(); }
  ~KObject();

  void Lock() {
    m.lock();
    if (Named()) flock(stateFd, LOCK_EX);
  }
  void Unlock() {
    if (Named()) flock(stateFd, LOCK_UN);
    m.unlock();
  }
  ObjState Get() {
    if (!Named()) return local;
    ObjState st;
    if (pread(stateFd, &st, sizeof st, 0) != sizeof st || st.magic != kStateMagic) st = ObjState();
    return st;
  }
  // Under Lock(). A named state write itself wakes the waiters (inotify).
  void Put(const ObjState& st) {
    if (Named()) {
      (void)!pwrite(stateFd, &st, sizeof st, 0);
      return;
    }
    local = st;
    uint64_t one = 1;
    for (int fd : localWaiters) (void)!write(fd, &one, sizeof one);
  }
};

bool Signaled(const ObjState& st) {
  return st.kind == static_cast<uint32_t>(Kind::Semaphore) ? st.count > 0 : st.signaled != 0;
}

// Takes what a satisfied wait takes; false when nothing changed.
bool Consume(ObjState& st) {
  if (st.kind == static_cast<uint32_t>(Kind::Semaphore)) {
    --st.count;
    return true;
  }
  if (st.manual) return false;
  st.signaled = 0;
  return true;
}

std::mutex g_tableMutex;
std::map<HANDLE, std::shared_ptr<KObject>>& Handles() {
  static auto* h = new std::map<HANDLE, std::shared_ptr<KObject>>;
  return *h;
}
std::map<std::string, std::shared_ptr<KObject>>& NamedObjects() {
  static auto* n = new std::map<std::string, std::shared_ptr<KObject>>;
  return *n;
}
HANDLE g_nextHandle = 0x1000;

// Under g_tableMutex.
HANDLE AddHandle(const std::shared_ptr<KObject>& obj) {
  HANDLE h = g_nextHandle;
  g_nextHandle += 4;
  Handles()[h] = obj;
  ++obj->refs;
  return h;
}

std::shared_ptr<KObject> Lookup(HANDLE h) {
  std::lock_guard<std::mutex> lk(g_tableMutex);
  auto it = Handles().find(h);
  return it == Handles().end() ? nullptr : it->second;
}

// Names may hold any character; the file name carries them in hex (long ones
// shortened by a hash).
std::string NameKey(const std::string& name) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : name.substr(0, 80)) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  if (name.size() > 80) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    char buf[24];
    std::snprintf(buf, sizeof buf, "-%016llx", static_cast<unsigned long long>(h));
    hex += buf;
  }
  return hex;
}

class GuardLock {
 public:
  explicit GuardLock(const std::string& dir) {
    fd_ = open((dir + "/guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~GuardLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Creates (or, with openOnly, only opens) the named object. Under g_tableMutex.
HANDLE CreateOrOpenNamed(Kind kind, const std::string& name, const ObjState& initial,
                         bool openOnly) {
  auto& named = NamedObjects();
  auto found = named.find(name);
  if (found != named.end()) {
    if (found->second->kind != kind) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    HANDLE h = AddHandle(found->second);
    SetLastError(openOnly ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
  }

  std::string dir = PrivateRuntimeDir("kobj");
  if (dir.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  GuardLock guard(dir);
  if (!guard.ok()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  auto obj = std::make_shared<KObject>();
  obj->kind = kind;
  obj->name = name;
  obj->key = NameKey(name);
  obj->dir = dir;
  std::string holderPath = dir + "/k-" + obj->key + ".h";
  obj->statePath = dir + "/k-" + obj->key + ".s";
  obj->holderFd = open(holderPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  obj->stateFd = open(obj->statePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  auto fail = [&](LONG error) -> HANDLE {
    if (obj->holderFd >= 0) close(obj->holderFd);
    if (obj->stateFd >= 0) close(obj->stateFd);
    obj->holderFd = obj->stateFd = -1;
    SetLastError(static_cast<DWORD>(error));
    return 0;
  };
  if (obj->holderFd < 0 || obj->stateFd < 0) return fail(ERROR_ACCESS_DENIED);

  bool existed;
  if (flock(obj->holderFd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody holds it: whatever the files say is left over from before.
    if (openOnly) return fail(ERROR_FILE_NOT_FOUND);
    existed = false;
    if (ftruncate(obj->stateFd, 0) != 0 ||
        pwrite(obj->stateFd, &initial, sizeof initial, 0) != sizeof initial)
      return fail(ERROR_WRITE_FAULT);
  } else if (errno == EWOULDBLOCK) {
    existed = true;
    ObjState st;
    if (pread(obj->stateFd, &st, sizeof st, 0) != sizeof st || st.magic != kStateMagic)
      return fail(ERROR_INVALID_DATA);
    if (st.kind != static_cast<uint32_t>(kind)) return fail(ERROR_INVALID_HANDLE);
  } else {
    return fail(ERROR_ACCESS_DENIED);
  }
  // Shared from now on: the mark that this process holds the object.
  if (flock(obj->holderFd, LOCK_SH) != 0) return fail(ERROR_ACCESS_DENIED);
  named[name] = obj;
  HANDLE h = AddHandle(obj);
  SetLastError(existed && !openOnly ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace

// The last reference of this process to a named object is gone (its last
// handle closed and no wait of this process still on it).
KObject::~KObject() {
  if (holderFd < 0) {
    if (stateFd >= 0) close(stateFd);
    return;
  }
  GuardLock guard(dir);
  close(holderFd);
  close(stateFd);
  if (!guard.ok()) return;
  // Tidy up when nobody else holds it either.
  std::string holderPath = dir + "/k-" + key + ".h";
  int fd = open(holderPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlink(holderPath.c_str());
      unlink(statePath.c_str());
    }
    close(fd);
  }
}

namespace {

HANDLE CreateObject(Kind kind, const std::string& name, const ObjState& initial) {
  std::lock_guard<std::mutex> lk(g_tableMutex);
  if (!name.empty()) return CreateOrOpenNamed(kind, name, initial, false);
  auto obj = std::make_shared<KObject>();
  obj->kind = kind;
  obj->local = initial;
  SetLastError(ERROR_SUCCESS);
  return AddHandle(obj);
}

// One pass over the objects: takes the first signalled one (or all of them).
int TryTake(const std::vector<std::shared_ptr<KObject>>& objs, bool waitAll) {
  if (!waitAll) {
    for (size_t i = 0; i < objs.size(); ++i) {
      KObject& o = *objs[i];
      o.Lock();
      ObjState st = o.Get();
      bool hit = Signaled(st);
      if (hit && Consume(st)) o.Put(st);
      o.Unlock();
      if (hit) return static_cast<int>(i);
    }
    return -1;
  }
  // All at once: lock in one order that every process shares (local objects
  // first, named ones by name), so two such waits never lock each other out.
  std::vector<KObject*> order;
  for (const auto& o : objs) order.push_back(o.get());
  std::sort(order.begin(), order.end(), [](KObject* a, KObject* b) {
    if (a->Named() != b->Named()) return !a->Named();
    if (!a->Named()) return a < b;
    return a->key < b->key;
  });
  for (KObject* o : order) o->Lock();
  bool all = true;
  for (KObject* o : order) all = all && Signaled(o->Get());
  if (all) {
    for (KObject* o : order) {
      ObjState st = o->Get();
      if (Consume(st)) o->Put(st);
    }
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->Unlock();
  return all ? 0 : -1;
}

}  // namespace

// ---------------------------------------------------------------------------

HANDLE CreateSemaphore(LONG initialCount, LONG maximumCount, const std::string& name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ObjState st;
  st.kind = static_cast<uint32_t>(Kind::Semaphore);
  st.count = initialCount;
  st.maximum = maximumCount;
  return CreateObject(Kind::Semaphore, name, st);
}

BOOL ReleaseSemaphore(HANDLE sem, LONG releaseCount, LONG* previousCount) {
  auto obj = Lookup(sem);
  if (!obj || obj->kind != Kind::Semaphore) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  obj->Lock();
  ObjState st = obj->Get();
  bool ok = releaseCount <= st.maximum - st.count;
  if (ok) {
    if (previousCount) *previousCount = st.count;
    st.count += releaseCount;
    obj->Put(st);
  }
  obj->Unlock();
  if (!ok) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateEvent(bool manualReset, bool initialState, const std::string& name) {
  ObjState st;
  st.kind = static_cast<uint32_t>(Kind::Event);
  st.manual = manualReset ? 1 : 0;
  st.signaled = initialState ? 1 : 0;
  return CreateObject(Kind::Event, name, st);
}

HANDLE OpenEvent(const std::string& name) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lk(g_tableMutex);
  return CreateOrOpenNamed(Kind::Event, name, ObjState(), true);
}

static BOOL SetEventState(HANDLE ev, bool signaled) {
  auto obj = Lookup(ev);
  if (!obj || obj->kind != Kind::Event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  obj->Lock();
  ObjState st = obj->Get();
  st.signaled = signaled ? 1 : 0;
  obj->Put(st);
  obj->Unlock();
  return TRUE;
}

BOOL SetEvent(HANDLE ev) { return SetEventState(ev, true); }
BOOL ResetEvent(HANDLE ev) { return SetEventState(ev, false); }

BOOL CloseHandle(HANDLE h) {
  // Process handles come from the shell's process start.
  if (IsProcessHandle(h)) return CloseProcessHandle(h) ? TRUE : FALSE;
  std::lock_guard<std::mutex> lk(g_tableMutex);
  auto it = Handles().find(h);
  if (it == Handles().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<KObject> obj = it->second;
  Handles().erase(it);
  // The object itself goes with its last reference (see ~KObject).
  if (--obj->refs == 0 && obj->Named()) NamedObjects().erase(obj->name);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) {
  if (IsProcessHandle(h)) return WaitForProcess(h, timeoutMs);
  return WaitForMultipleObjects(1, &h, false, timeoutMs);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs) {
  if (count == 0 || count > 64 || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KObject>> objs;
  for (DWORD i = 0; i < count; ++i) {
    auto o = Lookup(handles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (waitAll && std::find(objs.begin(), objs.end(), o) != objs.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objs.push_back(o);
  }

  // Register for wake-ups before the first look, so no change slips between.
  int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int notifyFd = -1;
  bool anyNamed = false;
  for (auto& o : objs) {
    if (o->Named()) {
      anyNamed = true;
      continue;
    }
    std::lock_guard<std::mutex> lk(o->m);
    if (wakeFd >= 0) o->localWaiters.insert(wakeFd);
  }
  if (anyNamed) {
    notifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notifyFd >= 0)
      for (auto& o : objs)
        if (o->Named()) inotify_add_watch(notifyFd, o->statePath.c_str(), IN_MODIFY);
  }
  const bool main = IsMainThread();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    int hit = TryTake(objs, waitAll);
    if (hit >= 0) {
      result = WAIT_OBJECT_0 + static_cast<DWORD>(hit);
      break;
    }
    long long slice = -1;
    if (timeoutMs != INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) break;
      slice = left;
    }
    // The main thread keeps serving the calls that other threads wait for;
    // without a wake-up source the state is looked at again now and then.
    auto cap = [&slice](long long ms) { slice = slice < 0 ? ms : std::min(slice, ms); };
    if (main) cap(10);
    if (wakeFd < 0 || (anyNamed && notifyFd < 0)) cap(20);
    pollfd fds[2];
    nfds_t n = 0;
    if (wakeFd >= 0) fds[n++] = {wakeFd, POLLIN, 0};
    if (notifyFd >= 0) fds[n++] = {notifyFd, POLLIN, 0};
    poll(fds, n, static_cast<int>(slice));
    char buf[4096];
    if (wakeFd >= 0) (void)!read(wakeFd, buf, 8);
    if (notifyFd >= 0)
      while (read(notifyFd, buf, sizeof buf) > 0) {
      }
    if (main) ServeSentMessages();
  }
  for (auto& o : objs) {
    if (o->Named()) continue;
    std::lock_guard<std::mutex> lk(o->m);
    o->localWaiters.erase(wakeFd);
  }
  if (wakeFd >= 0) close(wakeFd);
  if (notifyFd >= 0) close(notifyFd);
  return result;
}

DWORD GetTickCount() {
  auto c = CurrentClock();
  if (c && c->tick) return c->tick();
  return RealTick();
}

DWORD timeGetTime() { return GetTickCount(); }

void Sleep(DWORD ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  if (IsMainThread()) {
    WaitServingMessages([] { return false; }, ms, false);
    return;
  }
  if (ms == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double Now() {
  auto c = CurrentClock();
  if (c && c->now) return c->now();
  return RealNowLocal();
}

void SetClock(const Clock& clock) {
  auto c = std::make_shared<const Clock>(clock);
  std::lock_guard<std::mutex> lk(g_clockMutex);
  g_clock = (clock.tick || clock.now) ? c : nullptr;
}

void ResetClock() {
  std::lock_guard<std::mutex> lk(g_clockMutex);
  g_clock.reset();
}
