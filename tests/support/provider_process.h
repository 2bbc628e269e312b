// Starts the local provider server (kalvar-provider of the bin folder) on free
// ports of 127.0.0.1, in a folder of the test's own, and stops it again. Reads
// back the requests it recorded and sets its fault rules at run time.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/test_env.h"

namespace kalvar::test {

// One request as the server recorded it.
struct RecordedRequest {
  // The four strings come in this order in the record's array for a part, and RecordReader::Read
  // fills them by position.
  struct Part {
    std::string name, fileName, contentType, content;
  };
  // A field keeps its default, 0 or "", when the record has no such key.
  long seq = 0;
  std::string scheme, method, target, line, path, auth, body;
  int remotePort = 0;
  // Kept in recorded order with repeats, so a header sent twice is here twice; Header gives the
  // first.
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<Part> parts;  // the fields of a multipart form

  // The value of a header (name without regard to case); "" when absent.
  std::string Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return "";
  }
  // Tells a header sent with an empty value from one not sent, since Header returns "" for both.
  bool HasHeader(const std::string& name) const {
    for (const auto& [n, v] : headers)
      if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
    return false;
  }
};

namespace provider_detail {

// Reads the server's own record format: flat objects of strings, integers and
// an array of [name, value] pairs; \u00XX stands for one byte.
class RecordReader {
 public:
  // Only a reference is kept, so the string must outlive the reader.
  explicit RecordReader(const std::string& s) : s_(s) {}

  // One forward pass over the text with i_ as the position. Keys may come in any order; an unknown
  // key with a string or integer value is read and dropped, while any other value under an unknown
  // key makes Number throw.
  RecordedRequest Read() {
    RecordedRequest r;
    Expect('{');
    while (Peek() != '}') {
      std::string key = String();
      Expect(':');
      if (key == "headers") {
        Expect('[');
        while (Peek() != ']') {
          Expect('[');
          std::string n = String();
          Expect(',');
          std::string v = String();
          Expect(']');
          r.headers.emplace_back(n, v);
          // Steps over the separator; the loop's own test for the closing bracket decides whether
          // another pair follows.
          if (Peek() == ',') ++i_;
        }
        Expect(']');
      } else if (key == "parts") {
        Expect('[');
        while (Peek() != ']') {
          RecordedRequest::Part p;
          Expect('[');
          p.name = String();
          Expect(',');
          p.fileName = String();
          Expect(',');
          p.contentType = String();
          Expect(',');
          p.content = String();
          Expect(']');
          r.parts.push_back(p);
          if (Peek() == ',') ++i_;
        }
        Expect(']');
      } else if (Peek() == '"') {
        std::string v = String();
        if (key == "scheme")
          r.scheme = v;
        else if (key == "method")
          r.method = v;
        else if (key == "target")
          r.target = v;
        else if (key == "line")
          r.line = v;
        else if (key == "path")
          r.path = v;
        else if (key == "auth")
          r.auth = v;
        else if (key == "body")
          r.body = v;
      } else {
        long v = Number();
        if (key == "seq")
          r.seq = v;
        else if (key == "remote_port")
          r.remotePort = static_cast<int>(v);
      }
      if (Peek() == ',') ++i_;
    }
    Expect('}');
    return r;
  }

 private:
  // Skips blanks and returns the next character without consuming it. At the end of the text it
  // throws, which is what ends the loops in Read on a record that was cut off.
  char Peek() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    if (i_ >= s_.size()) throw std::runtime_error("record ends early");
    return s_[i_];
  }
  void Expect(char c) {
    if (Peek() != c) throw std::runtime_error(std::string("record: expected ") + c);
    ++i_;
  }
  long Number() {
    // Called for its skipping of blanks: i_ must stand on the number itself, because stol's count
    // of used characters is added to it. For "12,", used is 2 and i_ ends on the comma.
    Peek();
    size_t used = 0;
    long v = std::stol(s_.substr(i_), &used);
    i_ += used;
    return v;
  }
  std::string String() {
    Expect('"');
    std::string out;
    // Takes the characters directly and not through Peek, which would swallow blanks inside the
    // string.
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\') {
        char e = s_.at(i_++);
        if (e == 'u') {
          out += static_cast<char>(std::stoi(s_.substr(i_, 4), nullptr, 16));
          i_ += 4;
        } else {
          // The escaped character stands for itself, as in \" and \\.
          out += e;
        }
      } else {
        out += c;
      }
    }
    // The loop also stops at the end of the text; then this throws, as the closing quote is
    // lacking.
    Expect('"');
    return out;
  }
  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace provider_detail

class ProviderProcess {
 public:
  // extraArgs go to the server after --dir and the ports (e.g. "--base", "/a/").
  explicit ProviderProcess(const std::vector<std::string>& extraArgs = {}) {
    dir_ = MakeTempDir("provider");
    std::vector<std::string> args = {
        BinPath("kalvar-provider"), "--dir", dir_, "--http-port", "0", "--https-port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must be complete by now: a later insert
    // could move them. Doing this before the fork also leaves the child nothing to allocate.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Taken before the fork, for the child to compare with.
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // The server never outlives the test that started it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // Had the parent died before prctl took effect, no signal would ever come; a changed parent
      // pid shows that, and the child leaves.
      if (getppid() != parent) _exit(127);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
      // from the test process, and the parent's waitpid then finds the child ended.
      _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ReadPorts()) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child has been reaped, so its pid no longer belongs to this object and must not be
        // signalled.
        pid_ = -1;
        throw std::runtime_error("kalvar-provider ended at start");
      }
      if (std::chrono::steady_clock::now() > deadline) {
        // A constructor that throws gets no destructor call, so the child has to be stopped here.
        Stop();
        throw std::runtime_error("kalvar-provider did not start");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~ProviderProcess() { Stop(); }
  ProviderProcess(const ProviderProcess&) = delete;
  ProviderProcess& operator=(const ProviderProcess&) = delete;

  void Stop() { StopChild(pid_, 10000); }

  const std::string& Dir() const { return dir_; }
  int HttpPort() const { return httpPort_; }
  int HttpsPort() const { return httpsPort_; }
  const std::string& CaFile() const { return caFile_; }
  // The path follows the port directly and so must begin with "/".
  std::string HttpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
  }
  std::string HttpsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
  }

  // Reads the file anew at each call, one record per line, so later calls see later requests.
  // Without a file the list is empty; a line that does not parse throws.
  std::vector<RecordedRequest> Requests() const {
    std::vector<RecordedRequest> out;
    std::ifstream in(dir_ + "/requests.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) out.push_back(provider_detail::RecordReader(line).Read());
    return out;
  }
  // Those to Path.
  std::vector<RecordedRequest> Requests(const std::string& Path) const {
    std::vector<RecordedRequest> out;
    for (RecordedRequest& r : Requests())
      if (r.path == Path) out.push_back(std::move(r));
    return out;
  }

  // A fault rule in force from now on (see sim/provider/provider_options.h).
  bool AddFault(const std::string& rule) { return Control("POST", "/_control/fault", rule); }
  bool ClearFaults() { return Control("POST", "/_control/clear", ""); }

 private:
  // Polled by the constructor until the server's file gives an HTTP port. The tests match the
  // start of a line: "http=8080" gives 8080, and "https=8443" does not match "http=" because its
  // fifth character is "s".
  bool ReadPorts() {
    std::ifstream in(dir_ + "/ports");
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("http=", 0) == 0) httpPort_ = std::stoi(line.substr(5));
      if (line.rfind("https=", 0) == 0) httpsPort_ = std::stoi(line.substr(6));
      if (line.rfind("ca=", 0) == 0) caFile_ = line.substr(3);
    }
    return httpPort_ > 0;
  }

  // One request over a plain socket, so the fixture needs no HTTP library.
  bool Control(const std::string& method, const std::string& path, const std::string& body) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(httpPort_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // With "Connection: close" the end of the stream marks the end of the reply, so the
      // receiving loop needs no length.
      std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      size_t sent = 0;
      while (sent < req.size()) {
        // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      char buf[4096];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // A failed connect leaves the reply empty, which gives false here like any status other than
    // 200.
    return reply.rfind("HTTP/1.1 200", 0) == 0;
  }

  std::string dir_;
  pid_t pid_ = -1;
  // 0 means not yet known; ReadPorts reports success by this.
  int httpPort_ = 0;
  int httpsPort_ = 0;
  std::string caFile_;
};

}  // namespace kalvar::test
