/*
 * Shows message boxes, input prompts and help pages through Qt, keeping all widget work on the
 * main thread. A plain call from a worker goes through Synchronize and runs the same modal code as
 * a call on the main thread. A cancellable box asked for by a worker is instead a non-modal
 * window, and the worker sleeps on a shared record until an answer or a cancellation arrives.
 * ClosedAnswer supplies the result wherever no button was chosen or no application object exists.
 */
#include "platform/ui/qt/qt_user_interface.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/messages/messages.h"
#include "platform/shell/shell.h"

namespace {

// One row per button, read by CreateBox to build the box and by ResultOf to translate the click
// back, so both must be given the same flags.
struct ButtonSpec {
  QMessageBox::StandardButton button;
  int result;
  const char* text;  // as a German Windows labels it
};

// The buttons of each Windows button set, in their order on the box.
std::vector<ButtonSpec> ButtonsOf(UINT flags) {
  const ButtonSpec ok{QMessageBox::Ok, IDOK, "OK"};
  const ButtonSpec cancel{QMessageBox::Cancel, IDCANCEL, "Abbrechen"};
  const ButtonSpec abort{QMessageBox::Abort, IDABORT, "&Abbrechen"};
  const ButtonSpec retry{QMessageBox::Retry, IDRETRY, "&Wiederholen"};
  const ButtonSpec ignore{QMessageBox::Ignore, IDIGNORE, "&Ignorieren"};
  const ButtonSpec yes{QMessageBox::Yes, IDYES, "&Ja"};
  const ButtonSpec no{QMessageBox::No, IDNO, "&Nein"};
  // The low four bits are one number, not separate flags: MB_YESNOCANCEL is 3, which a bit test
  // would mistake for MB_OKCANCEL (1) plus MB_ABORTRETRYIGNORE (2).
  switch (flags & 0xF) {
    case MB_OKCANCEL: return {ok, cancel};
    case MB_ABORTRETRYIGNORE: return {abort, retry, ignore};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    case MB_RETRYCANCEL: return {retry, cancel};
    default: return {ok};  // MB_OK and sets this layer does not know
  }
}

QMessageBox::Icon IconOf(UINT flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

std::string ExecutableFolder() {
  char buf[PATH_MAX + 1];
  // readlink writes no terminator, so the string is built from the returned count.
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  // The slash stays, so callers can append a name directly: "/opt/app/tool" gives "/opt/app/".
  return path.substr(0, path.find_last_of('/') + 1);
}

QString Caption(const std::string& caption) {
  // A box without a caption carries the program's title, as the application's boxes do.
  return caption.empty() ? QCoreApplication::applicationName() : QString::fromStdString(caption);
}

// The box as MessageBox shows it: the set's buttons, its default and the
// button that closing the box stands for.
std::unique_ptr<QMessageBox> CreateBox(const std::string& text, const std::string& caption,
                                       UINT flags) {
  auto box =
      std::make_unique<QMessageBox>(IconOf(flags), Caption(caption), QString::fromStdString(text));
  // Texts may come from outside (server replies, file names): never rich text.
  box->setTextFormat(Qt::PlainText);
  const std::vector<ButtonSpec> specs = ButtonsOf(flags);
  const int closed = ClosedAnswer(flags);
  // MB_DEFBUTTON2 is 0x100 and gives index 1. An index beyond the set, such as 2 with only Yes and
  // No, falls back to the first button.
  size_t defaultIndex = (flags & 0xF00) >> 8;  // MB_DEFBUTTON1..3
  if (defaultIndex >= specs.size()) defaultIndex = 0;
  for (size_t i = 0; i < specs.size(); ++i) {
    QAbstractButton* b = box->addButton(specs[i].button);
    b->setText(QString::fromUtf8(specs[i].text));
    if (i == defaultIndex) box->setDefaultButton(specs[i].button);
    // Escape and the title bar's close button then count as a click on this button.
    if (specs[i].result == closed) box->setEscapeButton(b);
  }
  // PlaceDialog looks for this same window flag when it collects the windows a dialog must not
  // cover.
  if (flags & (MB_TOPMOST | MB_SYSTEMMODAL)) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return box;
}

// The answer of the button that ended the box.
int ResultOf(const QMessageBox& box, UINT flags) {
  QAbstractButton* clicked = box.clickedButton();
  // A box ended by reject() from code, as a cancellation does, has no clicked button and takes the
  // closed answer.
  if (clicked) {
    for (const ButtonSpec& s : ButtonsOf(flags))
      if (box.button(s.button) == clicked) return s.result;
  }
  return ClosedAnswer(flags);
}

}  // namespace

QtUserInterface::QtUserInterface() : helpFolder_(ExecutableFolder() + "help/") {}

int QtUserInterface::MessageBox(HWND /*owner*/, const std::string& text, const std::string& caption,
                                UINT flags) {
  if (!IsMainThread()) {
    int result = ClosedAnswer(flags);
    // Capturing locals by reference relies on Synchronize not returning before the box has been
    // answered.
    Synchronize([&] { result = RunBox(text, caption, flags); });
    return result;
  }
  return RunBox(text, caption, flags);
}

int QtUserInterface::RunBox(const std::string& text, const std::string& caption, UINT flags) {
  if (!QApplication::instance()) return ClosedAnswer(flags);
  std::unique_ptr<QMessageBox> box = CreateBox(text, caption, flags);
  if (flags & MB_SETFOREGROUND) {
    box->show();
    box->raise();
    box->activateWindow();
  }
  box->exec();
  return ResultOf(*box, flags);
}

int QtUserInterface::CancellableMessageBox(HWND /*owner*/, const std::string& text,
                                           const std::string& caption, UINT flags,
                                           TUICancel& cancel) {
  if (cancel.Cancelled() || !QApplication::instance()) return ClosedAnswer(flags);
  if (IsMainThread()) {
    std::unique_ptr<QMessageBox> box = CreateBox(text, caption, flags);
    // The queued call below may run after this function has returned; the QPointer is null by
    // then, so nothing is rejected.
    QPointer<QMessageBox> open(box.get());
    TUICancelCloser closer(&cancel, [open] {
      QMetaObject::invokeMethod(
          qApp,
          [open] {
            if (open) open->reject();
          },
          Qt::QueuedConnection);
    });
    if (flags & MB_SETFOREGROUND) {
      box->show();
      box->raise();
      box->activateWindow();
    }
    box->exec();
    return ResultOf(*box, flags);
  }
  // From a worker: the box is a window of its own on the main thread, the
  // worker waits for its answer, and the main window stays usable meanwhile.
  struct Pending {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int result = 0;
    QPointer<QMessageBox> box;  // main thread only
  };
  // Shared ownership, because the queued calls and the box's handler may outlive the worker's
  // wait.
  auto pending = std::make_shared<Pending>();
  // Set in advance, so a cancellation only has to mark the record done.
  pending->result = ClosedAnswer(flags);
  QMetaObject::invokeMethod(
      qApp,
      [pending, text, caption, flags] {
        {
          std::lock_guard<std::mutex> g(pending->m);
          // Cancelled before the main thread got here: the box is never opened. A cancellation
          // arriving after this check queues its reject behind this call, and so finds the box
          // already stored.
          if (pending->done) return;
        }
        QMessageBox* box = CreateBox(text, caption, flags).release();
        // No smart pointer holds the box any more; Qt deletes it once it closes.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        QObject::connect(box, &QDialog::finished, box, [pending, box, flags] {
          std::lock_guard<std::mutex> g(pending->m);
          // Whoever sets done first decides: a click that comes after a cancellation no longer
          // changes the result.
          if (!pending->done) pending->result = ResultOf(*box, flags);
          pending->done = true;
          pending->cv.notify_all();
        });
        pending->box = box;
        box->show();
        box->raise();
        box->activateWindow();
      },
      Qt::QueuedConnection);
  TUICancelCloser closer(&cancel, [pending] {
    {
      std::lock_guard<std::mutex> g(pending->m);
      pending->done = true;  // the cancelling answer stands
      pending->cv.notify_all();
    }
    QMetaObject::invokeMethod(
        qApp,
        [pending] {
          if (pending->box) pending->box->reject();
        },
        Qt::QueuedConnection);
  });
  std::unique_lock<std::mutex> g(pending->m);
  // The condition is tested before sleeping, so an answer given before this point isn't missed.
  pending->cv.wait(g, [&] { return pending->done; });
  return pending->result;
}

bool QtUserInterface::InputQuery(const std::string& caption, const std::string& prompt,
                                 std::string& value, bool password) {
  if (!IsMainThread()) {
    bool accepted = false;
    // value is read and written on the main thread while the caller is blocked, so the two don't
    // touch it at once.
    Synchronize([&] { accepted = RunInput(caption, prompt, value, password); });
    return accepted;
  }
  return RunInput(caption, prompt, value, password);
}

bool QtUserInterface::RunInput(const std::string& caption, const std::string& prompt,
                               std::string& value, bool password) {
  if (!QApplication::instance()) return false;
  QInputDialog dlg;
  dlg.setInputMode(QInputDialog::TextInput);
  dlg.setWindowTitle(Caption(caption));
  dlg.setLabelText(QString::fromStdString(prompt));
  dlg.setTextValue(QString::fromStdString(value));
  dlg.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
  dlg.setOkButtonText(QStringLiteral("OK"));
  dlg.setCancelButtonText(QStringLiteral("Abbrechen"));
  // A window manager shortens a caption that its title bar cannot hold; its
  // icon and buttons take about a hundred pixels beside the text.
  // The dialog sizes itself by its edit.
  if (auto* edit = dlg.findChild<QLineEdit*>())
    edit->setMinimumWidth(dlg.fontMetrics().horizontalAdvance(dlg.windowTitle()) + 100);
  // Leaves value as the caller passed it when the prompt is dismissed.
  if (dlg.exec() != QDialog::Accepted) return false;
  value = dlg.textValue().toStdString();
  return true;
}

void QtUserInterface::ShowHelp(int helpContext) {
  const std::string page = helpFolder_ + std::to_string(helpContext) + ".html";
  // Context 12 opens "12.html" in the help folder; a context without a readable page is passed
  // over silently.
  if (::access(page.c_str(), R_OK) == 0) ShellOpen(page);
}

void QtUserInterface::SetHelpFolder(const std::string& folder) {
  // An empty folder stays empty, since a slash added to it would point to the root directory.
  helpFolder_ = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}
