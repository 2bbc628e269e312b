/*
 * Runs an update installer from a private copy and clears away what earlier runs left.
 * StartUpdateInstaller opens a run folder, makes and locks a randomly named subfolder, writes and
 * closes the copy, then has StartWatched fork a detached watcher that runs it. From then on either
 * the watcher or the program must remove the copy, and the watching flag tells which. The lock on
 * the copy folder is the state shared between processes: the watcher inherits it, and
 * SweepRunCopies passes over folders it cannot lock. Starting and sweeping both reach the run
 * folders through the descriptor walk of OpenRunFolder.
 */
#include "services/update_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <utility>

#include "foundation/path_help.h"
#include "platform/shell/shell.h"
#include "services/provider_downloads.h"

namespace {

// Owns one descriptor and closes it at the end of its life; -1 means none. It can be moved but not
// copied, since two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Links on the way to a folder that are followed at most (as the kernel does).
constexpr int kMaxLinks = 40;

bool TrustedOwner(uid_t uid) { return uid == geteuid() || uid == 0; }

// A folder whose entries nobody else can replace: ours or root's, writable by
// nobody else -- or, like /tmp, sticky, so that others cannot rename or
// remove what is not theirs (the walk goes on only through entries of ours or
// root's).
bool SafeFolder(const struct stat& st) {
  // Mode 0755 of root passes; 0775 leaves 0020 after the mask and fails; 01777 leaves 0022 but has
  // the sticky bit and passes.
  return S_ISDIR(st.st_mode) && TrustedOwner(st.st_uid) &&
         ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// Drops empty parts and ".", so "/a//b/./c/" gives a, b, c. A ".." is kept for the walk: after a
// link it means the parent of the link's target, which the text alone cannot tell.
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = end + 1;
  }
  return parts;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The walk of PrepareRunFolder; the folder's descriptor (O_RDONLY), or -1.
// Every step works on the descriptor of the folder before it, so what was
// checked is what is used.
int OpenRunFolder(const std::string& path, bool create, std::string& error) {
  if (path.empty() || path[0] != '/') {
    error = "not an absolute path: " + path;
    return -1;
  }
  std::deque<std::string> todo = Components(path);
  if (todo.empty() || todo.back() == "..") {
    error = "no folder of its own: " + path;
    return -1;
  }
  Fd dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat dirSt {};
  if (dir.Get() < 0 || fstat(dir.Get(), &dirSt) != 0 || !SafeFolder(dirSt)) {
    error = "the root folder is open to others";
    return -1;
  }
  int links = 0;
  while (!todo.empty()) {
    const std::string c = todo.front();
    todo.pop_front();
    const bool last = todo.empty();
    if (c == "..") {
      Fd up(::openat(dir.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (up.Get() < 0 || fstat(up.Get(), &dirSt) != 0 || !SafeFolder(dirSt)) {
        error = "a folder on the way to " + path + " is open to others";
        return -1;
      }
      dir = std::move(up);
      continue;
    }
    struct stat st {};
    if (fstatat(dir.Get(), c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // EEXIST means that somebody made the entry between the two calls; it is looked at again and
      // held to the same checks as one found at first.
      if (errno != ENOENT || !create ||
          (::mkdirat(dir.Get(), c.c_str(), 0700) != 0 && errno != EEXIST) ||
          fstatat(dir.Get(), c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = "cannot reach \"" + c + "\" on the way to " + path + ": " + std::strerror(errno);
        return -1;
      }
    }
    if (S_ISLNK(st.st_mode)) {
      if (last) {
        error = path + " is a link";
        return -1;
      }
      if (!TrustedOwner(st.st_uid)) {
        error = "the link \"" + c + "\" on the way to " + path + " belongs to another user";
        return -1;
      }
      char buf[PATH_MAX];
      const ssize_t n = ::readlinkat(dir.Get(), c.c_str(), buf, sizeof buf);
      // The count covers the whole walk, so links that lead to each other end it at the 41st.
      // readlinkat cuts a long target without an error, hence a completely filled buffer is
      // refused, and it adds no NUL, hence the length n.
      if (++links > kMaxLinks || n <= 0 || static_cast<size_t>(n) >= sizeof buf) {
        error = "cannot follow the link \"" + c + "\" on the way to " + path;
        return -1;
      }
      const std::string target(buf, static_cast<size_t>(n));
      std::deque<std::string> parts = Components(target);
      todo.insert(todo.begin(), parts.begin(), parts.end());
      if (todo.empty() || todo.back() == "..") {
        error = "no folder of its own: " + path;
        return -1;
      }
      if (target[0] == '/') {
        dir = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (dir.Get() < 0 || fstat(dir.Get(), &dirSt) != 0) {
          error = "cannot open the root folder";
          return -1;
        }
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      error = "\"" + c + "\" on the way to " + path + " is no folder";
      return -1;
    }
    // The last folder is opened for reading because fchmod and fdopendir refuse an O_PATH
    // descriptor. O_NOFOLLOW and SameFile catch an entry exchanged between fstatat and this call.
    Fd next(::openat(dir.Get(), c.c_str(),
                     (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat nextSt {};
    if (next.Get() < 0 || fstat(next.Get(), &nextSt) != 0 || !SameFile(st, nextSt)) {
      error = "cannot open \"" + c + "\" on the way to " + path;
      return -1;
    }
    if (!last) {
      if (!SafeFolder(nextSt)) {
        error = "\"" + c + "\" on the way to " + path + " is open to others";
        return -1;
      }
      dir = std::move(next);
      dirSt = nextSt;
      continue;
    }
    if (nextSt.st_uid != geteuid()) {
      error = path + " belongs to another user";
      return -1;
    }
    // The umask can cut mkdirat's mode and an existing folder may have any, so both end at 0700.
    // The mask takes in setgid too: 02700 is changed as well.
    if ((nextSt.st_mode & 07777) != 0700 && fchmod(next.Get(), 0700) != 0) {
      error = "cannot make " + path + " private: " + std::strerror(errno);
      return -1;
    }
    return next.Release();
  }
  error = "no folder of its own: " + path;
  return -1;
}

std::vector<std::string> RunFolderCandidates() {
  std::vector<std::string> candidates;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  const std::string cacheDir = cache && cache[0] == '/' ? cache
                               : home && home[0] == '/' ? std::string(home) + "/.cache"
                                                        : std::string();
  if (!cacheDir.empty()) candidates.push_back(IncludeSlash(cacheDir) + "kalvar/update/");
  candidates.push_back(GetProgramDir() + "update/");
  return candidates;
}

// The run folder in use, opened; Path its name (with "/").
Fd OpenUsableRunFolder(std::string& path, std::string& error) {
  // A candidate is created when missing, even if its file system then turns out to be mounted
  // noexec. After a success error may still hold an earlier candidate's failure, so the descriptor
  // tells the outcome.
  for (const std::string& c : RunFolderCandidates()) {
    Fd fd(OpenRunFolder(c, true, error));
    struct statvfs vfs {};
    if (fd.Get() >= 0 && fstatvfs(fd.Get(), &vfs) == 0 && (vfs.f_flag & ST_NOEXEC) == 0) {
      path = c;
      return fd;
    }
  }
  if (error.empty()) error = "no private folder that allows programs to run";
  return Fd();
}

std::string RandomName(const std::string& prefix) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string name = prefix;
  for (int i = 0; i < 6; ++i) name += kChars[pick(rng)];
  return name;
}

// ---- the start with a watcher (only async-signal-safe calls after fork)

// Closes every descriptor from 3 on except the ones in Keep (sorted).
void CloseAllBut(const int* keep, int count, int maxFd) {
  // Closes the gaps between the kept descriptors; the extra round with i == count closes what lies
  // above the last. Keeping 5, 7, 9 closes 3-4, 6, 8 and 10 upwards. Where close_range fails, the
  // loop closes one by one below maxFd.
  unsigned from = 3;
  for (int i = 0; i <= count; ++i) {
    const unsigned to = i < count ? static_cast<unsigned>(keep[i]) : ~0u;
    if (to > from) {
      const unsigned last = to == ~0u ? ~0u : to - 1;
      if (close_range(from, last, 0) != 0)
        for (unsigned fd = from; fd <= last && fd < static_cast<unsigned>(maxFd); ++fd)
          ::close(static_cast<int>(fd));
    }
    if (i < count) from = static_cast<unsigned>(keep[i]) + 1;
  }
}

// Ignored signals and the signal mask survive an exec, so the installer would otherwise inherit
// the program's. An ignored SIGCHLD would also keep the watcher's waitpid from getting a status.
void DefaultSignals() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Errors reach the program as errno, negated when no watcher runs (then the
// program removes the copy itself).
void ReportErrno(int fd, int sign = 1) {
  const int e = sign * errno;
  ssize_t ignored = ::write(fd, &e, sizeof e);
  (void)ignored;
}

// The watcher: starts the installer, waits for its end and removes the copy
// (file and folder). It holds the copy folder's lock (CopyDir) all along.
[[noreturn]] void Watch(char* const* argv, char* const* envp, int folder, int copyDir,
                        const char* copyDirName, const char* fileName, int report, int maxFd) {
  setsid();
  DefaultSignals();
  int keep[3] = {folder, copyDir, report};
  std::sort(keep, keep + 3);
  CloseAllBut(keep, 3, maxFd);
  const pid_t installer = fork();
  if (installer == 0) {
    // The folder change comes first because CloseAllBut then closes copyDir. With no descriptor of
    // the locked folder, processes the installer leaves behind cannot keep the lock.
    if (fchdir(copyDir) != 0) {
      ReportErrno(report);
      _exit(127);
    }
    int mine[1] = {report};
    CloseAllBut(mine, 1, maxFd);
    // A copy just written can be busy for a moment while another thread of
    // the program had a process start under way (its copy of the write
    // descriptor is not closed yet).
    for (int attempt = 0; attempt < 30; ++attempt) {
      execve(argv[0], argv, envp);
      if (errno != ETXTBSY) break;
      // 30 attempts with 100 ms pauses make about 3 s, well within the 30 s that StartWatched
      // waits.
      const struct timespec pause = {0, 100 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    ReportErrno(report);
    _exit(127);
  }
  // Sent as a positive errno: the watcher exists and goes on to remove the copy, so the program
  // must leave it alone.
  if (installer < 0) ReportErrno(report);
  ::close(report);
  if (installer > 0) {
    int status = 0;
    while (waitpid(installer, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The file goes first, as a folder with entries cannot be removed. If the installer put other
  // files there, the folder stays until SweepRunCopies finds it unlocked and old enough.
  unlinkat(copyDir, fileName, 0);
  unlinkat(folder, copyDirName, AT_REMOVEDIR);
  _exit(0);
}

// Starts the watcher (in a session of its own, no child of ours once
// started) and reports whether the installer was started.
// Watching tells whether a watcher took the copy over (it removes it).
bool StartWatched(const std::vector<std::string>& args, int folder, int copyDir,
                  const std::string& copyDirName, const std::string& fileName, bool& watching,
                  std::string& detail) {
  watching = false;
  // Built before the first fork: in the child of a threaded program the heap's lock may be held by
  // a thread that does not exist there, so allocating could hang.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  struct rlimit rl {};
  const int maxFd = getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                        ? static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 1u << 20))
                        : 65536;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    detail = std::string("cannot start the installer: ") + std::strerror(errno);
    return false;
  }
  Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  const pid_t middle = fork();
  if (middle == 0) {
    // The middle process ends at once, so the watcher gets a new parent and the program has just
    // the middle one to reap. _exit skips destructors and stdio buffers copied by the fork.
    const pid_t watcher = fork();
    if (watcher == 0)
      Watch(argv.data(), environ, folder, copyDir, copyDirName.c_str(), fileName.c_str(),
            writeEnd.Get(), maxFd);
    if (watcher < 0) ReportErrno(writeEnd.Get(), -1);
    _exit(0);
  }
  const int forkErrno = errno;
  // While the program held a write end itself, the read below would not see the end of the pipe.
  writeEnd.Reset();
  if (middle < 0) {
    detail = std::string("cannot start the installer: ") + std::strerror(forkErrno);
    return false;
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // Assumed until a negative errno says that the middle process could not fork the watcher. It
  // stays true on a timeout: the installer may still start, and its copy is the watcher's to
  // remove.
  watching = true;
  // The installer's start ends the pipe (its copy closes on exec); an error
  // comes as its errno. The wait is bounded all the same.
  int err = 0;
  size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      detail = "the installer's start did not finish in time";
      return false;
    }
    pollfd p{readEnd.Get(), POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      detail = std::string("cannot watch the installer's start: ") + std::strerror(errno);
      return false;
    }
    if (n == 0) continue;
    const ssize_t r = ::read(readEnd.Get(), reinterpret_cast<char*>(&err) + got, sizeof err - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
    if (got == sizeof err) break;
  }
  // No bytes count as a successful start. A negative errno, say -11, becomes 11 and clears
  // watching, so the caller removes the copy; after a positive one the watcher does.
  if (got == 0) return true;
  if (got == sizeof err && err < 0) {
    watching = false;
    err = -err;
  }
  detail = "cannot start " + args[0] + ": " + std::strerror(got == sizeof err ? err : EIO);
  return false;
}

// ---- leftovers

bool IsUpperHex4(const std::string& s, size_t pos) {
  if (s.size() < pos + 4) return false;
  for (size_t i = pos; i < pos + 4; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(s[i])) ||
        std::islower(static_cast<unsigned char>(s[i])))
      return false;
  return true;
}

// "~<prefix>HHHH.exe" or the same with ".sig"; Sig tells which.
bool MatchesDownload(const std::string& name, const std::string& prefix, bool& sig) {
  // For "~kalvar-update1A2F.exe.sig" the head has 14 characters, 1A2F passes and the tail
  // ".exe.sig" sets sig. If head or digits do not fit, sig keeps its former value.
  const std::string head = "~" + prefix;
  if (name.compare(0, head.size(), head) != 0 || !IsUpperHex4(name, head.size())) return false;
  const std::string tail = name.substr(head.size() + 4);
  sig = tail == ".exe.sig";
  return sig || tail == ".exe";
}

bool OldEnough(const struct stat& st) {
  const auto age =
      std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
  return age > kUpdateLeftoverAge;
}

// Downloads in the temporary folder. Besides our own names, the pairs that
// earlier versions left ("~updateHHHH.exe" with its ".sig"): the signature
// beside it marks the file as the updater's.
void SweepDownloads(const std::vector<std::string>& keep) {
  const std::string folder = GetTempFolder();
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) names.push_back(e->d_name);
  const int dfd = ::dirfd(d);
  auto ours = [&](const std::string& name, bool mustBeOld) {
    struct stat st {};
    return fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == geteuid() && (!mustBeOld || OldEnough(st));
  };
  // Removal waits until all names are judged: an "~update" installer counts as ours through the
  // ".sig" beside it and would be passed over if that had gone first.
  std::vector<std::string> doomed;
  for (const std::string& name : names) {
    bool sig = false;
    bool match = MatchesDownload(name, kUpdateDownloadPrefix, sig);
    if (!match && MatchesDownload(name, "update", sig)) match = sig || ours(name + ".sig", false);
    if (!match || !ours(name, true)) continue;
    // A signature is spared through its installer's entry in keep: cutting 4 characters leaves the
    // ".exe" name. The comparison is by text, so keep must spell paths as folder plus name.
    const std::string exe = folder + (sig ? name.substr(0, name.size() - 4) : name);
    if (std::find(keep.begin(), keep.end(), exe) != keep.end()) continue;
    doomed.push_back(name);
  }
  for (const std::string& name : doomed) unlinkat(dfd, name.c_str(), 0);
  ::closedir(d);
}

// Copy folders below a run folder whose watcher is gone.
void SweepRunCopies(int folder) {
  DIR* d = ::fdopendir(::dup(folder));
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (std::strncmp(e->d_name, "run-", 4) == 0) names.push_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : names) {
    Fd sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    // The age check also covers the moment when StartUpdateInstaller has made a folder but not yet
    // locked it.
    if (sub.Get() < 0 || fstat(sub.Get(), &st) != 0 || st.st_uid != geteuid() || !OldEnough(st))
      continue;
    // A live watcher holds the lock for as long as its installer runs.
    if (flock(sub.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    DIR* inner = ::fdopendir(::dup(sub.Get()));
    if (!inner) continue;
    std::vector<std::string> files;
    while (dirent* e = ::readdir(inner))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        files.push_back(e->d_name);
    ::closedir(inner);
    for (const std::string& f : files) unlinkat(sub.Get(), f.c_str(), 0);
    unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

bool PrepareRunFolder(const std::string& Path, std::string* Error) {
  std::string error;
  Fd fd(OpenRunFolder(Path, true, error));
  if (Error) *Error = error;
  return fd.Get() >= 0;
}

std::string UpdateRunFolder() {
  std::string path, error;
  Fd fd = OpenUsableRunFolder(path, error);
  return fd.Get() >= 0 ? path : std::string();
}

bool StartUpdateInstaller(const std::string& Installer, const std::string& Name,
                          const std::vector<std::string>& Args, std::string& Detail) {
  std::string base;
  Fd folder = OpenUsableRunFolder(base, Detail);
  if (folder.Get() < 0) return false;
  std::string sub;
  for (int tries = 0;; ++tries) {
    sub = RandomName("run-");
    if (::mkdirat(folder.Get(), sub.c_str(), 0700) == 0) break;
    if (errno != EEXIST || tries == 100) {
      Detail = "cannot create a folder below " + base;
      return false;
    }
  }
  Fd copyDir(::openat(folder.Get(), sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const std::string runFile = base + sub + "/" + Name;
  // Locked before the copy is written, so a sweep elsewhere leaves the folder alone. The lock
  // belongs to the open file that fork shares, so it lives on in the watcher after this function
  // returns.
  bool ok = copyDir.Get() >= 0 && flock(copyDir.Get(), LOCK_EX) == 0;
  if (ok) {
    Fd file(::openat(copyDir.Get(), Name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    ok = file.Get() >= 0 && WriteAll(file.Get(), Installer) && fchmod(file.Get(), 0700) == 0;
    // A file still open for writing cannot be executed, and some write errors show up at close.
    // This operand order makes close run even after a failure.
    ok = ::close(file.Release()) == 0 && ok;
    if (!ok) Detail = "cannot write " + runFile;
  } else {
    Detail = "cannot use " + base + sub;
  }
  bool watching = false;
  if (ok) {
    std::vector<std::string> argv = {runFile};
    argv.insert(argv.end(), Args.begin(), Args.end());
    ok = StartWatched(argv, folder.Get(), copyDir.Get(), sub, Name, watching, Detail);
  }
  // With a watcher the copy is its to remove, even after a failed or overdue start.
  if (!ok && !watching) {
    if (copyDir.Get() >= 0) unlinkat(copyDir.Get(), Name.c_str(), 0);
    unlinkat(folder.Get(), sub.c_str(), AT_REMOVEDIR);
  }
  return ok;
}

void SweepUpdateLeftovers(const std::vector<std::string>& Keep) {
  SweepDownloads(Keep);
  // All candidates are swept, as another one may have been in use earlier. Passing false for
  // create keeps a sweep from making folders, and a missing one is passed over.
  for (const std::string& c : RunFolderCandidates()) {
    std::string error;
    Fd folder(OpenRunFolder(c, false, error));
    if (folder.Get() >= 0) SweepRunCopies(folder.Get());
  }
}
