// Every key and value of the registry store as one text, for tests that must
// show a store unchanged (the store's file is no witness: SQLite keeps recent
// writes in its write-ahead log).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace kalvar::test {

inline void ExportKey(HKEY Key, const std::string& Path, std::string& Out) {
  std::string name;
  DWORD type = 0;
  std::vector<uint8_t> data;
  for (DWORD i = 0; RegEnumValue(Key, i, &name, &type, &data) == 0; ++i) {
    Out += Path + " [" + name + "] " + std::to_string(type) + ":";
    char hex[4];
    for (uint8_t b : data) {
      std::snprintf(hex, sizeof hex, "%02x", b);
      Out += hex;
    }
    Out += "\n";
  }
  std::vector<std::string> subKeys;
  for (DWORD i = 0; RegEnumKeyEx(Key, i, &name) == 0; ++i) subKeys.push_back(name);
  for (const std::string& sub : subKeys) {
    Out += Path + "\\" + sub + "\n";
    HKEY k = 0;
    if (RegOpenKeyEx(Key, sub, KEY_READ, &k) != 0) continue;
    ExportKey(k, Path + "\\" + sub, Out);
    RegCloseKey(k);
  }
}

// Every key and value of the store, in enumeration order.
inline std::string ExportRegistry() {
  std::string out;
  ExportKey(HKEY_CURRENT_USER, "HKCU", out);
  ExportKey(HKEY_LOCAL_MACHINE, "HKLM", out);
  ExportKey(HKEY_CLASSES_ROOT, "HKCR", out);
  return out;
}

}  // namespace kalvar::test
