// The socket side of kalvar-rasd: one Unix socket in the user's private
// runtime folder, peers of other users refused (SO_PEERCRED), one thread that
// polls the clients and runs the timers of the line service. Only one service
// runs per runtime folder (a lock held for its life); it ends on SIGTERM or
// SIGINT, on a "shutdown" control request, and when its socket file is gone
// (the runtime folder was removed). Connection handles go on across restarts
// (the next one is kept in the lock file), so a handle from an earlier run is
// refused; a client whose unread replies pile up beyond a bound is dropped,
// and so is one that sends a line beyond kRasdMaxLine. With idle_exit set it
// also ends once neither a connection nor a request has been there for that
// long (an open client connection without requests does not count). The
// control request "clients" answers with the connections accepted since the
// start ("accepted") and those open now ("open").
#pragma once
#include <string>

#include "rasd/rasd_config.h"

namespace rasd {

struct ServerOptions {
  Config config;
  // Called once the socket listens (the daemon's parent waits for it).
  void (*onReady)(void* arg) = nullptr;
  void* readyArg = nullptr;
};

// Runs until the service ends. Returns the exit status: 0, 1 for a set-up
// failure (message in *error), 3 when another service already runs.
int RunServer(const ServerOptions& options, std::string* error);

}  // namespace rasd
