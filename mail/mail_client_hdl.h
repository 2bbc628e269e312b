// The mail-program launchers: what opening a mail in the pop-up starts. Each
// kind of mail program is a launcher class; the classes are registered in the
// launcher list, which the account editor offers and the account records name
// by class name. Programs are started from argument lists, never through a
// shell.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/dialer_exceptions.h"

class Log_TLogObject;

// No browser, a process that could not be started, Outlook Express missing or
// failing.
class mchdl_WebmailerException : public DialEx_EException {
 public:
  explicit mchdl_WebmailerException(const std::string& text, int32_t code = 0);
};

// The provider's web mailer refused the log-in; the error code is the HTTP status.
class mchdl_NorlitWebmailerException : public DialEx_EException {
 public:
  mchdl_NorlitWebmailerException(const std::string& text, int32_t code);
};

// Outlook could not be driven.
class mchdl_OutlookException : public DialEx_EException {
 public:
  explicit mchdl_OutlookException(const std::string& text, int32_t code = 0);
};

class TMailClient {
 public:
  static constexpr const char* ClassName = "TMailClient";
  TMailClient() = default;
  virtual ~TMailClient() = default;
  TMailClient(const TMailClient&) = delete;
  TMailClient& operator=(const TMailClient&) = delete;

  // Opens the mail program; raises one of the exceptions above on failure.
  virtual void Launch(const std::string& UID, const std::string& MessageID,
                      const std::string& UserName, const std::string& Password) = 0;
  static std::string ClientName() { return "Basisklasse TMailclient"; }
  // 0 nothing more needed, 1 a program path and parameters, 2 a web-mailer address.
  static int ParameterKind() { return 0; }
};

// A launcher class as a value: its name, its class functions and its
// constructor. A null TMailClientClass stands for "none".
struct TMailClientClassInfo {
  std::string ClassName;
  std::string (*ClientName)();
  int (*ParameterKind)();
  std::unique_ptr<TMailClient> (*Create)();
};
using TMailClientClass = const TMailClientClassInfo*;

template <class T>
TMailClientClass MailClientClassOf() {
  static const TMailClientClassInfo info{
      T::ClassName, &T::ClientName, &T::ParameterKind,
      []() -> std::unique_ptr<TMailClient> { return std::make_unique<T>(); }};
  return &info;
}

// The provider's web mailer: logs in with the account's credentials by a POST
// to LoginURL and opens the log-in redirect in the default browser. Only an
// http or https address is opened (a relative one against LoginURL); for any
// other the browser gets the web mailer's start page and the log says why.
class TMailClient_NorlitWebmailer : public TMailClient {
 public:
  static constexpr const char* ClassName = "TMailClient_NorlitWebmailer";
  // LoginURL := https:// + the installation's web-mail login host +
  // "/Webmail/LoginByMailbox".
  TMailClient_NorlitWebmailer();
  void Launch(const std::string& UID, const std::string& MessageID, const std::string& UserName,
              const std::string& Password) override;
  static std::string ClientName() { return "Norlit Webmailer"; }
  static int ParameterKind() { return 0; }

  std::string LoginURL;
  std::string ClientIP;
  // Where a redirect that is not opened is reported; may be null.
  Log_TLogObject* Log = nullptr;
};

// Outlook through its automation interface. This platform has no automation
// server, so Launch always takes the path of a failed connection to Outlook.
class TMailClient_Outlook : public TMailClient {
 public:
  static constexpr const char* ClassName = "TMailClient_Outlook";
  void Launch(const std::string& UID, const std::string& MessageID, const std::string& UserName,
              const std::string& Password) override;
  static std::string ClientName() { return "Microsoft Outlook"; }
  static int ParameterKind() { return 0; }
};

// The program registered for ".eml" files.
class TMailClient_OutlookExpress : public TMailClient {
 public:
  static constexpr const char* ClassName = "TMailClient_OutlookExpress";
  void Launch(const std::string& UID, const std::string& MessageID, const std::string& UserName,
              const std::string& Password) override;
  static std::string ClientName() { return "Microsoft Outlook Express"; }
  static int ParameterKind() { return 0; }
};

// A program of the user's choice with the user's parameters.
class TMailClient_CustomApplication : public TMailClient {
 public:
  static constexpr const char* ClassName = "TMailClient_CustomApplication";
  void Launch(const std::string& UID, const std::string& MessageID, const std::string& UserName,
              const std::string& Password) override;
  static std::string ClientName() { return "anderes E-Mailprogramm"; }
  static int ParameterKind() { return 1; }

  std::string ProgramPath;
  std::string Parameters;
};

// A web-mailer address of the user's choice, opened in the default browser.
class TMailClient_CustomWebmailer : public TMailClient {
 public:
  static constexpr const char* ClassName = "TMailClient_CustomWebmailer";
  void Launch(const std::string& UID, const std::string& MessageID, const std::string& UserName,
              const std::string& Password) override;
  static std::string ClientName() { return "anderer Webmailer"; }
  static int ParameterKind() { return 2; }

  std::string URL;
};

// The registered launcher classes, in the order the account editor lists them.
class TMailClientList {
 public:
  TMailClientList();
  int Count() const { return static_cast<int>(FItems.size()); }
  TMailClientClass Get(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
  int IndexOf(TMailClientClass Class) const;
  // The first class whose name equals Name without regard to case; null when none.
  TMailClientClass FindByClassName(const std::string& Name) const;

 private:
  std::vector<TMailClientClass> FItems;
};

// The program's one launcher list.
const TMailClientList& MailClientList();

// The program registered to open files with the extension (without dot), as a
// lower-case program path without quotes and arguments; empty when none.
std::string GetProgramForExtension(const std::string& Extension);
