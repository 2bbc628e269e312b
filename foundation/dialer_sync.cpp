#include "foundation/dialer_sync.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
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

// The beat: a thread that queues a tick for the main thread at the grid
// points (every 50 ms from its start) where the main thread said an event can
// be due, and sleeps otherwise. Each tick tells it the next time again; until
// it has, the beat waits. The queued call holds this state, not the service,
// so a tick still queued when the service goes finds it gone and does nothing.
struct TDialerTimer::Ticker {
  using Time = std::chrono::steady_clock::time_point;
  TDialerTimer* timer = nullptr;  // main thread only
  std::atomic<bool> pending{false};
  std::atomic<uint64_t> beats{0};
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  bool changed = false;
  Time due = Time::max();  // nothing wanted
  std::thread thread;

  void Run(const std::shared_ptr<Ticker>& self) {
    const auto step = std::chrono::milliseconds(TickInterval);
    const Time start = std::chrono::steady_clock::now();
    Time last = start;  // the grid point of the last tick
    std::unique_lock<std::mutex> lk(m);
    while (!stop) {
      if (due == Time::max()) {
        cv.wait(lk, [&] { return stop || changed; });
        changed = false;
        continue;
      }
      // The first grid point at or after the due time, never the one of the
      // last tick again.
      const Time from = std::max(due, last + step);
      const auto k = (from - start + step - std::chrono::nanoseconds(1)) / step;
      const Time at = start + k * step;
      if (cv.wait_until(lk, at, [&] { return stop || changed; })) {
        changed = false;
        continue;
      }
      last = at;
      due = Time::max();  // the tick says when it wants the next one
      if (pending.exchange(true)) continue;
      Queue([self] {
        self->pending = false;
        if (!self->timer) return;
        self->beats.fetch_add(1);
        self->timer->Tick();
      });
    }
  }
};

TDialerTimer::TDialerTimer(bool autoTick) {
  if (!autoTick) return;
  ticker_ = std::make_shared<Ticker>();
  ticker_->timer = this;
  std::weak_ptr<Ticker> weak = ticker_;
  ticker_->thread = std::thread([weak] {
    if (auto self = weak.lock()) self->Run(self);
  });
}

TDialerTimer::~TDialerTimer() {
  if (ticker_) {
    ticker_->timer = nullptr;
    {
      std::lock_guard<std::mutex> g(ticker_->m);
      ticker_->stop = true;
    }
    ticker_->cv.notify_all();
    if (ticker_->thread.joinable()) ticker_->thread.join();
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
  const int64_t ms = MsUntilDue();
  {
    std::lock_guard<std::mutex> g(ticker_->m);
    ticker_->due = ms < 0 ? Ticker::Time::max()
                          : std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    ticker_->changed = true;
  }
  ticker_->cv.notify_all();
}

void TDialerTimer::EventChanged() { Plan(); }

uint64_t TDialerTimer::BeatCount() const { return ticker_ ? ticker_->beats.load() : 0; }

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
