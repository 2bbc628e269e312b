// The decisions of the mail pop-up: the list of found mails and its sort
// order, the display and fade timer, the state text and which buttons may be
// used. The window mirrors this state; nothing here needs a window system.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mail/server_message_handler.h"
#include "platform/win_types.h"

// The sort order lives for the whole process, not for one window.
extern int SortColumn;
extern bool SortAscending;
extern bool FirstSort;

// Date-and-time text of a list row ("dd.mm.yyyy hh:nn:ss"; no time part at
// midnight).
std::string MailDateTimeText(TDateTime Value);

class TDialer_MailFormLogic {
 public:
  struct Row {
    TServerMessageItem* Item = nullptr;  // in Mails
    std::string Caption;
    std::string SubItems[4];
  };
  enum class TimerResult { None, Hide };

  TDialer_MailFormLogic();

  TServerMessageHandler* MailHandler = nullptr;  // not owned
  // The controller's view, bound by the window: online, and the address of
  // the program's own connection ("" when there is none).
  std::function<bool()> ControllerOnline;
  std::function<std::string()> OwnAddress;

  TServerMessageList Mails;
  std::vector<Row> Rows;  // in display order
  bool Fading = false;
  int32_t ShowTime = 5000;
  int32_t NotifyTime = 10000;
  int32_t FadeStep = 10;
  bool FirstShow = true;
  bool Launching = false;
  // Transparent windows are available; without them the window hides at once.
  bool CanFade = true;

  int Alpha = 255;
  bool TimerEnabled = false;
  int32_t TimerInterval = 0;
  std::string StatusText = "StandBy";
  bool Busy = false;
  bool UpdateEnabled = false, DeleteEnabled = false, ClientStartEnabled = false;

  // Restarts full opacity and the timer with NotifyTime (a notification or a
  // mouse move).
  void Restart();
  // When the window becomes visible; true the first time (the window then
  // places itself), after which the list has been refreshed.
  bool FormShow(const std::vector<int>& Selected);
  TimerResult TimerTimer();
  // A mail state; true when the window is to show a notification.
  bool MailState(WPARAM State);
  void RefreshList();
  void Sort(int Column);
  void ColumnClick(int Column);
  void UpdateButtons(const std::vector<int>& Selected);
  void DeleteClick(const std::vector<int>& Selected);
  void Launch(const std::vector<int>& Selected);

 private:
  bool MayReach() const;
  bool IsOnline() const;
  // The account of a copied item while it still belongs to the handler.
  TMailServerAccount* LiveAccount(const TServerMessageItem* Item) const;
  const Row* RowAt(int Index) const;
};
