// Reading a value from the registry store with the key kept open, as the
// settings loads of the watch and the controller do every second, beside the
// floor of the same read as one prepared SQLite statement on a connection of
// its own. The ratio benchmark alternates the two so that both see the same
// load; the ratio is what the store's own work per call adds (handle check,
// the read transaction, the key's existence).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace {

const std::string kText = "C:\\Programme\\Kalvar\\Kalvar.exe";

class Store {
 public:
  Store() {
    char tmpl[] = "/tmp/kalvar-registry-bench-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/registry.db";
    RegSetStorePath(path_);
    HKEY k = 0;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Kalvar\\Watch", KEY_ALL_ACCESS, &k) !=
            ERROR_SUCCESS ||
        RegSetValueEx(k, "Programm", REG_SZ, kText.c_str(), DWORD(kText.size() + 1)) !=
            ERROR_SUCCESS) {
      std::fprintf(stderr, "cannot write the store\n");
      std::exit(1);
    }
    key_ = k;
    // The floor: its own connection, the value's row found once.
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db_, "SELECT key, fold FROM vals WHERE name = 'Programm'", -1, 0, &find_,
                           nullptr) != SQLITE_OK ||
        sqlite3_step(find_) != SQLITE_ROW ||
        sqlite3_prepare_v3(db_, "SELECT type, data FROM vals WHERE key = ? AND fold = ?", -1,
                           SQLITE_PREPARE_PERSISTENT, &read_, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "cannot read the store with SQLite\n");
      std::exit(1);
    }
    sqlite3_bind_int64(read_, 1, sqlite3_column_int64(find_, 0));
    sqlite3_bind_text(read_, 2, reinterpret_cast<const char*>(sqlite3_column_text(find_, 1)), -1,
                      SQLITE_TRANSIENT);
  }
  ~Store() {
    sqlite3_finalize(find_);
    sqlite3_finalize(read_);
    sqlite3_close(db_);
    RegCloseKey(key_);
    std::filesystem::remove_all(dir_);
  }

  bool Read(std::vector<char>& buf) {
    DWORD size = DWORD(buf.size()), type = 0;
    return RegQueryValueEx(key_, "Programm", &type, buf.data(), &size) == ERROR_SUCCESS &&
           type == REG_SZ && size == kText.size() + 1;
  }
  bool BareRead(std::vector<char>& buf) {
    bool ok = sqlite3_step(read_) == SQLITE_ROW;
    if (ok) {
      const int n = sqlite3_column_bytes(read_, 1);
      ok = sqlite3_column_int(read_, 0) == REG_SZ && size_t(n) == kText.size() + 1;
      if (ok) std::copy_n(static_cast<const char*>(sqlite3_column_blob(read_, 1)), n, buf.data());
    }
    sqlite3_reset(read_);
    return ok;
  }

 private:
  std::string dir_, path_;
  HKEY key_ = 0;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* read_ = nullptr;
};

Store& TheStore() {
  static Store store;
  return store;
}

void BM_RegistryRead(benchmark::State& state) {
  std::vector<char> buf(256);
  Store& s = TheStore();
  const uint64_t opens = RegStoreOpens();
  for (auto _ : state)
    if (!s.Read(buf)) {
      state.SkipWithError("read failed");
      break;
    }
  state.counters["store_opens"] = double(RegStoreOpens() - opens);
}
BENCHMARK(BM_RegistryRead);

void BM_SqliteBareRead(benchmark::State& state) {
  std::vector<char> buf(256);
  Store& s = TheStore();
  for (auto _ : state)
    if (!s.BareRead(buf)) {
      state.SkipWithError("read failed");
      break;
    }
}
BENCHMARK(BM_SqliteBareRead);

// Batches of both in turn; the reported time is the store's, ratio = store / floor.
void BM_RegistryReadRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 200;
  std::vector<char> buf(256);
  Store& s = TheStore();
  double ours = 0, floor = 0;
  for (auto _ : state) {
    bool ok = true;
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) ok = s.Read(buf) && ok;
    auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) ok = s.BareRead(buf) && ok;
    auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("read failed");
      break;
    }
    ours += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / kBatch);
  }
  if (floor > 0) {
    const double reads = double(state.iterations()) * kBatch;
    state.counters["store_ns"] = ours / reads * 1e9;
    state.counters["sqlite_ns"] = floor / reads * 1e9;
    state.counters["ratio"] = ours / floor;
  }
}
BENCHMARK(BM_RegistryReadRatio)->UseManualTime()->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
