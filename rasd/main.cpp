// kalvar-rasd: the dial-up networking service of the platform layer (see
// rasd_server.h and rasd_config.h).
//
//   kalvar-rasd [--config FILE] [--lines simulated|real] [--daemon]
//
// --lines overrides the configuration's choice of lines (simulated unless
// it says "lines=real").
// Without --config it reads $KALVAR_RASD_CONFIG, else "rasd.conf" in the
// phone-book folder when there is one, else it plays its built-in lines. With
// --daemon it detaches and returns once the socket listens (status 0), or with
// the status of the failure (its messages are then lost).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ras/ras_phone_book.h"
#include "platform/tool_options.h"
#include "rasd/rasd_config.h"
#include "rasd/rasd_server.h"

namespace {

void SignalReady(void* arg) {
  int fd = *static_cast<int*>(arg);
  if (fd >= 0) {
    char ok = 0;
    (void)!::write(fd, &ok, 1);
    ::close(fd);
    *static_cast<int*>(arg) = -1;
  }
}

std::string DefaultConfigFile() {
  if (const char* env = std::getenv("KALVAR_RASD_CONFIG"); env && *env) return env;
  // Beside the phone book: the user's own dial-up settings.
  std::string file = RasPhoneBookDir() + "rasd.conf";
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? file : "";
}

}  // namespace

const char* const kUsage =
    "usage: kalvar-rasd [--config FILE] [--lines simulated|real] [--daemon]\n"
    "       kalvar-rasd --help | --version\n";

int main(int argc, char** argv) {
  if (int rc =
          HandleToolOptions(argc, argv, "kalvar-rasd", kUsage, {"--config", "--lines", "--daemon"});
      rc >= 0)
    return rc;
  std::string configFile;
  bool daemon = false;
  std::string lines;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      configFile = argv[++i];
    } else if (std::strcmp(argv[i], "--lines") == 0 && i + 1 < argc &&
               (std::strcmp(argv[i + 1], "real") == 0 ||
                std::strcmp(argv[i + 1], "simulated") == 0)) {
      lines = argv[++i];
    } else if (std::strcmp(argv[i], "--daemon") == 0) {
      daemon = true;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (configFile.empty()) configFile = DefaultConfigFile();
  rasd::ServerOptions options;
  options.config = rasd::DefaultConfig();
  if (!configFile.empty()) {
    std::string error;
    if (!rasd::LoadConfig(configFile, &options.config, &error)) {
      std::fprintf(stderr, "kalvar-rasd: %s\n", error.c_str());
      return 2;
    }
  }
  if (!lines.empty()) options.config.realLines = lines == "real";
  int readyFd = -1;
  if (daemon) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return 1;
    pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid > 0) {
      // The parent reports whether the service came up.
      ::close(pipeFds[1]);
      char c;
      ssize_t r = ::read(pipeFds[0], &c, 1);
      int status = 0;
      if (r == 1) return 0;
      // The child ended before it listened: its status tells why.
      pid_t w = ::waitpid(pid, &status, 0);
      if (w == pid && WIFEXITED(status)) return WEXITSTATUS(status);
      return 1;
    }
    ::close(pipeFds[0]);
    ::setsid();
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::close(null);
    }
    readyFd = pipeFds[1];
    options.onReady = SignalReady;
    options.readyArg = &readyFd;
  }
  std::string error;
  int rc = rasd::RunServer(options, &error);
  if (rc != 0) std::fprintf(stderr, "kalvar-rasd: %s\n", error.c_str());
  if (readyFd >= 0) ::close(readyFd);
  return rc;
}
