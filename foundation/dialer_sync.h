// The program-wide timer service: periodic events (every N ms) and one-shot
// events (once at a date-time) that post a window message to their owner
// when due. One tick on the main thread drives them all; it runs on a 50 ms
// grid, but only at the grid points where some event can be due, so an idle
// program is not woken twenty times a second.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/datetime.h"
#include "platform/win_types.h"

class TDialerTimerCustomEvent {
 public:
  TDialerTimerCustomEvent(UINT message, HWND window, bool enabled)
      : Message(message), Window(window), Enabled(enabled) {}
  virtual ~TDialerTimerCustomEvent() = default;

  UINT Message;
  HWND Window;
  int32_t ID = 0;
  bool Enabled;

  // Whether the event must fire now.
  virtual bool Due() = 0;
  // Posts (Message, ID, 0) to Window.
  virtual void Fire() = 0;
};

// Fires every Interval ms (brought up to the next multiple of the tick).
class TDialerTimerEvent : public TDialerTimerCustomEvent {
 public:
  TDialerTimerEvent(bool enabled, int32_t interval, UINT message, HWND window);

  int32_t Interval;
  bool DelayFirst = true;
  DWORD LastFire;  // tick count of the last firing

  bool Due() override;
  void Fire() override;

 private:
  friend class TDialerTimer;
  // Set without DelayFirst: the first firing comes at the next tick, however
  // small the tick count is.
  bool firstPending_ = false;
};

// Fires once, at the first tick at or after FireAt, and stays in the list
// disabled until its owner removes it.
class TDialerTimerOneShot : public TDialerTimerCustomEvent {
 public:
  TDialerTimerOneShot(UINT message, HWND window, TDateTime fireAt);

  TDateTime FireAt;  // local date-time

  bool Due() override;
  void Fire() override;
};

class TDialerTimer {
 public:
  // With autoTick the service ticks on the 50 ms grid on the main thread (from
  // the main thread's message loop, without a thread of its own); without it,
  // the owner calls Tick itself (tests).
  explicit TDialerTimer(bool autoTick = true);
  ~TDialerTimer();
  TDialerTimer(const TDialerTimer&) = delete;
  TDialerTimer& operator=(const TDialerTimer&) = delete;

  static constexpr int32_t TickInterval = 50;

  // 0 (and nothing added) when Interval is below 50.
  int32_t AddEvent(int32_t interval, UINT message, HWND window, bool delayFirst, bool enabled);
  int32_t AddOneShot(UINT message, HWND window, TDateTime fireAt);
  // A random identifier 1..9999 that no event in the list has; 0 when all are taken.
  int32_t NewEventID();
  void DisableEvent(int32_t id);
  void RemoveEvent(int32_t id);
  TDialerTimerCustomEvent* FindEvent(int32_t id);

  // Fires every due event in list order, then processes the pending messages.
  void Tick();

  // Milliseconds until the first enabled event is due (0: now), -1 when none
  // is enabled. A one-shot is looked at again at least every
  // OneShotRecheck ms, as its local date-time moves with clock changes.
  int64_t MsUntilDue();
  static constexpr int64_t OneShotRecheck = 1000;
  // Call after changing an event's fields directly (Enabled, LastFire, FireAt),
  // so that the beat does not sleep past its new time.
  void EventChanged();
  // How many ticks the beat has run (not those called by the owner).
  uint64_t BeatCount() const;

 private:
  std::vector<std::unique_ptr<TDialerTimerCustomEvent>> FEvents;
  int32_t Append(std::unique_ptr<TDialerTimerCustomEvent> ev);

  struct Ticker;
  std::shared_ptr<Ticker> ticker_;
  // Queues the next tick for the grid point where an event can be due.
  void Plan();
};

// The one service of the program; nullptr until CreateDialerTimer (callers
// test it before they use it).
extern TDialerTimer* DialerTimer;
// Creates the service on the main thread (once; later calls do nothing).
void CreateDialerTimer(bool autoTick = true);
void FreeDialerTimer();
