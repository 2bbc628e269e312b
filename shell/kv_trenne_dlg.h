// The disconnect dialog's rules apart from its form: its texts, and that the
// hang-up starts only once the dialog is on screen (it posts itself
// WM_DIALER_TRENNEN at its first show, so the text is visible while the
// controller waits for the connection to go).
#pragma once
#include <string>

#include "platform/win_types.h"

// The caption (the program's name) and the text of the dialog.
std::string KVTrenneDlgCaption();
std::string KVTrenneDlgText();

// The modal result with which the dialog closes once the hang-up has returned.
inline constexpr int kKVTrenneDlgDone = 3;

class TKVTrenneDlgShow {
 public:
  bool FirstShow = true;
  // The form was shown: the first time only, posts WM_DIALER_TRENNEN (0, 0) to
  // Self. True when it posted.
  bool FormShow(HWND Self);
};
