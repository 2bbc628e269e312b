// The state of kalvar-rasd: its devices and ports, the connections it owns and
// the dial of each, driven by the configured behaviour of the dialled number.
// It knows nothing of sockets: the server hands it requests by client number
// and gives it the time; it answers with reply lines and sends the state
// notifications of a dial to the client that dialled through the sink.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ras/rasd_protocol.h"
#include "rasd/rasd_config.h"
#include "rasd/rasd_line_kind.h"

namespace rasd {

// The simulated lines.
class LineService : public LineKind {
 public:
  using Sink = LineSink;

  // Handles are issued from firstHandle on, wrapping from lastHandle to
  // lowestHandle (skipping any still in use).
  LineService(Config config, Sink sink, uint32_t firstHandle = 0x10001,
              uint32_t lowestHandle = 0x10000, uint32_t lastHandle = 0x7FFFFFFF);
  ~LineService() override;

  uint32_t NextHandle() const override { return nextHandle_; }
  std::vector<RasdMessage> Handle(int client, const RasdMessage& request, bool* shutdown) override;
  void ClientGone(int client) override;
  bool InUse() const override;
  int RunDue(Clock::time_point now) override;

 private:
  struct Conn;
  struct Step {
    int delayMs;
    uint32_t state;
    uint32_t sub;
    uint32_t error;
  };

  Conn* Find(uint32_t handle);
  uint32_t IssueHandle();
  std::vector<RasdMessage> Dial(int client, const RasdMessage& req, Clock::time_point now);
  std::vector<RasdMessage> Control(const RasdMessage& req, Clock::time_point now, bool* shutdown);
  std::vector<std::pair<int, int>> TakePorts(const std::vector<std::string>& devices,
                                             uint32_t* error);
  void ApplyStep(Conn& c, const Step& s, Clock::time_point at);
  void Drop(Conn& c, uint32_t error, Clock::time_point now);
  void HangUp(Conn& c, Clock::time_point now);
  void StopCounting(Conn& c, Clock::time_point now);
  void Notify(Conn& c, uint32_t state, uint32_t sub, uint32_t error);
  uint64_t Recv(const Conn& c, Clock::time_point now) const;
  uint64_t Sent(const Conn& c, Clock::time_point now) const;
  int DeviceIndex(const std::string& name) const;
  std::string PortName(int device, int channel) const;

  Config config_;
  Sink sink_;
  std::vector<std::unique_ptr<Conn>> conns_;  // in the order they were made
  std::vector<std::vector<uint32_t>> ports_;  // per device, per channel: the handle using it
  uint32_t nextHandle_;
  uint32_t lowestHandle_, lastHandle_;
  uint32_t ipCounter_ = 0;
  int64_t totalRecvOffset_ = 0, totalSentOffset_ = 0;
  uint64_t closedRecv_ = 0, closedSent_ = 0;
};

}  // namespace rasd
