/*
 * Checks the mail accounts and deletes marked mails in background jobs that run one at a time.
 * StartUpdateThread and DeleteMarked queue a job, StartJob hands it copies of the accounts and the
 * current generation, and ThreadTerminated starts the next one. A job talks to the servers without
 * holding Lock, takes it to read or change the shared Messages list, and reaches dialogs and
 * callbacks through Synchronize. Replacing the accounts raises the generation; from then on a
 * running job must neither follow its original account pointers nor publish its results. Progress
 * reaches the registered windows as posted messages.
 */
#include "mail/server_message_handler.h"

#include <algorithm>
#include <cmath>

#include "foundation/dialer_defs.h"
#include "foundation/dialer_msgs.h"
#include "foundation/dialer_sync.h"
#include "foundation/log_file_thread.h"
#include "foundation/str_help.h"
#include "platform/kernel/kernel.h"
#include "platform/messages/messages.h"
#include "platform/shell/shell.h"
#include "platform/ui/ui.h"

namespace {

// Holds the critical section for one scope, so that a continue, a break or an exception inside it
// still releases the lock.
class TLockGuard {
 public:
  explicit TLockGuard(TCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~TLockGuard() { cs_.Leave(); }

 private:
  TCriticalSection& cs_;
};

// The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
// gives 32.
std::string Millis(DWORD start) { return std::to_string(GetTickCount() - start); }

}  // namespace

// ---------------------------------------------------------------------------
// Items and list

void TServerMessageItem::Assign(const TServerMessageItem& Source) {
  // Fills the header object this item already has, field by field. Account is copied as a pointer,
  // so both items refer to the same account.
  Account = Source.Account;
  Msg->UID = Source.Msg->UID;
  Msg->MessageID = Source.Msg->MessageID;
  Msg->Subject = Source.Msg->Subject;
  Msg->From = Source.Msg->From;
  Msg->FromName = Source.Msg->FromName;
  Msg->FromAddress = Source.Msg->FromAddress;
  Msg->Date = Source.Msg->Date;
  Size = Source.Size;
  Mailbox = Source.Mailbox;
  UIDValidity = Source.UIDValidity;
  MarkedForDelete = Source.MarkedForDelete;
  Deleted = Source.Deleted;
}

// Decides whether an item found now was already known. With validity 7 on both sides the UIDs are
// compared; with 7 and 9 the server has renumbered the folder, so the Message-ID decides, and
// without one the mail counts as different.
bool TServerMessageItem::SameMailAs(const TServerMessageItem& Other) const {
  if (Account != Other.Account || Mailbox != Other.Mailbox) return false;
  // POP3 (no mailbox) has no validity: its ids hold for good.
  if (UIDValidity == Other.UIDValidity && (UIDValidity != 0 || Mailbox.empty()))
    return Msg->UID == Other.Msg->UID;
  if (!Msg->MessageID.empty()) return Msg->MessageID == Other.Msg->MessageID;
  // Without a Message-ID only a server that never tells its validity leaves
  // the UID as the one hint there is.
  return UIDValidity == 0 && Other.UIDValidity == 0 && Msg->UID == Other.Msg->UID;
}

// Deletes the items only if the list owns them; a list that merely refers to items just drops the
// pointers.
void TServerMessageList::Clear() {
  if (FItems.empty()) return;
  if (OwnsItems)
    for (TServerMessageItem* i : FItems) delete i;
  FItems.clear();
}

// All three must match because a UID means something only within its account and mailbox. The
// result still belongs to the list; null means no match.
TServerMessageItem* TServerMessageList::Find(const TMailServerAccount* Account,
                                             const std::string& Mailbox,
                                             const std::string& UID) const {
  for (TServerMessageItem* i : FItems)
    if (i->Account == Account && i->Mailbox == Mailbox && i->Msg->UID == UID) return i;
  return nullptr;
}

// Unlike Find, this follows SameMailAs and so also recognises a mail whose UID changed when its
// folder was renumbered.
TServerMessageItem* TServerMessageList::FindSame(const TServerMessageItem& Item) const {
  for (TServerMessageItem* i : FItems)
    if (Item.SameMailAs(*i)) return i;
  return nullptr;
}

// Drops items from the end, which lets a caller remember Count() and later undo everything added
// since. NewCount must not be negative; one at or above the present count changes nothing.
void TServerMessageList::Truncate(int NewCount) {
  while (Count() > NewCount) {
    if (OwnsItems) delete FItems.back();
    FItems.pop_back();
  }
}

// The kept items stay in their order. Pointers to the removed ones are dead afterwards if the list
// owns its items.
void TServerMessageList::RemoveDeleted() {
  std::vector<TServerMessageItem*> keep;
  for (TServerMessageItem* i : FItems) {
    if (i->Deleted) {
      if (OwnsItems) delete i;
    } else {
      keep.push_back(i);
    }
  }
  FItems.swap(keep);
}

// ---------------------------------------------------------------------------
// Jobs

TServerMessageHandler_Thread::TServerMessageHandler_Thread(bool CreateSuspended,
                                                           Log_TLogObject* Log)
    : TThread(CreateSuspended), Log(Log) {
  // TLS is fixed per client object here; a job picks the plain or the TLS client by the account's
  // UseSSL, and SetupClient leaves this setting alone.
  SslPOP3.Settings.UseTLS = true;
  SslIMAP4.Settings.UseTLS = true;
}

TServerMessageHandler_Thread::~TServerMessageHandler_Thread() = default;

void TServerMessageHandler_Thread::Abort() {
  // The flag must be set before the connections are cut: the job then sees the errors that follow
  // as an abort and does not report them to the user.
  StopFlag = true;
  // TLS connections are cut as well: a job must never keep the hang-up
  // waiting for a silent server.
  PlainIMAP4.Abort();
  PlainPOP3.Abort();
  SslIMAP4.Abort();
  SslPOP3.Abort();
}

// Works for the POP3 and IMAP clients alike. The password may still be empty afterwards; the
// callers then put in the one the user typed. Timeout is in milliseconds here, as accounts hold
// it.
template <class Client>
void TServerMessageHandler_Thread::SetupClient(Client& C, const TMailServerAccount& Account) {
  C.Settings.Host = Account.Host;
  C.Settings.Port = Account.Port;
  C.Settings.UserName = Account.UserName;
  C.Settings.Password = Account.Password;
  C.Settings.ReadTimeout = Account.Timeout;
  C.Settings.CAFile = cDialDef_CAFile();
  C.Settings.Pipelining = !Handler || Handler->Pipelining;
}

// Opens a dialog and therefore has to run inside Synchronize. An empty answer leaves
// AccountCopy.Password as it is, which DeterminePassword has cleared beforehand.
void TServerMessageHandler_Thread::PromptForPassword() {
  std::string p = UI().PasswordPrompt(
      AccountCopy.UserName, "Bitte Passwort für E-Mailkonto " + AccountCopy.Title + " eingeben!");
  if (!p.empty()) AccountCopy.Password = p;
}

// Original serves only as a lookup key and is not followed, so the call is allowed even after the
// accounts were replaced.
TMailServerAccount* TServerMessageHandler_Thread::CopyOf(TMailServerAccount* Original) const {
  auto it = Snapshot.find(Original);
  return it == Snapshot.end() ? nullptr : it->second.get();
}

// Returns the typed password, asking for it at most once per call. An empty result has two
// meanings: the account has a stored password, which SetupClient has already taken, or the user
// entered nothing. Callers tell them apart by Account.Password.
std::string TServerMessageHandler_Thread::DeterminePassword(TMailServerAccount* Original,
                                                            TMailServerAccount& Account) {
  if (!Account.Password.empty()) return "";
  if (!Account.AskedPassword.empty()) return Account.AskedPassword;
  Synchronize([&] {
    AccountCopy.Assign(Account);
    AccountCopy.Password.clear();
    PromptForPassword();
    Account.AskedPassword = AccountCopy.Password;
    // The live account may be gone by now, so it is written only while the generation still
    // matches. Storing the answer there lets the snapshots of later jobs carry it, and the user is
    // not asked again.
    if (Handler && Handler->FGeneration == Generation)
      Original->AskedPassword = AccountCopy.Password;
  });
  return Account.AskedPassword;
}

// Connects with the account copy, while Original only goes into the items as their Account. Adds
// one item per mail to List; on an error the items read so far stay there, and Execute takes them
// out again.
void TServerMessageHandler_UpdateThread::CheckPOP3(TMailServerAccount* Original,
                                                   TMailServerAccount& Account,
                                                   TServerMessageList& List,
                                                   const std::string& AskedPassword) {
  TPOP3Client& c = Account.UseSSL ? SslPOP3 : PlainPOP3;
  SetupClient(c, Account);
  if (c.Settings.Password.empty()) c.Settings.Password = AskedPassword;
  DWORD t = GetTickCount();
  c.Connect(Account.Timeout);
  WriteDebugLog(Log, "connect " + Account.Title + " dauer: " + Millis(t));
  try {
    int n = c.Stat();
    t = GetTickCount();
    c.ReadMails(n, [&](int, TPOP3Client::MailAnswers& a) {
      auto item = std::make_unique<TServerMessageItem>();
      item->Account = Original;
      item->Msg->ParseHeaders(a.Header);
      // The commands overlap: the time is that since the mail before.
      WriteDebugLog(Log, "RetrieveHeader " + Account.Title + " dauer: " + Millis(t));
      t = GetTickCount();
      item->Size = a.Size;
      // A server that gives no UIDL answer leaves the line empty, and the UID is then not set from
      // it.
      if (!a.UIDLLine.empty()) item->Msg->UID = ParseUIDL(a.UIDLLine);
      List.Add(item.release());
    });
  } catch (...) {
    // The connection is closed on the error path too, because the client object belongs to the job
    // and is used again for the next account.
    t = GetTickCount();
    c.Disconnect();
    WriteDebugLog(Log, "Disconnect " + Account.Title + " dauer: " + Millis(t));
    throw;
  }
  t = GetTickCount();
  c.Disconnect();
  WriteDebugLog(Log, "Disconnect " + Account.Title + " dauer: " + Millis(t));
}

// Reads the mailboxes one after another. A protocol error costs only the mailbox it happened in as
// long as the connection holds; any other error ends the account.
void TServerMessageHandler_UpdateThread::CheckIMAP4(TMailServerAccount* Original,
                                                    TMailServerAccount& Account,
                                                    TServerMessageList& List,
                                                    const std::string& AskedPassword) {
  TIMAP4Client& c = Account.UseSSL ? SslIMAP4 : PlainIMAP4;
  SetupClient(c, Account);
  if (c.Settings.Password.empty()) c.Settings.Password = AskedPassword;
  c.Connect(Account.Timeout);
  try {
    for (const std::string& box : c.ListMailboxes()) {
      // Marks where this mailbox's items begin. If List holds 10 items and 3 more are read before
      // an error, KeepPreviousMails compares the old mails with items 10 to 12 only.
      const int firstOfMailbox = List.Count();
      // If the error comes before the server has told its validity, this stays 0 and
      // KeepPreviousMails carries over nothing for the mailbox.
      uint32_t validity = 0;
      try {
        int t = 0;
        if (!c.SelectMailbox(box)) continue;
        // An empty mailbox is skipped, since there is nothing to read.
        if (!c.ExamineMailbox(box, t, &validity) || t == 0) continue;
        // The first callback chooses by the flags which mails are wanted; the second receives the
        // data of a mail and turns it into an item.
        c.ReadMails(
            t,
            [](const std::vector<std::string>& flags) {
              TMailHeader h;
              h.Flags = flags;
              // A mail marked deleted is on its way out (another program may
              // expunge it at any time): it is no news.
              return !h.HasFlag("\\Seen") && !h.HasFlag("\\Deleted");
            },
            [&](int, TIMAP4Client::MailAnswers& a) {
              auto item = std::make_unique<TServerMessageItem>();
              *item->Msg = std::move(a.Fields);
              // Flags and UID come after the assignment of the whole header, which would overwrite
              // them.
              item->Msg->Flags = std::move(a.Flags);
              item->Account = Original;
              item->Mailbox = box;
              item->Size = a.Size;
              item->Msg->UID = std::move(a.UID);
              item->UIDValidity = validity;
              List.Add(item.release());
            });
      } catch (const EMailProtocolError&) {
        // The rest of this mailbox is skipped; the others are still read,
        // unless the server broke the connection off. What the last check
        // found in the part not read is still known, not news next time.
        if (!c.Connected()) throw;
        KeepPreviousMails(Original, List, &box, validity, firstOfMailbox);
      }
    }
  } catch (...) {
    c.Disconnect();
    throw;
  }
  c.Disconnect();
}

// Copies items of the last check into the job's new list. Without Mailbox it takes all mails of
// the account; with it, only those of that mailbox that the items from index From on do not
// already contain.
void TServerMessageHandler_UpdateThread::KeepPreviousMails(TMailServerAccount* Original,
                                                           TServerMessageList& List,
                                                           const std::string* Mailbox,
                                                           uint32_t UIDValidity, int From) {
  TServerMessageHandler* h = Handler;
  if (!h) return;
  // Messages is shared with the main thread, so the lock is held for the whole walk. List belongs
  // to the job and needs none.
  TLockGuard g(h->Lock);
  // After a change of generation Messages has been cleared and Original may point to a deleted
  // account.
  if (h->FGeneration != Generation) return;
  for (int i = 0; i < h->Messages->Count(); ++i) {
    const TServerMessageItem* previous = h->Messages->Get(i);
    if (previous->Account != Original) continue;
    if (Mailbox) {
      // Of a mailbox read in part: only mails whose UIDs still hold, and
      // that the part read did not bring.
      if (previous->Mailbox != *Mailbox || UIDValidity == 0 || previous->UIDValidity != UIDValidity)
        continue;
      bool read = false;
      for (int j = From; j < List.Count() && !read; ++j)
        read = List.Get(j)->Msg->UID == previous->Msg->UID;
      if (read) continue;
    }
    auto copy = std::make_unique<TServerMessageItem>();
    copy->Assign(*previous);
    copy->MarkedForDelete = false;
    List.Add(copy.release());
  }
}

// Common start of both jobs: gives the handler, or null if the job has nothing to do. Posts state
// 0 at the start, and 2 or 4 if it then stops because of termination or a missing connection.
TServerMessageHandler* TServerMessageHandler_Thread::BeginJob() {
  if (!Handler) {
    Terminate();
    return nullptr;
  }
  if (Terminated()) return nullptr;
  TServerMessageHandler* h = Handler;
  h->Notify(0);
  bool online = false;
  Synchronize([&] { online = h->IsOnline(); });
  // Checked a second time because the job may have been terminated while it waited for the main
  // thread in Synchronize.
  if (Terminated()) {
    h->Notify(2);
    return nullptr;
  }
  if (!online) {
    h->Notify(4);
    return nullptr;
  }
  return h;
}

TServerMessageHandler_UpdateThread::~TServerMessageHandler_UpdateThread() = default;

// Builds a complete new list apart from the shared one and swaps it in at the end, so that readers
// of Messages never see a half-finished check.
void TServerMessageHandler_UpdateThread::Execute() {
  TServerMessageHandler* h = BeginJob();
  if (!h) return;
  bool newMail = false;
  auto L = std::make_unique<TServerMessageList>();
  StartTick = GetTickCount();
  try {
    // SnapshotOrder keeps the order of the account list, while Snapshot is only for looking up the
    // copy.
    for (TMailServerAccount* original : SnapshotOrder) {
      TMailServerAccount* account = CopyOf(original);
      // After an abort the loop runs on without touching another account.
      if (Terminated() || StopFlag || !account || !account->Active) continue;
      const int firstOfAccount = L->Count();
      // An account read in part lists what the last check found there, so
      // that a broken connection neither hides mails nor makes old ones news.
      auto keepPrevious = [&] {
        // If the list held 12 items before this account and 17 when the error came, it is cut back
        // to 12 before the old mails are added. Without the cut, mails read before the error would
        // appear twice.
        L->Truncate(firstOfAccount);
        KeepPreviousMails(original, *L);
      };
      try {
        std::string asked = DeterminePassword(original, *account);
        // With neither a stored nor a typed password no connection is tried.
        if ((account->Password.empty() && asked.empty()) || StopFlag) continue;
        if (account->ServerType == IMAP)
          CheckIMAP4(original, *account, *L, asked);
        else
          CheckPOP3(original, *account, *L, asked);
      } catch (const EMailSilentError& e) {
        keepPrevious();
        WriteDebugLog(Log,
                      "serverMessageHandler, TServerMessageHandler_UpdateThread.Execute: eine "
                      "EIdSilentException ist aufgetreten: " +
                          std::string(e.what()));
      } catch (const EMailSocketError& e) {
        keepPrevious();
        // The socket error is then the result of Abort cutting the connection, not something to
        // show the user.
        if (StopFlag) continue;
        bool handled = false;
        Synchronize([&] { handled = h->ReportError(0, original, e.Code, e); });
        // An error nobody handled goes to the outer catch, which logs it and ends the check; the
        // list of the last check then stays in place.
        if (!handled) throw;
      } catch (const EMailTemporaryError& e) {
        // The mailbox is there but busy (another session holds it): the
        // password stands and the mails of the last check are still there;
        // the next check tries again.
        WriteLog(Log, "E-Mailkonto " + account->Title +
                          " ist zurzeit nicht abrufbar, es wird bei der nächsten Prüfung "
                          "wieder versucht: " +
                          e.what());
        keepPrevious();
      } catch (const EMailError& e) {
        keepPrevious();
        // The typed password may be what the server refused, so it is forgotten in the copy and,
        // if it still exists, in the live account. The next check asks again.
        account->AskedPassword.clear();
        Synchronize([&] {
          if (h->FGeneration == Generation) original->AskedPassword.clear();
        });
        if (StopFlag) continue;
        bool handled = false;
        Synchronize([&] { handled = h->ReportError(0, original, 0, e); });
        if (!handled) throw;
      } catch (...) {
        // During an abort any failure is expected and the loop goes on; otherwise the whole check
        // ends.
        if (!StopFlag) throw;
      }
    }
  } catch (const std::exception& e) {
    WriteLog(Log,
             std::string("Beim Suchen nach neuen E-Mails ist ein Fehler aufgetreten: ") + e.what());
    return;
  }
  std::unique_ptr<TServerMessageList> old;
  if (!StopFlag && !Terminated()) {
    h->Lock.Enter();
    if (h->FGeneration == Generation) {
      // The comparison has to come before the swap, while Messages still holds the last check. One
      // unknown mail is enough, so after an empty list every mail counts as new.
      for (int i = 0; i < L->Count(); ++i)
        if (!h->Messages->FindSame(*L->Get(i))) newMail = true;
      // The old list is only taken over here and freed after the lock is released, which keeps
      // other threads from waiting for the deletions.
      old.reset(h->Messages);
      h->Messages = L.release();
    }
    h->Lock.Leave();
  }
  old.reset();
  L.reset();
  if (StopFlag)
    WriteDebugLog(Log, "Mailcheck abgebrochen: " + DateTimeToText(Now()));
  else
    WriteDebugLog(Log, "Mailcheck abgeschlossen: " + DateTimeToText(Now()) + " - Dauer: " +
                           std::to_string(std::labs(static_cast<long>(GetTickCount()) -
                                                    static_cast<long>(StartTick))));
  // If the results were dropped because of an abort or a new generation, newMail is still false
  // and the windows get state 2.
  if (newMail) {
    if (h->PlaySound) Synchronize([h] { h->PlayNewMailSound(); });
    h->Notify(1);
  } else {
    h->Notify(2);
  }
}

TServerMessageHandler_DeleteMailsThread::~TServerMessageHandler_DeleteMailsThread() = default;

// Message numbers hold only within one POP3 session, so the numbers are found again by asking for
// the UIDL of each mail. With A, B and C on the server and A and C in the batch, mails 1 and 3 are
// deleted.
void TServerMessageHandler_DeleteMailsThread::DeletePOP3(TMailServerAccount& Account,
                                                         std::vector<BatchItem>& Batch,
                                                         const std::string& AskedPassword) {
  TPOP3Client& c = Account.UseSSL ? SslPOP3 : PlainPOP3;
  SetupClient(c, Account);
  if (c.Settings.Password.empty()) c.Settings.Password = AskedPassword;
  c.Connect(0);
  // The server removes the mails it accepted a DELE for only when it has
  // answered QUIT; a session that ends otherwise leaves them all there.
  std::vector<BatchItem*> accepted;
  // Quit comes first: if it throws, no item is flagged and all of them stay in the list.
  auto commit = [&] {
    c.Quit();
    for (BatchItem* b : accepted) b->Deleted = true;
  };
  try {
    int n = c.Stat();
    // A DELE does not renumber the other mails during the session, so counting from 1 to the
    // original n reaches each of them.
    for (int k = 1; k <= n; ++k) {
      std::string line = c.UIDL(k);
      std::string id = line.empty() ? "" : ParseUIDL(line);
      if (id.empty()) continue;
      for (BatchItem& b : Batch)
        if (b.UID == id && c.Delete(k)) accepted.push_back(&b);
    }
  } catch (...) {
    // Even after an error the session is ended with QUIT if possible, so that deletions already
    // accepted take effect and are flagged. The first error is then passed on.
    try {
      commit();
    } catch (const EMailError&) {
      c.Disconnect();
    }
    throw;
  }
  commit();
}

// Handles each mail on its own: select its mailbox, compare the validity, mark the mail, then
// expunge if that hits no other mail. Items refused because of a renumbering leave their mailbox
// name in Renumbered.
void TServerMessageHandler_DeleteMailsThread::DeleteIMAP4(TMailServerAccount& Account,
                                                          std::vector<BatchItem>& Batch,
                                                          const std::string& AskedPassword) {
  TIMAP4Client& c = Account.UseSSL ? SslIMAP4 : PlainIMAP4;
  SetupClient(c, Account);
  if (c.Settings.Password.empty()) c.Settings.Password = AskedPassword;
  Renumbered.clear();
  c.Connect(0);
  try {
    for (BatchItem& b : Batch) {
      uint32_t validity = 0;
      if (!c.SelectMailbox(b.Mailbox, &validity)) continue;
      // A UID read under another UIDVALIDITY (or under none the server
      // vouched for) may now name any other mail of the folder.
      if (validity == 0 || validity != b.UIDValidity) {
        // Several mails of one folder add its name only once, since the user gets to read this
        // list.
        if (std::find(Renumbered.begin(), Renumbered.end(), b.Mailbox) == Renumbered.end())
          Renumbered.push_back(b.Mailbox);
        continue;
      }
      if (!c.UIDStoreDeleted(b.UID)) continue;
      // A plain EXPUNGE would also remove for good every mail that another
      // mail program has only marked deleted. With UIDPLUS only this one
      // goes; without it, only when no other mail of the folder is marked.
      if (c.HasCapability("UIDPLUS")) {
        if (c.UIDExpunge(b.UID)) b.Deleted = true;
        continue;
      }
      std::vector<std::string> marked;
      // If the search fails it is unknown whether other mails are marked, so nothing is expunged
      // and the item is not flagged.
      if (!c.SearchDeleted(marked)) continue;
      bool othersMarked = false;
      // With b.UID 17, the answer {17} allows the expunge, while {17, 23} does not.
      for (const std::string& uid : marked)
        if (uid != b.UID) othersMarked = true;
      if (!othersMarked) {
        if (c.Expunge()) b.Deleted = true;
        continue;
      }
      // Marked, it is left for whichever program expunges the folder next;
      // the check no longer lists it.
      WriteLog(Log, "E-Mail " + b.UID + " im Ordner " + b.Mailbox + " von Konto " + Account.Title +
                        " ist zum Löschen markiert; da weitere E-Mails dort zum Löschen "
                        "markiert sind, wurde der Ordner nicht bereinigt.");
      b.Deleted = true;
    }
  } catch (...) {
    // Unlike with POP3, mails expunged before the error are really gone and already flagged; no
    // closing command has to confirm them.
    c.Disconnect();
    throw;
  }
  c.Disconnect();
}

void TServerMessageHandler_DeleteMailsThread::DeleteForAccount(TMailServerAccount* Original,
                                                               TMailServerAccount& Account,
                                                               std::vector<BatchItem>& Batch) {
  TServerMessageHandler* h = Handler;
  // Cleared here as well because the POP3 path does not touch it, and an earlier account's folders
  // would be reported again.
  Renumbered.clear();
  try {
    std::string asked = DeterminePassword(Original, Account);
    if (Account.ServerType == IMAP)
      DeleteIMAP4(Account, Batch, asked);
    else
      DeletePOP3(Account, Batch, asked);
  } catch (const EMailSilentError&) {
  } catch (const EMailSocketError& e) {
    bool handled = false;
    Synchronize([&] { handled = h->ReportError(1, Original, e.Code, e); });
    // Goes to Execute, which forgets the typed password and carries on with the next account.
    if (!handled) throw;
  } catch (const EMailError& e) {
    bool handled = false;
    Synchronize([&] { handled = h->ReportError(1, Original, 0, e); });
    if (!handled) throw;
  }
  if (!Renumbered.empty()) {
    // The list the user marked on is out of date: a fresh check follows.
    RecheckNeeded = true;
    Synchronize([&] { h->ReportRenumbered(Original, Renumbered); });
  }
}

// Works account by account, so that each needs one connection. Where items 0 and 2 belong to A and
// item 1 to B, the pass for 0 takes both mails of A, the pass for 1 takes B, and the pass for 2
// finds its mark gone.
void TServerMessageHandler_DeleteMailsThread::Execute() {
  TServerMessageHandler* h = BeginJob();
  if (!h) return;
  try {
    h->Lock.Enter();
    int count = h->Messages->Count();
    h->Lock.Leave();
    for (int i = 0; i < count && !Terminated(); ++i) {
      TMailServerAccount* original = nullptr;
      std::vector<BatchItem> batch;
      {
        TLockGuard g(h->Lock);
        // The lock was released since the count was taken, so generation and index are checked
        // anew before Get.
        if (h->FGeneration != Generation || i >= h->Messages->Count()) break;
        TServerMessageItem* item = h->Messages->Get(i);
        if (!item->MarkedForDelete) continue;
        original = item->Account;
        for (int j = i; j < h->Messages->Count(); ++j) {
          TServerMessageItem* other = h->Messages->Get(j);
          if (!other->MarkedForDelete || other->Account != original) continue;
          // Clearing the mark on collection keeps a later pass from taking the item twice. A
          // deletion that fails is not repeated until the user marks the mail again.
          other->MarkedForDelete = false;
          // The values are copied so that the server work needs no lock. The item pointer stays
          // valid as long as the generation does, because no other job swaps the list meanwhile.
          batch.push_back({other, other->Msg->UID, other->Mailbox, other->UIDValidity});
        }
      }
      TMailServerAccount* account = CopyOf(original);
      if (!account) continue;
      try {
        DeleteForAccount(original, *account, batch);
      } catch (...) {
        // One account's failure does not stop the others. Mails flagged before the error are still
        // carried over to the list below.
        account->AskedPassword.clear();
        Synchronize([&] {
          if (h->FGeneration == Generation) original->AskedPassword.clear();
        });
      }
      TLockGuard g(h->Lock);
      // Must come before b.Item is followed: a new generation means that the items have been
      // deleted.
      if (h->FGeneration != Generation) break;
      for (const BatchItem& b : batch)
        if (b.Deleted) b.Item->Deleted = true;
    }
    TLockGuard g(h->Lock);
    // Items are removed only after the loop, since removing them earlier would shift the indexes
    // it runs on.
    if (h->FGeneration == Generation) h->Messages->RemoveDeleted();
  } catch (const std::exception& e) {
    WriteLog(Log, std::string("Beim Löschen von E-Mails ist ein Fehler aufgetreten: ") + e.what());
  }
  // Queued behind this job, the check starts when it ends.
  if (RecheckNeeded && !Terminated())
    Synchronize([h] {
      if (!h->FDestroying) h->StartUpdateThread();
    });
  h->Notify(2);
}

// ---------------------------------------------------------------------------
// Handler

TServerMessageHandler::TServerMessageHandler(HWND /*Owner*/, Log_TLogObject* Log)
    : Messages(new TServerMessageList()), Log(Log) {
  // The window must exist before LoadSettings, which registers the timer event with FHandle as its
  // target.
  FHandle = AllocateHWnd("TServerMessageHandler",
                         [this](UINT m, WPARAM w, LPARAM l) { return WndProc(m, w, l); });
  LoadSettings();
}

TServerMessageHandler::~TServerMessageHandler() {
  // Set first, so that ThreadTerminated starts no further job and a deletion job queues no new
  // check.
  FDestroying = true;
  if (TimerID != 0 && DialerTimer) {
    DialerTimer->DisableEvent(TimerID);
    DialerTimer->RemoveEvent(TimerID);
  }
  TimerID = 0;
  // The running job ends; the main thread keeps serving its calls meanwhile.
  // Queued jobs never start.
  for (auto it = Jobs.rbegin(); it != Jobs.rend(); ++it) {
    TServerMessageHandler_Thread* job = *it;
    if (job->Suspended()) continue;
    job->Terminate();
    job->Abort();
  }
  // A job may be blocked in Synchronize, waiting for this very thread; a wait without serving its
  // calls would never end. Ended jobs leave the queue through ThreadTerminated, so the wait is
  // over when only suspended ones remain.
  WaitServingMessages(
      [this] {
        for (TServerMessageHandler_Thread* job : Jobs)
          if (!job->Suspended()) return false;
        return true;
      },
      INFINITE, false);
  // What is left here was never started, so FreeOnTerminate does not apply and the jobs are
  // deleted by hand.
  for (TServerMessageHandler_Thread* job : Jobs) delete job;
  Jobs.clear();
  DeallocateHWnd(FHandle);
  Accounts.Clear();
  delete Messages;
}

LRESULT TServerMessageHandler::WndProc(UINT Msg, WPARAM wParam, LPARAM) {
  if (Msg == WM_DIALER_MAILTIMER) WMMailTimer();
  if (Msg == WM_DIALER_MAILSTATE) WMConnState(static_cast<int>(wParam));
  return 0;
}

void TServerMessageHandler::SetInterval(int32_t Seconds) {
  // An unchanged interval keeps the running timer event and its due time.
  if (Seconds == Interval) return;
  Interval = Seconds;
  if (!DialerTimer) return;
  if (TimerID != 0) {
    DialerTimer->DisableEvent(TimerID);
    DialerTimer->RemoveEvent(TimerID);
  }
  // The event takes milliseconds, so 600 seconds become 600000. Seconds above 2147483 would
  // overflow the 32-bit product.
  TimerID = DialerTimer->AddEvent(Seconds * 1000, WM_DIALER_MAILTIMER, FHandle, false, true);
}

// Called under Lock, together with clearing Messages, so that a job holding the lock sees either
// the old state or the new one as a whole.
void TServerMessageHandler::BumpGeneration() { ++FGeneration; }

// Runs when the job's turn comes, not when it is queued, so account changes made while it waited
// are taken in.
void TServerMessageHandler::StartJob(TServerMessageHandler_Thread* Job) {
  // The job works on copies of the accounts of this moment.
  Job->Generation = FGeneration;
  Job->Snapshot.clear();
  Job->SnapshotOrder.clear();
  for (int i = 0; i < Accounts.Count(); ++i) {
    auto copy = std::make_unique<TMailServerAccount>();
    copy->Assign(*Accounts.Get(i));
    Job->SnapshotOrder.push_back(Accounts.Get(i));
    Job->Snapshot[Accounts.Get(i)] = std::move(copy);
  }
  // Must be last: from here on the job reads its generation and snapshot without a lock.
  Job->Resume();
}

// The front of Jobs is the running job and the rest wait suspended, hence a start only when the
// queue was empty. Jobs is used without a lock, so this belongs on the main thread; the deletion
// job gets here through Synchronize.
void TServerMessageHandler::Enqueue(TServerMessageHandler_Thread* Job) {
  Job->Handler = this;
  Job->FreeOnTerminate = true;
  Job->OnTerminate = [this](TThread* t) { ThreadTerminated(t); };
  Jobs.push_back(Job);
  if (Jobs.size() == 1) StartJob(Job);
}

void TServerMessageHandler::StartUpdateThread() {
  Enqueue(new TServerMessageHandler_UpdateThread(true, Log));
}

// Carries the marks from the caller's list over to the shared one and queues the deletion. Items
// are matched by their values, not by pointer, because List holds copies and a check may have
// replaced the originals since.
void TServerMessageHandler::DeleteMarked(const TServerMessageList& List) {
  {
    TLockGuard g(Lock);
    for (int i = 0; i < List.Count(); ++i) {
      TServerMessageItem* marked = List.Get(i);
      if (!marked->MarkedForDelete || !marked->Account) continue;
      for (int j = 0; j < Messages->Count(); ++j) {
        TServerMessageItem* m = Messages->Get(j);
        // A mark made on a list of before a renumbering names another mail.
        if (m->Msg->UID == marked->Msg->UID && m->Mailbox == marked->Mailbox &&
            m->UIDValidity == marked->UIDValidity && m->Account &&
            m->Account->Host == marked->Account->Host &&
            m->Account->UserName == marked->Account->UserName)
          m->MarkedForDelete = true;
      }
    }
  }
  Enqueue(new TServerMessageHandler_DeleteMailsThread(true, Log));
}

void TServerMessageHandler::AbortThreads() {
  // Waiting jobs get the stop flag too, not just the running one.
  for (TServerMessageHandler_Thread* job : Jobs) job->Abort();
}

// Gives the caller copies to read without the lock; whatever Dest held before is dropped.
void TServerMessageHandler::CopyMessages(TServerMessageList& Dest) {
  TLockGuard g(Lock);
  Dest.Clear();
  for (int i = 0; i < Messages->Count(); ++i) {
    auto* copy = new TServerMessageItem();
    copy->Assign(*Messages->Get(i));
    Dest.Add(copy);
  }
}

int TServerMessageHandler::ActiveAccountCount() const {
  int n = 0;
  for (int i = 0; i < Accounts.Count(); ++i)
    if (Accounts.Get(i)->Active) ++n;
  return n;
}

// Jobs call this from their own threads, so the messages are posted, not sent, and no job waits
// for a window. wParam carries the state, lParam the number of mails at that moment.
void TServerMessageHandler::Notify(int State) {
  int count;
  {
    TLockGuard g(Lock);
    count = Messages->Count();
  }
  for (HWND w : NotifyWindows)
    if (w != 0) PostMessage(w, WM_DIALER_MAILSTATE, static_cast<WPARAM>(State), count);
}

// False means nobody took the error and the caller has to pass it on. Kind is 0 from a check and 1
// from a deletion; ErrorCode is the socket code, or 0 for other mail errors.
bool TServerMessageHandler::ReportError(int Kind, TMailServerAccount* Account, int ErrorCode,
                                        const std::exception& E) {
  if (!OnMailError) return false;
  EMailError extended(std::string(E.what()) +
                      "\n\rBitte überprüfen Sie die E-Mail-Einstellungen, insbesondere "
                      "Benutzernamen, Passwort und die Servereinstellungen!");
  return OnMailError(Kind, Account, ErrorCode, extended);
}

// Two folders appear in the text as "A", "B". Without an error callback the text goes to the log,
// so the notice is not lost.
void TServerMessageHandler::ReportRenumbered(TMailServerAccount* Account,
                                             const std::vector<std::string>& Mailboxes) {
  std::string boxes;
  for (const std::string& m : Mailboxes) boxes += (boxes.empty() ? "\"" : ", \"") + m + "\"";
  std::string text =
      std::string(Mailboxes.size() == 1 ? "Im Ordner " : "In den Ordnern ") + boxes +
      " wurde nichts gelöscht: Der Server hat die E-Mails dort inzwischen neu nummeriert (zum "
      "Beispiel, weil der Ordner neu angelegt wurde), so dass die markierten E-Mails nicht mehr "
      "sicher zu erkennen sind. Die E-Mails werden jetzt neu abgerufen; bitte markieren Sie die "
      "E-Mails, die gelöscht werden sollen, danach noch einmal.";
  if (OnMailError)
    OnMailError(1, Account, 0, EMailError(text));
  else
    WriteLog(Log, text);
}

// Without a callback the program counts as offline, and jobs stop in BeginJob.
bool TServerMessageHandler::IsOnline() { return OnIsOnline ? OnIsOnline() : false; }

void TServerMessageHandler::PlayNewMailSound() { PlayWaveFile(SoundFile); }

// Takes the ended job out of the queue and starts the one now in front. This is the only place
// where a waiting job gets its turn.
void TServerMessageHandler::ThreadTerminated(TThread* Job) {
  for (auto it = Jobs.begin(); it != Jobs.end(); ++it)
    if (*it == Job) {
      Jobs.erase(it);
      break;
    }
  if (!Jobs.empty() && !FDestroying) StartJob(Jobs.front());
}

void TServerMessageHandler::WMMailTimer() {
  // Active switches off only the timed checks; a direct call of StartUpdateThread still runs one.
  if (Active) StartUpdateThread();
}

void TServerMessageHandler::WMConnState(int State) {
  // The states this handler posts itself (0, 1, 2 and 4) are of no interest here.
  if (State != 3) return;
  // With a job running or waiting nothing is brought forward.
  if (!Jobs.empty() || TimerID == 0 || !DialerTimer) return;
  if (auto* ev = dynamic_cast<TDialerTimerEvent*>(DialerTimer->FindEvent(TimerID))) {
    // Makes the timed check due now instead of at the end of the interval.
    ev->LastFire = 0;
    DialerTimer->EventChanged();  // the beat may sleep until the old due time
  }
}

void TServerMessageHandler::LoadSettings() {
  TMailHandlerSettings s;
  LoadMailHandlerSettings(s);
  Active = s.Active;
  // Goes through SetInterval and not the plain field, so that the timer follows the loaded value.
  SetInterval(s.Interval);
  AllowDial = s.AllowDial;
  PlaySound = s.PlaySound;
  SoundFile = s.SoundFile;
  ShowWindow = s.ShowWindow;
  HideWindow = s.HideWindow;
  Fadeout = s.Fadeout;
  {
    TLockGuard g(Lock);
    // Generation, messages and accounts change under one lock. The messages go before the accounts
    // because their items point to accounts that loading destroys. Passwords typed during this run
    // are lost with the old accounts.
    BumpGeneration();
    Messages->Clear();
    Accounts.LoadFromRegistry(MailAccountsRegPath());
  }
  Notify(2);
}

// Writes the handler's values and its accounts, then posts state 2 so that the windows can
// refresh.
void TServerMessageHandler::SaveSettings() {
  TMailHandlerSettings s;
  s.Active = Active;
  s.Interval = Interval;
  s.AllowDial = AllowDial;
  s.PlaySound = PlaySound;
  s.SoundFile = SoundFile;
  s.ShowWindow = ShowWindow;
  s.HideWindow = HideWindow;
  s.Fadeout = Fadeout;
  SaveMailHandlerSettings(s);
  Accounts.SaveToRegistry(MailAccountsRegPath());
  Notify(2);
}

// Swaps the accounts in memory only; SaveSettings is needed to store them. As in LoadSettings, the
// new generation makes a running job drop its results, and the messages go first because they
// point to the old accounts.
void TServerMessageHandler::ReplaceAccounts(TMailServerAccountList&& NewAccounts) {
  TLockGuard g(Lock);
  BumpGeneration();
  Messages->Clear();
  Accounts = std::move(NewAccounts);
}
