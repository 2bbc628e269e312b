// TMagRasPer: the traffic counters of the RAS pack. Position 0 counts all
// connections together ("RAS Total"); positions 1 to 30 count one port each.
// On Windows 2000 and later the caller names the connections of positions
// 1, 2, ... with SetPortHandles; on NT 4 the positions are the system's ports
// in device order (with their port names); on Windows 9x they are the current
// connections in system order. Each position counts the bytes received and
// sent since its last reset (a position that has moved to another connection
// counts that one's bytes since its connect).
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ras/ras.h"

class TMagRasPer {
 public:
  static constexpr int MaxPorts = 30;

  // True when the counters can be read.
  bool TestPerfStats();
  void SetPortHandles(const std::vector<HRASCONN>& handles);
  // Reads every position; false (with LastErrorText) when they cannot be read.
  bool GetPerfStats();
  uint64_t StatsRecv(int position) const;
  uint64_t StatsXmit(int position) const;
  std::string PortName(int position) const;
  HRASCONN PortHandle(int position) const;
  std::string LastErrorText() const;
  // Restarts the counters of one position (reading them first), or of all.
  bool ResetPerfStats(int position);
  bool ResetAllPerfStats();

 private:
  struct Position {
    HRASCONN handle = 0;
    std::string port;
    uint64_t recv = 0, sent = 0;  // as read
    HRASCONN baseHandle = 0;
    uint64_t baseRecv = 0, baseSent = 0;  // at the last reset
  };
  bool Read();

  mutable std::mutex m_;
  std::vector<HRASCONN> handles_;
  bool handlesSet_ = false;
  Position positions_[MaxPorts + 1];
  std::string lastError_;
};
