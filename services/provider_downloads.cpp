#include "services/provider_downloads.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/dialer_pbk_manager.h"
#include "foundation/dialer_defs.h"
#include "foundation/dialer_utils.h"
#include "platform/temp_files.h"
#include "services/provider_requests.h"

std::unique_ptr<tWinInetHttp> CreateBoundedProviderClient(THttpProgressEvent Progress,
                                                          size_t Limit) {
  auto client =
      CreateProviderHttpClient([Progress = std::move(Progress), Limit](tWinInetHttp* Sender) {
        const bool goOn = !Progress || Progress(Sender);
        return goOn && static_cast<size_t>(std::max(Sender->GetReceivePos(), 0)) <= Limit;
      });
  // The client's own bound must not cut a download short that may be larger.
  client->MaxResponseSize = std::max(client->MaxResponseSize, Limit);
  return client;
}

void EnforceReplyLimit(tWinInetHttp& Client, size_t Limit) {
  if (Client.ResponseData.size() <= Limit) return;
  Client.ResponseData.clear();
  Client.ResultCode = ERROR_INTERNET_OPERATION_CANCELLED;
}

bool WriteAll(int Fd, const std::string& Data) {
  size_t done = 0;
  while (done < Data.size()) {
    const ssize_t n = ::write(Fd, Data.data() + done, Data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// What a dial-in table archive may hold; the first is required.
const char* const kTableFiles[] = {"timetable.dat", "pooltable.dat"};

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// A name that would leave the folder it is unpacked into.
bool UnsafeName(const std::string& Name) {
  if (Name.empty() || Name[0] == '/' || Name[0] == '\\') return true;
  if (Name.size() >= 2 && Name[1] == ':') return true;
  size_t begin = 0;
  while (begin <= Name.size()) {
    size_t end = Name.find_first_of("/\\", begin);
    if (end == std::string::npos) end = Name.size();
    if (Name.compare(begin, end - begin, "..") == 0) return true;
    begin = end + 1;
  }
  return false;
}

// A name from the archive as the log and the end page may show it: no
// control characters that would start a line of their own, and not endless.
std::string Quoted(const std::string& Name) {
  std::string shown = Name.substr(0, 120);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return "\"" + shown + (Name.size() > shown.size() ? "...\"" : "\"");
}

}  // namespace

void RemoveStaleDialInTableFiles(const std::string& Folder) {
  RemoveStaleTempFiles(Folder + "timetable.zip");
  // Earlier builds named their archives and staging folders without the
  // process; what has lain there for a day is no download in progress.
  for (const char* prefix : {"~timetable", ".timetable-", "timetable.zip.part"})
    RemoveOldTempFiles(Folder, prefix, 24 * 60 * 60);
}

TDialInTableDownload::TDialInTableDownload(const std::string& Folder, const std::string& Data)
    : folder_(Folder) {
  const std::string folder = CreateTempFolderFor(ArchiveName());
  if (folder.empty())
    throw std::runtime_error("Datei " + ArchiveName() + " kann nicht erstellt werden");
  staging_ = folder + "/";
  const std::string archive = staging_ + "timetable.zip";
  const int fd =
      ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  const bool written = fd >= 0 && WriteAll(fd, Data);
  const bool closed = fd >= 0 && ::close(fd) == 0;
  if (!closed || !written) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    throw std::runtime_error("Stream-Schreibfehler: " + ArchiveName());
  }
}

TDialInTableDownload::~TDialInTableDownload() {
  std::error_code ec;
  std::filesystem::remove_all(staging_, ec);  // links inside are removed, not followed
}

bool TDialInTableDownload::Check(std::string& Reason, bool& HasPool) const {
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> za(
      zip_open((staging_ + "timetable.zip").c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!za) {
    Reason = "Die heruntergeladene Datei ist kein gültiges Archiv.";
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  bool seen[std::size(kTableFiles)] = {};
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0);
    const std::string name = raw ? raw : "";
    if (UnsafeName(name)) {
      Reason = "Das Archiv enthält den unzulässigen Pfad " + Quoted(name) + ".";
      return false;
    }
    size_t k = 0;
    while (k < std::size(kTableFiles) && strcasecmp(name.c_str(), kTableFiles[k]) != 0) ++k;
    if (k == std::size(kTableFiles)) {
      Reason =
          "Das Archiv enthält die Datei " + Quoted(name) + ", die nicht zur Einwahltabelle gehört.";
      return false;
    }
    // Which of two such entries is meant is unclear, and on a folder that
    // ignores case one would silently replace the other.
    if (seen[k]) {
      Reason = "Das Archiv enthält die Datei " + Quoted(kTableFiles[k]) + " mehrfach.";
      return false;
    }
    seen[k] = true;
  }
  if (!seen[0]) {
    Reason = "Das Archiv enthält keine Datei " + Quoted(kTableFiles[0]) + ".";
    return false;
  }
  HasPool = seen[1];
  return true;
}

bool TDialInTableDownload::Install(std::string& Reason) {
  Reason.clear();
  bool hasPool = false;
  if (!Check(Reason, hasPool)) return false;
  std::vector<std::string> names{kTableFiles[0]};
  if (hasPool) names.push_back(kTableFiles[1]);
  // Links, sizes beyond the bounds, a wrong password and damaged data end here.
  if (!UnzipArchive(staging_ + "timetable.zip", cDialDef_ArchivePassword(), staging_, names)) {
    Reason =
        "Das Archiv konnte nicht entpackt werden (beschädigt, falsches Kennwort oder "
        "unzulässiger Eintrag).";
    return false;
  }
  try {
    RASDef_TConnectionList tables;
    tables.LoadTimeTable(staging_ + kTableFiles[0]);
    if (hasPool) tables.LoadPoolTable(staging_ + kTableFiles[1]);
  } catch (const std::exception& E) {
    Reason = std::string("Die neue Einwahltabelle lässt sich nicht laden: ") + E.what();
    return false;
  }
  auto moveIn = [&](const std::string& Name, const std::string& Target) {
    if (::rename((staging_ + Name).c_str(), Target.c_str()) == 0) return true;
    Reason = "Die neue Einwahltabelle konnte nicht gespeichert werden: " + Target + ": " +
             std::error_code(errno, std::generic_category()).message();
    return false;
  };
  if (!moveIn(kTableFiles[0], folder_ + kTableFiles[0])) return false;
  // A table without pools must not be read together with an older pool table.
  if (hasPool) {
    if (!moveIn(kTableFiles[1], folder_ + kTableFiles[1])) return false;
  } else {
    ::unlink((folder_ + kTableFiles[1]).c_str());
  }
  return moveIn("timetable.zip", ArchiveName());
}
