/*
 * Takes readings of the RAS byte counters and reports them per position, relative to a stored
 * base. Read fills positions_ with the raw counts; the reset methods call it and then copy the
 * reading into the base. StatsRecv and StatsXmit only subtract the base from the last reading, so
 * they stay the same until the next GetPerfStats or reset. One mutex guards all members, and Read
 * expects its caller to hold it.
 */
#include "platform/ras/mag_ras_per.h"

#include "platform/ras/mag_ras_api.h"

namespace {
// A count below its base gives 0 instead of wrapping: now 100 and base 300 would otherwise become
// a huge unsigned number.
uint64_t Since(uint64_t now, uint64_t base) { return now >= base ? now - base : 0; }
}  // namespace

bool TMagRasPer::TestPerfStats() {
  RAS_STATS total;
  return RasGetConnectionStatistics(0, &total) == 0;
}

void TMagRasPer::SetPortHandles(const std::vector<HRASCONN>& handles) {
  std::lock_guard<std::mutex> lock(m_);
  handles_ = handles;
  // Connections after the 30th get no position; they still count in the total.
  if (handles_.size() > MaxPorts) handles_.resize(MaxPorts);
  // From now on the list applies even when it is empty: positions 1 to 30 then read 0 instead of
  // following the current connections.
  handlesSet_ = true;
}

bool TMagRasPer::Read() {
  DWORD rc = 0;
  std::vector<std::pair<HRASCONN, std::string>> slots;  // per position 1..
  std::vector<RAS_STATS> stats;
  {
    if (MagRasOSVersion() == OSNT4) {
      // Port k of the system's list becomes position k + 1; handles given with SetPortHandles are
      // not used here.
      std::vector<RASPORTSTATS> ports;
      rc = RasEnumPortStatistics(&ports);
      for (const auto& p : ports) {
        slots.emplace_back(p.hrasconn, p.szPortName);
        stats.push_back(p.stats);
      }
    } else {
      std::vector<HRASCONN> handles = handles_;
      if (!handlesSet_) {
        std::vector<RASCONN> conns;
        rc = RasEnumConnections(&conns);
        for (const auto& c : conns) handles.push_back(c.hrasconn);
      }
      for (HRASCONN h : handles) {
        if (rc) break;
        RAS_STATS s;
        // A connection that has just gone counts nothing.
        if (RasGetConnectionStatistics(h, &s) != 0) s = RAS_STATS();
        slots.emplace_back(h, "");
        stats.push_back(s);
      }
    }
  }
  // The total last, so that it holds at least what the positions counted.
  RAS_STATS total;
  if (rc == 0) rc = RasGetConnectionStatistics(0, &total);
  // On an error positions_ keeps the previous reading, so the counters do not jump to 0.
  if (rc) {
    std::string text;
    lastError_ = "RAS-Fehler " + std::to_string(rc) +
                 (RasGetErrorString(rc, &text) == 0 ? " - " + text : "");
    return false;
  }
  // The handle of position 0 stays 0, so its base is always applied.
  positions_[0].recv = total.dwBytesRcved;
  positions_[0].sent = total.dwBytesXmited;
  for (int i = 1; i <= MaxPorts; ++i) {
    Position& p = positions_[i];
    size_t k = static_cast<size_t>(i - 1);
    // Positions past the end of the list are emptied, so an ended connection leaves no old count
    // behind.
    p.handle = k < slots.size() ? slots[k].first : 0;
    p.port = k < slots.size() ? slots[k].second : "";
    p.recv = k < stats.size() ? stats[k].dwBytesRcved : 0;
    p.sent = k < stats.size() ? stats[k].dwBytesXmited : 0;
  }
  lastError_.clear();
  return true;
}

bool TMagRasPer::GetPerfStats() {
  std::lock_guard<std::mutex> lock(m_);
  return Read();
}

uint64_t TMagRasPer::StatsRecv(int position) const {
  std::lock_guard<std::mutex> lock(m_);
  if (position < 0 || position > MaxPorts) return 0;
  const Position& p = positions_[position];
  // The base holds only for the connection it was taken from. With base 500 from handle 7, a
  // reading of 800 gives 300; once the position shows handle 9 with 200 bytes, the result is 200.
  return Since(p.recv, p.baseHandle == p.handle ? p.baseRecv : 0);
}

uint64_t TMagRasPer::StatsXmit(int position) const {
  std::lock_guard<std::mutex> lock(m_);
  if (position < 0 || position > MaxPorts) return 0;
  const Position& p = positions_[position];
  return Since(p.sent, p.baseHandle == p.handle ? p.baseSent : 0);
}

std::string TMagRasPer::PortName(int position) const {
  std::lock_guard<std::mutex> lock(m_);
  return position >= 1 && position <= MaxPorts ? positions_[position].port : "";
}

HRASCONN TMagRasPer::PortHandle(int position) const {
  std::lock_guard<std::mutex> lock(m_);
  return position >= 1 && position <= MaxPorts ? positions_[position].handle : 0;
}

std::string TMagRasPer::LastErrorText() const {
  std::lock_guard<std::mutex> lock(m_);
  return lastError_;
}

bool TMagRasPer::ResetPerfStats(int position) {
  std::lock_guard<std::mutex> lock(m_);
  // The reading renews every position, though only this one gets a new base.
  if (position < 0 || position > MaxPorts || !Read()) return false;
  Position& p = positions_[position];
  p.baseHandle = p.handle;
  p.baseRecv = p.recv;
  p.baseSent = p.sent;
  return true;
}

bool TMagRasPer::ResetAllPerfStats() {
  std::lock_guard<std::mutex> lock(m_);
  if (!Read()) return false;
  for (auto& p : positions_) {
    p.baseHandle = p.handle;
    p.baseRecv = p.recv;
    p.baseSent = p.sent;
  }
  return true;
}
