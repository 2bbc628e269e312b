// The Qt boxes as a person answers them: a timer finds the box that is shown
// and clicks one of its buttons or closes it.
#include "platform/ui/qt/qt_user_interface.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QEventLoop>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/forms/passwd_dlg_unit.h"
#include "foundation/forms/qt_test_app.h"
#include "platform/messages/messages.h"
#include "platform/messages/qt/qt_message_pump.h"
#include "shell/forms/kalvar_user_interface.h"
#include "support/test_env.h"

namespace {

using kalvar::test::ReadFile;
using kalvar::test::WriteFile;

// Runs act on the first modal dialog of type W that shows up.
template <class W>
void WhenShown(std::function<void(W*)> act) {
  // The timer lives on the heap because this function returns before the dialog exists. It ticks
  // in whichever event loop runs next, including the dialog's own, so WhenShown has to be called
  // before the call that opens the dialog.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    // The cast gives null both when nothing modal is open and when the open dialog is of another
    // type; either way the timer keeps polling every 10 ms.
    if (W* w = dynamic_cast<W*>(QApplication::activeModalWidget())) {
      // Stopped before act runs, so that an event loop entered by act cannot fire the handler a
      // second time. Deletion is deferred because this code runs inside the timer's own signal.
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start();
}

// Compares the whole text including the ampersand, which keeps "&Abbrechen" (abort) apart from
// "Abbrechen" (cancel). The result is null when the box has no such button.
QPushButton* ButtonWithText(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons())
    if (b->text() == text) return qobject_cast<QPushButton*>(b);
  return nullptr;
}

// What a box looked like, copied while it is still open so that the test can compare it after the
// box has gone.
struct Seen {
  QStringList buttons;  // in the order of the set
  QString defaultButton;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString caption;
  Qt::TextFormat format = Qt::AutoText;
};

// Shows a box and answers it with the button of that text, or closes it.
int Answer(UINT flags, const QString& click, Seen* seen = nullptr) {
  // Captured by value: the pointer seen is copied, not what it points to, so the caller's Seen is
  // filled directly. It stays valid because MessageBox returns only after the box is answered.
  WhenShown<QMessageBox>([=](QMessageBox* box) {
    if (seen) {
      // Probes for every known text, so the list follows this order and not the order on screen.
      for (const char* t :
           {"OK", "&Ja", "&Nein", "&Abbrechen", "&Wiederholen", "&Ignorieren", "Abbrechen"})
        if (ButtonWithText(box, QString::fromUtf8(t))) seen->buttons << QString::fromUtf8(t);
      seen->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
      seen->icon = box->icon();
      seen->caption = box->windowTitle();
      seen->format = box->textFormat();
    }
    if (click.isEmpty())
      box->close();
    else
      ButtonWithText(box, click)->click();
  });
  QtUserInterface ui;
  // The text carries markup on purpose: with Qt::AutoText it would be shown in bold, so the format
  // recorded in Seen matters.
  return ui.MessageBox(0, "<b>Text</b>", "Titel", flags);
}

// Besides each button, the table fixes what closing the box means: Cancel where the set has it,
// otherwise OK, Abort or No. Closing an MB_YESNO box thus gives IDNO, while closing an
// MB_YESNOCANCEL box gives IDCANCEL.
TEST(QtUserInterface, ButtonSetsGiveTheWindowsResults) {
  struct Case {
    UINT set;
    const char* click;  // empty: the box is closed
    int result;
  };
  const Case cases[] = {
      {MB_OK, "OK", IDOK},
      {MB_OK, "", IDOK},
      {MB_OKCANCEL, "OK", IDOK},
      {MB_OKCANCEL, "Abbrechen", IDCANCEL},
      {MB_OKCANCEL, "", IDCANCEL},
      {MB_ABORTRETRYIGNORE, "&Abbrechen", IDABORT},
      {MB_ABORTRETRYIGNORE, "&Wiederholen", IDRETRY},
      {MB_ABORTRETRYIGNORE, "&Ignorieren", IDIGNORE},
      {MB_ABORTRETRYIGNORE, "", IDABORT},
      {MB_YESNOCANCEL, "&Ja", IDYES},
      {MB_YESNOCANCEL, "&Nein", IDNO},
      {MB_YESNOCANCEL, "Abbrechen", IDCANCEL},
      {MB_YESNOCANCEL, "", IDCANCEL},
      {MB_YESNO, "&Ja", IDYES},
      {MB_YESNO, "&Nein", IDNO},
      {MB_YESNO, "", IDNO},
      {MB_RETRYCANCEL, "&Wiederholen", IDRETRY},
      {MB_RETRYCANCEL, "Abbrechen", IDCANCEL},
      {MB_RETRYCANCEL, "", IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "set " << c.set << " click \"" << c.click << "\"");
    EXPECT_EQ(Answer(c.set, QString::fromUtf8(c.click)), c.result);
  }
}

TEST(QtUserInterface, BoxShowsTheSetItsDefaultAndIconAsPlainText) {
  struct Case {
    UINT flags;
    QStringList buttons;
    QString defaultButton;
    QMessageBox::Icon icon;
  };
  // The default button is counted within the set: MB_DEFBUTTON2 on Yes/No/Cancel is "&Nein",
  // MB_DEFBUTTON3 on Abort/Retry/Ignore is "&Ignorieren", and without such a flag it is the first
  // button.
  const Case cases[] = {
      {MB_OK | MB_ICONWARNING, {"OK"}, "OK", QMessageBox::Warning},
      {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2,
       {"&Ja", "&Nein", "Abbrechen"},
       "&Nein",
       QMessageBox::Question},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3,
       {"&Abbrechen", "&Wiederholen", "&Ignorieren"},
       "&Ignorieren",
       QMessageBox::Critical},
      {MB_RETRYCANCEL | MB_ICONINFORMATION,
       {"&Wiederholen", "Abbrechen"},
       "&Wiederholen",
       QMessageBox::Information},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Seen seen;
    Answer(c.flags, "", &seen);
    // Both lists are sorted because Answer collects the texts in its own probing order; only the
    // set of buttons is compared.
    QStringList sorted = c.buttons;
    sorted.sort();
    seen.buttons.sort();
    EXPECT_EQ(seen.buttons, sorted);
    EXPECT_EQ(seen.defaultButton, c.defaultButton);
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.caption, QStringLiteral("Titel"));
    EXPECT_EQ(seen.format, Qt::PlainText);
  }
}

// A question asked on a worker thread is shown by the main thread's loop.
template <class Ask>
void AskFromWorker(Ask ask) {
  QtMessagePump pump;
  QEventLoop loop;
  std::thread worker([&] {
    ask();
    // Queued, so that quit runs on the loop's thread and is not lost if the worker finishes before
    // exec has started.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // The loop has to run before the join: the worker waits for an answer that only this thread can
  // show, so joining first would block both.
  loop.exec();
  worker.join();
}

TEST(QtUserInterface, WorkerThreadAsksThroughTheMainThread) {
  QtUserInterface ui;
  int result = 0;
  WhenShown<QMessageBox>([](QMessageBox* box) { ButtonWithText(box, "&Wiederholen")->click(); });
  AskFromWorker([&] { result = ui.MessageBox(0, "Noch einmal?", "", MB_RETRYCANCEL); });
  // Can be read without a lock, since AskFromWorker has joined the worker by the time it returns.
  EXPECT_EQ(result, IDRETRY);

  bool accepted = false;
  // Passed by reference: the old value goes in, and accepting the dialog replaces it with "neu".
  std::string value = "alt";
  WhenShown<QInputDialog>([](QInputDialog* d) {
    d->setTextValue("neu");
    d->accept();
  });
  AskFromWorker([&] { accepted = ui.InputQuery("Eingabe", "Wert:", value, false); });
  EXPECT_TRUE(accepted);
  EXPECT_EQ(value, "neu");
}

// The value starts as the dialog's text and must survive a rejected dialog unchanged, with plain
// and with hidden input alike.
TEST(QtUserInterface, InputQueryOffersTheValueAndKeepsItWhenCancelled) {
  QtUserInterface ui;
  for (bool password : {false, true}) {
    SCOPED_TRACE(password);
    QString offered;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    WhenShown<QInputDialog>([&](QInputDialog* d) {
      offered = d->textValue();
      echo = d->textEchoMode();
      d->reject();
    });
    std::string value = "vorher";
    EXPECT_FALSE(ui.InputQuery("Eingabe", "Wert:", value, password));
    EXPECT_EQ(value, "vorher");
    EXPECT_EQ(offered, QStringLiteral("vorher"));
    EXPECT_EQ(echo, password ? QLineEdit::Password : QLineEdit::Normal);
  }
}

TEST(QtUserInterface, HelpOpensThePageOfTheContext) {
  const std::string dir = kalvar::test::MakeTempDir("help") + "/";
  const std::string opened = dir + "opened.txt";
  // Stands in for the program that opens pages and appends its first argument to a file. Appending
  // matters: a page opened for context 99 would leave a line of its own and fail the comparison
  // below.
  WriteFile(dir + "opener.sh", "#!/bin/sh\necho \"$1\" >> '" + opened + "'\n");
  // The script needs its execute bit before ShowHelp can start it.
  ASSERT_EQ(chmod((dir + "opener.sh").c_str(), 0700), 0);
  setenv("KALVAR_OPENER", (dir + "opener.sh").c_str(), 1);
  WriteFile(dir + "pages/17.html", "<html></html>");

  QtUserInterface ui;
  ui.SetHelpFolder(dir + "pages");
  ui.ShowHelp(99);  // no page: nothing is opened
  ui.ShowHelp(17);
  // The script may still be running when ShowHelp returns, so its output is polled for up to 30
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadFile(opened).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadFile(opened), dir + "pages/17.html\n");
  unsetenv("KALVAR_OPENER");
}

TEST(KalvarUserInterface, PasswordPromptIsTheProgramsDialogOnTheMainThread) {
  TKalvarUserInterface ui;
  std::string caption;
  // Finding a TPasswortDlg, and not a QInputDialog, is itself part of the check: with another
  // dialog the timer would never act.
  WhenShown<TPasswortDlg>([&](TPasswortDlg* d) {
    caption = d->windowTitle().toStdString();
    d->ED_Passwd->setText("geheim");
    d->BtnOk->click();
  });
  std::string password;
  AskFromWorker([&] { password = ui.PasswordPrompt("kunde", "Anmeldung"); });
  EXPECT_EQ(password, "geheim");
  EXPECT_EQ(caption, "Anmeldung");
}

}  // namespace
