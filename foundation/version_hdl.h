// The file version of our executables and libraries. Linux files carry no
// version resource, so ours carry an ELF section ".kalvar_version" instead
// (cmake: kalvar_version_resource): the signature "KALVARV1" followed by the
// four 16-bit parts Major, Minor, Release, Build (little-endian).
#pragma once
#include <cstdint>
#include <string>

// The four parts of the file's version; false and all four 0 when the file
// is missing or carries no version.
bool GetFileVersion(const std::string& fileName, int& major, int& minor, int& release, int& build);
// "Major.Minor.Release.Build"; empty when the file carries no version.
std::string GetFileVersionString(const std::string& fileName);
