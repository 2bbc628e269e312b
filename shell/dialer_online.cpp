/*
 * Puts TDialerOnlineHandler behind the TDialBas_OnlineHandler interface, so that callers of the
 * factory need only the interface; each virtual call goes straight on to the one handler that
 * lives and dies with its adapter.
 */
#include "shell/dialer_online.h"

#include "services/online_handler.h"
#include "shell/dialer_basis.h"

namespace {

class TOnlineHandlerAdapter : public TDialBas_OnlineHandler {
 public:
  TOnlineHandlerAdapter(HWND CommandWindow, HWND StatusWindow, Log_TLogObject* Log,
                        RASDef_TRASUser* User)
      : handler_(CommandWindow, StatusWindow, Log, User) {}
  void SwitchToOnline(const TDialBas_OnlineData& Data) override { handler_.SwitchToOnline(Data); }
  void SwitchToOffline() override { handler_.SwitchToOffline(); }
  void OpenStartPage() override { handler_.OpenStartPage(); }
  void StartAutoStartPrograms() override { handler_.StartAutoStartPrograms(); }
  void GetStatusText(std::string& Text) override { handler_.GetStatusText(Text); }

 private:
  // Held by value: an exception from the handler's constructor passes through make_unique to the
  // caller of MakeOnlineHandler, and no half-built adapter remains.
  TDialerOnlineHandler handler_;
};

}  // namespace

std::unique_ptr<TDialBas_OnlineHandler> MakeOnlineHandler(HWND CommandWindow, HWND StatusWindow,
                                                          Log_TLogObject* Log,
                                                          RASDef_TRASUser* User) {
  return std::make_unique<TOnlineHandlerAdapter>(CommandWindow, StatusWindow, Log, User);
}
