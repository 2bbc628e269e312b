// File size, file date and the recursive file search.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/datetime.h"

// The size in bytes of the file (a folder counts 0); -1 when there is none.
// Sizes beyond the 32-bit range read as the largest 32-bit value.
int32_t GetFileSizeByName(const std::string& fileName);
// The last-write time as a UTC date-time, in the two-second steps of a DOS
// time stamp; 0 when there is no such file.
TDateTime GetFileDateTime(const std::string& fileName);
// Appends Dir + "/" + name of every file (not folder) in Dir whose name
// matches Mask (Windows wildcards "*" and "?", without case; "*.*" matches
// every name); with Recursive then the same for every sub-folder, depth
// first, the files of a folder before its sub-folders. Links to folders are
// not followed.
void FindFilesRecursive(const std::string& dir, const std::string& mask,
                        std::vector<std::string>& list, bool recursive);
