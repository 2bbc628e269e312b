// kalvar-demo-installer: the update installer that the demo's provider server
// offers. It does what a real installer would start with: it reads the update
// state that the program left in the registry (HKCU
// "software\Tessaly\update\<program>": "ExePath", "LocalFile", "NoExitMsg")
// and reports that it ran, then ends. It installs nothing.
//
// The program's key is the one whose "RemoteFile" names this installer (the
// updater starts it under that name); when none does and there is only one
// key, that one. The report is the file "update-installed.txt" beside the
// program named by "ExePath", or the file that $KALVAR_UPDATE_MARKER names.
// Its lines: "program=", "exepath=", "localfile=", "noexitmsg=", "silent="
// (1 when started with "/s") and "installer=" (its own path).
//
//   kalvar-demo-installer [/s]
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace {

const char* const kUpdateKey = "software\\Tessaly\\update";

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

std::string SelfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string ReadValue(HKEY key, const char* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(key, name, &type, nullptr, &size) != 0 || type != REG_SZ || size == 0 ||
      size > 65536)
    return std::string();
  std::string text(size, '\0');
  if (RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(text.data()), &size) != 0)
    return std::string();
  text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));
  return text;
}

struct UpdateState {
  std::string program, remoteFile, exePath, localFile, noExitMsg;
};

std::vector<UpdateState> ReadStates() {
  std::vector<UpdateState> states;
  HKEY root = 0;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kUpdateKey, KEY_READ, &root) != 0) return states;
  std::string name;
  for (DWORD i = 0; i < 1000 && RegEnumKeyEx(root, i, &name) == 0; ++i) {
    HKEY key = 0;
    if (RegOpenKeyEx(root, name, KEY_READ, &key) != 0) continue;
    states.push_back({name, ReadValue(key, "RemoteFile"), ReadValue(key, "ExePath"),
                      ReadValue(key, "LocalFile"), ReadValue(key, "NoExitMsg")});
    RegCloseKey(key);
  }
  RegCloseKey(root);
  return states;
}

bool WriteReport(const std::string& file, const std::string& text) {
  const std::string tmp = file + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(tmp.c_str(), file.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool silent = argc > 1 && strcasecmp(argv[1], "/s") == 0;
  const std::string self = SelfPath();
  const std::vector<UpdateState> states = ReadStates();
  const UpdateState* state = nullptr;
  for (const UpdateState& s : states)
    if (!s.remoteFile.empty() &&
        strcasecmp(BaseName(s.remoteFile).c_str(), BaseName(self).c_str()) == 0)
      state = &s;
  if (!state && states.size() == 1) state = &states.front();
  if (!state) {
    std::fprintf(stderr, "kalvar-demo-installer: no update state in the registry\n");
    return 1;
  }
  std::string report;
  if (const char* marker = std::getenv("KALVAR_UPDATE_MARKER"); marker && *marker) {
    report = marker;
  } else if (!state->exePath.empty()) {
    report =
        state->exePath.substr(0, state->exePath.find_last_of('/') + 1) + "update-installed.txt";
  } else {
    std::fprintf(stderr, "kalvar-demo-installer: the update state names no program\n");
    return 1;
  }
  const std::string text = "program=" + state->program + "\nexepath=" + state->exePath +
                           "\nlocalfile=" + state->localFile + "\nnoexitmsg=" + state->noExitMsg +
                           "\nsilent=" + (silent ? "1" : "0") + "\ninstaller=" + self + "\n";
  if (!WriteReport(report, text)) {
    std::fprintf(stderr, "kalvar-demo-installer: cannot write %s\n", report.c_str());
    return 1;
  }
  return 0;
}
