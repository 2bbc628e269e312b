/*
 * Reads and writes single registry values addressed by one path whose last part is the value name.
 * The typed functions go through RegWriteData and RegReadData, which split the path, open the key,
 * do one operation and close it. Typed reads fall back to the caller's default when the value is
 * missing or has another type or an unfit size. The UserReg and MachineReg functions first put a
 * base path in front, shared by all threads and changed by SetRegBasePaths.
 */
#include "foundation/reg_hdl.h"

#include <cstring>
#include <mutex>

namespace {

// Bounds what RegReadString can return: 2047 characters and the terminator. A longer value does
// not fit, and the read gives the default.
constexpr DWORD kStringBufferSize = 2048;

std::string TrimBackslashes(const std::string& s) {
  size_t a = s.find_first_not_of('\\');
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of('\\');
  return s.substr(a, b - a + 1);
}

// The bases are read and set from any thread; the lock only keeps the strings
// whole, the order of callers is theirs to keep.
struct BasePaths {
  std::mutex mu;
  std::string user = "Software\\Morvane\\Reghdl";
  std::string machine = "Software\\Morvane\\Reghdl";
};

// Never deleted, so that calls made during static destruction still find the bases and their lock.
BasePaths& Bases() {
  static BasePaths* b = new BasePaths;
  return *b;
}

// Trimming path first keeps the join to a single backslash. With an empty base the path counts
// from the root key.
std::string Compose(const std::string& base, const std::string& path) {
  std::string rel = TrimBackslashes(path);
  return base.empty() ? rel : base + "\\" + rel;
}

// The full path is built as a copy under the lock; the registry access that follows runs without
// it.
std::string UserRegPath(const std::string& path) {
  BasePaths& b = Bases();
  std::lock_guard<std::mutex> lock(b.mu);
  return Compose(b.user, path);
}

std::string MachineRegPath(const std::string& path) {
  BasePaths& b = Bases();
  std::lock_guard<std::mutex> lock(b.mu);
  return Compose(b.machine, path);
}

// "A\B\C" gives key "A\B" and value "C"; a path without a backslash names a value directly in the
// root.
void SplitRegPath(const std::string& path, std::string* key, std::string* value) {
  std::string p = TrimBackslashes(path);
  size_t last = p.rfind('\\');
  if (last == std::string::npos) {
    key->clear();
    *value = p;
  } else {
    *key = p.substr(0, last);
    *value = p.substr(last + 1);
  }
}

// An empty name is the registry's way to address a key's default value, which a path writes as
// "@".
std::string DefaultValueRule(const std::string& name) { return name == "@" ? std::string() : name; }

}  // namespace

// Creates the key when it is missing. An error from closing is reported only if the write itself
// succeeded, so the first failure wins.
LONG RegWriteData(HKEY root, const std::string& path, DWORD type, const void* data, DWORD size) {
  std::string key, name;
  SplitRegPath(path, &key, &name);
  HKEY h = 0;
  LONG r = RegCreateKeyEx(root, key, KEY_WRITE, &h);
  if (r != ERROR_SUCCESS) return r;
  LONG w = RegSetValueEx(h, DefaultValueRule(name), type, data, size);
  LONG c = RegCloseKey(h);
  return w != ERROR_SUCCESS ? w : c;
}

// Opens without creating, so reading leaves no empty keys behind. On entry size is the room in
// data, on success the length of the value.
LONG RegReadData(HKEY root, const std::string& path, DWORD& type, void* data, DWORD& size) {
  std::string key, name;
  SplitRegPath(path, &key, &name);
  HKEY h = 0;
  LONG r = RegOpenKeyEx(root, key, KEY_READ, &h);
  if (r != ERROR_SUCCESS) return r;
  LONG q = RegQueryValueEx(h, DefaultValueRule(name), &type, data, &size);
  LONG c = RegCloseKey(h);
  return q != ERROR_SUCCESS ? q : c;
}

LONG RegDeleteValuePath(HKEY root, const std::string& path) {
  std::string key, name;
  SplitRegPath(path, &key, &name);
  HKEY h = 0;
  LONG r = RegOpenKeyEx(root, key, KEY_WRITE, &h);
  if (r != ERROR_SUCCESS) return r;
  LONG d = RegDeleteValue(h, name);  // "@" is a name like any other here
  LONG c = RegCloseKey(h);
  return d != ERROR_SUCCESS ? d : c;
}

bool RegWriteInteger(HKEY root, const std::string& path, int32_t value) {
  return RegWriteData(root, path, REG_DWORD, &value, sizeof value) == ERROR_SUCCESS;
}

bool RegWriteBool(HKEY root, const std::string& path, bool value) {
  return RegWriteInteger(root, path, value ? 1 : 0);
}

bool RegWriteString(HKEY root, const std::string& path, const std::string& text) {
  // The terminator is stored as well: "abc" takes 4 bytes.
  return RegWriteData(root, path, REG_SZ, text.c_str(), DWORD(text.size() + 1)) == ERROR_SUCCESS;
}

int32_t RegReadInteger(HKEY root, const std::string& path, int32_t defaultValue) {
  int32_t value = 0;
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  if (RegReadData(root, path, type, &value, size) == ERROR_SUCCESS && type == REG_DWORD &&
      size == sizeof value)
    return value;
  return defaultValue;
}

// The default goes in as 1 or 0, so a missing value comes back as the default; a stored number
// such as 5 gives the default too.
bool RegReadBool(HKEY root, const std::string& path, bool defaultValue) {
  int32_t v = RegReadInteger(root, path, defaultValue ? 1 : 0);
  if (v == 0) return false;
  if (v == 1) return true;
  return defaultValue;
}

std::string RegReadString(HKEY root, const std::string& path, const std::string& defaultValue) {
  char buffer[kStringBufferSize];
  DWORD type = REG_NONE;
  DWORD size = sizeof buffer;
  if (RegReadData(root, path, type, buffer, size) != ERROR_SUCCESS || type != REG_SZ)
    return defaultValue;
  if (size <= 1) return std::string();
  // The stored text may lack its terminator, so the search for it stops at size.
  return std::string(buffer, strnlen(buffer, size));
}

void RegReadBinary(HKEY root, const std::string& path, const void* defaultValue, void* buffer,
                   DWORD size) {
  DWORD type = REG_NONE;
  DWORD got = size;
  // A shorter value would leave the rest of the buffer undefined: it counts
  // as missing, like a longer one.
  if (RegReadData(root, path, type, buffer, got) == ERROR_SUCCESS && type == REG_BINARY &&
      got == size)
    return;
  // A failed or unfit read may already have changed the buffer, so the default overwrites it in
  // full.
  if (size > 0) memmove(buffer, defaultValue, size);
}

// The value is kept as the raw bytes of a double in a REG_BINARY; any other length or type gives
// the default.
double RegReadFloat(HKEY root, const std::string& path, double defaultValue) {
  double value = 0;
  RegReadBinary(root, path, &defaultValue, &value, sizeof value);
  return value;
}

// Both bases change under one lock. Values already stored stay where they are, and later calls
// look only below the new bases.
void SetRegBasePaths(const std::string& userBase, const std::string& machineBase) {
  BasePaths& b = Bases();
  std::lock_guard<std::mutex> lock(b.mu);
  b.user = TrimBackslashes(userBase);
  b.machine = TrimBackslashes(machineBase);
}

bool UserRegWriteInteger(const std::string& path, int32_t value) {
  return RegWriteInteger(HKEY_CURRENT_USER, UserRegPath(path), value);
}

bool UserRegWriteBool(const std::string& path, bool value) {
  return RegWriteBool(HKEY_CURRENT_USER, UserRegPath(path), value);
}

bool UserRegWriteString(const std::string& path, const std::string& text) {
  return RegWriteString(HKEY_CURRENT_USER, UserRegPath(path), text);
}

// With path "Net\Port" this reads the value "Port" of the key "Net" below the user base.
int32_t UserRegReadInteger(const std::string& path, int32_t defaultValue) {
  return RegReadInteger(HKEY_CURRENT_USER, UserRegPath(path), defaultValue);
}

bool UserRegReadBool(const std::string& path, bool defaultValue) {
  return RegReadBool(HKEY_CURRENT_USER, UserRegPath(path), defaultValue);
}

std::string UserRegReadString(const std::string& path, const std::string& defaultValue) {
  return RegReadString(HKEY_CURRENT_USER, UserRegPath(path), defaultValue);
}

// Returns the registry's own code instead of a bool, so the caller can tell a missing value from
// other failures.
LONG UserRegDeleteValue(const std::string& path) {
  return RegDeleteValuePath(HKEY_CURRENT_USER, UserRegPath(path));
}

std::string MachineRegReadString(const std::string& path, const std::string& defaultValue) {
  return RegReadString(HKEY_LOCAL_MACHINE, MachineRegPath(path), defaultValue);
}
