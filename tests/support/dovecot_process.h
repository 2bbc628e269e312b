// Starts a private Dovecot (POP3 and IMAP, plain and SSL) on free ports of
// 127.0.0.1, with its configuration, state, logs, certificates and Maildirs in
// a folder of the test's own, and stops it again. Users and their passwords
// come from a passwd-file there; mails are put straight into the Maildirs.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// A small mail whose Subject and Message-ID both name it.
inline std::string Mail(const std::string& subject) {
  return "From: a@example.org\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
         "@example.org>\r\n\r\nText\r\n";
}

class DovecotProcess : public MailTestServer {
 public:
  // users: (name, password) pairs.
  explicit DovecotProcess(const std::vector<std::pair<std::string, std::string>>& users) {
    dir_ = MakeTempDir("dovecot");
    chmod(dir_.c_str(), 0755);
    bool root = geteuid() == 0;
    // Run as root, Dovecot's own processes take another user, who must be
    // able to pass through the test's folder (not to list it).
    if (root) chmod(TestDir().c_str(), 0711);
    // Dovecot gives no mail access as root: the mail then belongs to its own user.
    uid_ = geteuid();
    gid_ = getegid();
    if (root) {
      if (passwd* pw = getpwnam("dovecot")) {
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
      }
    }
    GenerateCertificates();
    std::string passwdFile;
    for (const auto& [u, p] : users) {
      passwdFile += u + ":{PLAIN}" + p + "\n";
      for (const char* sub : {"new", "cur", "tmp"}) MakeDir(MaildirOf(u, "") + "/" + sub);
    }
    WriteFile(dir_ + "/passwd", passwdFile);
    imap_ = FreePort();
    imaps_ = FreePort();
    pop3_ = FreePort();
    pop3s_ = FreePort();
    std::string conf =
        "base_dir = " + dir_ +
        "/run\n"
        "state_dir = " +
        dir_ +
        "/state\n"
        "log_path = " +
        dir_ +
        "/dovecot.log\n"
        "listen = 127.0.0.1\n"
        "protocols = imap pop3\n"
        "ssl = yes\n"
        "ssl_cert = <" +
        dir_ +
        "/server.pem\n"
        "ssl_key = <" +
        dir_ +
        "/server.key\n"
        "disable_plaintext_auth = no\n"
        // A refused log-in is answered at once: tests try wrong passwords.
        "auth_failure_delay = 0\n"
        "auth_mechanisms = plain login\n"
        "first_valid_uid = 0\n"
        "mail_location = maildir:" +
        dir_ +
        "/mail/%u\n"
        "pop3_uidl_format = %08Xu%08Xv\n"
        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " +
        dir_ +
        "/passwd\n}\n"
        "userdb {\n  driver = static\n  args = uid=" +
        std::to_string(uid_) + " gid=" + std::to_string(gid_) + " home=" + dir_ +
        "/mail/%u\n}\n"
        "service imap-login {\n  inet_listener imap {\n    port = " +
        std::to_string(imap_) +
        "\n  }\n  inet_listener imaps {\n    port = " + std::to_string(imaps_) +
        "\n    ssl = yes\n  }\n}\n"
        "service pop3-login {\n  inet_listener pop3 {\n    port = " +
        std::to_string(pop3_) +
        "\n  }\n  inet_listener pop3s {\n    port = " + std::to_string(pop3s_) +
        "\n    ssl = yes\n  }\n}\n"
        // Nor does a series of refusals from loopback slow the next ones down.
        "service anvil {\n  chroot =\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
        "service imap-login {\n  chroot =\n}\n"
        "service pop3-login {\n  chroot =\n}\n";
    if (!root) {
      std::string me = passwd_name();
      conf += "default_internal_user = " + me + "\ndefault_login_user = " + me + "\n";
    }
    WriteFile(dir_ + "/dovecot.conf", conf);
    MakeDir(dir_ + "/run");
    MakeDir(dir_ + "/state");
    if (root) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ + "/mail"))
        lchown(e.path().c_str(), uid_, gid_);
      lchown((dir_ + "/mail").c_str(), uid_, gid_);
    }

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      std::string conf2 = dir_ + "/dovecot.conf";
      execl("/usr/sbin/dovecot", "dovecot", "-F", "-c", conf2.c_str(), (char*)nullptr);
      _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(Accepts(imap_) && Accepts(imaps_) && Accepts(pop3_) && Accepts(pop3s_))) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("dovecot ended at start: " + ReadFile(dir_ + "/dovecot.log"));
      }
      if (std::chrono::steady_clock::now() > deadline) {
        Stop();
        throw std::runtime_error("dovecot did not start");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~DovecotProcess() { Stop(); }
  DovecotProcess(const DovecotProcess&) = delete;
  DovecotProcess& operator=(const DovecotProcess&) = delete;

  const char* Kind() const override { return "Dovecot"; }
  int ImapPort() const override { return imap_; }
  int ImapsPort() const override { return imaps_; }
  int Pop3Port() const override { return pop3_; }
  int Pop3sPort() const override { return pop3s_; }
  const std::string& CaFile() const override { return caFile_; }
  const std::string& Dir() const { return dir_; }
  std::string LoginName(const std::string& user) const override { return user; }

  // The Maildir of a user's folder ("" for the inbox, "Sub" for a sub-folder).
  std::string MaildirOf(const std::string& user, const std::string& folder) const {
    return dir_ + "/mail/" + user + (folder.empty() ? "" : "/." + folder);
  }

  std::string AddMailWithFlags(const std::string& user, const std::string& content,
                               const std::string& folder, const std::string& flags) override {
    std::string box = MaildirOf(user, folder);
    for (const char* sub : {"new", "cur", "tmp"}) MakeDir(box + "/" + sub);
    std::string path = box + mailtest::MaildirFileName(flags);
    WriteFile(path, content);
    if (geteuid() == 0) {
      for (const std::string& p : {box, box + "/new", box + "/cur", box + "/tmp", path})
        lchown(p.c_str(), uid_, gid_);
    }
    return path;
  }

  // The number of mails in a folder (new and cur).
  int MailCount(const std::string& user, const std::string& folder = "") const override {
    return mailtest::CountMaildirMails(MaildirOf(user, folder));
  }

  void Stop() { StopChild(pid_, 5000); }

 private:
  static std::string passwd_name() {
    passwd* pw = getpwuid(geteuid());
    return pw ? pw->pw_name : std::to_string(geteuid());
  }

  static void MakeDir(const std::string& d) { mailtest::MakeDir(d); }
  static int FreePort() { return mailtest::FreePort(); }
  static bool Accepts(int port) { return mailtest::Accepts(port); }
  void GenerateCertificates() { caFile_ = mailtest::GenerateCertificates(dir_); }

  std::string dir_, caFile_;
  uid_t uid_;
  gid_t gid_;
  int imap_ = 0, imaps_ = 0, pop3_ = 0, pop3s_ = 0;
  pid_t pid_ = -1;
};

}  // namespace kalvar::test
