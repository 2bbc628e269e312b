/*
 * Looks up both dialog texts in the text database and turns the first show into one posted
 * message. PostMessage only queues it, so FormShow returns before the hang-up is handled.
 */
#include "shell/kv_trenne_dlg.h"

#include "foundation/dialer_msgs.h"
#include "foundation/text_db_client.h"
#include "platform/messages/messages.h"

std::string KVTrenneDlgCaption() { return GetDBText(77, 0); }
std::string KVTrenneDlgText() { return GetDBText(77, 1); }

bool TKVTrenneDlgShow::FormShow(HWND Self) {
  if (!FirstShow) return false;
  FirstShow = false;
  PostMessage(Self, WM_DIALER_TRENNEN, 0, 0);
  return true;
}
