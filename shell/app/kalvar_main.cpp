// The program Kalvar: a single instance per user; a second start hands over to
// the running one and ends. The first runs the hidden main form in the Qt
// event loop, which also drives the platform's window messages.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dialer_defs.h"
#include "foundation/path_help.h"
#include "platform/messages/qt/qt_message_pump.h"
#include "shell/forms/kv_program_setup.h"
#include "shell/forms/kv_qt_application.h"
#include "shell/forms/sized_icon.h"
#include "shell/kalvar_entry.h"
#include "shell/kv_hidden_main.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  const char c = 1;
  ssize_t n = ::write(g_signalPipe[1], &c, 1);
  (void)n;
}

// Linux ends a session (or the user ends the program from a terminal) with a
// signal: it is taken on the event loop and handled as a session end.
bool CatchEndSignals() {
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  InitDialerDefs();
  if (!KalvarClaimInstance()) return 0;

  // The main window repaints a few small areas (its lamps) ten times a
  // second. Drawn through the X server's shared-memory images, each such
  // paint first waits for the server to give the image back (a round trip)
  // and the program wakes again for the server's notice that it has; sent
  // over the connection, a lamp's few hundred bytes cost neither. Qt reads
  // the setting when it opens the connection; it is taken back at once, so
  // that the programs Kalvar starts do not inherit it. A user's own setting
  // stands.
  const bool shmOff = !qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
  if (shmOff) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  if (shmOff) qunsetenv("QT_XCB_NO_MITSHM");
  QApplication::setApplicationName(QString::fromUtf8(KalvarApplicationTitle));
  QApplication::setWindowIcon(ProgramIcon());
  // The program lives in the tray: the last box or window closing must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  QtMessagePump pump;
  TKV_QtApplication application;
  TKV_ProgramSetup setup(application, GetProgramFileName("help/"));

  // The end signals are caught before any form exists, so that one arriving
  // while a start-up box is open still ends the program through its closing
  // line. Until the hidden main form exists, a signal only closes the box.
  std::unique_ptr<TKV_HiddenMainForm> form;
  bool endRequested = false;
  std::unique_ptr<QSocketNotifier> endSignals;
  if (CatchEndSignals()) {
    endSignals = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(endSignals.get(), &QSocketNotifier::activated, [&form, &endRequested] {
      char buf[16];
      while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
      }
      endRequested = true;
      if (form) {
        form->WndProc(WM_QUERYENDSESSION, 0, 0);
        form->Close();
      }
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
  }

  int rc = 0;
  // Qt has taken its own options out of argv by now.
  form = std::make_unique<TKV_HiddenMainForm>(application,
                                              std::vector<std::string>(argv, argv + argc));
  QObject::connect(&app, &QGuiApplication::commitDataRequest,
                   [&form](QSessionManager&) { form->WndProc(WM_QUERYENDSESSION, 0, 0); });
  if (endRequested)
    form->Close();
  else
    QTimer::singleShot(0, [&form] { form->FormShow(); });
  rc = QApplication::exec();
  form.reset();
  endSignals.reset();
  return rc;
}
