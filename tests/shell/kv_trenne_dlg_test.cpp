/*
 * Checks the disconnect dialog's fixed texts and its show logic. A recording window stands in for
 * the dialog, so the posted hang-up can be seen only once the queue is pumped.
 */
#include "shell/kv_trenne_dlg.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "foundation/dialer_msgs.h"
#include "platform/messages/messages.h"

namespace {

TEST(KVTrenneDlg, TextsAreTheDisconnectDialogs) {
  EXPECT_EQ(KVTrenneDlgCaption(), "Norlit Kalvar");
  EXPECT_EQ(KVTrenneDlgText(), "Verbindung wird getrennt. Bitte warten Sie einen Moment...");
}

TEST(KVTrenneDlg, OnlyTheFirstShowPostsTheHangUpToTheDialogItself) {
  SetMainThread();
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
  const HWND self = AllocateHWnd("TKVTrenneDlg", [&](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    got.emplace_back(m, w, l);
    return 0;
  });
  TKVTrenneDlgShow show;
  EXPECT_TRUE(show.FirstShow);
  EXPECT_TRUE(show.FormShow(self));
  // Posted, not run during the show.
  EXPECT_TRUE(got.empty());
  // Repeated shows return false and post nothing more, so the queue drained below holds a single
  // message, with both parameters zero.
  EXPECT_FALSE(show.FormShow(self));
  EXPECT_FALSE(show.FormShow(self));
  ProcessMessages();
  EXPECT_EQ(got, (std::vector<std::tuple<UINT, WPARAM, LPARAM>>{{1912u, 0u, 0}}));
  EXPECT_EQ(WM_DIALER_TRENNEN, 1912u);
  DeallocateHWnd(self);
}

}  // namespace
