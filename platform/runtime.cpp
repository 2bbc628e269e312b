/*
 * Gives the process and thread ids and finds the user's private folder, trying XDG_RUNTIME_DIR
 * before /tmp; a base folder or sub-folder is returned only after it has passed UsableDir.
 */
#include "platform/runtime.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool UsableDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat does not follow a symbolic link, so a link under this name is refused as no folder,
  // whatever it points to.
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId() {
  // Kept per thread, so the system call runs once in each.
  thread_local DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
  return tid;
}

std::string PrivateRuntimeDir(const std::string& sub) {
  std::string base;
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') {
    base = std::string(xdg) + "/kalvar";
    if (!UsableDir(base)) base.clear();
  }
  if (base.empty()) {
    base = "/tmp/kalvar-" + std::to_string(getuid());
    if (!UsableDir(base)) return {};
  }
  if (sub.empty()) return base;
  std::string path = base + "/" + sub;
  return UsableDir(path) ? path : std::string();
}
