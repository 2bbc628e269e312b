#include "platform/ui/ui.h"

#include "platform/hook.h"

int ClosedAnswer(UINT flags) {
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

int ScriptedUI::MessageBox(HWND owner, const std::string& text, const std::string& caption,
                           UINT flags) {
  Box box{owner, text, caption, flags, 0};
  // The callback runs without the lock, so that it may look at what was asked.
  if (OnMessageBox) {
    box.answer = OnMessageBox(box);
  } else {
    std::lock_guard<std::mutex> g(m_);
    if (!answers_.empty()) {
      box.answer = answers_.front();
      answers_.pop_front();
    } else {
      box.answer = ClosedAnswer(flags);
    }
  }
  std::lock_guard<std::mutex> g(m_);
  boxes_.push_back(box);
  return box.answer;
}

bool ScriptedUI::InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value, bool password) {
  std::lock_guard<std::mutex> g(m_);
  // What is recorded is what the person was offered (the default in value).
  Input asked{caption, prompt, value, password, false};
  if (!inputs_.empty()) {
    asked.accepted = inputs_.front().first;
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
  std::lock_guard<std::mutex> g(m_);
  answers_.clear();
  inputs_.clear();
  boxes_.clear();
  asked_.clear();
  help_.clear();
}
