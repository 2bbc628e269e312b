/*
 * Drives the idle countdown dialog directly, through its static Execute and through the installed
 * dialog interface, and checks which answer comes back: true for disconnect, false for keep. The
 * tests either stop the timer and tick by hand or shorten its interval so that a real countdown
 * ends quickly. Showing the dialog blocks in a modal loop, so the user's actions are passed in as
 * callbacks or queued on a timer that fires inside it. The last test also asks from a worker
 * thread, which requires the main thread to go on serving messages.
 */
#include "services/forms/idle_disconnect_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/forms/qt_test_app.h"
#include "platform/messages/messages.h"
#include "platform/ui/ui.h"
#include "support/modal_dialog.h"

namespace {

// The wording for an idle text of "5 min" with the full 20 s left. It is expected twice, before
// and after the first tick, because that tick does not lower the count yet.
const QString kText20 = QStringLiteral(
    "Die Verbindung befindet sich seit 5 min im Leerlauf. Automatische Trennung in 20 s.");

// Runs Show (which opens the countdown modally); User acts on it once it is up.
void WithDialog(const std::function<void()>& show,
                const std::function<void(TIdleDisconnectDlg&)>& user) {
  kalvar::test::RunModal<TIdleDisconnectDlg>(show, user);
}

TEST(IdleDisconnectDlgTest, LeftAloneItCountsDownAndDisconnectsAtZero) {
  bool result = false;
  WithDialog([&] { result = TIdleDisconnectDlg::Execute(nullptr, "5 min"); },
             [](TIdleDisconnectDlg& d) {
               EXPECT_EQ(d.windowTitle(), "Norlit Kalvar - automatische Trennung");
               EXPECT_EQ(d.TDBButton1->text(), "&Trennen");
               EXPECT_EQ(d.TDBButton2->text(), "&Beibehalten");
               EXPECT_TRUE(d.TDBButton1->isDefault());
               EXPECT_TRUE(d.LB_Erklaerung->wordWrap());
               EXPECT_EQ(d.ProgressBar1->maximum(), 20);
               EXPECT_EQ(d.Timer1->interval(), 1000);
               EXPECT_TRUE(d.Timer1->isActive());
               d.Timer1->stop();  // the test ticks by hand
               std::vector<QString> labels{d.LB_Erklaerung->text()};
               std::vector<int> positions{d.ProgressBar1->value()};
               // Tick 1 still shows 20, tick 2 shows 19 and tick 21 shows 0, so 21 ticks are
               // needed. The dialog must still be visible before each of them, and the last one
               // ends it.
               for (int tick = 1; tick <= 21; ++tick) {
                 EXPECT_TRUE(d.isVisible()) << tick;
                 d.Timer1Timer();
                 labels.push_back(d.LB_Erklaerung->text());
                 positions.push_back(d.ProgressBar1->value());
               }
               // 22 entries: the starting position, the unchanged one after the first tick, then
               // 19 down to 0.
               std::vector<int> expected{20, 20};
               for (int s = 19; s >= 0; --s) expected.push_back(s);
               EXPECT_EQ(positions, expected);
               EXPECT_EQ(labels.front(), kText20);
               EXPECT_EQ(labels[1], kText20);
               EXPECT_TRUE(labels[2].endsWith("in 19 s."));
               EXPECT_TRUE(labels.back().endsWith("in 0 s."));
               EXPECT_EQ(d.result(), kIdleDisconnectResult);
               EXPECT_FALSE(d.Timer1->isActive());
             });
  EXPECT_TRUE(result);
}

TEST(IdleDisconnectDlgTest, ItsOwnTimerEndsIt) {
  // A short tick, so the real timer runs the whole countdown.
  EXPECT_TRUE(TIdleDisconnectDlg::Execute(nullptr, "1 min", nullptr, 1));
}

TEST(IdleDisconnectDlgTest, ButtonsAndClosing) {
  enum How { Disconnect, Keep, Close, Escape };
  const struct {
    How how;
    int result;
  } cases[] = {{Disconnect, kIdleDisconnectResult},
               {Keep, kIdleKeepResult},
               {Close, kIdleKeepResult},
               {Escape, kIdleKeepResult}};
  for (const auto& c : cases) {
    TIdleDisconnectDlg dlg;
    dlg.IdleText = "2 min";
    // Queued before ShowModal, which blocks; the action then runs from the modal loop.
    QTimer::singleShot(0, [&] {
      // One tick first, so each way out is taken with the countdown under way and far from its
      // end.
      dlg.Timer1Timer();
      switch (c.how) {
        case Disconnect: dlg.TDBButton1->click(); break;
        case Keep: dlg.TDBButton2->click(); break;
        case Close: dlg.close(); break;
        case Escape: {
          QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          // Delivered straight to the dialog, so the test does not depend on the window having
          // keyboard focus.
          QApplication::sendEvent(&dlg, &esc);
          break;
        }
      }
    });
    EXPECT_EQ(dlg.ShowModal(), c.result) << c.how;
  }
}

TEST(IdleDisconnectDlgTest, CancelTokenEndsItWithKeep) {
  // Fired from another thread while the countdown is up.
  TUICancel cancel;
  // Starts as the opposite of the expected answer, so a result that was not written fails the
  // test.
  bool result = true;
  // Its own timer keeps running: were the token ignored, the countdown
  // would end it as disconnect.
  WithDialog([&] { result = TIdleDisconnectDlg::Execute(nullptr, "5 min", &cancel, 50); },
             [&](TIdleDisconnectDlg&) { std::thread([&] { cancel.Cancel(); }).join(); });
  EXPECT_FALSE(result);
  // Already fired: the keep answer without waiting for anyone.
  EXPECT_FALSE(TIdleDisconnectDlg::Execute(nullptr, "5 min", &cancel));
}

TEST(IdleDisconnectDlgTest, InstalledDialogAnswersTheIdleWatch) {
  TIdleDisconnectQtDialog forms;
  // With 1 ms ticks the unattended countdowns below run out almost at once and answer disconnect.
  forms.TimerIntervalMs = 1;
  SetIdleDisconnectDialog(&forms);
  TUICancel cancel;
  EXPECT_TRUE(IdleDisconnectDialog().Execute("1 min", cancel));
  bool result = true;
  WithDialog([&] { result = IdleDisconnectDialog().Execute("1 min", cancel); },
             [](TIdleDisconnectDlg& d) {
               EXPECT_EQ(d.Timer1->interval(), 1);
               d.TDBButton2->click();
             });
  EXPECT_FALSE(result);

  // Asked from the online thread: shown on the main thread, which serves it
  // while it waits.
  std::atomic<bool> done{false};
  // A plain bool is enough here, since it is read after the join; the done flag is polled while
  // the worker runs and has to be atomic.
  bool fromWorker = false;
  std::thread worker([&] {
    fromWorker = IdleDisconnectDialog().Execute("1 min", cancel);
    done = true;
    // Called after the flag is set, so that the main thread, once woken, finds its condition
    // fulfilled.
    WakeWaiters();
  });
  // Joining straight away would deadlock: the worker waits for a dialog that needs this thread's
  // message loop. The wait gives up after 60 seconds.
  EXPECT_TRUE(WaitServingMessages([&] { return done.load(); }, 60000, false));
  worker.join();
  EXPECT_TRUE(fromWorker);
  // The installed dialog is a local of this test and must be uninstalled before it is destroyed.
  SetIdleDisconnectDialog(nullptr);
}

}  // namespace
