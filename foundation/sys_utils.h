// The small text and file routines of the runtime library the program is
// written against, with that library's meanings: the plain routines know the
// ASCII letters only, the Ansi ones also the letters of the Windows code page
// (the umlauts among them).
#pragma once
#include <string>

// Removes blanks and control characters (bytes up to 32) at both ends.
std::string Trim(const std::string& s);
// ASCII letters to lower case.
std::string LowerCase(const std::string& s);
// Lower case including the Latin-1 letters of UTF-8 text (the umlauts among
// them), so that names compare the way the Windows code page compares them.
std::string AnsiLowerCase(const std::string& s);
// Equal without regard to the case of ASCII letters: "Gerät" is "GERäT" but
// not "GERÄT".
bool SameText(const std::string& a, const std::string& b);
// Equal without regard to case as AnsiLowerCase lowers: "Gerät" is "GERÄT".
bool AnsiSameText(const std::string& a, const std::string& b);
// True when Name is a file (a link counts as what it points to); false for a
// folder, a missing file and the empty name.
bool FileExists(const std::string& name);
