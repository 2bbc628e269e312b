/*
 * Creates temporary files and folders named after their target and the creating process, and
 * sweeps away those whose process has ended. Creators and sweepers share nothing but the name:
 * OwnTempName writes the process id into it and OwnerAt reads it back, so the two must change
 * together. RemoveOldTempFiles goes by prefix and age instead.
 */
#include "platform/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

namespace {

// The process id that follows ".tmp" at At: digits, then the end of the name,
// a '.' (the random part) or a '-' (the per-thread names of older writers).
bool OwnerAt(const std::string& name, size_t at, long long& pid) {
  size_t i = at;
  pid = 0;
  // Stops as soon as the value passes 0x7FFFFFFF, so a long run of digits cannot overflow. The
  // check below then refuses it, and 0 too, which kill would take as the caller's own process
  // group.
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid <= 0x7FFFFFFF)
    pid = pid * 10 + (name[i++] - '0');
  if (i == at || pid <= 0 || pid > 0x7FFFFFFF) return false;
  return i == name.size() || name[i] == '.' || name[i] == '-';
}

// Signal 0 delivers nothing and only tests whether the process exists. An id since taken over by
// another process counts as alive, so that leftover stays for a later sweep.
bool OwnerGone(long long pid) {
  if (pid == ::getpid()) return false;
  // A process of another user answers EPERM: it lives, its file stays.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A staging folder goes with its content; links are removed, never followed.
void RemoveEntry(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // With an error_code a failed removal does not throw, and the sweep goes on to the next entry.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  } else {
    ::unlink(path.c_str());
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

template <class Visit>
void ForEachEntry(const std::string& folder, Visit visit) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    visit(name);
  }
  ::closedir(d);
}

// mkostemp and mkdtemp need the name to end in six X, which they replace.
std::string OwnTempName(const std::string& target) {
  return target + ".tmp" + std::to_string(::getpid()) + ".XXXXXX";
}

}  // namespace

void RemoveStaleTempFiles(const std::string& target) {
  const std::string dir = FolderOf(target);
  const size_t slash = target.rfind('/');
  const std::string prefix =
      (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp";
  ForEachEntry(dir, [&](const std::string& name) {
    long long pid = 0;
    if (name.compare(0, prefix.size(), prefix) == 0 && OwnerAt(name, prefix.size(), pid) &&
        OwnerGone(pid))
      RemoveEntry(dir + name);
  });
}

void RemoveStaleTempFilesIn(const std::string& Folder) {
  // An empty Folder stays empty, so opendir fails and nothing is touched; adding "/" would sweep
  // the root folder.
  const std::string dir = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
  ForEachEntry(dir, [&](const std::string& name) {
    // The last ".tmp<pid>" is the writer's mark; a target's own name may hold another.
    for (size_t at = name.rfind(".tmp"); at != std::string::npos && at > 0;
         at = name.rfind(".tmp", at - 1)) {
      long long pid = 0;
      // In "a.tmp5.b.tmp812.Qx3b9Z" process 812 decides. The return below ends the search even
      // when 812 is alive, or the 5 in the target's own name could get its file deleted.
      if (!OwnerAt(name, at + 4, pid)) continue;
      if (OwnerGone(pid)) RemoveEntry(dir + name);
      return;
    }
  });
}

void RemoveOldTempFiles(const std::string& Folder, const std::string& Prefix, long MaxAgeSeconds) {
  // An empty prefix would match every entry of the folder.
  if (Prefix.empty()) return;
  const std::string dir = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
  const time_t now = ::time(nullptr);
  ForEachEntry(dir, [&](const std::string& name) {
    if (name.compare(0, Prefix.size(), Prefix) != 0) return;
    struct stat st;
    if (::lstat((dir + name).c_str(), &st) != 0) return;
    // A modification time in the future gives a negative age, so the entry stays.
    if (now - st.st_mtime > MaxAgeSeconds) RemoveEntry(dir + name);
  });
}

int CreateTempFileFor(const std::string& target, std::string& Name, unsigned Mode) {
  std::string tmpl = OwnTempName(target);
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // mkostemp creates the file with mode 0600; fchmod then sets Mode exactly, without the umask.
  if (::fchmod(fd, static_cast<mode_t>(Mode)) != 0) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return -1;
  }
  // Set only on success; on failure the caller's Name is unchanged.
  Name = tmpl;
  return fd;
}

std::string CreateTempFolderFor(const std::string& target) {
  std::string tmpl = OwnTempName(target);
  return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}
