#include "services/provider_downloads.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "foundation/dialer_defs.h"
#include "foundation/dialer_utils.h"
#include "foundation/path_help.h"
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

// A private folder beside the program for one unpack; removed by its owner.
class TStagingDir {
 public:
  explicit TStagingDir(const std::string& parent) {
    std::string tmpl = parent + ".timetable-XXXXXX";
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TStagingDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);  // links are not followed
  }
  TStagingDir(const TStagingDir&) = delete;
  TStagingDir& operator=(const TStagingDir&) = delete;
  const std::string& Path() const { return path_; }

  // The regular file of that name (without regard to case) at the top, or "".
  std::string Find(const std::string& name) const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec)) {
      if (strcasecmp(e.path().filename().c_str(), name.c_str()) == 0 && e.is_regular_file(ec) &&
          !e.is_symlink(ec))
        return e.path().string();
    }
    return "";
  }

 private:
  std::string path_;
};

}  // namespace

TPendingArchive::TPendingArchive(const std::string& Folder, const std::string& Data) {
  name_ =
      MakeTempFileNameIn(Folder, "timetable", "zip", static_cast<unsigned>(RandomRequestValue()));
  if (name_.empty())
    throw std::runtime_error("Datei " + Folder + "timetable.zip kann nicht erstellt werden");
  const int fd = ::open(name_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  const bool written = fd >= 0 && WriteAll(fd, Data);
  const bool closed = fd >= 0 && ::close(fd) == 0;
  if (!closed || !written) {
    ::unlink(name_.c_str());
    throw std::runtime_error("Stream-Schreibfehler: " + name_);
  }
}

TPendingArchive::~TPendingArchive() {
  if (!name_.empty()) ::unlink(name_.c_str());
}

bool TPendingArchive::MoveTo(const std::string& Target) {
  if (::rename(name_.c_str(), Target.c_str()) != 0) return false;
  name_.clear();
  return true;
}

bool InstallDialInTables(TPendingArchive& Archive, const std::string& Folder,
                         const std::string& ArchiveName) {
  TStagingDir staging(Folder);
  if (staging.Path().empty()) return false;
  if (!UnzipArchive(Archive.Name(), cDialDef_ArchivePassword(), staging.Path(), {})) return false;
  const std::string table = staging.Find("timetable.dat");
  const std::string pool = staging.Find("pooltable.dat");
  if (table.empty()) return false;
  if (::rename(table.c_str(), (Folder + "timetable.dat").c_str()) != 0) return false;
  // A table without pools must not be read together with an older pool table.
  if (pool.empty()) {
    ::unlink((Folder + "pooltable.dat").c_str());
  } else if (::rename(pool.c_str(), (Folder + "pooltable.dat").c_str()) != 0) {
    return false;
  }
  return Archive.MoveTo(ArchiveName);
}
