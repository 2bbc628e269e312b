// The idle watch of the online handler: a connection of the program's own that
// moves (almost) no data for the configured time is counted down for 20
// seconds and, unless the user keeps it, hung up by the dialer object.
//
// Byte counts are unsigned 32-bit and their differences are taken modulo 2^32.
// A line counter that wraps between two passes then yields exactly the bytes
// moved across the wrap. A total that comes back lower for another reason (a
// counter that restarted) cannot be told apart from a wrap; its modular
// difference is taken as well, which makes it look like a lot of traffic and
// so keeps the line -- the safe side for a guess.
#pragma once
#include <cstdint>
#include <string>

class TOnlineJobContext;
class TUICancel;

// One check of a while-online pass: samples the traffic, notes activity, and
// when the idle time has run out shows the countdown (on the main thread) and
// asks the dialer object to hang up (command 5) unless the user keeps the
// line. Does nothing without a traffic callback.
void WatchIdleConnection(TOnlineJobContext& Ctx);

// The end of a pass: the sample that the next pass compares against.
void TakeTrafficSnapshot(TOnlineJobContext& Ctx);

// The explanation of the countdown: the idle time and the seconds left
// (text 0 of the countdown's directory).
std::string IdleDisconnectText(const std::string& IdleText, int32_t Seconds);
// The countdown's caption (text 1 of that directory).
std::string IdleDisconnectCaption();

// The countdown dialog's answers: the modal results of its two buttons.
inline constexpr int kIdleDisconnectResult = 6;  // "&Trennen", or the countdown ran out
inline constexpr int kIdleKeepResult = 7;        // "&Beibehalten", closed, or cancelled

// The countdown of the dialog, apart from its form. The label shows the
// seconds at the start and again after the first tick, one less at each
// further tick; the tick that shows 0 ends the dialog as disconnect, about
// 21 s after it appeared.
class TIdleDisconnectCountdown {
 public:
  static constexpr int32_t kSeconds = 20;
  // The seconds the label and the progress bar show now.
  int32_t Shown() const { return shown_; }
  // What is left before the next tick.
  int32_t Counter() const { return counter_; }
  // One tick of the 1000 ms timer; true when the dialog ends with disconnect.
  bool Tick();

 private:
  int32_t counter_ = kSeconds;
  int32_t shown_ = kSeconds;
};

// The countdown dialog as the idle watch asks it. Execute runs on the main
// thread and returns true for disconnect; when Cancel fires (the connection
// went offline) the dialog ends at once with the keep answer.
class TIdleDisconnectDialog {
 public:
  virtual ~TIdleDisconnectDialog() = default;
  virtual bool Execute(const std::string& IdleText, TUICancel& Cancel) = 0;
};

// The program-wide dialog, a hook point (platform/hook.h). Until one is set
// (and again after nullptr), the answer is that of a closed dialog: keep.
TIdleDisconnectDialog& IdleDisconnectDialog();
void SetIdleDisconnectDialog(TIdleDisconnectDialog* Dialog);
bool IdleDisconnectDialogInstalled();
