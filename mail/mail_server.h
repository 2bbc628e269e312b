// Mail servers and accounts: the predefined servers the provider ships in
// "mailserver.ini", the user's accounts with their registry records, and the
// mail handler's settings below the key "MailHandler".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mail/mail_client_hdl.h"

enum TServerTyp : uint8_t { POP3 = 0, IMAP = 1 };

// The connection kinds a server allows (TMailServer::Connections).
using TConnections = uint8_t;
constexpr TConnections ConnectionNormal = 0x01;
constexpr TConnections ConnectionSSL = 0x02;

class TMailServer {
 public:
  virtual ~TMailServer() = default;

  void Assign(const TMailServer& Source);
  // "normal" and "ssl" as a comma list; other entries are ignored.
  void SetConnectionsText(const std::string& Text);
  std::string GetConnectionsText() const;

  std::string Name;
  TServerTyp ServerType = POP3;
  std::string Host;
  TConnections Connections = 0;
  int32_t Port = 0;
  int32_t SecurePort = 0;
  // Seconds in a predefined server (as the file gives it), milliseconds in an account.
  int32_t Timeout = 0;
};

class TMailServerAccount : public TMailServer {
 public:
  TMailServerAccount();

  // The server fields, then every account field (AskedPassword included).
  void Assign(const TMailServerAccount& Source);
  // Starts the linked mail program for one mail; nothing unless LinkClient is
  // set and a launcher class is linked. Launcher errors pass on as exceptions;
  // what a launcher notes goes to Log (may be null).
  void StartMailClient(const std::string& UID, const std::string& MessageID,
                       const std::string& ClientIP, Log_TLogObject* Log = nullptr) const;

  std::string Title;
  bool Active = true;
  std::string UserName;
  std::string Password;       // clear in memory, scrambled in the registry
  std::string AskedPassword;  // typed at the prompt during this run; never stored
  bool UseSSL = false;
  bool Predefined = false;
  bool LinkClient = false;
  TMailClientClass ClientClass = nullptr;
  std::string ClientPath;
  std::string ClientParams;
  std::string WebmailerURL;
};

class TMailServerList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TMailServer* Get(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
  void Add(std::unique_ptr<TMailServer> Server) { FItems.push_back(std::move(Server)); }
  void Clear() { FItems.clear(); }
  // Fills the list from a "mailserver.ini"; false (list untouched) when the
  // file does not exist.
  bool LoadFromFile(const std::string& FileName);

 private:
  std::vector<std::unique_ptr<TMailServer>> FItems;
};

// Owns its accounts.
class TMailServerAccountList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TMailServerAccount* Get(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
  TMailServerAccount* Add(std::unique_ptr<TMailServerAccount> Account);
  void Clear() { FItems.clear(); }
  // The account records below the key Path of HKEY_CURRENT_USER.
  void LoadFromRegistry(const std::string& Path);
  void SaveToRegistry(const std::string& Path) const;

 private:
  std::vector<std::unique_ptr<TMailServerAccount>> FItems;
};

// The mail handler's own settings, with their defaults.
struct TMailHandlerSettings {
  bool Active = true;
  int32_t Interval = 600;  // seconds between two checks
  bool AllowDial = false;
  bool PlaySound = false;
  std::string SoundFile;
  bool ShowWindow = true;
  bool HideWindow = true;
  bool Fadeout = true;
};

// The key "MailHandler" below the program's base path, and its "Accounts".
std::string MailHandlerRegPath();
std::string MailAccountsRegPath();
// The handler's settings below "MailHandler", in their order. The handler
// loads and saves its accounts itself (TMailServerAccountList on
// MailAccountsRegPath), under its own lock.
void LoadMailHandlerSettings(TMailHandlerSettings& Settings);
void SaveMailHandlerSettings(const TMailHandlerSettings& Settings);
