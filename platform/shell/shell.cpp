/*
 * Starts programs on Linux behind Windows-style calls and turns desktop settings into Windows
 * command lines and back. A start resolves the program, spawns it, and then either leaves the exit
 * status to a detached thread or files the process in a table under a handle, which must be closed
 * with CloseProcessHandle. The handler look-ups go from a desktop file id to its Exec value, split
 * that into arguments with a marker where the URL belongs, and quote the result again with "%1"
 * there. The autostart calls store a command line as a desktop entry and read it back. The process
 * table and the set Windows version are shared between threads, each under its own mutex.
 */
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/text_util.h"

extern char** environ;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The argument rules of CommandLineToArgvW: 2n backslashes before a quote give
// n backslashes and the quote groups; 2n+1 give n backslashes and a literal
// quote; other backslashes are plain. Inside a quoted part, a doubled quote
// gives a literal quote and ends the quoted part.
void ParseArguments(const std::string& s, size_t i, std::vector<std::string>* args) {
  int quotes = 0;  // 0 outside a quoted part, 1 inside
  size_t backslashes = 0;
  bool inArg = false;
  std::string cur;
  while (i < s.size()) {
    char c = s[i];
    // A blank ends an argument only outside quotes; inside them it falls through to the
    // plain-character step below. inArg, not the length of cur, decides whether something is
    // pushed, so that "" yields an empty argument while a run of blanks yields none.
    if (IsBlank(c) && quotes == 0) {
      if (inArg) args->push_back(cur);
      cur.clear();
      inArg = false;
      backslashes = 0;
      ++i;
      continue;
    }
    inArg = true;
    if (c == '\\') {
      cur += c;
      ++backslashes;
      ++i;
      continue;
    }
    if (c == '"') {
      // The backslashes were already copied to cur, so half of them are taken off again. With
      // three backslashes before the quote, 3 / 2 + 1 = 2 go, one stays, and the quote is added as
      // text; with two, one goes and the quote groups.
      if (backslashes % 2 == 0) {
        cur.erase(cur.size() - backslashes / 2);
        ++quotes;
      } else {
        cur.erase(cur.size() - backslashes / 2 - 1);
        cur += '"';
      }
      ++i;
      backslashes = 0;
      // Takes the whole run of quotes at once. In "a""b" the quote after a makes quotes 2 and the
      // next makes it 3, so a literal quote is added and the quoted part ends: the argument is
      // a"b. A run that stops at 2 was a plain open and close.
      for (; i < s.size() && s[i] == '"'; ++i) {
        if (++quotes == 3) {
          cur += '"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
      continue;
    }
    cur += c;
    backslashes = 0;
    ++i;
  }
  // A quoted part that is still open at the end of the text is accepted as if it had been closed
  // there.
  if (inArg) args->push_back(cur);
}

// The check for a regular file is needed because folders usually carry the execute permission too.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The full path of a program named without "/", from PATH; empty when none.
std::string FindInPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    // The last part has no colon after it. Setting end to the length makes start one more than the
    // length, which ends the loop; npos + 1 would wrap to 0 and search the list again for ever.
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // An empty part would mean the current folder: not searched.
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

// Maps an errno value to the nearest Win32 code. It serves both the errno of a failed stat and the
// return value of posix_spawn, which reports its error that way.
DWORD ErrorOfErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// The program file that argv[0] names, as the caller's folder sees it.
bool ResolveProgram(const std::string& name, std::string* program, DWORD* error) {
  if (name.empty()) {
    *error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  if (name.find('/') == std::string::npos) {
    *program = FindInPath(name);
    if (program->empty()) {
      *error = ERROR_FILE_NOT_FOUND;
      return false;
    }
    return true;
  }
  std::string full = name;
  // A relative name is made absolute here because Spawn changes the folder in the child before it
  // runs the program: "./tool" started with directory "/srv" would otherwise be looked up in /srv.
  if (full[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
      *error = ERROR_PATH_NOT_FOUND;
      return false;
    }
    full = std::string(cwd) + "/" + full;
  }
  struct stat st {};
  if (stat(full.c_str(), &st) != 0) {
    *error = ErrorOfErrno(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode) || access(full.c_str(), X_OK) != 0) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  *program = full;
  return true;
}

// Spawns a resolved program; stdin/stdout/stderr as given (-1 = inherit).
int Spawn(const std::string& program, const std::vector<std::string>& argv,
          const std::string& directory, int outFd, bool quiet, pid_t* pid) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // File actions run in the child in the order they are added. The close of everything from
  // descriptor 3 up has to come last, because outFd is normally one of those and must first be
  // copied to descriptor 1.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&fa, directory.c_str());
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  // Windows hands a new process no handles of its creator.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // The child starts with no signal blocked and default handling for all, so that neither the
  // calling thread's mask nor ignored signals carry over. SIGKILL and SIGSTOP are taken out
  // because their handling cannot be set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Group 0 puts the child into a new process group of its own, so that a Ctrl+C at the caller's
  // terminal, which goes to the caller's group, does not reach it.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::vector<char*> args;
  // The pointers lead into the strings of argv, which outlive the call; posix_spawn takes char*
  // for historical reasons of its interface but does not change the text. The list must end with a
  // null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int rc = posix_spawn(pid, program.c_str(), &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Collects the exit status of a child nobody will ask about, on a detached thread that blocks
// until the child ends. The pid must not be waited for elsewhere afterwards, as a child can be
// reaped only once.
void ReapLater(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// --- process handles ---

struct ProcessEntry {
  std::mutex mu;
  pid_t pid = 0;
  // A descriptor that becomes readable when the process ends; -1 when the kernel gave none or the
  // handle has been closed.
  int pidfd = -1;
  bool ended = false;
  DWORD exitCode = 0;
};

// Maps handles to processes. The first handle is kProcessHandleBase + 1, which is why
// IsProcessHandle asks for a value above the base, and a closed handle's number is not given to
// the next process. mu covers the map and next, and is not held during a wait.
struct ProcessTable {
  std::mutex mu;
  std::map<HANDLE, std::shared_ptr<ProcessEntry>> entries;
  HANDLE next = kProcessHandleBase;
};

ProcessTable& Processes() {
  static ProcessTable* t = new ProcessTable;  // outlives every thread that waits
  return *t;
}

// Returns a shared reference taken under the table lock, or null for an unknown or closed handle.
// The caller can go on using the entry after the lock is gone.
std::shared_ptr<ProcessEntry> FindProcess(HANDLE h) {
  ProcessTable& t = Processes();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.entries.find(h);
  return it == t.entries.end() ? nullptr : it->second;
}

// Collects the exit status when the process has ended (never blocks).
bool Reap(ProcessEntry& e) {
  std::lock_guard<std::mutex> lock(e.mu);
  // Once the status is collected the kernel may give the pid to another process, so waitpid is not
  // called for it again; the stored result answers from then on.
  if (e.ended) return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(e.pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG a result of 0 means the process still runs, and ended stays false. A process
  // ended by a signal reports 128 plus the signal number, as shells do: SIGKILL (9) gives 137.
  if (r == e.pid) {
    e.ended = true;
    e.exitCode = WIFEXITED(status)     ? DWORD(WEXITSTATUS(status))
                 : WIFSIGNALED(status) ? DWORD(128 + WTERMSIG(status))
                                       : 1;
  } else if (r < 0 && errno == ECHILD) {
    e.ended = true;  // somebody else reaped it; the code is lost
  }
  return e.ended;
}

// --- running a helper program for its output ---

std::optional<std::string> RunForOutput(const std::vector<std::string>& argv, int timeoutMs) {
  std::string program;
  DWORD error = 0;
  if (!ResolveProgram(argv[0], &program, &error)) return std::nullopt;
  int fds[2];
  // Close-on-exec keeps both ends out of programs that other threads may start meanwhile. A stray
  // copy of the write end would hold back the end of the output.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = 0;
  int rc = Spawn(program, argv, std::string(), fds[1], true, &pid);
  // The parent must give up its own write end, or read would never report the end of the output
  // after the child has finished.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  for (;;) {
    // The time left is computed anew in each round, so the limit covers the whole output and not
    // each piece of it; a helper that keeps writing slowly is still cut off.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int n = poll(&p, 1, int(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      timedOut = n == 0;
      break;
    }
    char buf[4096];
    ssize_t got = read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Beyond the limit the output is still read but thrown away, so that the helper does not block
    // on a full pipe. The size is tested before the append, so the text can pass 65536 by less
    // than one buffer.
    if (out.size() < 65536) out.append(buf, size_t(got));
  }
  close(fds[0]);
  // The kill comes before the wait, which would otherwise last as long as the helper does. The pid
  // still belongs to the child here because it has not been reaped yet.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// --- desktop entries ---

std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home && *home) return home;
  if (passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return std::string();
}

// The string escapes of a desktop entry value (\s \n \t \r \\).
std::string UnescapeValue(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept. Before an unknown letter the
    // backslash is dropped and the letter stays, which also turns a doubled backslash into one.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char c = v[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The reverse of UnescapeValue for text that is written to a desktop entry. Line breaks have to be
// escaped, since a raw one would end the value and start a new line of the file.
std::string EscapeValue(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// Desktop entries and mimeapps.list files are a few kilobytes; what lies
// beyond this is not read.
constexpr std::streamsize kDesktopFileLimit = 256 * 1024;

// The text of a desktop file, at most kDesktopFileLimit bytes of it.
std::string ReadDesktopFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::string();
  std::string text(static_cast<size_t>(kDesktopFileLimit), '\0');
  f.read(text.data(), kDesktopFileLimit);
  // Cuts the buffer to what was really read. A file that cannot be opened gives an empty text,
  // which the callers treat like a file without entries.
  text.resize(static_cast<size_t>(f.gcount()));
  return text;
}

// The keys of the [Desktop Entry] group, values unescaped.
std::map<std::string, std::string> ReadDesktopEntry(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::istringstream f(ReadDesktopFile(path));
  std::string line;
  bool inGroup = false;
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Only the main group counts. Further groups, such as those for extra actions, can have
      // their own Name and Exec, which must not replace the application's.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    size_t eq = line.find('=');
    if (!inGroup || eq == std::string::npos) continue;
    std::string key = TrimWhitespace(line.substr(0, eq));
    // The first of several equal keys wins. Blanks are trimmed before the escapes are resolved, so
    // a leading \s survives as a space. A translated key such as "Name[de]" is a key of its own
    // and leaves "Name" alone.
    if (!keys.count(key)) keys[key] = UnescapeValue(TrimWhitespace(line.substr(eq + 1)));
  }
  return keys;
}

// The desktop file of an application id such as "firefox.desktop".
std::string FindDesktopFile(const std::string& id) {
  // The id is appended to folder names below, so one with a slash or a leading dot is refused; it
  // can come from a helper's output or a list file.
  if (id.empty() || id.find('/') != std::string::npos || id[0] == '.') return std::string();
  std::vector<std::string> dirs;
  const char* home = getenv("XDG_DATA_HOME");
  dirs.push_back(home && home[0] == '/' ? home : HomeFolder() + "/.local/share");
  const char* data = getenv("XDG_DATA_DIRS");
  std::string list = data && *data ? data : "/usr/local/share:/usr/share";
  std::stringstream ss(list);
  for (std::string d; std::getline(ss, d, ':');)
    if (!d.empty() && d[0] == '/') dirs.push_back(d);
  for (const auto& d : dirs) {
    std::string p = d + "/applications/" + id;
    if (access(p.c_str(), R_OK) == 0) return p;
    // "vendor-app.desktop" may also live as "vendor/app.desktop".
    std::string sub = id;
    // The dashes are replaced one after the other and stay replaced: "a-b-c.desktop" is tried as
    // "a/b-c.desktop" and then as "a/b/c.desktop". A folder is searched in all these forms before
    // the next one, and the user's own folder comes first.
    for (size_t dash = sub.find('-'); dash != std::string::npos; dash = sub.find('-', dash + 1)) {
      sub[dash] = '/';
      p = d + "/applications/" + sub;
      if (access(p.c_str(), R_OK) == 0) return p;
    }
  }
  return std::string();
}

constexpr char kUrlMark = '\x01';  // stands for the URL field codes while parsing

// Splits an Exec value into its arguments; %u %U %f %F become kUrlMark,
// the other field codes are dropped.
std::vector<std::string> ExecArguments(const std::string& exec) {
  std::vector<std::string> raw;
  std::string cur;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '"')
        quoted = false;
      else if (c == '\\' && i + 1 < exec.size())
        cur += exec[++i];
      else
        cur += c;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (inArg) raw.push_back(cur);
      cur.clear();
      inArg = false;
      continue;
    }
    inArg = true;
    if (c == '"')
      quoted = true;
    else
      cur += c;
  }
  if (inArg) raw.push_back(cur);
  std::vector<std::string> args;
  for (const auto& a : raw) {
    std::string out;
    // An argument that was nothing but a dropped code, such as %i, disappears altogether. One
    // written as "" is kept as an empty argument, and a lone %u is kept because it has become the
    // mark.
    bool onlyCode = a.size() == 2 && a[0] == '%';
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != '%' || i + 1 == a.size()) {
        out += a[i];
        continue;
      }
      char code = a[++i];
      if (code == '%')
        out += '%';
      else if (code == 'u' || code == 'U' || code == 'f' || code == 'F')
        out += kUrlMark;
    }
    if (onlyCode && out.empty()) continue;
    args.push_back(out);
  }
  return args;
}

// An Exec value as a Windows command line: the program's full path in quotes,
// the arguments quoted where needed, "%1" where the URL goes.
std::string ExecToCommandLine(const std::string& exec, bool needProgram) {
  std::vector<std::string> args = ExecArguments(exec);
  if (args.empty() || args[0].empty()) return std::string();
  std::string program = args[0];
  if (program.find('/') == std::string::npos) {
    std::string found = FindInPath(program);
    if (!found.empty())
      program = found;
    else if (needProgram)
      return std::string();
  } else if (needProgram && !IsExecutableFile(program)) {
    return std::string();
  }
  std::string line = "\"" + program + "\"";
  for (size_t i = 1; i < args.size(); ++i) {
    std::string a = args[i];
    size_t mark = a.find(kUrlMark);
    // An argument that is the URL alone gets its quotes here, because QuoteArgument would leave a
    // bare %1 without them. A mark inside a longer argument is replaced in place, so --url=%u
    // becomes --url=%1.
    if (a == std::string(1, kUrlMark)) {
      line += " \"%1\"";
      continue;
    }
    while (mark != std::string::npos) {
      a.replace(mark, 1, "%1");
      mark = a.find(kUrlMark);
    }
    line += " " + QuoteArgument(a);
  }
  return line;
}

// Runs a query that prints a desktop file id and reads that application's entry. A failed query,
// an unknown id and an unreadable file all give an empty map, so callers test for the key they
// need. The trim removes the line end after the id.
std::map<std::string, std::string> HandlerEntry(const std::vector<std::string>& query) {
  std::optional<std::string> id = RunForOutput(query, 5000);
  if (!id) return {};
  std::string file = FindDesktopFile(TrimWhitespace(*id));
  if (file.empty()) return {};
  return ReadDesktopEntry(file);
}

// An absolute folder from the environment, else the default (relative
// values are to be ignored, as the XDG base directories say).
std::string XdgFolder(const char* variable, const std::string& fallback) {
  const char* v = getenv(variable);
  return v && v[0] == '/' ? std::string(v) : fallback;
}

// The absolute folders of a colon-separated XDG list, else the defaults.
std::vector<std::string> XdgFolders(const char* variable, const std::string& fallback) {
  const char* v = getenv(variable);
  std::stringstream list(v && *v ? std::string(v) : fallback);
  std::vector<std::string> dirs;
  for (std::string d; std::getline(list, d, ':');)
    if (!d.empty() && d[0] == '/') dirs.push_back(d);
  return dirs;
}

// The mimeapps.list files in the order the freedesktop rules weigh them: the
// user's configuration, the system's configuration, the user's applications,
// the system's applications; in each folder the current desktops' own lists
// before the common one.
std::vector<std::string> MimeAppsFiles() {
  std::vector<std::string> desktops;
  if (const char* current = getenv("XDG_CURRENT_DESKTOP")) {
    std::stringstream list(current);
    for (std::string d; std::getline(list, d, ':');) {
      if (d.empty() || d.find('/') != std::string::npos) continue;
      // The desktop-specific lists have lower-case names: "GNOME" leads to gnome-mimeapps.list. A
      // name with a slash was skipped above because it becomes part of a path.
      std::transform(d.begin(), d.end(), d.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      desktops.push_back(d);
    }
  }
  const std::string home = HomeFolder();
  std::vector<std::string> dirs = {XdgFolder("XDG_CONFIG_HOME", home + "/.config")};
  for (const auto& d : XdgFolders("XDG_CONFIG_DIRS", "/etc/xdg")) dirs.push_back(d);
  dirs.push_back(XdgFolder("XDG_DATA_HOME", home + "/.local/share") + "/applications");
  for (const auto& d : XdgFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    dirs.push_back(d + "/applications");
  std::vector<std::string> files;
  for (const auto& dir : dirs) {
    for (const auto& desktop : desktops) files.push_back(dir + "/" + desktop + "-mimeapps.list");
    files.push_back(dir + "/mimeapps.list");
  }
  return files;
}

// The applications a mimeapps.list names as the default for a type, in its
// order of preference.
std::vector<std::string> DefaultApplications(const std::string& file, const std::string& type) {
  std::istringstream text(ReadDesktopFile(file));
  std::vector<std::string> ids;
  bool inGroup = false;
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Other groups, such as the added or removed associations, are ignored. The type must match
      // exactly, including case, and several lines for the same type add up in file order.
      inGroup = TrimWhitespace(line) == "[Default Applications]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inGroup || eq == std::string::npos || TrimWhitespace(line.substr(0, eq)) != type) continue;
    std::stringstream list(line.substr(eq + 1));
    for (std::string id; std::getline(list, id, ';');)
      if (std::string t = TrimWhitespace(id); !t.empty()) ids.push_back(t);
  }
  return ids;
}

// The desktop's default handler of a type as a Windows command line, read
// from the mimeapps.list files: the first application named there that is
// installed and whose program exists; empty when the files do not say.
std::string MimeAppsCommand(const std::string& type) {
  // A candidate that fails at any step, be it a missing desktop file, no Exec key or a program
  // that is gone, only passes the turn to the next id and then to the next file. A stale entry in
  // the user's list therefore does not hide a working one further on.
  for (const auto& file : MimeAppsFiles()) {
    if (access(file.c_str(), R_OK) != 0) continue;
    for (const auto& id : DefaultApplications(file, type)) {
      const std::string desktopFile = FindDesktopFile(id);
      if (desktopFile.empty()) continue;
      auto entry = ReadDesktopEntry(desktopFile);
      if (!entry.count("Exec")) continue;
      if (std::string line = ExecToCommandLine(entry["Exec"], true); !line.empty()) return line;
    }
  }
  return std::string();
}

std::map<std::string, std::string> MailEntry() {
  return HandlerEntry({"xdg-mime", "query", "default", "x-scheme-handler/mailto"});
}

// --- autostart ---

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c < 0x20) return false;
  return true;
}

// Puts the name into a path without any check, so callers must have passed it through IsPlainName
// first.
std::string AutostartFile(const std::string& name) {
  return GetConfigFolder() + "/autostart/" + name + ".desktop";
}

// One argument as the Exec key quotes it (before the value's own escapes).
std::string ExecQuote(const std::string& arg) {
  std::string escaped;
  for (char c : arg) {
    if (c == '%')
      escaped += "%%";
    else
      escaped += c;
  }
  if (!escaped.empty() && escaped.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos)
    return escaped;
  std::string out = "\"";
  for (char c : escaped) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool MakeFolders(const std::string& dir) {
  size_t pos = 0;
  while (true) {
    // The search starts at pos + 1, so the leading slash of an absolute path is skipped. For
    // "/a/b" the folders "/a" and "/b" inside it are made in turn; one that exists already is no
    // error.
    pos = dir.find('/', pos + 1);
    std::string part = pos == std::string::npos ? dir : dir.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) return true;
  }
}

// --- Windows version ---

std::mutex g_versionMutex;
// Empty until SetWindowsVersion is called; guarded by g_versionMutex.
std::optional<WindowsVersion> g_setVersion;

bool ParseWindowsVersion(const std::string& text, WindowsVersion* v) {
  std::string t = TrimWhitespace(text);
  if (t.size() < 4) return false;
  std::string kind = t.substr(0, 2);
  for (auto& c : kind) c = char(toupper(static_cast<unsigned char>(c)));
  if (kind != "NT" && kind != "9X") return false;
  unsigned major = 0, minor = 0, build = 0;
  char extra = 0;
  // The blank in the format also matches no blank at all, so "NT5.1" is read like "NT 5.1". The
  // last %c is there to be left unmatched: in "NT 5.1.2600x" it takes the x, the count becomes 4
  // and the text is refused.
  int n = sscanf(t.c_str() + 2, " %u.%u.%u%c", &major, &minor, &build, &extra);
  if (n < 2 || n > 3) return false;
  WindowsVersion r;
  r.nt = kind == "NT";
  r.major = major;
  r.minor = minor;
  // Two numbers leave the build to the table below: "NT 5.1" gets build 2600 and "9x 4.10" gets
  // 1998. A version the table does not list is accepted with build 0.
  if (n == 3) {
    r.build = build;
  } else {
    // The release builds of the versions the program knows.
    struct Known {
      bool nt;
      DWORD major, minor, build;
    };
    static const Known kBuilds[] = {{true, 3, 51, 1057}, {true, 4, 0, 1381}, {true, 5, 0, 2195},
                                    {true, 5, 1, 2600},  {true, 5, 2, 3790}, {true, 6, 0, 6000},
                                    {true, 6, 1, 7600},  {false, 4, 0, 950}, {false, 4, 10, 1998},
                                    {false, 4, 90, 3000}};
    r.build = 0;
    for (const auto& k : kBuilds)
      if (k.nt == r.nt && k.major == r.major && k.minor == r.minor) r.build = k.build;
  }
  *v = r;
  return true;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  const std::string& s = commandLine;
  if (s.empty()) return args;
  size_t i = 0;
  std::string program;
  if (s[0] == '"') {
    for (i = 1; i < s.size() && s[i] != '"'; ++i) program += s[i];
    if (i < s.size()) ++i;
  } else {
    // Text that begins with a blank gives an empty program name here, and what follows it counts
    // as arguments. SetAutostartCommand relies on the empty first element to refuse such a line.
    for (; i < s.size() && !IsBlank(s[i]); ++i) program += s[i];
  }
  args.push_back(program);
  ParseArguments(s, i, &args);
  return args;
}

// For text without a program in front, so that even the first part follows the full quoting rules.
// Empty or blank text gives an empty list.
std::vector<std::string> SplitArguments(const std::string& arguments) {
  std::vector<std::string> args;
  ParseArguments(arguments, 0, &args);
  return args;
}

// The counterpart of ParseArguments: what it returns is read back there as the same single
// argument. An argument without blanks or quotes is returned unchanged, backslashes included.
std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. Before a quote they
    // are doubled and one more is added to make the quote literal; before anything else they are
    // written as they were.
    if (c == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

bool StartProcessArgv(const std::vector<std::string>& argv, const std::string& directory,
                      ProcessInfo* info, bool keepHandle) {
  if (info) *info = ProcessInfo{};
  std::string program;
  DWORD error = 0;
  if (argv.empty() || !ResolveProgram(argv[0], &program, &error)) {
    SetLastError(argv.empty() ? ERROR_FILE_NOT_FOUND : error);
    return false;
  }
  // Checked before the spawn so that a bad folder is reported as ERROR_DIRECTORY; from posix_spawn
  // it would come back as an errno that cannot be told from a missing program.
  if (!directory.empty()) {
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return false;
    }
  }
  pid_t pid = 0;
  int rc = Spawn(program, argv, directory, -1, false, &pid);
  if (rc != 0) {
    SetLastError(ErrorOfErrno(rc));
    return false;
  }
  if (!keepHandle) {
    // Without a handle nobody can ask for the exit code, so the child is handed over at once and
    // only its process id is reported.
    ReapLater(pid);
    if (info) info->processId = DWORD(pid);
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  auto entry = std::make_shared<ProcessEntry>();
  entry->pid = pid;
  // The pid cannot have passed to another process yet, even if the child has already ended,
  // because it stays unreaped until Reap or ReapLater collects it. A kernel without this call
  // gives -1, and WaitForProcess then polls with short sleeps.
  entry->pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  HANDLE h;
  {
    ProcessTable& t = Processes();
    std::lock_guard<std::mutex> lock(t.mu);
    h = ++t.next;
    t.entries[h] = entry;
  }
  if (info) {
    info->processId = DWORD(pid);
    info->process = h;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool IsProcessHandle(HANDLE h) { return h > kProcessHandleBase && FindProcess(h) != nullptr; }

DWORD WaitForProcess(HANDLE process, DWORD timeoutMs) {
  std::shared_ptr<ProcessEntry> e = FindProcess(process);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // Answers at once for a process that has already ended, whatever the time-out. With a time-out
  // of 0 the loop below tries once more and returns WAIT_TIMEOUT without sleeping.
  if (Reap(*e)) return WAIT_OBJECT_0;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    if (timeoutMs != INFINITE && waited >= timeoutMs)
      return Reap(*e) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    // Waits in slices of at most a second: a time-out of 2500 is spent as about 1000, 1000 and
    // 500. The result of poll is not looked at, since Reap alone decides whether the process has
    // ended; an interrupted poll merely leads to another round.
    long long left = timeoutMs == INFINITE ? 1000 : std::min<long long>(timeoutMs - waited, 1000);
    if (e->pidfd >= 0) {
      pollfd p{e->pidfd, POLLIN, 0};
      poll(&p, 1, int(left));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
    }
    if (Reap(*e)) return WAIT_OBJECT_0;
  }
}

bool GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  std::shared_ptr<ProcessEntry> e = FindProcess(process);
  if (!e || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Reap takes and releases the entry's mutex itself, so the lock for reading exitCode can only be
  // taken afterwards. If the status was collected elsewhere, the code stays at its initial 0.
  bool ended = Reap(*e);
  std::lock_guard<std::mutex> lock(e->mu);
  *exitCode = ended ? e->exitCode : STILL_ACTIVE;
  return true;
}

bool CloseProcessHandle(HANDLE process) {
  std::shared_ptr<ProcessEntry> e;
  {
    ProcessTable& t = Processes();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.entries.find(process);
    if (it == t.entries.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    e = it->second;
    // Removing the entry under the table lock makes a second close of the same handle fail with
    // ERROR_INVALID_HANDLE instead of closing the descriptor twice.
    t.entries.erase(it);
  }
  // Closing a handle does not end the process, as on Windows. If it still runs, a background
  // thread takes over the duty to reap it.
  if (!Reap(*e)) ReapLater(e->pid);
  std::lock_guard<std::mutex> lock(e->mu);
  if (e->pidfd >= 0) close(e->pidfd);
  e->pidfd = -1;
  return true;
}

// A result of true means that the opener was started, not that it could open the target; its exit
// code is not collected for the caller.
bool ShellOpen(const std::string& target) {
  if (target.empty()) return false;
  const char* opener = getenv("KALVAR_OPENER");
  std::string program = opener && *opener ? opener : "xdg-open";
  // A target that looks like an option would be taken as one.
  std::string arg = target[0] == '-' ? "./" + target : target;
  return StartProcessArgv({program, arg}, std::string(), nullptr, false);
}

namespace {

// The first usable command of $BROWSER: a colon-separated list of commands,
// each split at blanks (as xdg-open splits it, without quotes), "%s" where the
// URL goes (else the URL comes last) and "%%" for a percent sign. A command
// whose program cannot be found is passed over.
std::string BrowserVariableCommand() {
  const char* value = getenv("BROWSER");
  if (!value) return std::string();
  std::stringstream list(value);
  for (std::string command; std::getline(list, command, ':');) {
    std::vector<std::string> words;
    std::stringstream split(command);
    for (std::string w; split >> w;) words.push_back(w);
    if (words.empty()) continue;
    std::string program = words[0];
    if (program.find('/') == std::string::npos)
      program = FindInPath(program);
    else if (program[0] != '/' || !IsExecutableFile(program))
      program.clear();
    if (program.empty()) continue;
    std::string line = "\"" + program + "\"";
    bool hasUrl = false;
    for (size_t i = 1; i < words.size(); ++i) {
      std::string arg;
      const std::string& w = words[i];
      for (size_t k = 0; k < w.size(); ++k) {
        // Both characters are consumed together, so "%%s" gives the text %s and not the URL. Any
        // other use of the percent sign is copied unchanged.
        if (w[k] == '%' && k + 1 < w.size() && (w[k + 1] == 's' || w[k + 1] == '%')) {
          arg += w[k + 1] == 's' ? kUrlMark : '%';
          ++k;
        } else {
          arg += w[k];
        }
      }
      if (arg == std::string(1, kUrlMark)) {
        line += " \"%1\"";
        hasUrl = true;
        continue;
      }
      std::string quoted = QuoteArgument(arg);
      for (size_t mark = quoted.find(kUrlMark); mark != std::string::npos;
           mark = quoted.find(kUrlMark)) {
        quoted.replace(mark, 1, "%1");
        hasUrl = true;
      }
      line += " " + quoted;
    }
    // A command without %s gets the URL as its last argument: firefox --new-tab becomes
    // "/usr/bin/firefox" --new-tab "%1" when the program lies in /usr/bin.
    if (!hasUrl) line += " \"%1\"";
    return line;
  }
  return std::string();
}

}  // namespace

// The freedesktop order: the desktop's own setting first; where there is
// none (or no desktop tools at all, as on a minimal system), the user's
// $BROWSER, then the system's browser of the Debian alternatives, and last
// the desktop's opener, which hands a URL to whatever handles it. The
// desktop's setting is read from the mimeapps.list files where they name the
// handler of http links; only when they do not is xdg-settings asked, which
// costs a score of processes (the start-up check asks before the main window
// shows).
std::string DefaultBrowserCommand() {
  if (std::string line = MimeAppsCommand("x-scheme-handler/http"); !line.empty()) return line;
  auto entry = HandlerEntry({"xdg-settings", "get", "default-web-browser"});
  if (entry.count("Exec")) {
    std::string line = ExecToCommandLine(entry["Exec"], true);
    if (!line.empty()) return line;
  }
  if (std::string line = BrowserVariableCommand(); !line.empty()) return line;
  for (const char* name : {"x-www-browser", "xdg-open"}) {
    std::string program = FindInPath(name);
    if (!program.empty()) return "\"" + program + "\" \"%1\"";
  }
  return std::string();
}

// Asks xdg-mime anew on each call, as DefaultMailName does, and blocks while it runs; a caller
// that needs the result often should keep it. Empty when no handler is set or its program is
// missing.
std::string DefaultMailCommand() {
  auto entry = MailEntry();
  return entry.count("Exec") ? ExecToCommandLine(entry["Exec"], true) : std::string();
}

std::string DefaultMailName() {
  auto entry = MailEntry();
  return entry.count("Name") ? entry["Name"] : std::string();
}

// Returns as soon as the player has been started, so the sound may still be playing and an error
// of the player goes unnoticed. False means that the file is missing or no player was found or
// could be started.
bool PlayWaveFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const char* player = getenv("KALVAR_PLAYER");
  std::vector<std::string> argv;
  if (player && *player) {
    // The variable is taken as one program name or path; options in it are not split off.
    argv = {player, path};
  } else if (!FindInPath("paplay").empty()) {
    argv = {"paplay", path};
  } else if (!FindInPath("aplay").empty()) {
    argv = {"aplay", "-q", path};
  } else {
    return false;
  }
  return StartProcessArgv(argv, std::string(), nullptr, false);
}

std::string GetAutostartCommand(const std::string& name) {
  if (!IsPlainName(name)) return std::string();
  std::string file = AutostartFile(name);
  if (access(file.c_str(), R_OK) != 0) return std::string();
  auto keys = ReadDesktopEntry(file);
  // Hidden=true marks an entry as deleted, so it counts as no autostart even though the file
  // exists.
  if (keys["Hidden"] == "true") return std::string();
  // An entry made by SetAutostartCommand carries the Windows command line beside Exec, so it need
  // not be rebuilt from the converted form, which can differ in its quoting.
  if (keys.count("X-Kalvar-CommandLine")) return keys["X-Kalvar-CommandLine"];
  // An entry written by another program: its Exec line in Windows form.
  // A start at log-on has no URL to hand over.
  std::string line;
  for (std::string a : ExecArguments(keys["Exec"])) {
    if (a == std::string(1, kUrlMark)) continue;
    // A mark inside a longer argument is cut out and the rest stays: --url=%u becomes --url=. The
    // first argument is always quoted, which suits the rule for program names in SplitCommandLine.
    a.erase(std::remove(a.begin(), a.end(), kUrlMark), a.end());
    line += line.empty() ? "\"" + a + "\"" : " " + QuoteArgument(a);
  }
  return line;
}

bool SetAutostartCommand(const std::string& name, const std::string& commandLine) {
  if (!IsPlainName(name)) return false;
  if (commandLine.empty()) return RemoveAutostartCommand(name);
  std::vector<std::string> argv = SplitCommandLine(commandLine);
  if (argv.empty() || argv[0].empty()) return false;
  std::string exec;
  // Two layers of escapes follow each other: ExecQuote for the argument and EscapeValue for the
  // file. The argument a\b is first written "a\\b" and then stored as "a\\\\b"; ReadDesktopEntry
  // and ExecArguments undo the layers in reverse order.
  for (size_t i = 0; i < argv.size(); ++i) exec += (i ? " " : "") + ExecQuote(argv[i]);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) +
                     "\nExec=" + EscapeValue(exec) +
                     "\nX-Kalvar-CommandLine=" + EscapeValue(commandLine) +
                     "\nX-GNOME-Autostart-enabled=true\n";
  std::string dir = GetConfigFolder() + "/autostart";
  if (!MakeFolders(dir)) return false;
  // The text goes to a temporary file in the same folder, because rename replaces the target in
  // one step only within one file system. A reader finds the old entry or the new one. The name
  // does not end in .desktop, so a leftover is not taken for an entry.
  std::string tmp = dir + "/." + name + ".XXXXXX";
  std::vector<char> tmpl(tmp.begin(), tmp.end());
  tmpl.push_back(0);
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  // mkostemp creates the file readable by the user alone; this gives it the usual mode. Here and
  // in the next line the call stands before "&& ok" so that it runs even after an earlier failure,
  // which matters most for close.
  ok = fchmod(fd, 0644) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmpl.data(), AutostartFile(name).c_str()) == 0;
  if (!ok) unlink(tmpl.data());
  return ok;
}

bool RemoveAutostartCommand(const std::string& name) {
  if (!IsPlainName(name)) return false;
  // A missing file counts as success, since the wanted state is already there.
  return unlink(AutostartFile(name).c_str()) == 0 || errno == ENOENT;
}

// The environment variable is read on each call and outranks what SetWindowsVersion stored. A
// value that cannot be parsed is reported once per process, and then the stored version, or the
// default one, is used.
WindowsVersion GetWindowsVersion() {
  const char* env = getenv("KALVAR_WINVER");
  if (env && *env) {
    WindowsVersion v;
    if (ParseWindowsVersion(env, &v)) return v;
    static std::once_flag warned;
    std::call_once(warned, [env] {
      fprintf(stderr,
              "kalvar: KALVAR_WINVER=\"%s\" is no version such as \"NT 5.1\" or \"9x 4.10\"\n",
              env);
    });
  }
  std::lock_guard<std::mutex> lock(g_versionMutex);
  return g_setVersion ? *g_setVersion : WindowsVersion{};
}

void SetWindowsVersion(const WindowsVersion& v) {
  std::lock_guard<std::mutex> lock(g_versionMutex);
  g_setVersion = v;
}

void ResetWindowsVersion() {
  std::lock_guard<std::mutex> lock(g_versionMutex);
  g_setVersion.reset();
}

// The result always ends with a slash, so a file name can be appended directly. A relative TMPDIR
// is ignored.
std::string GetTempFolder() {
  const char* t = getenv("TMPDIR");
  std::string dir = t && t[0] == '/' ? t : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The result carries no trailing slash, as callers append "/autostart": "/cfg//" becomes "/cfg",
// while the root folder "/" is kept whole. A relative XDG_CONFIG_HOME is ignored in favour of
// .config in the home folder.
std::string GetConfigFolder() {
  const char* x = getenv("XDG_CONFIG_HOME");
  if (x && x[0] == '/') {
    std::string dir = x;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  return HomeFolder() + "/.config";
}
