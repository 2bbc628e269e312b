#include "mail/mail_protocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <string_view>
#include <unordered_map>

#include "platform/text_util.h"

namespace {

// errno values as the Windows socket error codes the messages show.
int WsaCode(int err) {
  switch (err) {
    case ECONNREFUSED: return 10061;
    case ETIMEDOUT: return 10060;
    case EAGAIN: return 10060;
    case ECONNRESET: return 10054;
    case ECONNABORTED: return 10053;
    case ENETUNREACH: return 10051;
    case EHOSTUNREACH: return 10065;
    case ENOTCONN: return 10057;
    case EPIPE: return 10058;
    case EADDRNOTAVAIL: return 10049;
    default: return 10000 + err;
  }
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// OpenSSL writes with write(), so a peer that has gone raises SIGPIPE; the
// signal is held back on this thread while TLS runs, and dropped.
class SigPipeGuard {
 public:
  SigPipeGuard() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigpending(&pending_);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SigPipeGuard() {
    if (!sigismember(&pending_, SIGPIPE)) {
      sigset_t set, now;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      sigpending(&now);
      if (sigismember(&now, SIGPIPE)) {
        timespec zero{0, 0};
        sigtimedwait(&set, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_, pending_;
};

std::string SslErrorText() {
  unsigned long e = ERR_get_error();
  if (!e) return "SSL error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return buf;
}

}  // namespace

EMailSocketError::EMailSocketError(int code, const std::string& msg)
    : EMailError("Socket Error # " + std::to_string(code) + "\r\n" + msg), Code(code) {}

EMailCutShortError::EMailCutShortError()
    : EMailSocketError(10054, "The server closed the connection in the middle of a reply") {}

// ---------------------------------------------------------------------------
// Header

bool TMailHeader::HasFlag(const std::string& Flag) const {
  for (const std::string& f : Flags)
    if (strcasecmp(f.c_str(), Flag.c_str()) == 0) return true;
  return false;
}

namespace {

// The header block is split into fields here the way GMime's message parser
// splits it, and each field the check reads is decoded with GMime's own
// routines, as the message object would decode it: building the whole
// message (and parsing every address and content header) costs several times
// as much.

// A field name: printable bytes but the colon, or bytes beyond ASCII.
bool IsFieldNameByte(unsigned char c) { return c > ' ' && c != ':' && c != 127; }

// Calls Take(Name, RawValue) for each field in order; RawValue is what follows
// the colon up to the field's end, folds and line ends included. false when
// the block is not a message header at all (its first line, after any
// mailbox "From " lines, is no field).
template <class F>
bool ForEachField(std::string_view Block, F&& Take) {
  bool started = false;  // a field has been seen
  std::string_view name;
  size_t valueBegin = 0, valueEnd = 0;
  bool open = false;
  size_t pos = 0;
  while (pos < Block.size()) {
    size_t nl = Block.find('\n', pos);
    size_t next = nl == std::string_view::npos ? Block.size() : nl + 1;
    std::string_view line = Block.substr(pos, next - pos);
    if (line == "\n" || line == "\r\n" || line == "\r") break;
    // A blank at the start of a line folds it into the field before; the
    // first line, having none, is read as a field itself.
    if (started && (line[0] == ' ' || line[0] == '\t')) {
      if (open) valueEnd = next;
      pos = next;
      continue;
    }
    if (open) {
      Take(name, Block.substr(valueBegin, valueEnd - valueBegin));
      open = false;
    }
    size_t i = 0;
    while (i < line.size() && IsFieldNameByte(static_cast<unsigned char>(line[i]))) ++i;
    size_t nameEnd = i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // The first field may have no name, but its colon may not open the line.
    bool valid = i < line.size() && line[i] == ':' && (started || i > 0);
    if (!valid) {
      if (!started && !(line.starts_with("From ") || line.starts_with(">From "))) return false;
      pos = next;
      continue;
    }
    started = true;
    open = true;
    name = line.substr(0, nameEnd);
    valueBegin = pos + i + 1;
    valueEnd = next;
    pos = next;
  }
  if (open) Take(name, Block.substr(valueBegin, valueEnd - valueBegin));
  return true;
}

// Names compare as GMime compares them: as C strings, without case.
bool IsField(std::string_view Name, const char* Wanted) {
  size_t n = std::strlen(Wanted);
  size_t len = Name.find('\0');
  if (len == std::string_view::npos) len = Name.size();
  return len == n && g_ascii_strncasecmp(Name.data(), Wanted, n) == 0;
}

// A field's value as GMime's header object gives it: unfolded and decoded.
std::string FieldValue(const std::string& Raw) {
  char* unfolded = g_mime_utils_header_unfold(Raw.c_str());
  char* decoded = g_mime_utils_header_decode_text(nullptr, unfolded);
  std::string value = decoded ? decoded : "";
  g_free(decoded);
  g_free(unfolded);
  return value;
}

}  // namespace

void TMailHeader::ParseHeaders(const std::string& Raw) {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
  // The last Subject, Message-ID and Date count; the From fields add up.
  bool hasSubject = false, hasId = false, hasDate = false;
  std::string subject, id, date;
  InternetAddressList* from = nullptr;
  // A From field that does not parse as a whole keeps what the message object
  // makes of it (the addresses before the fault), which only the message
  // object gives: the From fields are read by one, alone.
  std::string fromFields;
  bool fromBroken = false;
  auto take = [&](std::string_view Name, std::string_view Value) {
    if (IsField(Name, "Subject")) {
      hasSubject = true;
      subject.assign(Value);
    } else if (IsField(Name, "Message-Id")) {
      hasId = true;
      id.assign(Value);
    } else if (IsField(Name, "Date")) {
      hasDate = true;
      date.assign(Value);
    } else if (IsField(Name, "From")) {
      fromFields.append("From:").append(Value);
      if (!from) from = internet_address_list_new();
      std::string raw(Value);
      if (InternetAddressList* list = internet_address_list_parse(nullptr, raw.c_str())) {
        internet_address_list_append(from, list);
        g_object_unref(list);
      } else {
        fromBroken = true;
      }
    }
  };
  // The block alone is no message: a blank line ends it.
  std::string block = Raw;
  if (block.find("\r\n\r\n") == std::string::npos && block.find("\n\n") == std::string::npos)
    block += "\r\n\r\n";
  if (!ForEachField(block, take)) {
    if (from) g_object_unref(from);
    return;
  }
  if (hasSubject) Subject = FieldValue(subject);
  if (hasId) {
    std::string value = FieldValue(id);
    if (char* msgid = g_mime_utils_decode_message_id(value.c_str())) {
      MessageID = msgid;
      g_free(msgid);
    }
  }
  if (fromBroken) {
    g_object_unref(from);
    from = nullptr;
    fromFields += "\r\n";
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(fromFields.data(), fromFields.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* fromMessage = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    if (fromMessage) {
      from = g_mime_message_get_from(fromMessage);
      if (from) g_object_ref(from);
      g_object_unref(fromMessage);
    }
  }
  if (from) {
    if (char* text = internet_address_list_to_string(from, nullptr, FALSE)) {
      From = text;
      g_free(text);
    }
    if (internet_address_list_length(from) > 0) {
      InternetAddress* a = internet_address_list_get_address(from, 0);
      if (const char* n = internet_address_get_name(a)) FromName = n;
      if (INTERNET_ADDRESS_IS_MAILBOX(a))
        if (const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))
          FromAddress = addr;
    }
    g_object_unref(from);
  }
  if (hasDate) {
    std::string value = FieldValue(date);
    if (GDateTime* d = g_mime_utils_header_decode_date(value.c_str())) {
      // The zone is looked up once: a lookup reads the system's zone file.
      static GTimeZone* const zone = g_time_zone_new_local();
      // A date at the end of the calendar may have no local time: it counts
      // as none.
      if (GDateTime* local = g_date_time_to_timezone(d, zone)) {
        int y, mo, da;
        g_date_time_get_ymd(local, &y, &mo, &da);
        double frac = (g_date_time_get_hour(local) * 3600.0 + g_date_time_get_minute(local) * 60.0 +
                       g_date_time_get_second(local)) /
                      86400.0;
        Date = EncodeDate(y, mo, da) + frac;
        g_date_time_unref(local);
      }
      g_date_time_unref(d);
    }
  }
}

// ---------------------------------------------------------------------------
// Socket

TMailSocket::~TMailSocket() { Disconnect(); }

bool TMailSocket::Connected() const {
  std::lock_guard<std::mutex> lk(fdLock_);
  return fd_ >= 0;
}

void TMailSocket::Abort() {
  aborted_ = true;
  std::lock_guard<std::mutex> lk(fdLock_);
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void TMailSocket::SocketFailure(int err, const std::string& what) {
  Disconnect();
  int code = WsaCode(err);
  throw EMailSocketError(code, what + (err ? std::string(": ") + strerror(err) : ""));
}

void TMailSocket::ClosedByPeer() {
  // Fill keeps only what has not been read: a line or literal begun.
  bool cut = buf_.size() > bufPos_;
  Disconnect();
  if (cut) throw EMailCutShortError();
  throw EMailSilentError("Connection Closed Gracefully.");
}

void TMailSocket::BreakOff(const std::string& Text) {
  Disconnect();
  throw EMailLimitError(Text);
}

void TMailSocket::Disconnect() {
  std::lock_guard<std::mutex> lk(fdLock_);
  out_.clear();
  if (ssl_) SSL_free(static_cast<SSL*>(ssl_));
  if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  ssl_ = ctx_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.clear();
  bufPos_ = 0;
}

void TMailSocket::BeginExchange(int DeadlineMs) {
  hasDeadline_ = DeadlineMs > 0;
  if (hasDeadline_)
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(DeadlineMs);
}

void TMailSocket::SetSocket(int Fd, int ReadTimeout) {
  // Every wait is a poll with the idle time-out and the deadline, so the
  // socket never blocks on its own.
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
  fcntl(Fd, F_SETFD, fcntl(Fd, F_GETFD) | FD_CLOEXEC);
  readTimeout_ = ReadTimeout;
  std::lock_guard<std::mutex> lk(fdLock_);
  fd_ = Fd;
}

void TMailSocket::Attach(int Fd, int ReadTimeout) {
  Disconnect();
  if (aborted_) {
    ::close(Fd);
    throw EMailSocketError(10053, "Connection aborted");
  }
  SetSocket(Fd, ReadTimeout);
}

short TMailSocket::WaitReady(int Fd, short Events) {
  for (;;) {
    if (aborted_) SocketFailure(ECONNABORTED, "Connection aborted");
    int wait = readTimeout_ > 0 ? readTimeout_ : -1;
    bool byDeadline = false;
    if (hasDeadline_) {
      long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline_ - std::chrono::steady_clock::now())
                           .count();
      if (left <= 0) SocketFailure(ETIMEDOUT, "The server's reply did not end in time");
      if (wait < 0 || left < wait) {
        wait = static_cast<int>(left);
        byDeadline = true;
      }
    }
    pollfd p{Fd, Events, 0};
    int r = ::poll(&p, 1, wait);
    if (r > 0) return p.revents;
    if (r < 0) {
      if (errno == EINTR) continue;
      SocketFailure(errno, "Wait failed");
    }
    if (!byDeadline) SocketFailure(ETIMEDOUT, "Read timed out");
  }
}

void TMailSocket::Connect(const std::string& Host, int Port, bool UseTLS, int ConnectTimeout,
                          int ReadTimeout, const std::string& CAFile) {
  Disconnect();
  // An abort holds for good: it may come before this connect has begun.
  if (aborted_) throw EMailSocketError(10053, "Connection aborted");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string port = std::to_string(Port);
  if (Host.empty() || getaddrinfo(Host.c_str(), port.c_str(), &hints, &res) != 0 || !res)
    throw EMailSocketError(11001, "Host not found: " + Host);
  int lastErr = ECONNREFUSED;
  int fd = -1;
  for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next) {
    int s =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (s < 0) {
      lastErr = errno;
      continue;
    }
    {
      std::lock_guard<std::mutex> lk(fdLock_);
      fd_ = s;
    }
    int rc = ::connect(s, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      // Waited in slices so that Abort is seen while the peer is silent.
      int waited = 0;
      rc = -1;
      errno = ETIMEDOUT;
      while (!aborted_ && (ConnectTimeout <= 0 || waited < ConnectTimeout)) {
        pollfd p{s, POLLOUT, 0};
        int r = ::poll(&p, 1, 100);
        if (r > 0) {
          int err = 0;
          socklen_t len = sizeof err;
          getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
          rc = err ? -1 : 0;
          errno = err;
          break;
        }
        waited += 100;
      }
      if (aborted_) errno = ECONNABORTED;
    }
    if (rc == 0) {
      fd = s;
    } else {
      lastErr = errno;
      std::lock_guard<std::mutex> lk(fdLock_);
      ::close(s);
      fd_ = -1;
    }
  }
  freeaddrinfo(res);
  if (fd < 0) SocketFailure(lastErr, "Connect to " + Host + ":" + port + " failed");
  SetSocket(fd, ReadTimeout);
  if (!UseTLS) return;

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (CAFile.empty() ? SSL_CTX_set_default_verify_paths(ctx) != 1
                     : SSL_CTX_load_verify_locations(ctx, CAFile.c_str(), nullptr) != 1) {
    SSL_CTX_free(ctx);
    Disconnect();
    throw EMailSocketError(10053, "Cannot load the trusted certificates " + CAFile);
  }
  SSL* ssl = SSL_new(ctx);
  {
    std::lock_guard<std::mutex> lk(fdLock_);
    ctx_ = ctx;
    ssl_ = ssl;
  }
  SSL_set_fd(ssl, fd);
  in6_addr a6;
  in_addr a4;
  bool isIp =
      inet_pton(AF_INET, Host.c_str(), &a4) == 1 || inet_pton(AF_INET6, Host.c_str(), &a6) == 1;
  if (isIp) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), Host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, Host.c_str());
    SSL_set1_host(ssl, Host.c_str());
  }
  for (;;) {
    int r, e;
    {
      SigPipeGuard guard;
      ERR_clear_error();
      r = SSL_connect(ssl);
      e = SSL_get_error(ssl, r);
    }
    if (r == 1) break;
    if (e == SSL_ERROR_WANT_READ) {
      WaitReady(fd, POLLIN);
    } else if (e == SSL_ERROR_WANT_WRITE) {
      WaitReady(fd, POLLOUT);
    } else {
      long v = SSL_get_verify_result(ssl);
      std::string why = v != X509_V_OK ? X509_verify_cert_error_string(v) : SslErrorText();
      Disconnect();
      throw EMailSocketError(10053, "SSL connection to " + Host + " failed: " + why);
    }
  }
}

void TMailSocket::Fill() {
  // Whatever is queued must reach the server before its answer can come;
  // what arrived while it went out is what the caller waits for.
  if (!out_.empty()) {
    size_t had = buf_.size() - bufPos_;
    Flush();
    if (buf_.size() - bufPos_ > had) return;
  }
  if (bufPos_ > 0) {
    buf_.erase(0, bufPos_);
    bufPos_ = 0;
  }
  char tmp[16384];
  int fd;
  SSL* ssl;
  {
    std::lock_guard<std::mutex> lk(fdLock_);
    fd = fd_;
    ssl = static_cast<SSL*>(ssl_);
  }
  if (fd < 0) throw EMailSocketError(10057, "Not connected");
  for (;;) {
    if (aborted_) SocketFailure(ECONNABORTED, "Connection aborted");
    if (ssl) {
      int n, e, err;
      {
        SigPipeGuard guard;
        ERR_clear_error();
        errno = 0;
        n = SSL_read(ssl, tmp, sizeof tmp);
        err = errno;
        e = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, n);
      }
      if (n > 0) {
        buf_.append(tmp, static_cast<size_t>(n));
        return;
      }
      if (aborted_) SocketFailure(ECONNABORTED, "Connection aborted");
      if (e == SSL_ERROR_WANT_READ) {
        WaitReady(fd, POLLIN);
        continue;
      }
      if (e == SSL_ERROR_WANT_WRITE) {
        WaitReady(fd, POLLOUT);
        continue;
      }
      if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && err == 0)) ClosedByPeer();
      SocketFailure(err ? err : ECONNRESET, "Read failed");
    }
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n > 0) {
      buf_.append(tmp, static_cast<size_t>(n));
      return;
    }
    if (aborted_) SocketFailure(ECONNABORTED, "Connection aborted");
    if (n == 0) ClosedByPeer();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitReady(fd, POLLIN);
      continue;
    }
    SocketFailure(errno, "Read failed");
  }
}

std::string TMailSocket::ReadLine(size_t MaxLength) {
  size_t scanned = 0;  // bytes after bufPos_ known to hold no line feed
  for (;;) {
    size_t nl = buf_.find('\n', bufPos_ + scanned);
    if (nl != std::string::npos) {
      size_t len = nl - bufPos_;
      if (len > 0 && buf_[nl - 1] == '\r') --len;
      if (len > MaxLength) break;
      std::string line = buf_.substr(bufPos_, len);
      bufPos_ = nl + 1;
      if (bufPos_ == buf_.size()) {
        buf_.clear();
        bufPos_ = 0;
      }
      return line;
    }
    scanned = buf_.size() - bufPos_;
    if (scanned > MaxLength + 1) break;
    Fill();
  }
  BreakOff("The server sent a line longer than " + std::to_string(MaxLength) + " bytes");
}

std::string TMailSocket::ReadBytes(size_t Count) {
  while (buf_.size() - bufPos_ < Count) Fill();
  std::string out = buf_.substr(bufPos_, Count);
  bufPos_ += Count;
  if (bufPos_ == buf_.size()) {
    buf_.clear();
    bufPos_ = 0;
  }
  return out;
}

void TMailSocket::WriteLine(const std::string& Line) {
  QueueLine(Line);
  Flush();
}

void TMailSocket::QueueLine(const std::string& Line) {
  out_ += Line;
  out_ += "\r\n";
  if (out_.size() >= 1024) Flush();
}

void TMailSocket::TakeWaiting(int Fd) {
  // Only while a write waits: what the server sent meanwhile is kept, so
  // that it never waits for us while we wait for it.
  if (bufPos_ > 0) {
    buf_.erase(0, bufPos_);
    bufPos_ = 0;
  }
  char tmp[16384];
  ssize_t n = ::recv(Fd, tmp, sizeof tmp, MSG_DONTWAIT);
  if (n > 0) buf_.append(tmp, static_cast<size_t>(n));
}

void TMailSocket::Flush() {
  std::string data;
  data.swap(out_);
  int fd;
  SSL* ssl;
  {
    std::lock_guard<std::mutex> lk(fdLock_);
    fd = fd_;
    ssl = static_cast<SSL*>(ssl_);
  }
  if (fd < 0) throw EMailSocketError(10057, "Not connected");
  // Replies kept while a write waits are bounded by what the commands on
  // the way can bring back.
  constexpr size_t kMaxKept = kMailPipelineWindow * (kMailMaxHeader + kMailMaxReply);
  size_t off = 0;
  while (off < data.size()) {
    if (aborted_) SocketFailure(ECONNABORTED, "Connection aborted");
    if (ssl) {
      int n, e, err;
      {
        // OpenSSL writes with write(): a peer that has gone raises SIGPIPE.
        SigPipeGuard guard;
        ERR_clear_error();
        errno = 0;
        n = SSL_write(ssl, data.data() + off, static_cast<int>(data.size() - off));
        err = errno;
        e = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, n);
      }
      if (n > 0) {
        off += static_cast<size_t>(n);
      } else if (e == SSL_ERROR_WANT_WRITE) {
        WaitReady(fd, POLLOUT);
      } else if (e == SSL_ERROR_WANT_READ) {
        WaitReady(fd, POLLIN);
      } else {
        SocketFailure(err ? err : EPIPE, "Write failed");
      }
      continue;
    }
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      bool keep = buf_.size() - bufPos_ < kMaxKept;
      short ready = WaitReady(fd, keep ? POLLOUT | POLLIN : POLLOUT);
      if (keep && (ready & POLLIN) && !(ready & POLLOUT)) TakeWaiting(fd);
    } else {
      SocketFailure(n < 0 && errno ? errno : EPIPE, "Write failed");
    }
  }
}

// ---------------------------------------------------------------------------
// POP3

std::string ParseUIDL(const std::string& Line) {
  std::string s = TrimWhitespace(Line);
  if (Upper(s.substr(0, 4)) == "-ERR") return "";
  if (Upper(s.substr(0, 3)) == "+OK") s = TrimWhitespace(s.substr(3));
  size_t blank = s.find(' ');
  if (blank != std::string::npos) s = s.substr(blank + 1);
  return s;
}

namespace {

void CheckArgument(const std::string& s) {
  // A line break would end the command and start another one.
  if (s.find_first_of("\r\n", 0) != std::string::npos || s.find('\0') != std::string::npos)
    throw EMailProtocolError("Invalid character in a command argument");
}

// A number that a server sent: decimal digits only and at most Max.
uint64_t PeerNumber(const std::string& Text, uint64_t Max, const char* What) {
  uint64_t v = 0;
  const char* end = Text.data() + Text.size();
  auto [p, ec] = std::from_chars(Text.data(), end, v);
  if (Text.empty() || ec != std::errc() || p != end || v > Max)
    throw EMailProtocolError(std::string("The server sent an invalid ") + What + ": " +
                             Text.substr(0, 40));
  return v;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t b = s.find_first_not_of(" \t", pos);
    if (b == std::string::npos) break;
    size_t e = s.find_first_of(" \t", b);
    if (e == std::string::npos) e = s.size();
    out.push_back(s.substr(b, e - b));
    pos = e;
  }
  return out;
}

// The response code in brackets at the start of a reply text, in upper case.
std::string ResponseCode(const std::string& Text) {
  if (Text.empty() || Text[0] != '[') return "";
  size_t close = Text.find(']');
  if (close == std::string::npos) return "";
  std::string code = Upper(Text.substr(1, close - 1));
  return code.substr(0, code.find(' '));
}

}  // namespace

void TPOP3Client::Send(const std::string& Line) {
  Socket.BeginExchange(Settings.ReplyDeadline);
  Socket.WriteLine(Line);
}

TPOP3Client::Reply TPOP3Client::ReadReply(bool MultiLine, size_t Limit) {
  Socket.BeginExchange(Settings.ReplyDeadline);
  Reply r;
  r.Line = Socket.ReadLine();
  r.Ok = r.Line.rfind("+OK", 0) == 0;
  if (!r.Ok || !MultiLine) return r;
  for (;;) {
    std::string line;
    try {
      line = Socket.ReadLine();
    } catch (const EMailSilentError&) {
      // Before the closing dot the reply is not whole.
      throw EMailCutShortError();
    }
    if (line == ".") break;
    size_t skip = !line.empty() && line[0] == '.' ? 1 : 0;
    if (r.Body.size() + line.size() - skip + 2 > Limit)
      Socket.BreakOff("The server's reply is longer than " + std::to_string(Limit) + " bytes");
    r.Body.append(line, skip, std::string::npos);
    r.Body += "\r\n";
  }
  return r;
}

void TPOP3Client::Refused(const std::string& Line) {
  std::string text = TrimWhitespace(Line.rfind("-ERR", 0) == 0 ? Line.substr(4) : Line);
  // RFC 2449: these say the mailbox is there but cannot be had just now.
  std::string code = ResponseCode(text);
  if (code == "IN-USE" || code == "SYS/TEMP" || code == "LOGIN-DELAY")
    throw EMailTemporaryError(text);
  throw EMailProtocolError(text.empty() ? "Server error" : text);
}

std::string TPOP3Client::Command(const std::string& Line) {
  Send(Line);
  Reply r = ReadReply(false, 0);
  if (!r.Ok) Refused(r.Line);
  return r.Line;
}

bool TPOP3Client::HasCapability(const std::string& Name) const {
  for (const std::string& c : capabilities_)
    if (c == Upper(Name)) return true;
  return false;
}

void TPOP3Client::Login() {
  Socket.BeginExchange(Settings.ReplyDeadline);
  Reply greeting = ReadReply(false, 0);
  if (!greeting.Ok) Refused(greeting.Line);
  capabilities_.clear();
  Send("CAPA");
  Reply caps = ReadReply(true, kMailMaxLine);
  if (caps.Ok) {
    size_t pos = 0;
    while (pos < caps.Body.size()) {
      size_t end = caps.Body.find("\r\n", pos);
      std::vector<std::string> w = Words(caps.Body.substr(pos, end - pos));
      if (!w.empty()) capabilities_.push_back(Upper(w[0]));
      pos = end + 2;
    }
  }
  // RFC 6856: some servers replace 8-bit header text by a placeholder unless
  // the client says it reads UTF-8. A refusal changes nothing.
  if (HasCapability("UTF8")) {
    Send("UTF8");
    ReadReply(false, 0);
  }
  Command("USER " + Settings.UserName);
  Command("PASS " + Settings.Password);
}

void TMailClientBase::OpenSession(const std::function<void()>& Open) {
  CheckCredentials();
  // The greeting and the log-in are one exchange: however the connection
  // came, a server that never finishes them is left at the deadline.
  Socket.BeginExchange(Settings.ReplyDeadline);
  Open();
  try {
    Login();
  } catch (...) {
    Socket.Disconnect();
    throw;
  }
}

void TMailClientBase::Connect(int ConnectTimeout) {
  OpenSession([&] {
    Socket.Connect(Settings.Host, Settings.Port, Settings.UseTLS, ConnectTimeout,
                   Settings.ReadTimeout, Settings.CAFile);
  });
}

void TMailClientBase::ConnectOn(int Fd) {
  OpenSession([&] { Socket.Attach(Fd, Settings.ReadTimeout); });
}

void TPOP3Client::CheckCredentials() const {
  CheckArgument(Settings.UserName);
  CheckArgument(Settings.Password);
}

void TPOP3Client::Disconnect() {
  if (Socket.Connected()) {
    try {
      if (inFlight_ == 0) {
        Command("QUIT");
      } else {
        // Replies to a run given up are still on the way: the goodbye goes
        // out, but its answer could not be told from theirs.
        Socket.BeginExchange(Settings.ReplyDeadline);
        Socket.WriteLine("QUIT");
      }
    } catch (const EMailError&) {
    }
  }
  inFlight_ = 0;
  Socket.Disconnect();
}

void TPOP3Client::ReadMails(int Count, const std::function<void(int, MailAnswers&)>& Take) {
  // RFC 2449: only a server that says so takes commands before it has
  // answered the last one.
  const size_t window =
      Settings.Pipelining && HasCapability("PIPELINING") ? kMailPipelineWindow : 1;
  const size_t total = 3 * static_cast<size_t>(Count < 0 ? 0 : Count);
  size_t sent = 0;
  MailAnswers a;
  for (size_t i = 0; i < total; ++i) {
    if (sent - i < window) {
      Socket.BeginExchange(Settings.ReplyDeadline);
      while (sent < total && sent - i < window) {
        std::string k = std::to_string(sent / 3 + 1);
        switch (sent % 3) {
          case 0: Socket.QueueLine("TOP " + k + " 0"); break;
          case 1: Socket.QueueLine("LIST " + k); break;
          default: Socket.QueueLine("UIDL " + k); break;
        }
        ++sent;
      }
      if (window == 1) Socket.Flush();
    }
    inFlight_ = sent - i;
    switch (i % 3) {
      case 0: {
        Reply r = ReadReply(true, kMailMaxHeader);
        if (!r.Ok) Refused(r.Line);
        a.Header = std::move(r.Body);
        break;
      }
      case 1: {
        Reply r = ReadReply(false, 0);
        if (!r.Ok) Refused(r.Line);
        std::vector<std::string> w = Words(r.Line.substr(3));
        a.Size = static_cast<int32_t>(PeerNumber(w.size() < 2 ? "" : w[1], INT32_MAX, "mail size"));
        break;
      }
      default:
        a.UIDLLine = ReadReply(false, 0).Line;
        Take(static_cast<int>(i / 3 + 1), a);
        a = MailAnswers();
        break;
    }
  }
  inFlight_ = 0;
}

void TPOP3Client::Quit() {
  try {
    Command("QUIT");
  } catch (...) {
    inFlight_ = 0;
    Socket.Disconnect();
    throw;
  }
  inFlight_ = 0;
  Socket.Disconnect();
}

int TPOP3Client::Stat() {
  std::vector<std::string> w = Words(Command("STAT").substr(3));
  return static_cast<int>(PeerNumber(w.empty() ? "" : w[0], INT32_MAX, "mail count"));
}

std::string TPOP3Client::RetrieveHeader(int MsgNum) {
  Send("TOP " + std::to_string(MsgNum) + " 0");
  Reply r = ReadReply(true, kMailMaxHeader);
  if (!r.Ok) Refused(r.Line);
  return r.Body;
}

int32_t TPOP3Client::ListSize(int MsgNum) {
  std::vector<std::string> w = Words(Command("LIST " + std::to_string(MsgNum)).substr(3));
  return static_cast<int32_t>(PeerNumber(w.size() < 2 ? "" : w[1], INT32_MAX, "mail size"));
}

std::string TPOP3Client::UIDL(int MsgNum) {
  Send("UIDL " + std::to_string(MsgNum));
  return ReadReply(false, 0).Line;
}

bool TPOP3Client::Delete(int MsgNum) {
  Send("DELE " + std::to_string(MsgNum));
  return ReadReply(false, 0).Ok;
}

// ---------------------------------------------------------------------------
// IMAP4

namespace {

// What an untagged line or a literal costs besides its bytes: an endless run
// of tiny ones must not get past the bound of a response.
constexpr size_t kLineOverhead = 64;

// Whether the text from From on ends in a literal's announcement "{n}";
// its size in Size. A size beyond every bound is a protocol error.
bool EndsInLiteral(const std::string& Line, size_t From, uint64_t& Size) {
  if (Line.size() <= From || Line.back() != '}') return false;
  size_t open = Line.rfind('{');
  if (open == std::string::npos || open < From) return false;
  std::string num = Line.substr(open + 1, Line.size() - open - 2);
  if (num.empty() || num.find_first_not_of("0123456789") != std::string::npos) return false;
  Size = PeerNumber(num, UINT64_MAX, "literal size");
  return true;
}

}  // namespace

std::string TIMAP4Client::Quote(const std::string& Text) {
  CheckArgument(Text);
  std::string out = "\"";
  for (char c : Text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TIMAP4Client::Response TIMAP4Client::ReadResponse(std::string& Tag, bool& Dropped) {
  if (pending_.empty()) throw EMailProtocolError("No command is waiting for an answer");
  // A server may send the data of later commands on the way before it ends
  // the first (Dovecot does): a response may bring what all of them can.
  TIMAP4Limits Bounds{0, 0, 0};
  for (const Pending& p : pending_) {
    Bounds.Line = std::max(Bounds.Line, p.Bounds.Line);
    Bounds.Literal = std::max(Bounds.Literal, p.Bounds.Literal);
    Bounds.Total += p.Bounds.Total;
  }
  Socket.BeginExchange(Settings.ReplyDeadline);
  Response r;
  size_t total = 0;
  auto tooLong = [&] {
    Socket.BreakOff("The server's response is longer than " + std::to_string(Bounds.Total) +
                    " bytes");
  };
  bool begun = false;  // a line of this response has come
  try {
    for (;;) {
      std::string line = Socket.ReadLine(Bounds.Line);
      begun = true;
      total += line.size() + kLineOverhead;
      if (total > Bounds.Total) tooLong();
      std::vector<std::string> literals;
      // A line that ends in {n} goes on after n bytes of literal data; only
      // the part read last can announce the next literal.
      size_t from = 0;
      uint64_t size = 0;
      for (;;) {
        try {
          if (!EndsInLiteral(line, from, size)) break;
        } catch (const EMailProtocolError& e) {
          Socket.BreakOff(e.what());
        }
        if (size > Bounds.Literal)
          Socket.BreakOff("The server announced a literal of " + std::to_string(size) +
                          " bytes, more than " + std::to_string(Bounds.Literal));
        total += size + kLineOverhead;
        if (total > Bounds.Total) tooLong();
        literals.push_back(Socket.ReadBytes(size));
        std::string more = Socket.ReadLine(Bounds.Line);
        total += more.size();
        if (total > Bounds.Total) tooLong();
        from = line.size();
        line += more;
      }
      auto p = pending_.end();
      if (!line.empty() && line[0] != '*' && line[0] != '+') {
        size_t blank = line.find(' ');
        if (blank != std::string::npos)
          for (p = pending_.begin(); p != pending_.end(); ++p)
            if (p->Tag.size() == blank && line.compare(0, blank, p->Tag) == 0) break;
      }
      if (p != pending_.end()) {
        std::string rest = line.substr(p->Tag.size() + 1);
        size_t blank = rest.find(' ');
        r.Status = Upper(rest.substr(0, blank));
        r.Text = blank == std::string::npos ? "" : rest.substr(blank + 1);
        Tag = p->Tag;
        Dropped = p->Drop;
        pending_.erase(p);
        return r;
      }
      if (onUntagged_) onUntagged_(line, literals);
      // An untagged "* BYE": the server hangs up and the tagged reply will not
      // come; the next read ends with the closed connection.
      r.Untagged.push_back(std::move(line));
      r.Literals.push_back(std::move(literals));
    }
  } catch (const EMailSilentError&) {
    // A close in the middle of a response cuts it short, unless the server
    // said goodbye first.
    if (!begun) throw;
    for (const std::string& u : r.Untagged)
      if (Upper(u.substr(0, 5)) == "* BYE") throw;
    throw EMailCutShortError();
  }
}

std::string TIMAP4Client::Send(const std::string& Line, const TIMAP4Limits& Bounds) {
  std::string tag = "C" + std::to_string(++tag_);
  Socket.BeginExchange(Settings.ReplyDeadline);
  Socket.QueueLine(tag + " " + Line);
  pending_.push_back({tag, Bounds, false});
  return tag;
}

TIMAP4Client::Response TIMAP4Client::Await(const std::string& Tag) {
  for (;;) {
    for (auto it = early_.begin(); it != early_.end(); ++it) {
      if (it->first != Tag) continue;
      Response r = std::move(it->second);
      early_.erase(it);
      return r;
    }
    std::string tag;
    bool dropped = false;
    Response r = ReadResponse(tag, dropped);
    if (tag == Tag) return r;
    // A response to a command given up is of no use to anyone.
    if (!dropped) early_.emplace_back(tag, std::move(r));
  }
}

void TIMAP4Client::ForgetPending() {
  pending_.clear();
  early_.clear();
}

TIMAP4Client::Response TIMAP4Client::Command(const std::string& Line, const TIMAP4Limits& Bounds) {
  std::string tag = Send(Line, Bounds);
  Socket.Flush();
  return Await(tag);
}

void TIMAP4Client::TakeCapabilities(const Response& R) {
  auto take = [this](const std::string& list) {
    capabilities_.clear();
    for (const std::string& w : Words(list)) capabilities_.push_back(Upper(w));
    capsKnown_ = true;
  };
  for (const std::string& line : R.Untagged)
    if (Upper(line.substr(0, 13)) == "* CAPABILITY ") take(line.substr(13));
  if (ResponseCode(R.Text) == "CAPABILITY") {
    size_t close = R.Text.find(']');
    take(R.Text.substr(12, close - 12));
  }
}

bool TIMAP4Client::HasCapability(const std::string& Name) {
  if (!capsKnown_) {
    Response r = Command("CAPABILITY");
    if (r.Ok()) TakeCapabilities(r);
    capsKnown_ = true;
  }
  for (const std::string& c : capabilities_)
    if (c == Upper(Name)) return true;
  return false;
}

void TIMAP4Client::Login() {
  std::string user = Quote(Settings.UserName), pass = Quote(Settings.Password);
  tag_ = 0;
  ForgetPending();
  capsKnown_ = false;
  capabilities_.clear();
  Socket.BeginExchange(Settings.ReplyDeadline);
  std::string greeting = Socket.ReadLine();
  if (greeting.rfind("* OK", 0) != 0 && greeting.rfind("* PREAUTH", 0) != 0)
    throw EMailProtocolError(TrimWhitespace(greeting));
  Response r = Command("LOGIN " + user + " " + pass);
  if (!r.Ok()) {
    // RFC 5530: the account is fine, the server cannot serve it just now.
    std::string code = ResponseCode(r.Text);
    if (code == "UNAVAILABLE" || code == "INUSE") throw EMailTemporaryError(r.Text);
    throw EMailProtocolError(r.Text.empty() ? "Login failed" : r.Text);
  }
  TakeCapabilities(r);
}

void TIMAP4Client::CheckCredentials() const {
  Quote(Settings.UserName);
  Quote(Settings.Password);
}

void TIMAP4Client::Disconnect() {
  if (Socket.Connected()) {
    try {
      Command("LOGOUT");
    } catch (const EMailError&) {
    }
  }
  Socket.Disconnect();
  ForgetPending();
}

namespace {

// Reads one IMAP string (quoted, atom or literal placeholder) at pos.
std::string ReadAString(const std::string& s, size_t& pos, const std::vector<std::string>& lits,
                        size_t& litIndex) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
  if (pos >= s.size()) return "";
  if (s[pos] == '"') {
    std::string out;
    for (++pos; pos < s.size() && s[pos] != '"'; ++pos) {
      if (s[pos] == '\\' && pos + 1 < s.size()) ++pos;
      out += s[pos];
    }
    ++pos;
    return out;
  }
  if (s[pos] == '{') {
    size_t close = s.find('}', pos);
    pos = close == std::string::npos ? s.size() : close + 1;
    return litIndex < lits.size() ? lits[litIndex++] : "";
  }
  size_t end = s.find(' ', pos);
  if (end == std::string::npos) end = s.size();
  std::string out = s.substr(pos, end - pos);
  pos = end;
  return out;
}

}  // namespace

std::vector<std::string> TIMAP4Client::ListMailboxes() {
  TIMAP4Limits bounds;
  bounds.Total = kMailMaxMailboxList;
  Response r = Command("LIST \"\" \"*\"", bounds);
  if (!r.Ok()) throw EMailProtocolError(r.Text);
  std::vector<std::string> names;
  for (size_t i = 0; i < r.Untagged.size(); ++i) {
    const std::string& line = r.Untagged[i];
    if (Upper(line.substr(0, 7)) != "* LIST ") continue;
    size_t close = line.find(')');
    if (close == std::string::npos) continue;
    size_t pos = close + 1;
    size_t lit = 0;
    ReadAString(line, pos, r.Literals[i], lit);  // the hierarchy delimiter
    std::string flags = Upper(line.substr(7, close - 7));
    std::string name = ReadAString(line, pos, r.Literals[i], lit);
    if (flags.find("\\NOSELECT") != std::string::npos) continue;
    names.push_back(name);
  }
  return names;
}

uint32_t TIMAP4Client::UIDValidityOf(const Response& R) {
  // "* OK [UIDVALIDITY n] ..."; n is a non-zero 32-bit number (RFC 3501).
  for (const std::string& line : R.Untagged) {
    if (Upper(line.substr(0, 5)) != "* OK ") continue;
    std::string text = TrimWhitespace(line.substr(5));
    if (ResponseCode(text) != "UIDVALIDITY") continue;
    size_t close = text.find(']');
    std::vector<std::string> w = Words(text.substr(1, close - 1));
    uint32_t v = 0;
    if (w.size() != 2) return 0;
    auto [p, ec] = std::from_chars(w[1].data(), w[1].data() + w[1].size(), v);
    return ec == std::errc() && p == w[1].data() + w[1].size() ? v : 0;
  }
  return 0;
}

bool TIMAP4Client::SelectMailbox(const std::string& Name, uint32_t* UIDValidity) {
  Response r = Command("SELECT " + Quote(Name));
  if (UIDValidity) *UIDValidity = r.Ok() ? UIDValidityOf(r) : 0;
  return r.Ok();
}

bool TIMAP4Client::ExamineMailbox(const std::string& Name, int& Count, uint32_t* UIDValidity) {
  Response r = Command("EXAMINE " + Quote(Name));
  if (UIDValidity) *UIDValidity = r.Ok() ? UIDValidityOf(r) : 0;
  if (!r.Ok()) return false;
  Count = 0;
  for (const std::string& line : r.Untagged) {
    std::string u = Upper(line);
    if (u.size() > 9 && u.compare(0, 2, "* ") == 0 && u.compare(u.size() - 7, 7, " EXISTS") == 0)
      Count =
          static_cast<int>(PeerNumber(line.substr(2, line.size() - 9), INT32_MAX, "message count"));
  }
  return true;
}

// The value of one item of the FETCH reply for MsgNum: the text after the
// item name up to the end of its value; a literal comes back in Literal.
std::string TIMAP4Client::FetchItem(int MsgNum, const std::string& Item, std::string* Literal,
                                    const TIMAP4Limits& Bounds) {
  return FetchValue(Command("FETCH " + std::to_string(MsgNum) + " (" + Item + ")", Bounds), MsgNum,
                    Item, Literal);
}

std::string TIMAP4Client::FetchValue(const Response& r, int MsgNum, const std::string& Item,
                                     std::string* Literal) {
  if (!r.Ok()) throw EMailProtocolError(r.Text.empty() ? "FETCH failed" : r.Text);
  std::string v;
  for (size_t i = 0; i < r.Untagged.size(); ++i)
    if (LineValue(r.Untagged[i], r.Literals[i], MsgNum, Item, v, Literal)) return v;
  throw EMailProtocolError("No FETCH data for message " + std::to_string(MsgNum));
}

bool TIMAP4Client::LineValue(const std::string& line, const std::vector<std::string>& Literals,
                             int MsgNum, const std::string& Item, std::string& Value,
                             std::string* Literal) {
  const std::string prefix = "* " + std::to_string(MsgNum) + " FETCH ";
  const std::string u = Upper(line);
  if (u.rfind(prefix, 0) != 0) return false;
  size_t at = u.find(Upper(Item) + " ");
  if (at == std::string::npos) return false;
  size_t pos = at + Item.size() + 1;
  if (line.compare(pos, 1, "(") == 0) {
    size_t close = line.find(')', pos);
    Value = line.substr(pos + 1, close == std::string::npos ? std::string::npos : close - pos - 1);
    return true;
  }
  size_t lit = 0;
  std::string v = ReadAString(line, pos, Literals, lit);
  if (Literal) *Literal = v;
  if (!v.empty() && v.back() == ')' && line.compare(at + Item.size() + 1, 1, "{") != 0 &&
      line.compare(at + Item.size() + 1, 1, "\"") != 0)
    v.pop_back();
  Value = std::move(v);
  return true;
}

bool TIMAP4Client::FetchFlags(int MsgNum, std::vector<std::string>& Flags) {
  std::string list = FetchItem(MsgNum, "FLAGS", nullptr);
  Flags = Words(list);
  return true;
}

namespace {
TIMAP4Limits HeaderBounds() {
  TIMAP4Limits bounds;
  bounds.Literal = kMailMaxHeader;
  bounds.Total = kMailMaxHeader + kMailMaxReply;
  return bounds;
}
}  // namespace

bool TIMAP4Client::FetchHeader(int MsgNum, std::string& Header) {
  Header = FetchItem(MsgNum, "RFC822.HEADER", &Header, HeaderBounds());
  return true;
}

bool TIMAP4Client::FetchSize(int MsgNum, int32_t& Size) {
  Size = static_cast<int32_t>(
      PeerNumber(FetchItem(MsgNum, "RFC822.SIZE", nullptr), INT32_MAX, "mail size"));
  return true;
}

bool TIMAP4Client::FetchUID(int MsgNum, std::string& UID) {
  UID = std::to_string(PeerNumber(FetchItem(MsgNum, "UID", nullptr), UINT32_MAX, "UID"));
  return true;
}

namespace {
// The message number of an untagged FETCH line ("* 12 FETCH ..."); 0 for any
// other line.
uint64_t FetchNumber(const std::string& line) {
  if (line.size() < 3 || line[0] != '*' || line[1] != ' ') return 0;
  size_t end = line.find(' ', 2);
  if (end == std::string::npos || Upper(line.substr(end, 7)) != " FETCH ") return 0;
  uint64_t k = 0;
  auto [p, ec] = std::from_chars(line.data() + 2, line.data() + end, k);
  if (ec != std::errc() || p != line.data() + end) return 0;
  return k;
}

// Ascending UIDs as sequence sets ("3:7,9,12:13"), each short enough for a
// command line that every server takes. Mails in a row make one range, so
// the number of sets grows with the gaps between unread mails, not with
// their number.
std::vector<std::string> UIDSets(const std::vector<uint32_t>& UIDs) {
  constexpr size_t kMaxSet = 8000;
  std::vector<std::string> sets;
  std::string set;
  for (size_t i = 0; i < UIDs.size();) {
    size_t j = i;
    while (j + 1 < UIDs.size() && UIDs[j + 1] == UIDs[j] + 1) ++j;
    std::string range = std::to_string(UIDs[i]);
    if (j > i) range += ":" + std::to_string(UIDs[j]);
    if (!set.empty() && set.size() + 1 + range.size() > kMaxSet) {
      sets.push_back(std::move(set));
      set.clear();
    }
    if (!set.empty()) set += ',';
    set += range;
    i = j + 1;
  }
  if (!set.empty()) sets.push_back(std::move(set));
  return sets;
}
}  // namespace

void TIMAP4Client::ReadMails(int Count,
                             const std::function<bool(const std::vector<std::string>&)>& Wanted,
                             const std::function<void(int, MailAnswers&)>& Take) {
  if (Count <= 0) return;
  // The unread mails by one search, then all that the check reads of them by
  // one fetch: two round trips, however many mails the mailbox holds.
  TIMAP4Limits searchBounds;
  searchBounds.Line = kMailMaxMailboxList;
  searchBounds.Total = kMailMaxMailboxList;
  Response found = Command("UID SEARCH UNSEEN", searchBounds);
  if (!found.Ok()) throw EMailProtocolError(found.Text.empty() ? "SEARCH failed" : found.Text);
  std::vector<uint32_t> uids;
  for (const std::string& line : found.Untagged) {
    if (Upper(line.substr(0, 9)) != "* SEARCH " && Upper(line) != "* SEARCH") continue;
    for (const std::string& n : Words(line.substr(8)))
      uids.push_back(static_cast<uint32_t>(PeerNumber(n, UINT32_MAX, "UID")));
  }
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  if (uids.empty()) return;

  // Per message number its FETCH lines with their literals: a server may
  // split a mail's items over several lines, and may send lines about mails
  // not asked for (flag changes by another client), which carry no UID of
  // the set and are passed over.
  std::map<uint64_t, Response> mails;
  // Each mail's header is parsed as soon as its line has come, while the
  // server still sends the mails after it; what is taken below is checked
  // against the header the mail's data gives in the end.
  struct Parsed {
    std::string Header;
    TMailHeader Fields;
  };
  std::unordered_map<uint64_t, Parsed> parsed;
  onUntagged_ = [&](const std::string& line, const std::vector<std::string>& literals) {
    const uint64_t k = FetchNumber(line);
    if (k == 0 || parsed.count(k)) return;
    const int K = static_cast<int>(std::min<uint64_t>(k, INT_MAX));
    Parsed p;
    try {
      std::string value;
      if (!LineValue(line, literals, K, "RFC822.HEADER", value, &p.Header)) return;
    } catch (const EMailProtocolError&) {
      return;  // left to the reading below, which reports it
    }
    p.Fields.ParseHeaders(p.Header);
    parsed.emplace(k, std::move(p));
  };
  struct HookReset {
    std::function<void(const std::string&, const std::vector<std::string>&)>& hook;
    ~HookReset() { hook = nullptr; }
  } reset{onUntagged_};
  for (const std::string& set : UIDSets(uids)) {
    TIMAP4Limits bounds;
    bounds.Literal = kMailMaxHeader;
    // No more than the mails searched for, each within what one header and
    // its reply may take.
    bounds.Total = uids.size() * (kMailMaxHeader + kMailMaxReply);
    Response r = Command("UID FETCH " + set + " (UID FLAGS RFC822.SIZE RFC822.HEADER)", bounds);
    if (!r.Ok()) throw EMailProtocolError(r.Text.empty() ? "FETCH failed" : r.Text);
    for (size_t i = 0; i < r.Untagged.size(); ++i) {
      const uint64_t k = FetchNumber(r.Untagged[i]);
      if (k == 0) continue;
      Response& m = mails[k];
      m.Status = "OK";
      m.Untagged.push_back(std::move(r.Untagged[i]));
      m.Literals.push_back(std::move(r.Literals[i]));
    }
  }
  // In message order; a mail whose data does not parse ends the run there,
  // after the mails before it have been taken.
  for (auto& [k, r] : mails) {
    const int K = static_cast<int>(std::min<uint64_t>(k, INT_MAX));
    std::string uidText;
    try {
      uidText = FetchValue(r, K, "UID", nullptr);
    } catch (const EMailProtocolError&) {
      continue;  // no UID: not an answer to this fetch
    }
    const uint64_t uid = PeerNumber(uidText, UINT32_MAX, "UID");
    if (!std::binary_search(uids.begin(), uids.end(), static_cast<uint32_t>(uid))) continue;
    MailAnswers a;
    a.Flags = Words(FetchValue(r, K, "FLAGS", nullptr));
    if (!Wanted(a.Flags)) continue;
    a.Header = FetchValue(r, K, "RFC822.HEADER", &a.Header);
    a.Size = static_cast<int32_t>(
        PeerNumber(FetchValue(r, K, "RFC822.SIZE", nullptr), INT32_MAX, "mail size"));
    a.UID = std::to_string(uid);
    auto early = parsed.find(k);
    if (early != parsed.end() && early->second.Header == a.Header)
      a.Fields = std::move(early->second.Fields);
    else
      a.Fields.ParseHeaders(a.Header);
    Take(K, a);
  }
}

namespace {
bool IsUID(const std::string& UID) {
  return !UID.empty() && UID.size() <= 10 &&
         UID.find_first_not_of("0123456789") == std::string::npos;
}
}  // namespace

bool TIMAP4Client::UIDStoreDeleted(const std::string& UID) {
  if (!IsUID(UID)) return false;
  return Command("UID STORE " + UID + " +FLAGS.SILENT (\\Deleted)").Ok();
}

bool TIMAP4Client::Expunge() { return Command("EXPUNGE").Ok(); }

bool TIMAP4Client::UIDExpunge(const std::string& UID) {
  if (!IsUID(UID)) return false;
  return Command("UID EXPUNGE " + UID).Ok();
}

bool TIMAP4Client::SearchDeleted(std::vector<std::string>& UIDs) {
  // The answer is one line of numbers, as long as the mailbox is large.
  TIMAP4Limits bounds;
  bounds.Line = kMailMaxMailboxList;
  bounds.Total = kMailMaxMailboxList;
  Response r = Command("UID SEARCH DELETED", bounds);
  if (!r.Ok()) return false;
  UIDs.clear();
  for (const std::string& line : r.Untagged) {
    if (Upper(line.substr(0, 8)) != "* SEARCH") continue;
    std::vector<std::string> w = Words(line.substr(8));
    for (const std::string& n : w) UIDs.push_back(std::to_string(PeerNumber(n, UINT32_MAX, "UID")));
  }
  return true;
}
