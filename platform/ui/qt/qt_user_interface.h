// The user interface of the program under Qt: message boxes with the Windows
// button sets and results, the input box and help by context number. Every
// question runs on the main thread; asked from another thread, the asking
// thread waits (Synchronize) while the main thread shows the box. Create it on
// the main thread after the QApplication and install it with SetUI.
#pragma once
#include <string>

#include "platform/ui/ui.h"

class QtUserInterface : public UserInterface {
 public:
  QtUserInterface();

  // A closed box gives the cancelling answer of its button set (ClosedAnswer).
  int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                 UINT flags) override;
  int CancellableMessageBox(HWND owner, const std::string& text, const std::string& caption,
                            UINT flags, TUICancel& cancel) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value,
                  bool password) override;
  // Opens "<help folder>/<helpContext>.html" with the desktop's handler; a
  // context without a page opens nothing.
  void ShowHelp(int helpContext) override;

  // The folder of the help pages ("help/" beside the executable unless set).
  void SetHelpFolder(const std::string& folder);
  const std::string& HelpFolder() const { return helpFolder_; }

 private:
  int RunBox(const std::string& text, const std::string& caption, UINT flags);
  bool RunInput(const std::string& caption, const std::string& prompt, std::string& value,
                bool password);

  std::string helpFolder_;
};
