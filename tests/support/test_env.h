// Per-process test environment: every test program runs with its own registry
// store, runtime folder and scratch folder, so tests never see one another.
#pragma once
#include <string>

namespace kalvar::test {

// Sets the environment up at the start of a test or benchmark program, and
// removes the scratch folder at its end.
void InitTestEnvironment();
void CleanupTestEnvironment();

// The scratch folder of this test process (created at start, removed at exit).
const std::string& TestDir();

// A fresh, empty sub-folder of TestDir().
std::string MakeTempDir(const std::string& hint = "d");

// Full path of a program or library of the build (bin folder).
std::string BinPath(const std::string& name);

// Full path of a file in the source tree.
std::string SourcePath(const std::string& rel);

// Writes a file (creating folders), returns its path.
std::string WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

}  // namespace kalvar::test
