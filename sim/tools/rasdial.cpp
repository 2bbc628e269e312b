// rasdial: dials or hangs up a phone-book entry as any other program of the
// system would, or lists the connections.
//
//   rasdial                                  lists the connections
//   rasdial ENTRY [USER [PASSWORD]] [/PHONE:NUMBER] [/PHONEBOOK:FILE]
//   rasdial ENTRY /DISCONNECT                hangs up the entry's connections
//
// A dial waits until the connection is up or has failed; an entry that names
// a custom-dial library is dialled through it. Exit status 0 on success, 1 on
// a failure (its RAS error code is printed), 2 for a wrong command line.
#include <strings.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ras/ras.h"
#include "platform/tool_options.h"

namespace {

void PrintError(DWORD code) {
  std::string text;
  if (RasGetErrorString(code, &text) != 0) text = "Unbekannter Fehler";
  std::printf("Fehler %u: %s\n", code, text.c_str());
}

bool HasPrefix(const std::string& arg, const char* prefix) {
  return strncasecmp(arg.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
}

int List() {
  std::vector<RASCONN> conns;
  DWORD rc = RasEnumConnections(&conns);
  if (rc) {
    PrintError(rc);
    return 1;
  }
  if (conns.empty()) {
    std::printf("Keine Verbindungen\n");
    return 0;
  }
  std::printf("Verbunden mit\n");
  for (const auto& c : conns)
    std::printf("%s\t%u\t%s\n", c.szEntryName.c_str(), c.hrasconn, c.szDeviceName.c_str());
  return 0;
}

int Disconnect(const std::string& entry) {
  std::vector<RASCONN> conns;
  DWORD rc = RasEnumConnections(&conns);
  if (rc) {
    PrintError(rc);
    return 1;
  }
  int count = 0;
  for (const auto& c : conns) {
    if (strcasecmp(c.szEntryName.c_str(), entry.c_str()) != 0) continue;
    rc = RasHangUp(c.hrasconn);
    if (rc && rc != ERROR_INVALID_HANDLE) {
      PrintError(rc);
      return 1;
    }
    ++count;
  }
  if (count == 0) {
    std::printf("Keine Verbindung mit %s\n", entry.c_str());
    return 1;
  }
  std::printf("Verbindung mit %s getrennt.\n", entry.c_str());
  return 0;
}

}  // namespace

const char* const kUsage =
    "usage: rasdial [ENTRY [USER [PASSWORD]] [/PHONE:NUMBER] [/PHONEBOOK:FILE] | ENTRY "
    "/DISCONNECT]\n"
    "       rasdial --help | --version\n"
    "Without arguments it lists the connections.\n";

int main(int argc, char** argv) {
  if (int rc = HandleToolOptions(argc, argv, "rasdial", kUsage); rc >= 0) return rc;
  if (argc == 1) return List();
  std::string entry = argv[1], phonebook;
  std::vector<std::string> plain;
  RASDIALPARAMS params;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (strcasecmp(a.c_str(), "/disconnect") == 0 || strcasecmp(a.c_str(), "/d") == 0)
      return Disconnect(entry);
    if (HasPrefix(a, "/phone:"))
      RasSetText(params.szPhoneNumber, a.substr(7));
    else if (HasPrefix(a, "/phonebook:"))
      phonebook = a.substr(11);
    else if (!a.empty() && a[0] == '/') {
      std::fprintf(stderr, "rasdial: unbekannte Option %s\n", a.c_str());
      return 2;
    } else
      plain.push_back(a);
  }
  if (plain.size() > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  RasSetText(params.szEntryName, entry);
  if (plain.size() > 0) RasSetText(params.szUserName, plain[0]);
  if (plain.size() > 1) RasSetText(params.szPassword, plain[1]);
  std::printf("Verbindung mit %s wird hergestellt...\n", entry.c_str());
  std::fflush(stdout);
  HRASCONN h = 0;
  DWORD rc = RasDial(nullptr, phonebook.c_str(), &params, 0, nullptr, &h);
  if (rc) {
    PrintError(rc);
    // A failed dial still holds its port until it is hung up.
    if (h) RasHangUp(h);
    return 1;
  }
  std::printf("Verbunden mit %s (%u).\n", entry.c_str(), h);
  return 0;
}
