// One-call access to single registry values. A value is named by one path: the
// key path, a backslash and the value name ("common\Land"); leading and
// trailing backslashes are dropped, the part after the last backslash is the
// value name, a path without a backslash names a value of the root key itself,
// and the value name "@" stands for the key's default value when reading and
// writing (not when deleting). Every call opens the key, reads or writes the
// one value and closes it again. Nothing raises: writes and deletes report a
// Win32 code or false, reads give the caller's default for a missing value or
// one of another type.
//
// The relative routines work below two base paths, one for HKEY_CURRENT_USER
// and one for HKEY_LOCAL_MACHINE ("Software\Morvane\Reghdl" until set); a
// caller sets them right before its own series of calls, and they stay as
// last set for every later caller.
#pragma once
#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

LONG RegWriteData(HKEY root, const std::string& path, DWORD type, const void* data, DWORD size);
// size in: the buffer's size; out: the bytes stored (or needed, with
// ERROR_MORE_DATA).
LONG RegReadData(HKEY root, const std::string& path, DWORD& type, void* data, DWORD& size);
LONG RegDeleteValuePath(HKEY root, const std::string& path);

bool RegWriteInteger(HKEY root, const std::string& path, int32_t value);
bool RegWriteBool(HKEY root, const std::string& path, bool value);
bool RegWriteString(HKEY root, const std::string& path, const std::string& text);

int32_t RegReadInteger(HKEY root, const std::string& path, int32_t defaultValue);
// A stored 0 or 1; any other number, or none, gives the default.
bool RegReadBool(HKEY root, const std::string& path, bool defaultValue);
// REG_SZ of at most 2048 bytes (terminator included), up to its first zero byte.
std::string RegReadString(HKEY root, const std::string& path, const std::string& defaultValue);
// A REG_BINARY of exactly size bytes into buffer; otherwise size bytes of
// defaultValue.
void RegReadBinary(HKEY root, const std::string& path, const void* defaultValue, void* buffer,
                   DWORD size);
// A REG_BINARY of 8 bytes read as a double.
double RegReadFloat(HKEY root, const std::string& path, double defaultValue);

// Sets both bases (their own leading and trailing backslashes are dropped); an
// empty base makes the relative paths absolute below the root.
void SetRegBasePaths(const std::string& userBase, const std::string& machineBase);

bool UserRegWriteInteger(const std::string& path, int32_t value);
bool UserRegWriteBool(const std::string& path, bool value);
bool UserRegWriteString(const std::string& path, const std::string& text);
int32_t UserRegReadInteger(const std::string& path, int32_t defaultValue);
bool UserRegReadBool(const std::string& path, bool defaultValue);
std::string UserRegReadString(const std::string& path, const std::string& defaultValue);
LONG UserRegDeleteValue(const std::string& path);
std::string MachineRegReadString(const std::string& path, const std::string& defaultValue);
