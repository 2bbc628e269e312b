/*
 * Gives the program one replaceable user interface and implements the scripted one that serves
 * until another is installed. A scripted box gets its answer from the callback, the queue or the
 * closing answer of its button set, and is recorded under the mutex that also guards the queues. A
 * held box waits, with that mutex free, on an event set by a closer registered with the cancel
 * token.
 */
#include "platform/ui/ui.h"

#include <memory>

#include "platform/hook.h"
#include "platform/threads/threads.h"

int ClosedAnswer(UINT flags) {
  // The low four bits hold the button set, so icon and default-button flags do not matter:
  // MB_YESNO | MB_ICONQUESTION is 0x24, the mask leaves 4 and the answer is IDNO.
  switch (flags & 0xF) {
    case MB_OK: return IDOK;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;  // OK/Cancel, Yes/No/Cancel, Retry/Cancel
  }
}

namespace {

// Never destroyed: threads may still ask while the process ends.
THookPoint<UserInterface>& UIHook() {
  static auto* hook = new THookPoint<UserInterface>(*new ScriptedUI);
  return *hook;
}

}  // namespace

UserInterface& UI() { return UIHook().Get(); }
void SetUI(UserInterface* ui) { UIHook().Install(ui); }
bool UIInstalled() { return UIHook().Installed(); }

void ScriptedUI::PushAnswer(int answer) {
  std::lock_guard<std::mutex> g(m_);
  answers_.push_back(answer);
}

void ScriptedUI::PushInput(bool accept, const std::string& value) {
  std::lock_guard<std::mutex> g(m_);
  inputs_.emplace_back(accept, value);
}

int ScriptedUI::NextAnswer(const Box& box) {
  // The callback runs without the lock, so that it may look at what was asked.
  if (OnMessageBox) return OnMessageBox(box);
  std::lock_guard<std::mutex> g(m_);
  if (answers_.empty()) return ClosedAnswer(box.flags);
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

int ScriptedUI::MessageBox(HWND owner, const std::string& text, const std::string& caption,
                           UINT flags) {
  Box box{owner, text, caption, flags, 0};
  box.answer = NextAnswer(box);
  // Without a token nothing could end a held box, so it is answered as closed at once.
  if (box.answer == kHoldUntilCancelled) box.answer = ClosedAnswer(flags);
  std::lock_guard<std::mutex> g(m_);
  boxes_.push_back(box);
  return box.answer;
}

int ScriptedUI::CancellableMessageBox(HWND owner, const std::string& text,
                                      const std::string& caption, UINT flags, TUICancel& cancel) {
  // A token that is already cancelled leaves this answer in place; the box is recorded but takes
  // nothing from the queue.
  Box box{owner, text, caption, flags, ClosedAnswer(flags)};
  if (!cancel.Cancelled()) {
    box.answer = NextAnswer(box);
    if (box.answer == kHoldUntilCancelled) {
      // Recorded while it is open, so that a test can see the box before it ends it.
      {
        std::lock_guard<std::mutex> g(m_);
        boxes_.push_back(box);
      }
      // Shared with the closer because Cancel runs copies of the closers and may still call one
      // after this function has returned.
      auto ended = std::make_shared<TEvent>(true, false);
      // If the token was cancelled since the check above, registering runs the closer at once, so
      // the cancellation is not missed.
      TUICancelCloser closer(&cancel, [ended] { ended->SetEvent(); });
      ended->WaitFor(60000);
      std::lock_guard<std::mutex> g(m_);
      // Searched for again, newest first, since other threads may have added boxes or cleared the
      // list while the mutex was free.
      for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it)
        if (it->answer == kHoldUntilCancelled && it->text == text) {
          it->answer = ClosedAnswer(flags);
          break;
        }
      return ClosedAnswer(flags);
    }
  }
  std::lock_guard<std::mutex> g(m_);
  boxes_.push_back(box);
  return box.answer;
}

void TUICancel::Cancel() {
  std::vector<std::function<void()>> run;
  {
    std::lock_guard<std::mutex> g(m_);
    cancelled_ = true;
    // The flag and this copy share one lock, so a closer added concurrently is either in the copy
    // or sees the flag in AddCloser.
    for (auto& c : closers_) run.push_back(c.second);
  }
  // Outside the lock: a closer may end a box whose owner removes its closer.
  for (auto& c : run) c();
}

void TUICancel::Reset() {
  std::lock_guard<std::mutex> g(m_);
  cancelled_ = false;
}

bool TUICancel::Cancelled() const {
  std::lock_guard<std::mutex> g(m_);
  return cancelled_;
}

int TUICancel::AddCloser(std::function<void()> closer) {
  std::unique_lock<std::mutex> g(m_);
  const int id = next_++;
  closers_.emplace_back(id, closer);
  if (cancelled_) {
    g.unlock();
    closer();
  }
  return id;
}

void TUICancel::RemoveCloser(int id) {
  std::lock_guard<std::mutex> g(m_);
  for (auto it = closers_.begin(); it != closers_.end(); ++it)
    if (it->first == id) {
      closers_.erase(it);
      return;
    }
}

bool ScriptedUI::InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value, bool password) {
  std::lock_guard<std::mutex> g(m_);
  // What is recorded is what the person was offered (the default in value).
  Input asked{caption, prompt, value, password, false};
  if (!inputs_.empty()) {
    asked.accepted = inputs_.front().first;
    // A refused entry is still used up but leaves value as it was; with no entry queued the
    // question counts as cancelled.
    if (asked.accepted) value = inputs_.front().second;
    inputs_.pop_front();
  }
  asked_.push_back(asked);
  return asked.accepted;
}

void ScriptedUI::ShowHelp(int helpContext) {
  std::lock_guard<std::mutex> g(m_);
  help_.push_back(helpContext);
}

std::vector<ScriptedUI::Box> ScriptedUI::Boxes() const {
  std::lock_guard<std::mutex> g(m_);
  return boxes_;
}

std::vector<ScriptedUI::Input> ScriptedUI::Inputs() const {
  std::lock_guard<std::mutex> g(m_);
  return asked_;
}

std::vector<int> ScriptedUI::HelpCalls() const {
  std::lock_guard<std::mutex> g(m_);
  return help_;
}

void ScriptedUI::Clear() {
  // The OnMessageBox callback is kept and goes on deciding after this.
  std::lock_guard<std::mutex> g(m_);
  answers_.clear();
  inputs_.clear();
  boxes_.clear();
  asked_.clear();
  help_.clear();
}
