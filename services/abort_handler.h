// The Abbrechen button of the wizards: option bits, set by the wizard at every
// page change, decide whether a click asks first, marks the wizard aborted and
// which of the wizard's two handlers it runs. Long-running wizard steps poll
// Aborted to stop.
#pragma once
#include <functional>
#include <string>

#include "platform/win_types.h"

class abort_TAborter {
 public:
  using TProcedure = std::function<void()>;

  // Option bits.
  static constexpr int optFinish = 1;    // run OnFinish
  static constexpr int optAbort = 2;     // set Aborted
  static constexpr int optAsk = 4;       // ask first
  static constexpr int optOnAbort = 8;   // run OnAbort
  static constexpr int optNothing = 16;  // ignore the click

  explicit abort_TAborter(HWND window);

  // The button's click.
  void Execute();

  HWND Window;
  // Never reset: once a cancel went through, every later step sees it.
  bool Aborted = false;
  bool CloseAllowed = true;
  int Options = optAbort;
  TProcedure OnAbort;
  TProcedure OnFinish;
  std::string Caption = "Cancel?";
  std::string Question = "Are you sure?";
};
