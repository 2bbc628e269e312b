/*
 * Connects the watch's abstract questions to the Qt dialogs: every method hands its arguments to
 * the static Execute of one dialog class and returns once that dialog has ended. No state is kept
 * between calls. Answers come back as return values or through the reference parameters,
 * unchanged.
 */
#include "watch/forms/null190_watch_qt_dialogs.h"

#include "watch/forms/null190_watch_bad_number_in_future_dlg.h"
#include "watch/forms/null190_watch_common_yes_no_dlg.h"
#include "watch/forms/null190_watch_idle_disconnect_dlg.h"
#include "watch/forms/null190_watch_info_dlg.h"
#include "watch/forms/null190_watch_new_custom_default_dialer_dlg.h"

// The window handle stays unnamed because it is not used; the dialog gets a null owner, here as in
// the methods below.
void TNull190WatchQtDialogs::Info(HWND, const std::string& text) {
  TNull190WatchInfoDlg::Execute(nullptr, text);
}

bool TNull190WatchQtDialogs::CommonYesNo(HWND, const std::string& text,
                                         const std::string& firstCaption,
                                         const std::string& secondCaption) {
  return TNull190WatchCommonYesNoDlg::Execute(nullptr, text, firstCaption, secondCaption);
}

bool TNull190WatchQtDialogs::IdleDisconnect(HWND, const std::string& number) {
  return TNull190WatchIdleDisconnectDlg::Execute(nullptr, number);
}

// The dialog sets deleteEntry itself, whatever value the caller passes in.
void TNull190WatchQtDialogs::BadNumberInFuture(HWND, const std::string& number, bool& deleteEntry,
                                               const std::string& entryName) {
  TNull190WatchBadNumberInFutureDlg::Execute(nullptr, number, deleteEntry, entryName);
}

void TNull190WatchQtDialogs::NewCustomDefaultDialer(HWND, const std::string& newDefault,
                                                    std::string& chosen,
                                                    const std::vector<std::string>& names,
                                                    const std::string& oldDefault) {
  TNull190WatchNewCustomDefaultDialerDlg::Execute(nullptr, newDefault, chosen, names, oldDefault);
}
