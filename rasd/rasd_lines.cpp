/*
 * Plays dials against simulated lines by working out each dial in advance as a queue of timed
 * steps and running them as the clock passes their due times. Handle first calls RunDue to bring
 * the connections up to date, then answers from their state. There is no timer here, so the caller
 * has to call RunDue again after the wait it returns. The port table is shared by the methods: its
 * rows run parallel to the configured devices, and a slot holds 0 when free or the handle of the
 * connection on it. A connection gives up its ports and its place in the list only in RunDue, once
 * a hang-up has started its closing delay and that delay has passed.
 */
#include "rasd/rasd_lines.h"

#include <algorithm>

#include "platform/ras/ras.h"

namespace rasd {

namespace {

// A dial goes from Dialing to Connected or Failed, and a lost line becomes Dropped. Failed and
// Dropped connections keep their handle and ports so that the client can still ask for the error;
// Closing is entered only through HangUp and is left only by removal.
enum class Phase { Dialing, Connected, Failed, Dropped, Closing };

// Fractions of a millisecond are cut off towards zero, so 1.9 ms counts as 1; RunDue makes up for
// that when it works out a wait.
int64_t MsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

RasdMessage Ok() { return RasdMessage("ok"); }

// The handle a request names; 0 (no connection has it) when it names none
// or one beyond 32 bits, which must not be cut down to a live one.
uint32_t HandleOf(const RasdMessage& req) {
  uint64_t h = 0;
  return req.TryGetNum("handle", UINT32_MAX, &h) ? static_cast<uint32_t>(h) : 0;
}
RasdMessage Err(uint32_t code) { return RasdMessage("err").Add("code", code); }

}  // namespace

// One connection, from the dial to the end of its closing delay. Each lives in its own heap
// object, so a reference to it stays valid when the list of connections grows.
struct LineService::Conn {
  uint32_t handle = 0;
  std::string entry, phonebook, number, user;
  std::vector<std::string> devices;        // per channel
  std::vector<std::pair<int, int>> ports;  // per channel: device, channel
  // A copy of the matched behaviour, so a change to the configuration reaches a live connection
  // only when it is applied here too.
  Behaviour beh;
  Phase phase = Phase::Dialing;
  uint32_t state = RASCS_OpenPort;
  uint32_t error = 0;
  int client = -1;  // the dialling client that receives the notifications
  // Steps still to come; each delay counts from the due time of the step before it.
  std::deque<Step> steps;
  // Due time of the front step, without meaning once the queue is empty.
  Clock::time_point nextStep;
  Clock::time_point dropAt;
  bool dropPending = false;
  // Set by HangUp and read only in the Closing phase.
  Clock::time_point closeAt;
  // Stays true once set, so the addresses can still be asked for after a drop.
  bool projected = false;
  std::string ip, serverIp;
  // Bytes settled so far. While counting is true, the rate times the time since countFrom comes on
  // top.
  uint64_t recvBase = 0, sentBase = 0;
  bool counting = false;
  Clock::time_point countFrom;
};

LineService::LineService(Config config, Sink sink, uint32_t firstHandle, uint32_t lowestHandle,
                         uint32_t lastHandle)
    : config_(std::move(config)),
      sink_(std::move(sink)),
      nextHandle_(firstHandle),
      lowestHandle_(lowestHandle),
      lastHandle_(lastHandle) {
  // One slot per channel, in the order of the devices, because a device index is used for both
  // tables.
  for (const auto& d : config_.devices) ports_.emplace_back(d.channels, 0);
}

// Hands out handles in ascending order, wraps after the last and skips those still in use. With
// lowest 1, last 3 and next 3 it gives 3, then 1. The range must exceed the number of live
// connections or the loop would not end, and must leave out 0, which marks a free port.
uint32_t LineService::IssueHandle() {
  uint32_t h;
  do {
    h = nextHandle_;
    nextHandle_ = h >= lastHandle_ ? lowestHandle_ : h + 1;
  } while (Find(h));
  return h;
}

LineService::~LineService() = default;

// The pointer is borrowed and must not be kept across RunDue, which may remove the connection.
// Null when no connection has the handle.
LineService::Conn* LineService::Find(uint32_t handle) {
  for (auto& c : conns_)
    if (c->handle == handle) return c.get();
  return nullptr;
}

int LineService::DeviceIndex(const std::string& name) const {
  for (size_t i = 0; i < config_.devices.size(); ++i)
    if (config_.devices[i].name == name) return static_cast<int>(i);
  return -1;
}

std::string LineService::PortName(int device, int channel) const {
  // Windows names the ports by kind: COM1, ISDN1-0, PPPoE1-0.
  const std::string& type = config_.devices[device].type;
  // Numbers count only devices of the same type listed earlier. With an ISDN adapter followed by
  // two modems, the second modem is COM2 and the adapter's second channel is ISDN1-1.
  int n = 1;
  for (int i = 0; i < device; ++i)
    if (config_.devices[i].type == type) ++n;
  if (type == "modem") return "COM" + std::to_string(n + channel);
  std::string kind = type == "isdn" ? "ISDN" : type == "pppoe" ? "PPPoE" : "PORT";
  return kind + std::to_string(n) + "-" + std::to_string(channel);
}

// Computed on demand, not accumulated by a timer. A base of 1000 at 4000 bytes per second gives
// 11000 after 2500 ms. The product is divided last to keep parts of a second, and negative spans
// are clamped because the cast to unsigned would make them huge.
uint64_t LineService::Recv(const Conn& c, Clock::time_point now) const {
  uint64_t v = c.recvBase;
  if (c.counting)
    v += c.beh.recvRate * static_cast<uint64_t>(std::max<int64_t>(0, MsBetween(c.countFrom, now))) /
         1000;
  return v;
}

uint64_t LineService::Sent(const Conn& c, Clock::time_point now) const {
  uint64_t v = c.sentBase;
  if (c.counting)
    v += c.beh.sendRate * static_cast<uint64_t>(std::max<int64_t>(0, MsBetween(c.countFrom, now))) /
         1000;
  return v;
}

// Folds the running part into the bases before clearing the flag; the other order would lose it. A
// second call changes nothing, which matters because a dropped connection is hung up later.
void LineService::StopCounting(Conn& c, Clock::time_point now) {
  c.recvBase = Recv(c, now);
  c.sentBase = Sent(c, now);
  c.counting = false;
}

// Says nothing when no client is attached, as after its program has gone or for an injected
// connection.
void LineService::Notify(Conn& c, uint32_t state, uint32_t sub, uint32_t error) {
  if (c.client < 0) return;
  RasdMessage ev("event");
  ev.Add("handle", c.handle).Add("state", state).Add("error", error).Add("sub", sub);
  sink_.send(c.client, ev);
}

// Takes one free channel per listed name, all or none. A name listed twice asks for two channels:
// an adapter with both free yields (0,0) and (0,1), and with only one free the first is given back
// and the call fails.
std::vector<std::pair<int, int>> LineService::TakePorts(const std::vector<std::string>& devices,
                                                        uint32_t* error) {
  std::vector<std::pair<int, int>> taken;
  auto giveBack = [&] {
    for (auto [d, ch] : taken) ports_[d][ch] = 0;
    taken.clear();
  };
  for (size_t i = 0; i < devices.size(); ++i) {
    int d = DeviceIndex(devices[i]);
    if (d < 0) {
      giveBack();
      *error = ERROR_DEVICE_DOES_NOT_EXIST;
      return {};
    }
    int ch = -1;
    for (size_t k = 0; k < ports_[d].size(); ++k)
      if (ports_[d][k] == 0) {
        ch = static_cast<int>(k);
        break;
      }
    if (ch < 0) {
      giveBack();
      *error = i == 0 ? ERROR_PORT_ALREADY_OPEN : ERROR_NO_ISDN_CHANNELS_AVAILABLE;
      return {};
    }
    // Marked at once so that the same device later in the list gets the next channel.
    ports_[d][ch] = 1;  // reserved; the handle is filled in by the caller
    taken.emplace_back(d, ch);
  }
  *error = 0;
  return taken;
}

// Takes the ports, makes the plan and replies with the handle. Even the first step, with delay 0,
// waits for the next RunDue, so no event is sent before the reply has been returned.
std::vector<RasdMessage> LineService::Dial(int client, const RasdMessage& req,
                                           Clock::time_point now) {
  auto c = std::make_unique<Conn>();
  c->entry = req.Get("entry");
  c->phonebook = req.Get("phonebook");
  c->number = req.Get("number");
  c->user = req.Get("user");
  c->devices = req.All("device");
  // Checked before any port is taken, so this refusal has nothing to give back.
  if (c->entry.empty() || c->devices.empty()) return {Err(ERROR_WRONG_INFO_SPECIFIED)};
  uint32_t error = 0;
  c->ports = TakePorts(c->devices, &error);
  if (error) return {Err(error)};
  c->handle = IssueHandle();
  for (auto [d, ch] : c->ports) ports_[d][ch] = c->handle;
  c->beh = MatchNumber(config_, c->number);
  c->client = client;
  c->state = RASCS_OpenPort;

  // The plan of the whole dial, made now: each step waits its delay after the
  // one before.
  const Behaviour& b = c->beh;
  const std::string password = req.Get("password");
  const int step = b.stepMs;
  const uint32_t n = static_cast<uint32_t>(c->devices.size());
  auto add = [&](int delay, uint32_t state, uint32_t sub, uint32_t err = 0) {
    c->steps.push_back({delay, state, sub, err});
  };
  // afterAnswer tells failures of the far side, which come after the answer delay, from those of
  // the own device, which come after an ordinary step.
  uint32_t lineError = 0;
  bool afterAnswer = true;
  if (b.result == "busy")
    lineError = ERROR_LINE_BUSY;
  else if (b.result == "noanswer")
    lineError = ERROR_NO_ANSWER;
  else if (b.result == "nodialtone")
    lineError = ERROR_NO_DIALTONE, afterAnswer = false;
  else if (b.result == "deviceerror")
    lineError = ERROR_FROM_DEVICE, afterAnswer = false;
  // With one device and the default delays the steps fall at 0, 100, 200 and 1000 ms, and
  // Connected follows at 1500. A busy line ends the plan at 1000 with the error. A line error
  // stops at the first device, so further channels are not dialled.
  for (uint32_t k = 1; k <= n; ++k) {
    add(k == 1 ? 0 : step, RASCS_OpenPort, k);
    add(step, RASCS_PortOpened, k);
    add(step, RASCS_ConnectDevice, k);
    if (lineError) {
      add(afterAnswer ? b.answerMs : step, RASCS_ConnectDevice, k, lineError);
      break;
    }
    add(b.answerMs, RASCS_DeviceConnected, k);
  }
  if (!lineError) {
    add(step, RASCS_AllDevicesConnected, 0);
    if (b.result == "pppfail") {
      // The reported error depends on the type of the first device only.
      bool pppoe = config_.devices[c->ports[0].first].type == "pppoe";
      add(step, RASCS_AllDevicesConnected, 0,
          pppoe ? ERROR_PORT_DISCONNECTED : ERROR_PPP_LCP_TERMINATED);
    } else {
      add(step, RASCS_Authenticate, 0);
      // One account matching both user pattern and password is enough, wherever it stands in the
      // list. With checking on and no accounts, every dial is refused.
      bool accepted = !b.checkAuth;
      for (const auto& [user, pw] : config_.accounts)
        if (GlobMatch(user, c->user) && pw == password) accepted = true;
      if (!accepted) {
        add(step, RASCS_Authenticate, 0, ERROR_AUTHENTICATION_FAILURE);
      } else {
        add(step, RASCS_Authenticated, 0);
        add(step, RASCS_Projected, 0);
        if (n > 1)
          for (uint32_t k = 1; k <= n; ++k) add(step, RASCS_SubEntryConnected, k);
        add(step, RASCS_Connected, 0);
      }
    }
  }
  // The queue cannot be empty here, since at least one device was required above.
  c->nextStep = now + std::chrono::milliseconds(c->steps.front().delayMs);
  RasdMessage reply = Ok();
  reply.Add("handle", c->handle);
  conns_.push_back(std::move(c));
  return {reply};
}

// Takes the time the step was due, not the current time, so a late call does not shift the byte
// count or the drop.
void LineService::ApplyStep(Conn& c, const Step& s, Clock::time_point at) {
  c.state = s.state;
  if (s.error) {
    c.error = s.error;
    c.phase = Phase::Failed;
    c.steps.clear();
    Notify(c, s.state, s.sub, s.error);
    // Nobody is left to hang up a failed dial whose program has gone.
    if (c.client < 0) HangUp(c, at);
    return;
  }
  // Both prefixes are reserved for documentation and belong to no real host. The counter varies
  // the last byte: its first value, 1, gives 11 for the client and 2 for the server.
  if (s.state == RASCS_Projected) {
    ++ipCounter_;
    c.projected = true;
    c.ip = "192.0.2." + std::to_string(10 + ipCounter_ % 240);
    c.serverIp = "198.51.100." + std::to_string(1 + ipCounter_ % 250);
  }
  if (s.state == RASCS_Connected) {
    c.phase = Phase::Connected;
    c.counting = true;
    c.countFrom = at;
    // The setting may be a fraction: 0.5 becomes 500 ms.
    if (c.beh.dropSeconds > 0) {
      c.dropPending = true;
      c.dropAt = at + std::chrono::milliseconds(static_cast<int64_t>(c.beh.dropSeconds * 1000));
    }
  }
  Notify(c, s.state, s.sub, 0);
}

// Ends the line from the far side. With a client attached the connection stays, ports included,
// until it is hung up; without one it starts closing at once.
void LineService::Drop(Conn& c, uint32_t error, Clock::time_point now) {
  if (c.phase == Phase::Closing) return;
  StopCounting(c, now);
  c.steps.clear();
  c.dropPending = false;
  c.phase = Phase::Dropped;
  c.state = RASCS_Disconnected;
  c.error = error;
  Notify(c, RASCS_Disconnected, 0, error);
  if (c.client < 0) HangUp(c, now);
}

// A repeated call returns early, so it cannot put off the closing time. The client gets no event,
// only the end of its stream.
void LineService::HangUp(Conn& c, Clock::time_point now) {
  if (c.phase == Phase::Closing) return;
  StopCounting(c, now);
  c.steps.clear();
  c.dropPending = false;
  c.phase = Phase::Closing;
  c.state = RASCS_Disconnected;
  c.error = 0;
  c.closeAt = now + std::chrono::milliseconds(c.beh.closeMs);
  if (c.client >= 0) {
    int client = c.client;
    // Cleared before the sink is called, so a ClientGone arriving from there no longer finds this
    // connection.
    c.client = -1;
    sink_.endStream(client);
  }
}

void LineService::ClientGone(int client) {
  auto now = Clock::now();
  for (auto& c : conns_) {
    if (c->client != client) continue;
    // Cleared first, so that HangUp does not try to end the stream of a closed socket.
    c->client = -1;
    // A dial in progress goes on (the connection outlives its program); a
    // failed or dropped one has nobody left to hang it up.
    if (c->phase == Phase::Failed || c->phase == Phase::Dropped) HangUp(*c, now);
  }
}

// Works through steps, drop and close in that order, so one late call can carry a connection
// through all of them.
int LineService::RunDue(Clock::time_point now) {
  int64_t next = -1;
  auto consider = [&](Clock::time_point t) {
    // The extra millisecond offsets the truncation: a timer due in 0.4 ms would otherwise give a
    // wait of 0 and wake the caller too early.
    int64_t ms = std::max<int64_t>(0, MsBetween(now, t) + 1);
    if (next < 0 || ms < next) next = ms;
  };
  for (size_t i = 0; i < conns_.size();) {
    Conn& c = *conns_[i];
    // Each due time builds on the planned one, so delays do not add up. With steps due at 100 and
    // 200 and a call at 250, both run and a following 100 ms step is due at 300.
    while (!c.steps.empty() && c.nextStep <= now) {
      // A copy, because a failing step clears the queue.
      Step s = c.steps.front();
      c.steps.pop_front();
      Clock::time_point at = c.nextStep;
      ApplyStep(c, s, at);
      if (!c.steps.empty()) c.nextStep = at + std::chrono::milliseconds(c.steps.front().delayMs);
    }
    // Uses the planned drop time. Without a client this also sets the closing time, which may
    // already have passed, so the check for closing has to come after it.
    if (c.dropPending && c.dropAt <= now) Drop(c, 0, c.dropAt);
    if (c.phase == Phase::Closing && c.closeAt <= now) {
      for (auto [d, ch] : c.ports)
        if (ports_[d][ch] == c.handle) ports_[d][ch] = 0;
      // Keeps the bytes of ended connections so the totals do not fall. The bases are complete
      // because HangUp has stopped the counting.
      closedRecv_ += c.recvBase;
      closedSent_ += c.sentBase;
      conns_.erase(conns_.begin() + static_cast<long>(i));
      // The index stays, as the next connection has moved into this place; c is no longer valid.
      continue;
    }
    if (!c.steps.empty()) consider(c.nextStep);
    if (c.dropPending) consider(c.dropAt);
    if (c.phase == Phase::Closing) consider(c.closeAt);
    ++i;
  }
  // The cap of about twelve days keeps the value within an int, and -1 for no timer passes through
  // unchanged.
  return static_cast<int>(std::min<int64_t>(next, 1 << 30));
}

std::vector<RasdMessage> LineService::Handle(int client, const RasdMessage& req, bool* shutdown) {
  auto now = Clock::now();
  // Bring every dial up to date first, so that an answer never lags behind
  // the time of the question.
  RunDue(now);
  const std::string& v = req.verb;
  if (v == "dial") return Dial(client, req, now);
  if (v == "ctl") return Control(req, now, shutdown);
  if (v == "info") {
    RasdMessage r = Ok();
    r.Add("version", config_.dunVersion).Add("info", config_.dunInfo);
    return {r};
  }
  if (v == "devices") {
    std::vector<RasdMessage> out;
    for (const auto& d : config_.devices) {
      RasdMessage item("item");
      item.Add("name", d.name)
          .Add("type", d.type)
          .Add("channels", static_cast<uint64_t>(d.channels));
      item.Add("port", PortName(DeviceIndex(d.name), 0));
      out.push_back(item);
    }
    out.push_back(Ok());
    return out;
  }
  if (v == "ports") {
    std::vector<RasdMessage> out;
    for (size_t d = 0; d < config_.devices.size(); ++d)
      for (size_t ch = 0; ch < ports_[d].size(); ++ch) {
        RasdMessage item("item");
        item.Add("port", PortName(static_cast<int>(d), static_cast<int>(ch)))
            .Add("device", config_.devices[d].name);
        // Counters belong to the connection, not the channel: a connection over two channels shows
        // the same figures on both ports, so they must not be added up.
        Conn* c = ports_[d][ch] ? Find(ports_[d][ch]) : nullptr;
        item.Add("handle", c ? c->handle : 0);
        item.Add("recv", c ? Recv(*c, now) : 0).Add("sent", c ? Sent(*c, now) : 0);
        out.push_back(item);
      }
    out.push_back(Ok());
    return out;
  }
  if (v == "list") {
    std::vector<RasdMessage> out;
    for (const auto& c : conns_) {
      RasdMessage item("item");
      // An injected connection may have no port, and its type is then reported as empty. The
      // device list always has a first entry.
      int d = c->ports.empty() ? -1 : c->ports[0].first;
      item.Add("handle", c->handle).Add("entry", c->entry).Add("device", c->devices[0]);
      item.Add("type", d >= 0 ? config_.devices[d].type : "").Add("phonebook", c->phonebook);
      out.push_back(item);
    }
    out.push_back(Ok());
    return out;
  }
  if (v == "stats" && !req.Has("handle")) {
    // Totals cover ended and live connections plus the offset the "counters" control sets. The
    // offset can be negative, so the sum is clamped before it turns unsigned.
    int64_t recv = static_cast<int64_t>(closedRecv_) + totalRecvOffset_;
    int64_t sent = static_cast<int64_t>(closedSent_) + totalSentOffset_;
    for (const auto& c : conns_) {
      recv += static_cast<int64_t>(Recv(*c, now));
      sent += static_cast<int64_t>(Sent(*c, now));
    }
    RasdMessage r = Ok();
    r.Add("recv", static_cast<uint64_t>(std::max<int64_t>(0, recv)));
    r.Add("sent", static_cast<uint64_t>(std::max<int64_t>(0, sent)));
    return {r};
  }
  // Everything below is about one connection.
  Conn* c = Find(HandleOf(req));
  if (v == "hangup") {
    if (!c) return {Err(ERROR_INVALID_HANDLE)};
    // Replies ok even while the connection is already closing; once RunDue has removed it, the
    // handle is invalid.
    HangUp(*c, now);
    return {Ok()};
  }
  if (v == "status" || v == "projection" || v == "ppp" || v == "stats") {
    if (!c) return {Err(ERROR_INVALID_HANDLE)};
    RasdMessage r = Ok();
    if (v == "status") {
      int d = c->ports.empty() ? -1 : c->ports[0].first;
      r.Add("state", c->state).Add("error", c->error).Add("number", c->number);
      r.Add("device", c->devices[0]).Add("type", d >= 0 ? config_.devices[d].type : "");
    } else if (v == "projection" || v == "ppp") {
      if (!c->projected) return {Err(ERROR_PROJECTION_NOT_COMPLETE)};
      if (v == "projection")
        r.Add("ip", c->ip).Add("server", c->serverIp);
      else
        r.Add("error", c->beh.pppError).Add("reply", c->beh.pppReply);
    } else {
      r.Add("recv", Recv(*c, now)).Add("sent", Sent(*c, now));
    }
    return {r};
  }
  return {Err(ERROR_INVALID_FUNCTION)};
}

std::vector<RasdMessage> LineService::Control(const RasdMessage& req, Clock::time_point now,
                                              bool* shutdown) {
  std::string what = req.Get("do");
  if (what == "shutdown") {
    *shutdown = true;
    return {Ok()};
  }
  // No client is attached, so there are no notifications and a drop leads straight to closing. An
  // unknown or fully used device still gives a connection, just without a port.
  if (what == "inject") {
    // A connection that another program made, already up.
    auto c = std::make_unique<Conn>();
    c->entry = req.Get("entry");
    c->number = req.Get("number");
    c->devices = {req.Get("device")};
    int d = DeviceIndex(c->devices[0]);
    c->handle = IssueHandle();
    if (d >= 0)
      for (size_t ch = 0; ch < ports_[d].size(); ++ch)
        if (ports_[d][ch] == 0) {
          ports_[d][ch] = c->handle;
          c->ports.emplace_back(d, static_cast<int>(ch));
          break;
        }
    c->beh = MatchNumber(config_, c->number);
    ++ipCounter_;
    c->projected = true;
    c->ip = "192.0.2." + std::to_string(10 + ipCounter_ % 240);
    c->serverIp = "198.51.100." + std::to_string(1 + ipCounter_ % 250);
    if (req.Get("state", "connected") == "dialing") {
      // No steps are queued, so it stays in this state until it is dropped or hung up.
      c->state = RASCS_ConnectDevice;
    } else {
      c->phase = Phase::Connected;
      c->state = RASCS_Connected;
      c->counting = true;
      c->countFrom = now;
    }
    RasdMessage r = Ok();
    r.Add("handle", c->handle);
    conns_.push_back(std::move(c));
    return {r};
  }
  if (what == "drop") {
    Conn* c = Find(HandleOf(req));
    if (!c) return {Err(ERROR_INVALID_HANDLE)};
    uint64_t error = 0;
    if (req.Has("error") && !req.TryGetNum("error", UINT32_MAX, &error))
      return {Err(ERROR_INVALID_PARAMETER)};
    Drop(*c, static_cast<uint32_t>(error), now);
    return {Ok()};
  }
  if (what == "counters") {
    // Counters far beyond any line's life, but within signed 64 bits.
    constexpr uint64_t kMaxCounter = uint64_t{1} << 62;
    // A counter the request leaves out is set to 0.
    uint64_t recv = 0, sent = 0;
    if ((req.Has("recv") && !req.TryGetNum("recv", kMaxCounter, &recv)) ||
        (req.Has("sent") && !req.TryGetNum("sent", kMaxCounter, &sent)))
      return {Err(ERROR_INVALID_PARAMETER)};
    if (!req.Has("handle")) {
      int64_t liveRecv = static_cast<int64_t>(closedRecv_),
              liveSent = static_cast<int64_t>(closedSent_);
      for (const auto& c : conns_) {
        liveRecv += static_cast<int64_t>(Recv(*c, now));
        liveSent += static_cast<int64_t>(Sent(*c, now));
      }
      // The offset makes the total read as requested now and grow from there: with 7000 bytes
      // counted and 5000 requested it is -2000.
      totalRecvOffset_ = static_cast<int64_t>(recv) - liveRecv;
      totalSentOffset_ = static_cast<int64_t>(sent) - liveSent;
      return {Ok()};
    }
    Conn* c = Find(HandleOf(req));
    if (!c) return {Err(ERROR_INVALID_HANDLE)};
    c->recvBase = recv;
    c->sentBase = sent;
    // Restarts the running part, which would otherwise be added to the new base.
    c->countFrom = now;
    return {Ok()};
  }
  if (what == "set") {
    // Applies to every behaviour, also of the connections already dialled
    // (their plan keeps its delays).
    std::vector<Behaviour*> all{&config_.defaults};
    for (auto& b : config_.numbers) all.push_back(&b);
    for (auto& c : conns_) all.push_back(&c->beh);
    for (const auto& [key, value] : req.fields) {
      if (key == "do") continue;
      for (Behaviour* b : all)
        if (!ApplyBehaviourKey(b, key, value)) return {Err(ERROR_INVALID_PARAMETER)};
    }
    // The drop time starts afresh from now, even if another key was changed: with drop=30, a
    // connection up for 20 seconds drops 50 seconds after its connect.
    for (auto& c : conns_)
      if (c->dropPending || (c->phase == Phase::Connected && c->beh.dropSeconds > 0)) {
        c->dropPending = c->beh.dropSeconds > 0;
        c->dropAt =
            now + std::chrono::milliseconds(static_cast<int64_t>(c->beh.dropSeconds * 1000));
      }
    return {Ok()};
  }
  if (what == "device") {
    // Adds or replaces a device of the catalogue; "channels=0" takes it out
    // (refused while one of its ports is in use).
    std::string name = req.Get("name");
    uint64_t count = 1;
    if (req.Has("channels") && !req.TryGetNum("channels", 30, &count))
      return {Err(ERROR_INVALID_PARAMETER)};
    const int channels = static_cast<int>(count);
    if (name.empty()) return {Err(ERROR_INVALID_PARAMETER)};
    int d = DeviceIndex(name);
    if (d >= 0) {
      for (uint32_t h : ports_[d])
        if (h) return {Err(ERROR_PORT_ALREADY_OPEN)};
      if (channels == 0) {
        config_.devices.erase(config_.devices.begin() + d);
        ports_.erase(ports_.begin() + d);
        // Later devices move down one place, so stored indexes follow: (2,0) becomes (1,0) when
        // device 1 goes. None points at the removed device, as its ports were all free.
        for (auto& c : conns_)
          for (auto& p : c->ports)
            if (p.first > d) --p.first;
      } else {
        config_.devices[d].type = req.Get("type", config_.devices[d].type);
        config_.devices[d].channels = channels;
        // All slots are known to be free here, so the row can be rebuilt at the new size.
        ports_[d].assign(channels, 0);
      }
    } else if (channels > 0) {
      config_.devices.push_back({name, req.Get("type", "modem"), channels, {}});
      ports_.emplace_back(channels, 0);
    }
    return {Ok()};
  }
  return {Err(ERROR_INVALID_FUNCTION)};
}

// Failed and closing connections count too, until RunDue removes them.
bool LineService::InUse() const { return !conns_.empty(); }

}  // namespace rasd
