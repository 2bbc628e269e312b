/*
 * Supplies the texts, list positions and countdown that the watch's dialogs show, and hands out
 * the dialog object that asks the questions. That object comes from a hook point whose fallback is
 * closedDialogs, so a caller gets an answer even with nothing installed. The default-entry helpers
 * depend on each other: one puts the "none" item in front, one counts positions with that shift,
 * and one turns the item back into an empty name.
 */
#include "watch/null190_watch_dialogs.h"

#include <algorithm>

#include "foundation/dialer_defs.h"
#include "foundation/text_db_client.h"
#include "platform/hook.h"

namespace {

const TTextDBLookup GetText(66);

// Every question answered as if its dialog were closed.
class TClosedDialogs : public TNull190WatchDialogs {
 public:
  void Info(HWND, const std::string&) override {}
  bool CommonYesNo(HWND, const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  bool IdleDisconnect(HWND, const std::string&) override { return false; }
  void BadNumberInFuture(HWND, const std::string&, bool& deleteEntry, const std::string&) override {
    // Written explicitly, so a true the caller left in the variable cannot pass for consent.
    deleteEntry = false;
  }
  void NewCustomDefaultDialer(HWND, const std::string& newDefault, std::string& chosen,
                              const std::vector<std::string>&, const std::string&) override {
    chosen = Null190ChosenEntry(newDefault);
  }
};

TClosedDialogs closedDialogs;
// Constant-initialised: usable before and after every dynamic initialiser.
constinit THookPoint<TNull190WatchDialogs> dialogsHook{closedDialogs};

}  // namespace

std::string Null190WatchCaption() { return GetText(1); }

std::string TNull190WatchCountdown::Text(const std::string& number) const {
  // Uses position_, not secondsLeft_, which is already one lower after a tick.
  return "Verdächtige Verbindung mit der Nummer:\r" + number +
         "\rgefunden! Soll diese nun getrennt werden?\r\rAutomatische Trennung erfolgt in " +
         std::to_string(position_) + " Sekunden.";
}

bool TNull190WatchCountdown::Tick() {
  // Taken before the decrement: tick 1 shows 20, tick 20 shows 1, and tick 21 shows 0 and returns
  // true.
  position_ = secondsLeft_;
  const bool over = secondsLeft_ < 1;
  --secondsLeft_;
  return over;
}

std::string Null190ShownNumber(const std::string& number) {
  return number.empty() ? "unbekannt" : number;
}

std::string Null190DefaultEntryExplanation() {
  return "Der Standardeintrag wird bei jeder automatischen Einwahl von Windows verwendet. Wenn Sie "
         "sich nicht sicher sind, wählen Sie \"keinen\" oder  \"" +
         cDialDef_NorlitEntryName() + "\".";
}

std::vector<std::string> Null190DefaultEntryItems(const std::vector<std::string>& names) {
  std::vector<std::string> items{kNull190NoEntry};
  items.insert(items.end(), names.begin(), names.end());
  return items;
}

int Null190DefaultEntryIndex(const std::vector<std::string>& names, const std::string& newDefault) {
  auto it = std::find(names.begin(), names.end(), newDefault);
  // Position 0 is the "none" item, hence the + 1: for names {A, B}, B gives 2. The comparison is
  // case-sensitive.
  return it == names.end() ? 0 : int(it - names.begin()) + 1;
}

std::string Null190ChosenEntry(const std::string& chosen) {
  return chosen == kNull190NoEntry ? std::string() : chosen;
}

TNull190WatchDialogs& Null190WatchDialogs() { return dialogsHook.Get(); }
void SetNull190WatchDialogs(TNull190WatchDialogs* dialogs) { dialogsHook.Install(dialogs); }
bool Null190WatchDialogsInstalled() { return dialogsHook.Installed(); }
