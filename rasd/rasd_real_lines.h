// Real lines: each link is one pppd, started with "call" on our peers files,
// the password through a pipe, and watched through our status plugin's pipe,
// the chat wrapper's result pipe and a process descriptor. States and
// addresses come from the plugin, counters from the interface's statistics,
// the reason a link ended from the error table in rasd_ppp.h.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "rasd/rasd_devices.h"
#include "rasd/rasd_line_kind.h"
#include "rasd/rasd_ppp.h"

namespace rasd {

class RealLines : public LineKind {
 public:
  RealLines(Config config, LineSink sink, uint32_t firstHandle, uint32_t lowestHandle,
            uint32_t lastHandle);
  // Ends every pppd it started (a bounded wait, then SIGKILL).
  ~RealLines() override;

  uint32_t NextHandle() const override { return nextHandle_; }
  std::vector<RasdMessage> Handle(int client, const RasdMessage& request, bool* shutdown) override;
  void ClientGone(int client) override;
  bool InUse() const override;
  int RunDue(Clock::time_point now) override;
  void WatchedFds(std::vector<pollfd>* fds) const override;
  void FdReady(int fd, short revents) override;

 private:
  struct Link;
  struct Conn;

  Conn* Find(uint32_t handle);
  uint32_t IssueHandle();
  std::vector<RasdMessage> Dial(int client, const RasdMessage& req);
  uint32_t Start(Conn& c, size_t channel);
  void OnStatus(Conn& c, Link& l, const StatusLine& st);
  void OnExit(Conn& c, Link& l, int waitStatus);
  void Advance(Conn& c, uint32_t state, uint32_t sub);
  void Notify(Conn& c, uint32_t state, uint32_t sub, uint32_t error);
  void Fail(Conn& c, uint32_t error);
  void Drop(Conn& c, uint32_t error);
  void HangUp(Conn& c);
  void ReadCounters(Conn& c);
  bool InUse(const RealDevice& d) const;
  void Reap(Link& l, bool wait);

  Config config_;
  LineSink sink_;
  std::vector<std::unique_ptr<Conn>> conns_;
  uint32_t nextHandle_, lowestHandle_, lastHandle_;
  uint64_t closedRecv_ = 0, closedSent_ = 0;
};

}  // namespace rasd
