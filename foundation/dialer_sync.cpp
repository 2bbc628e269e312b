#include "foundation/dialer_sync.h"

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

// The 50 ms beat: a thread that queues a tick for the main thread whenever the
// previous one has run. The queued call holds this state, not the service,
// so a tick still queued when the service goes finds it gone and does nothing.
struct TDialerTimer::Ticker {
  TDialerTimer* timer = nullptr;  // main thread only
  std::atomic<bool> pending{false};
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  std::thread thread;
};

TDialerTimer::TDialerTimer(bool autoTick) {
  if (!autoTick) return;
  ticker_ = std::make_shared<Ticker>();
  ticker_->timer = this;
  std::weak_ptr<Ticker> weak = ticker_;
  ticker_->thread = std::thread([weak] {
    auto self = weak.lock();
    if (!self) return;
    std::unique_lock<std::mutex> lk(self->m);
    while (!self->cv.wait_for(lk, std::chrono::milliseconds(TickInterval),
                              [&] { return self->stop; })) {
      if (self->pending.exchange(true)) continue;
      Queue([state = self] {
        state->pending = false;
        if (state->timer) state->timer->Tick();
      });
    }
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

void TDialerTimer::Tick() {
  const size_t count = FEvents.size();
  for (size_t i = 0; i < count && i < FEvents.size(); ++i)
    if (FEvents[i]->Due()) FEvents[i]->Fire();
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
