/*
 * Holds the state behind the mail pop-up and decides how it changes. RefreshList copies the
 * handler's messages into Mails, builds one row for each and sorts them by the process-wide order;
 * mail states and timer ticks set the text, opacity and timer values for the window to copy. Rows
 * point into Mails, so both must be renewed together. Selections arrive as row indices and fit
 * only the current order, since a sort or refresh moves the rows.
 */
#include "mail/dialer_mail_form.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>

#include "platform/datetime.h"
#include "platform/ui/ui.h"

// Columns count from 0: account title, sender, subject, date, size.
int SortColumn = 0;
bool SortAscending = true;
bool FirstSort = true;

namespace {

// Ignores case byte by byte, and a text that is the start of the other sorts first: "Info" before
// "Information". The casts to unsigned char are needed because tolower is undefined for most
// negative values.
int CompareText(const std::string& A, const std::string& B) {
  size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    int a = std::tolower(static_cast<unsigned char>(A[i]));
    int b = std::tolower(static_cast<unsigned char>(B[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

template <class T>
int CompareValues(T A, T B) {
  if (A == B) return 0;
  return A > B ? 1 : -1;
}

int CompareRows(const TDialer_MailFormLogic::Row& A, const TDialer_MailFormLogic::Row& B,
                int Column) {
  switch (Column) {
    case 0: return CompareText(A.Caption, B.Caption);
    case 1: return CompareText(A.SubItems[0], B.SubItems[0]);
    case 2: return CompareText(A.SubItems[1], B.SubItems[1]);
    case 3:
      if (!A.Item || !B.Item || std::isnan(A.Item->Msg->Date) || std::isnan(B.Item->Msg->Date))
        return 0;
      return CompareValues(A.Item->Msg->Date, B.Item->Msg->Date);
    case 4:
      if (!A.Item || !B.Item) return 0;
      return CompareValues(A.Item->Size, B.Item->Size);
    default: return 0;
  }
}

}  // namespace

std::string MailDateTimeText(TDateTime Value) {
  if (!std::isfinite(Value)) return std::string();
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  char buf[40];
  // The time is dropped only when hour, minute and second are all zero: 05.03.2024 alone, but
  // 05.03.2024 00:00:07.
  if (h == 0 && mi == 0 && s == 0)
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, mo, y);
  else
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
  return buf;
}

// Turns the shared direction back to ascending but leaves the shared column as it was.
TDialer_MailFormLogic::TDialer_MailFormLogic() { SortAscending = true; }

void TDialer_MailFormLogic::Restart() {
  Alpha = 255;
  Fading = false;
  TimerEnabled = true;
  TimerInterval = NotifyTime;
}

bool TDialer_MailFormLogic::FormShow(const std::vector<int>& Selected) {
  bool First = FirstShow;
  if (First) {
    FirstShow = false;
    RefreshList();
  }
  // The first refresh has just built new rows, so the indices passed in no longer fit them.
  UpdateButtons(First ? std::vector<int>() : Selected);
  Alpha = 255;
  Fading = false;
  TimerInterval = ShowTime;
  TimerEnabled = true;
  return First;
}

// The first tick of a fade sets Alpha to 255 and the interval to FadeStep, the next 255 ticks
// bring Alpha down to 0 and one more returns Hide, 257 ticks in all. With HideWindow off the ticks
// change nothing.
TDialer_MailFormLogic::TimerResult TDialer_MailFormLogic::TimerTimer() {
  if (!MailHandler || !MailHandler->HideWindow) return TimerResult::None;
  if (MailHandler->Fadeout && CanFade) {
    if (!Fading) {
      Fading = true;
      Alpha = 255;
      TimerInterval = FadeStep;
      TimerEnabled = true;
      return TimerResult::None;
    }
    if (Alpha > 0) {
      --Alpha;
      return TimerResult::None;
    }
    TimerEnabled = false;
    return TimerResult::Hide;
  }
  return TimerResult::Hide;
}

bool TDialer_MailFormLogic::MailState(WPARAM State) {
  if (!MailHandler) return false;
  bool Notify = false;
  switch (State) {
    case 0:
      StatusText = "Aktualisiere...";
      Busy = true;
      break;
    case 1:
      Busy = false;
      StatusText = "Neue E-Mails!";
      Notify = MailHandler->ShowWindow;
      break;
    case 2:
      Busy = false;
      StatusText = "StandBy";
      break;
    case 3:
      Busy = false;
      StatusText = "Online";
      break;
    case 4:
      Busy = false;
      StatusText = "Offline";
      break;
    default: break;
  }
  if (Notify) Restart();
  // The rows are rebuilt, so no row is selected afterwards.
  RefreshList();
  UpdateButtons({});
  return Notify;
}

void TDialer_MailFormLogic::RefreshList() {
  if (!MailHandler) return;
  try {
    // Dropped before the copy touches Mails, so that no row keeps a pointer to a replaced item,
    // even if the copy throws.
    Rows.clear();
    MailHandler->CopyMessages(Mails);
    for (int i = 0; i < Mails.Count(); ++i) {
      TServerMessageItem* Item = Mails.Get(i);
      Row R;
      R.Item = Item;
      TMailServerAccount* Account = LiveAccount(Item);
      R.Caption = Account ? Account->Title : std::string();
      R.SubItems[0] = Item->Msg->From;
      R.SubItems[1] = Item->Msg->Subject;
      R.SubItems[2] = MailDateTimeText(Item->Msg->Date);
      R.SubItems[3] = std::to_string(Item->Size);
      Rows.push_back(std::move(R));
    }
    // The first list of the process starts with the newest mail on top: date column, descending.
    if (FirstSort) {
      FirstSort = false;
      SortAscending = false;
      SortColumn = 3;
    }
    Sort(SortColumn);
  } catch (const std::exception& E) {
    UI().MessageBox(0, E.what(), "", MB_OK);
  }
}

// Sign turns the comparison round: with sizes 100 and 300 descending, 300 against 100 gives 1,
// times -1, so 300 comes first. Equal rows keep their previous order.
void TDialer_MailFormLogic::Sort(int Column) {
  int Sign = SortAscending ? 1 : -1;
  std::stable_sort(Rows.begin(), Rows.end(), [&](const Row& A, const Row& B) {
    return Sign * CompareRows(A, B, Column) < 0;
  });
  SortColumn = Column;
}

void TDialer_MailFormLogic::ColumnClick(int Column) {
  // Must be decided before Sort, which overwrites SortColumn.
  if (Column == SortColumn)
    SortAscending = !SortAscending;
  else
    SortAscending = true;
  Sort(Column);
}

bool TDialer_MailFormLogic::IsOnline() const { return ControllerOnline && ControllerOnline(); }

bool TDialer_MailFormLogic::MayReach() const {
  return (MailHandler && MailHandler->AllowDial) || IsOnline();
}

// Compares pointers without following Item->Account, because a copied mail can outlive its
// account; callers get null once the account has left the handler's list.
TMailServerAccount* TDialer_MailFormLogic::LiveAccount(const TServerMessageItem* Item) const {
  if (!Item || !Item->Account || !MailHandler) return nullptr;
  for (int i = 0; i < MailHandler->Accounts.Count(); ++i)
    if (MailHandler->Accounts.Get(i) == Item->Account) return Item->Account;
  return nullptr;
}

const TDialer_MailFormLogic::Row* TDialer_MailFormLogic::RowAt(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(Rows.size())) return nullptr;
  return &Rows[static_cast<size_t>(Index)];
}

void TDialer_MailFormLogic::UpdateButtons(const std::vector<int>& Selected) {
  if (!MailHandler) return;
  bool Reach = MayReach();
  int Active = MailHandler->ActiveAccountCount();
  UpdateEnabled = Reach && Active > 0;
  DeleteEnabled = Reach && !Selected.empty() && Active > 0;
  bool Client = false;
  // Permission to dial is not enough here: the client start needs an existing connection, exactly
  // one selected row and no launch in progress.
  if (IsOnline() && Selected.size() == 1 && !Launching) {
    const Row* R = RowAt(Selected.front());
    TMailServerAccount* Account = R ? LiveAccount(R->Item) : nullptr;
    Client = Account && Account->LinkClient;
  }
  ClientStartEnabled = Client;
}

void TDialer_MailFormLogic::DeleteClick(const std::vector<int>& Selected) {
  if (!MailHandler) return;
  bool Any = false;
  for (size_t i = 0; i < Rows.size(); ++i) {
    if (!Rows[i].Item) continue;
    bool Sel = std::find(Selected.begin(), Selected.end(), static_cast<int>(i)) != Selected.end();
    // Set for unselected rows too, which clears marks left by an earlier question answered with
    // no.
    Rows[i].Item->MarkedForDelete = Sel;
    Any = Any || Sel;
  }
  if (!Any) return;
  if (UI().MessageBox(
          0, "Sollen die ausgewählten E-Mails wirklich endgültig vom Server gelöscht werden?",
          "Löschen bestätigen", MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL) == IDYES)
    MailHandler->DeleteMarked(Mails);
}

void TDialer_MailFormLogic::Launch(const std::vector<int>& Selected) {
  if (Launching) return;
  Launching = true;
  UpdateButtons(Selected);
  // Runs on every way out, exceptions included; otherwise Launching would stay set and block all
  // later launches.
  struct Done {
    TDialer_MailFormLogic* Self;
    const std::vector<int>& Selected;
    ~Done() {
      Self->Launching = false;
      Self->UpdateButtons(Selected);
    }
  } Guard{this, Selected};
  std::string Address = OwnAddress ? OwnAddress() : std::string();
  if (Address.empty()) Address = "0.0.0.0";
  if (Selected.empty()) return;
  // The topmost selected row counts, whatever the order of selection: {4, 1, 3} gives row 1.
  const Row* R = RowAt(*std::min_element(Selected.begin(), Selected.end()));
  if (!R || !R->Item) return;
  if (TMailServerAccount* Account = LiveAccount(R->Item))
    Account->StartMailClient(R->Item->Msg->UID, R->Item->Msg->MessageID, Address,
                             MailHandler ? MailHandler->Log : nullptr);
}
