// What the mail tests need of a real mail server on loopback (Dovecot, GNU
// mailutils): its four ports, the CA that vouches for it, the name a user logs
// in with, and mails put straight into a user's folders. The tests that check
// protocol behaviour run against every kind.
#pragma once
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace kalvar::test {

class MailTestServer {
 public:
  virtual ~MailTestServer() = default;
  virtual const char* Kind() const = 0;
  virtual int ImapPort() const = 0;
  virtual int ImapsPort() const = 0;
  virtual int Pop3Port() const = 0;
  virtual int Pop3sPort() const = 0;
  virtual const std::string& CaFile() const = 0;
  // The name the user logs in with.
  virtual std::string LoginName(const std::string& user) const = 0;
  // Puts a mail into a user's folder ("" the inbox), read (seen) or unread;
  // returns its file.
  std::string AddMail(const std::string& user, const std::string& content,
                      const std::string& folder = "", bool seen = false) {
    return AddMailWithFlags(user, content, folder, seen ? "S" : "");
  }
  // The same with the Maildir flags given ("S" seen, "T" marked deleted, in
  // that order); no flags: a new mail.
  virtual std::string AddMailWithFlags(const std::string& user, const std::string& content,
                                       const std::string& folder, const std::string& flags) = 0;
  // The number of mails in a user's folder.
  virtual int MailCount(const std::string& user, const std::string& folder = "") const = 0;
};

namespace mailtest {

inline void MakeDir(const std::string& d) {
  std::filesystem::create_directories(d);
  chmod(d.c_str(), 0755);
}

inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// The number of mails in a Maildir folder (new and cur); 0 when it is not there.
inline int CountMaildirMails(const std::string& box) {
  int n = 0;
  for (const char* sub : {"/new", "/cur"}) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(box + sub, ec), end; !ec && it != end;
         it.increment(ec))
      ++n;
  }
  return n;
}

// A unique Maildir file name below a folder: "/new/..." for a mail without
// flags, else "/cur/...:2,<flags>".
inline std::string MaildirFileName(const std::string& flags) {
  static std::atomic<int> seq{0};
  std::string name = std::to_string(time(nullptr)) + ".M" + std::to_string(++seq) + "P" +
                     std::to_string(getpid()) + ".kalvartest";
  return flags.empty() ? "/new/" + name : "/cur/" + name + ":2," + flags;
}

inline bool Accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Runs a program (argv, no shell); its output goes to Output when given,
// else nowhere. Throws when it fails.
inline void Run(const std::vector<std::string>& args, const std::string& Output = "") {
  pid_t p = fork();
  if (p == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int null = open("/dev/null", O_WRONLY);
    int out = Output.empty() ? null : open(Output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(null, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(p, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed: " + (args.size() > 1 ? args[1] : ""));
}

// A CA and a server certificate for 127.0.0.1 and localhost in dir
// ("ca.pem", "server.pem", "server.key"), by the openssl tool; the CA's file.
inline std::string GenerateCertificates(const std::string& dir) {
  WriteFile(dir + "/server.ext",
            "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,"
            "keyEncipherment\nextendedKeyUsage=serverAuth\n"
            "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  Run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
       "/CN=Kalvar mail test CA", "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  Run({"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
       "-keyout", dir + "/server.key", "-out", dir + "/server.csr"});
  Run({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
       dir + "/ca.key", "-CAcreateserial", "-days", "30", "-extfile", dir + "/server.ext", "-out",
       dir + "/server.pem"});
  return dir + "/ca.pem";
}

}  // namespace mailtest
}  // namespace kalvar::test
