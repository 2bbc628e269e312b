// The temporary files of writers that replace a file as a whole: they write
// "<name>.tmp<pid>.XXXXXX" beside it and rename it over the file. A writer
// killed mid-write leaves its temporary file behind; the next writer clears
// such leftovers. The same names serve staging folders that are moved into
// place entry by entry.
#pragma once
#include <string>

// Removes the temporary files (and staging folders) of target whose writing
// process is gone. A live process's file is its write in progress and stays.
void RemoveStaleTempFiles(const std::string& target);
// The same for every target in Folder: a folder that holds many files written
// this way (each "<any name>.tmp<pid>...") is cleared in one pass.
void RemoveStaleTempFilesIn(const std::string& Folder);
// Removes the entries of Folder whose names begin with Prefix and that have not
// changed for MaxAgeSeconds: leftovers of older writers whose names carry no
// process id.
void RemoveOldTempFiles(const std::string& Folder, const std::string& Prefix, long MaxAgeSeconds);

// Creates target's temporary file exclusively (close-on-exec, with Mode) and
// returns its descriptor, -1 on failure; Name gets its name.
int CreateTempFileFor(const std::string& target, std::string& Name, unsigned Mode = 0600);
// Creates target's staging folder (mode 0700); '' on failure.
std::string CreateTempFolderFor(const std::string& target);
