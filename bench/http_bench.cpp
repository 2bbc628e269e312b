// A 64 MiB download from the local provider server, once through tWinInetHttp
// and once by the curl command-line tool, in the same run against the same
// server. The ratio of the two times is the figure of interest.
//
// A small request (a few hundred bytes) through tWinInetHttp and through a
// libcurl easy handle in this process, each a job of its own as the callers
// make them (one client object, a new easy handle): what the client's
// worker and the caller's wait add to a bare transfer. The ratio benchmark
// alternates the two so that both see the same load. A job of the client
// goes on the connection the job before left open; one easy handle kept
// for all requests shows that floor.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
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
    std::string small = dir_ + "/small.txt";
    {
      std::ofstream f(small, std::ios::binary);
      f << std::string(300, 's');
    }
    std::string docArg = "big.bin=" + doc;
    std::string smallArg = "small.txt=" + small;
    const char* argv[] = {bin.c_str(),    "--dir", srvDir.c_str(),   "--no-https", "--doc",
                          docArg.c_str(), "--doc", smallArg.c_str(), nullptr};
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
  std::string Url() const { return Base() + "/big.bin"; }
  std::string SmallUrl() const { return Base() + "/small.txt"; }

 private:
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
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

constexpr size_t kSmallSize = 300;

size_t CurlCollect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One easy handle, as the client's worker has one.
class CurlEasy {
 public:
  explicit CurlEasy(const std::string& url) : h_(curl_easy_init()) {
    curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, CurlCollect);
    curl_easy_setopt(h_, CURLOPT_WRITEDATA, &body_);
    curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
  }
  ~CurlEasy() { curl_easy_cleanup(h_); }
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  bool Get() {
    body_.clear();
    long code = 0;
    return curl_easy_perform(h_) == CURLE_OK &&
           curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 200 &&
           body_.size() == kSmallSize;
  }

 private:
  CURL* h_;
  std::string body_;
};

bool ClientGet(tWinInetHttp& http, const std::string& url) {
  http.Request(url, false);
  return http.ResultCode == 200 && http.ResponseData.size() == kSmallSize;
}

bool ClientJob(const std::string& url) {
  tWinInetHttp http;
  return ClientGet(http, url);
}

void BM_WinInetHttpSmallRequest(benchmark::State& state) {
  std::string url = Server().SmallUrl();
  tWinInetHttp::LoadWinInet("Kalvar-Bench");
  for (auto _ : state) {
    if (!ClientJob(url)) {
      state.SkipWithError("request failed");
      break;
    }
  }
}
BENCHMARK(BM_WinInetHttpSmallRequest)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(300);

void BM_CurlEasyKeptSmallRequest(benchmark::State& state) {
  CurlEasy curl(Server().SmallUrl());
  for (auto _ : state) {
    if (!curl.Get()) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlEasyKeptSmallRequest)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(300);

void BM_CurlEasySmallRequest(benchmark::State& state) {
  std::string url = Server().SmallUrl();
  for (auto _ : state) {
    if (!CurlEasy(url).Get()) {
      state.SkipWithError("curl failed");
      break;
    }
  }
}
BENCHMARK(BM_CurlEasySmallRequest)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(300);

// Both in turn; the reported time is the client's, ratio = client / curl.
void BM_SmallRequestRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  std::string url = Server().SmallUrl();
  tWinInetHttp::LoadWinInet("Kalvar-Bench");
  double ours = 0, floor = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool ok = ClientJob(url);
    auto t1 = Clock::now();
    ok = CurlEasy(url).Get() && ok;
    auto t2 = Clock::now();
    if (!ok) {
      state.SkipWithError("request failed");
      break;
    }
    ours += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double n = static_cast<double>(state.iterations());
  if (n > 0 && floor > 0) {
    state.counters["client_us"] = ours / n * 1e6;
    state.counters["curl_easy_us"] = floor / n * 1e6;
    state.counters["ratio"] = ours / floor;
  }
}
BENCHMARK(BM_SmallRequestRatio)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
