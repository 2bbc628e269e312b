// The program folder of a test process. The program keeps its folder once it
// has asked for it, so a test process has one (KALVAR_PROGRAM_DIR), made at
// the first call, and each test empties it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "support/test_env.h"

namespace kalvar::test {

// A fresh folder made the program folder; Sub names a folder below a
// temporary one (a blank in it as in "Program Files"). Ends in "/".
inline std::string MakeProgramFolder(const std::string& Sub = "") {
  std::string dir = MakeTempDir("prog") + "/";
  if (!Sub.empty()) {
    dir += Sub + "/";
    std::filesystem::create_directories(dir);
  }
  setenv("KALVAR_PROGRAM_DIR", dir.c_str(), 1);
  return dir;
}

// The process's program folder, made at the first call.
inline const std::string& ProgramDir() {
  static const std::string dir = MakeProgramFolder();
  return dir;
}

// Removes everything in Dir but the entries named in Keep.
inline void EmptyFolder(const std::string& Dir, std::initializer_list<std::string> Keep = {}) {
  namespace fs = std::filesystem;
  for (const auto& e : fs::directory_iterator(Dir)) {
    bool keep = false;
    for (const std::string& k : Keep) keep = keep || e.path().filename() == k;
    if (!keep) fs::remove_all(e.path());
  }
}

}  // namespace kalvar::test
