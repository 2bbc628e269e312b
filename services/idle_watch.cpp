#include "services/idle_watch.h"

#include "engine/dialer_all_settings.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/log_file_thread.h"
#include "foundation/text_db_client.h"
#include "platform/hook.h"
#include "platform/ui/ui.h"
#include "services/online_job_context.h"

namespace {

TTextDBLookup GetText(69);

// The dialer object's command that hangs the line up.
constexpr WPARAM kHangUpCommand = 5;

struct TTrafficSample {
  uint32_t Received = 0;
  uint32_t Sent = 0;
  // The two counters wrap on their own; their sum modulo 2^32 still moves by
  // exactly the bytes of both directions.
  uint32_t Total() const { return Received + Sent; }
};

// A read that fails (the line is going) gives the last counters read, so the
// pass sees no traffic instead of ending the online thread; the drop itself
// switches the handler offline.
TTrafficSample SampleTraffic(TOnlineJobContext& Ctx) {
  TTrafficSample s;
  DWORD tick = 0;
  float rateReceive = 0, rateSend = 0;
  try {
    Ctx.Connection().TrafficCallback(s.Received, s.Sent, tick, rateReceive, rateSend);
  } catch (const std::exception& E) {
    const TOnlineRunState& state = Ctx.State();
    s.Received = state.BytesReceived;
    s.Sent = state.BytesSent;
    WriteDebugLog(Ctx.Log(), std::string("Datenzähler nicht lesbar: ") + E.what());
  }
  return s;
}

class TKeepConnection : public TIdleDisconnectDialog {
 public:
  bool Execute(const std::string&, TUICancel&) override { return false; }
};

TKeepConnection keepConnection;
THookPoint<TIdleDisconnectDialog> dialogHook(keepConnection);

}  // namespace

std::string IdleDisconnectText(const std::string& IdleText, int32_t Seconds) {
  return Format(GetText(0), {IdleText, std::to_string(Seconds)});
}

std::string IdleDisconnectCaption() { return GetText(1); }

bool TIdleDisconnectCountdown::Tick() {
  shown_ = counter_;
  const bool over = counter_ <= 0;
  --counter_;
  return over;
}

void WatchIdleConnection(TOnlineJobContext& Ctx) {
  if (!Ctx.Connection().TrafficCallback) return;
  TOnlineRunState& state = Ctx.State();
  const TTrafficSample sample = SampleTraffic(Ctx);
  state.BytesReceived = sample.Received;
  state.BytesSent = sample.Sent;
  state.TrafficTotal = sample.Total();
  const uint32_t delta = state.TrafficTotal - state.PreviousTrafficTotal;

  const TDialerCommonSettings& settings = *Ctx.Settings().CommonSettings();
  // In 64 bits: a stored level near the top of its range must not overflow,
  // and a negative one (every amount is activity) keeps its meaning.
  if (int64_t{delta} >= 2 * int64_t{settings.IdleLevel}) {
    state.LastTrafficTick = Ctx.Tick();
    WriteDebugLog(Ctx.Log(), "Traffic erkannt: " + std::to_string(delta));
    return;
  }
  if (state.LastTrafficTick == 0) return;
  // The tick wraps after about 49 days; the unsigned difference stays right.
  const DWORD elapsed = (Ctx.Tick() - state.LastTrafficTick) / 1000;
  if (int64_t{elapsed} < int64_t{settings.IdleDisconnect} || state.IdleDisconnectDone) return;

  const std::string minutes = std::to_string(settings.IdleDisconnect / 60);
  const std::string idleText = minutes + " min";
  TUICancel& cancel = Ctx.Cancel();
  bool disconnect = false;
  Ctx.RunOnMainThread([&] { disconnect = IdleDisconnectDialog().Execute(idleText, cancel); });
  if (disconnect) {
    Ctx.PostCommand(kHangUpCommand);
    state.IdleDisconnectDone = true;
    WriteLog(Ctx.Log(), "Verbindung seit " + minutes +
                            " min ohne Datenaufkommen. Automatische Trennung wird eingeleitet...");
  } else {
    // Kept: a new idle period starts from the answer, not from the last traffic.
    state.LastTrafficTick = Ctx.Tick();
  }
}

void TakeTrafficSnapshot(TOnlineJobContext& Ctx) {
  TOnlineRunState& state = Ctx.State();
  state.PreviousTrafficTotal = 0;
  if (!Ctx.Connection().TrafficCallback) return;
  const TTrafficSample sample = SampleTraffic(Ctx);
  state.BytesReceived = sample.Received;
  state.BytesSent = sample.Sent;
  state.PreviousTrafficTotal = sample.Total();
}

TIdleDisconnectDialog& IdleDisconnectDialog() { return dialogHook.Get(); }
void SetIdleDisconnectDialog(TIdleDisconnectDialog* Dialog) { dialogHook.Install(Dialog); }
bool IdleDisconnectDialogInstalled() { return dialogHook.Installed(); }
