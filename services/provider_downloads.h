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

// Removes the staging folders that table downloads of ended processes left in
// Folder (with trailing "/"); those of running processes stay. Called when a
// download starts.
void RemoveStaleDialInTableFiles(const std::string& Folder);

// One downloaded dial-in table archive on its way into Folder (with trailing
// "/"). Everything of it lives in a staging folder of its own in Folder,
// "timetable.zip.tmp<pid>.XXXXXX" (the naming of platform/temp_files.h), which
// goes when the object goes, whatever happened.
//
// Only "timetable.dat" and, when present, "pooltable.dat" are taken; an
// archive with any other entry, with two entries for one of them (names that
// differ only in case count as one), with an unsafe name or a link, or whose
// tables the engine cannot load, is refused and nothing in Folder changes.
// Otherwise the tables are moved into place (an older pool table goes when
// the archive has none), and the archive last, as "timetable.zip": its date
// answers the next "If-Modified-Since", so it must only ever stand for tables
// that are in place.
class TDialInTableDownload {
 public:
  // Raises std::runtime_error when the archive cannot be written.
  TDialInTableDownload(const std::string& Folder, const std::string& Data);
  ~TDialInTableDownload();
  TDialInTableDownload(const TDialInTableDownload&) = delete;
  TDialInTableDownload& operator=(const TDialInTableDownload&) = delete;

  // Where the archive ends up.
  std::string ArchiveName() const { return folder_ + "timetable.zip"; }
  // False with Reason (a German sentence for the log and the user) when the
  // archive was refused or could not be put in place.
  bool Install(std::string& Reason);

 private:
  bool Check(std::string& Reason, bool& HasPool) const;
  std::string folder_;
  std::string staging_;  // ends in "/"
};
