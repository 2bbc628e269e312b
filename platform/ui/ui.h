// The points where the program needs a person: message boxes with the Windows
// button sets and results, the input box and help by context number. The Qt
// implementation shows real dialogs; the scripted one answers from a queue and
// records what was asked, so every decision is testable headless.
#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"

// Button sets.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
// Icons.
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = 0x40;
// Default button and modality.
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;

// Results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The answer a closed box gives for a button set (Cancel, No for Yes/No, ...).
int ClosedAnswer(UINT flags);

// Ends the questions a worker is waiting for when what it works for has gone
// (a connection that was hung up, a program that ends). Cancel runs every
// registered closer, each of which ends its box or form with the cancelling
// answer, and answers every later question asked with the token at once until
// Reset. Thread-safe; closers run on the thread that calls Cancel.
class TUICancel {
 public:
  void Cancel();
  void Reset();
  bool Cancelled() const;
  // Registers a closer; when the token is already cancelled it runs at once.
  // Returns an id for RemoveCloser.
  int AddCloser(std::function<void()> closer);
  void RemoveCloser(int id);

 private:
  mutable std::mutex m_;
  bool cancelled_ = false;
  int next_ = 0;
  std::vector<std::pair<int, std::function<void()>>> closers_;
};

// A closer registered for the lifetime of a scope.
class TUICancelCloser {
 public:
  TUICancelCloser(TUICancel* cancel, std::function<void()> closer)
      : cancel_(cancel), id_(cancel ? cancel->AddCloser(std::move(closer)) : -1) {}
  ~TUICancelCloser() {
    if (cancel_) cancel_->RemoveCloser(id_);
  }
  TUICancelCloser(const TUICancelCloser&) = delete;
  TUICancelCloser& operator=(const TUICancelCloser&) = delete;

 private:
  TUICancel* cancel_;
  int id_;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Any thread; the implementation runs the box on the main thread.
  virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                         UINT flags) = 0;
  // A box that Cancel on the token ends with its cancelling answer
  // (ClosedAnswer). Asked from a worker thread it does not block the main
  // thread's windows: the worker waits for the answer, as for a box that a
  // thread of its own shows. Unless overridden: MessageBox, or the cancelling
  // answer at once when the token is cancelled.
  virtual int CancellableMessageBox(HWND owner, const std::string& text, const std::string& caption,
                                    UINT flags, TUICancel& cancel) {
    if (cancel.Cancelled()) return ClosedAnswer(flags);
    return MessageBox(owner, text, caption, flags);
  }
  // Returns false when cancelled; value in: default, out: the entry.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                          bool password) = 0;
  virtual void ShowHelp(int helpContext) = 0;
  // The password prompt: shows the user name read-only and returns the typed
  // password, empty when cancelled or closed (callers take an empty password as
  // none given). An empty caption keeps the prompt's own. Any thread; the
  // implementation runs the prompt on the main thread. Unless overridden it is a
  // masked input box, so a scripted interface answers it from its input queue.
  virtual std::string PasswordPrompt(const std::string& user, const std::string& caption) {
    std::string value;
    return InputQuery(caption, user, value, true) ? value : std::string();
  }
};

// The process-wide user interface, a hook point (platform/hook.h): the
// scripted one, answering every box as if it were closed, until the program
// installs its own; nullptr puts that back.
UserInterface& UI();
void SetUI(UserInterface* ui);
bool UIInstalled();

// Answers from a queue (or a default per button set: the cancelling answer)
// and records every question.
class ScriptedUI : public UserInterface {
 public:
  struct Box {
    HWND owner;
    std::string text, caption;
    UINT flags;
    int answer;
  };
  struct Input {
    std::string caption, prompt, value;
    bool password;
    bool accepted;
  };

  void PushAnswer(int answer);
  // An answer that keeps a cancellable box open until its token is cancelled
  // (or a minute has passed); the box then gives its cancelling answer.
  static constexpr int kHoldUntilCancelled = -1;
  void PushInput(bool accept, const std::string& value = "");
  // A callback that decides instead of the queue (called for each box).
  std::function<int(const Box&)> OnMessageBox;

  int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                 UINT flags) override;
  int CancellableMessageBox(HWND owner, const std::string& text, const std::string& caption,
                            UINT flags, TUICancel& cancel) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                  bool password) override;
  void ShowHelp(int helpContext) override;

  std::vector<Box> Boxes() const;
  std::vector<Input> Inputs() const;
  std::vector<int> HelpCalls() const;
  void Clear();

 private:
  mutable std::mutex m_;
  std::deque<int> answers_;
  std::deque<std::pair<bool, std::string>> inputs_;
  std::vector<Box> boxes_;
  std::vector<Input> asked_;
  std::vector<int> help_;

  int NextAnswer(const Box& box);
};
