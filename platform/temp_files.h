// The temporary files of writers that replace a file as a whole: they write
// "<name>.tmp<pid>.XXXXXX" beside it and rename it over the file. A writer
// killed mid-write leaves its temporary file behind; the next writer clears
// such leftovers.
#pragma once
#include <string>

// Removes the temporary files of target whose writing process is gone. A live
// process's file is its write in progress and stays.
void RemoveStaleTempFiles(const std::string& target);
