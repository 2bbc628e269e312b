// A server on 127.0.0.1 that plays whatever a test scripts: a POP3, IMAP or
// HTTP peer that answers the ordinary commands as a server would and, where
// the test says so, sends endless lines, endless replies, huge literals, a
// line without end, a trickle or garbage. Each connection runs its script on
// a thread of its own; the lines the clients send are recorded.
//
// Nothing it sends is kept in memory: an endless reply repeats one chunk
// until the client goes away or the server is stopped.
#pragma once
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalvar::test {

class HostileConnection {
 public:
  HostileConnection(int fd, const std::atomic<bool>& stop,
                    std::function<void(const std::string&)> record)
      : fd_(fd), stop_(stop), record_(std::move(record)) {}

  // The next line the client sent, without CR LF; false when the client has
  // gone, the line is beyond any command's length or the server stops.
  bool ReadLine(std::string& line) {
    for (;;) {
      size_t nl = in_.find('\n');
      if (nl != std::string::npos) {
        line = in_.substr(0, nl);
        in_.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        record_(line);
        return true;
      }
      if (in_.size() > 64 * 1024 || !Wait(POLLIN)) return false;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in_.append(buf, static_cast<size_t>(n));
    }
  }

  // Whether the client has sent more than the lines read so far, or does so
  // within waitMs: called before a command is answered, it tells whether the
  // client went on without waiting for the answer.
  bool HasWaiting(int waitMs) {
    if (!in_.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    char b;
    // A client that hangs up has sent nothing more.
    return recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

  // False when the client has gone or the server stops.
  bool Send(const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      if (!Wait(POLLOUT)) return false;
      ssize_t n = send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }

  // Sends Chunk again and again until the client goes away or the server stops.
  void SendForever(const std::string& chunk) {
    while (Send(chunk)) {
    }
  }

  // Sends one byte of Text at a time (round and round) with a pause between,
  // until the client goes away or the server stops.
  void TrickleForever(const std::string& text, int pauseMs) {
    for (size_t i = 0;; i = (i + 1) % text.size()) {
      if (!Send(text.substr(i, 1))) return;
      for (int waited = 0; waited < pauseMs; waited += 5) {
        if (stop_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

  // Keeps the connection open and says nothing until the client goes or the
  // server stops.
  void Silence() {
    while (Wait(POLLIN)) {
      char buf[4096];
      if (recv(fd_, buf, sizeof buf, 0) <= 0) return;
    }
  }

 private:
  // Waits in slices so that a stopping server is seen; false when stopping
  // or the client has hung up.
  bool Wait(short events) {
    while (!stop_) {
      pollfd p{fd_, events, 0};
      int r = poll(&p, 1, 50);
      if (r > 0) return (p.revents & (POLLERR | POLLNVAL)) == 0 || (p.revents & events);
      if (r < 0 && errno != EINTR) return false;
    }
    return false;
  }

  int fd_;
  const std::atomic<bool>& stop_;
  std::function<void(const std::string&)> record_;
  std::string in_;
};

class HostileServer {
 public:
  using Script = std::function<void(HostileConnection&)>;

  explicit HostileServer(Script script) : script_(std::move(script)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 16);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~HostileServer() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    close(listen_);
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  int Port() const { return port_; }
  // Every line the clients sent, in the order it came.
  std::vector<std::string> Received() const {
    std::lock_guard<std::mutex> lk(mu_);
    return received_;
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.emplace_back([this, fd] {
        HostileConnection c(fd, stop_, [this](const std::string& line) {
          std::lock_guard<std::mutex> lk(mu_);
          received_.push_back(line);
        });
        script_(c);
        close(fd);
      });
    }
  }

  Script script_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  mutable std::mutex mu_;
  std::vector<std::string> received_;
};

// ---------------------------------------------------------------------------
// Protocol personalities: the ordinary answers of a small server, and a hook
// that takes over any command the test wants to answer itself (true: done).

namespace hostile {

inline std::string UpperWord(const std::string& line) {
  std::string w = line.substr(0, line.find(' '));
  for (char& c : w) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return w;
}

// A POP3 server with one mail, unless the hook answers.
using Pop3Hook = std::function<bool(HostileConnection&, const std::string& command)>;
inline HostileServer::Script Pop3(Pop3Hook hook, std::string greeting = "+OK hostile POP3\r\n") {
  return [hook = std::move(hook), greeting = std::move(greeting)](HostileConnection& c) {
    if (hook && hook(c, "")) return;  // the greeting itself
    if (!c.Send(greeting)) return;
    std::string line;
    while (c.ReadLine(line)) {
      if (hook && hook(c, line)) continue;
      std::string w = UpperWord(line);
      std::string arg = line.size() > w.size() + 1 ? line.substr(w.size() + 1) : "";
      std::string reply;
      if (w == "QUIT") {
        c.Send("+OK bye\r\n");
        return;
      } else if (w == "USER" || w == "PASS" || w == "DELE" || w == "UTF8") {
        reply = "+OK\r\n";
      } else if (w == "STAT") {
        reply = "+OK 1 120\r\n";
      } else if (w == "LIST") {
        reply = "+OK " + arg + " 120\r\n";
      } else if (w == "UIDL") {
        reply = "+OK " + arg + " uid-" + arg + "\r\n";
      } else if (w == "TOP") {
        reply = "+OK\r\nFrom: a@example.org\r\nSubject: hostile\r\n\r\n.\r\n";
      } else {
        reply = "-ERR unknown\r\n";
      }
      if (!c.Send(reply)) return;
    }
  };
}

// An IMAP server with one unread mail in INBOX, unless the hook answers.
using ImapHook =
    std::function<bool(HostileConnection&, const std::string& tag, const std::string& command)>;
inline HostileServer::Script Imap(ImapHook hook) {
  return [hook = std::move(hook)](HostileConnection& c) {
    if (hook && hook(c, "", "")) return;  // the greeting itself
    if (!c.Send("* OK hostile IMAP\r\n")) return;
    std::string line;
    while (c.ReadLine(line)) {
      size_t sp = line.find(' ');
      std::string tag = line.substr(0, sp);
      std::string cmd = sp == std::string::npos ? "" : line.substr(sp + 1);
      if (hook && hook(c, tag, cmd)) continue;
      std::string w = UpperWord(cmd);
      std::string reply;
      if (w == "LOGOUT") {
        c.Send("* BYE\r\n" + tag + " OK bye\r\n");
        return;
      } else if (w == "LIST") {
        reply = "* LIST () \"/\" INBOX\r\n";
      } else if (w == "SELECT" || w == "EXAMINE") {
        reply = "* 1 EXISTS\r\n";
      } else if (w == "CAPABILITY") {
        reply = "* CAPABILITY IMAP4rev1\r\n";
      } else if (w == "UID" && cmd.find("SEARCH") != std::string::npos) {
        reply = "* SEARCH 1\r\n";
      } else if (w == "UID" && cmd.find("FETCH") != std::string::npos) {
        std::string h = "From: a@example.org\r\nSubject: hostile\r\n\r\n";
        reply = "* 1 FETCH (UID 1 FLAGS () RFC822.SIZE 120 RFC822.HEADER {" +
                std::to_string(h.size()) + "}\r\n" + h + ")\r\n";
      } else if (w == "FETCH") {
        std::string n = cmd.substr(6, cmd.find(' ', 6) - 6);
        if (cmd.find("RFC822.HEADER") != std::string::npos) {
          std::string h = "From: a@example.org\r\nSubject: hostile\r\n\r\n";
          reply = "* " + n + " FETCH (RFC822.HEADER {" + std::to_string(h.size()) + "}\r\n" + h +
                  ")\r\n";
        } else if (cmd.find("RFC822.SIZE") != std::string::npos) {
          reply = "* " + n + " FETCH (RFC822.SIZE 120)\r\n";
        } else if (cmd.find("UID") != std::string::npos) {
          reply = "* " + n + " FETCH (UID " + n + ")\r\n";
        } else {
          reply = "* " + n + " FETCH (FLAGS ())\r\n";
        }
      }
      if (!c.Send(reply + tag + " OK done\r\n")) return;
    }
  };
}

// An HTTP server; the hook gets the request line once the request's head has
// come and answers it.
using HttpHook = std::function<void(HostileConnection&, const std::string& requestLine)>;
inline HostileServer::Script Http(HttpHook hook) {
  return [hook = std::move(hook)](HostileConnection& c) {
    std::string requestLine, line;
    if (!c.ReadLine(requestLine)) return;
    while (c.ReadLine(line) && !line.empty()) {
    }
    hook(c, requestLine);
  };
}

}  // namespace hostile
}  // namespace kalvar::test
