#include "foundation/path_help.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

#include "platform/shell/shell.h"

constinit Path_TPathHelper PathHelper;

namespace {

constinit std::mutex g_pathLock;

std::string FolderOf(const std::string& file) {
  size_t p = file.find_last_of('/');
  return p == std::string::npos ? std::string() : file.substr(0, p + 1);
}

std::string ExecutablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::string Path_TPathHelper::GetDirectory() {
  std::lock_guard<std::mutex> g(g_pathLock);
  if (!FDirectory || FDirectory->empty()) FDirectory = GetProgramDir();
  return *FDirectory;
}

std::string Path_TPathHelper::GetFileName(const std::string& name) { return GetDirectory() + name; }

std::string GetProgramFileName(const std::string& name) { return PathHelper.GetFileName(name); }

std::string GetProgramDir() {
  if (const char* dir = std::getenv("KALVAR_PROGRAM_DIR"); dir && *dir)
    return IncludeBackslash(dir);
  return FolderOf(ExecutablePath());
}

std::string GetModuleDir() {
  Dl_info info{};
  link_map* map = nullptr;
  if (!::dladdr1(reinterpret_cast<void*>(&GetModuleDir), &info, reinterpret_cast<void**>(&map),
                 RTLD_DL_LINKMAP) ||
      !map || !map->l_name || !*map->l_name) {
    // The code lies in the executable itself.
    return GetProgramDir();
  }
  std::string file = map->l_name;
  if (char* real = ::realpath(map->l_name, nullptr)) {
    file = real;
    std::free(real);
  }
  return FolderOf(file);
}

std::string IncludeBackslash(const std::string& path) {
  if (path.empty() || path.back() == '/' || path.back() == '\\') return path;
  return path + "/";
}

std::string IncludeSlash(const std::string& text) {
  if (!text.empty() && text.back() == '/') return text;
  return text + "/";
}

std::string RemoveFileExt(const std::string& name) {
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return name;
  if (name.find_first_of("\\/:", dot) != std::string::npos) return name;
  return name.substr(0, dot);
}

std::string MakeTempFileNameIn(const std::string& folder, const std::string& prefix,
                               const std::string& ext, unsigned start) {
  unsigned counter = start & 0xFFFF;
  // Every one of the 65536 names is tried at most once: a folder that is full
  // or not writable gives an empty result instead of an endless search.
  for (unsigned tries = 0; tries < 0x10000; ++tries) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", counter);
    std::string name = folder + "~" + prefix + hex + "." + ext;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return std::string();
    counter = (counter + 1) & 0xFFFF;
  }
  return std::string();
}

std::string MakeTempFileName(const std::string& prefix, const std::string& ext) {
  static std::mutex m;
  static std::mt19937 rng{std::random_device{}()};
  unsigned start;
  {
    std::lock_guard<std::mutex> g(m);
    start = std::uniform_int_distribution<unsigned>(0, 65534)(rng);
  }
  return MakeTempFileNameIn(GetTempFolder(), prefix, ext, start);
}

std::string GetShortPath(const std::string& path) { return path; }
