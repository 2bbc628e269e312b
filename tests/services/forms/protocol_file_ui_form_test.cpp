// The protocol files page as the options dialog lends it: its texts, the send
// button that follows the connection, the log viewer, and a send through the
// dialog to a real provider server.
#include "services/forms/protocol_file_ui_form.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "engine/dialer_settings.h"
#include "foundation/forms/qt_test_app.h"
#include "foundation/log_file.h"
#include "foundation/text_db_client.h"
#include "platform/ui/ui.h"
#include "services/forms/kv_log_form.h"
#include "services/forms/protocol_file_ui_send_form.h"
#include "support/provider_process.h"
#include "support/test_env.h"

using kalvar::test::MakeTempDir;
using kalvar::test::ProviderProcess;
using kalvar::test::RecordedRequest;
using kalvar::test::WriteFile;

namespace {

// The page is lent to a tab widget standing in for the options dialog, and its buttons are clicked
// with real log files behind them. Clicks that open a modal window block until it closes, so
// WithModal queues the user's part beforehand and runs it inside the window's own event loop. The
// fixture's online flag plays the connection: the page reads it through the callback passed to
// GetSheet, so a test can change it after lending. The form holds a pointer to ini, which lets
// tests change the mail address after SetUp. Message boxes end up in the ScriptedUI, where the
// tests count them.
const TTextDBLookup Text(85);

// Runs Act, during which a modal window is expected to open; User deals with
// it (and must close it). Returns whether one opened.
template <class Dialog>
bool WithModal(const std::function<void()>& act, const std::function<void(Dialog&)>& user) {
  bool opened = false;
  // Queued before act() because act() may not return until the window is closed; the window's
  // event loop then fires it. The lambda refers to locals of this function, so it must have run
  // before the return, which the processEvents below ensures.
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    // Set before the type is checked: a wrong window counts as opened too, and is reported as a
    // failure of its own.
    opened = true;
    auto* dialog = dynamic_cast<Dialog*>(w);
    if (!dialog) {
      ADD_FAILURE() << "another modal window opened";
      // Closes the unexpected window, since act() would otherwise stay blocked in it.
      static_cast<QDialog*>(w)->reject();
      return;
    }
    user(*dialog);
  });
  act();
  // A click that opened nothing returns at once; the timer then finds no window.
  QApplication::processEvents();
  return opened;
}

// Each test starts offline with two fresh log files. The sheet sits in options only after Lend(),
// so a test can still change ini or online before the page is first shown.
class ProtocolFileUIFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUI(&ui);
    const std::string dir = MakeTempDir("plf");
    // The lines end in CR LF, as opposed to the plain line feeds the viewer's text box gives back.
    connectionFile = WriteFile(dir + "/Dialing.log",
                               "17.12.2026 10:00:00:Verbindung hergestellt\r\n"
                               "17.12.2026 10:05:00:Verbindung getrennt\r\n");
    setupFile = WriteFile(dir + "/SetupDialing.log", "Windows XP\r\nGerät: ISDN\r\n");
    connectionLog = std::make_unique<LogF_TFileLog>(connectionFile, false, false, 0);
    setupLog = std::make_unique<LogF_TFileLog>(setupFile, false, false, 0);
    // A placeholder without a server behind it; the sending test puts the provider's address here.
    ini.SupportMail = "http://127.0.0.1:1/supportmail";
    form =
        std::make_unique<TProtocolFileUIForm>(connectionLog.get(), setupLog.get(), &ini, "kunde");
  }
  void TearDown() override {
    // The form goes first because it was given raw pointers to the logs and to ini.
    form.reset();
    SetUI(nullptr);
  }

  // The options dialog's side: borrow the sheet and show it.
  QWidget* Lend() {
    // Captures this and not the value, so the page sees the flag as it is at the time of asking.
    QWidget* sheet = form->GetSheet([this] { return online; });
    options.addTab(sheet, sheet->windowTitle());
    options.show();
    return sheet;
  }

  ScriptedUI ui;
  std::string connectionFile, setupFile;
  std::unique_ptr<LogF_TFileLog> connectionLog, setupLog;
  TDefaultIni ini;
  std::unique_ptr<TProtocolFileUIForm> form;
  QTabWidget options;
  bool online = false;
};

TEST_F(ProtocolFileUIFormTest, TheLentPageOffersSendingOnlyWhileOnline) {
  QWidget* sheet = Lend();
  EXPECT_EQ(sheet, form->TabSheet_Log);
  EXPECT_EQ(options.tabText(0), "Protokolldateien");
  EXPECT_EQ(sheet->property("HelpContext").toInt(), 19);
  // The page has moved: a widget sits in one tab widget at a time, so lending it leaves the form's
  // own one empty.
  EXPECT_EQ(form->PageControl1->count(), 0);
  EXPECT_EQ(form->Memo1->toPlainText().toStdString(), Text(10));
  EXPECT_TRUE(form->Memo1->isReadOnly());
  EXPECT_EQ(form->GroupBox1->title(), "Protokolldatei anzeigen");
  EXPECT_EQ(form->GroupBox2->title().toStdString(), Text(11));
  EXPECT_EQ(form->Label3->text().toStdString(), Text(12));
  EXPECT_EQ(form->BtnLog_Send->text(), "senden");
  EXPECT_EQ(form->BtnSetupLog_View->text(), "anzeigen");
  EXPECT_EQ(form->BtnVerbindungsLog_View->text(), "anzeigen");

  // Offline: no sending, but both logs can be looked at.
  EXPECT_FALSE(form->BtnLog_Send->isEnabled());
  EXPECT_TRUE(form->BtnSetupLog_View->isEnabled());
  EXPECT_TRUE(form->BtnVerbindungsLog_View->isEnabled());
  // Each time the page is shown it asks again.
  options.hide();
  // Changed while the page is hidden; the button follows when the page is shown again, not at the
  // moment of the change.
  online = true;
  options.show();
  EXPECT_TRUE(form->BtnLog_Send->isEnabled());
  options.hide();
  online = false;
  options.show();
  EXPECT_FALSE(form->BtnLog_Send->isEnabled());

  // Called with the page still in options. Putting it back into the form's tab widget takes it out
  // of there, hence the count of 0 below.
  form->TakeBackSheet();
  EXPECT_EQ(form->PageControl1->indexOf(sheet), 0);
  EXPECT_EQ(options.count(), 0);
  // The callback is dropped with the loan, so the form no longer refers to the borrower.
  EXPECT_FALSE(form->OnIsOnlineCallback);
}

TEST_F(ProtocolFileUIFormTest, TheViewButtonsShowTheirLog) {
  Lend();
  struct Case {
    TTDBButton* button;
    const char* text;
  } cases[] = {
      {form->BtnVerbindungsLog_View,
       "17.12.2026 10:00:00:Verbindung hergestellt\n17.12.2026 10:05:00:Verbindung getrennt"},
      {form->BtnSetupLog_View, "Windows XP\nGerät: ISDN"},
  };
  // The expected texts have no final line break although both files end in one: two lines in the
  // file give two lines joined by a single "\n".
  for (const Case& c : cases) {
    bool opened = WithModal<TKV_LogForm>(
        [&] { c.button->click(); },
        [&](TKV_LogForm& view) {
          EXPECT_EQ(view.windowTitle(), "Norlit Kalvar Protokolldatei");
          EXPECT_EQ(view.size(), QSize(640, 400));
          EXPECT_TRUE(view.Memo_Log->isReadOnly());
          EXPECT_EQ(view.Memo_Log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
          EXPECT_EQ(view.Memo_Log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
          EXPECT_EQ(view.Memo_Log->toPlainText().toStdString(), c.text);
          // Ends the viewer; without it the click above would not return.
          view.reject();
        });
    EXPECT_TRUE(opened) << c.text;
  }
  // A log whose file is gone shows nothing, and says nothing.
  ASSERT_EQ(::unlink(setupFile.c_str()), 0);
  // The second function is there just in case a viewer does open, so that the test fails instead
  // of hanging.
  EXPECT_FALSE(WithModal<TKV_LogForm>([&] { form->BtnSetupLog_View->click(); },
                                      [](TKV_LogForm& view) { view.reject(); }));
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(ProtocolFileUIFormTest, WithoutAMailScriptNothingIsOffered) {
  // Takes effect although the form already exists, because it reads ini through its pointer.
  ini.SupportMail.clear();
  Lend();
  // Calls the handler directly: the page is offline, so the button is disabled and click() on it
  // would do nothing.
  EXPECT_FALSE(WithModal<TProtocolFileUISendForm>(
      [&] { form->BtnLog_SendClick(); }, [](TProtocolFileUISendForm& d) { d.BtnCancel->click(); }));
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, Text(0));
}

TEST_F(ProtocolFileUIFormTest, TheDialogSendsWhatWasTyped) {
  ProviderProcess provider;
  ini.SupportMail = provider.HttpUrl("/supportmail");
  // Must be set before Lend(), as showing the page is what enables the send button.
  online = true;
  Lend();
  // Asks the provider anew at each call, so the same helper serves before and after sending.
  auto posts = [&] { return provider.Requests("/supportmail"); };

  // Cancelled: nothing goes out, and nothing is said.
  EXPECT_TRUE(WithModal<TProtocolFileUISendForm>([&] { form->BtnLog_Send->click(); },
                                                 [](TProtocolFileUISendForm& d) {
                                                   d.ed_Referenzcode->setText("1");
                                                   d.BtnCancel->click();
                                                 }));
  EXPECT_TRUE(posts().empty());
  EXPECT_TRUE(ui.Boxes().empty());

  // Umlauts, a blank and an ampersand each need their own treatment in a form body.
  const QString reference = QStringLiteral("Ä-4711 & Ölförderung");
  // The connection drops while the mail is on its way.
  EXPECT_TRUE(WithModal<TProtocolFileUISendForm>(
      [&] { form->BtnLog_Send->click(); },
      [&](TProtocolFileUISendForm& d) {
        EXPECT_EQ(d.windowTitle(), "Versand der Protokolldateien...");
        EXPECT_EQ(d.ProtocolFile_TitelLabel->text().toStdString(), Text(16));
        EXPECT_EQ(d.ProtocolFile_Label->text().toStdString(), Text(15));
        EXPECT_EQ(d.BtnSenden->text(), "Senden");
        EXPECT_EQ(d.BtnCancel->text(), "Abbrechen");
        d.mem_UserText->setPlainText(QStringLiteral("Seit gestern geht nichts mehr."));
        d.ed_Referenzcode->setText(reference);
        // Changed after the button had been clicked, so the send goes ahead and the new state
        // shows on the page afterwards.
        online = false;
        d.BtnSenden->click();
      }));
  auto sent = posts();
  ASSERT_EQ(sent.size(), 1u);
  // Umlauts go out as single bytes and not as UTF-8: Ä is %C4, Ö %D6 and ö %F6. A blank becomes +,
  // the colon %3A, and the typed ampersand %26 so that it does not end the subject field.
  EXPECT_NE(sent[0].body.find("&subject=Norlit+Kalvar+Log-Datei+von+User+kunde+ReferenzNr%3A+"
                              "%C4-4711+%26+%D6lf%F6rderung&mailtext="),
            std::string::npos);
  // The text was typed without a line break; the CR LF after it is added on the way out.
  EXPECT_NE(sent[0].body.find("Seit+gestern+geht+nichts+mehr.%0D%0A"), std::string::npos);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, Text(4));
  // The page was not hidden and shown in between, so the button was brought up to date by the end
  // of the send itself.
  EXPECT_FALSE(form->BtnLog_Send->isEnabled());
  // The options window must be usable again once the dialog is gone.
  EXPECT_TRUE(options.isEnabled());
}

}  // namespace
