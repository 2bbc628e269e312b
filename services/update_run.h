// Where the updater keeps its files, and how it cleans up after itself.
//
// Downloads go to the temporary folder as "~kalvar-updateHHHH.exe" with the
// signature beside it ("….exe.sig"); only the newest download is kept.
// Verified installers run from a copy in a folder of its own,
// "run-XXXXXX/<installer>", below the private run folder; a small watcher
// process started with the installer holds a lock on that folder while the
// installer runs and removes the copy when it ends. Leftovers of updater runs
// that were killed are swept when the updater starts: files and folders of
// ours, older than kUpdateLeftoverAge, that no live process holds.
#pragma once
#include <chrono>
#include <string>
#include <vector>

inline constexpr std::chrono::minutes kUpdateLeftoverAge{5};
// The name part of the updater's downloads (MakeTempFileName's prefix).
inline constexpr const char* kUpdateDownloadPrefix = "kalvar-update";

// The private folder that verified installers are started from (created on
// demand, with a trailing "/"): "kalvar/update" below $XDG_CACHE_HOME (or
// ~/.cache), else "update" in the program folder, whichever passes
// PrepareRunFolder and allows programs to run; empty when none does.
std::string UpdateRunFolder();

// Creates (when missing) and checks the folder Path as a place nobody else
// can change: every folder on the way from "/" belongs to us or to root and
// is writable by nobody else -- a folder that others may write to (such as
// /tmp) passes only when it has the sticky bit, since then the entries of
// ours or root's below it are safe from them; a link on the way is followed
// only when it belongs to us or to root; Path itself is no link, belongs to
// us and gets mode 0700 (its own descriptor is changed, never what a name
// might point to). False and Error when it does not pass.
bool PrepareRunFolder(const std::string& Path, std::string* Error = nullptr);

// Writes Installer as "<run folder>/run-XXXXXX/<Name>" (mode 0700) and
// starts it with Args (after its own path) in that folder, in a session of
// its own with no descriptors but 0, 1 and 2. The copy is removed when the
// installer ends. False and Detail when it did not start (nothing is left).
bool StartUpdateInstaller(const std::string& Installer, const std::string& Name,
                          const std::vector<std::string>& Args, std::string& Detail);

// Removes the updater's leftovers (see above) from the temporary folder and
// the run folders; the files Keep names (the current downloads) stay.
void SweepUpdateLeftovers(const std::vector<std::string>& Keep);
