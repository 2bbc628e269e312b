// The program's files and protocols were written in the Windows code page:
// text from them is taken as UTF-8 when it is valid UTF-8 and as Windows-1252
// otherwise; what the program writes for them it writes in Windows-1252.
#pragma once
#include <string>

bool IsValidUtf8(const std::string& s);
// Appends a code point (below 0x110000) as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
// Windows-1252 bytes to UTF-8.
std::string Win1252ToUtf8(const std::string& s);
// UTF-8 to Windows-1252; characters outside the code page become "?".
std::string Utf8ToWin1252(const std::string& s);
// UTF-8 when valid, else read as Windows-1252.
std::string FileTextToUtf8(const std::string& s);
