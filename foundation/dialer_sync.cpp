#include "foundation/dialer_sync.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>

#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"

TDialerTimer* DialerTimer = nullptr;

// ---------------------------------------------------------------------------

TDialerTimerEvent::TDialerTimerEvent(bool enabled, int32_t interval, UINT message, HWND window)
    : TDialerTimerCustomEvent(message, window, enabled),
      Interval(interval),
      LastFire(GetTickCount()) {}

bool TDialerTimerEvent::Due() {
  if (!Enabled) return false;
  if (firstPending_) return true;
  const int64_t diff = static_cast<int32_t>(GetTickCount() - LastFire);
  return std::llabs(diff) > Interval;
}

void TDialerTimerEvent::Fire() {
  PostMessage(Window, Message, static_cast<WPARAM>(ID), 0);
  firstPending_ = false;
  LastFire = GetTickCount();
}

TDialerTimerOneShot::TDialerTimerOneShot(UINT message, HWND window, TDateTime fireAt)
    : TDialerTimerCustomEvent(message, window, true), FireAt(fireAt) {}

bool TDialerTimerOneShot::Due() { return Enabled && FireAt - Now() <= 0; }

void TDialerTimerOneShot::Fire() {
  Enabled = false;
  PostMessage(Window, Message, static_cast<WPARAM>(ID), 0);
}

// ---------------------------------------------------------------------------

// The beat: a call queued for the main thread at the next grid point (every
// 50 ms from the service's start) where an event can be due. The main
// thread's own wait ends there, so a due event wakes no other thread, and
// nothing wakes between due events. The queued call holds this state, not the
// service, so a call that is already running when the service goes finds it
// gone and does nothing.
struct TDialerTimer::Ticker {
  using Time = MainClock::time_point;
  TDialerTimer* timer = nullptr;
  uint64_t beats = 0;
  Time start = MainClock::now();
  Time last = start;    // the grid point of the last tick
  uint64_t queued = 0;  // the QueueAt call of the next tick, 0 when none
  Time queuedAt{};

  void Cancel() {
    if (queued != 0) CancelQueuedAt(queued);
    queued = 0;
  }
};

TDialerTimer::TDialerTimer(bool autoTick) {
  if (!autoTick) return;
  ticker_ = std::make_shared<Ticker>();
  ticker_->timer = this;
}

TDialerTimer::~TDialerTimer() {
  if (ticker_) {
    ticker_->timer = nullptr;
    ticker_->Cancel();
  }
  while (!FEvents.empty()) FEvents.pop_back();
}

int32_t TDialerTimer::NewEventID() {
  static std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int32_t> dist(0, 9999);
  // A free identifier is found in a few draws while the list is short.
  for (int tries = 0; tries < 32; ++tries) {
    int32_t id = dist(rng);
    if (id != 0 && !FindEvent(id)) return id;
  }
  // A crowded list: draw among the free identifiers, none when all are taken.
  std::vector<bool> used(10000, false);
  for (const auto& e : FEvents)
    if (e->ID >= 1 && e->ID <= 9999) used[static_cast<size_t>(e->ID)] = true;
  std::vector<int32_t> free;
  for (int32_t i = 1; i <= 9999; ++i)
    if (!used[static_cast<size_t>(i)]) free.push_back(i);
  if (free.empty()) return 0;
  return free[std::uniform_int_distribution<size_t>(0, free.size() - 1)(rng)];
}

int32_t TDialerTimer::Append(std::unique_ptr<TDialerTimerCustomEvent> ev) {
  const int32_t id = NewEventID();
  if (id == 0) return 0;
  ev->ID = id;
  FEvents.push_back(std::move(ev));
  Plan();
  return id;
}

int32_t TDialerTimer::AddEvent(int32_t interval, UINT message, HWND window, bool delayFirst,
                               bool enabled) {
  if (interval < TickInterval) return 0;
  auto ev = std::make_unique<TDialerTimerEvent>(enabled, interval, message, window);
  ev->DelayFirst = delayFirst;
  if (!delayFirst) {
    ev->LastFire = 0;
    ev->firstPending_ = true;
  }
  return Append(std::move(ev));
}

int32_t TDialerTimer::AddOneShot(UINT message, HWND window, TDateTime fireAt) {
  return Append(std::make_unique<TDialerTimerOneShot>(message, window, fireAt));
}

void TDialerTimer::DisableEvent(int32_t id) {
  for (auto& e : FEvents)
    if (e->ID == id) {
      e->Enabled = false;
      return;
    }
}

void TDialerTimer::RemoveEvent(int32_t id) {
  for (size_t i = FEvents.size(); i-- > 0;)
    if (FEvents[i]->ID == id) {
      FEvents[i]->Enabled = false;
      FEvents.erase(FEvents.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

TDialerTimerCustomEvent* TDialerTimer::FindEvent(int32_t id) {
  for (size_t i = FEvents.size(); i-- > 0;)
    if (FEvents[i]->ID == id) return FEvents[i].get();
  return nullptr;
}

int64_t TDialerTimer::MsUntilDue() {
  int64_t next = -1;
  auto take = [&](int64_t ms) {
    ms = std::max<int64_t>(ms, 0);
    if (next < 0 || ms < next) next = ms;
  };
  const DWORD tick = GetTickCount();
  double now = 0;
  bool nowRead = false;
  for (const auto& e : FEvents) {
    if (!e->Enabled) continue;
    if (auto* p = dynamic_cast<TDialerTimerEvent*>(e.get())) {
      if (p->firstPending_) {
        take(0);
        continue;
      }
      // Due once the signed distance from the last firing exceeds the
      // interval; a distance below minus the interval is due already.
      const int64_t diff = static_cast<int32_t>(tick - p->LastFire);
      take(std::llabs(diff) > p->Interval ? 0 : p->Interval + 1 - diff);
    } else if (auto* o = dynamic_cast<TDialerTimerOneShot*>(e.get())) {
      if (!nowRead) {
        now = Now();
        nowRead = true;
      }
      const double ms = std::ceil((o->FireAt - now) * 86400000.0);
      take(ms <= 0 ? 0 : static_cast<int64_t>(std::min<double>(ms, OneShotRecheck)));
    } else {
      take(0);  // an event kind of its own: only its Due knows, ask every tick
    }
  }
  return next;
}

void TDialerTimer::Plan() {
  if (!ticker_) return;
  Ticker& t = *ticker_;
  const int64_t ms = MsUntilDue();
  if (ms < 0) {
    t.Cancel();
    return;
  }
  // The first grid point at or after the due time, never the one of the last
  // tick again.
  const auto step = std::chrono::milliseconds(TickInterval);
  const auto due = MainClock::now() + std::chrono::milliseconds(ms);
  const auto from = std::max(due, t.last + step);
  const auto k = (from - t.start + step - std::chrono::nanoseconds(1)) / step;
  const auto at = t.start + k * step;
  if (t.queued != 0 && t.queuedAt == at) return;
  t.Cancel();
  t.queuedAt = at;
  t.queued = QueueAt(at, [self = ticker_, at] {
    if (self->queuedAt == at) self->queued = 0;
    if (!self->timer) return;
    self->last = at;
    ++self->beats;
    self->timer->Tick();
  });
}

void TDialerTimer::EventChanged() { Plan(); }

uint64_t TDialerTimer::BeatCount() const { return ticker_ ? ticker_->beats : 0; }

void TDialerTimer::Tick() {
  const size_t count = FEvents.size();
  for (size_t i = 0; i < count && i < FEvents.size(); ++i)
    if (FEvents[i]->Due()) FEvents[i]->Fire();
  // Handlers that add events below plan again themselves.
  Plan();
  // The handlers of what was just posted run within this tick; they may add
  // or remove events, or free the service, so nothing of it is used after this.
  ProcessMessages();
}

void CreateDialerTimer(bool autoTick) {
  if (!DialerTimer) DialerTimer = new TDialerTimer(autoTick);
}

void FreeDialerTimer() {
  TDialerTimer* t = DialerTimer;
  DialerTimer = nullptr;
  delete t;
}
