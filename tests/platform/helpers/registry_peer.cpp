// A second process for the registry tests:
//   registry_peer <store> set <key> <name> <text>   writes a REG_SZ below HKCU
//   registry_peer <store> get <key> <name>          prints a REG_SZ
//   registry_peer <store> fill <key> <prefix> <n>   writes n values, one call each
//   registry_peer <store> lock write|all            holds the store locked until stdin ends:
//                                                   for writers, or for everybody
//                                                   (needs no other process to have it open)
// A failure prints its Win32 code on stderr and exits with 1.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry/registry.h"

namespace {

LONG SetText(const std::string& key, const std::string& name, const std::string& text) {
  HKEY h = 0;
  LONG r = RegCreateKeyEx(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS, &h);
  if (r != ERROR_SUCCESS) return r;
  r = RegSetValueEx(h, name, REG_SZ, text.c_str(), DWORD(text.size() + 1));
  RegCloseKey(h);
  return r;
}

int Lock(const char* store, const std::string& kind) {
  sqlite3* db = nullptr;
  if (sqlite3_open(store, &db) != SQLITE_OK) {
    sqlite3_close(db);
    return 1;
  }
  // An exclusive lock on the file shuts out readers as well as writers.
  const char* sql =
      kind == "all"
          ? "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master;"
          : "BEGIN IMMEDIATE;";
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    fprintf(stderr, "registry_peer: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  printf("locked\n");
  fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}

}  // namespace

int Run(int argc, char** argv) {
  if (argc < 3) return 87;
  RegSetStorePath(argv[1]);
  std::string cmd = argv[2];
  if (cmd == "set" && argc == 6) return SetText(argv[3], argv[4], argv[5]);
  if (cmd == "get" && argc == 5) {
    HKEY h = 0;
    LONG r = RegOpenKeyEx(HKEY_CURRENT_USER, argv[3], KEY_READ, &h);
    if (r != ERROR_SUCCESS) return r;
    char buf[4096];
    DWORD size = sizeof buf;
    DWORD type = 0;
    r = RegQueryValueEx(h, argv[4], &type, buf, &size);
    RegCloseKey(h);
    if (r != ERROR_SUCCESS) return r;
    printf("%s", std::string(buf, strnlen(buf, size)).c_str());
    return 0;
  }
  if (cmd == "fill" && argc == 6) {
    int n = atoi(argv[5]);
    for (int i = 0; i < n; ++i) {
      LONG r = SetText(argv[3], argv[4] + std::to_string(i), std::to_string(i));
      if (r != ERROR_SUCCESS) return r;
    }
    return 0;
  }
  if (cmd == "lock" && argc == 4) return Lock(argv[1], argv[3]);
  return 87;
}

int main(int argc, char** argv) {
  int r = Run(argc, argv);
  if (r != 0) fprintf(stderr, "registry_peer: error %d\n", r);
  return r == 0 ? 0 : 1;
}
