// Starts GNU mailutils' imap4d and pop3d (plain and with TLS from the first
// byte) on free ports of 127.0.0.1, with their configuration, logs, locks,
// certificates and Maildirs in a folder of the test's own, and stops them
// again. Users live in a virtual-domain passwd file ("user@example.org",
// crypt hashes); a user's inbox is the Maildir "INBOX" in the home folder and
// every other folder a Maildir beside it. Mails are put straight into them.
//
// Both daemons read only the configuration given here, never the system's,
// and log to files in the folder.
#pragma once
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/mail_test_server.h"
#include "support/test_env.h"

namespace kalvar::test {

class MailutilsProcess : public MailTestServer {
 public:
  static constexpr const char* kDomain = "example.org";

  // users: (name, password) pairs.
  explicit MailutilsProcess(const std::vector<std::pair<std::string, std::string>>& users) {
    dir_ = MakeTempDir("mailutils");
    caFile_ = mailtest::GenerateCertificates(dir_);
    chmod((dir_ + "/server.key").c_str(), 0600);
    mailtest::MakeDir(dir_ + "/passwd");
    mailtest::MakeDir(dir_ + "/locks");
    std::string passwd;
    for (const auto& [u, p] : users) {
      mailtest::Run({"openssl", "passwd", "-6", p}, dir_ + "/hash");
      std::string hash = ReadFile(dir_ + "/hash");
      while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
      passwd += u + ":" + hash + ":" + std::to_string(geteuid()) + ":" + std::to_string(getegid()) +
                "::" + Home(u) + ":/bin/false\n";
      MakeMaildir(Box(u, ""));
    }
    WriteFile(dir_ + "/passwd/" + kDomain, passwd);
    imap_ = mailtest::FreePort();
    imaps_ = mailtest::FreePort();
    pop3_ = mailtest::FreePort();
    pop3s_ = mailtest::FreePort();
    const std::string common =
        "logging { syslog false; };\n"
        "virtdomain { passwd-dir \"" +
        dir_ +
        "/passwd\"; };\n"
        "auth { authentication generic; authorization virtdomain; };\n"
        "mailbox { mailbox-type maildir; };\n"
        "tls-file-checks { key-file none; cert-file none; ca-file none; };\n"
        "tls { ssl-certificate-file \"" +
        dir_ + "/server.pem\"; ssl-key-file \"" + dir_ +
        "/server.key\"; };\n"
        "foreground true;\nmode daemon;\n";
    WriteFile(dir_ + "/imap4d.conf",
              common + Server(imap_, "false") + Server(imaps_, "connection"));
    // pop3d holds a session's mailbox by a lock file, so that a second
    // session meets a real "[IN-USE]".
    WriteFile(dir_ + "/pop3d.conf", common + "mandatory-locking { enable true; lock-directory \"" +
                                        dir_ + "/locks\"; };\n" + Server(pop3_, "false") +
                                        Server(pop3s_, "connection"));
    imapPid_ = Start("/usr/sbin/imap4d", "imap4d");
    pop3Pid_ = Start("/usr/sbin/pop3d", "pop3d");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(mailtest::Accepts(imap_) && mailtest::Accepts(imaps_) && mailtest::Accepts(pop3_) &&
             mailtest::Accepts(pop3s_))) {
      for (pid_t* pid : {&imapPid_, &pop3Pid_}) {
        int status;
        if (*pid > 0 && waitpid(*pid, &status, WNOHANG) == *pid) {
          *pid = -1;
          Stop();
          throw std::runtime_error("mailutils ended at start: " + ReadFile(dir_ + "/imap4d.log") +
                                   ReadFile(dir_ + "/pop3d.log"));
        }
      }
      if (std::chrono::steady_clock::now() > deadline) {
        Stop();
        throw std::runtime_error("mailutils did not start");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~MailutilsProcess() override { Stop(); }
  MailutilsProcess(const MailutilsProcess&) = delete;
  MailutilsProcess& operator=(const MailutilsProcess&) = delete;

  const char* Kind() const override { return "GNU mailutils"; }
  int ImapPort() const override { return imap_; }
  int ImapsPort() const override { return imaps_; }
  int Pop3Port() const override { return pop3_; }
  int Pop3sPort() const override { return pop3s_; }
  const std::string& CaFile() const override { return caFile_; }
  const std::string& Dir() const { return dir_; }
  std::string LoginName(const std::string& user) const override { return user + "@" + kDomain; }

  std::string AddMailWithFlags(const std::string& user, const std::string& content,
                               const std::string& folder, const std::string& flags) override {
    std::string box = Box(user, folder);
    MakeMaildir(box);
    std::string path = box + mailtest::MaildirFileName(flags);
    // A Maildir holds its mails with plain line feeds.
    std::string text;
    for (size_t i = 0; i < content.size(); ++i)
      if (!(content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n'))
        text += content[i];
    WriteFile(path, text);
    return path;
  }

  int MailCount(const std::string& user, const std::string& folder = "") const override {
    return mailtest::CountMaildirMails(Box(user, folder));
  }

  void Stop() {
    StopChild(imapPid_, 5000);
    StopChild(pop3Pid_, 5000);
  }

 private:
  std::string Home(const std::string& user) const { return dir_ + "/mail/" + user; }
  std::string Box(const std::string& user, const std::string& folder) const {
    return Home(user) + "/" + (folder.empty() ? "INBOX" : folder);
  }
  static void MakeMaildir(const std::string& box) {
    for (const char* sub : {"new", "cur", "tmp"}) mailtest::MakeDir(box + "/" + sub);
  }
  static std::string Server(int port, const char* tls) {
    return "server 127.0.0.1:" + std::to_string(port) + " { tls-mode " + tls + "; };\n";
  }

  pid_t Start(const char* program, const char* name) {
    std::string conf = dir_ + "/" + name + ".conf";
    std::string log = dir_ + "/" + name + ".log";
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(fd, 1);
      dup2(fd, 2);
      std::string config = "--config-file=" + conf;
      execl(program, name, config.c_str(), (char*)nullptr);
      _exit(127);
    }
    return pid;
  }

  std::string dir_, caFile_;
  int imap_ = 0, imaps_ = 0, pop3_ = 0, pop3s_ = 0;
  pid_t imapPid_ = -1, pop3Pid_ = -1;
};

}  // namespace kalvar::test
