// The mail check: the found-mail records, the handler that keeps the
// settings, the accounts, the mails of the last check and a queue of check
// and delete jobs, and the jobs themselves, which talk POP3 or IMAP on
// threads of their own.
#pragma once
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mail/mail_protocol.h"
#include "mail/mail_server.h"
#include "platform/threads/threads.h"
#include "platform/win_types.h"

class Log_TLogObject;
class TServerMessageHandler;

class TServerMessageItem {
 public:
  TServerMessageItem() : Msg(std::make_unique<TMailHeader>()) {}
  // Account, the header's UID, Message-ID, Subject, From and Date, Size,
  // Mailbox, UIDValidity and both flags; not the IMAP flags.
  void Assign(const TServerMessageItem& Source);
  // Whether Other is this mail as an earlier check found it. An IMAP UID
  // names the same mail only under the same known UIDVALIDITY; once the
  // server has renumbered the mailbox, only the Message-ID tells.
  bool SameMailAs(const TServerMessageItem& Other) const;

  TMailServerAccount* Account = nullptr;  // not owned
  std::unique_ptr<TMailHeader> Msg;
  int32_t Size = 0;
  std::string Mailbox;
  // IMAP: the mailbox's UIDVALIDITY when the UID was read; 0 unknown (and
  // always for POP3, whose UIDL ids never change).
  uint32_t UIDValidity = 0;
  bool MarkedForDelete = false;
  bool Deleted = false;
};

class TServerMessageList {
 public:
  TServerMessageList() = default;
  ~TServerMessageList() { Clear(); }
  TServerMessageList(const TServerMessageList&) = delete;
  TServerMessageList& operator=(const TServerMessageList&) = delete;

  bool OwnsItems = true;
  int Count() const { return static_cast<int>(FItems.size()); }
  TServerMessageItem* Get(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
  void Add(TServerMessageItem* Item) { FItems.push_back(Item); }
  void Clear();
  TServerMessageItem* Find(const TMailServerAccount* Account, const std::string& Mailbox,
                           const std::string& UID) const;
  void RemoveDeleted();
  // Frees and removes the items from NewCount on.
  void Truncate(int NewCount);
  // An item that SameMailAs says is Item, or none.
  TServerMessageItem* FindSame(const TServerMessageItem& Item) const;

 private:
  std::vector<TServerMessageItem*> FItems;
};

// The base of both jobs.
class TServerMessageHandler_Thread : public TThread {
 public:
  TServerMessageHandler_Thread(bool CreateSuspended, Log_TLogObject* Log);
  ~TServerMessageHandler_Thread() override;

  TServerMessageHandler* Handler = nullptr;
  std::atomic<bool> StopFlag{false};
  TMailServerAccount AccountCopy;
  TPOP3Client PlainPOP3, SslPOP3;
  TIMAP4Client PlainIMAP4, SslIMAP4;
  Log_TLogObject* Log;

  // Any thread: stops the job and cuts its connections.
  void Abort();

  // The accounts as they were when the handler started the job: the job
  // reads these copies; the handler's own accounts are only written back on
  // the main thread.
  std::map<TMailServerAccount*, std::unique_ptr<TMailServerAccount>> Snapshot;
  std::vector<TMailServerAccount*> SnapshotOrder;
  uint64_t Generation = 0;

 protected:
  template <class Client>
  void SetupClient(Client& C, const TMailServerAccount& Account);
  void PromptForPassword();
  // The password to use for an account (prompting when needed); sets the
  // account's AskedPassword on the main thread after a prompt.
  std::string DeterminePassword(TMailServerAccount* Original, TMailServerAccount& Account);
  TMailServerAccount* CopyOf(TMailServerAccount* Original) const;
  // The common start of a job: reports state 0, then ends the job (nullptr)
  // when it was stopped (state 2) or the machine is offline (state 4).
  TServerMessageHandler* BeginJob();
};

class TServerMessageHandler_UpdateThread : public TServerMessageHandler_Thread {
 public:
  using TServerMessageHandler_Thread::TServerMessageHandler_Thread;
  ~TServerMessageHandler_UpdateThread() override;
  DWORD StartTick = 0;

  void CheckPOP3(TMailServerAccount* Original, TMailServerAccount& Account,
                 TServerMessageList& List, const std::string& AskedPassword);
  void CheckIMAP4(TMailServerAccount* Original, TMailServerAccount& Account,
                  TServerMessageList& List, const std::string& AskedPassword);

 protected:
  void Execute() override;
  // Copies of the mails the handler lists for an account, for an account
  // that cannot be read just now; with a Mailbox, only those of that mailbox
  // under UIDValidity that List holds no more (from index From on).
  void KeepPreviousMails(TMailServerAccount* Original, TServerMessageList& List,
                         const std::string* Mailbox = nullptr, uint32_t UIDValidity = 0,
                         int From = 0);
};

class TServerMessageHandler_DeleteMailsThread : public TServerMessageHandler_Thread {
 public:
  using TServerMessageHandler_Thread::TServerMessageHandler_Thread;
  ~TServerMessageHandler_DeleteMailsThread() override;

  struct BatchItem {
    TServerMessageItem* Item;  // in the handler's list; touched only under its Lock
    std::string UID, Mailbox;
    uint32_t UIDValidity = 0;
    bool Deleted = false;
  };
  void DeleteForAccount(TMailServerAccount* Original, TMailServerAccount& Account,
                        std::vector<BatchItem>& Batch);
  void DeletePOP3(TMailServerAccount& Account, std::vector<BatchItem>& Batch,
                  const std::string& AskedPassword);
  void DeleteIMAP4(TMailServerAccount& Account, std::vector<BatchItem>& Batch,
                   const std::string& AskedPassword);

  // The mailboxes of the last DeleteIMAP4 whose mails were not deleted
  // because their UIDs no longer name the mails the check found.
  std::vector<std::string> Renumbered;

 protected:
  bool RecheckNeeded = false;
  void Execute() override;
};

class TServerMessageHandler {
 public:
  // Owner: the window of the application's main form (may be 0).
  TServerMessageHandler(HWND Owner, Log_TLogObject* Log);
  ~TServerMessageHandler();
  TServerMessageHandler(const TServerMessageHandler&) = delete;
  TServerMessageHandler& operator=(const TServerMessageHandler&) = delete;

  HWND Handle() const { return FHandle; }

  TMailServerAccountList Accounts;
  TServerMessageList* Messages;
  std::function<bool(int Kind, TMailServerAccount* Account, int ErrorCode, const std::exception& E)>
      OnMailError;
  std::function<bool()> OnIsOnline;
  std::function<bool()> OnIsIdle;
  bool ShowWindow = true, HideWindow = true, Fadeout = true, Active = true, AllowDial = false,
       PlaySound = false;
  int32_t Interval = 0;
  std::string SoundFile;
  Log_TLogObject* Log;
  TCriticalSection Lock;
  HWND DialerWindow = 0;
  int32_t TimerID = 0;
  HWND NotifyWindows[2] = {0, 0};
  // The check sends its commands without waiting for each reply where the
  // server allows it; off, one at a time (for comparison).
  bool Pipelining = true;
  std::deque<TServerMessageHandler_Thread*> Jobs;

  void SetInterval(int32_t Seconds);
  void StartUpdateThread();
  void DeleteMarked(const TServerMessageList& List);
  void AbortThreads();
  void CopyMessages(TServerMessageList& Dest);
  int ActiveAccountCount() const;
  void Notify(int State);
  bool ReportError(int Kind, TMailServerAccount* Account, int ErrorCode, const std::exception& E);
  // A delete that was refused because the server renumbered Mailboxes: the
  // user is told why (through OnMailError, without the settings hint, as the
  // settings are not at fault).
  void ReportRenumbered(TMailServerAccount* Account, const std::vector<std::string>& Mailboxes);
  bool IsOnline();
  void PlayNewMailSound();
  void ThreadTerminated(TThread* Job);
  void LoadSettings();
  void SaveSettings();
  // Replaces the accounts (the settings page's save); found mails and running
  // jobs let go of the old ones.
  void ReplaceAccounts(TMailServerAccountList&& NewAccounts);

  // Changes whenever the accounts are replaced; a job whose snapshot is of an
  // older generation neither publishes mails nor writes back to accounts.
  uint64_t AccountsGeneration() const { return FGeneration; }

 private:
  friend class TServerMessageHandler_Thread;
  friend class TServerMessageHandler_UpdateThread;
  friend class TServerMessageHandler_DeleteMailsThread;
  LRESULT WndProc(UINT Msg, WPARAM wParam, LPARAM lParam);
  void WMMailTimer();
  void WMConnState(int State);
  void Enqueue(TServerMessageHandler_Thread* Job);
  void StartJob(TServerMessageHandler_Thread* Job);
  void BumpGeneration();

  HWND FHandle = 0;
  std::atomic<uint64_t> FGeneration{1};
  bool FDestroying = false;
};
