/*
 * Dials the service numbers of the settings one after the other until a connection stands, the
 * attempts are used up or the user cancels. Dial builds the ordered list, then for each attempt
 * takes NextNumber, starts it with DialAttempt and pumps messages until AttemptDone. The
 * controller's answers arrive as window messages; their handlers only set flags and texts, and
 * CheckProgress, called once per pump round, does the hang-ups and notices a line that vanished or
 * never came. AttemptDone ends the current attempt, while GoOn decides whether another number
 * follows.
 */
#include "services/wizard_dlr.h"

#include <cerrno>
#include <cstdlib>
#include <exception>

#include "engine/dialer_all_settings.h"
#include "engine/dialer_common_settings.h"
#include "engine/dialer_con_control.h"
#include "engine/dialer_connection.h"
#include "engine/dialer_connector.h"
#include "engine/dialer_settings.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_exceptions.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_utils.h"
#include "foundation/log_file_thread.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"

namespace {

constexpr int kTextDir = 80;
constexpr DWORD kConnectionWaitMs = 15000;

std::string Text(int id) { return GetDBText(kTextDir, id); }

// Splits at the first '=' only: "A=B=C" gives "A" and "B=C". A line without '=' becomes a name
// with an empty value.
void SplitLine(const std::string& line, std::string& name, std::string& value) {
  const size_t eq = line.find('=');
  name = line.substr(0, eq);
  value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// The value of the line called Name ('' when there is none).
std::string ValueOf(const std::vector<std::string>& lines, const std::string& Name) {
  std::string n, v;
  for (const auto& line : lines) {
    SplitLine(line, n, v);
    if (SameText(n, Name)) return v;
  }
  return {};
}

// An integer level, or false for anything else (empty included).
bool ParseLevel(const std::string& s, long& level) {
  // strtol would turn an empty string into 0 with the end pointer on the terminator, which the
  // test below would accept as level 0.
  if (s.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  level = std::strtol(s.c_str(), &end, 10);
  // The whole string must be consumed, so "3x" fails. The upper bound also limits BuildNumberList,
  // which counts through every level from 0 to the highest.
  return errno == 0 && end != nullptr && *end == '\0' && level >= 0 && level <= 1000000;
}

}  // namespace

WizardDlr_TDialer::WizardDlr_TDialer(Log_TLogObject* Log, HWND StatusWindow,
                                     TDialCtrl_Controller* Controller, TAllSettings* Settings)
    : Log(Log), Controller(Controller), Settings(Settings) {
  // The window must exist before the controller is given its handle below.
  handle_ =
      AllocateHWnd("WizardDlr_TDialer", [this](UINT Msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (Msg == WM_DIALER_CTRLSTATE)
          NewMyConnectionState(wParam);
        else if (Msg == WM_DIALER_CMDDONE)
          WMCommandDone(lParam);
        return 0;
      });
  Controller->SetNotifyWindow(StatusWindow, handle_, nullptr);
}

// The controller lets go of the handle before the window is destroyed, so that it posts nothing to
// a dead window.
WizardDlr_TDialer::~WizardDlr_TDialer() {
  Controller->ClearNotifyWindow();
  DeallocateHWnd(handle_);
}

bool WizardDlr_TDialer::BuildNumberList() {
  NumberList.clear();
  if (GlobalDialerMode == dmDSL) return true;
  const TDefaultIni* ini = Settings->DefaultIni();
  const std::string key = ValueOf(ini->Laenderkennungen, Settings->CommonSettings()->Land);

  struct Kept {
    std::string number;
    long level;
  };
  std::vector<Kept> kept;
  long maxLevel = 0;
  std::string name, value;
  for (const auto& line : ini->Einwahlnummern) {
    SplitLine(line, name, value);
    const size_t us = name.find('_');
    // The part before '_' must equal the country's key: with key "49" the name "49_2" counts and
    // "43_1" does not. A name starting with '_' is left out, so an empty key, from a country that
    // is not listed, matches nothing.
    if (us == std::string::npos || us == 0 || !SameText(name.substr(0, us), key)) continue;
    const std::string sub = ValueOf(ini->SubLevel, name);
    long level = 0;
    // A value that is no level at all is dialed with the numbers of level 0
    // rather than left out.
    if (!ParseLevel(sub, level)) level = 0;
    if (level > maxLevel) maxLevel = level;
    kept.push_back({value, level});
  }
  // One pass per level keeps the file's order within a level: A, B, C with levels 1, 0, 1 become
  // B, A, C.
  for (long level = 0; level <= maxLevel; ++level)
    for (const auto& k : kept)
      if (k.level == level) NumberList.push_back(k.number);
  // The index survives from the last dial and may lie beyond a list that has become shorter.
  if (NumberIndex >= static_cast<int32_t>(NumberList.size())) NumberIndex = 0;
  return !NumberList.empty();
}

// Goes round the list: with three numbers, index 2 returns the third and the next call starts
// again at the first. DSL has no list and gets a fixed "D" for each attempt.
std::string WizardDlr_TDialer::NextNumber() {
  if (GlobalDialerMode == dmDSL) return "D";
  if (NumberList.empty()) return {};
  if (NumberIndex < 0 || NumberIndex >= static_cast<int32_t>(NumberList.size())) NumberIndex = 0;
  std::string number = NumberList[NumberIndex];
  if (++NumberIndex >= static_cast<int32_t>(NumberList.size())) NumberIndex = 0;
  return number;
}

int32_t WizardDlr_TDialer::DialAttempts() const { return Settings->CommonSettings()->DialAttempts; }

bool WizardDlr_TDialer::OwnConnectionExists() {
  DialCtrl_TOwnConnection own;
  return Controller->GetOwnConnectionSnapshot(own);
}

// Exists tells an empty error text of a present connection from no connection at all.
std::string WizardDlr_TDialer::OwnErrorText(bool& Exists) {
  DialCtrl_TOwnConnection own;
  Exists = Controller->GetOwnConnectionSnapshot(own);
  return own.ErrorText;
}

bool WizardDlr_TDialer::Dial(const std::string& UserName, const std::string& Password) {
  Aborted = false;
  if (Controller->IsOnline()) return true;
  ErrorText.clear();
  abortedID_ = 0;
  AttemptCount = 0;
  if (Controller->Connector != nullptr) {
    Controller->Connector->ResetAttempts();
    Controller->Connector->AuthAllowance = 0;
  }
  if (!BuildNumberList()) {
    UI().MessageBox(0, Text(0), "", MB_OK);
    WriteLog(Log, Text(0));
    return false;
  }
  running_ = true;
  GoOn = true;
  while (GoOn) {
    // The flags are cleared before the attempt starts; cleared afterwards, an answer handled
    // during the controller's Dial would be lost and the loop would wait on.
    HangUpNeeded = false;
    AttemptDone = false;
    const std::string number = NextNumber();
    SawConnection = false;
    if (DialAttempt(number, UserName, Password)) {
      const DWORD t0 = GetTickCount();
      // CheckProgress runs after the messages in the same round. An error that sets AttemptDone
      // and HangUpNeeded together is therefore still hung up before the loop ends and the next
      // number is dialed.
      while (!AttemptDone) {
        Sleep(20);
        ProcessMessages();
        CheckProgress(t0);
      }
    } else {
      GoOn = false;
    }
    GoOn = GoOn && !Aborted;
  }
  running_ = false;
  DialCtrl_TOwnConnection own;
  // The controller's own state decides the result, not the flags, which also end the loop after
  // failures.
  return Controller->GetOwnConnectionSnapshot(own) && own.State == DialCon_csConnected;
}

bool WizardDlr_TDialer::DialAttempt(const std::string& Number, const std::string& UserName,
                                    const std::string& Password) {
  // This is the bound on the retry loop: with three allowed attempts the fourth call finds
  // AttemptCount at 3 and returns false, which ends Dial.
  if (AttemptCount >= DialAttempts()) {
    WriteLog(Log, Text(1));
    UI().MessageBox(0, Text(1), "", MB_OK | MB_ICONWARNING);
    return false;
  }
  const TDefaultIni* ini = Settings->DefaultIni();
  std::string user, password;
  // DSL signs in with the user's own name, coded and framed by prefix and suffix. The other modes
  // use the account from the settings; the user's name then appears only in the log line.
  if (GlobalDialerMode == dmDSL) {
    user = ini->DSLPraefix + EncodeUserName(UserName, "00000000") + ini->DSLSuffix;
    password = Password;
  } else {
    user = ini->UserID;
    password = ini->Passwort;
  }
  ++AttemptCount;
  WriteLog(Log, Format(Text(2), {UserName, Number, std::to_string(AttemptCount),
                                 std::to_string(DialAttempts())}));
  try {
    Controller->Dial(user, password, Number, false, handle_);
  } catch (const std::exception& e) {
    WriteLog(Log, e.what());
    UI().MessageBox(0, e.what(), "", MB_OK | MB_ICONWARNING);
    return false;
  }
  return true;
}

// Tells three cases apart: the connection is there, it was there and has gone, or it has not
// appeared within kConnectionWaitMs of T0. The last two end the whole dial, not just this attempt.
void WizardDlr_TDialer::CheckProgress(DWORD T0) {
  DialCtrl_TOwnConnection own;
  const int32_t ownID = Controller->GetOwnConnectionSnapshot(own) ? own.ID : 0;
  if (ownID != 0) {
    SawConnection = true;
    // A cancel that came before the connection existed could not hang it up:
    // do it now, once, or the dial would carry on behind the user's back.
    if (Aborted && abortedID_ != ownID) {
      abortedID_ = ownID;
      HangUpNeeded = true;
    }
  } else if (SawConnection) {
    GoOn = false;
    AttemptDone = true;
  } else if (GetTickCount() - T0 > kConnectionWaitMs) {
    // Unsigned difference: the tick count wraps after 49.7 days.
    GoOn = false;
    AttemptDone = true;
    if (!Aborted) UI().MessageBox(0, Text(4), "", MB_OK);
  }
  if (HangUpNeeded) {
    // Reset before the call, so that a message handled during the hang-up can ask for another one.
    HangUpNeeded = false;
    Controller->Disconnect();
  }
}

// Leaves GoOn alone after a disconnect or a plain error, so Dial goes on to the next number; a
// connection or a fatal error clears it. The hang-up is left to CheckProgress instead of being
// done inside the message handler.
void WizardDlr_TDialer::NewMyConnectionState(WPARAM State) {
  bool exists = false;
  switch (State) {
    case DialCon_csUnknown:
      WriteDebugLog(Log,
                    "WizardDlr_TDialer.NewMyConnectionState: Der Zustand DialCon_csUnknown ist "
                    "aufgetreten.");
      break;
    case DialCon_csConnected:
      AttemptDone = true;
      GoOn = false;
      break;
    case DialCon_csDisconnected:
      AttemptDone = true;
      HangUpNeeded = true;
      break;
    case DialCon_csError: {
      HangUpNeeded = true;
      AttemptDone = true;
      // Read now, because the hang-up that follows removes the connection. If it is already gone,
      // the earlier text stays.
      const std::string text = OwnErrorText(exists);
      if (exists) ErrorText = text;
      break;
    }
    case DialCon_csFatalError: {
      AttemptDone = true;
      GoOn = false;
      const std::string text = OwnErrorText(exists);
      if (exists) ErrorText = text;
      HangUpNeeded = true;
      break;
    }
    default: break;
  }
}

void WizardDlr_TDialer::WMCommandDone(LPARAM Succeeded) {
  // Success needs nothing here: the state messages report how the dial goes on.
  if (Succeeded != 0) return;
  GoOn = false;
  AttemptDone = true;
  bool exists = false;
  const std::string text = OwnErrorText(exists);
  ErrorText = exists ? text
                     : std::string(
                           "Es ist ein lokaler Fehler aufgetreten. Weitere Informationen "
                           "finden Sie in der Protokolldatei.");
}

void WizardDlr_TDialer::HangUp() {
  // Set first, so that a cancel before the connection exists is remembered: CheckProgress then
  // hangs up as soon as an ID appears.
  Aborted = true;
  ErrorText = Text(5);
  try {
    Controller->Disconnect();
  } catch (const std::exception& e) {
    UI().MessageBox(0, Format(Text(3), {std::string(e.what())}), "", MB_OK);
  }
}

void WizardDlr_TDialer::GetStatusText(std::string& Text) { Controller->GetStatusText(Text); }
