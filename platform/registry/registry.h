// The registry store: a typed hierarchical store of keys and values, one SQLite
// database per user ($KALVAR_REGISTRY, default $XDG_CONFIG_HOME/kalvar/registry.db,
// mode 0600), shared safely by every process of the user. Win32 semantics:
// names compare without case and keep their case, the empty value name is the
// default value, sub-keys enumerate in Windows order, every write is atomic,
// results are Win32 error codes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// A key path that starts with a separator or holds an empty part.
constexpr LONG ERROR_BAD_PATHNAME = 161;

// Key paths use "\" as separator. A leading separator or an empty part in the
// middle is an error (ERROR_BAD_PATHNAME) as on Windows; trailing separators are
// ignored, as Windows does ("software\x\" opens "software\x"). A store that
// cannot be opened, is damaged, or stays locked by another process longer than
// the busy time-out gives ERROR_CANTOPEN, ERROR_BADDB, ERROR_CANTREAD or
// ERROR_CANTWRITE on every call; the store file itself is never replaced.
// The store location is read once per process from $KALVAR_REGISTRY (default
// $XDG_CONFIG_HOME/kalvar/registry.db); RegSetStorePath switches it (tests).
LONG RegCreateKeyEx(HKEY root, const std::string& subKey, REGSAM access, HKEY* result,
                    DWORD* disposition = nullptr);
LONG RegOpenKeyEx(HKEY root, const std::string& subKey, REGSAM access, HKEY* result);
LONG RegCloseKey(HKEY key);
// size in bytes; for REG_SZ the data holds the text and its terminating zero.
LONG RegSetValueEx(HKEY key, const std::string& valueName, DWORD type, const void* data,
                   DWORD size);
// data may be null to ask for type and size; *size in: buffer size, out: bytes
// stored (or needed, with ERROR_MORE_DATA).
LONG RegQueryValueEx(HKEY key, const std::string& valueName, DWORD* type, void* data, DWORD* size);
LONG RegDeleteValue(HKEY key, const std::string& valueName);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise, as on NT).
LONG RegDeleteKey(HKEY key, const std::string& subKey);
// Deletes a key with everything below it.
LONG RegDeleteTree(HKEY key, const std::string& subKey);
LONG RegEnumKeyEx(HKEY key, DWORD index, std::string* name);
LONG RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type = nullptr,
                  std::vector<uint8_t>* data = nullptr);
LONG RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* values);

// The path of the store file of this process. Switching it closes the store
// and invalidates every key handle of the process except the predefined roots.
std::string RegGetStorePath();
void RegSetStorePath(const std::string& path);
// How long a call waits for a lock held by another process before it fails
// (10000 ms by default; tests shorten it).
void RegSetBusyTimeout(DWORD ms);
// How often this process has opened a connection to the store. The connection
// stays open between calls (each call is its own transaction, so it still sees
// what other processes wrote), and is opened again only after a switch of the
// store or a failure to open it.
uint64_t RegStoreOpens();

// ERegistryException: what TRegistry raises where the VCL class raises.
#include <stdexcept>
class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// The VCL registry class as the program uses it: one open key at a time below
// RootKey. As in the VCL, reads of a missing value or one of another type raise
// ERegistryException, except ReadString and ReadBinaryData, which give an empty
// text or 0 for a missing value; ValueExists tells beforehand. OpenKeyReadOnly
// leaves Access at KEY_READ, as the VCL does.
class TRegistry {
 public:
  explicit TRegistry(REGSAM access = KEY_ALL_ACCESS);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey = HKEY_CURRENT_USER;
  REGSAM Access;
  HKEY CurrentKey() const { return current_; }
  const std::string& CurrentPath() const { return currentPath_; }

  // A key starting with "\" is absolute below RootKey, otherwise relative to
  // the open key (as the VCL does).
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  bool CreateKey(const std::string& key);
  bool DeleteKey(const std::string& key);  // with everything below it; "" is refused
  bool KeyExists(const std::string& key);
  void CloseKey();

  bool ValueExists(const std::string& name);
  bool DeleteValue(const std::string& name);
  TRegDataType GetDataType(const std::string& name);
  int GetDataSize(const std::string& name);  // -1 when missing
  std::vector<std::string> GetKeyNames();
  std::vector<std::string> GetValueNames();
  bool HasSubKeys();

  std::string ReadString(const std::string& name);
  int32_t ReadInteger(const std::string& name);
  bool ReadBool(const std::string& name);
  double ReadFloat(const std::string& name);                            // REG_BINARY of 8 bytes
  double ReadDateTime(const std::string& name);                         // REG_BINARY of 8 bytes
  int ReadBinaryData(const std::string& name, void* buffer, int size);  // bytes read

  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);
  void WriteBool(const std::string& name, bool value);
  void WriteFloat(const std::string& name, double value);
  void WriteDateTime(const std::string& name, double value);
  void WriteBinaryData(const std::string& name, const void* buffer, int size);

 private:
  HKEY BaseKey(bool relative) const;
  void ChangeKey(HKEY key, const std::string& path);
  // Queries the value into buffer (size bytes); raises when the query fails.
  DWORD GetData(const std::string& name, void* buffer, DWORD size, DWORD* type);
  void PutData(const std::string& name, const void* buffer, DWORD size, DWORD type);

  HKEY current_ = 0;
  std::string currentPath_;
};
