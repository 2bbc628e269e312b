#include "mail/mail_client_hdl.h"
#include "foundation/sys_utils.h"

#include <strings.h>

#include <cstring>

#include "foundation/dialer_utils.h"
#include "foundation/http_app.h"
#include "foundation/ini_files.h"
#include "foundation/log_file_thread.h"
#include "foundation/parser.h"
#include "foundation/path_help.h"
#include "foundation/version_hdl.h"
#include "foundation/win_inet_http.h"
#include "mail/mail_server.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"

extern char** environ;

namespace {

// Our messages are final texts: they must not pass through Format again,
// where a "%" of an address or a path would be read as a placeholder.
constexpr const char* kAsIs = "%s";

// The rest of the first reply header line that begins with Name exactly.
std::string HeaderValue(const std::vector<std::string>& headers, const std::string& name) {
  for (const std::string& line : headers)
    if (line.compare(0, name.size(), name) == 0) return Trim(line.substr(name.size()));
  return std::string();
}

// The system's text of the start errors that the process start reports.
std::string SystemErrorText(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND: return "Das System kann die angegebene Datei nicht finden.";
    case ERROR_PATH_NOT_FOUND: return "Das System kann den angegebenen Pfad nicht finden.";
    case ERROR_ACCESS_DENIED: return "Zugriff verweigert";
    case ERROR_BAD_EXE_FORMAT: return "Die Anwendung ist keine zulässige Win32-Anwendung.";
    case ERROR_DIRECTORY: return "Der Verzeichnisname ist ungültig.";
    default: return "Unbekannter Fehler (" + std::to_string(code) + ")";
  }
}

// A failed open of a file by the shell answers a number below 32; the start
// errors that have no such number of their own count as a bad format.
int32_t ShellOpenResult(DWORD error) {
  if (error == ERROR_BAD_EXE_FORMAT) return 11;
  if (error == ERROR_DIRECTORY) return ERROR_PATH_NOT_FOUND;
  if (error > 0 && error < 32) return static_cast<int32_t>(error);
  return ERROR_FILE_NOT_FOUND;
}

// The program of the default browser's command; empty when none is configured.
std::string DefaultBrowser() { return ExtractProgramPath(GetDefaultBrowserCommand()); }

// Starts Program with one argument (none when Arg is empty): the address is
// handed over whole, it cannot add arguments of its own.
bool StartWithArgument(const std::string& program, const std::string& arg) {
  std::vector<std::string> argv{program};
  if (!arg.empty()) argv.push_back(arg);
  return StartProcessArgv(argv, std::string(), nullptr, false);
}

// The default value of a key of HKEY_CLASSES_ROOT, which is opened, never created.
bool ReadClassesDefault(const std::string& key, std::string& value) {
  HKEY h = 0;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key, KEY_READ, &h) != ERROR_SUCCESS) return false;
  value.clear();
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(h, "", &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    std::string buf(size, '\0');
    if (RegQueryValueEx(h, "", &type, buf.data(), &size) == ERROR_SUCCESS) {
      buf.resize(size);
      size_t zero = buf.find('\0');
      value = zero == std::string::npos ? buf : buf.substr(0, zero);
    }
  }
  RegCloseKey(h);
  return true;
}

// Environment variables answer the tags of a registered command; the parser
// hands the names over lower-cased, so they are matched without case.
bool EnvironmentVariable(const std::string& name, TTagValue& value) {
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    std::string n(*e, static_cast<size_t>(eq - *e));
    if (strcasecmp(n.c_str(), name.c_str()) == 0) {
      value = std::string(eq + 1);
      return true;
    }
  }
  return false;
}

// The address of a log-in redirect that the browser may be given: an http or
// https URL, absolute or relative to the log-in address. Anything else would
// hand the server's word to the browser as it stands: an option ("--..."), a
// local file, a script. Why: the reason it is not usable.
bool RedirectAddress(const std::string& location, const std::string& loginUrl, std::string& address,
                     std::string& why) {
  if (location.empty()) {
    why = "die Antwort nennt keine Adresse";
    return false;
  }
  if (location[0] == '-') {
    why = "die Adresse beginnt mit \"-\"";
    return false;
  }
  for (unsigned char c : location) {
    if (c < 0x20 || c == 0x7f) {
      why = "die Adresse enthält Steuerzeichen";
      return false;
    }
  }
  if (!tWinInetHttp::ResolveHttpUrl(loginUrl, location, address)) {
    why = "die Adresse ist keine http- oder https-Adresse";
    return false;
  }
  return true;
}

// A server's text in a log line: one line, of bounded length.
std::string LogSafe(const std::string& text) {
  std::string out = text.substr(0, 200);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text.size() > out.size() ? out + "..." : out;
}

// The installation's web-mail login server (host, optionally ":port").
std::string WebmailLoginHost() {
  TMemIniFile ini(GetModuleDir() + "Default.ini");
  return ini.ReadString("Konstanten", "cDialDef_WebmailHost", "");
}

}  // namespace

// ---------------------------------------------------------------------------

mchdl_WebmailerException::mchdl_WebmailerException(const std::string& text, int32_t code)
    : DialEx_EException(kAsIs, code, {text}) {}

mchdl_NorlitWebmailerException::mchdl_NorlitWebmailerException(const std::string& text,
                                                               int32_t code)
    : DialEx_EException(kAsIs, code, {text}) {}

mchdl_OutlookException::mchdl_OutlookException(const std::string& text, int32_t code)
    : DialEx_EException(kAsIs, code, {text}) {}

// ---------------------------------------------------------------------------

TMailClient_NorlitWebmailer::TMailClient_NorlitWebmailer()
    : LoginURL("https://" + WebmailLoginHost() + "/Webmail/LoginByMailbox") {}

void TMailClient_NorlitWebmailer::Launch(const std::string& UID, const std::string& MessageID,
                                         const std::string& UserName, const std::string& Password) {
  tWinInetHttp http;
  http.RequestFlags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
  http.Method = "POST";
  http.RequestHeaders.clear();
  http.RequestHeaders.push_back("Pragma: no-cache");
  http.RequestHeaders.push_back("Content-Type: application/x-www-form-urlencoded");
  // Every value is form-encoded, so that an "&" or "=" in a password stays
  // inside its field.
  http.SetRequestData("user=" + HTTPEncode(UserName) + "&pass=" + HTTPEncode(Password) +
                      "&app=" + HTTPEncode(GetFileVersionString("/proc/self/exe")) +
                      "&ip=" + HTTPEncode(ClientIP) + "&mid=" + HTTPEncode(MessageID) +
                      "&uid=" + HTTPEncode(UID));
  http.ResponseData.clear();
  http.Request(LoginURL, false);

  const int32_t code = http.ResultCode;
  const std::string status = HeaderValue(http.ResponseHeaders, "X-RPC-Status:");
  switch (code) {
    case 302: {
      std::string browser = DefaultBrowser();
      if (browser.empty())
        throw mchdl_WebmailerException(
            "Fehler beim Starten des Norlit Webmailers: Auf diesem System ist kein "
            "Standardbrowser konfiguriert!");
      const std::string location = HeaderValue(http.ResponseHeaders, "Location:");
      std::string address, why;
      if (!RedirectAddress(location, LoginURL, address, why)) {
        // The web mailer's own start page: the user logs in there by hand.
        std::string home;
        if (!tWinInetHttp::ResolveHttpUrl(LoginURL, "/", home))
          throw mchdl_NorlitWebmailerException(
              "Ungültige Serverantwort (Fehler " + std::to_string(code) + ")", code);
        WriteLog(Log, "Norlit Webmailer: Weiterleitung \"" + LogSafe(location) +
                          "\" nicht geöffnet (" + why + "), geöffnet wird \"" + home + "\"");
        address = home;
      }
      StartWithArgument(browser, address);
      return;
    }
    case 401:
      throw mchdl_NorlitWebmailerException("Falsches Passwort (Error " + status + ")", code);
    case 404:
      throw mchdl_NorlitWebmailerException("Benutzer unbekannt (Error " + status + ")", code);
    case 423:
      throw mchdl_NorlitWebmailerException("Benutzer gesperrt (Error " + status + ")", code);
    case 503:
      throw mchdl_NorlitWebmailerException("System nicht verfügbar (Error " + status + ")", code);
    default:
      throw mchdl_NorlitWebmailerException(
          "Ungültige Serverantwort (Fehler " + std::to_string(code) + ")", code);
  }
}

void TMailClient_Outlook::Launch(const std::string&, const std::string&, const std::string&,
                                 const std::string&) {
  // No automation server can be reached here: the same outcome as when Outlook
  // cannot be found or started.
  throw mchdl_OutlookException(
      "Verknüpfung mit E-Mailprogramm: Fehler beim Verbinden mit Microsoft Outlook.");
}

void TMailClient_OutlookExpress::Launch(const std::string&, const std::string&, const std::string&,
                                        const std::string&) {
  std::string command = GetProgramForExtension("eml");
  if (command.find('%') != std::string::npos) {
    PAR_TTagParser parser;
    parser.Delimiter = "%";
    parser.OnGetVariable = EnvironmentVariable;
    parser.ParseTemplate(command);
  }
  if (command.empty())
    throw mchdl_WebmailerException(
        "Microsoft Outlook Express steht auf diesem Rechner nicht zur Verfügung.");
  // The registered command is a program path: it is started as it stands.
  if (!StartProcessArgv({command}, std::string(), nullptr, false)) {
    int32_t result = ShellOpenResult(GetLastError());
    throw mchdl_WebmailerException("Fehler beim Starten von Microsoft Outlook Express: " +
                                       std::to_string(result) + " - Datei " + command,
                                   result);
  }
}

void TMailClient_CustomApplication::Launch(const std::string&, const std::string&,
                                           const std::string&, const std::string&) {
  std::vector<std::string> argv{ProgramPath};
  for (std::string& a : SplitArguments(Parameters)) argv.push_back(std::move(a));
  // A program that does not start is not reported.
  StartProcessArgv(argv, std::string(), nullptr, false);
}

void TMailClient_CustomWebmailer::Launch(const std::string&, const std::string&, const std::string&,
                                         const std::string&) {
  std::string browser = DefaultBrowser();
  if (browser.empty())
    throw mchdl_WebmailerException(
        "Fehler beim Starten eines Webmailers \"" + URL +
        "\": Auf diesem System steht kein Default-Browser zur Verfügung");
  if (!StartWithArgument(browser, URL)) {
    DWORD error = GetLastError();
    throw mchdl_WebmailerException("Fehler beim Starten des Webmailers \"" + URL + "\": " +
                                       std::to_string(error) + " - " + SystemErrorText(error),
                                   static_cast<int32_t>(error));
  }
}

// ---------------------------------------------------------------------------

TMailClientList::TMailClientList()
    : FItems{MailClientClassOf<TMailClient_NorlitWebmailer>(),
             MailClientClassOf<TMailClient_Outlook>(),
             MailClientClassOf<TMailClient_OutlookExpress>(),
             MailClientClassOf<TMailClient_CustomApplication>(),
             MailClientClassOf<TMailClient_CustomWebmailer>()} {}

int TMailClientList::IndexOf(TMailClientClass Class) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == Class) return static_cast<int>(i);
  return -1;
}

TMailClientClass TMailClientList::FindByClassName(const std::string& Name) const {
  for (TMailClientClass c : FItems)
    if (strcasecmp(c->ClassName.c_str(), Name.c_str()) == 0) return c;
  return nullptr;
}

const TMailClientList& MailClientList() {
  static const TMailClientList list;
  return list;
}

std::string GetProgramForExtension(const std::string& Extension) {
  std::string command;
  if (!ReadClassesDefault("." + Extension + "\\shell\\open\\command", command)) {
    command.clear();
    std::string fileType;
    if (!ReadClassesDefault("." + Extension, fileType) || fileType.empty() ||
        !ReadClassesDefault(fileType + "\\shell\\open\\command", command))
      command.clear();
  }
  command = LowerCase(command);
  size_t exe = command.find(".exe");
  if (exe != std::string::npos) command.erase(exe + 4);
  if (!command.empty() && command.front() == '"') command.erase(0, 1);
  if (!command.empty() && command.back() == '"') command.pop_back();
  while (!command.empty() && (command.back() == ' ' || command.back() == '"')) command.pop_back();
  return command;
}

// ---------------------------------------------------------------------------

void TMailServerAccount::StartMailClient(const std::string& UID, const std::string& MessageID,
                                         const std::string& ClientIP, Log_TLogObject* Log) const {
  if (!LinkClient || !ClientClass) return;
  std::unique_ptr<TMailClient> client = ClientClass->Create();
  if (auto* web = dynamic_cast<TMailClient_CustomWebmailer*>(client.get())) {
    web->URL = WebmailerURL;
  } else if (auto* app = dynamic_cast<TMailClient_CustomApplication*>(client.get())) {
    app->ProgramPath = ClientPath;
    app->Parameters = ClientParams;
  } else if (auto* norlit = dynamic_cast<TMailClient_NorlitWebmailer*>(client.get())) {
    norlit->ClientIP = ClientIP;
    norlit->Log = Log;
  }
  client->Launch(UID, MessageID, UserName, Password.empty() ? AskedPassword : Password);
}
