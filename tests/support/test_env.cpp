/*
 * Gives a test process its own folder under /tmp and points the registry, runtime and config
 * variables into it. InitTestEnvironment has to run first: the folder helpers build on the path it
 * stores, and until then that path is empty. Cleanup removes the whole tree.
 */
#include "support/test_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace kalvar::test {

namespace {
std::string g_dir;
std::atomic<int> g_counter{0};
}  // namespace

void InitTestEnvironment() {
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/kalvar-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  g_dir = tmpl;
  // Only set what the caller has not: a test that starts child processes
  // passes its own environment down to them.
  setenv("KALVAR_TEST_DIR", g_dir.c_str(), 1);
  setenv("KALVAR_REGISTRY", (g_dir + "/registry.db").c_str(), 1);
  std::string run = g_dir + "/run";
  mkdir(run.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  std::string cfg = g_dir + "/config";
  mkdir(cfg.c_str(), 0700);
  setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
}

void CleanupTestEnvironment() {
  // The variable keeps the folder whatever its value, since only its presence is tested.
  if (g_dir.empty() || getenv("KALVAR_KEEP_TEST_DIR")) return;
  // With an error code, a failed removal is ignored instead of thrown.
  std::error_code ec;
  fs::remove_all(g_dir, ec);
}

const std::string& TestDir() { return g_dir; }

std::string MakeTempDir(const std::string& hint) {
  // One counter serves all hints: "prog" and then "d" give prog1 and d2.
  std::string d = g_dir + "/" + hint + std::to_string(++g_counter);
  fs::create_directories(d);
  return d;
}

std::string BinPath(const std::string& name) { return std::string(KALVAR_BIN_DIR) + "/" + name; }

std::string SourcePath(const std::string& rel) {
  return std::string(KALVAR_SOURCE_DIR) + "/" + rel;
}

std::string WriteFile(const std::string& path, const std::string& content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace kalvar::test
