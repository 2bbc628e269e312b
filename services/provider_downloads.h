// What the downloads from the provider's scripts share: a size bound on the
// reply, and the installation of a downloaded dial-in table archive that
// replaces the tables in the program folder only when the archive proved good.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "foundation/win_inet_http.h"

// What a dial-in table archive may weigh.
inline constexpr size_t kDialInArchiveLimit = 32 * 1024 * 1024;

// A provider client (CreateProviderHttpClient) whose request is cancelled as
// soon as the body passes Limit; otherwise Progress decides.
std::unique_ptr<tWinInetHttp> CreateBoundedProviderClient(THttpProgressEvent Progress,
                                                          size_t Limit);
// A body that arrived past the bound between two progress calls is dropped as
// if the request had been cancelled there.
void EnforceReplyLimit(tWinInetHttp& Client, size_t Limit);
// Writes the whole of Data to Fd, again after an interrupted write; false
// when a write fails.
bool WriteAll(int Fd, const std::string& Data);

// The downloaded archive, under a name of its own in Folder until it has
// proved good; removed unless it was moved into place. Raises
// std::runtime_error when it cannot be written.
class TPendingArchive {
 public:
  TPendingArchive(const std::string& Folder, const std::string& Data);
  ~TPendingArchive();
  TPendingArchive(const TPendingArchive&) = delete;
  TPendingArchive& operator=(const TPendingArchive&) = delete;
  const std::string& Name() const { return name_; }
  // Into place; its time of writing stays the time we got it.
  bool MoveTo(const std::string& Target);

 private:
  std::string name_;
};

// Unpacks the archive (with the installation's archive password) into a
// private folder first; only a complete "timetable.dat" (with "pooltable.dat"
// when the archive has one, else an older pool table is removed) reaches
// Folder, and then the archive itself as ArchiveName. False, with the tables
// in Folder untouched, when the archive is no good.
bool InstallDialInTables(TPendingArchive& Archive, const std::string& Folder,
                         const std::string& ArchiveName);
