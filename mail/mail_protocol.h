// The mail check's own small POP3 and IMAP4 clients over a TCP socket, plain
// or TLS (OpenSSL; the server's certificate chain and host name are checked).
// Connect and reads have time-outs, and Abort, from any thread, cuts the
// connection so that a job waiting on the server returns at once.
//
// Failures fall into three groups, which the jobs handle differently:
// EMailSilentError (the peer closed the connection in an orderly way),
// EMailSocketError (the connection could not be opened or broke, with a
// Windows socket error code) and EMailProtocolError (the server refused a
// command or the log-in).
#pragma once
#include <atomic>
#include <cstdint>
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
class EMailProtocolError : public EMailError {
 public:
  using EMailError::EMailError;
};

// The header fields of one mail, as the check reads them.
struct TMailHeader {
  std::string UID;
  std::string MessageID;
  std::string From;         // the whole From header as text, decoded
  std::string FromName;     // display name of the first sender (may be empty)
  std::string FromAddress;  // address of the first sender
  std::string Subject;      // decoded
  TDateTime Date = 0;       // local date-time; 0 when the header has none
  std::vector<std::string> Flags;  // IMAP flags, e.g. "\Seen"

  void Clear() { *this = TMailHeader(); }
  bool HasFlag(const std::string& Flag) const;
  // Fills the fields above (but UID and Flags) from a raw header block.
  void ParseHeaders(const std::string& Raw);
};

// One connection. Not for use by two threads at once, except Abort.
class TMailSocket {
 public:
  TMailSocket() = default;
  ~TMailSocket();
  TMailSocket(const TMailSocket&) = delete;
  TMailSocket& operator=(const TMailSocket&) = delete;

  // ConnectTimeout and ReadTimeout in ms; 0 waits without limit. CAFile empty:
  // the system's trust store.
  void Connect(const std::string& Host, int Port, bool UseTLS, int ConnectTimeout,
               int ReadTimeout, const std::string& CAFile);
  void Disconnect();
  bool Connected() const;
  // Any thread: cuts the connection; a read or connect under way fails, and
  // so does every later connect of this socket.
  void Abort();

  std::string ReadLine();  // without CR LF
  std::string ReadBytes(size_t Count);
  void WriteLine(const std::string& Line);

 private:
  void Fill();
  void Fail(int code, const std::string& what);
  [[noreturn]] void SocketFailure(int err, const std::string& what);

  mutable std::mutex fdLock_;
  int fd_ = -1;
  void* ssl_ = nullptr;  // SSL*
  void* ctx_ = nullptr;  // SSL_CTX*
  std::atomic<bool> aborted_{false};
  std::string buf_;
};

// The connection settings that SetupClient gives a client.
struct TMailClientSettings {
  std::string Host;
  int Port = 0;
  std::string UserName;
  std::string Password;
  int ReadTimeout = 0;  // ms
  bool UseTLS = false;
  std::string CAFile;
};

class TMailClientBase {
 public:
  virtual ~TMailClientBase() = default;
  TMailClientSettings Settings;
  bool Connected() const { return Socket.Connected(); }
  void Abort() { Socket.Abort(); }

 protected:
  TMailSocket Socket;
};

class TPOP3Client : public TMailClientBase {
 public:
  // Greeting, USER and PASS. ConnectTimeout in ms, 0 for the system's.
  void Connect(int ConnectTimeout);
  // QUIT (errors ignored) and close.
  void Disconnect();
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

 private:
  std::string Command(const std::string& Line);  // the +OK line; throws on -ERR
  std::string ReadMultiLine();
};

class TIMAP4Client : public TMailClientBase {
 public:
  struct Response {
    std::vector<std::string> Untagged;  // untagged lines, literals inline
    std::vector<std::vector<std::string>> Literals;  // literals of each untagged line
    std::string Status;                 // "OK", "NO" or "BAD"
    std::string Text;
    bool Ok() const { return Status == "OK"; }
  };

  // Greeting and LOGIN.
  void Connect(int ConnectTimeout);
  // LOGOUT (errors ignored) and close.
  void Disconnect();
  std::vector<std::string> ListMailboxes();
  bool SelectMailbox(const std::string& Name);
  // EXAMINE: false when it fails; Count the number of messages.
  bool ExamineMailbox(const std::string& Name, int& Count);
  bool FetchFlags(int MsgNum, std::vector<std::string>& Flags);
  bool FetchHeader(int MsgNum, std::string& Header);
  bool FetchSize(int MsgNum, int32_t& Size);
  bool FetchUID(int MsgNum, std::string& UID);
  bool UIDStoreDeleted(const std::string& UID);
  bool Expunge();

  // A string argument in the form the server reads back exactly.
  static std::string Quote(const std::string& Text);

 private:
  Response Command(const std::string& Line);
  Response ReadResponse(const std::string& Tag);
  std::string FetchItem(int MsgNum, const std::string& Item, std::string* Literal);
  int tag_ = 0;
};

// The mail id of a UIDL reply line: "+OK 1 abc" and "1 abc" give "abc"; a
// "-ERR" line gives "".
std::string ParseUIDL(const std::string& Line);
