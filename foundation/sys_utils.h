// The small text routines of the runtime library the program is written
// against: trimming and comparing names without case.
#pragma once
#include <string>

// Removes blanks and control characters (bytes up to 32) at both ends.
std::string Trim(const std::string& s);
// ASCII letters to lower case.
std::string LowerCase(const std::string& s);
// Lower case including the Latin-1 letters of UTF-8 text (the umlauts among
// them), so that names compare the way the Windows code page compares them.
std::string AnsiLowerCase(const std::string& s);
// Equal without regard to case (AnsiLowerCase).
bool SameText(const std::string& a, const std::string& b);
