#include "foundation/path_help.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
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

std::string FolderPartOf(const std::string& file) {
  size_t p = file.find_last_of('/');
  return p == std::string::npos ? std::string() : file.substr(0, p + 1);
}

std::string ExecutablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The folder of the running module's file; empty when the code lies in the
// executable itself.
std::string OwnLibraryFolder() {
  Dl_info info{};
  link_map* map = nullptr;
  if (!::dladdr1(reinterpret_cast<void*>(&OwnLibraryFolder), &info, reinterpret_cast<void**>(&map),
                 RTLD_DL_LINKMAP) ||
      !map || !map->l_name || !*map->l_name)
    return std::string();
  std::string file = map->l_name;
  if (char* real = ::realpath(map->l_name, nullptr)) {
    file = real;
    std::free(real);
  }
  return FolderPartOf(file);
}

Path_TLayout CurrentLayout() {
  return DetectLayout(FolderPartOf(ExecutablePath()), CurrentEnvironment());
}

// Makes a folder of the user's (and the folders above it) when missing;
// failures show later, when the file in it cannot be written.
void MakeUserFolder(const std::string& folder) {
  for (size_t p = folder.find('/', 1); p != std::string::npos; p = folder.find('/', p + 1))
    ::mkdir(folder.substr(0, p).c_str(), 0700);
}

// Name in its place, making the folder of a place the program writes.
std::string PlaceFile(const Path_TLayout& layout, const std::string& name) {
  const Path_TPlace place = PlaceOf(name);
  if (layout.Installed && place != Path_TPlace::Data && place != Path_TPlace::Library)
    MakeUserFolder(FolderOf(layout, place));
  return FolderOf(layout, place) + name;
}

}  // namespace

Path_TLayout Path_TPathHelper::GetLayout() {
  std::lock_guard<std::mutex> g(g_pathLock);
  if (!FLayout || FLayout->ProgramDir.empty()) FLayout = CurrentLayout();
  return *FLayout;
}

std::string Path_TPathHelper::GetDirectory() {
  const Path_TLayout layout = GetLayout();
  if (layout.Installed) MakeUserFolder(layout.CacheDir);
  return layout.CacheDir;
}

std::string Path_TPathHelper::GetFileName(const std::string& name) {
  return PlaceFile(GetLayout(), name);
}

std::string GetProgramFileName(const std::string& name) { return PathHelper.GetFileName(name); }

std::string GetProgramDir() {
  const Path_TLayout layout = CurrentLayout();
  if (layout.Installed) MakeUserFolder(layout.CacheDir);
  return layout.CacheDir;
}

std::string GetModuleDir() {
  const std::string own = OwnLibraryFolder();
  if (!own.empty()) return own;
  const Path_TLayout layout = CurrentLayout();
  return layout.DataDir;
}

std::string GetModuleDataFileName(const std::string& name) {
  const std::string own = OwnLibraryFolder();
  if (own.empty()) return CurrentLayout().DataDir + name;
  // A library is its own program folder unless it lies in an installation.
  Path_TEnvironment env = CurrentEnvironment();
  env.ProgramDirOverride.clear();
  return DetectLayout(own, env).DataDir + name;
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
