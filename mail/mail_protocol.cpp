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

#include <cerrno>
#include <cstring>
#include <ctime>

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

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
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

// ---------------------------------------------------------------------------
// Header

bool TMailHeader::HasFlag(const std::string& Flag) const {
  for (const std::string& f : Flags)
    if (strcasecmp(f.c_str(), Flag.c_str()) == 0) return true;
  return false;
}

void TMailHeader::ParseHeaders(const std::string& Raw) {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
  // The block alone is no message: a blank line ends it.
  std::string block = Raw;
  if (block.find("\r\n\r\n") == std::string::npos && block.find("\n\n") == std::string::npos)
    block += "\r\n\r\n";
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(block.data(), block.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  if (!msg) return;
  if (const char* s = g_mime_message_get_subject(msg)) Subject = s;
  if (const char* id = g_mime_message_get_message_id(msg)) MessageID = id;
  if (InternetAddressList* from = g_mime_message_get_from(msg)) {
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
  }
  if (GDateTime* d = g_mime_message_get_date(msg)) {
    GDateTime* local = g_date_time_to_local(d);
    int y, mo, da;
    g_date_time_get_ymd(local, &y, &mo, &da);
    double frac = (g_date_time_get_hour(local) * 3600.0 + g_date_time_get_minute(local) * 60.0 +
                   g_date_time_get_second(local)) /
                  86400.0;
    Date = EncodeDate(y, mo, da) + frac;
    g_date_time_unref(local);
  }
  g_object_unref(msg);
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

void TMailSocket::Disconnect() {
  std::lock_guard<std::mutex> lk(fdLock_);
  if (ssl_) SSL_free(static_cast<SSL*>(ssl_));
  if (ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
  ssl_ = ctx_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.clear();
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
    int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (s < 0) {
      lastErr = errno;
      continue;
    }
    {
      std::lock_guard<std::mutex> lk(fdLock_);
      fd_ = s;
    }
    int flags = fcntl(s, F_GETFL);
    fcntl(s, F_SETFL, flags | O_NONBLOCK);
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
      fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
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
  if (ReadTimeout > 0) {
    timeval tv{ReadTimeout / 1000, (ReadTimeout % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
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
  bool isIp = inet_pton(AF_INET, Host.c_str(), &a4) == 1 || inet_pton(AF_INET6, Host.c_str(), &a6) == 1;
  if (isIp) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), Host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, Host.c_str());
    SSL_set1_host(ssl, Host.c_str());
  }
  SigPipeGuard guard;
  if (SSL_connect(ssl) != 1) {
    long v = SSL_get_verify_result(ssl);
    std::string why = v != X509_V_OK ? X509_verify_cert_error_string(v) : SslErrorText();
    Disconnect();
    throw EMailSocketError(10053, "SSL connection to " + Host + " failed: " + why);
  }
}

void TMailSocket::Fill() {
  char tmp[4096];
  int fd;
  SSL* ssl;
  {
    std::lock_guard<std::mutex> lk(fdLock_);
    fd = fd_;
    ssl = static_cast<SSL*>(ssl_);
  }
  if (fd < 0) throw EMailSocketError(10057, "Not connected");
  if (aborted_) SocketFailure(ECONNABORTED, "Connection aborted");
  long n;
  SigPipeGuard guard;
  if (ssl) {
    n = SSL_read(ssl, tmp, sizeof tmp);
    if (n <= 0) {
      int e = SSL_get_error(ssl, static_cast<int>(n));
      if (aborted_) SocketFailure(ECONNABORTED, "Connection aborted");
      if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && errno == 0)) {
        Disconnect();
        throw EMailSilentError("Connection Closed Gracefully.");
      }
      SocketFailure(errno ? errno : ECONNRESET, "Read failed");
    }
  } else {
    n = ::recv(fd, tmp, sizeof tmp, 0);
    if (aborted_) SocketFailure(ECONNABORTED, "Connection aborted");
    if (n == 0) {
      Disconnect();
      throw EMailSilentError("Connection Closed Gracefully.");
    }
    if (n < 0) SocketFailure(errno == EAGAIN ? ETIMEDOUT : errno, "Read failed");
  }
  buf_.append(tmp, static_cast<size_t>(n));
}

std::string TMailSocket::ReadLine() {
  size_t pos;
  while ((pos = buf_.find('\n')) == std::string::npos) Fill();
  std::string line = buf_.substr(0, pos);
  buf_.erase(0, pos + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string TMailSocket::ReadBytes(size_t Count) {
  while (buf_.size() < Count) Fill();
  std::string out = buf_.substr(0, Count);
  buf_.erase(0, Count);
  return out;
}

void TMailSocket::WriteLine(const std::string& Line) {
  std::string data = Line + "\r\n";
  int fd;
  SSL* ssl;
  {
    std::lock_guard<std::mutex> lk(fdLock_);
    fd = fd_;
    ssl = static_cast<SSL*>(ssl_);
  }
  if (fd < 0) throw EMailSocketError(10057, "Not connected");
  size_t off = 0;
  SigPipeGuard guard;
  while (off < data.size()) {
    long n = ssl ? SSL_write(ssl, data.data() + off, static_cast<int>(data.size() - off))
                 : ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (aborted_) SocketFailure(ECONNABORTED, "Connection aborted");
    if (n <= 0) SocketFailure(errno ? errno : EPIPE, "Write failed");
    off += static_cast<size_t>(n);
  }
}

// ---------------------------------------------------------------------------
// POP3

std::string ParseUIDL(const std::string& Line) {
  std::string s = Trim(Line);
  if (Upper(s.substr(0, 4)) == "-ERR") return "";
  if (Upper(s.substr(0, 3)) == "+OK") s = Trim(s.substr(3));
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
}  // namespace

std::string TPOP3Client::Command(const std::string& Line) {
  Socket.WriteLine(Line);
  std::string reply = Socket.ReadLine();
  if (reply.rfind("+OK", 0) != 0) {
    std::string text = Trim(reply.rfind("-ERR", 0) == 0 ? reply.substr(4) : reply);
    throw EMailProtocolError(text.empty() ? "Server error" : text);
  }
  return reply;
}

std::string TPOP3Client::ReadMultiLine() {
  std::string out;
  for (;;) {
    std::string line = Socket.ReadLine();
    if (line == ".") break;
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
    out += line + "\r\n";
  }
  return out;
}

void TPOP3Client::Connect(int ConnectTimeout) {
  CheckArgument(Settings.UserName);
  CheckArgument(Settings.Password);
  Socket.Connect(Settings.Host, Settings.Port, Settings.UseTLS, ConnectTimeout,
                 Settings.ReadTimeout, Settings.CAFile);
  try {
    std::string greeting = Socket.ReadLine();
    if (greeting.rfind("+OK", 0) != 0) throw EMailProtocolError(Trim(greeting));
    Command("USER " + Settings.UserName);
    Command("PASS " + Settings.Password);
  } catch (...) {
    Socket.Disconnect();
    throw;
  }
}

void TPOP3Client::Disconnect() {
  if (Socket.Connected()) {
    try {
      Command("QUIT");
    } catch (const EMailError&) {
    }
  }
  Socket.Disconnect();
}

int TPOP3Client::Stat() {
  std::string r = Command("STAT");
  return atoi(Trim(r.substr(3)).c_str());
}

std::string TPOP3Client::RetrieveHeader(int MsgNum) {
  Command("TOP " + std::to_string(MsgNum) + " 0");
  return ReadMultiLine();
}

int32_t TPOP3Client::ListSize(int MsgNum) {
  std::string r = Trim(Command("LIST " + std::to_string(MsgNum)).substr(3));
  size_t blank = r.find(' ');
  return blank == std::string::npos ? 0 : static_cast<int32_t>(atol(r.c_str() + blank + 1));
}

std::string TPOP3Client::UIDL(int MsgNum) {
  Socket.WriteLine("UIDL " + std::to_string(MsgNum));
  return Socket.ReadLine();
}

bool TPOP3Client::Delete(int MsgNum) {
  Socket.WriteLine("DELE " + std::to_string(MsgNum));
  return Socket.ReadLine().rfind("+OK", 0) == 0;
}

// ---------------------------------------------------------------------------
// IMAP4

std::string TIMAP4Client::Quote(const std::string& Text) {
  CheckArgument(Text);
  std::string out = "\"";
  for (char c : Text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TIMAP4Client::Response TIMAP4Client::ReadResponse(const std::string& Tag) {
  Response r;
  for (;;) {
    std::string line = Socket.ReadLine();
    std::vector<std::string> literals;
    // A line that ends in {n} goes on after n bytes of literal data.
    for (;;) {
      size_t open = line.rfind('{');
      if (line.empty() || line.back() != '}' || open == std::string::npos) break;
      std::string num = line.substr(open + 1, line.size() - open - 2);
      if (num.empty() || num.find_first_not_of("0123456789") != std::string::npos) break;
      literals.push_back(Socket.ReadBytes(std::stoul(num)));
      line += Socket.ReadLine();
    }
    if (line.rfind(Tag + " ", 0) == 0) {
      std::string rest = line.substr(Tag.size() + 1);
      size_t blank = rest.find(' ');
      r.Status = Upper(rest.substr(0, blank));
      r.Text = blank == std::string::npos ? "" : rest.substr(blank + 1);
      return r;
    }
    if (line.rfind("* BYE", 0) == 0 && Tag != "*") {
      // The server hangs up; the tagged reply will not come.
      r.Untagged.push_back(line);
      r.Literals.push_back(literals);
      continue;
    }
    r.Untagged.push_back(line);
    r.Literals.push_back(literals);
  }
}

TIMAP4Client::Response TIMAP4Client::Command(const std::string& Line) {
  std::string tag = "C" + std::to_string(++tag_);
  Socket.WriteLine(tag + " " + Line);
  return ReadResponse(tag);
}

void TIMAP4Client::Connect(int ConnectTimeout) {
  std::string user = Quote(Settings.UserName), pass = Quote(Settings.Password);
  tag_ = 0;
  Socket.Connect(Settings.Host, Settings.Port, Settings.UseTLS, ConnectTimeout,
                 Settings.ReadTimeout, Settings.CAFile);
  try {
    std::string greeting = Socket.ReadLine();
    if (greeting.rfind("* OK", 0) != 0 && greeting.rfind("* PREAUTH", 0) != 0)
      throw EMailProtocolError(Trim(greeting));
    Response r = Command("LOGIN " + user + " " + pass);
    if (!r.Ok()) throw EMailProtocolError(r.Text.empty() ? "Login failed" : r.Text);
  } catch (...) {
    Socket.Disconnect();
    throw;
  }
}

void TIMAP4Client::Disconnect() {
  if (Socket.Connected()) {
    try {
      Command("LOGOUT");
    } catch (const EMailError&) {
    }
  }
  Socket.Disconnect();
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
  Response r = Command("LIST \"\" \"*\"");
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

bool TIMAP4Client::SelectMailbox(const std::string& Name) {
  return Command("SELECT " + Quote(Name)).Ok();
}

bool TIMAP4Client::ExamineMailbox(const std::string& Name, int& Count) {
  Response r = Command("EXAMINE " + Quote(Name));
  if (!r.Ok()) return false;
  Count = 0;
  for (const std::string& line : r.Untagged) {
    std::string u = Upper(line);
    if (u.size() > 9 && u.compare(u.size() - 7, 7, " EXISTS") == 0)
      Count = atoi(line.c_str() + 2);
  }
  return true;
}

// The value of one item of the FETCH reply for MsgNum: the text after the
// item name up to the end of its value; a literal comes back in Literal.
std::string TIMAP4Client::FetchItem(int MsgNum, const std::string& Item, std::string* Literal) {
  Response r = Command("FETCH " + std::to_string(MsgNum) + " (" + Item + ")");
  if (!r.Ok()) throw EMailProtocolError(r.Text.empty() ? "FETCH failed" : r.Text);
  std::string prefix = "* " + std::to_string(MsgNum) + " FETCH ";
  for (size_t i = 0; i < r.Untagged.size(); ++i) {
    const std::string& line = r.Untagged[i];
    if (Upper(line).rfind(prefix, 0) != 0) continue;
    std::string u = Upper(line);
    size_t at = u.find(Upper(Item) + " ");
    if (at == std::string::npos) continue;
    size_t pos = at + Item.size() + 1;
    if (line.compare(pos, 1, "(") == 0) {
      size_t close = line.find(')', pos);
      return line.substr(pos + 1, close == std::string::npos ? std::string::npos : close - pos - 1);
    }
    size_t lit = 0;
    std::string v = ReadAString(line, pos, r.Literals[i], lit);
    if (Literal) *Literal = v;
    if (!v.empty() && v.back() == ')' && line.compare(at + Item.size() + 1, 1, "{") != 0 &&
        line.compare(at + Item.size() + 1, 1, "\"") != 0)
      v.pop_back();
    return v;
  }
  throw EMailProtocolError("No FETCH data for message " + std::to_string(MsgNum));
}

bool TIMAP4Client::FetchFlags(int MsgNum, std::vector<std::string>& Flags) {
  std::string list = FetchItem(MsgNum, "FLAGS", nullptr);
  Flags.clear();
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(' ', pos);
    if (end == std::string::npos) end = list.size();
    if (end > pos) Flags.push_back(list.substr(pos, end - pos));
    pos = end + 1;
  }
  return true;
}

bool TIMAP4Client::FetchHeader(int MsgNum, std::string& Header) {
  Header = FetchItem(MsgNum, "RFC822.HEADER", &Header);
  return true;
}

bool TIMAP4Client::FetchSize(int MsgNum, int32_t& Size) {
  Size = static_cast<int32_t>(atol(FetchItem(MsgNum, "RFC822.SIZE", nullptr).c_str()));
  return true;
}

bool TIMAP4Client::FetchUID(int MsgNum, std::string& UID) {
  UID = FetchItem(MsgNum, "UID", nullptr);
  return true;
}

bool TIMAP4Client::UIDStoreDeleted(const std::string& UID) {
  if (UID.empty() || UID.find_first_not_of("0123456789") != std::string::npos) return false;
  return Command("UID STORE " + UID + " +FLAGS.SILENT (\\Deleted)").Ok();
}

bool TIMAP4Client::Expunge() { return Command("EXPUNGE").Ok(); }
