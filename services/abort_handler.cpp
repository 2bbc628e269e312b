/*
 * Tests the option bits in a fixed order: ignore, ask, mark, run handlers.
 */
#include "services/abort_handler.h"

#include "platform/ui/ui.h"

abort_TAborter::abort_TAborter(HWND window) : Window(window) {}

void abort_TAborter::Execute() {
  if (Options & optNothing) return;
  if ((Options & optAsk) && UI().MessageBox(Window, Question, Caption,
                                            MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) != IDYES)
    return;
  // Set before the handlers run, so they already see the flag; a declined question changes
  // nothing.
  if (Options & optAbort) Aborted = true;
  // Copies: a handler may change the handlers for the next page.
  if ((Options & optFinish) && OnFinish) {
    TProcedure f = OnFinish;
    f();
  }
  if ((Options & optOnAbort) && OnAbort) {
    TProcedure f = OnAbort;
    f();
  }
}
