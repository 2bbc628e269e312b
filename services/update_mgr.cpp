/*
 * Moves an update through three separate calls, check, download and install, that hand over their
 * data in the registry. CheckForUpdate stores "RemoteFile", DownloadUpdate fetches that file with
 * its signature and stores "LocalFile", and InstallUpdate verifies and starts what "LocalFile"
 * names. They must therefore run in this order for the same program. The inner Download and
 * Install return codes and may throw; their public wrappers turn exceptions into codes and record
 * the status. Size limits apply to what is received as well as to what is read back from disk.
 */
#include "services/update_mgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "foundation/dialer_defs.h"
#include "foundation/path_help.h"
#include "foundation/sys_utils.h"
#include "foundation/text_db_client.h"
#include "foundation/version_hdl.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "services/provider_downloads.h"
#include "services/provider_requests.h"
#include "services/update_info.h"
#include "services/update_run.h"
#include "services/update_signature.h"

namespace {

const TTextDBLookup GetText(50);

// The information file is a few lines; anything longer is no update offer.
constexpr size_t kMaxInfoFileBytes = 64u << 10;

// Missing is kept apart from failed because Install reports a vanished download as 107 but an
// unreadable one as 108.
enum class ReadResult { ok, missing, failed };

// The whole file, at most Limit bytes (a longer file fails).
ReadResult ReadFileBounded(const std::string& name, size_t limit, std::string& data) {
  data.clear();
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::missing : ReadResult::failed;
  struct stat st {};
  ReadResult result = ReadResult::ok;
  // Only regular files pass, as the size reported for a device or pipe says nothing about how much
  // it would deliver.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > limit) {
    result = ReadResult::failed;
  } else {
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Checked again while reading, because the file may have grown since fstat. A file of
      // exactly the limit still passes.
      if (n < 0 || data.size() + static_cast<size_t>(n) > limit) {
        result = ReadResult::failed;
        break;
      }
      if (n == 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (result != ReadResult::ok) data.clear();
  return result;
}

// A progress callback that also ends a transfer growing beyond Limit bytes
// (announced or received); Exceeded tells the caller why it ended.
THttpProgressEvent BoundedProgress(THttpProgressEvent outer, size_t limit, bool& exceeded) {
  exceeded = false;
  return [outer = std::move(outer), limit, &exceeded](tWinInetHttp* sender) {
    // Negative values are raised to 0 first; cast directly to size_t they would become huge and
    // end the transfer.
    if (static_cast<size_t>(std::max(sender->GetReceiveMax(), 0)) > limit ||
        static_cast<size_t>(std::max(sender->GetReceivePos(), 0)) > limit) {
      exceeded = true;
      return false;
    }
    return outer ? outer(sender) : true;
  };
}

// The build that offers are compared with. A named information file that is unreadable or has no
// valid "build" counts as build 0, so any positive offer is then newer; the program file's version
// is not consulted as a fallback.
int32_t OwnBuild(const std::string& localInfoFile) {
  if (!localInfoFile.empty()) {
    std::string text;
    if (ReadFileBounded(localInfoFile, kMaxInfoFileBytes, text) != ReadResult::ok) return 0;
    std::optional<std::string> build = UpdateInfoValue(text, "build");
    std::optional<int32_t> value = build ? ParseUpdateBuild(*build) : std::nullopt;
    return value ? *value : 0;
  }
  int major = 0, minor = 0, release = 0, build = 0;
  GetFileVersion("/proc/self/exe", major, minor, release, build);
  return build;
}

// The installer's file name: the name it has on the server, reduced to
// characters that are safe in a path; "setup" when nothing is left.
std::string RunFileName(const std::string& remoteFile) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // name. "pub/Setup 2.exe" becomes "Setup 2.exe" here and "Setup2.exe" after the filter.
  std::string base = remoteFile.substr(remoteFile.find_last_of("/\\") + 1);
  std::string name;
  for (char c : base)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') name += c;
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  if (name.size() > 100) name.resize(100);
  return name.empty() ? "setup" : name;
}

// A download of the updater (and its signature); other files stay.
void RemoveDownload(const std::string& file) {
  const std::string folder = GetTempFolder();
  const std::string name = file.substr(file.find_last_of('/') + 1);
  const std::string head = std::string("~") + kUpdateDownloadPrefix;
  if (file.compare(0, folder.size(), folder) != 0 || file.size() != folder.size() + name.size() ||
      name.compare(0, head.size(), head) != 0 || name.size() < 4 ||
      name.compare(name.size() - 4, 4, ".exe") != 0)
    return;
  ::unlink(file.c_str());
  ::unlink((file + ".sig").c_str());
}

// The downloads that the update state of any program names: they stay.
std::vector<std::string> CurrentDownloads() {
  std::vector<std::string> files;
  std::vector<std::string> programs;
  try {
    TRegistry reg(KEY_READ);
    reg.RootKey = HKEY_CURRENT_USER;
    if (reg.OpenKeyReadOnly("software\\Tessaly\\update")) programs = reg.GetKeyNames();
  } catch (const std::exception&) {
    return files;
  }
  for (const std::string& p : programs) {
    std::string file;
    if (ReadUpdateValue(p, "LocalFile", file) == 0 && !file.empty()) files.push_back(file);
  }
  return files;
}

// Creates File and File + ".sig" exclusively (0600) in the temporary folder
// and writes the installer and its signature into them.
bool SaveDownload(const std::string& installer, const std::string& signature, std::string& file) {
  for (int tries = 0; tries < 16; ++tries) {
    file = MakeTempFileName(kUpdateDownloadPrefix, "exe");
    if (file.empty()) return false;
    const std::string sigFile = file + ".sig";
    // O_EXCL refuses a signature file that already exists, so the new installer never ends up
    // beside an older signature.
    int sfd = ::open(sigFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (sfd < 0) {
      ::unlink(file.c_str());
      if (errno == EEXIST) continue;
      return false;
    }
    bool ok = WriteAll(sfd, signature);
    // The result of close counts as well, since a write error may only surface there.
    ok = ::close(sfd) == 0 && ok;
    // Opened without O_CREAT: MakeTempFileName must already have created the file, and if it has
    // vanished the save fails instead of making a new one.
    int fd = ok ? ::open(file.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC) : -1;
    ok = fd >= 0 && WriteAll(fd, installer);
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok) {
      ::unlink(file.c_str());
      ::unlink(sigFile.c_str());
    }
    return ok;
  }
  return false;
}

int32_t Download(const std::string& program, const std::string& serverFolderURL,
                 const THttpProgressEvent& progress) {
  std::string remoteFile;
  // A non-zero code is returned at once; without the key that CheckForUpdate writes there is
  // nothing to download.
  if (int32_t r = ReadUpdateValue(program, "RemoteFile", remoteFile)) return r;
  std::string testServer;
  ReadUpdateValue(program, "TestServer", testServer);
  // Only the file name is put in lower case, not the server part: "Setup.EXE" is requested as
  // "setup.exe".
  const std::string url =
      IncludeSlash(testServer.empty() ? serverFolderURL : testServer) + LowerCase(remoteFile);

  auto client = std::make_unique<tWinInetHttp>();
  client->Method = "GET";
  client->RequestFlags |= INTERNET_FLAG_RELOAD;
  bool tooLarge = false;
  client->MaxResponseSize = kMaxUpdateInstallerBytes;
  client->OnProgress = BoundedProgress(progress, kMaxUpdateInstallerBytes, tooLarge);
  client->Request(url, false);
  // Tested before ResultCode, because a transfer ended by the size limit would otherwise look like
  // one the user cancelled.
  if (tooLarge) return UPD_NOT_SAVED;
  if (client->ResultCode >= 300) return client->ResultCode;
  if (client->ResponseData.empty()) return UPD_EMPTY_REPLY;
  std::string installer = std::move(client->ResponseData);
  // A moved-from string has unspecified contents; clearing it keeps leftovers of the installer
  // from passing as a signature.
  client->ResponseData.clear();

  // The signature is part of the download: an installer without one is never
  // kept, so the check before the start has both or neither.
  client->OnProgress = BoundedProgress(progress, kMaxUpdateSignatureBytes, tooLarge);
  client->Request(url + ".sig", false);
  if (tooLarge) return UPD_NOT_SAVED;
  if (client->ResultCode >= 300) return client->ResultCode;
  if (client->ResponseData.empty()) return UPD_EMPTY_REPLY;
  const std::string signature = std::move(client->ResponseData);
  client.reset();

  std::string file, previous;
  ReadUpdateValue(program, "LocalFile", previous);
  if (!SaveDownload(installer, signature, file)) return UPD_NOT_SAVED;
  // The new file is registered before the old one is removed. If the registry write fails, the new
  // file goes and "LocalFile" still names the previous download.
  if (int32_t r = WriteUpdateValue(program, "LocalFile", file)) {
    RemoveDownload(file);
    return r;
  }
  // Only the newest download is kept.
  if (!previous.empty() && previous != file) RemoveDownload(previous);
  return UPD_DOWNLOADED;
}

int32_t Install(const std::string& program, bool silent, bool noExitMsg, std::string& detail) {
  std::string localFile;
  if (int32_t r = ReadUpdateValue(program, "LocalFile", localFile)) return r;
  if (localFile.empty()) return UPD_FILE_NOT_FOUND;
  // The bytes are read once and everything below works on them: what was
  // checked is what runs.
  std::string installer, signature;
  switch (ReadFileBounded(localFile, kMaxUpdateInstallerBytes, installer)) {
    case ReadResult::missing: return UPD_FILE_NOT_FOUND;
    case ReadResult::failed: detail = "cannot read " + localFile; return UPD_NOT_STARTED;
    case ReadResult::ok: break;
  }
  // Any problem with the signature file gives 108, even when it is simply absent; 107 is kept for
  // the installer itself.
  if (ReadFileBounded(localFile + ".sig", kMaxUpdateSignatureBytes, signature) != ReadResult::ok) {
    detail = "no signature beside " + localFile;
    return UPD_NOT_STARTED;
  }
  // The signed statement, not the unsigned information file, says which
  // installer this is: its name, size, content and build must all fit.
  TUpdateStatement statement;
  if (!VerifyUpdateSignature(signature, cDialDef_UpdateCAFile(), statement, detail))
    return UPD_NOT_STARTED;
  std::string remoteFile;
  ReadUpdateValue(program, "RemoteFile", remoteFile);
  // The empty argument makes OwnBuild use the running program's version, even if the check
  // compared against a LocalInfoFile.
  if (!UpdateStatementFits(statement, installer, remoteFile, OwnBuild(""), detail))
    return UPD_NOT_STARTED;
  // Written after the checks, so a refused installer leaves the value untouched, and before the
  // start, so the installer finds it from the beginning.
  if (noExitMsg)
    if (int32_t r = WriteUpdateValue(program, "NoExitMsg", "True")) return r;
  std::vector<std::string> args;
  if (silent) args.push_back("/s");
  // Receives the bytes already in memory, not the path, so a later change to the downloaded file
  // has no effect on what is started.
  if (!StartUpdateInstaller(installer, RunFileName(remoteFile), args, detail))
    return UPD_NOT_STARTED;
  return UPD_INSTALLER_STARTED;
}

}  // namespace

std::string UpdateRegistryKey(const std::string& Program) {
  return "software\\Tessaly\\update\\" + Program;
}

int32_t ReadUpdateValue(const std::string& Program, const std::string& Name, std::string& Value) {
  // Cleared before anything can fail; callers that ignore the code, as for "TestServer", rely on
  // getting an empty string.
  Value.clear();
  TRegistry reg(KEY_READ);
  reg.RootKey = HKEY_CURRENT_USER;
  try {
    if (!reg.OpenKeyReadOnly(UpdateRegistryKey(Program))) return UPD_KEY_NOT_FOUND;
    Value = reg.ReadString(Name);
  } catch (const std::exception&) {
    Value.clear();
    return UPD_REGISTRY_ERROR;
  }
  return UPD_SUCCESS;
}

int32_t WriteUpdateValue(const std::string& Program, const std::string& Name,
                         const std::string& Value) {
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  try {
    if (!reg.OpenKey(UpdateRegistryKey(Program), true)) return UPD_UNKNOWN_ERROR;
  } catch (const std::exception&) {
    return UPD_UNKNOWN_ERROR;
  }
  // A second try block keeps the causes apart: a key that cannot be opened gives 100, a failed
  // write 106.
  try {
    reg.WriteString(Name, Value);
  } catch (const std::exception&) {
    return UPD_REGISTRY_ERROR;
  }
  return UPD_SUCCESS;
}

int32_t WriteUpdateState(const std::string& Program, int32_t Status, const std::string& RemoteFile,
                         const std::string& ExePath) {
  int32_t r = WriteUpdateValue(Program, "Status", std::to_string(Status));
  if (r == 0) r = WriteUpdateValue(Program, "RemoteFile", RemoteFile);
  if (r == 0) r = WriteUpdateValue(Program, "ExePath", ExePath);
  return r;
}

std::string UpdateExePath() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. The link
  // supplies only the file name, the folder comes from GetProgramDir, and a fixed name is used
  // when the link cannot be read.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("kalvar");
  return GetProgramDir() + exe.substr(exe.find_last_of('/') + 1);
}

int32_t CheckForUpdate(tWinInetHttp& Client, const std::string& Program,
                       const std::vector<std::string>& URLList, const std::string& Folder,
                       std::string* ServerURL, std::string* ErrorText,
                       const std::string& LocalInfoFile) {
  if (ServerURL) ServerURL->clear();
  if (ErrorText) ErrorText->clear();
  // Clears out old update files first, sparing the downloads that are still registered.
  SweepUpdateLeftovers(CurrentDownloads());
  const int32_t ownBuild = OwnBuild(LocalInfoFile);
  Client.Method = "GET";
  Client.RequestFlags |= INTERNET_FLAG_RELOAD;

  const THttpProgressEvent outer = Client.OnProgress;
  bool tooLarge = false;
  Client.OnProgress = BoundedProgress(outer, kMaxInfoFileBytes, tooLarge);
  const std::string infoName = LowerCase(Program + ".upi");
  std::string testServer, url;
  ReadUpdateValue(Program, "TestServer", testServer);
  if (!testServer.empty()) {
    // The information file is requested directly below the test server, without Folder, just as
    // Download later looks for the installer there.
    RequestFromURLList(Client, {testServer}, false, "", infoName, url);
    if (ServerURL) *ServerURL = testServer;
  } else {
    int index = -1;
    const std::string path = Folder.empty() ? infoName : IncludeSlash(Folder) + infoName;
    RequestFromURLListIndex(Client, URLList, index, false, "", path, url);
    // index stays -1 unless the request sets it, which leaves ServerURL empty when no server
    // answered.
    if (ServerURL && index >= 0) *ServerURL = URLList[static_cast<size_t>(index)];
  }
  // The client belongs to the caller and outlives tooLarge, to which the wrapper holds a
  // reference, so the caller's callback must be put back.
  Client.OnProgress = outer;

  int32_t status;
  std::string remoteFile;
  if (tooLarge) {
    status = UPD_NO_SERVER_VERSION;
  } else if (Client.ResultCode >= 300) {
    status = Client.ResultCode;
    if (ErrorText) *ErrorText = Client.GetErrorText(status);
  } else if (Client.ResponseData.empty()) {
    status = UPD_EMPTY_REPLY;
  } else {
    const TUpdateInfo info = ReadUpdateInfo(Client.ResponseData);
    remoteFile = info.UpdateFile;
    // Only a strictly higher build is an offer. With own build 120, an offer of 120 gives 3, 121
    // gives 4, and 121 with "forceupdate=1" gives 5.
    status = info.Build <= ownBuild ? UPD_NO_UPDATE : info.Forced ? UPD_FORCED_UPDATE : UPD_UPDATE;
  }
  // Written on errors too, with an empty "RemoteFile", so the name from an earlier check does not
  // linger. The write's own result is ignored and the caller still gets the status.
  WriteUpdateState(Program, status, remoteFile, UpdateExePath());
  return status;
}

int32_t DownloadUpdate(const std::string& Program, const std::string& ServerFolderURL,
                       THttpProgressEvent Progress) {
  // The client library is loaded on first use only; a level of 0 means it is not loaded yet.
  if (tWinInetHttp::WinInetLevel() == 0 &&
      tWinInetHttp::LoadWinInet(GetFileVersionString("/proc/self/exe")) == 0)
    return UPD_NO_WININET;
  int32_t status;
  try {
    SweepUpdateLeftovers(CurrentDownloads());
    status = Download(Program, ServerFolderURL, Progress);
  } catch (const std::exception&) {
    // Whatever throws on the way, from the sweep to the saving, is reported as 105.
    status = UPD_NOT_SAVED;
  }
  WriteUpdateValue(Program, "Status", std::to_string(status));
  return status;
}

int32_t InstallUpdate(const std::string& Program, bool Silent, bool NoExitMsg,
                      std::string* Detail) {
  std::string detail;
  int32_t status;
  try {
    status = Install(Program, Silent, NoExitMsg, detail);
  } catch (const std::exception& e) {
    // The exception's text replaces any detail set so far and reaches the caller's log through
    // Detail.
    detail = e.what();
    status = UPD_NOT_STARTED;
  }
  WriteUpdateValue(Program, "Status", std::to_string(status));
  if (Detail) *Detail = detail;
  return status;
}

// Maps both code ranges onto consecutive texts: 0 to 7 use texts 6 to 13, and 100 to 108 use 14 to
// 22, so 105 gives text 19. Codes outside them, such as HTTP 404, come back as plain digits. A new
// code inside either range needs its text at the matching place.
std::string GetUpdateStatusText(int32_t Code) {
  if (Code >= UPD_SUCCESS && Code <= UPD_INSTALLER_STARTED) return GetText(6 + Code);
  if (Code >= UPD_UNKNOWN_ERROR && Code <= UPD_NOT_STARTED) return GetText(14 + Code - 100);
  return std::to_string(Code);
}
