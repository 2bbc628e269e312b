// The mail check's own small POP3 and IMAP4 clients over a TCP socket, plain
// or TLS (OpenSSL; the server's certificate chain and host name are checked).
// Connect and reads have time-outs, and Abort, from any thread, cuts the
// connection so that a job waiting on the server returns at once.
//
// A server is not trusted to be sane: a reply line, a literal and a whole
// reply are bounded by what the job can need, every reply has a deadline
// besides the idle time-out, and every number it sends is checked. A server
// beyond a bound ends the connection with a protocol error.
//
// Failures fall into these groups, which the jobs handle differently:
// EMailSilentError (the peer closed the connection in an orderly way, between
// two replies), EMailSocketError (the connection could not be opened or broke,
// with a Windows socket error code; a reply cut short by the peer's close is
// one), EMailTemporaryError (the server is there but the mailbox cannot be
// used just now, e.g. locked by another session) and EMailProtocolError (the
// server refused a command or the log-in, or broke the protocol).
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/datetime.h"

class EMailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EMailSilentError : public EMailError {
 public:
  using EMailError::EMailError;
};
class EMailSocketError : public EMailError {
 public:
  EMailSocketError(int code, const std::string& msg);
  int Code;
};
// The peer closed the connection while a reply was only partly there: the
// connection broke, whatever the peer's way of closing it.
class EMailCutShortError : public EMailSocketError {
 public:
  EMailCutShortError();
};
class EMailProtocolError : public EMailError {
 public:
  using EMailError::EMailError;
};
// The server went beyond what a reply may hold (a line, a literal, a whole
// reply); the connection has been closed, as the rest of it cannot be read.
class EMailLimitError : public EMailProtocolError {
 public:
  using EMailProtocolError::EMailProtocolError;
};
// The mailbox cannot be used just now ("[IN-USE]", "[SYS/TEMP]" of RFC 2449,
// "[INUSE]", "[UNAVAILABLE]" of RFC 5530): neither the password nor the mails
// are in question, the next check tries again.
class EMailTemporaryError : public EMailError {
 public:
  using EMailError::EMailError;
};

// The header fields of one mail, as the check reads them.
struct TMailHeader {
  std::string UID;
  std::string MessageID;
  std::string From;                // the whole From header as text, decoded
  std::string FromName;            // display name of the first sender (may be empty)
  std::string FromAddress;         // address of the first sender
  std::string Subject;             // decoded
  TDateTime Date = 0;              // local date-time; 0 when the header has none
  std::vector<std::string> Flags;  // IMAP flags, e.g. "\Seen"

  void Clear() { *this = TMailHeader(); }
  bool HasFlag(const std::string& Flag) const;
  // Fills the fields above (but UID and Flags) from a raw header block.
  void ParseHeaders(const std::string& Raw);
};

// What a server may send at most. A line is as long as RFC 5321 and 3501
// practice allows; a mail header, the list of mailboxes and the other
// replies are bounded by what the job reads out of them.
constexpr size_t kMailMaxLine = 64 * 1024;
constexpr size_t kMailMaxHeader = 1024 * 1024;
constexpr size_t kMailMaxMailboxList = 4 * 1024 * 1024;
constexpr size_t kMailMaxReply = 1024 * 1024;
// The time one reply may take in all, however steadily it trickles in.
constexpr int kMailReplyDeadline = 5 * 60 * 1000;
// The commands a pipelining check has on the way at most. Their bytes stay
// far below a socket's send buffer, so a write never waits for the server
// while the server waits for us to read its replies; and what the replies to
// them can fill up is bounded by the bounds of each reply.
constexpr size_t kMailPipelineWindow = 64;

// One connection. Not for use by two threads at once, except Abort.
class TMailSocket {
 public:
  TMailSocket() = default;
  ~TMailSocket();
  TMailSocket(const TMailSocket&) = delete;
  TMailSocket& operator=(const TMailSocket&) = delete;

  // ConnectTimeout and ReadTimeout (the idle time-out of every wait) in ms;
  // 0 waits without limit. CAFile empty: the system's trust store.
  void Connect(const std::string& Host, int Port, bool UseTLS, int ConnectTimeout, int ReadTimeout,
               const std::string& CAFile);
  // Takes over a plain connection made elsewhere (a test's or a fuzzer's
  // peer); the socket owns Fd from now on.
  void Attach(int Fd, int ReadTimeout);
  void Disconnect();
  bool Connected() const;
  // Any thread: cuts the connection; a read or connect under way fails, and
  // so does every later connect of this socket.
  void Abort();

  // Starts the deadline of an exchange: every read and write from now on
  // fails when DeadlineMs have passed (0: no deadline).
  void BeginExchange(int DeadlineMs);
  // A line without CR LF. A line longer than MaxLength is a protocol error
  // that drops the connection (the rest of the reply cannot be trusted).
  std::string ReadLine(size_t MaxLength = kMailMaxLine);
  // Exactly Count bytes; the caller bounds Count.
  std::string ReadBytes(size_t Count);
  void WriteLine(const std::string& Line);
  // Queues a line for a later Flush; the queue goes out by itself when it is
  // worth a packet, and before every wait for the server's answer.
  void QueueLine(const std::string& Line);
  void Flush();
  // A protocol error that leaves the connection out of step: it is closed
  // without a goodbye, and Text is thrown as EMailLimitError.
  [[noreturn]] void BreakOff(const std::string& Text);

 private:
  void Fill();
  // Reads what has arrived into the buffer, without waiting.
  void TakeWaiting(int Fd);
  // Waits until the socket is ready for Events, within the idle time-out and
  // the exchange's deadline.
  short WaitReady(int Fd, short Events);
  void SetSocket(int Fd, int ReadTimeout);
  [[noreturn]] void SocketFailure(int err, const std::string& what);
  // The peer has closed its side: an orderly close between replies, or a
  // reply cut short.
  [[noreturn]] void ClosedByPeer();

  mutable std::mutex fdLock_;
  int fd_ = -1;
  void* ssl_ = nullptr;  // SSL*
  void* ctx_ = nullptr;  // SSL_CTX*
  std::atomic<bool> aborted_{false};
  int readTimeout_ = 0;
  bool hasDeadline_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::string buf_;
  size_t bufPos_ = 0;  // buf_ before this has been read
  std::string out_;    // queued lines not yet sent
};

// The connection settings that SetupClient gives a client.
struct TMailClientSettings {
  std::string Host;
  int Port = 0;
  std::string UserName;
  std::string Password;
  int ReadTimeout = 0;                     // ms
  int ReplyDeadline = kMailReplyDeadline;  // ms for one reply in all; 0 none
  bool UseTLS = false;
  std::string CAFile;
  // The POP3 check sends its commands without waiting for each reply when
  // the server offers PIPELINING; off, one command at a time. The IMAP
  // check sends each command alone: it reads a mailbox with one search and
  // one fetch.
  bool Pipelining = true;
};

class TMailClientBase {
 public:
  virtual ~TMailClientBase() = default;
  TMailClientSettings Settings;
  bool Connected() const { return Socket.Connected(); }
  void Abort() { Socket.Abort(); }
  // Connects to Settings' server and logs in (the protocol's greeting and
  // log-in). ConnectTimeout in ms, 0 for the system's.
  void Connect(int ConnectTimeout);
  // The same over a plain connection that is already open (a test's or a
  // fuzzer's peer); the client owns Fd from now on.
  void ConnectOn(int Fd);

 protected:
  // Refuses a user name or password the protocol cannot carry, before
  // anything is sent.
  virtual void CheckCredentials() const = 0;
  // Reads the greeting and logs in.
  virtual void Login() = 0;
  TMailSocket Socket;

 private:
  // Opens the connection (Open) and logs in within the deadline of one
  // exchange; a failed log-in closes the connection again.
  void OpenSession(const std::function<void()>& Open);
};

class TPOP3Client : public TMailClientBase {
 public:
  // Connect and ConnectOn: greeting, CAPA (and UTF8 where the server offers
  // it), USER and PASS.
  // QUIT (errors ignored) and close.
  void Disconnect();
  // QUIT and close; the mails marked with DELE are gone only when this
  // returns: a refusal or a broken connection is thrown as by a command.
  void Quit();
  int Stat();
  // TOP k 0: the header block.
  std::string RetrieveHeader(int MsgNum);
  // LIST k: the size in bytes.
  int32_t ListSize(int MsgNum);
  // UIDL k: the server's reply line as it came (also a "-ERR" line); empty
  // when no line came.
  std::string UIDL(int MsgNum);
  // DELE k: true when the server accepts.
  bool Delete(int MsgNum);
  // What the check reads of one mail.
  struct MailAnswers {
    std::string Header;    // TOP k 0
    int32_t Size = 0;      // LIST k
    std::string UIDLLine;  // UIDL k, as UIDL gives it
  };
  // TOP k 0, LIST k and UIDL k for every k from 1 to Count, in this order,
  // each answered as by RetrieveHeader, ListSize and UIDL; Take gets each
  // mail's answers in order, and an error ends the run at the mail where it
  // came. Pipelined when the server offers it.
  void ReadMails(int Count, const std::function<void(int MsgNum, MailAnswers&)>& Take);
  // The capabilities of the CAPA answer (their first words, in upper case);
  // none when the server has no CAPA.
  bool HasCapability(const std::string& Name) const;

 private:
  struct Reply {
    bool Ok = false;
    std::string Line;  // the status line
    std::string Body;  // a multi-line reply's lines (dot-unstuffed, CR LF each)
  };
  void CheckCredentials() const override;
  void Login() override;
  void Send(const std::string& Line);
  // Every reply is read here: the status line and, after a "+OK" of a
  // multi-line reply, its lines up to the lone dot, at most Limit bytes.
  Reply ReadReply(bool MultiLine, size_t Limit);
  // The "+OK" line; a "-ERR" line is thrown as a protocol error, or as a
  // temporary one when its response code says so.
  std::string Command(const std::string& Line);
  [[noreturn]] void Refused(const std::string& Line);
  std::vector<std::string> capabilities_;
  size_t inFlight_ = 0;  // commands sent whose replies were not read
};

// What one IMAP response may bring: its longest line, its largest literal
// and all of it together.
struct TIMAP4Limits {
  size_t Line = kMailMaxLine;
  size_t Literal = kMailMaxLine;
  size_t Total = kMailMaxReply;
};

class TIMAP4Client : public TMailClientBase {
 public:
  struct Response {
    std::vector<std::string> Untagged;               // untagged lines, literals inline
    std::vector<std::vector<std::string>> Literals;  // literals of each untagged line
    std::string Status;                              // "OK", "NO" or "BAD"
    std::string Text;
    bool Ok() const { return Status == "OK"; }
  };
  // Connect and ConnectOn: greeting and LOGIN.
  // LOGOUT (errors ignored) and close.
  void Disconnect();
  std::vector<std::string> ListMailboxes();
  // UIDValidity, when asked for, gets the mailbox's UIDVALIDITY: a UID means
  // the same mail only under the same value. 0 when the server gave none (or
  // none that is a valid one): then no UID of another session can be trusted.
  bool SelectMailbox(const std::string& Name, uint32_t* UIDValidity = nullptr);
  // EXAMINE: false when it fails; Count the number of messages.
  bool ExamineMailbox(const std::string& Name, int& Count, uint32_t* UIDValidity = nullptr);
  bool FetchFlags(int MsgNum, std::vector<std::string>& Flags);
  bool FetchHeader(int MsgNum, std::string& Header);
  bool FetchSize(int MsgNum, int32_t& Size);
  bool FetchUID(int MsgNum, std::string& UID);
  // What the check reads of one unread mail.
  struct MailAnswers {
    std::vector<std::string> Flags;
    std::string Header;
    TMailHeader Fields;  // Header parsed (TMailHeader::ParseHeaders), UID and Flags not set
    int32_t Size = 0;
    std::string UID;
  };
  // The unread mails of the selected mailbox (Count messages; none read when
  // it is 0): UID SEARCH UNSEEN, then one UID FETCH of their UID, FLAGS,
  // RFC822.SIZE and RFC822.HEADER (more only when the set of UIDs is too
  // scattered for one command line). Those whose flags Wanted accepts go to
  // Take in message order, their headers parsed; a mail whose data does not
  // parse ends the run there, and a refused command ends it at once.
  void ReadMails(int Count, const std::function<bool(const std::vector<std::string>&)>& Wanted,
                 const std::function<void(int MsgNum, MailAnswers&)>& Take);
  bool UIDStoreDeleted(const std::string& UID);
  bool Expunge();
  // UID EXPUNGE of one mail (RFC 4315): the other mails marked deleted stay.
  bool UIDExpunge(const std::string& UID);
  // UID SEARCH DELETED: the UIDs of the selected mailbox's mails marked
  // \Deleted; false when the server refuses.
  bool SearchDeleted(std::vector<std::string>& UIDs);
  // The server's capabilities after the log-in (asked for when the log-in
  // did not bring them).
  bool HasCapability(const std::string& Name);

  // A string argument in the form the server reads back exactly.
  static std::string Quote(const std::string& Text);

 private:
  void CheckCredentials() const override;
  void Login() override;
  // Queues a command (sent with the next wait for an answer); the tag.
  std::string Send(const std::string& Line, const TIMAP4Limits& Bounds = TIMAP4Limits());
  // Every response is read here: the untagged lines up to the next tagged
  // line of a command on the way; Tag is the command it answers, Dropped
  // whether its caller gave up on it.
  Response ReadResponse(std::string& Tag, bool& Dropped);
  // The response to Tag; responses to other commands that come first are
  // kept for them.
  Response Await(const std::string& Tag);
  Response Command(const std::string& Line, const TIMAP4Limits& Bounds = TIMAP4Limits());
  std::string FetchItem(int MsgNum, const std::string& Item, std::string* Literal,
                        const TIMAP4Limits& Bounds = TIMAP4Limits());
  static std::string FetchValue(const Response& R, int MsgNum, const std::string& Item,
                                std::string* Literal);
  // The value of Item on one untagged line about message MsgNum; false when
  // the line is about another message or does not carry the item.
  static bool LineValue(const std::string& Line, const std::vector<std::string>& Literals,
                        int MsgNum, const std::string& Item, std::string& Value,
                        std::string* Literal);
  static uint32_t UIDValidityOf(const Response& R);
  void TakeCapabilities(const Response& R);
  void ForgetPending();
  struct Pending {
    std::string Tag;
    TIMAP4Limits Bounds;
    bool Drop = false;  // its caller gave up on it: the response is dropped
  };
  std::deque<Pending> pending_;  // in the order sent, so the server answers in it
  std::vector<std::pair<std::string, Response>> early_;  // answered before awaited
  // Sees every untagged line (with its literals) as it comes, while the rest
  // of the response is still on its way.
  std::function<void(const std::string& Line, const std::vector<std::string>& Literals)>
      onUntagged_;
  int tag_ = 0;
  bool capsKnown_ = false;
  std::vector<std::string> capabilities_;
};

// The mail id of a UIDL reply line: "+OK 1 abc" and "1 abc" give "abc"; a
// "-ERR" line gives "".
std::string ParseUIDL(const std::string& Line);
