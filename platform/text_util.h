// The few text routines that the platform layer, the simulated services and
// the foundation share: comparing and lower-casing names whose letters are
// ASCII, and trimming the white space around a line's fields. Bytes outside
// ASCII pass unchanged, so UTF-8 text survives every routine intact.
#pragma once
#include <string>
#include <string_view>

// ASCII letters to lower case; every other byte as it is.
std::string AsciiLowerCase(std::string_view s);
// Equal without regard to the case of ASCII letters (same length, and equal
// byte for byte once those are lowered).
bool AsciiSameText(std::string_view a, std::string_view b);
// Removes blanks, tabs, carriage returns and line feeds at both ends (not the
// other control characters: a value may carry them).
std::string TrimWhitespace(std::string_view s);
