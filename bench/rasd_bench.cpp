// How many dial-and-hang-up cycles per second kalvar-rasd sustains with zero
// delays: each cycle is a synchronous RasDial through the platform layer (up
// to the connected state) and its RasHangUp.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/ras/ras.h"
#include "platform/ras/rasd_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A service of the benchmark's own, in a private runtime folder.
class Service {
 public:
  Service() {
    char tmpl[] = "/tmp/kalvar-rasd-bench-XXXXXX";
    // mkdtemp fills in the X characters in place, so the template has to be a writable array.
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ + "/run");
    fs::permissions(dir_ + "/run", fs::perms::owner_all);
    // The spawned service inherits these variables and this process uses them too, so they must be
    // set before the spawn and before the first Ras call.
    setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    setenv("KALVAR_RAS_DIR", (dir_ + "/ras").c_str(), 1);
    setenv("KALVAR_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
    // The temporary stream is destroyed at the end of this statement, so the file is complete on
    // disk before the service starts.
    std::ofstream(dir_ + "/rasd.conf") << "[devices]\nBench-ISDN=isdn,30\n"
                                          "[default]\nanswer=0\nstep=0\nclose=0\n";
    std::string program = fs::read_symlink("/proc/self/exe").parent_path() / "kalvar-rasd";
    std::string config = dir_ + "/rasd.conf", opt = "--config";
    char* argv[] = {program.data(), opt.data(), config.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    // Polls until the service answers, sleeping 10 ms between tries, at most 500 times or about 5
    // seconds in all.
    for (int i = 0; i < 500 && RasdCall(RasdMessage("info")) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RASENTRY e;
    e.szDeviceName = "Bench-ISDN";
    e.szDeviceType = "isdn";
    e.szLocalPhoneNumber = "0301234";
    RasSetEntryProperties(nullptr, "Bench", e);
  }
  // The service is ended and reaped before its folder is removed. The error_code overload keeps a
  // failed removal from throwing out of the destructor.
  ~Service() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
  pid_t pid_ = 0;
};

Service& TheService() {
  static Service s;
  return s;
}

void BM_DialAndHangUp(benchmark::State& state) {
  // Starts the service outside the timed loop. With four threads one of them constructs the static
  // and the others wait for it.
  TheService();
  RASDIALPARAMS params;
  RasSetText(params.szEntryName, "Bench");
  for (auto _ : state) {
    HRASCONN h = 0;
    DWORD rc = RasDial(nullptr, nullptr, &params, 0, nullptr, &h);
    if (rc == 0) rc = RasHangUp(h);
    if (rc) {
      state.SkipWithError(("RAS error " + std::to_string(rc)).c_str());
      break;
    }
  }
  // The counts of the threads are summed before the division by real time: 4 threads with 500
  // cycles each in 2 seconds give 1000.
  state.counters["cycles/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DialAndHangUp)->UseRealTime()->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
