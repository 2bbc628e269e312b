// What the server loop of kalvar-rasd needs from a kind of line: the answers
// to the protocol's requests, its timers, and the descriptors it wants
// watched (the status pipes and process descriptors of real links). The
// simulated lines and the real lines through pppd are the two kinds.
#pragma once
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ras/rasd_protocol.h"
#include "rasd/rasd_config.h"

namespace rasd {

using Clock = std::chrono::steady_clock;

struct LineSink {
  // A line to a client (an "event" of its dial).
  std::function<void(int client, const RasdMessage&)> send;
  // The dial stream of that client ends (its connection is gone).
  std::function<void(int client)> endStream;
};

class LineKind {
 public:
  virtual ~LineKind() = default;

  // The handle the next connection gets.
  virtual uint32_t NextHandle() const = 0;
  // One request of a client: the reply lines, the final one last. A dial
  // makes the client the receiver of that connection's notifications.
  virtual std::vector<RasdMessage> Handle(int client, const RasdMessage& request,
                                          bool* shutdown) = 0;
  // The client's socket has closed.
  virtual void ClientGone(int client) = 0;
  // Runs everything due by now; returns the milliseconds until the next
  // timer, or -1 when none is pending.
  virtual int RunDue(Clock::time_point now) = 0;
  // Whether a connection exists (the service must not end while one does).
  virtual bool InUse() const = 0;
  // The descriptors to wait on besides the clients' sockets.
  virtual void WatchedFds(std::vector<pollfd>* fds) const { (void)fds; }
  // One of them is ready (revents as poll gave them).
  virtual void FdReady(int fd, short revents) {
    (void)fd;
    (void)revents;
  }
};

// The kind the configuration names; handles are issued from firstHandle on,
// wrapping from lastHandle to lowestHandle.
std::unique_ptr<LineKind> MakeLines(const Config& config, LineSink sink, uint32_t firstHandle,
                                    uint32_t lowestHandle, uint32_t lastHandle);

}  // namespace rasd
