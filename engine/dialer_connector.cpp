#include "engine/dialer_connector.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "engine/dialer_settings.h"
#include "foundation/dialer_msgs.h"
#include "foundation/log_file_thread.h"
#include "foundation/reg_hdl.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"

namespace {

constexpr DWORD kCheckInterval = 1000;  // ms between two checks
constexpr DWORD kPassPause = 200;       // ms the worker rests after each pass
constexpr int32_t kDialTimeSlots = 11;
// The line break of the connector's message boxes: LF, then CR.
const char* const kBreak = "\n\r";

// The message of the exception being handled; one that is no std::exception
// has none to give.
std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unbekannte Ausnahme";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Commands

DialCon_TCmd_Custom::DialCon_TCmd_Custom(DialCon_TConnector* Connector, bool FreeOnExecute,
                                         HWND Window)
    : Connector(Connector), Window(Window), FreeOnExecute(FreeOnExecute) {}

void DialCon_TCmd_Custom::PostCompletion(bool Ok) {
  // The command is only an identifier here: one that frees itself is gone
  // when the message arrives.
  if (Window != 0)
    PostMessage(Window, WM_DIALER_CMDDONE, reinterpret_cast<WPARAM>(this), Ok ? 1 : 0);
}

DialCon_TCmd_CreateConnection::DialCon_TCmd_CreateConnection(
    DialCon_TConnector* Connector, bool FreeOnExecute, const std::string& UserName,
    const std::string& Password, const std::string& Number, bool Bundling, HWND Window)
    : DialCon_TCmd_Custom(Connector, FreeOnExecute, Window),
      UserName(UserName),
      Password(Password),
      Number(Number),
      Bundling(Bundling) {}

void DialCon_TCmd_CreateConnection::Execute() {
  Connector->ChildCreateConnection(UserName, Password, Number, Bundling);
}

void DialCon_TCmd_Disconnect::Execute() { Connector->ChildDisconnect(ID); }

void DialCon_TCmd_AddChannel::Execute() { Connector->ChildAddChannel(ID); }

void DialCon_TCmd_RemoveChannel::Execute() { Connector->ChildRemoveChannel(ID); }

// ---------------------------------------------------------------------------
// DialCon_TConnectorThread

DialCon_TConnectorThread::DialCon_TConnectorThread() : TThread(true) {}

DialCon_TConnectorThread::~DialCon_TConnectorThread() {
  StopWorker();
  // Commands that were never run: those that free themselves go with the
  // queue; the others belong to whoever queued them.
  QueueLock.Enter();
  for (DialCon_TCmd_Custom* cmd : Queue)
    if (cmd->FreeOnExecute) delete cmd;
  Queue.clear();
  QueueLock.Leave();
}

void DialCon_TConnectorThread::QueueCommand(DialCon_TCmd_Custom* Command) {
  QueueLock.Enter();
  Queue.push_back(Command);
  QueueLock.Leave();
  wake_.SetEvent();
}

DWORD DialCon_TConnectorThread::RestAfterPass(int64_t LastCheck) {
  // A pass between two checks has nothing to do but the commands and the
  // thread's messages, and either ends the rest at once: the worker rests
  // whole passes up to the one at which the next check is due, so an idle
  // connector wakes once a check instead of every pass, and checks at the
  // passes it always did.
  const int64_t since = std::llabs(static_cast<int64_t>(GetTickCount()) - LastCheck);
  DWORD rest = kPassPause;
  while (since + rest < kCheckInterval) rest += kPassPause;
  return rest;
}

void DialCon_TConnectorThread::StopWorker() {
  Terminate();
  wake_.SetEvent();
  // A thread that was never started ends without running Execute when the
  // thread object goes; starting it now would run a half-built object.
  if (!Suspended()) WaitFor();
}

void DialCon_TConnectorThread::Execute() {
  // The thread's own message queue exists from here on, before anything can
  // post to it.
  TThreadMessage first;
  PeekThreadMessage(first, false);
  // A message posted to the thread ends the rest between passes as a
  // command does.
  SetThreadMessageEvent(&wake_);
  struct TUntie {
    ~TUntie() { SetThreadMessageEvent(nullptr); }
  } untie;
  if (!IsAvailable()) Terminate();
  if (!Terminated()) Init();
  Initialized = true;
  WakeWaiters();
  int64_t lastCheck = 0;
  while (!Terminated()) {
    try {
      DispatchThreadMessages();
      if (std::llabs(static_cast<int64_t>(GetTickCount()) - lastCheck) > kCheckInterval) {
        Check();
        lastCheck = GetTickCount();
      }
      RunQueuedCommands();
      // A rest between passes; a command, a message or StopWorker cuts it short.
      if (!Terminated()) wake_.WaitFor(RestAfterPass(lastCheck));
    } catch (...) {
      ErrorText = CurrentExceptionText();
      Synchronize([this] { AskTerminate(); });
      if (EndRequested) throw;
    }
  }
}

void DialCon_TConnectorThread::RunQueuedCommands() {
  while (!Terminated()) {
    QueueLock.Enter();
    DialCon_TCmd_Custom* cmd = Queue.empty() ? nullptr : Queue.front();
    QueueLock.Leave();
    if (cmd == nullptr) return;
    try {
      cmd->Execute();
      cmd->PostCompletion(true);
    } catch (...) {
      ErrorText = CurrentExceptionText();
      Synchronize([this] { ShowCommandError(); });
      cmd->PostCompletion(false);
    }
    QueueLock.Enter();
    Queue.erase(Queue.begin());
    if (cmd->FreeOnExecute)
      delete cmd;
    else
      cmd->Executed = true;
    QueueLock.Leave();
    WakeWaiters();
  }
}

void DialCon_TConnectorThread::ShowCommandError() {
  EndRequested = false;
  UI().MessageBox(0,
                  std::string("Es ist ein schwerer Fehler aufgetreten. Der Befehl konnte nicht "
                              "ausgeführt werden.") +
                      kBreak + "Fehlermeldung: " + kBreak + ErrorText,
                  "", MB_OK | MB_ICONERROR);
}

void DialCon_TConnectorThread::AskTerminate() {
  EndRequested = false;
  const int answer =
      UI().MessageBox(0,
                      std::string("Es ist ein Fehler aufgetreten: ") + kBreak + ErrorText + kBreak +
                          kBreak + "Soll das Programm beendet werden?",
                      "", MB_YESNO | MB_ICONWARNING);
  if (answer == IDYES) {
    Terminate();
    EndRequested = true;
  }
}

// ---------------------------------------------------------------------------
// DialCon_TConnector

DialCon_TConnector::DialCon_TConnector(DialCon_TConnectionList* Connections, Log_TLogObject* Log,
                                       HWND Window)
    : Connections(Connections), Log(Log), StateWindow(Window) {}

DialCon_TConnector::~DialCon_TConnector() { StopWorker(); }

void DialCon_TConnector::StartWorker() {
  LoadSettings();
  Resume();
}

void DialCon_TConnector::StopWorker() {
  const bool started = !Suspended();
  DialCon_TConnectorThread::StopWorker();
  // Settings that were never loaded are not written over the stored ones.
  if (started && !stopped_) {
    stopped_ = true;
    SaveSettings();
  }
}

void DialCon_TConnector::CreateConnection(const std::string& UserName, const std::string& Password,
                                          const std::string& Number, bool Bundling, HWND Window) {
  QueueCommand(
      new DialCon_TCmd_CreateConnection(this, true, UserName, Password, Number, Bundling, Window));
}

void DialCon_TConnector::Disconnect(int32_t ID) {
  QueueCommand(new DialCon_TCmd_Disconnect(this, true, ID));
}

void DialCon_TConnector::AddChannel(int32_t ID) {
  QueueCommand(new DialCon_TCmd_AddChannel(this, true, ID));
}

void DialCon_TConnector::RemoveChannel(int32_t ID) {
  QueueCommand(new DialCon_TCmd_RemoveChannel(this, true, ID));
}

void DialCon_TConnector::DisconnectSync(int32_t ID) {
  auto* cmd = new DialCon_TCmd_Disconnect(this, false, ID);
  QueueCommand(cmd);
  WriteDebugLog(Log,
                "DialCon_TConnector.DisconnectSync: Warte auf das Executed des Trennen-Kommandos.");
  // The worker needs the main thread meanwhile: its state-5 message is sent
  // and waited for, its error boxes run here. A worker that has ended runs no
  // more commands, so waiting on would never end.
  while (!cmd->Executed && !Finished()) {
    ProcessMessages();
    Sleep(10);
  }
  std::unique_ptr<DialCon_TCmd_Disconnect> owned(cmd);
  if (cmd->Executed) {
    WriteDebugLog(Log, "DialCon_TConnector.DisconnectSync: Trennen-Kommando Executed.");
    return;
  }
  QueueLock.Enter();
  Queue.erase(std::remove(Queue.begin(), Queue.end(), cmd), Queue.end());
  QueueLock.Leave();
  // Nobody else will hang this line up any more: the caller does, rather than
  // leaving it up while the user believes it ended. Its failure is the
  // caller's, as any other failure of a hang-up.
  WriteDebugLog(Log,
                "DialCon_TConnector.DisconnectSync: Der Arbeitsthread ist beendet, die Verbindung "
                "wird direkt getrennt.");
  cmd->Execute();
}

bool DialCon_TConnector::IsConfigured() { return IsAvailable() && IsDeviceReady(); }

void DialCon_TConnector::PrepareOptions() {
  LoadSettings();
  FillOptionsForm();
}

void DialCon_TConnector::ApplyOptions(int ModalResult) {
  if (ModalResult != IDOK) return;
  ReadOptionsForm();
  SaveSettings();
}

namespace {

std::string DialTimePath(DialCon_TConnector& c, int32_t index) {
  std::string key;
  c.GetSettingsKey(true, GlobalDialerMode, key);
  return JoinKeyPath(key, "DialTime\\DialTime_" + std::to_string(index));
}

}  // namespace

int32_t DialCon_TConnector::ReadDialTime(int32_t Index) {
  return RegReadInteger(HKEY_CURRENT_USER, DialTimePath(*this, Index), -1);
}

void DialCon_TConnector::WriteDialTime(int32_t Index, int32_t Seconds) {
  RegWriteInteger(HKEY_CURRENT_USER, DialTimePath(*this, Index), Seconds);
}

void DialCon_TConnector::PushDialTime(int32_t Seconds) {
  for (int32_t i = kDialTimeSlots - 1; i >= 1; --i) WriteDialTime(i, ReadDialTime(i - 1));
  WriteDialTime(0, Seconds);
}

int32_t DialCon_TConnector::AverageDialTime() {
  int64_t sum = 0;
  int32_t count = 0;
  for (int32_t i = 0; i < kDialTimeSlots; ++i) {
    const int32_t v = ReadDialTime(i);
    if (v > 0) {
      sum += v;
      ++count;
    }
  }
  return count == 0 ? 0 : static_cast<int32_t>(sum / count);
}
