// A 64 MiB download from the local provider server, once through tWinInetHttp
// and once by the curl command-line tool, in the same run against the same
// server. The ratio of the two times is the figure of interest.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/win_inet_http.h"

extern char** environ;

namespace {

constexpr size_t kSize = 64u << 20;

class Provider {
 public:
  Provider() {
    char tmpl[] = "/tmp/kalvar-http-bench-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::string doc = dir_ + "/big.bin";
    {
      std::ofstream f(doc, std::ios::binary);
      std::string block(1 << 20, '\0');
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
      for (size_t i = 0; i < kSize / block.size(); ++i)
        f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    std::string bin = self + "/kalvar-provider";
    std::string srvDir = dir_ + "/srv";
    std::string docArg = "big.bin=" + doc;
    const char* argv[] = {bin.c_str(), "--dir",        srvDir.c_str(), "--no-https",
                          "--doc",     docArg.c_str(), nullptr};
    if (posix_spawn(&pid_, bin.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      std::fprintf(stderr, "cannot start %s\n", bin.c_str());
      std::exit(1);
    }
    for (int i = 0; i < 2000 && port_ == 0; ++i) {
      std::ifstream ports(srvDir + "/ports");
      std::string line;
      while (std::getline(ports, line))
        if (line.rfind("http=", 0) == 0) port_ = std::stoi(line.substr(5));
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port_ == 0) {
      std::fprintf(stderr, "kalvar-provider did not start\n");
      std::exit(1);
    }
  }
  ~Provider() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(dir_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.bin"; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

Provider& Server() {
  static Provider provider;
  return provider;
}

void BM_WinInetHttpDownload(benchmark::State& state) {
  std::string url = Server().Url();
  tWinInetHttp::LoadWinInet("Kalvar-Bench");
  for (auto _ : state) {
    tWinInetHttp http;
    http.MaxResponseSize = kSize;
    http.Request(url, false);
    if (http.ResultCode != 200 || http.ResponseData.size() != kSize) {
      state.SkipWithError("download failed");
      break;
    }
    benchmark::DoNotOptimize(http.ResponseData.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_WinInetHttpDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_CurlToolDownload(benchmark::State& state) {
  std::string url = Server().Url();
  for (auto _ : state) {
    const char* argv[] = {"curl", "-s", "-f", "-o", "/dev/null", url.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_CurlToolDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
