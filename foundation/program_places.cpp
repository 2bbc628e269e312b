#include "foundation/program_places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

std::string WithSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

bool IsFile(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path (the base
// directory rules say a relative one is to be ignored), else the default
// below the home folder.
std::string XdgFolder(const std::string& value, const std::string& home,
                      const char* defaultBelowHome) {
  if (!value.empty() && value[0] == '/') return WithSlash(value) + "kalvar/";
  if (home.empty()) return std::string();
  return WithSlash(home) + defaultBelowHome + "kalvar/";
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWith(const std::string& s, const std::string& head) {
  return s.compare(0, head.size(), head) == 0;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

Path_TPlace PlaceOf(const std::string& name) {
  const std::string n = Lower(name);
  // The program's own code beside it in the build tree.
  if (n == "libhooklib.so" || n == "kalvar-rasd") return Path_TPlace::Library;
  // The phone-book entry file and the watch's copy of the phone book are the
  // user's set-up (the store and the phone book proper already live in the
  // configuration folder).
  if (n == "entry.dun" || n == "comparisonpbk.lst") return Path_TPlace::Config;
  // The logs with their backups, and the request and reply dumps.
  if (EndsWith(n, ".log") || EndsWith(n, ".log.bak") || EndsWith(n, ".txt") || EndsWith(n, ".dmp"))
    return Path_TPlace::State;
  // What is fetched from the provider, and the temporary files of a download.
  static const char* const kDownloads[] = {"timetable.dat", "pooltable.dat", "timetable.zip",
                                           "tarif.dat"};
  for (const char* d : kDownloads)
    if (n == d) return Path_TPlace::Cache;
  if (StartsWith(n, "faq/") || StartsWith(n, "update/") || StartsWith(n, "~"))
    return Path_TPlace::Cache;
  return Path_TPlace::Data;
}

Path_TEnvironment CurrentEnvironment() {
  Path_TEnvironment env;
  env.ProgramDirOverride = Env("KALVAR_PROGRAM_DIR");
  env.Home = Env("HOME");
  if (env.Home.empty()) {
    // A program started without $HOME (from a service, say) still has one.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir)
      env.Home = found->pw_dir;
  }
  env.ConfigHome = Env("XDG_CONFIG_HOME");
  env.StateHome = Env("XDG_STATE_HOME");
  env.CacheHome = Env("XDG_CACHE_HOME");
  return env;
}

Path_TLayout DetectLayout(const std::string& codeFolder, const Path_TEnvironment& env) {
  Path_TLayout l;
  std::string folder = WithSlash(codeFolder);
  if (!env.ProgramDirOverride.empty()) folder = WithSlash(env.ProgramDirOverride);
  l.ProgramDir = l.DataDir = l.LibDir = l.ConfigDir = l.StateDir = l.CacheDir = folder;
  if (!env.ProgramDirOverride.empty() || IsFile(folder + "Default.ini")) return l;

  std::string prefix;
  if (EndsWith(folder, "/bin/"))
    prefix = folder.substr(0, folder.size() - 4);
  else if (EndsWith(folder, "/lib/kalvar/"))
    prefix = folder.substr(0, folder.size() - 11);
  else
    return l;
  if (!IsFile(prefix + "share/kalvar/Default.ini")) return l;

  l.Installed = true;
  l.ProgramDir = prefix + "bin/";
  l.DataDir = prefix + "share/kalvar/";
  l.LibDir = prefix + "lib/kalvar/";
  l.ConfigDir = XdgFolder(env.ConfigHome, env.Home, ".config/");
  l.StateDir = XdgFolder(env.StateHome, env.Home, ".local/state/");
  l.CacheDir = XdgFolder(env.CacheHome, env.Home, ".cache/");
  return l;
}

const std::string& FolderOf(const Path_TLayout& layout, Path_TPlace place) {
  switch (place) {
    case Path_TPlace::Library: return layout.LibDir;
    case Path_TPlace::Config: return layout.ConfigDir;
    case Path_TPlace::State: return layout.StateDir;
    case Path_TPlace::Cache: return layout.CacheDir;
    case Path_TPlace::Data: break;
  }
  return layout.DataDir;
}

std::string ResolveProgramFile(const Path_TLayout& layout, const std::string& name) {
  return FolderOf(layout, PlaceOf(name)) + name;
}
