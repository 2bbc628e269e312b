// kalvar-provider: plays the provider's web scripts on 127.0.0.1 (see
// provider_server.h). Ends on SIGTERM or SIGINT.
#include <unistd.h>

#include <pthread.h>
#include <csignal>
#include <cstdio>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "sim/provider/provider_options.h"
#include "sim/provider/provider_scripts.h"
#include "sim/provider/provider_server.h"
#include "sim/provider/provider_site.h"

namespace {

const char* const kUsage =
    "usage: kalvar-provider --dir DIR [--config FILE] [--http-port N] [--https-port N]\n"
    "         [--no-https] [--base PATH]... [--authkey KEY] [--doc NAME=FILE]...\n"
    "         [--fault RULE]... [--cert FILE --certkey FILE [--ca FILE]]\n"
    "         [--account \"USER PASSWORD PRODUCT\"]... [--session \"ID USER PASSWORD\"]...\n"
    "         [--tariff \"PRODUCT 'SHORT NAME' [NAME=VALUE]...\"]... [--country CC]...\n"
    "         [--update \"APP BUILD FORCE FILE\"]... [--mailbox \"USER PASSWORD [STATE]\"]...\n"
    "         [--signup-product ID] [--timetable DESCRIPTION] [--archive-password PW]\n"
    "         [--tablewriter PROGRAM] [--hotline-recipient R]...\n"
    "         [--update-signature good|untrusted|tampered|nocodesign|detached|none]\n"
    "         [--update-statement file|size|build|sha256=VALUE]...\n"
    "         [--update-installer FILE]\n";

// The folder of this program, where its sibling tools are.
std::string SelfDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--version") {
    std::printf("kalvar-provider %s\n", KALVAR_VERSION);
    return 0;
  }
  provider::ProviderOptions opts;
  std::string error;
  if (!provider::ParseArguments(argc, argv, opts, error)) {
    std::fprintf(stderr, "kalvar-provider: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  // Signals are taken by one thread; every other thread inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  if (!provider::PrepareSite(opts, SelfDir(), error)) {
    std::fprintf(stderr, "kalvar-provider: %s\n", error.c_str());
    return 1;
  }
  provider::ProviderServer server(opts);
  provider::AddProviderScripts(server, opts);
  if (!server.Start(error)) {
    std::fprintf(stderr, "kalvar-provider: %s\n", error.c_str());
    return 1;
  }
  std::atomic<bool> done{false};
  std::thread signals([&] {
    int sig = 0;
    sigwait(&set, &sig);
    // A stop that comes before the listeners run is repeated until they end.
    while (!done) {
      server.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  server.Run();
  done = true;
  // Wake the signal thread if the server ended on its own.
  pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  return 0;
}
