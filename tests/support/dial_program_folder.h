// A program folder for tests that dial through the engine: its own folder
// (KALVAR_PROGRAM_DIR) with the hook library beside it, since the program's
// phone-book entry names that library for its dials, and its own phone book
// (KALVAR_RAS_DIR).
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/program_folder.h"
#include "support/test_env.h"

namespace kalvar::test {

// Returns the program folder with a trailing "/".
inline std::string MakeDialProgramFolder() {
  const std::string programDir = MakeProgramFolder();
  setenv("KALVAR_RAS_DIR", MakeTempDir("ras").c_str(), 1);
  std::filesystem::copy_file(BinPath("libHooklib.so"), programDir + "libHooklib.so");
  return programDir;
}

}  // namespace kalvar::test
